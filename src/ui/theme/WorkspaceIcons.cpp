#include "WorkspaceIcons.h"

#include "core/storage/WorkspaceNames.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomIcons.h"

#include <QGuiApplication>
#include <QImageReader>

#include <cmath>

QPixmap workspaceIcon(const QString &name, int logicalSize, const QColor &colour, qreal devicePixelRatio)
{
    return CustomIcons::tinted(name, logicalSize, colour, devicePixelRatio);
}

QIcon workspaceButtonIcon(const QString &name, int logicalSize, const QColor &colour)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QIcon icon(workspaceIcon(name, logicalSize, colour, ratio));
    // The style's own disabled picture keeps a light drawing light on a dark theme: it looks
    // enabled. Disabled content shows at 38 % of its colour, as the palette's disabled text.
    QColor dimmed = colour;
    dimmed.setAlphaF(colour.alphaF() * AppTheme::kDisabledOpacity);
    icon.addPixmap(workspaceIcon(name, logicalSize, dimmed, ratio), QIcon::Disabled);
    return icon;
}

QImage workspacePictureSquare(const QString &workspaceFolder, int logicalSide, qreal devicePixelRatio)
{
    const QString file = workspacePictureFile(workspaceFolder);
    if (file.isEmpty())
        return {};
    // Decoded straight at the size drawn, so large photographs cost little.
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    const int side = int(std::ceil(logicalSide * devicePixelRatio));
    if (original.isValid() && !original.isEmpty()) {
        const qreal scale = std::max(qreal(side) / original.width(), qreal(side) / original.height());
        reader.setScaledSize(QSize(std::max(side, int(std::ceil(original.width() * scale))),
                                   std::max(side, int(std::ceil(original.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}
