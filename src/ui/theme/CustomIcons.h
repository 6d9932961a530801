#pragma once

#include "storage/FileType.h"

#include <QColor>
#include <QPixmap>
#include <QString>

// The small file-kind icons shown before names: drawn once from ":/assets/icons/<name>.svg" at
// 14 x 14 logical pixels, tinted with customColors().iconColor, and kept for the whole run.
// The cache key does not hold the colour, so an icon keeps the tint of its first request.
class CustomIcons {
public:
    static constexpr int iconSize = 14;

    // The icon of a display name ("Markdown", "Text", ...). The same object is returned for the
    // same name for the whole run. An unknown name gets the "Unsupported" drawing.
    static const QPixmap &getIcon(const QString &name);
    static const QPixmap &getIcon(FileType type) { return getIcon(displayName(type)); }

    // An SVG drawn at logicalSize with every painted pixel recoloured to color, keeping its
    // coverage; device pixels follow devicePixelRatio. Null when the SVG cannot be read.
    static QPixmap renderTinted(const QString &svgPath, int logicalSize, const QColor &color,
                                qreal devicePixelRatio);
};
