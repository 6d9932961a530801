#include "Repository.h"

#include "HttpError.h"
#include "sync/SyncPaths.h"
#include "util/Error.h"
#include "util/IsoTime.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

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

bool isSymlink(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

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
    const qint64 millis = ((msecs % 1000) + 1000) % 1000;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t((msecs - millis) / 1000);
    times[1].tv_nsec = long(millis * 1000000);
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        throw HttpError(500, QStringLiteral("Cannot set the file's time"));
}
} // namespace

void Repository::syncToDisk(const QString &path, bool wholeFileSystem)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw HttpError(500, QStringLiteral("Cannot store the upload"));
    const int result = wholeFileSystem ? ::syncfs(fd) : ::fdatasync(fd);
    ::close(fd);
    if (result != 0)
        throw HttpError(500, QStringLiteral("Cannot store the upload"));
}

Repository::Repository(const QString &root, const QString &tempDir) : _root(root), _tempDir(tempDir) {}

QString Repository::localPath(const QString &serverPath) const
{
    const QString problem = SyncPaths::problem(serverPath);
    if (!problem.isEmpty())
        throw HttpError(400, QStringLiteral("Invalid path: %1").arg(problem));
    const QStringList parts = serverPath.split(QLatin1Char('/'));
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
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

void Repository::removeTree(const QString &local)
{
    // FTW_PHYS: links inside are removed as links, never descended into.
    if (::nftw(QFile::encodeName(local).constData(), removeEntry, 32, FTW_DEPTH | FTW_PHYS) != 0 &&
        (QFileInfo::exists(local) || isSymlink(local)))
        throw HttpError(500, QStringLiteral("Cannot delete a folder completely"));
}

QStringList Repository::workspaces() const
{
    return QDir(_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
}

bool Repository::hasWorkspace(const QString &name) const
{
    return SyncPaths::isSafeName(name) && QFileInfo(localPath(name)).isDir();
}

QList<MetadataEntry> Repository::entries(const QString &workspace) const
{
    const QString base = localPath(workspace);
    QList<MetadataEntry> list;
    QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue; // neither listed nor served
        MetadataEntry entry;
        entry.path = info.filePath().mid(base.size() + 1);
        entry.type = info.isFile() ? MetadataEntry::fileType : MetadataEntry::directoryType;
        entry.modified = MetadataEntry::modifiedUtcText(info.lastModified());
        entry.size = info.isFile() ? info.size() : 0;
        list << entry;
    }
    Fingerprint::sortByPath(list);
    return list;
}

void Repository::ensureParentFolder(const QString &local, const QString &serverPath) const
{
    if (!QDir().mkpath(QFileInfo(local).absolutePath()))
        throw HttpError(409, QStringLiteral("A file stands where a folder of %1 should be").arg(serverPath));
}

void Repository::createFolder(const QString &serverPath)
{
    const QString local = localPath(serverPath);
    const QFileInfo info(local);
    if (info.exists() && !info.isDir())
        throw HttpError(409, QStringLiteral("A file exists at %1").arg(serverPath));
    if (!QDir().mkpath(local))
        throw HttpError(409, QStringLiteral("Cannot create the folder %1").arg(serverPath));
}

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

void Repository::placeFile(const QString &tempFile, const QString &serverPath, bool synced, const QDateTime &modified)
{
    const QString local = localPath(serverPath);
    if (modified.isValid())
        setModificationTime(tempFile, modified);
    if (!synced)
        syncToDisk(tempFile, false);
    if (QFileInfo(local).isDir())
        throw HttpError(409, QStringLiteral("A folder exists at %1").arg(serverPath));
    ensureParentFolder(local, serverPath);
    QFile::setPermissions(tempFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    replaceByRename(tempFile, local);
}

void Repository::rename(const QString &oldPath, const QString &newPath)
{
    const QString from = localPath(oldPath);
    const QString to = localPath(newPath);
    const QFileInfo source(from);
    if (!source.exists())
        throw HttpError(404, QStringLiteral("Not found: %1").arg(oldPath));
    if (oldPath == newPath)
        return;
    if (newPath.startsWith(oldPath + QLatin1Char('/')))
        throw HttpError(400, QStringLiteral("A folder cannot move into itself"));
    const QFileInfo target(to);
    if (target.exists() && (target.isDir() || source.isDir()))
        throw HttpError(409, QStringLiteral("Already exists: %1").arg(newPath));
    ensureParentFolder(to, newPath);
    replaceByRename(from, to);
}

void Repository::removeFile(const QString &serverPath)
{
    const QString local = localPath(serverPath);
    const QFileInfo info(local);
    if (!info.exists())
        throw HttpError(404, QStringLiteral("Not found: %1").arg(serverPath));
    if (info.isDir())
        throw HttpError(400, QStringLiteral("%1 is a folder").arg(serverPath));
    if (!QFile::remove(local))
        throw HttpError(500, QStringLiteral("Cannot delete %1").arg(serverPath));
}

void Repository::removeFolder(const QString &serverPath)
{
    const QString local = localPath(serverPath);
    const QFileInfo info(local);
    if (!info.exists())
        throw HttpError(404, QStringLiteral("Not found: %1").arg(serverPath));
    if (!info.isDir())
        throw HttpError(400, QStringLiteral("%1 is not a folder").arg(serverPath));
    removeTree(local);
}

QString Repository::existingFile(const QString &serverPath) const
{
    const QString local = localPath(serverPath);
    if (!QFileInfo(local).isFile())
        throw HttpError(404, QStringLiteral("File not found: %1").arg(serverPath));
    return local;
}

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

void Repository::ensureRoom(qint64 quota, qint64 addedBytes, const QStringList &replacedPaths) const
{
    if (quota <= 0)
        return;
    qint64 used = storedBytes();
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
