/*
 * Renders tinted icons from the SVG resources and keeps each result for the life of the process,
 * so repeated requests skip the rendering.
 */
#include "SideRailIcons.h"

#include "theme/CustomIcons.h"

#include <QHash>

QPixmap sideRailIcon(const QString &name, int logicalSize, const QColor &colour, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    // Everything that affects the pixels is in the key, alpha included: "name/24/ff202020/2".
    const QString key = QStringLiteral("%1/%2/%3/%4")
                            .arg(name)
                            .arg(logicalSize)
                            .arg(colour.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    const QPixmap icon =
        CustomIcons::renderTinted(QStringLiteral(":/assets/icons/%1.svg").arg(name), logicalSize, colour, devicePixelRatio);
    cache.insert(key, icon);
    return icon;
}
