#pragma once

#include <QCoroTask>
#include <QImage>
#include <QPixmap>
#include <QWidget>

class QLabel;
class QMovie;

// Shows an image file, read-only: scaled to fit inside the view keeping its proportions (small
// pictures grow too), `padding` pixels in from each side. Whether the file exists is asked and
// the picture decoded off the UI thread; until the file is known to exist, when it does not,
// and when it cannot be decoded, the error view stands in its place: a light grey box with a
// broken-image icon over "Unable to load image". The decoded picture stays on screen when the
// file is deleted later. An animated picture (GIF) plays once its first frame is shown.
//
// Children by object name: "imageErrorView" with "imageErrorIcon" and "imageErrorText".
class ImageViewEditor : public QWidget {
    Q_OBJECT
public:
    enum class State { checking, decoding, shown, failed };

    explicit ImageViewEditor(const QString &file, int padding = 8, QWidget *parent = nullptr);

    QString file() const { return _file; }
    State state() const { return _state; }
    // The decoded picture (the current frame of an animation); null until shown.
    QImage image() const { return _image; }
    bool isAnimated() const { return _movie != nullptr; }
    // Where the picture is drawn: fitted inside the padded area, centred.
    QRect imageRect() const;
    QSize minimumSizeHint() const override;

    // Pictures with more pixels than this are decoded at a reduced size so that a huge file
    // cannot take gigabytes; still far more than a screen shows.
    static constexpr qint64 kMaxDecodedPixels = 8192LL * 8192LL;

signals:
    // Fires once the file has been looked at: the picture is shown or the error view stays.
    void loaded(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> _load();
    void _setState(State state);

    QString _file;
    int _padding;
    State _state = State::checking;
    QImage _image;
    // The picture scaled for the current size, made again when the size changes.
    mutable QPixmap _scaled;
    QMovie *_movie = nullptr;
    QWidget *_errorView;
};
