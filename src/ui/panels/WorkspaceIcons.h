#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

// The panels' single-colour pictures (":/assets/icons/<name>.svg") drawn at a size in one colour.
// Kept per name, size, colour and pixel ratio, so a theme change gets fresh tints.
QPixmap workspaceIcon(const QString &name, int logicalSize, const QColor &colour, qreal devicePixelRatio);
// The same as an icon for buttons, at the application's pixel ratio.
QIcon workspaceButtonIcon(const QString &name, int logicalSize, const QColor &colour);

// The workspace's picture (see workspacePictureFile) cropped to a square of logicalSide that it
// covers, decoded straight at that size; null when there is none or it cannot be read.
QImage workspacePictureSquare(const QString &workspaceFolder, int logicalSide, qreal devicePixelRatio);
