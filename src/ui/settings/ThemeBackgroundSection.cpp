/*
 * Builds the background picture controls, paints the square preview and decodes picture files into
 * thumbnails. Button clicks leave as signals; the code here neither stores nor applies a picture.
 * A caller first awaits thumbnailFor, which runs readThumbnail through onWorkerThread, then passes
 * the image and a state to showPreview. Until showPreview is called, the preview has neither
 * picture nor icon and draws just its outline.
 */
#include "ThemeBackgroundSection.h"

#include "core/util/WorkerThread.h"

#include "ui/settings/ThemePageLook.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/CustomIcons.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

using namespace ThemePageLook;

// Holds a picture and an icon name; a non-null picture wins, and with neither set just the outline
// is painted.
class BackgroundPreview : public QWidget {
public:
    explicit BackgroundPreview(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("backgroundPreview"));
        setFixedSize(ThemeBackgroundSection::kPreviewSize, ThemeBackgroundSection::kPreviewSize);
    }
    // Hides QWidget::show() by name: it stores what to draw and schedules a repaint, but does not
    // make the widget visible.
    void show(const QImage &image, const QString &icon)
    {
        _image = image;
        _icon = icon;
        setProperty("previewIcon", icon);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The half-pixel inset puts the 1 px pen on whole pixels: a 100 px box gets its outline
        // from 0.5 to 99.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, kCornerRadius, kCornerRadius);
        if (!_image.isNull()) {
            painter.save();
            // The clip must be undone before the outline is drawn, or it would cut off the outer
            // half of the pen.
            painter.setClipPath(shape);
            // Drawn into the logical rectangle, so a thumbnail of 150 pixels fills 100 units and
            // stays sharp at a pixel ratio of 1.5.
            painter.drawImage(rect(), _image);
            painter.restore();
        } else if (!_icon.isEmpty()) {
            const int side = 40;
            const QPixmap icon = CustomIcons::renderTinted(QStringLiteral(":/assets/icons/%1.svg").arg(_icon), side,
                                                           customColors().iconColor, devicePixelRatioF());
            painter.drawPixmap(QRect((width() - side) / 2, (height() - side) / 2, side, side), icon);
        }
        painter.setPen(QPen(appliedTheme().surfaceVariant, 1));
        painter.drawPath(shape);
    }

private:
    QImage _image;
    QString _icon;
};

namespace {
// Reads a picture as a side x side thumbnail covering the square (cropped around its centre).
// Large pictures are decoded at a reduced size.
ThemeBackgroundSection::Picture readThumbnail(const QString &file, int side)
{
    QImageReader reader(file);
    // The format comes from the content, so a picture with the wrong file extension can still be
    // read.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // This is the size before any rotation. As the scaled picture covers a square, swapping its
    // sides afterwards leaves it large enough.
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        // The larger ratio makes both sides cover the square: 4000 x 3000 with side 100 gives
        // max(0.025, 0.033), so 133 x 100 is decoded. The cap at 1.0 leaves small pictures at
        // their own size here.
        const double scale = std::min(1.0, std::max(double(side) / size.width(), double(side) / size.height()));
        reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * scale))),
                                   std::max(1, int(std::lround(size.height() * scale)))));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {{}, reader.errorString()};
    // Small pictures are enlarged at this step: 50 x 20 becomes 250 x 100 for side 100.
    const QImage covering = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Equal parts are cut from both ends: a 250 x 100 picture is copied from x = 75, y = 0.
    return {covering.copy((covering.width() - side) / 2, (covering.height() - side) / 2, side, side), {}};
}
} // namespace

// hasPicture is read just once, so a section must be built anew when the theme gains or loses its
// picture.
ThemeBackgroundSection::ThemeBackgroundSection(bool hasPicture, QWidget *parent)
    : QWidget(parent), _preview(new BackgroundPreview(this))
{
    auto *heading = new QLabel(QStringLiteral("Background Image"), this);
    heading->setFont(sizedFont(heading->font(), 16, QFont::Medium));

    auto *set = new QPushButton(QStringLiteral("Set Background Image"), this);
    set->setObjectName(QStringLiteral("setBackgroundButton"));
    set->setCursor(Qt::PointingHandCursor);
    connect(set, &QPushButton::clicked, this, &ThemeBackgroundSection::setRequested);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(set);
    if (hasPicture) {
        auto *remove = new QPushButton(QStringLiteral("Remove Background Image"), this);
        remove->setObjectName(QStringLiteral("removeBackgroundButton"));
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QPushButton::clicked, this, &ThemeBackgroundSection::removeRequested);
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);

    auto *line = new QHBoxLayout;
    line->setSpacing(4);
    line->addWidget(_preview, 0, Qt::AlignTop);
    line->addLayout(buttons);
    line->addStretch(1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(4);
    column->addWidget(heading);
    column->addLayout(line);
}

void ThemeBackgroundSection::showPreview(Preview preview, const QImage &image)
{
    switch (preview) {
    case Preview::none:
        _preview->show({}, QStringLiteral("Image"));
        break;
    case Preview::broken:
        _preview->show({}, QStringLiteral("editor_broken_image"));
        break;
    case Preview::image:
        _preview->show(image, {});
        break;
    }
}

// The file name is taken by value so that the coroutine keeps its own copy while it waits.
QCoro::Task<ThemeBackgroundSection::Picture> ThemeBackgroundSection::thumbnailFor(const QWidget *widget, QString file)
{
    // The widget is used just here, before the wait. Rounding up avoids a thumbnail smaller than
    // the preview: a ratio of 1.25 gives 125 pixels.
    const int side = int(std::ceil(kPreviewSize * widget->devicePixelRatioF()));
    QCoro::Task<Picture> reading = onWorkerThread(&readThumbnail, file, side);
    co_return co_await reading;
}
