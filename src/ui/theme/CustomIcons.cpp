#include "CustomIcons.h"

#include "theme/CustomColors.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <unordered_map>

namespace {
struct QStringHasher {
    size_t operator()(const QString &text) const { return qHash(text); }
};

// Node-based, so references handed out stay valid while more icons are added.
std::unordered_map<QString, QPixmap, QStringHasher> &svgCache()
{
    static std::unordered_map<QString, QPixmap, QStringHasher> cache;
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

const QPixmap &CustomIcons::getIcon(const QString &name)
{
    const QString key = name + QStringLiteral("_0");
    auto &cache = svgCache();
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;

    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QColor tint = customColors().iconColor;
    const QString asset = QFile::exists(assetPath(name)) ? assetPath(name) : assetPath(displayName(FileType::unsupported));
    const QPixmap icon = renderTinted(asset, iconSize, tint, dpr);
    return cache.emplace(key, icon).first->second;
}
