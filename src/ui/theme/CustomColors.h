#pragma once

#include <QColor>

struct ThemeModel;

// The six colours of the applied theme that the program's own views read beyond the palette.
struct CustomColors {
    QColor containerColor;        // dialog and panel backgrounds
    QColor containerColor1;       // panel and tile fills, hover fills
    QColor containerColor2;       // secondary fills
    QColor buttonBackgroundColor; // workspace buttons
    QColor iconColor;             // file-type icons, dividers
    QColor textSecondary;         // secondary text; moved to read on the window, panels and dialogs

    static CustomColors fromTheme(const ThemeModel &theme);
    // Straight interpolation of every channel at fraction t.
    CustomColors lerp(const CustomColors &other, double t) const;

    bool operator==(const CustomColors &) const = default;
};

// The colours of the theme applied to the window; before any is applied, those of the theme
// service's current theme.
CustomColors customColors();
// Records the colours of the theme just applied to the window; AppTheme calls it on every apply.
void setAppliedCustomColors(const CustomColors &colors);
