#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <optional>

#include "core/storage/EntryCopy.h"
#include "core/util/Error.h"

class ClipboardService;
class WorkspaceSync;

// Thrown by a delete to the trash where the desktop has no trash for the entry; nothing was
// changed, and the caller may ask whether to delete it for good.
class TrashUnavailableError : public NimbrelError {
public:
    using NimbrelError::NimbrelError;
};

// The single service through which the program finds its application folder, lists the
// workspaces in it and performs every file and folder operation the user starts from the panels.
// What the workspace list shows and what may happen to a workspace is WorkspaceRegistry's to
// decide; it asks this service for the disk work.
class FileManager : public QObject {
    Q_OBJECT
public:
    // An empty documentsFolder means the platform's Documents folder.
    explicit FileManager(const QString &documentsFolder = {}, QObject *parent = nullptr);
    // The process-wide instance registered in the service locator.
    static FileManager &instance();

    // Set-up and lists.
    QCoro::Task<> initialize();
    bool isInitialized() const { return _isInitialized; }
    QCoro::Task<QDir> openOrCreateAppFolder();
    // Throws NimbrelError when the Documents folder is not known yet.
    QString getWorkSpaceRootPath() const;
    void fillWorkspaces();
    QCoro::Task<> openAppFolder();
    QStringList workspaceNames() const { return _workspaceNames; }
    QStringList workspaces() const { return _workspaces; }
    QString appFolder() const { return _appFolder; }
    // Where the application folder is or will be, known before initialize; empty when the
    // platform names no Documents folder.
    QString appFolderPath() const;
    QString documentsFolder() const { return _documentsFolder; }

    static QString getConfigFolder(const QString &workspace);
    static QFileInfoList getFilesWithin(const QString &folder);
    static QFileInfoList getAllWithin(const QString &folder);
    // Sum of the sizes of all plain files below the folder, counted off the UI thread; 0 for a
    // folder that does not exist. Throws NimbrelError when a folder below cannot be read, rather
    // than passing a part off as the whole.
    static QCoro::Task<qint64> getFolderSize(const QString &folder);
    // The latest modification time of the plain files below the folder, read off the UI thread;
    // the start of the epoch when there is none or the folder does not exist. Throws
    // NimbrelError when a folder below cannot be read.
    static QCoro::Task<QDateTime> getLastModified(const QString &folder);
    // True for any character but ASCII letters, digits, "_", "-", "." and the blank.
    static bool hasSpecialCharacters(const QString &name);
    // Names that would leave their folder: path separators, "." or ".." or a NUL character.
    static bool escapesFolder(const QString &name);

    // File and folder operations. Paths are full paths; failures throw NimbrelError.
    QCoro::Task<> addNewWorkspaceFolder(const QString &name);
    QCoro::Task<> addNewFolderWithin(const QString &folder, const QString &name);
    QCoro::Task<> addNewfileWithin(const QString &folder, const QString &name);
    QCoro::Task<QString> renameFileEntity(const QString &entity, const QString &newName);
    QCoro::Task<QString> moveFileEntity(const QString &entity, const QString &newPath);
    QCoro::Task<> saveFile(const QString &file, const QString &text);

    // How a delete removes an entry: into the desktop's trash, or for good.
    enum class Removal { toTrash, permanent };
    // Deletes the entry (a folder with everything in it; a link, never what it points to) and,
    // under the sync rule, tells the server. To the trash, it throws TrashUnavailableError and
    // changes nothing where the desktop has no trash for the entry.
    QCoro::Task<> deleteFileSynced(const QString &entity, const QString &workspaceFolder, const QString &path,
                                   Removal removal = Removal::toTrash);
    // Removes the entry from disk as deleteFileSynced does, telling no one. A link goes for good:
    // it holds no data, and the trash might take what it points to instead.
    static void removeEntry(const QString &entity, Removal removal);

    // These report to the user themselves and never fail to the caller.
    QCoro::Task<> duplicateFile(const QString &entity);
    // An entry whose name is taken in the target folder by another entry is copied as
    // askWhenTaken answers; without a question it takes the next free paste name.
    QCoro::Task<> pasteFilesFromClipboard(QString targetFolder, EntryCopy::Question askWhenTaken = {});
    QCoro::Task<> copyFileToClipboard(const QString &entity);
    QCoro::Task<> openDirectoryInExplorer(const QString &path);

    // The free names for copies: "<base>_copy<ext>", then "<base>_copy1<ext>", ...
    static QString freeDuplicatePath(const QString &entity);
    // The entry's own name in the target folder, then "<base>_copy1<ext>", ...
    static QString freePastePath(const QString &entity, const QString &targetFolder);

    // The workspace folder that holds the entry at path ("/" separators): the application
    // folder's subfolder it lies below, or the imported workspace folder it lies below, the
    // innermost when several hold it; empty when none does (the workspace folder itself included). This, not the workspace open on screen, decides
    // where sync sends a change.
    QString workspaceFolderOf(const QString &path) const;

    // The sync client; null until one exists. A change reaches it only while the sync rule holds
    // for the workspace holding the changed entry.
    void setWorkspaceSync(WorkspaceSync *sync) { _sync = sync; }
    void setClipboardService(ClipboardService *clipboard) { _clipboard = clipboard; }

    // Reports an outcome to the user: a red (error) or green snack bar; a console line when no
    // window listens.
    void showSnackBar(const QString &message, bool isError);

signals:
    // Fires for every outcome to show in a snack bar.
    void snackBarRequested(const QString &message, bool isError);
    // Fires when openAppFolder has refreshed the workspace list.
    void workspacesChanged();

private:
    // The Documents folder given or the platform's, cleaned; empty when there is none.
    QString _documentsFolderToUse() const;
    // Where a change of the entry at path goes: the sync client and the name of the workspace
    // holding the entry; none when the sync rule does not hold for that workspace.
    struct SyncTarget {
        WorkspaceSync *sync;
        QString workspaceName;
    };
    std::optional<SyncTarget> _syncTargetOf(const QString &path) const;
    // The sync client when a user is logged in and the workspace is in the synced list.
    WorkspaceSync *_syncFor(const QString &workspaceName) const;
    // A new copy: a folder as a folder alone, a file over the road its size takes.
    void _sendCopy(const QString &copy, bool isDirectory);

    QString _documentsFolderOverride;
    QString _documentsFolder;
    QString _appFolder;
    QStringList _workspaceNames;
    QStringList _workspaces;
    bool _isInitialized = false;
    WorkspaceSync *_sync = nullptr;
    ClipboardService *_clipboard = nullptr;
};
