#pragma once

#include <QColor>
#include <QList>

// WCAG 2 contrast between text and what lies under it, and the text colours derived from the
// theme so that they read: a theme may pair colours that do not (white on mid grey), and the
// text then moves toward the theme's own ink just far enough rather than the theme changing.
namespace Contrast {
// The contrast WCAG AA asks of normal-sized text.
constexpr double kMinimumTextRatio = 4.5;

// Relative luminance of an opaque colour, 0 (black) to 1 (white).
double luminance(const QColor &colour);
// (lighter + 0.05) / (darker + 0.05), 1 to 21. A translucent colour counts as laid over black.
double ratio(const QColor &a, const QColor &b);
// top composed over an opaque bottom: what shows.
QColor over(const QColor &top, const QColor &bottom);

// preferred when it reaches the minimum ratio on every background; otherwise preferred moved,
// in small steps, toward the ink that reads best on them (the first of inks that reaches the
// minimum, else black or white) until it reaches the minimum. Keeps preferred's alpha.
QColor readable(const QColor &preferred, const QList<QColor> &backgrounds, const QList<QColor> &inks = {});
} // namespace Contrast
