/*
 * Shows a picture file scaled to fit the widget, or an error view when it cannot be read. The
 * constructor builds the error view and starts _load(), which checks and decodes the file on
 * worker threads and then sets _image and the state on the widget's side. paintEvent() draws only
 * in the shown state, from _scaled, a copy of _image at the size on screen. For an animation a
 * QMovie keeps replacing _image, and each new frame must also empty _scaled.
 */
#include "ImageViewEditor.h"

#include "ui/theme/CustomIcons.h"
#include "core/util/Detached.h"
#include "core/util/WorkerThread.h"
#include "ui/widgets/Guarded.h"

#include <QFileInfo>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kBrokenIconSize = 50;
const QColor kErrorFill(0xE0, 0xE0, 0xE0);
const QColor kErrorIconColor(0x9E, 0x9E, 0x9E);
const QColor kErrorTextColor(0x75, 0x75, 0x75);

// Carries both results back from the worker together, since the reader that knows them ends with
// decodeImage().
struct Decoded {
    QImage image;
    bool animated = false;
};

Decoded decodeImage(const QString &path)
{
    QImageReader reader(path);
    // ".jfif" and misnamed files are told apart by their content, not their name.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Widened before multiplying: 50000 x 50000 is 2.5 billion, too much for an int. An unknown
    // size counts as 0 and so is read unreduced.
    const qint64 pixels = size.isValid() ? qint64(size.width()) * size.height() : 0;
    if (pixels > ImageViewEditor::kMaxDecodedPixels) {
        // The square root spreads the reduction over both sides: a picture with four times the
        // allowed pixels gets factor 0.5, half the width and half the height. qMax keeps the short
        // side of a very thin picture from becoming 0.
        const double factor = std::sqrt(double(ImageViewEditor::kMaxDecodedPixels) / double(pixels));
        reader.setScaledSize(QSize(qMax(1, int(size.width() * factor)), qMax(1, int(size.height() * factor))));
    }
    // A format that can animate but reports no more than one frame is treated as a still, which
    // needs no movie.
    const bool animated = reader.supportsAnimation() && reader.imageCount() > 1;
    QImage image = reader.read();
    // Premultiplied pixels are the ones the painter draws without converting each time.
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    return {std::move(image), animated};
}
} // namespace

ImageViewEditor::ImageViewEditor(const QString &file, int padding, QWidget *parent)
    : QWidget(parent), _file(file), _padding(padding), _errorView(new QFrame(this))
{
    setObjectName(QStringLiteral("imageViewEditor"));

    _errorView->setObjectName(QStringLiteral("imageErrorView"));
    _errorView->setStyleSheet(QStringLiteral("QFrame#imageErrorView { background-color: %1; border: none; }")
                                  .arg(kErrorFill.name()));
    auto *icon = new QLabel(_errorView);
    icon->setObjectName(QStringLiteral("imageErrorIcon"));
    const qreal dpr = devicePixelRatioF();
    icon->setPixmap(CustomIcons::renderTinted(QStringLiteral(":/assets/icons/editor_broken_image.svg"), kBrokenIconSize,
                                              kErrorIconColor, dpr));
    icon->setAlignment(Qt::AlignCenter);
    auto *text = new QLabel(QStringLiteral("Unable to load image"), _errorView);
    text->setObjectName(QStringLiteral("imageErrorText"));
    text->setAlignment(Qt::AlignCenter);
    QFont font = text->font();
    font.setPixelSize(12);
    text->setFont(font);
    text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(kErrorTextColor.name()));

    auto *column = new QVBoxLayout(_errorView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addStretch(1);
    column->addWidget(icon);
    column->addWidget(text);
    column->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    // The same padding as in imageRect(), so the error view and the picture fill the same area.
    layout->setContentsMargins(_padding, _padding, _padding, _padding);
    // A picture scales to any size, so the error view's content sets no minimum for the panel.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(_errorView);

    // Comes last because the task starts running within this call and works on the members set up
    // above.
    runDetached(_load(), QStringLiteral("the image view"));
}

QCoro::Task<> ImageViewEditor::_load()
{
    // The workers get copies of the path and never read the widget, which may be deleted while
    // they run.
    const QString path = _file;
    const auto isFile = [path] { return QFileInfo(path).isFile(); };
    QCoro::Task<bool> existence = onWorkerThread(isFile);
    const bool exists = co_await guarded(this, existence);
    if (!exists) {
        _setState(State::failed);
        emit loaded(false);
        co_return;
    }
    _setState(State::decoding);
    QCoro::Task<Decoded> decoding = onWorkerThread(&decodeImage, path);
    Decoded decoded = co_await guarded(this, decoding);
    // For an animation this is the first picture, shown until the movie delivers a frame.
    _image = std::move(decoded.image);
    if (decoded.animated && !_image.isNull()) {
        // Frames of an animation are small and come one at a time: the movie reads them here.
        _movie = new QMovie(path, QByteArray(), this);
        connect(_movie, &QMovie::frameChanged, this, [this] {
            const QImage frame = _movie->currentImage();
            if (frame.isNull())
                return;
            _image = frame;
            // Frames usually share one size, so the size test in paintEvent() would not notice the
            // change and would go on drawing the old frame.
            _scaled = QPixmap();
            update();
        });
        // Started after connecting, so that the first frame is not missed.
        _movie->start();
    }
    _setState(_image.isNull() ? State::failed : State::shown);
    // Sent after the state is set, so a receiver already finds the picture or the error view in
    // place.
    emit loaded(!_image.isNull());
}

void ImageViewEditor::_setState(State state)
{
    _state = state;
    // While the picture is being decoded the area stays blank rather than claiming a failure.
    _errorView->setVisible(state == State::checking || state == State::failed);
    update();
}

QSize ImageViewEditor::minimumSizeHint() const
{
    return {0, 0};
}

QRect ImageViewEditor::imageRect() const
{
    if (_image.isNull())
        return {};
    const QRect area = rect().adjusted(_padding, _padding, -_padding, -_padding);
    if (area.isEmpty())
        return {};
    // Small pictures are enlarged too. A 400 x 200 picture in a 100 x 100 area becomes 100 x 50
    // and is centred, 25 below the area's top.
    const QSize fitted = _image.size().scaled(area.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(area.center());
    return target;
}

void ImageViewEditor::paintEvent(QPaintEvent *)
{
    if (_state != State::shown)
        return;
    const QRect target = imageRect();
    if (target.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = target.size() * dpr;
    // Smooth scaling is slow, so it is redone only when the size in device pixels changes, through
    // a resize or a move to a screen with another ratio, or when a new frame emptied the cache.
    if (_scaled.isNull() || _scaled.size() != pixels) {
        // The target already has the right proportions. Asking for exactly these pixels makes the
        // size test match at the next paint, where a side rounded differently would force a
        // rescale every time.
        _scaled = QPixmap::fromImage(_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // At ratio 2 a 100 x 50 target gets a 200 x 100 pixmap; this makes it draw at 100 x 50
        // with full sharpness.
        _scaled.setDevicePixelRatio(dpr);
    }
    QPainter painter(this);
    painter.drawPixmap(target.topLeft(), _scaled);
}
