// The context menu of a tree row: the new-item and folder entries for a folder, the file entries
// and "Open As:" for a file.
#include "FileTreeView.h"

#include "ui/panels/FileTreeModel.h"
#include "ui/widgets/CommonContextMenuItems.h"
#include "ui/widgets/ContextMenu.h"

#include <QPointer>

// Builds the items from the node behind the row and hands them to ContextMenu::show. An index
// without a node and a placeholder row open nothing. The entries capture copies of the path and
// name, not the node, so they don't depend on the tree staying as it is until one is chosen.
void FileTreeView::_showRowMenu(const QModelIndex &index, const QPoint &globalPosition)
{
    const TreeNode *node = _model->nodeAt(index);
    if (!node || node->isPlaceholder())
        return;
    const QString path = node->path();
    const QString name = node->name;
    // Entries run after this method has returned, when the view may be gone; the QPointer is then
    // null and they do nothing.
    QPointer<FileTreeView> self(this);
    const std::function<void()> afterChange = _reloadRequester();

    QList<ContextMenuItem> items;
    if (node->isFolder()) {
        // The new-item entries, then the folder's own: each list ends its part with its "Paste".
        items = CommonContextMenuItems::getNewItemMenuItems(
            this, _hooks,
            [self, path] {
                if (self)
                    self->_expandAndList(path);
            },
            path);
        items.append(ContextMenuDivider());
        items.append(CommonContextMenuItems::getFolderOperationMenuItems(
            this, _hooks, name, path, afterChange, afterChange, afterChange));
    } else {
        items = CommonContextMenuItems::getFileOperationMenuItems(this, _hooks, name, path, afterChange,
                                                                  afterChange, afterChange);
        items.append(ContextMenuDivider());
        // The list of types is built only when this entry is chosen, and opens at the spot where
        // the row's menu was.
        items.append(ContextMenuItem{QStringLiteral("Open As:"), [self, path, globalPosition] {
                                         if (!self)
                                             return;
                                         QList<ContextMenuItem> types;
                                         for (const FileType type : kChoosableFileTypes) {
                                             types.append(ContextMenuItem{displayName(type), [self, path, type] {
                                                                              if (self)
                                                                                  emit self->openAsRequested(path, type);
                                                                          }});
                                         }
                                         ContextMenu::show(self, globalPosition, types);
                                     }});
    }
    // The signal goes out before the menu is shown, with the same row and position.
    emit rowMenuRequested(index, globalPosition);
    ContextMenu::show(this, globalPosition, items);
}

// Returns a callback that may outlive the view: once the view is destroyed, calling it has no
// effect. It only emits reloadRequested, so the listing changes when a receiver acts on that.
std::function<void()> FileTreeView::_reloadRequester()
{
    return [self = QPointer<FileTreeView>(this)] {
        if (self)
            emit self->reloadRequested();
    };
}
