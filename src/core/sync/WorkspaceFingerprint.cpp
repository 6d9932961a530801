#include "WorkspaceFingerprint.h"

#include "ReconcilePlan.h"
#include "WorkspaceHashData.h"
#include "util/AtomicFile.h"
#include "util/Error.h"
#include "util/FileNames.h"
#include "util/Log.h"
#include "util/WorkerThread.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WorkspaceFingerprint {

namespace {

// Texts that keep a path out wherever they stand in it.
const char *const ignoredParts[] = {".git", "node_modules", ".vscode", ".idea"};

bool holdsIgnoredPart(QStringView path)
{
    for (const char *part : ignoredParts)
        if (path.contains(QLatin1String(part)))
            return true;
    return false;
}

// The rules that look at the last component only: temporary and swap files, and ignored names.
bool hasIgnoredName(QStringView name)
{
    static const char *const extensions[] = {".tmp", ".temp", ".swp", ".swo"};
    static const char *const names[] = {".git", "node_modules", ".vscode", ".idea", ".workspace"};
    const QStringView extension = extensionOf(name);
    for (const char *each : extensions)
        if (extension.compare(QLatin1String(each), Qt::CaseInsensitive) == 0)
            return true;
    for (const char *each : names)
        if (name == QLatin1String(each))
            return true;
    return false;
}

qint64 modifiedMSecs(const struct stat &status)
{
    return qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

// One recursive pass with readdir and fstatat relative to each open folder: no path is built
// or resolved twice, which keeps a large workspace's listing close to the cost of its stat calls.
class Collector {
public:
    explicit Collector(bool withSize) : _withSize(withSize) {}

    QList<MetadataEntry> entries;

    // Lists the whole tree below the open folder top, and closes it.
    void run(int top)
    {
        struct stat status;
        if (fstat(top, &status) == 0)
            _open.insert({status.st_dev, status.st_ino});
        walk(top, QString());
    }

private:
    void walk(int folder, const QString &prefix)
    {
        DIR *listing = fdopendir(folder); // owns folder from here on
        if (!listing) {
            const QString error = failure(QStringLiteral("Cannot list"), prefix);
            ::close(folder);
            throw NimbrelError(error);
        }
        struct Closer {
            DIR *listing;
            ~Closer() { closedir(listing); }
        } closer{listing};
        const int fd = dirfd(listing);
        while (true) {
            errno = 0;
            const dirent *item = readdir(listing);
            if (!item) {
                if (errno != 0)
                    throw NimbrelError(failure(QStringLiteral("Cannot list"), prefix));
                return;
            }
            const char *name = item->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            visit(fd, name, prefix);
        }
    }

    // The folder's path (prefix) never holds an ignored text, and no such text holds a "/", so
    // the rules need look at the new name only.
    void visit(int folder, const char *name, const QString &prefix)
    {
        const QString path = joined(prefix, name);
        const QStringView fileName = QStringView(path).mid(prefix.size());
        // Below an ignored text every path holds it too; below an ignored name it need not.
        if (holdsIgnoredPart(fileName))
            return;
        const bool ignored = hasIgnoredName(fileName);
        struct stat status;
        bool linkOnly = false;
        if (fstatat(folder, name, &status, 0) != 0) {
            // A broken link (or a loop of links) is described by the link itself.
            if ((errno != ENOENT && errno != ELOOP) || fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    return; // removed while the listing ran
                throw NimbrelError(failure(QStringLiteral("Cannot read the status of"), path));
            }
            linkOnly = true;
        }
        const bool isFile = !linkOnly && S_ISREG(status.st_mode);
        if (!ignored) {
            MetadataEntry entry;
            entry.path = path;
            entry.type = isFile ? MetadataEntry::fileType : MetadataEntry::directoryType;
            entry.modified = MetadataEntry::modifiedText(modifiedMSecs(status));
            if (_withSize && isFile)
                entry.size = status.st_size;
            entries.append(std::move(entry));
        }
        if (linkOnly || !S_ISDIR(status.st_mode))
            return;
        // A link back to a folder above would list it again and again.
        const std::pair<dev_t, ino_t> id{status.st_dev, status.st_ino};
        if (_open.contains(id))
            return;
        const int child = openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (child < 0)
            throw NimbrelError(failure(QStringLiteral("Cannot list"), path));
        _open.insert(id);
        walk(child, path + u'/');
        _open.remove(id);
    }

    // prefix + name in one allocation where the name is ASCII, as most are.
    static QString joined(const QString &prefix, const char *name)
    {
        const qsizetype length = qsizetype(std::strlen(name));
        if (!std::all_of(name, name + length, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return prefix + QFile::decodeName(name);
        QString path;
        path.reserve(prefix.size() + length);
        path += prefix;
        path += QLatin1String(name, length);
        return path;
    }

    static QString failure(const QString &what, const QString &path)
    {
        const QString cause = qt_error_string(errno);
        return QStringLiteral("%1 %2: %3").arg(what, path.isEmpty() ? QStringLiteral(".") : path, cause);
    }

    bool _withSize;
    QSet<std::pair<dev_t, ino_t>> _open; // the folders being listed, from the top down
};

QString nameOf(const QString &workspaceFolder)
{
    return QFileInfo(workspaceFolder).fileName();
}

} // namespace

bool shouldIgnorePath(const QString &relativePath)
{
    return hasIgnoredName(QStringView(relativePath).mid(relativePath.lastIndexOf(u'/') + 1)) ||
           holdsIgnoredPart(relativePath);
}

QList<MetadataEntry> collectNow(const QString &workspaceFolder, bool withSize)
{
    const int top = workspaceFolder.isEmpty()
                        ? -1
                        : ::open(QFile::encodeName(workspaceFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0)
        throw NimbrelError(QStringLiteral("Workspace directory not found: %1").arg(nameOf(workspaceFolder)));
    Collector collector(withSize);
    collector.run(top);
    Fingerprint::sortByPath(collector.entries);
    return std::move(collector.entries);
}

QCoro::Task<QList<MetadataEntry>> collect(QString workspaceFolder, bool withSize)
{
    co_return co_await onWorkerThread(&collectNow, workspaceFolder, withSize);
}

namespace {
// The entries with the unsettled paths as the last sync left them (absent when it had none):
// what did not reach the other side must not count as agreed on.
QList<MetadataEntry> keepingLastSync(QList<MetadataEntry> entries, const QString &workspaceFolder,
                                     const QSet<QString> &unsettledPaths)
{
    entries.removeIf([&](const MetadataEntry &entry) { return unsettledPaths.contains(entry.path); });
    if (const auto last = lastSyncEntries(workspaceFolder))
        for (const MetadataEntry &entry : *last)
            if (unsettledPaths.contains(entry.path))
                entries << entry;
    return entries;
}
} // namespace

QCoro::Task<QString> generate(QString workspaceFolder)
{
    try {
        QList<MetadataEntry> entries = co_await collect(workspaceFolder, false);
        co_return Fingerprint::encodeLocal(std::move(entries));
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error in generating workspace hash for %1: %2")
                    .arg(nameOf(workspaceFolder), errorText(error)));
        throw;
    }
}

QByteArray encodeRecord(const QString &fingerprint, const QString &workspaceName, const QDateTime &now)
{
    OrderedJson record = OrderedJson::object();
    record["hash"] = toStdString(fingerprint);
    record["workspaceName"] = toStdString(workspaceName);
    // The clock has milliseconds only, so the microsecond digits would always be zero: left out.
    record["generatedAt"] = toStdString(now.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    record["version"] = "1.0";
    return dumpCompactJson(record);
}

QCoro::Task<void> writeLocalRecord(QString workspaceFolder, QSet<QString> unsettledPaths)
{
    const QString name = nameOf(workspaceFolder);
    try {
        // The fingerprint is made before ".config" is created, as the record describes the
        // workspace that reached the server.
        QList<MetadataEntry> entries = co_await collect(workspaceFolder, false);
        if (!unsettledPaths.isEmpty())
            entries = keepingLastSync(std::move(entries), workspaceFolder, unsettledPaths);
        const QString fingerprint = Fingerprint::encodeLocal(std::move(entries));
        if (!QFileInfo(workspaceFolder).isDir())
            throw NimbrelError(QStringLiteral("Workspace directory not found: %1").arg(name));
        writeFileAtomically(WorkspaceHashData::filePath(workspaceFolder),
                            encodeRecord(fingerprint, name, QDateTime::currentDateTime()));
        logLine(QStringLiteral("Generated and saved workspace hash for %1").arg(name));
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error saving workspace hash for %1: %2").arg(name, errorText(error)));
        throw;
    }
}

std::optional<QList<MetadataEntry>> lastSyncEntries(const QString &workspaceFolder)
{
    const std::optional<OrderedJson> record = WorkspaceHashData::read(workspaceFolder);
    if (!record)
        return std::nullopt;
    try {
        return Fingerprint::decodeLocal(requiredString(*record, "hash"));
    } catch (const NimbrelError &error) {
        logLine(QStringLiteral("The record of the last sync of %1 cannot be read: %2")
                    .arg(nameOf(workspaceFolder), error.message()));
        return std::nullopt;
    }
}

bool inStep(const QString &localFingerprint, const QString &serverFingerprint)
{
    return ReconcilePlan::make(Fingerprint::decodeLocal(localFingerprint),
                               Fingerprint::decodeServer(serverFingerprint), std::nullopt, QDateTime())
        .isEmpty();
}

} // namespace WorkspaceFingerprint
