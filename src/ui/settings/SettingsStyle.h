#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

// The look shared by the settings pages.
namespace SettingsStyle {
enum class Style { titleLarge, titleMedium, bodyMedium, bodySmall };

// A plain-text label in a text style. Large and medium titles and the medium body take the
// theme's primary text colour (the palette); the small body takes its secondary text colour.
// Long texts wrap.
QLabel *label(const QString &text, Style style, QWidget *parent);

// The theme's divider colour, for lines drawn in style sheets and paint code.
QColor dividerColor();
} // namespace SettingsStyle
