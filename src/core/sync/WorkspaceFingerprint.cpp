/*
 * Turns a workspace folder into a path-sorted list of its files and folders, encodes that list as
 * the local fingerprint text, and can store the text with a time as the folder's record. The
 * listing blocks and goes to a worker thread; encoding and the record's write follow in the
 * coroutine once the list is back. Both coroutines that make a fingerprint log a failure and
 * rethrow it, so the caller still sees it.
 */
#include "WorkspaceFingerprint.h"

#include "TreeWalk.h"
#include "WorkspaceHashData.h"
#include "core/util/AtomicFile.h"
#include "core/util/Error.h"
#include "core/util/FileNames.h"
#include "core/util/Log.h"
#include "core/util/WorkerThread.h"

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
// Expects a path without a trailing slash: "/a/b" gives "b", but "/a/b/" gives an empty name.
QString nameOf(const QString &workspaceFolder)
{
    return QFileInfo(workspaceFolder).fileName();
}

} // namespace

bool shouldIgnorePath(const QString &relativePath)
{
    return TreeWalk::isIgnored(relativePath);
}

QList<MetadataEntry> collectNow(const QString &workspaceFolder, bool withSize)
{
    QList<MetadataEntry> entries;
    TreeWalk::walk(workspaceFolder, true, [&entries, withSize](const TreeWalk::Item &item) {
        if (item.ignored)
            return;
        // Whatever is not a regular file by its status, and every linkOnly item, is recorded with
        // the directory type.
        const bool isFile = !item.linkOnly && S_ISREG(item.status.st_mode);
        MetadataEntry entry;
        entry.path = item.path;
        entry.type = isFile ? MetadataEntry::fileType : MetadataEntry::directoryType;
        // Seconds and nanoseconds become whole milliseconds, the rest cut off: 12 s and 345678901
        // ns give 12345.
        entry.modified = MetadataEntry::modifiedText(qint64(item.status.st_mtim.tv_sec) * 1000 +
                                                     item.status.st_mtim.tv_nsec / 1000000);
        if (withSize && isFile)
            entry.size = item.status.st_size;
        entries.append(std::move(entry));
    });
    // Entries arrive in walk order; sorting makes the result independent of it.
    Fingerprint::sortByPath(entries);
    return entries;
}

QCoro::Task<QList<MetadataEntry>> collect(QString workspaceFolder, bool withSize)
{
    // The parameters are taken by value so that the coroutine's frame holds them while the worker
    // runs.
    co_return co_await onWorkerThread(&collectNow, workspaceFolder, withSize);
}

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

QCoro::Task<void> writeLocalRecord(QString workspaceFolder)
{
    const QString name = nameOf(workspaceFolder);
    try {
        // The fingerprint is made before ".config" is created, as the record describes the
        // workspace that reached the server.
        QList<MetadataEntry> entries = co_await collect(workspaceFolder, false);
        const QString fingerprint = Fingerprint::encodeLocal(std::move(entries));
        // The folder may have vanished while the coroutine waited for the listing, so it is
        // checked again before anything is written.
        if (!QFileInfo(workspaceFolder).isDir())
            throw NimbrelError(QStringLiteral("Workspace directory not found: %1").arg(name));
        // The time is taken after the listing, so "generatedAt" is the moment of writing, not of
        // the scan.
        writeFileAtomically(WorkspaceHashData::filePath(workspaceFolder),
                            encodeRecord(fingerprint, name, QDateTime::currentDateTime()));
        logLine(QStringLiteral("Generated and saved workspace hash for %1").arg(name));
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error saving workspace hash for %1: %2").arg(name, errorText(error)));
        throw;
    }
}

} // namespace WorkspaceFingerprint
