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
// The workspace's picture (workspacePictureFile) at logicalSide x logicalSide, scaled to cover
// and cropped around its centre; decoded straight at that size, so large photographs cost
// little. Null when the workspace has none or it cannot be read.
QImage workspacePicture(const QString &workspace, int logicalSide, qreal devicePixelRatio);
