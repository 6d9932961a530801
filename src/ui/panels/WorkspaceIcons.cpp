#include "WorkspaceIcons.h"

#include "theme/CustomIcons.h"

#include <QGuiApplication>
#include <QHash>

QPixmap workspaceIcon(const QString &name, int logicalSize, const QColor &colour, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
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
