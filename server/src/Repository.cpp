#include "Repository.h"

#include "HttpError.h"
#include "sync/SyncPaths.h"
#include "util/Error.h"
#include "util/IsoTime.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// rename(2) replaces an existing file in one step, which QFile::rename does not.
void replaceByRename(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw HttpError(500, QStringLiteral("Cannot move the file into place"));
}

// fdatasync of one file, or syncfs of its whole file system (cheaper for many files at once).
void syncToDisk(const QString &path, bool wholeFileSystem)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw HttpError(500, QStringLiteral("Cannot store the upload"));
    const int result = wholeFileSystem ? ::syncfs(fd) : ::fdatasync(fd);
    ::close(fd);
    if (result != 0)
        throw HttpError(500, QStringLiteral("Cannot store the upload"));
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

struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
} // namespace

Repository::Repository(const QString &root, const QString &tempDir) : _root(root), _tempDir(tempDir) {}

QString Repository::localPath(const QString &serverPath) const
{
    const QString problem = SyncPaths::problem(serverPath);
    if (!problem.isEmpty())
        throw HttpError(400, QStringLiteral("Invalid path: %1").arg(problem));
    return _root + QLatin1Char('/') + serverPath;
}

QStringList Repository::workspaces() const
{
    QStringList names = QDir(_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    return names;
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
    QFile::setPermissions(tempFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ReadOther);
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
    if (!info.exists() && !info.isSymLink())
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
    if (!QDir(local).removeRecursively())
        throw HttpError(500, QStringLiteral("Cannot delete %1 completely").arg(serverPath));
}

QString Repository::existingFile(const QString &serverPath) const
{
    const QString local = localPath(serverPath);
    if (!QFileInfo(local).isFile())
        throw HttpError(404, QStringLiteral("File not found: %1").arg(serverPath));
    return local;
}

namespace {
// The time a client wrote into an entry's comment (its file's own modification time, to the
// millisecond); invalid when the comment holds anything else.
QDateTime commentTime(zip_t *archive, zip_uint64_t index)
{
    zip_uint32_t length = 0;
    const char *comment = zip_file_get_comment(archive, index, &length, ZIP_FL_ENC_GUESS);
    if (!comment || length == 0 || length > 64)
        return {};
    try {
        return parseIsoTime(QString::fromUtf8(comment, qsizetype(length)));
    } catch (const NimbrelError &) {
        return {};
    }
}
} // namespace

int Repository::extractArchive(const QString &workspace, const QString &zipFile, qint64 maxContent)
{
    if (!SyncPaths::isSafeName(workspace))
        throw HttpError(400, QStringLiteral("Invalid workspace name"));
    int errorCode = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &errorCode));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw HttpError(400, QStringLiteral("Not a ZIP archive: %1").arg(reason));
    }

    // First pass: every name and the total size, before anything touches the disk.
    struct Item {
        zip_uint64_t index;
        QString path;
        bool folder;
        QDateTime modified; // from the entry's comment, when it holds a time
    };
    QList<Item> items;
    qint64 total = 0;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE))
            throw HttpError(400, QStringLiteral("Damaged archive entry %1").arg(i));
        QString name = QString::fromUtf8(stat.name);
        const bool folder = name.endsWith(QLatin1Char('/'));
        if (folder)
            name.chop(1);
        const QString problem = SyncPaths::problem(name);
        if (!problem.isEmpty())
            throw HttpError(400, QStringLiteral("Archive entry \"%1\" refused: %2").arg(name, problem));
        total += qint64(stat.size);
        if (stat.size > zip_uint64_t(maxContent) || total > maxContent)
            throw HttpError(413, QStringLiteral("The archive unpacks to more than %1 bytes").arg(maxContent));
        items << Item{zip_uint64_t(i), name, folder, commentTime(archive.get(), zip_uint64_t(i))};
    }

    // Second pass: unpack into a staging folder, so a damaged entry leaves the workspace as it was.
    QDir().mkpath(_tempDir);
    QTemporaryDir staging(_tempDir + QStringLiteral("/archive-XXXXXX"));
    if (!staging.isValid())
        throw HttpError(500, QStringLiteral("Cannot create a staging folder"));
    struct Staged {
        QString file;
        QString serverPath;
        QDateTime modified;
    };
    QList<Staged> staged;
    char buffer[64 * 1024];
    for (const Item &item : items) {
        if (item.folder)
            continue;
        const QString serverPath = workspace + QLatin1Char('/') + item.path;
        const QString stagedPath = staging.filePath(QString::number(staged.size()));
        QFile out(stagedPath);
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive.get(), item.index, 0));
        if (!in || !out.open(QIODevice::WriteOnly))
            throw HttpError(400, QStringLiteral("Cannot unpack %1").arg(item.path));
        qint64 written = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(in.get(), buffer, sizeof buffer);
            if (got < 0)
                throw HttpError(400, QStringLiteral("Damaged archive data in %1").arg(item.path));
            if (got == 0)
                break;
            written += got;
            if (written > maxContent || out.write(buffer, got) != got)
                throw HttpError(written > maxContent ? 413 : 500, QStringLiteral("Cannot unpack %1").arg(item.path));
        }
        out.close();
        staged.append({stagedPath, serverPath, item.modified});
    }
    for (const Item &item : items)
        if (item.folder)
            createFolder(workspace + QLatin1Char('/') + item.path);
    createFolder(workspace);
    if (!staged.isEmpty())
        syncToDisk(staging.path(), true);
    for (const Staged &file : staged)
        placeFile(file.file, file.serverPath, true, file.modified);
    return int(staged.size());
}
