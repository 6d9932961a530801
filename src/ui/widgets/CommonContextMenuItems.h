#pragma once

#include "ui/widgets/ContextMenu.h"

#include <QCoroTask>
#include <functional>
#include <optional>

// The entry lists the workspace body and the tree rows share.
namespace CommonContextMenuItems {
// What the file and folder entries need from the panels that show them. The panels fill it in,
// so that these entries reach no panel themselves.
struct PanelHooks {
    // The workspace open in the workspace panel, whose sync rule a delete follows.
    std::function<QString()> currentWorkspace;
    // Renames entity through move, which yields its new path, with the open file settled before
    // and followed after; false when the user kept editing, so nothing moved.
    std::function<QCoro::Task<bool>(QString entity, std::function<QCoro::Task<QString>()> move)> moveKeepingOpenFile;
    // Tells the views showing entity, or a file inside it, that it was deleted.
    std::function<void(const QString &entity)> forgetDeleted;
    // Moves entry to newPath as a drag does, the open file kept; false when nothing moved.
    std::function<QCoro::Task<bool>(QString entry, QString newPath)> moveEntry;
    // Opens a file just created in its editor, with the caret in it.
    std::function<void(const QString &file)> openCreatedFile;
    // Before entity is deleted, asks title about typing of the open file in it not yet on
    // disk: none when there is none, false to keep everything, true to delete.
    std::function<QCoro::Task<std::optional<bool>>(QString entity, QString title)> settleTypingBeforeDelete;
};

// "New note", "New text file", "New noteStream", "New folder", divider, "Paste" for a folder.
QList<ContextMenuItem> getNewItemMenuItems(QWidget *asking, const PanelHooks &hooks, std::function<void()> refresh,
                                           const QString &folder);
// The 19 lines for a file. afterChange runs after creating, pasting and duplicating, afterDelete
// after deleting, afterRename after renaming.
QList<ContextMenuItem> getFileOperationMenuItems(QWidget *asking, const PanelHooks &hooks, const QString &name,
                                                 const QString &path,
                                                 std::function<void()> afterChange,
                                                 std::function<void()> afterDelete,
                                                 std::function<void()> afterRename);
// The 13 lines for a folder.
QList<ContextMenuItem> getFolderOperationMenuItems(QWidget *asking, const PanelHooks &hooks, const QString &name,
                                                   const QString &path,
                                                   std::function<void()> afterChange,
                                                   std::function<void()> afterDelete,
                                                   std::function<void()> afterRename);

// The entries' actions, for keys that do the same as a menu entry.
// Asks for a note's name and creates "<name>.md" in folder, then refresh, then opens it.
QCoro::Task<> createNote(QWidget *asking, PanelHooks hooks, QString folder, std::function<void()> refresh);
// Asks for entry's new name (with the file-type choice for a file) and renames it.
QCoro::Task<> renameEntry(QWidget *asking, PanelHooks hooks, QString name, QString path, bool isFile,
                          std::function<void()> afterRename);
// Asks whether to delete entry and deletes it.
QCoro::Task<> deleteEntry(QWidget *asking, PanelHooks hooks, QString name, QString path,
                          std::function<void()> afterDelete);
} // namespace CommonContextMenuItems
