#pragma once

#include "core/storage/FileType.h"

#include <QColor>
#include <QPixmap>
#include <QString>

// The program's single-colour pictures, ":/assets/icons/<name>.svg", drawn in one colour.
// Tinted pictures are kept per name, size, colour and pixel ratio (a bounded number of them), so
// that a theme change gets fresh tints and editing a colour does not pile them up.
class CustomIcons {
public:
    static constexpr int iconSize = 14;

    // The small file-kind icon of a display name ("Markdown", "Text", ...), 14 x 14 logical
    // pixels in the applied theme's icon colour (customColors().iconColor) of the moment: after a
    // theme change it comes in the new colour. An unknown name gets the "Unsupported" drawing.
    static QPixmap getIcon(const QString &name);
    static QPixmap getIcon(FileType type) { return getIcon(displayName(type)); }

    // The picture of name at logicalSize in colour, from the cache when it was drawn before.
    static QPixmap tinted(const QString &name, int logicalSize, const QColor &colour, qreal devicePixelRatio);

    // An SVG drawn at logicalSize with every painted pixel recoloured to color, keeping its
    // coverage; device pixels follow devicePixelRatio. Null when the SVG cannot be read.
    static QPixmap renderTinted(const QString &svgPath, int logicalSize, const QColor &color,
                                qreal devicePixelRatio);
};
