#pragma once

#include <QString>

class QLabel;
class QToolButton;
class QWidget;

// The icon buttons of an editor's title bar: flat, 36 px, with 22 px icons. They never take the
// keyboard focus themselves; an editor decides where the focus goes when one is pressed.
namespace EditorTitleButton {
constexpr int kIconSize = 22;
constexpr int kButtonSize = 36;
QToolButton *make(QWidget *parent, const QString &objectName, const QString &toolTip);
// The file's name beside the buttons ("editorTitle"): 16 px, medium weight, and giving way to the
// buttons rather than widening the editor when it is long. A centred title stands in the middle
// of its bar while there is room, then beside the buttons; only with too little room for it
// whole does it show "…" in its middle.
void styleTitle(QLabel *title);
}
