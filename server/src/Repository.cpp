/*
 * Stores workspaces as plain folders below _root and tells which version a file is at. A client's
 * path goes through localPath(), which refuses bad ones, before the file is touched. The index
 * remembers digests along with size, time and inode, so a file is read again only when those
 * differ. Changes run under one mutex per metadata folder, in this order: check the precondition,
 * keep the old bytes as a version, replace or remove the file, update the index, count the change.
 * Uploads come as finished temporary files and are renamed into place.
 */
#include "Repository.h"

#include "HttpError.h"
#include "core/sync/SyncPaths.h"
#include "core/util/ContentHash.h"
#include "core/util/Error.h"
#include "core/util/IsoTime.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>

#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// What the file system takes: one name, and a whole path without its closing NUL.
constexpr qsizetype maxNameBytes = 255;
constexpr qsizetype maxPathBytes = 4095;

// lstat looks at the link itself, where stat would follow it. A path that does not exist gives
// false.
bool isSymlink(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The walk of removeTree calls this for each entry. FTW_DP marks a folder whose contents have been
// visited, so rmdir finds it empty; a result other than 0 stops the walk.
int removeEntry(const char *path, const struct stat *, int kind, FTW *)
{
    return kind == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

// rename(2) replaces an existing file in one step, which QFile::rename does not.
void replaceByRename(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw HttpError(500, QStringLiteral("Cannot move the file into place"));
}

// The time survives the rename into place; the access time is left as it is.
void setModificationTime(const QString &path, const QDateTime &time)
{
    const qint64 msecs = time.toMSecsSinceEpoch();
    // The remainder is brought into 0..999 because tv_nsec may not be negative, also for times
    // before 1970: -1 ms gives millis 999 and tv_sec (-1 - 999) / 1000 = -1.
    const qint64 millis = ((msecs % 1000) + 1000) % 1000;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t((msecs - millis) / 1000);
    times[1].tv_nsec = long(millis * 1000000);
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        throw HttpError(500, QStringLiteral("Cannot set the file's time"));
}

// Refused as a workspace by reservedProblem() and left out of workspaces().
const QString reservedWorkspace = QStringLiteral(".config");
// What clients keep inside a workspace for themselves: their sync journal and the workspace marker.
const QSet<QString> clientPrivate{QStringLiteral(".config/sync.db"), QStringLiteral(".config/sync.db-wal"),
                                  QStringLiteral(".config/sync.db-shm"), QStringLiteral(".config/.workspace")};

qint64 modifiedNs(const struct stat &info)
{
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

RepositoryIndex::File rowOf(const struct stat &info, const QString &sha256)
{
    return {qint64(info.st_size), modifiedNs(info), qint64(info.st_ino), sha256};
}

// Tells whether a row's digest still stands for the file without reading it. The inode is compared
// as well, so another file put in its place is noticed even at the same size and time.
bool describes(const RepositoryIndex::File &row, const struct stat &info)
{
    return row.size == qint64(info.st_size) && row.modifiedNs == modifiedNs(info) && row.inode == qint64(info.st_ino);
}

// The digest of an open file and the row that describes it (taken from the open file, so that
// the row and the digest belong to the same file even when it was swapped meanwhile).
RepositoryIndex::File hashed(QFile &file)
{
    // Taken before the reading, so that a write during it which moves the time leaves a row that
    // no longer fits, and the file is hashed again at the next look.
    struct stat info;
    if (::fstat(file.handle(), &info) != 0)
        throw HttpError(500, QStringLiteral("Cannot read a stored file"));
    ContentHash hash;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0)
            throw HttpError(500, QStringLiteral("Cannot read a stored file"));
        if (got == 0)
            break;
        hash.add(QByteArrayView(block.constData(), got));
    }
    return rowOf(info, hash.finish());
}

// Copies in large blocks; false when reading or writing failed.
bool copyAll(QFile &in, QIODevice &out)
{
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        // read gives 0 at the end of the file and -1 on an error, so only 0 counts as success.
        const qint64 got = in.read(block.data(), block.size());
        if (got <= 0)
            return got == 0;
        if (out.write(block.constData(), got) != got)
            return false;
    }
}

QString digestOfFile(const QString &path)
{
    const auto file = Repository::openForReading(path);
    if (!file)
        throw HttpError(500, QStringLiteral("Cannot read an upload"));
    return hashed(*file).sha256;
}

// Per process, so that a tag from before a restart never matches.
const QString &instanceTag()
{
    // Drawn once, at the first call, and kept for the life of the process.
    static const QString tag = QString::number(QRandomGenerator::system()->generate64(), 36);
    return tag;
}
} // namespace

// What Repository objects on the same metadata folder have in common: the lock around files and
// index, and the counters behind listingTag().
struct Repository::Shared {
    QMutex mutex;
    QHash<QString, quint64> changes; // per workspace
};

// Finds or creates the state for a metadata folder. The text of metaDir is the key, so objects
// meant to exclude each other must be given the same spelling. Entries stay in the registry until
// the process ends.
std::shared_ptr<Repository::Shared> Repository::sharedOf(const QString &metaDir)
{
    // Guards the registry alone; it is released on return, before a caller locks the mutex inside
    // Shared.
    static QMutex registryMutex;
    static QHash<QString, std::shared_ptr<Shared>> registry;
    const QMutexLocker lock(&registryMutex);
    std::shared_ptr<Shared> &shared = registry[metaDir];
    if (!shared)
        shared = std::make_shared<Shared>();
    return shared;
}

void Repository::syncToDisk(const QStringList &paths)
{
    auto eachFile = [&paths](auto &&step) {
        for (const QString &path : paths) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                throw HttpError(500, QStringLiteral("Cannot store the upload"));
            // The result is looked at only after the close, so a failed step does not leak the
            // descriptor.
            const int result = step(fd);
            ::close(fd);
            if (result != 0)
                throw HttpError(500, QStringLiteral("Cannot store the upload"));
        }
    };
    // With several files the first pass only starts the writing of each, so the disk can work on
    // them together while the second pass waits for them one by one. A single file would gain
    // nothing. A length of 0 means up to the end of the file.
    if (paths.size() > 1)
        eachFile([](int fd) { return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); });
    // This is the pass that makes the data durable; sync_file_range alone gives no such promise.
    eachFile([](int fd) { return ::fdatasync(fd); });
}

Repository::Repository(const QString &root, const QString &tempDir, const QString &metaDir)
    : _root(root), _tempDir(tempDir), _metaDir(metaDir), _shared(sharedOf(metaDir)),
      _index(metaDir + QStringLiteral("/index.db"))
{
}

// Gives the reason a path is refused, or an empty text. For a workspace w, w/.config/sync.db is
// refused and w/.config/other passes, while anything under a top-level .config is refused.
QString Repository::reservedProblem(const QString &serverPath)
{
    const qsizetype slash = serverPath.indexOf(QLatin1Char('/'));
    const QString workspace = slash < 0 ? serverPath : serverPath.left(slash);
    if (workspace == reservedWorkspace)
        return QStringLiteral("the workspace name %1 is reserved").arg(reservedWorkspace);
    if (slash >= 0 && clientPrivate.contains(serverPath.mid(slash + 1)))
        return QStringLiteral("%1 belongs to the client").arg(serverPath.mid(slash + 1));
    return {};
}

// Maps a client's path to one below _root and throws when it may not be used. The path need not
// exist, so writes of new files and the history of deleted ones can use it too.
QString Repository::localPath(const QString &serverPath) const
{
    const QString problem = SyncPaths::problem(serverPath);
    if (!problem.isEmpty())
        throw HttpError(400, QStringLiteral("Invalid path: %1").arg(problem));
    if (const QString reserved = reservedProblem(serverPath); !reserved.isEmpty())
        throw HttpError(400, QStringLiteral("Invalid path: %1").arg(reserved));
    const QStringList parts = serverPath.split(QLatin1Char('/'));
    // Measured in encoded bytes, not characters, since the file system counts bytes: 200
    // characters can take more than 255.
    for (const QString &part : parts)
        if (QFile::encodeName(part).size() > maxNameBytes)
            throw HttpError(400, QStringLiteral("The name \"%1...\" is longer than %2 bytes")
                                     .arg(part.left(40), QString::number(maxNameBytes)));
    const QString local = _root + QLatin1Char('/') + serverPath;
    if (QFile::encodeName(local).size() > maxPathBytes)
        throw HttpError(400, QStringLiteral("The path %1... is too long").arg(serverPath.left(80)));
    // A link planted below the root would lead reads, writes and deletes outside it.
    if (isSymlink(_root))
        throw HttpError(409, QStringLiteral("The repository folder is a symbolic link"));
    // Each level is looked at in turn, for a/b/c first a, then a/b, then a/b/c, because a link in
    // the middle leads away as much as one at the end.
    QString prefix = _root;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        prefix += QLatin1Char('/') + parts[i];
        struct stat info;
        if (::lstat(QFile::encodeName(prefix).constData(), &info) != 0)
            break; // what does not exist yet cannot be a link
        if (S_ISLNK(info.st_mode))
            throw HttpError(409, QStringLiteral("%1 is a symbolic link, which the server does not follow")
                                     .arg(parts.mid(0, i + 1).join(QLatin1Char('/'))));
    }
    return local;
}

std::unique_ptr<QFile> Repository::openForReading(const QString &local)
{
    // O_NOFOLLOW: a link swapped in after the checks of localPath is still not followed.
    const int fd = ::open(QFile::encodeName(local).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    auto file = std::make_unique<QFile>();
    // The checks are made on the open descriptor, so they hold for the very file that will be
    // read. Once open() succeeds the QFile owns the descriptor and closes it; on the other ways
    // out it is closed by hand.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

// Deletes a folder with its contents, deepest entries first. A failed walk counts as an error only
// when something is still there afterwards, so a folder that is already gone is accepted.
void Repository::removeTree(const QString &local)
{
    // FTW_PHYS: links inside are removed as links, never descended into.
    if (::nftw(QFile::encodeName(local).constData(), removeEntry, 32, FTW_DEPTH | FTW_PHYS) != 0 &&
        (QFileInfo::exists(local) || isSymlink(local)))
        throw HttpError(500, QStringLiteral("Cannot delete a folder completely"));
}

QStringList Repository::workspaces() const
{
    QStringList names =
        QDir(_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    names.removeAll(reservedWorkspace);
    return names;
}

// The name is tested first, so one that fails gives false and does not reach localPath(), which
// would throw.
bool Repository::hasWorkspace(const QString &name) const
{
    return SyncPaths::isSafeName(name) && QFileInfo(localPath(name)).isDir();
}

// Lists a workspace and brings its index rows up to date on the way. Files whose rows still fit
// are not read; new or changed ones are hashed under the lock, so a first listing of a large
// workspace can hold up other work on the same metadata folder.
QList<MetadataEntry> Repository::entries(const QString &workspace) const
{
    const QString base = localPath(workspace);
    const QString prefix = workspace + QLatin1Char('/');
    const QMutexLocker lock(&_shared->mutex);
    // Starts as all rows known for the workspace and shrinks as files are found, so what remains
    // at the end has no file any more.
    QHash<QString, RepositoryIndex::File> rows = _index.filesBelow(prefix);
    QList<std::pair<QString, RepositoryIndex::File>> fresh;
    QList<MetadataEntry> list;
    QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString local = it.next();
        struct stat info;
        if (::lstat(QFile::encodeName(local).constData(), &info) != 0 || S_ISLNK(info.st_mode))
            continue; // gone meanwhile, or a link: neither listed nor served
        MetadataEntry entry;
        // Cuts off the base and the slash after it, leaving a path relative to the workspace.
        entry.path = local.mid(base.size() + 1);
        if (clientPrivate.contains(entry.path))
            continue;
        entry.type = S_ISREG(info.st_mode) ? MetadataEntry::fileType : MetadataEntry::directoryType;
        entry.modified = MetadataEntry::modifiedUtcText(
            QDateTime::fromMSecsSinceEpoch(modifiedNs(info) / 1000000, Qt::UTC));
        if (S_ISREG(info.st_mode)) {
            entry.size = qint64(info.st_size);
            const QString serverPath = prefix + entry.path;
            const auto row = rows.constFind(serverPath);
            if (row != rows.constEnd() && describes(*row, info)) {
                // Copied before the erase, which makes the iterator invalid.
                entry.version = row->sha256;
                rows.erase(row);
            } else if (const auto file = openForReading(local)) {
                // New to the index or changed behind the server's back.
                rows.remove(serverPath);
                // The row is removed from rows above and collected here, so the update at the end
                // stores the new digest and does not count the path among the deleted.
                const RepositoryIndex::File row = hashed(*file);
                entry.version = row.sha256;
                fresh.append({serverPath, row});
            }
        }
        list << entry;
    }
    // What is left was deleted behind the server's back.
    if (!fresh.isEmpty() || !rows.isEmpty())
        _index.update(fresh, rows.keys());
    // The walk gives entries in no promised order.
    Fingerprint::sortByPath(list);
    return list;
}

// A cheap mark that differs after each change made through a Repository: the process's tag, a dash
// and the workspace's counter, which is 0 before the first change. It does not notice files
// changed behind the server's back.
QString Repository::listingTag(const QString &workspace) const
{
    const QMutexLocker lock(&_shared->mutex);
    return instanceTag() + QLatin1Char('-') + QString::number(_shared->changes.value(workspace));
}

// An empty text means that no regular file is there, which is the form Precondition::holds()
// expects.
QString Repository::currentVersion(const QString &serverPath) const
{
    const QString local = localPath(serverPath);
    const QMutexLocker lock(&_shared->mutex);
    const auto file = indexedFile(serverPath, local);
    return file ? file->sha256 : QString();
}

// Gives the row of a regular file, or nothing for a folder, a link or a missing file. The caller
// holds the shared mutex. When the stored row no longer fits, the file is hashed and the row
// renewed, so callers see the digest of what is on the disk.
std::optional<RepositoryIndex::File> Repository::indexedFile(const QString &serverPath, const QString &local) const
{
    struct stat info;
    if (::lstat(QFile::encodeName(local).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (const auto row = _index.file(serverPath); row && describes(*row, info))
        return row;
    const auto file = openForReading(local);
    if (!file)
        return std::nullopt;
    const RepositoryIndex::File fresh = hashed(*file);
    _index.setFile(serverPath, fresh);
    return fresh;
}

// Kept bytes are filed by their digest under its first two characters: ab12... lies at
// versions/ab/ab12.... Spreading them this way keeps single folders small.
QString Repository::objectPath(const QString &metaDir, const QString &sha256)
{
    return metaDir + QStringLiteral("/versions/") + sha256.left(2) + QLatin1Char('/') + sha256;
}

// Saves the bytes of a file about to be replaced or removed, and records them in its history. It
// has to run before that step, while local still names the old content.
void Repository::keepVersion(const QString &serverPath, const QString &local, const RepositoryIndex::File &file,
                             bool deleted) const
{
    const QString object = objectPath(_metaDir, file.sha256);
    struct stat info;
    // An object already there has the same digest and so the same bytes; only the history entry is
    // added then.
    if (::lstat(QFile::encodeName(object).constData(), &info) != 0) {
        QDir().mkpath(QFileInfo(object).absolutePath());
        // A second name for the bytes costs nothing; the file's own name is replaced or removed next.
        if (::link(QFile::encodeName(local).constData(), QFile::encodeName(object).constData()) != 0) {
            // Linking fails, for example, when the metadata lies on another file system. QSaveFile
            // puts the copy under its name only at commit, so a broken copy never passes for a
            // kept version.
            const auto in = openForReading(local);
            QSaveFile out(object);
            if (!in || !out.open(QIODevice::WriteOnly) || !copyAll(*in, out) || !out.commit())
                throw HttpError(500, QStringLiteral("Cannot keep the version of %1").arg(serverPath));
        }
    }
    _index.addVersion({serverPath, file.sha256, file.size, file.modifiedNs / 1000000, deleted,
                       QDateTime::currentMSecsSinceEpoch()});
}

// Records a file just renamed into place with a digest known beforehand, which spares reading it
// again. It must run after the rename, when the path leads to the new inode.
void Repository::indexPlacedFile(const QString &serverPath, const QString &local, const QString &sha256) const
{
    struct stat info;
    if (::lstat(QFile::encodeName(local).constData(), &info) == 0 && S_ISREG(info.st_mode))
        _index.setFile(serverPath, rowOf(info, sha256));
}

// Called with the shared mutex held, which is what protects the counters. A workspace not seen
// before starts at 0 and becomes 1.
void Repository::changed(const QString &serverPath) const
{
    ++_shared->changes[SyncPaths::workspaceOf(serverPath)];
}

void Repository::ensureParentFolder(const QString &local, const QString &serverPath) const
{
    if (!QDir().mkpath(QFileInfo(local).absolutePath()))
        throw HttpError(409, QStringLiteral("A file stands where a folder of %1 should be").arg(serverPath));
}

// The lock is taken here and not in makeFolder(), because placeFiles() calls that with the mutex
// already held and QMutex is not recursive.
void Repository::createFolder(const QString &serverPath)
{
    const QMutexLocker lock(&_shared->mutex);
    makeFolder(serverPath);
}

// Missing parents are created too, and a folder that already exists is accepted.
void Repository::makeFolder(const QString &serverPath) const
{
    const QString local = localPath(serverPath);
    const QFileInfo info(local);
    if (info.exists() && !info.isDir())
        throw HttpError(409, QStringLiteral("A file exists at %1").arg(serverPath));
    if (!QDir().mkpath(local))
        throw HttpError(409, QStringLiteral("Cannot create the folder %1").arg(serverPath));
    changed(serverPath);
}

// Null means that no time was sent and gives an invalid QDateTime, on which placeFiles() leaves
// the file's time alone. Text that cannot be parsed is the client's error, hence 400.
QDateTime Repository::uploadTime(const QString &modified)
{
    if (modified.isNull())
        return {};
    try {
        return parseIsoTime(modified);
    } catch (const NimbrelError &) {
        throw HttpError(400, QStringLiteral("Invalid \"modified\" time: %1").arg(modified.left(64)));
    }
}

// Puts a batch of finished uploads in place and returns their digests in the order of files. The
// preconditions of the whole batch are tested before the first file moves, so a stale one leaves
// the stored files as they were. A failure later on does not undo the files already moved.
QStringList Repository::placeFiles(const QList<Placement> &files, const QStringList &folders, bool synced,
                                   bool listStale)
{
    // What takes long is done before the lock: times, digests and the data's way to the disk.
    QStringList digests;
    for (const Placement &file : files) {
        // Set before the rename, so the file appears under its final name with its time already
        // right.
        if (file.modified.isValid())
            setModificationTime(file.tempFile, file.modified);
        // A digest handed in is used as it stands, without reading the file; only an empty one is
        // worked out here.
        digests << (file.sha256.isEmpty() ? digestOfFile(file.tempFile) : file.sha256);
        QFile::setPermissions(file.tempFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Data must reach the disk before the rename, or a crash could leave the final name on a
        // file with missing content. synced says that the caller has seen to it.
        if (!synced)
            syncToDisk({file.tempFile});
    }

    const QMutexLocker lock(&_shared->mutex);
    QStringList locals;
    QList<std::optional<RepositoryIndex::File>> replaced;
    QStringList stale;
    for (const Placement &file : files) {
        const QString local = localPath(file.serverPath);
        if (QFileInfo(local).isDir())
            throw HttpError(409, QStringLiteral("A folder exists at %1").arg(file.serverPath));
        const auto current = indexedFile(file.serverPath, local);
        // Without listStale the first mismatch ends the batch and reports that file's current
        // version; with it the loop goes on, so the client learns of all stale paths at once.
        if (!file.precondition.holds(current ? current->sha256 : QString())) {
            if (!listStale)
                throw StaleError(QStringLiteral("%1 is not at the version this change is based on").arg(file.serverPath),
                                 current ? current->sha256 : QString());
            stale << file.serverPath;
        }
        locals << local;
        // locals, replaced and digests run parallel to files and are read by the same index below.
        replaced << current;
    }
    if (!stale.isEmpty())
        throw StaleError(QStringLiteral("%1 files are not at the versions this change is based on").arg(stale.size()),
                         stale);

    RepositoryIndex::Transaction transaction(_index);
    // Whatever was done stays recorded, even when a later step fails.
    try {
        for (const QString &folder : folders)
            makeFolder(folder);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const Placement &file = files[i];
            ensureParentFolder(locals[i], file.serverPath);
            // The old bytes need their second name before the rename takes the first one away.
            if (replaced[i])
                keepVersion(file.serverPath, locals[i], *replaced[i], false);
            replaceByRename(file.tempFile, locals[i]);
            indexPlacedFile(file.serverPath, locals[i], digests[i]);
            changed(file.serverPath);
        }
    } catch (...) {
        transaction.commit();
        throw;
    }
    transaction.commit();
    return digests;
}

// A batch of one; the digest list has one entry per file, so first() exists.
QString Repository::placeFile(const QString &tempFile, const QString &serverPath, const Precondition &precondition,
                              const QString &sha256, bool synced, const QDateTime &modified)
{
    return placeFiles({Placement{tempFile, serverPath, sha256, modified, precondition}}, {}, synced).first();
}

// Replaces whatever file is there, with no condition, and has the digest worked out.
void Repository::placeFile(const QString &tempFile, const QString &serverPath, bool synced, const QDateTime &modified)
{
    placeFile(tempFile, serverPath, Precondition{}, QString(), synced, modified);
}

// Moves a file or a folder and returns the moved file's version, empty for a folder. A file may
// replace a file, whose bytes are kept first; a folder neither replaces nor is replaced.
QString Repository::rename(const QString &oldPath, const QString &newPath, const Precondition &source, bool targetAbsent)
{
    const QString from = localPath(oldPath);
    const QString to = localPath(newPath);
    const QMutexLocker lock(&_shared->mutex);
    const QFileInfo sourceInfo(from);
    if (!sourceInfo.exists())
        throw HttpError(404, QStringLiteral("Not found: %1").arg(oldPath));
    // A folder has no version, so the source condition is tested for files only.
    const auto moved = sourceInfo.isDir() ? std::nullopt : indexedFile(oldPath, from);
    if (moved && !source.holds(moved->sha256))
        throw StaleError(QStringLiteral("%1 is not at the version this rename is based on").arg(oldPath), moved->sha256);
    const QFileInfo target(to);
    const auto replaced = target.isDir() ? std::nullopt : indexedFile(newPath, to);
    if (targetAbsent && target.exists())
        throw StaleError(QStringLiteral("Something exists at %1").arg(newPath), replaced ? replaced->sha256 : QString());
    const QString version = moved ? moved->sha256 : QString();
    // Comes after the checks, so a stale source is still refused, but a rename onto itself changes
    // and counts nothing.
    if (oldPath == newPath)
        return version;
    // The slash matters: a may become ab, but not a/b.
    if (newPath.startsWith(oldPath + QLatin1Char('/')))
        throw HttpError(400, QStringLiteral("A folder cannot move into itself"));
    if (target.exists() && (target.isDir() || sourceInfo.isDir()))
        throw HttpError(409, QStringLiteral("Already exists: %1").arg(newPath));
    ensureParentFolder(to, newPath);
    RepositoryIndex::Transaction transaction(_index);
    if (replaced)
        keepVersion(newPath, to, *replaced, false);
    replaceByRename(from, to);
    if (moved) {
        // The old row goes and the digest moves to the new path, as a rename leaves the content
        // alone.
        _index.removeFile(oldPath);
        indexPlacedFile(newPath, to, moved->sha256);
    } else {
        // Files inside a moved folder keep their size, time and inode, so their rows go on fitting
        // under the new paths without hashing.
        _index.moveBelow(oldPath, newPath);
    }
    transaction.commit();
    // Both are counted because the two paths may lie in different workspaces.
    changed(oldPath);
    changed(newPath);
    return version;
}

void Repository::removeFile(const QString &serverPath, const Precondition &precondition)
{
    const QString local = localPath(serverPath);
    const QMutexLocker lock(&_shared->mutex);
    const QFileInfo info(local);
    if (!info.exists())
        throw HttpError(404, QStringLiteral("Not found: %1").arg(serverPath));
    if (info.isDir())
        throw HttpError(400, QStringLiteral("%1 is a folder").arg(serverPath));
    const auto current = indexedFile(serverPath, local);
    if (!precondition.holds(current ? current->sha256 : QString()))
        throw StaleError(QStringLiteral("%1 is not at the version this delete is based on").arg(serverPath),
                         current ? current->sha256 : QString());
    RepositoryIndex::Transaction transaction(_index);
    // Once the bytes are kept under their digest, removing the file takes away only its own name,
    // and restore() can bring them back.
    if (current)
        keepVersion(serverPath, local, *current, true);
    if (!QFile::remove(local))
        throw HttpError(500, QStringLiteral("Cannot delete %1").arg(serverPath));
    _index.removeFile(serverPath);
    transaction.commit();
    changed(serverPath);
}

// Deletes a folder and what is below it, after keeping a version of each regular file. Files whose
// rows do not fit are hashed first, so a large folder can take long, with the lock held
// throughout.
void Repository::removeFolder(const QString &serverPath, bool onlyIfEmpty)
{
    const QString local = localPath(serverPath);
    const QMutexLocker lock(&_shared->mutex);
    const QFileInfo info(local);
    if (!info.exists())
        throw HttpError(404, QStringLiteral("Not found: %1").arg(serverPath));
    if (!info.isDir())
        throw HttpError(400, QStringLiteral("%1 is not a folder").arg(serverPath));
    // Hidden and system entries count as content, so a folder that merely looks empty is not
    // removed.
    if (onlyIfEmpty && !QDir(local).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        throw StaleError(QStringLiteral("The folder %1 is not empty").arg(serverPath), QString());
    RepositoryIndex::Transaction transaction(_index);
    // The walk neither enters linked folders nor lists linked files.
    QDirIterator it(local, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Swaps the local prefix for the server's: with serverPath w/a, the file b.txt in it
        // becomes w/a/b.txt.
        const QString path = serverPath + file.mid(local.size());
        if (const auto current = indexedFile(path, file))
            keepVersion(path, file, *current, true);
    }
    try {
        removeTree(local);
    } catch (...) {
        transaction.commit(); // the versions kept are there, whatever stayed in place
        throw;
    }
    _index.removeBelow(serverPath);
    transaction.commit();
    changed(serverPath);
}

QList<RepositoryIndex::Version> Repository::versions(const QString &serverPath) const
{
    localPath(serverPath); // refuses what no client may reach
    const QMutexLocker lock(&_shared->mutex);
    // No file has to exist at the path, so the history of a deleted file can be read as well.
    return _index.versions(serverPath);
}

// Puts a kept version back as the file's content. It works on a copy in the temporary folder,
// which then takes the same way as an upload.
QString Repository::restore(const QString &serverPath, const QString &version)
{
    localPath(serverPath);
    QTemporaryFile copy(_tempDir + QStringLiteral("/restore-XXXXXX"));
    {
        // Held in this block only: placeFile() takes the same mutex below and would wait forever
        // if it were still locked here.
        const QMutexLocker lock(&_shared->mutex);
        const QList<RepositoryIndex::Version> kept = _index.versions(serverPath);
        // The version must be in this path's own history. Objects are shared by digest, so without
        // this test a client could fetch content that was only ever stored under another path.
        const bool known = std::any_of(kept.cbegin(), kept.cend(),
                                       [&](const RepositoryIndex::Version &each) { return each.sha256 == version; });
        const auto in = known && ContentHash::isDigest(version) ? openForReading(objectPath(_metaDir, version)) : nullptr;
        if (!in)
            throw HttpError(404, QStringLiteral("No version %1 of %2 is kept").arg(version.left(64), serverPath));
        QDir().mkpath(_tempDir);
        // Copied, not linked: the kept bytes must not change with the file put back.
        if (!copy.open() || !copyAll(*in, copy) || !copy.flush())
            throw HttpError(500, QStringLiteral("Cannot restore %1").arg(serverPath));
    }
    copy.close();
    // The digest is already known and need not be worked out again. The empty precondition lets
    // the copy replace the current file, which placeFiles() keeps as a version first.
    const QString placed = placeFile(copy.fileName(), serverPath, Precondition{}, version);
    copy.setAutoRemove(false); // it lives under its final name now
    return placed;
}

// Drops old versions and the object files no longer needed. It takes the same mutex as the
// Repository objects on this folder, so no version is being kept while objects are deleted.
void Repository::pruneVersions(const QString &metaDir, const QDateTime &keptBefore)
{
    const std::shared_ptr<Shared> shared = sharedOf(metaDir);
    const QMutexLocker lock(&shared->mutex);
    RepositoryIndex index(metaDir + QStringLiteral("/index.db"));
    RepositoryIndex::Transaction transaction(index);
    const QStringList unused = index.pruneKeptBefore(keptBefore.toMSecsSinceEpoch());
    // Committed before the files go: a stop in between leaves some files over, not history entries
    // whose bytes are gone.
    transaction.commit();
    for (const QString &digest : unused)
        if (ContentHash::isDigest(digest))
            QFile::remove(objectPath(metaDir, digest));
}

QString Repository::existingFile(const QString &serverPath) const
{
    const QString local = localPath(serverPath);
    if (!QFileInfo(local).isFile())
        throw HttpError(404, QStringLiteral("File not found: %1").arg(serverPath));
    return local;
}

// Walks the whole tree at each call, so its cost grows with the number of files. Files that
// listings leave out, such as a sync journal, are counted too.
qint64 Repository::storedBytes() const
{
    qint64 total = 0;
    // Without FollowSymlinks the walk never enters a linked folder; NoSymLinks skips linked files.
    QDirIterator it(_root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Refuses an upload that would take the stored bytes above the quota; reaching it exactly is
// allowed, and a quota of 0 or less means no limit.
void Repository::ensureRoom(qint64 quota, qint64 addedBytes, const QStringList &replacedPaths) const
{
    if (quota <= 0)
        return;
    qint64 used = storedBytes();
    // Files about to be replaced give their room back. With a quota of 1000, 900 stored, 300 of
    // them replaced and 350 added, the sum is 950 and fits; without this step it would be 1250.
    for (const QString &path : replacedPaths) {
        struct stat info;
        if (::lstat(QFile::encodeName(localPath(path)).constData(), &info) == 0 && S_ISREG(info.st_mode))
            used -= info.st_size;
    }
    if (used + addedBytes > quota)
        throw HttpError(507, QStringLiteral("Storage quota exceeded: %1 bytes are stored, this upload adds %2 and "
                                            "the quota is %3 bytes")
                                 .arg(QString::number(used), QString::number(addedBytes), QString::number(quota)));
}
