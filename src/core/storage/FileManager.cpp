/*
 * Keeps the application folder with its workspaces and carries out the user's file operations on
 * them. The changing operations mostly take the same path: check the name or entry, change the
 * disk (saves, moves, deletions and copies off the calling thread), then pass the change to
 * WorkspaceSync if _syncTargetOf finds the path in a synced workspace. openOrCreateAppFolder sets
 * the folder paths that the workspace list and these lookups rest on. Duplicating, pasting and the
 * clipboard copy report failures through showSnackBar; the other disk operations throw
 * NimbrelError.
 */
#include "FileManager.h"

#include "core/storage/AppConfigService.h"
#include "core/storage/ClipboardService.h"
#include "core/storage/EntryCopy.h"
#include "core/storage/WorkspaceNames.h"
#include "core/storage/WorkspaceSync.h"
#include "core/util/AtomicFile.h"
#include "core/util/Error.h"
#include "core/util/FileNames.h"
#include "core/util/Log.h"
#include "core/util/PathRelations.h"
#include "core/util/ServiceLocator.h"
#include "core/util/WorkerThread.h"

#include <QDesktopServices>
#include <QDirIterator>
#include <QMetaMethod>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace {
// Starts with a slash because it is appended directly to the Documents path.
const QString kAppName = QStringLiteral("/nimbrel");

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

// For a taken "note.md" the tries are note_copy.md, note_copy1.md, note_copy2.md when
// firstIsOwnName is false, and note.md, note_copy1.md, note_copy2.md when it is true. The path is
// free only at the moment of the check; nothing reserves it.
QString freeCopyPath(const QString &folder, const QString &name, bool firstIsOwnName)
{
    const auto [base, extension] = baseAndExtension(name);
    QString candidate = folder + u'/' + (firstIsOwnName ? name : base + QStringLiteral("_copy") + extension);
    for (int n = 1; EntryCopy::isTaken(candidate); ++n)
        candidate = folder + u'/' + base + QStringLiteral("_copy") + QString::number(n) + extension;
    return candidate;
}
} // namespace

FileManager::FileManager(const QString &documentsFolder, QObject *parent)
    : QObject(parent), _documentsFolderOverride(documentsFolder)
{
}

FileManager &FileManager::instance()
{
    // The manager has to be registered with the service locator before the first call.
    auto *manager = serviceLocator().get<FileManager>();
    Q_ASSERT(manager);
    return *manager;
}

QCoro::Task<> FileManager::initialize()
{
    if (_isInitialized)
        co_return;
    co_await openOrCreateAppFolder();
    // Set only after the folder stands: a failure throws past this line, so a later call tries
    // again.
    _isInitialized = true;
}

QCoro::Task<QDir> FileManager::openOrCreateAppFolder()
{
    const QString documents = _documentsFolderToUse();
    if (documents.isEmpty())
        throw NimbrelError(QStringLiteral("The Documents folder is not available"));
    // Stored before the folder is created and checked, so getWorkSpaceRootPath has an answer even
    // if one of the steps below throws.
    _documentsFolder = documents;
    _appFolder = _documentsFolder + kAppName;
    const QFileInfo app(_appFolder);
    if (!app.isDir() && !QDir().mkpath(_appFolder))
        throw NimbrelError(QStringLiteral("Cannot create the application folder %1").arg(nativePath(_appFolder)));
    // A new QFileInfo rather than app, which may have cached the state from before mkpath.
    if (!QFileInfo(_appFolder).isWritable())
        throw NimbrelError(QStringLiteral("The application folder %1 cannot be written").arg(nativePath(_appFolder)));
    fillWorkspaces();
    co_return QDir(_appFolder);
}

QString FileManager::_documentsFolderToUse() const
{
    // A folder given to the constructor wins over the system's Documents folder. cleanPath then
    // drops a trailing slash, so that kAppName can be appended as it is.
    const QString documents = _documentsFolderOverride.isEmpty()
                                  ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                  : _documentsFolderOverride;
    return documents.isEmpty() ? QString() : QDir::cleanPath(documents);
}

QString FileManager::appFolderPath() const
{
    // Worked out afresh, so it answers before initialize too and is empty where no Documents
    // folder is known. getWorkSpaceRootPath below throws instead until openOrCreateAppFolder has
    // stored the folder.
    const QString documents = _documentsFolderToUse();
    return documents.isEmpty() ? QString() : documents + kAppName;
}

QString FileManager::getWorkSpaceRootPath() const
{
    if (_documentsFolder.isEmpty())
        throw NimbrelError(QStringLiteral("The Documents folder is not known yet"));
    return _documentsFolder + kAppName;
}

void FileManager::fillWorkspaces()
{
    // The two lists run in parallel: the same index gives a workspace's name in one and its path
    // in the other. They are cleared and filled together to keep it so.
    _workspaceNames.clear();
    _workspaces.clear();
    // QDir("") is the working folder, whose subfolders are no workspaces.
    if (_appFolder.isEmpty())
        return;
    const QFileInfoList entries = QDir(_appFolder).entryInfoList(
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        _workspaceNames << entry.fileName();
        _workspaces << entry.absoluteFilePath();
    }
}

QCoro::Task<> FileManager::openAppFolder()
{
    if (!_isInitialized)
        co_await initialize();
    // Repeated even right after initialize has filled the lists, so folders added or removed
    // outside the program since then show up. The signal comes last, when both lists are complete.
    fillWorkspaces();
    emit workspacesChanged();
}

QString FileManager::getConfigFolder(const QString &workspace)
{
    const QString config = workspace + QStringLiteral("/.config");
    // Empty when the workspace or its ".config" is missing, so callers can test the result instead
    // of the disk.
    return QFileInfo(workspace).isDir() && QFileInfo(config).isDir() ? config : QString();
}

QFileInfoList FileManager::getFilesWithin(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
}

QFileInfoList FileManager::getAllWithin(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Unsorted);
}

namespace {
// Calls visit for every plain file below folder, links not followed (what they point to is
// met where it lives). Throws NimbrelError when a folder cannot be read; visit may report its own
// failure through the error code it is given.
template <typename Visit> void forEachPlainFile(const QString &folder, Visit visit)
{
    namespace fs = std::filesystem;
    // One error code serves every step of the walk, and failure reads it by reference, so it has
    // to be called while the code still holds the error to report.
    std::error_code error;
    const fs::path root = folder.toStdU16String();
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    const auto failure = [&](const fs::path &where) {
        return NimbrelError(QStringLiteral("Cannot read %1: %2")
                                .arg(nativePath(QString::fromStdU16String(where.u16string())),
                                     QString::fromLocal8Bit(error.message())));
    };
    if (error)
        throw failure(root);
    const fs::recursive_directory_iterator end;
    while (it != end) {
        // On a failure the iterator ends and forgets where it stood: most often it was about
        // to enter this entry.
        const fs::path current = it->path();
        // symlink_status looks at the link itself; status would take a link to a file for a plain
        // file and count its target.
        const fs::file_status status = it->symlink_status(error);
        if (!error && fs::is_regular_file(status))
            visit(*it, error);
        // Skipped after a failure, since increment would overwrite the error that visit or the
        // status check left.
        if (!error)
            it.increment(error);
        if (error)
            throw failure(current);
    }
}

// Runs walk (which throws on failure) off the UI thread over an existing folder; a folder that
// does not exist yields empty. A failure is printed under what, then thrown: this line is its
// one report, callers show the value as unknown.
template <typename T, typename Walk> QCoro::Task<T> walkFolder(QString folder, QString what, T empty, Walk walk)
{
    const auto walkExisting = [folder, walk]() -> T {
        // A missing folder becomes an exception too, so that it and a failed walk meet in the one
        // catch below.
        if (!QFileInfo(folder).isDir())
            throw NimbrelError(QStringLiteral("no such folder"));
        return walk(folder);
    };
    QCoro::Task<T> walking = onWorkerThread(walkExisting);
    try {
        co_return co_await walking;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error %1 for %2: %3").arg(what, nativePath(folder), errorText(error)));
        // Looks again rather than going by the exception: a folder that was missing from the start
        // or vanished during the walk gives empty, while one that is there but couldn't be read
        // passes the failure on.
        if (QFileInfo(folder).isDir())
            throw;
    }
    co_return empty;
}
} // namespace

QCoro::Task<qint64> FileManager::getFolderSize(const QString &folder)
{
    const auto sizeOf = [](const QString &root) {
        qint64 total = 0;
        forEachPlainFile(root, [&](const auto &entry, std::error_code &failed) {
            const std::uintmax_t size = entry.file_size(failed);
            // Nothing is added for a file whose size can't be read. forEachPlainFile then sees the
            // error code and throws, so a partial total is never returned as the size.
            if (!failed)
                total += qint64(size);
        });
        return total;
    };
    const QString what = QStringLiteral("calculating folder size");
    QCoro::Task<qint64> walking = walkFolder<qint64>(folder, what, 0, sizeOf);
    co_return co_await walking;
}

QCoro::Task<QDateTime> FileManager::getLastModified(const QString &folder)
{
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0);
    const auto latestOf = [epoch](const QString &root) {
        // The lowest possible time, so the first file read replaces it whatever its date. It must
        // not leave this function as a result, which is what any guards against.
        auto latest = std::filesystem::file_time_type::min();
        bool any = false;
        forEachPlainFile(root, [&](const auto &entry, std::error_code &failed) {
            const auto time = entry.last_write_time(failed);
            if (!failed) {
                latest = std::max(latest, time);
                any = true;
            }
        });
        // Only files count, not the folders' own times: a tree of empty folders gives the same
        // epoch as a missing folder.
        if (!any)
            return epoch;
        // The file clock may count from a different start than the system clock, so the time is
        // converted before it is read as milliseconds since 1970.
        const auto since = std::chrono::file_clock::to_sys(latest).time_since_epoch();
        return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    };
    const QString what = QStringLiteral("reading modification times");
    QCoro::Task<QDateTime> walking = walkFolder<QDateTime>(folder, what, epoch, latestOf);
    co_return co_await walking;
}

bool FileManager::hasSpecialCharacters(const QString &name)
{
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // Only ASCII letters and digits and these four marks pass: "my note-1.md" is plain, while
        // "café" counts as special because of its "é".
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                             u == u'_' || u == u'-' || u == u'.' || u == u' ';
        if (!allowed)
            return true;
    }
    return false;
}

bool FileManager::escapesFolder(const QString &name)
{
    // The dots are compared with the whole name, so "..notes" is allowed. A backslash separates
    // folders on Windows, and a NUL would end the path early in system calls.
    return name == u"." || name == u".." || name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0));
}

namespace {
void refuseEscapingName(const QString &name)
{
    // A blank name is refused as well: an empty one would make the joined path name the folder
    // itself.
    if (name.trimmed().isEmpty() || FileManager::escapesFolder(name))
        throw NimbrelError(QStringLiteral("\"%1\" cannot be used as a name").arg(name));
}

void refuseTakenPath(const QString &entity, const QString &newPath)
{
    // An entry does not stand in its own way: a new path that resolves to the entity itself
    // passes, although it is taken.
    if (EntryCopy::isTaken(newPath) && QFileInfo(entity) != QFileInfo(newPath))
        throw NimbrelError(QStringLiteral("%1 already exists").arg(nativePath(newPath)));
}

// Runs on the disk thread, so it works only on the paths it is given and touches no member of the
// manager.
void renameOnDisk(const QString &entity, const QString &newPath)
{
    // isTaken rather than exists, so a broken link can be renamed too.
    if (!EntryCopy::isTaken(entity))
        throw NimbrelError(QStringLiteral("Cannot find %1").arg(nativePath(entity)));
    refuseTakenPath(entity, newPath);
    if (!QDir().rename(entity, newPath))
        throw NimbrelError(QStringLiteral("Cannot rename %1 to %2").arg(nativePath(entity), nativePath(newPath)));
}
} // namespace

QCoro::Task<> FileManager::addNewWorkspaceFolder(const QString &name)
{
    refuseEscapingName(name);
    // Lets a workspace be added before the folder path is stored here. If the Documents folder
    // isn't known either, getWorkSpaceRootPath throws and nothing is created.
    if (_appFolder.isEmpty())
        _appFolder = getWorkSpaceRootPath();
    // mkpath also succeeds for a folder that exists already. The workspace lists are not touched
    // here; the new folder appears with the next fillWorkspaces.
    if (!QDir().mkpath(_appFolder + u'/' + name))
        throw NimbrelError(QStringLiteral("Cannot create directory: %1").arg(nativePath(_appFolder + u'/' + name)));
    co_return;
}

QCoro::Task<> FileManager::addNewFolderWithin(const QString &folder, const QString &name)
{
    refuseEscapingName(name);
    const QString path = folder + u'/' + name;
    if (!QFileInfo(folder).isDir())
        throw NimbrelError(QStringLiteral("Cannot find %1").arg(nativePath(folder)));
    // A folder that is there already is accepted and still announced to the sync. A file of that
    // name makes mkdir fail and so ends in the error.
    if (!QFileInfo(path).isDir() && !QDir(folder).mkdir(name))
        throw NimbrelError(QStringLiteral("Cannot create directory: %1").arg(nativePath(path)));
    if (const std::optional<SyncTarget> target = _syncTargetOf(path))
        target->sync->createDirectory(path, target->workspaceName);
    co_return;
}

QCoro::Task<> FileManager::addNewfileWithin(const QString &folder, const QString &name)
{
    refuseEscapingName(name);
    const QString path = folder + u'/' + name;
    if (!QFileInfo(folder).isDir())
        throw NimbrelError(QStringLiteral("Cannot find %1").arg(nativePath(folder)));
    if (QFileInfo(path).isDir())
        throw NimbrelError(QStringLiteral("Cannot create %1: a folder of that name exists").arg(nativePath(path)));
    // An existing file keeps its contents and is only passed to the sync. NewOnly makes the open
    // fail if something takes the name between this check and the creation. The block closes the
    // new file before the upload below is started.
    if (!EntryCopy::isTaken(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw NimbrelError(QStringLiteral("Cannot create %1: %2").arg(nativePath(path), file.errorString()));
    }
    if (const std::optional<SyncTarget> target = _syncTargetOf(path))
        target->sync->uploadFile(path, target->workspaceName);
    co_return;
}

QCoro::Task<QString> FileManager::renameFileEntity(const QString &entity, const QString &newName)
{
    refuseEscapingName(newName);
    // Built from the entity's own folder; together with refuseEscapingName this means a rename
    // can't move the entry elsewhere.
    const QString newPath = QFileInfo(entity).absolutePath() + u'/' + newName;
    QCoro::Task<QString> moving = moveFileEntity(entity, newPath);
    co_return co_await moving;
}

QCoro::Task<QString> FileManager::moveFileEntity(const QString &entity, const QString &newPath)
{
    // Copied before the wait: the caller's strings may be gone when the move ends.
    const QString from = entity;
    const QString to = newPath;
    // On the disk thread, after any save of the file the user made before.
    QPointer<FileManager> self(this);
    QCoro::Task<> moving = onDiskThread(&renameOnDisk, from, to);
    co_await moving;
    // From here on members may be used only if the manager still exists. The move itself is done,
    // so the new path is returned either way.
    if (!self)
        co_return to;
    if (const std::optional<SyncTarget> target = _syncTargetOf(from))
        target->sync->renameFile(from, to, target->workspaceName);
    co_return to;
}

QCoro::Task<> FileManager::saveFile(const QString &file, const QString &text)
{
    const QString path = file;
    // A file manager may go while its write runs (tests make their own).
    QPointer<FileManager> self(this);
    // Encoded there too: a large text takes a while.
    const auto write = [path, text] { writeFileAtomically(path, text.toUtf8()); };
    QCoro::Task<> writing = onDiskThread(write);
    // A failed write throws out of this wait, so nothing is uploaded that did not reach the disk.
    co_await writing;
    if (!self)
        co_return;
    if (const std::optional<SyncTarget> target = _syncTargetOf(path))
        target->sync->uploadFile(path, target->workspaceName);
}

namespace {
// Whether the desktop's trash can take entries. Qt 6.4 moves an entry into "files" below the
// working folder when it cannot make the trash folder (and it will not make a missing data
// folder above it), so it is made here first, private to the user as the trash is meant to be.
bool desktopTrashStands()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data))
        return false;
    const QString trash = data + QStringLiteral("/Trash");
    // Permissions are set only when this call made the folder; an existing trash keeps the ones it
    // has.
    if (!QFileInfo(trash).isDir() && QDir(data).mkdir(QStringLiteral("Trash")))
        QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QFileInfo(trash).isDir();
#else
    return true;
#endif
}

} // namespace

void FileManager::removeEntry(const QString &entity, Removal removal)
{
    const QFileInfo info(entity);
    if (!EntryCopy::isTaken(entity))
        throw NimbrelError(QStringLiteral("Cannot delete %1: it does not exist").arg(nativePath(entity)));
    // Links skip the trash and are deleted directly below, even when the trash was asked for.
    if (removal == FileManager::Removal::toTrash && !info.isSymLink()) {
        if (desktopTrashStands() && QFile::moveToTrash(entity))
            return;
        // An exception type of its own lets a caller tell a trash that can't be used from an entry
        // that can't be deleted. Nothing falls back to permanent deletion here.
        throw TrashUnavailableError(
            QStringLiteral("%1 cannot be moved to the trash").arg(nativePath(entity)));
    }
    // isDir follows links, so without the second test a link to a folder would have
    // removeRecursively empty the folder it points to.
    const bool isDirectory = info.isDir() && !info.isSymLink();
    const bool removed = isDirectory ? QDir(entity).removeRecursively() : QFile::remove(entity);
    if (!removed)
        throw NimbrelError(QStringLiteral("Cannot delete %1").arg(nativePath(entity)));
}

QCoro::Task<> FileManager::deleteFileSynced(const QString &entity, const QString &workspaceFolder, const QString &path,
                                            Removal removal)
{
    const QFileInfo info(entity);
    // Has to be read before the removal, since afterwards the disk can no longer tell whether a
    // folder or a file was there.
    const bool isDirectory = info.isDir() && !info.isSymLink();
    // Copied before the wait: the caller's strings may be gone when the removal ends.
    const QString removed = entity;
    const QString serverPath = path;
    const QString workspaceName = lastComponent(workspaceFolder);
    QPointer<FileManager> self(this);
    QCoro::Task<> removing = onDiskThread(&removeEntry, removed, removal);
    co_await removing;
    if (!self)
        co_return;
    // The name was taken from the caller's workspace folder before the wait. The sync is given the
    // caller's path, which may differ from the one removed on disk.
    if (WorkspaceSync *sync = _syncFor(workspaceName)) {
        if (isDirectory)
            sync->deleteDirectory(serverPath, workspaceName);
        else
            sync->deleteFile(serverPath, workspaceName);
    }
}

QString FileManager::freeDuplicatePath(const QString &entity)
{
    const QFileInfo info(entity);
    return freeCopyPath(info.absolutePath(), info.fileName(), false);
}

QString FileManager::freePastePath(const QString &entity, const QString &targetFolder)
{
    return freeCopyPath(targetFolder, QFileInfo(entity).fileName(), true);
}

void FileManager::_sendCopy(const QString &copy, bool isDirectory)
{
    // Outside a synced workspace this does nothing, so the callers need no check of their own.
    const std::optional<SyncTarget> target = _syncTargetOf(copy);
    if (!target)
        return;
    // A folder goes alone: what it holds is left to the next comparison.
    if (isDirectory)
        target->sync->createDirectory(copy, target->workspaceName);
    else if (WorkspaceSync::isLargeFile(QFileInfo(copy).size()))
        target->sync->uploadFileWithWebSocket(copy, target->workspaceName);
    else
        target->sync->uploadFile(copy, target->workspaceName);
}

QCoro::Task<> FileManager::duplicateFile(const QString &entity)
{
    try {
        const QFileInfo info(entity);
        // Follows links, so a broken link is reported as not found rather than copied.
        if (!info.exists())
            throw NimbrelError(QStringLiteral("Cannot find %1").arg(nativePath(entity)));
        const QString copy = freeDuplicatePath(entity);
        const bool isDirectory = info.isDir();
        // Passes false for replace because freeDuplicatePath has just picked a name that nothing
        // holds.
        QCoro::Task<> copying = EntryCopy::copyInBackground(entity, copy, isDirectory, false);
        co_await copying;
        _sendCopy(copy, isDirectory);
        showSnackBar(QStringLiteral("File duplicated: ") + lastComponent(copy), false);
    } catch (const std::exception &error) {
        showSnackBar(QStringLiteral("Failed to duplicate file: ") + errorText(error), true);
    }
}

QCoro::Task<> FileManager::pasteFilesFromClipboard(QString targetFolder, EntryCopy::Question askWhenTaken)
{
    try {
        // Stands in when no clipboard service has been set. It lives in the coroutine's frame, so
        // the reference below stays valid across every wait.
        ClipboardService fallback;
        const ClipboardService &clipboard = _clipboard ? *_clipboard : fallback;
        if (!clipboard.hasFileData()) {
            showSnackBar(QStringLiteral("No file data in clipboard"), true);
            co_return;
        }
        const QList<OrderedJson> entries = clipboard.getMultipleFilesData();
        if (entries.isEmpty()) {
            showSnackBar(QStringLiteral("No valid file data in clipboard"), true);
            co_return;
        }
        // Paths copied in other programs carry no folder flag: ask the file system.
        const auto data = clipboard.getFileData();
        const bool fromOtherPrograms = data && stringOr(*data, "type", {}) == u"system_files";
        // The entries to copy, read first so the question about a taken name can say how
        // many more are taken.
        struct Source {
            QString path;
            bool isDirectory = false;
        };
        // An entry that can't be read stays in the list as an empty place, so the second loop
        // counts it as a failure.
        QList<std::optional<Source>> sources;
        int clashes = 0;
        for (const OrderedJson &entry : entries) {
            try {
                Source source{QDir::fromNativeSeparators(requiredString(entry, "path")),
                              boolOr(entry, "isDirectory", false)};
                // The value is not used; the call is there for its check, and a throw turns the
                // entry into a failed one.
                requiredString(entry, "name");
                // Also asks the disk when the program's own entry has no flag, since the false
                // given above would have a folder copied as a file.
                if (fromOtherPrograms || !entry.contains("isDirectory"))
                    source.isDirectory = QFileInfo(source.path).isDir();
                // Builds the same path as Answers::place does, so the number given to the question
                // matches the names it will ask about.
                if (EntryCopy::clashes(source.path, targetFolder + u'/' + lastComponent(source.path)))
                    ++clashes;
                sources << source;
            } catch (const std::exception &error) {
                logLine(QStringLiteral("Error pasting file: ") + errorText(error));
                sources << std::nullopt;
            }
        }
        EntryCopy::Answers answers(std::move(askWhenTaken), clashes);
        const EntryCopy::FreeName pasteName = &FileManager::freePastePath;
        int successes = 0;
        int failures = 0;
        int skipped = 0;
        for (const std::optional<Source> &source : sources) {
            if (!source) {
                ++failures;
                continue;
            }
            try {
                // The source may have been moved or deleted since it was copied to the clipboard.
                // It counts as failed before any question about its name is asked.
                if (!QFileInfo::exists(source->path)) {
                    ++failures;
                    continue;
                }
                // The target folder is tested against the source, not the other way round: pasting
                // "/w/a" into "/w/a/b" would copy the growing copy into itself.
                if (source->isDirectory && EntryCopy::isSameOrInsideOnDisk(targetFolder, source->path))
                    throw NimbrelError(
                        QStringLiteral("Cannot paste the folder %1 into itself").arg(nativePath(source->path)));
                // A copy into its own folder is a duplicate: it takes the next free name unasked.
                const std::optional<EntryCopy::Placement> place =
                    co_await answers.place(source->path, targetFolder, pasteName);
                if (!place) {
                    ++skipped;
                    continue;
                }
                const QString target = place->target;
                QCoro::Task<> copying =
                    EntryCopy::copyInBackground(source->path, target, source->isDirectory, place->replace);
                co_await copying;
                _sendCopy(target, source->isDirectory);
                ++successes;
            } catch (const std::exception &error) {
                // Caught inside the loop, so one entry that fails doesn't keep the others from
                // being pasted.
                logLine(QStringLiteral("Error pasting file: ") + errorText(error));
                ++failures;
            }
        }
        // Skipping every taken name is the user's own choice, not a failure to report.
        if (successes == 0 && failures == 0 && skipped > 0)
            co_return;
        if (successes == 0) {
            showSnackBar(QStringLiteral("Failed to paste any files"), true);
            co_return;
        }
        // Three copies and one failure read "Successfully pasted 3 file(s) (1 failed)"; skipped
        // entries are not mentioned.
        QString message = QStringLiteral("Successfully pasted %1 file(s)").arg(successes);
        if (failures > 0)
            message += QStringLiteral(" (%1 failed)").arg(failures);
        showSnackBar(message, false);
    } catch (const std::exception &error) {
        showSnackBar(QStringLiteral("Failed to paste files: ") + errorText(error), true);
    }
}

QCoro::Task<> FileManager::copyFileToClipboard(const QString &entity)
{
    try {
        ClipboardService fallback;
        (_clipboard ? *_clipboard : fallback).copyFile(entity);
        showSnackBar(QStringLiteral("File copied to clipboard: ") + lastComponent(entity), false);
    } catch (const std::exception &error) {
        // The clipboard's own message already says what failed.
        showSnackBar(errorText(error), true);
    }
    co_return;
}

QCoro::Task<> FileManager::openDirectoryInExplorer(const QString &path)
{
    try {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            showSnackBar(QStringLiteral("Could not open file explorer for: ") + nativePath(path), true);
    } catch (const std::exception &error) {
        showSnackBar(QStringLiteral("Error opening directory: ") + errorText(error), true);
    }
    co_return;
}

void FileManager::showSnackBar(const QString &message, bool isError)
{
    // With no listener connected the message goes to the log instead of being lost.
    if (!isSignalConnected(QMetaMethod::fromSignal(&FileManager::snackBarRequested))) {
        logLine(QStringLiteral("SnackBar: ") + message);
        return;
    }
    emit snackBarRequested(message, isError);
}

WorkspaceSync *FileManager::_syncFor(const QString &workspaceName) const
{
    // Null stands for "nothing to send": no sync service, no session, no name, or a workspace that
    // is not in the synced list. Callers need only test the pointer.
    if (!_sync || !_sync->hasSession() || workspaceName.isEmpty())
        return nullptr;
    auto *config = serviceLocator().get<AppConfigService>();
    if (!config)
        return nullptr;
    try {
        return config->getSyncedWorkspaces().contains(workspaceName) ? _sync : nullptr;
    } catch (const std::exception &error) {
        // A configuration that can't be read counts as not synced. The change on disk is already
        // done at this point, so it should not be reported as failed because of this.
        logLine(QStringLiteral("Error reading synced workspaces: ") + errorText(error));
        return nullptr;
    }
}

QString FileManager::workspaceFolderOf(const QString &path) const
{
    const QString entry = cleanFolder(path);
    // Below a workspace folder, not the folder itself: an entry right inside the application
    // folder is a workspace (or a stray file), never a change in one.
    const auto isBelow = [&entry](const QString &folder) { return entry.startsWith(folder + u'/'); };
    QString holder;
    if (!_appFolder.isEmpty()) {
        const QString appFolder = cleanFolder(_appFolder);
        const QString relative = isBelow(appFolder) ? entry.mid(appFolder.size() + 1) : QString();
        // In "/d/nimbrel" the entry "/d/nimbrel/work/a.md" leaves "work/a.md", so the holder is
        // "/d/nimbrel/work". The entry "/d/nimbrel/work" leaves "work" without a slash and has no
        // holder.
        if (relative.contains(u'/'))
            holder = appFolder + u'/' + relative.section(u'/', 0, 0);
    }
    auto *config = serviceLocator().get<AppConfigService>();
    if (!config)
        return holder;
    try {
        // An imported folder inside another workspace is a workspace of its own.
        for (const QString &imported : config->getImportedWorkspacePaths()) {
            const QString folder = cleanFolder(QDir::fromNativeSeparators(imported));
            // All candidates are parents of the same entry, so a longer path is a deeper one and
            // the innermost workspace wins, whatever the order of the imported list.
            if (folder.size() > holder.size() && isBelow(folder))
                holder = folder;
        }
    } catch (const std::exception &error) {
        // The holder found so far is kept, so entries below the application folder still get their
        // workspace when the imported list can't be read.
        logLine(QStringLiteral("Error reading imported workspaces: ") + errorText(error));
    }
    return holder;
}

std::optional<FileManager::SyncTarget> FileManager::_syncTargetOf(const QString &path) const
{
    // An entry in no workspace and one in a workspace that isn't synced both end as none, which
    // callers take as nothing to send.
    const QString workspace = workspaceFolderOf(path);
    if (workspace.isEmpty())
        return std::nullopt;
    const QString workspaceName = lastComponent(workspace);
    if (WorkspaceSync *sync = _syncFor(workspaceName))
        return SyncTarget{sync, workspaceName};
    return std::nullopt;
}
