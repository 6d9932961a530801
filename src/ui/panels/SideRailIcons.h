#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// The side rail's single-colour pictures (":/assets/icons/<name>.svg") drawn at a logical size
// in one colour, kept per name, size, colour and pixel ratio so a theme change gets fresh tints.
QPixmap sideRailIcon(const QString &name, int logicalSize, const QColor &colour, qreal devicePixelRatio);
