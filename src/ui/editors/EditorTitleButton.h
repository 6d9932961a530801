#pragma once

#include <QString>

class QToolButton;
class QWidget;

// The icon buttons of an editor's title bar: flat, 36 px, with 22 px icons. They never take the
// keyboard focus, so pressing one leaves the text field (its cursor, and its save-on-leave) alone.
namespace EditorTitleButton {
constexpr int kIconSize = 22;
constexpr int kButtonSize = 36;
QToolButton *make(QWidget *parent, const QString &objectName, const QString &toolTip);
}
