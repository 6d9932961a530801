#pragma once

#include "ui/theme/Contrast.h"

#include <QHash>
#include <QImage>
#include <QRect>

// The contrast of what is drawn in area of a grab against what most of area shows: the ink is
// the pixel furthest from that background (the stems of glyphs and the cores of single-colour
// icons are drawn in their full colour).
inline double drawnContrast(const QImage &shot, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double furthest = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        furthest = std::max(furthest, Contrast::ratio(QColor::fromRgb(it.key()), QColor::fromRgb(background)));
    return furthest;
}
