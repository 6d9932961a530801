#pragma once

#include "core/theme/ThemeModel.h"

#include <QFont>
#include <QString>

class QFrame;
class QToolButton;
class QWidget;

// The look the parts of the "Appearance" page share: the theme the window shows, fonts by pixel
// size, icon buttons whose picture follows the theme, and divider lines.
namespace ThemePageLook {

// The corners of the page's lines, boxes and swatches.
constexpr int kCornerRadius = 4;

// The theme the window shows: the working copy while one is edited.
ThemeModel appliedTheme();

QFont sizedFont(QFont font, int pixelSize, QFont::Weight weight);

// An icon button whose picture follows the theme: tintIcons draws it again in the colour its
// role names ("icon", "onPrimary" for a selected line, "success" or "error").
QToolButton *iconButton(const QString &icon, const QString &role, const QString &tip, const QString &objectName,
                        QWidget *parent);
// Draws every icon button under root again in the colours of theme.
void tintIcons(QWidget *root, const ThemeModel &theme);

QFrame *divider(QWidget *parent);

} // namespace ThemePageLook
