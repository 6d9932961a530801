#pragma once

#include <QCoroTask>
#include <QImage>
#include <QWidget>

class BackgroundPreview;

// The "Background Image" part of the theme editor: a 100 x 100 preview of the edited theme's
// picture beside "Set Background Image" and, when the theme has a picture, "Remove Background
// Image". The preview shows the picture filling the box (cropped, not stretched) within rounded
// corners, an image icon when the theme has none, a broken-image icon when its file is missing
// or unreadable. What the user asks for leaves as signals; the page does it.
//
// Children by object name: "backgroundPreview" (property "previewIcon", the icon it shows),
// "setBackgroundButton", "removeBackgroundButton".
class ThemeBackgroundSection : public QWidget {
    Q_OBJECT
public:
    enum class Preview { none, image, broken };
    static constexpr int kPreviewSize = 100;

    ThemeBackgroundSection(bool hasPicture, QWidget *parent = nullptr);

    // image is shown for Preview::image only.
    void showPreview(Preview preview, const QImage &image);

    // A picture read as a square thumbnail, or null with the reader's reason.
    struct Picture {
        QImage image;
        QString error;
    };
    // Reads file off the UI thread as a thumbnail covering the preview of widget (at its pixel
    // density), cropped around its centre.
    static QCoro::Task<Picture> thumbnailFor(const QWidget *widget, QString file);

signals:
    void setRequested();
    void removeRequested();

private:
    BackgroundPreview *_preview;
};
