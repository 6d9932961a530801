#pragma once

#include "core/storage/FileManager.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>
#include <optional>

class AppConfigService;

// One workspace of the list.
struct WorkspaceEntry {
    // The workspace folder, in Qt's form.
    QString folder;
    // The last component of the folder's path.
    QString name;
    // Its position among the list's workspaces, counted from 0.
    int index = 0;
    // The path as listed in the configuration's imported workspaces; empty for a workspace of
    // the application folder.
    QString importedPath;

    bool isImported() const { return !importedPath.isEmpty(); }
};

// The workspaces the user works in: the application folder's, then the folders imported from
// elsewhere (the configuration's "workspacePaths"). It decides what the list shows, what may be
// renamed or deleted as a workspace, and keeps the configuration in step when a workspace is
// imported, renamed or removed; the file manager does the disk work. The side rail, the
// settings pages and a path given on the command line all ask it.
class WorkspaceRegistry : public QObject {
    Q_OBJECT
public:
    WorkspaceRegistry(FileManager &files, AppConfigService &config, QObject *parent = nullptr);

    FileManager &files() const { return _files; }

    // The workspaces the side rail shows: the application folder's (without ".config" unless
    // "showConfigFiles" is on), then the imported ones, in order. An unreadable configuration
    // lists only the application folder's.
    QList<WorkspaceEntry> list() const;
    // Every workspace folder: the application folder's, its ".config" included, then the
    // imported ones not listed already.
    QStringList allFolders() const;
    // The listed workspace whose folder is the folder; none when there is none.
    std::optional<WorkspaceEntry> entryOf(const QString &folder) const;
    // The listed workspace that is path or holds it, the innermost one; none when no workspace does.
    std::optional<WorkspaceEntry> holding(const QString &path) const;
    // The application folder's own ".config", listed when "showConfigFiles" is on; it is
    // never renamed or deleted from the list.
    bool isSettingsFolder(const WorkspaceEntry &entry) const;

    // "showConfigFiles"; false when the configuration cannot be read.
    bool showConfigFiles() const;
    // Stores "showConfigFiles"; throws NimbrelError when it cannot be written.
    void setShowConfigFiles(bool value);

    // A folder whose loss would take the user's or the program's own files with it is never
    // renamed or deleted as a workspace: the home folder, the Documents folder, the application
    // folder, any folder holding one of them, and the application's ".config" folder with what
    // is inside it. Why the folder is refused; empty when it is not.
    QString protectedReason(const QString &folder) const;

    // Creates a workspace folder of that name in the application folder, re-reads the list and
    // yields the new workspace's folder.
    QCoro::Task<QString> create(QString name);
    // Adds the folder to the imported workspaces unless the list shows it already, and yields
    // its entry. Throws NimbrelError when the configuration cannot be written.
    std::optional<WorkspaceEntry> import(const QString &folder);
    // Renames the workspace's folder (refusing protected ones) and yields the new folder; an
    // imported workspace keeps its place in the list under its new path. The list is re-read
    // by refresh, so views that show the old folder can follow it first. Throws NimbrelError;
    // when the folder was renamed but the configuration could not be written, after
    // workspaceMoved.
    QCoro::Task<QString> rename(WorkspaceEntry entry, QString newName);
    // Deletes the workspace folder as FileManager::deleteFileSynced deletes (no sync call: the
    // server keeps its copy of a whole workspace) and stops keeping it in step with the server;
    // a folder that no longer exists is no failure. Refuses protected folders.
    QCoro::Task<> deleteFolder(QString folder, FileManager::Removal removal = FileManager::Removal::toTrash);
    // Takes an imported workspace off the list, its folder left alone. Throws NimbrelError
    // when the configuration cannot be written.
    void forget(const WorkspaceEntry &entry);
    // Re-reads the application folder; changed follows.
    QCoro::Task<> refresh();

    // Whether the configuration lists the workspace as kept in step with the server.
    bool isSynced(const QString &name) const;

    // Makes the picture the workspace's "workspace_image" in its ".config" (created when
    // missing); the earlier picture goes only once the new one is in place.
    QCoro::Task<> setImage(QString workspace, QString picture);
    // Deletes every picture file of the workspace's ".config"; yields how many went. Throws
    // NimbrelError naming those that could not be deleted, after deleting the others.
    int removeImages(const QString &workspace);

signals:
    // Fires whenever what list yields may have changed: the application folder was re-read,
    // a folder imported or forgotten, "showConfigFiles" stored.
    void changed();
    // Fires when rename has moved a workspace's folder, before the list is re-read.
    void workspaceMoved(const QString &oldFolder, const QString &newFolder);

private:
    FileManager &_files;
    AppConfigService &_config;
};
