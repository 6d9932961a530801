/*
 * Derives a small set of colours from a theme, blends two such sets, and holds the set last
 * applied. That record is shared by the whole process: customColors reads it first and derives a
 * set from a theme only while it is empty, so what it returns changes as soon as
 * setAppliedCustomColors runs.
 */
#include "CustomColors.h"

#include "ui/theme/Contrast.h"
#include "core/theme/ThemeModel.h"
#include "core/theme/ThemeService.h"
#include "core/util/ServiceLocator.h"

#include <optional>

namespace {
// Stays empty until the first setAppliedCustomColors, which is how customColors knows to fall
// back.
std::optional<CustomColors> &appliedColors()
{
    static std::optional<CustomColors> colors;
    return colors;
}

QColor lerpColor(const QColor &a, const QColor &b, double t)
{
    // Alpha is blended as well, unlike in Contrast's mix, which keeps the first colour's.
    const auto mix = [t](float x, float y) { return double(x) + (double(y) - double(x)) * t; };
    const QColor from = a.toRgb();
    const QColor to = b.toRgb();
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}
} // namespace

CustomColors CustomColors::fromTheme(const ThemeModel &theme)
{
    // Secondary text must read on the window, the panels and the dialogs, where the theme's own
    // may fall short (the Light theme's on its background).
    const QColor secondary = Contrast::readable(
        theme.textSecondary, {theme.background, theme.containerColor, theme.containerColor2}, {theme.textPrimary});
    // Filled by position: the order must match the fields of CustomColors, since two swapped
    // colours would still compile. The same holds in lerp.
    return {theme.containerColor, theme.containerColor1, theme.containerColor2,
            theme.buttonBackgroundColor, theme.iconColor, secondary};
}

CustomColors CustomColors::lerp(const CustomColors &other, double t) const
{
    return {lerpColor(containerColor, other.containerColor, t),
            lerpColor(containerColor1, other.containerColor1, t),
            lerpColor(containerColor2, other.containerColor2, t),
            lerpColor(buttonBackgroundColor, other.buttonBackgroundColor, t),
            lerpColor(iconColor, other.iconColor, t),
            lerpColor(textSecondary, other.textSecondary, t)};
}

void setAppliedCustomColors(const CustomColors &colors) { appliedColors() = colors; }

CustomColors customColors()
{
    if (appliedColors())
        return *appliedColors();
    if (ThemeService *service = serviceLocator().get<ThemeService>())
        return CustomColors::fromTheme(service->currentTheme());
    return CustomColors::fromTheme(ThemeModel::dark());
}
