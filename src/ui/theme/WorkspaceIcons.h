#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

// The panels' single-colour pictures (":/assets/icons/<name>.svg") drawn at a size in one colour
// (CustomIcons::tinted).
QPixmap workspaceIcon(const QString &name, int logicalSize, const QColor &colour, qreal devicePixelRatio);
// The same as an icon for buttons, at the application's pixel ratio; a disabled button shows it
// dimmed to the theme's disabled share of the colour.
QIcon workspaceButtonIcon(const QString &name, int logicalSize, const QColor &colour);

// The workspace's picture (see workspacePictureFile) cropped to a square of logicalSide that it
// covers, decoded straight at that size; null when there is none or it cannot be read.
QImage workspacePictureSquare(const QString &workspaceFolder, int logicalSide, qreal devicePixelRatio);
