/*
 * Judges text colours by their WCAG contrast and, where one falls short, looks for a nearby colour
 * that passes. The search in readable drives the rest: leastRatio lays the text over each
 * background and keeps the worst ratio, which comes from luminance once linear has undone the sRGB
 * encoding. No state is kept between calls.
 */
#include "Contrast.h"

#include <algorithm>
#include <cmath>

namespace {
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mix(const QColor &from, const QColor &to, double t)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto channel = [t](int x, int y) { return qRound(x + (y - x) * t); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()), a.alpha());
}

double leastRatio(const QColor &text, const QList<QColor> &backgrounds)
{
    // Black against white gives 1.05 / 0.05 = 21, so no pair exceeds the starting value; an empty
    // list returns it unchanged.
    double least = 21;
    for (const QColor &background : backgrounds)
        least = std::min(least, Contrast::ratio(Contrast::over(text, background), background));
    return least;
}
} // namespace

namespace Contrast {
double luminance(const QColor &colour)
{
    const QColor c = colour.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ratio(const QColor &a, const QColor &b)
{
    const double x = luminance(over(a, Qt::black));
    const double y = luminance(over(b, Qt::black));
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor over(const QColor &top, const QColor &bottom)
{
    const QColor t = top.toRgb();
    const QColor b = bottom.toRgb();
    const double alpha = t.alphaF();
    const auto channel = [alpha](float x, float y) { return float(double(y) * (1 - alpha) + double(x) * alpha); };
    return QColor::fromRgbF(channel(t.redF(), b.redF()), channel(t.greenF(), b.greenF()),
                            channel(t.blueF(), b.blueF()), 1.0f);
}

QColor readable(const QColor &preferred, const QList<QColor> &backgrounds, const QList<QColor> &inks)
{
    if (backgrounds.isEmpty() || leastRatio(preferred, backgrounds) >= kMinimumTextRatio)
        return preferred;
    QList<QColor> candidates = inks;
    candidates << QColor(Qt::black) << QColor(Qt::white);
    QColor ink = candidates.first();
    double best = 0;
    for (const QColor &candidate : std::as_const(candidates)) {
        QColor opaque = candidate;
        // Judged at preferred's alpha, because mix keeps that alpha in the colour returned.
        opaque.setAlpha(preferred.alpha());
        const double least = leastRatio(opaque, backgrounds);
        if (least >= kMinimumTextRatio) {
            ink = candidate;
            break;
        }
        // Counts only while no candidate passes: the ink is then the one whose worst ratio is
        // highest.
        if (least > best) {
            best = least;
            ink = candidate;
        }
    }
    constexpr int kSteps = 20;
    QColor moved = preferred;
    for (int step = 1; step <= kSteps; ++step) {
        // Each step covers 5 % of the way. Step 20 has the ink's own red, green and blue, and is
        // returned even if it too falls short.
        moved = mix(preferred, ink, double(step) / kSteps);
        if (leastRatio(moved, backgrounds) >= kMinimumTextRatio)
            break;
    }
    return moved;
}
} // namespace Contrast
