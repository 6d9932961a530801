/*
 * Turns SVG drawings into pixmaps of a single colour and remembers the results. A request by file
 * kind goes through getIcon, which picks the drawing and the current theme colour, then tinted,
 * which looks in the shared cache, and reaches renderTinted only on a miss.
 */
#include "CustomIcons.h"

#include "ui/theme/CustomColors.h"

#include <QCache>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace {
// Enough for every picture of a few themes at once.
constexpr int kCachedPictures = 512;

QCache<QString, QPixmap> &tintedCache()
{
    // Pictures are inserted at the default cost of 1, so the limit counts pictures; past it, the
    // least recently used are dropped.
    static QCache<QString, QPixmap> cache(kCachedPictures);
    return cache;
}

QString assetPath(const QString &name) { return QStringLiteral(":/assets/icons/%1.svg").arg(name); }
} // namespace

QPixmap CustomIcons::renderTinted(const QString &svgPath, int logicalSize, const QColor &color,
                                  qreal devicePixelRatio)
{
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid())
        return {};
    // A 14 pixel icon at ratio 1.5 gets 21 device pixels. The lower bound of 1 keeps the image
    // from being null at tiny sizes.
    const int pixels = qMax(1, qRound(logicalSize * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // Keep the drawing's coverage and replace its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap CustomIcons::tinted(const QString &name, int logicalSize, const QColor &colour, qreal devicePixelRatio)
{
    // The colour is written with its alpha, so a dimmed tint has its own entry.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(name)
                            .arg(logicalSize)
                            .arg(colour.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio);
    if (const QPixmap *found = tintedCache().object(key))
        return *found;
    const QPixmap pixmap = renderTinted(assetPath(name), logicalSize, colour, devicePixelRatio);
    // The cache owns this heap copy and may delete it on a later insert, so callers get a pixmap
    // by value, not the pointer.
    tintedCache().insert(key, new QPixmap(pixmap));
    return pixmap;
}

QPixmap CustomIcons::getIcon(const QString &name)
{
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Replaced before the lookup, so unknown names share one cache entry per colour and ratio.
    const QString drawing = QFile::exists(assetPath(name)) ? name : displayName(FileType::unsupported);
    return tinted(drawing, iconSize, customColors().iconColor, dpr);
}
