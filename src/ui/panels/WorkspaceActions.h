#pragma once

#include "core/storage/WorkspaceRegistry.h"

#include <QCoroTask>
#include <QObject>

class SideRailButtonList;

// What a workspace button's menu starts, with the questions it asks on the way: renaming and
// deleting the workspace, setting and removing its picture. The registry decides and does the
// disk work; the panels that show something of a folder that moves or goes follow it or let
// it go. Failures reach the user as red snack bars. Owned by the side rail's button list.
class WorkspaceActions : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceActions(SideRailButtonList &list);

    // Asks for the new name ("New folder name", prefilled), then renames.
    QCoro::Task<> askAndRenameWorkspace(WorkspaceEntry entry);
    QCoro::Task<> renameWorkSpace(WorkspaceEntry entry, QString newName);
    // Asks for confirmation (the dialog depends on whether the workspace is imported), then
    // removes it.
    QCoro::Task<> deleteWorkspace(WorkspaceEntry entry);
    // Asks title with message (opening on "Cancel"), lets the editor save or keep what it holds of
    // the folder, then moves the workspace folder to the trash (asking again where there is none),
    // lets the panels go of it and rebuilds the rail. Refuses protected folders with a message.
    // Yields whether the folder was removed.
    QCoro::Task<bool> askAndDeleteWorkspaceFolder(QString folder, QString title, QString message);
    QCoro::Task<> addWorkspaceImage(WorkspaceEntry entry);
    void removeWorkspaceImage(const WorkspaceEntry &entry);

private:
    // Deletes the folder through the registry (to the trash, or for good if the user agrees
    // where there is none), then refreshes the list; yields whether it went.
    QCoro::Task<bool> _deleteWorkspaceFolder(QString folder);
    void _showRefusal(const QString &folder, const QString &reason);

    SideRailButtonList &_list;
    WorkspaceRegistry &_workspaces;
};
