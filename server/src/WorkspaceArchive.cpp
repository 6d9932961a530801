#include "WorkspaceArchive.h"

#include "HttpError.h"
#include "Repository.h"
#include "core/sync/SyncPaths.h"
#include "core/util/ContentHash.h"
#include "core/util/Error.h"
#include "core/util/IsoTime.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <zip.h>

#include <memory>
#include <sys/stat.h>

namespace {
// Small archives may expand freely: text compresses well and their size harms nobody.
constexpr qint64 ratioFreeContent = 1024 * 1024;

// What the file system takes, checked on an entry's raw name before anything is made from it.
constexpr qsizetype maxPathBytes = 4096;
constexpr qsizetype maxNameBytes = 255;
// The characters of every entry's path and of every folder they imply, in all: what checking
// an archive holds in memory stays small whatever its names.
constexpr qsizetype maxNamesLength = 16 * 1024 * 1024;

// Why an entry's name (as libzip holds it, in UTF-8) is too long; empty when it is not. Reads at
// most one byte past the longest path.
QString lengthProblem(const char *name)
{
    const qsizetype length = qsizetype(qstrnlen(name, maxPathBytes + 1));
    if (length > maxPathBytes)
        return QStringLiteral("its path is longer than %1 bytes").arg(maxPathBytes);
    qsizetype component = 0;
    for (qsizetype i = 0; i < length; ++i) {
        component = name[i] == '/' ? 0 : component + 1;
        if (component > maxNameBytes)
            return QStringLiteral("a name in its path is longer than %1 bytes").arg(maxNameBytes);
    }
    return {};
}

[[noreturn]] void namesTooLong()
{
    throw HttpError(413, QStringLiteral("The archive's paths are longer than %1 characters in all").arg(maxNamesLength));
}

struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

struct Item {
    zip_uint64_t index = 0;
    QString path; // inside the workspace
    bool folder = false;
    qint64 size = 0; // as declared
    QDateTime modified; // from the entry's comment, when it holds a time
};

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

std::unique_ptr<zip_t, ZipCloser> openArchive(const QString &zipFile)
{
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
    return archive;
}

// Every entry with its name checked, within the count and size limits; namesLength gets the
// characters of their paths.
QList<Item> listEntries(zip_t *archive, qint64 archiveSize, const ArchiveLimits &limits, qsizetype &namesLength)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count > limits.maxEntries)
        throw HttpError(413, QStringLiteral("The archive holds %1 entries; at most %2 are accepted")
                                 .arg(QString::number(count), QString::number(limits.maxEntries)));
    QList<Item> items;
    qint64 total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE))
            throw HttpError(400, QStringLiteral("Damaged archive entry %1").arg(i));
        if (const QString problem = lengthProblem(stat.name); !problem.isEmpty())
            throw HttpError(400, QStringLiteral("Archive entry %1 (\"%2...\") refused: %3")
                                     .arg(QString::number(i), QString::fromUtf8(stat.name, 40), problem));
        Item item{zip_uint64_t(i), QString::fromUtf8(stat.name), false, 0, {}};
        namesLength += item.path.size();
        if (namesLength > maxNamesLength)
            namesTooLong();
        item.folder = item.path.endsWith(QLatin1Char('/'));
        if (item.folder)
            item.path.chop(1);
        const QString problem = SyncPaths::problem(item.path);
        if (!problem.isEmpty())
            throw HttpError(400, QStringLiteral("Archive entry \"%1\" refused: %2").arg(item.path, problem));
        if (!item.folder) {
            // Compared before it is added, so that a huge declared size cannot overflow the sum.
            if (stat.size > zip_uint64_t(limits.maxContent - total))
                throw HttpError(413, QStringLiteral("The archive unpacks to more than %1 bytes").arg(limits.maxContent));
            item.size = qint64(stat.size);
            total += item.size;
            item.modified = commentTime(archive, item.index);
        }
        items << item;
    }
    if (total > ratioFreeContent && total / qMax<qint64>(archiveSize, 1) > limits.maxRatio)
        throw HttpError(413, QStringLiteral("The archive expands more than %1 times").arg(limits.maxRatio));
    return items;
}

// Refuses entries that clash with each other (a file where another entry needs a folder) or with the workspace (a folder where a file goes, or the reverse).
// namesLength is the characters of the entries' paths; the folders they imply add to it.
void checkClashes(const Repository &repository, const QString &workspace, const QList<Item> &items,
                  qsizetype namesLength, qint64 maxFolders)
{
    QSet<QString> files;
    QSet<QString> folders;
    for (const Item &item : items) {
        // libzip refuses an archive that names one entry twice, so each file is here once.
        (item.folder ? folders : files).insert(item.path);
        // Deepest first: a folder already known has all its parents known too, so no entry
        // builds more than one name that is there already.
        for (qsizetype slash = item.path.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = item.path.lastIndexOf(QLatin1Char('/'), slash - 1)) {
            QString folder = item.path.left(slash);
            if (folders.contains(folder))
                break;
            namesLength += folder.size();
            if (namesLength > maxNamesLength)
                namesTooLong();
            folders.insert(std::move(folder));
        }
        if (folders.size() > maxFolders)
            throw HttpError(413, QStringLiteral("The archive makes more than %1 folders").arg(maxFolders));
    }
    for (const QString &folder : std::as_const(folders))
        if (files.contains(folder))
            throw HttpError(400, QStringLiteral("The archive holds %1 as a file and as a folder").arg(folder));

    // localPath refuses over-long names and paths through links before anything is written.
    const auto kindOf = [&](const QString &path) -> mode_t {
        struct stat info;
        const QString local = repository.localPath(workspace + QLatin1Char('/') + path);
        return ::lstat(QFile::encodeName(local).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
    };
    struct stat info;
    const QString workspaceFolder = repository.localPath(workspace);
    if (::lstat(QFile::encodeName(workspaceFolder).constData(), &info) == 0 && !S_ISDIR(info.st_mode))
        throw HttpError(409, QStringLiteral("A file stands where the workspace %1 should be").arg(workspace));
    for (const QString &folder : std::as_const(folders)) {
        const mode_t kind = kindOf(folder);
        if (kind != 0 && kind != S_IFDIR)
            throw HttpError(409, QStringLiteral("A file stands where the folder %1/%2 should be").arg(workspace, folder));
    }
    for (const QString &file : std::as_const(files))
        if (kindOf(file) == S_IFDIR)
            throw HttpError(409, QStringLiteral("A folder exists at %1/%2").arg(workspace, file));
}

// Unpacks one entry into the file at stagedPath, holding it to its declared size; returns the
// digest of its bytes.
QString unpackEntry(zip_t *archive, const Item &item, const QString &stagedPath)
{
    ContentHash hash;
    QFile out(stagedPath);
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive, item.index, 0));
    if (!in || !out.open(QIODevice::WriteOnly))
        throw HttpError(400, QStringLiteral("Cannot unpack %1").arg(item.path));
    char buffer[64 * 1024];
    qint64 written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(in.get(), buffer, sizeof buffer);
        if (got < 0)
            throw HttpError(400, QStringLiteral("Damaged archive data in %1").arg(item.path));
        if (got == 0)
            break;
        written += got;
        if (written > item.size)
            throw HttpError(400, QStringLiteral("%1 unpacks to more than its declared %2 bytes")
                                     .arg(item.path, QString::number(item.size)));
        if (out.write(buffer, got) != got)
            throw HttpError(500, QStringLiteral("Cannot unpack %1").arg(item.path));
        hash.add(QByteArrayView(buffer, got));
    }
    if (written != item.size)
        throw HttpError(400, QStringLiteral("%1 unpacks to %2 bytes, not its declared %3")
                                 .arg(item.path, QString::number(written), QString::number(item.size)));
    return hash.finish();
}
} // namespace

QList<std::pair<QString, QString>> unpackWorkspaceArchive(Repository &repository, const QString &workspace,
                                                          const QString &zipFile, const ArchiveLimits &limits,
                                                          const QHash<QString, Precondition> &preconditions)
{
    if (!SyncPaths::isSafeName(workspace))
        throw HttpError(400, QStringLiteral("Invalid workspace name"));
    const auto archive = openArchive(zipFile);
    qsizetype namesLength = 0;
    const QList<Item> items = listEntries(archive.get(), QFileInfo(zipFile).size(), limits, namesLength);
    checkClashes(repository, workspace, items, namesLength, limits.maxEntries);
    qint64 total = 0;
    QStringList replaced;
    QSet<QString> files;
    for (const Item &item : items)
        if (!item.folder) {
            total += item.size;
            replaced << workspace + QLatin1Char('/') + item.path;
            files.insert(item.path);
        }
    for (auto it = preconditions.cbegin(); it != preconditions.cend(); ++it)
        if (!files.contains(it.key()))
            throw HttpError(400, QStringLiteral("A precondition names %1, which is no file of the archive").arg(it.key()));
    repository.ensureRoom(limits.quota, total, replaced);

    QDir().mkpath(repository.tempDir());
    QTemporaryDir staging(repository.tempDir() + QStringLiteral("/archive-XXXXXX"));
    if (!staging.isValid())
        throw HttpError(500, QStringLiteral("Cannot create a staging folder"));
    const QString prefix = workspace + QLatin1Char('/');
    QList<Repository::Placement> placements;
    QStringList staged;
    QStringList folders{workspace};
    for (const Item &item : items) {
        if (item.folder) {
            folders << prefix + item.path;
            continue;
        }
        const QString stagedPath = staging.filePath(QString::number(placements.size()));
        const QString digest = unpackEntry(archive.get(), item, stagedPath);
        placements.append({stagedPath, prefix + item.path, digest, item.modified, preconditions.value(item.path)});
        staged << stagedPath;
    }
    Repository::syncToDisk(staged);

    // Everything passed: only now does the workspace change, unless an entry is stale by then.
    QStringList versions;
    try {
        versions = repository.placeFiles(placements, folders, true, true);
    } catch (const StaleError &error) {
        QStringList stale;
        for (const QString &path : error.stalePaths())
            stale << path.mid(prefix.size());
        throw StaleError(error.message(), stale);
    }
    QList<std::pair<QString, QString>> placed;
    for (qsizetype i = 0; i < placements.size(); ++i)
        placed.append({placements[i].serverPath.mid(prefix.size()), versions[i]});
    return placed;
}
