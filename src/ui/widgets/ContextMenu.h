#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <functional>

class QWidget;

// One entry of a context menu: a label and the action run when it is chosen. An entry with an
// empty label and no action is a divider.
struct ContextMenuItem {
    QString label;
    std::function<void()> action;

    bool isDivider() const { return label.isEmpty() && !action; }
};

// A separator line between entries.
inline ContextMenuItem ContextMenuDivider() { return {}; }

// Shows context menus: the entries in order as a themed pop-up whose corner is at a global
// position. Returns at once; the menu closes when an entry is chosen or it is dismissed.
namespace ContextMenu {
void show(QWidget *asking, const QPoint &globalPosition, const QList<ContextMenuItem> &items);
}
