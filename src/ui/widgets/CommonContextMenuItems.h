#pragma once

#include "widgets/ContextMenu.h"

// The entry lists the workspace body and the tree rows share.
namespace CommonContextMenuItems {
// "New note", "New noteStream", "New folder", divider, "Paste" for a folder.
QList<ContextMenuItem> getNewItemMenuItems(QWidget *asking, std::function<void()> refresh, const QString &folder);
// The 18 lines for a file. afterChange runs after creating, pasting and duplicating, afterDelete
// after deleting, afterRename after renaming.
QList<ContextMenuItem> getFileOperationMenuItems(QWidget *asking, const QString &name, const QString &path,
                                                 std::function<void()> afterChange,
                                                 std::function<void()> afterDelete,
                                                 std::function<void()> afterRename);
// The 13 lines for a folder.
QList<ContextMenuItem> getFolderOperationMenuItems(QWidget *asking, const QString &name, const QString &path,
                                                   std::function<void()> afterChange,
                                                   std::function<void()> afterDelete,
                                                   std::function<void()> afterRename);
} // namespace CommonContextMenuItems
