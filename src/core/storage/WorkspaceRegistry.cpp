/*
 * Merges two sources into one workspace list: the folders the file manager knows under the
 * application folder and the paths stored in the configuration. No list is cached here: a query
 * builds its answer anew, and changed only tells views to ask again. Folders are compared in their
 * cleanFolder form, while the configuration holds paths as they were stored, so an entry carries
 * both. Renaming and deleting ask protectedReason before they touch the disk, and update the
 * configuration only once the disk work has succeeded.
 */
#include "WorkspaceRegistry.h"

#include "core/storage/AppConfigService.h"
#include "core/storage/EntryCopy.h"
#include "core/storage/WorkspaceNames.h"
#include "core/util/AtomicFile.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "core/util/PathRelations.h"
#include "core/util/WorkerThread.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {
const QString kConfigFolderName = QStringLiteral(".config");

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Turns a reason from protectedReason into an exception, so the caller stops before its disk work;
// an empty reason lets it go on. A refusal reads like "Cannot delete /data: it holds the Documents
// folder".
void refuseProtected(const QString &reason, const QString &verb, const QString &folder)
{
    if (!reason.isEmpty())
        throw NimbrelError(QStringLiteral("Cannot %1 %2: %3").arg(verb, nativePath(folder), reason));
}
} // namespace

WorkspaceRegistry::WorkspaceRegistry(FileManager &files, AppConfigService &config, QObject *parent)
    : QObject(parent), _files(files), _config(config)
{
    // Passes the file manager's signal on, so views need to watch the registry alone. The emits
    // further down cover changes that only the configuration sees.
    connect(&_files, &FileManager::workspacesChanged, this, &WorkspaceRegistry::changed);
}

QList<WorkspaceEntry> WorkspaceRegistry::list() const
{
    QList<WorkspaceEntry> list;
    bool showConfigFiles = false;
    QStringList imported;
    try {
        // Both values are taken from one read. If it throws, the defaults above stand: ".config"
        // stays hidden and no imported folder is listed.
        const AppConfig settings = _config.getConfig();
        showConfigFiles = settings.showConfigFiles;
        imported = settings.workspacePaths;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error reading the workspace list: ") + errorText(error));
    }
    for (const QString &folder : _files.workspaces()) {
        const QString name = workspaceNameOf(folder);
        if (name == kConfigFolderName && !showConfigFiles)
            continue;
        // The index is the list's size before the append, so a skipped ".config" leaves no gap:
        // for ".config", "a" and "b" the indices are 0 for "a" and 1 for "b".
        list.append({folder, name, int(list.size()), {}});
    }
    // The stored spelling travels along unchanged as importedPath, because rename and forget look
    // it up literally in the configuration.
    for (const QString &path : std::as_const(imported))
        list.append({cleanFolder(path), workspaceNameOf(path), int(list.size()), path});
    return list;
}

QStringList WorkspaceRegistry::allFolders() const
{
    QStringList folders = _files.workspaces();
    QStringList imported;
    try {
        imported = _config.getImportedWorkspacePaths();
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error reading the workspace list: ") + errorText(error));
    }
    // Holds cleaned spellings for the comparison only; the result keeps the file manager's own
    // spelling for its folders.
    QStringList listed;
    for (const QString &folder : std::as_const(folders))
        listed << cleanFolder(folder);
    // An imported folder that is also a folder of the application folder is listed once.
    for (const QString &path : std::as_const(imported)) {
        const QString folder = cleanFolder(path);
        if (!listed.contains(folder)) {
            listed << folder;
            folders << folder;
        }
    }
    return folders;
}

std::optional<WorkspaceEntry> WorkspaceRegistry::entryOf(const QString &folder) const
{
    const QString clean = cleanFolder(folder);
    // The application folder's workspaces come first in the list, so where both sources show the
    // same folder, that entry is returned and isImported is false.
    for (const WorkspaceEntry &entry : list()) {
        if (cleanFolder(entry.folder) == clean)
            return entry;
    }
    return std::nullopt;
}

std::optional<WorkspaceEntry> WorkspaceRegistry::holding(const QString &path) const
{
    const QString clean = cleanFolder(path);
    std::optional<WorkspaceEntry> holder;
    // The innermost workspace wins where an imported folder lies inside another workspace.
    for (const WorkspaceEntry &entry : list()) {
        const QString folder = cleanFolder(entry.folder);
        // Folders that hold the same path are nested in one another, so the longer one is the
        // inner one: with "/a" and "/a/b" listed, "/a/b/c.txt" belongs to "/a/b". On equal length
        // the earlier entry stays.
        if (isSameOrInside(clean, folder) && (!holder || folder.size() > cleanFolder(holder->folder).size()))
            holder = entry;
    }
    return holder;
}

bool WorkspaceRegistry::isSettingsFolder(const WorkspaceEntry &entry) const
{
    // The name alone does not decide, since a folder called ".config" can be imported from
    // elsewhere; the path must be the application folder's own.
    return !entry.isImported() && entry.name == kConfigFolderName &&
           cleanFolder(entry.folder) == cleanFolder(_files.appFolder() + u'/' + kConfigFolderName);
}

bool WorkspaceRegistry::showConfigFiles() const
{
    try {
        return _config.getShowConfigFiles();
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error reading the configuration: ") + errorText(error));
        return false;
    }
}

void WorkspaceRegistry::setShowConfigFiles(bool value)
{
    // When this throws, the signal is skipped, so views are not told of a setting that was not
    // stored.
    _config.setShowConfigFiles(value);
    emit changed();
}

QString WorkspaceRegistry::protectedReason(const QString &folder) const
{
    const QFileInfo info(folder);
    // Renaming or deleting a link touches the link alone.
    if (info.isSymLink())
        return {};
    // Canonical paths are compared, so a folder reached through a linked parent or ".." is still
    // recognised. The canonical path is empty for a folder that does not exist, and the cleaned
    // text then takes its place.
    const QString canonical = info.canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
    const auto canonicalOf = [](const QString &p) {
        const QString c = QFileInfo(p).canonicalFilePath();
        return c.isEmpty() ? QDir::cleanPath(p) : c;
    };
    const auto holds = [&path](const QString &inner) {
        // The added slash stops "/data/doc" from counting as the holder of "/data/docs". The root
        // already ends in a slash, and a second one would match nothing.
        return !inner.isEmpty() && (inner == path || inner.startsWith(path == u"/" ? path : path + u'/'));
    };
    const QString documents = _files.documentsFolder();
    const QString app = _files.appFolder();
    const struct {
        QString folder;
        QString what;
    } guarded[] = {
        {canonicalOf(QDir::homePath()), QStringLiteral("your home folder")},
        {documents.isEmpty() ? QString() : canonicalOf(documents), QStringLiteral("the Documents folder")},
        {app.isEmpty() ? QString() : canonicalOf(app), QStringLiteral("the application folder")},
    };
    for (const auto &entry : guarded) {
        // Equality is tested before holding because holds is also true for the same path; the
        // other order would report "it holds" for the home folder itself.
        if (entry.folder == path)
            return QStringLiteral("it is ") + entry.what;
        if (holds(entry.folder))
            return QStringLiteral("it holds ") + entry.what;
    }
    if (!app.isEmpty()) {
        const QString settings = canonicalOf(app) + u'/' + kConfigFolderName;
        // This check looks the other way from those above: what lies inside the settings folder is
        // refused too. With the application folder at "/d/app", "/d/app/.config/x" is refused and
        // "/d/app/notes" is not.
        if (path == settings || path.startsWith(settings + u'/'))
            return QStringLiteral("it holds the application's own settings");
    }
    return {};
}

QCoro::Task<QString> WorkspaceRegistry::create(QString name)
{
    QCoro::Task<> adding = _files.addNewWorkspaceFolder(name);
    co_await adding;
    // Reached only when the folder was created, since a failure leaves at the await above.
    const QString folder = _files.getWorkSpaceRootPath() + u'/' + name;
    QCoro::Task<> refreshing = refresh();
    co_await refreshing;
    co_return folder;
}

std::optional<WorkspaceEntry> WorkspaceRegistry::import(const QString &chosen)
{
    const QString folder = cleanFolder(chosen);
    // A folder the list already shows (an application-folder workspace, say) is not added twice.
    if (std::optional<WorkspaceEntry> listed = entryOf(folder))
        return listed;
    // Stored with the platform's separators; the lookup below still finds it because entryOf
    // cleans both sides.
    _config.addWorkspacePath(nativePath(folder));
    emit changed();
    // Read back from the list so that the entry has its real index and stored path. It is empty if
    // the configuration cannot be read at this point.
    return entryOf(folder);
}

QCoro::Task<QString> WorkspaceRegistry::rename(WorkspaceEntry entry, QString newName)
{
    refuseProtected(protectedReason(entry.folder), QStringLiteral("rename"), entry.folder);
    QCoro::Task<QString> renaming = _files.renameFileEntity(entry.folder, newName);
    const QString newFolder = co_await renaming;
    // Sent before the configuration is touched, so views follow the moved folder even if saving
    // below throws.
    emit workspaceMoved(entry.folder, newFolder);
    if (entry.isImported()) {
        // The renamed folder keeps its place in the list under its new path.
        AppConfig settings = _config.getConfig();
        // The configuration is read after the await, so changes made to it during the rename are
        // kept. The index is -1 if the path was taken off the list meanwhile.
        const qsizetype at = settings.workspacePaths.indexOf(entry.importedPath);
        const QString stored = nativePath(newFolder);
        // With A, B, C listed, renaming B to D gives A, D, C. If D is listed already, B is dropped
        // instead, so D does not appear twice.
        if (at >= 0 && !settings.workspacePaths.contains(stored))
            settings.workspacePaths[at] = stored;
        else
            settings.workspacePaths.removeAll(entry.importedPath);
        _config.saveConfig(settings);
    }
    co_return newFolder;
}

QCoro::Task<> WorkspaceRegistry::deleteFolder(QString folder, FileManager::Removal removal)
{
    refuseProtected(protectedReason(folder), QStringLiteral("delete"), folder);
    // A workspace whose folder went elsewhere is deleted already.
    const auto removeIfThere = [folder, removal] {
        if (EntryCopy::isTaken(folder))
            FileManager::removeEntry(folder, removal);
    };
    // On the disk thread, after the user's own changes to its files.
    QPointer<WorkspaceRegistry> self(this);
    QCoro::Task<> removing = onDiskThread(removeIfThere);
    co_await removing;
    // The members must not be used once the registry is gone; the folder has been dealt with by
    // then.
    if (!self)
        co_return;
    // A workspace deleted here is no longer kept in step: the next start must not fetch it again.
    try {
        // Not reached when the removal threw, so a workspace that is still there stays synced. A
        // failure here is only logged, because the folder can no longer be kept.
        _config.removeSyncedWorkspace(QFileInfo(folder).fileName());
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error updating synced workspaces: ") + errorText(error));
    }
}

void WorkspaceRegistry::forget(const WorkspaceEntry &entry)
{
    // Goes by the path exactly as the configuration spells it, not by the cleaned folder.
    _config.removeWorkspacePath(entry.importedPath);
    emit changed();
}

QCoro::Task<> WorkspaceRegistry::refresh()
{
    // No emit is needed here: the signal forwarded in the constructor announces the new list.
    QCoro::Task<> refreshing = _files.openAppFolder();
    co_await refreshing;
}

bool WorkspaceRegistry::isSynced(const QString &name) const
{
    try {
        return _config.getSyncedWorkspaces().contains(name);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error reading synced workspaces: ") + errorText(error));
        return false;
    }
}

QCoro::Task<> WorkspaceRegistry::setImage(QString workspace, QString picture)
{
    const QString configFolder = workspace + u'/' + kConfigFolderName;
    if (!QFileInfo(configFolder).isDir()) {
        const QString name = kConfigFolderName;
        QCoro::Task<> creating = _files.addNewFolderWithin(workspace, name);
        co_await creating;
    }
    const QString suffix = QFileInfo(picture).suffix();
    // The picture keeps its own suffix, case included: "cat.JPG" becomes "workspace_image.JPG".
    const QString target = configFolder + u'/' + kWorkspaceImageBaseName + (suffix.isEmpty() ? QString() : u'.' + suffix);
    // The workspace's own picture chosen again. (Two missing files compare equal.)
    if (QFileInfo::exists(target) && QFileInfo(picture) == QFileInfo(target))
        co_return;
    // Written beside the old picture and renamed over it: a failed copy leaves the old one.
    const auto copy = [picture, target] { writeFileAtomically(target, readWholeFile(picture)); };
    QCoro::Task<> copying = onWorkerThread(copy);
    co_await copying;
    // Earlier pictures of other kinds would be listed beside the new one and might be shown in
    // its place.
    QStringList failed;
    // Reached only after a successful copy, since a failed one throws at the await. Only files
    // with the fixed base name go, so "photo.png" stays while an older "workspace_image.png" is
    // deleted after a ".jpg" was chosen. The removal stands last in the condition so that it runs
    // for matching files alone.
    for (const QFileInfo &file : FileManager::getFilesWithin(configFolder)) {
        if (file.completeBaseName() == kWorkspaceImageBaseName && isWorkspacePictureFile(file.fileName()) &&
            file != QFileInfo(target) && !QFile::remove(file.absoluteFilePath()))
            failed << nativePath(file.absoluteFilePath());
    }
    if (!failed.isEmpty())
        throw NimbrelError(QStringLiteral("Cannot delete %1").arg(failed.join(QStringLiteral(", "))));
}

int WorkspaceRegistry::removeImages(const QString &workspace)
{
    const QString configFolder = FileManager::getConfigFolder(workspace);
    if (configFolder.isEmpty())
        return 0;
    int removed = 0;
    QStringList failed;
    for (const QFileInfo &file : FileManager::getFilesWithin(configFolder)) {
        // Goes by extension and not by base name as setImage does: workspacePictureFile shows the
        // first picture of any name, so one left behind would become the workspace's picture.
        if (!isWorkspacePictureFile(file.fileName()))
            continue;
        if (QFile::remove(file.absoluteFilePath()))
            ++removed;
        else
            failed << nativePath(file.absoluteFilePath());
    }
    // Thrown after the loop, so one file that cannot be deleted does not keep the others.
    if (!failed.isEmpty())
        throw NimbrelError(QStringLiteral("Cannot delete %1").arg(failed.join(QStringLiteral(", "))));
    return removed;
}
