/*
 * Renders tinted icons through a cache that lives as long as the program, and cuts workspace
 * pictures to squares in device pixels. Pictures are not cached: each call reads the file again.
 */
#include "WorkspaceIcons.h"

#include "storage/WorkspaceNames.h"
#include "theme/CustomIcons.h"

#include <QGuiApplication>
#include <QHash>
#include <QImageReader>

#include <cmath>

QPixmap workspaceIcon(const QString &name, int logicalSize, const QColor &colour, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    // The colour goes in with its alpha, so tints that differ just in opacity get separate
    // entries.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(logicalSize).arg(colour.rgba()).arg(devicePixelRatio);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    const QPixmap pixmap = CustomIcons::renderTinted(QStringLiteral(":/assets/icons/%1.svg").arg(name), logicalSize,
                                                     colour, devicePixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon workspaceButtonIcon(const QString &name, int logicalSize, const QColor &colour)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    return QIcon(workspaceIcon(name, logicalSize, colour, ratio));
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
    // Counted in device pixels and rounded up: 48 at ratio 1.5 gives 72.
    const int side = int(std::ceil(logicalSide * devicePixelRatio));
    if (original.isValid() && !original.isEmpty()) {
        // The larger factor makes the picture cover the square. For side 96 and a 384 by 192
        // original it is 0.5, giving 192 by 96, and the crop below starts at x = 48. Covering also
        // holds after a quarter turn from the picture's orientation data.
        const qreal scale = std::max(qreal(side) / original.width(), qreal(side) / original.height());
        reader.setScaledSize(QSize(std::max(side, int(std::ceil(original.width() * scale))),
                                   std::max(side, int(std::ceil(original.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    image = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    // Set last, because the crop above counts in device pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}
