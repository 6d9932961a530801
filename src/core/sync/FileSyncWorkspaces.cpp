// The whole-workspace operations of FileSyncService: comparison, reconciliation, workspace
// download and upload. Each waits for one item before starting the next, so their transfers
// never overlap; a failed item is reported and the others go on.
#include "FileSyncService.h"

#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/sync/AuthService.h"
#include "core/sync/ReconcilePlan.h"
#include "core/sync/SyncPaths.h"
#include "core/sync/SyncProtocol.h"
#include "core/sync/WebSocketFileService.h"
#include "core/sync/WorkspaceArchive.h"
#include "core/sync/WorkspaceFingerprint.h"
#include "core/sync/WorkspaceHashData.h"
#include "core/util/FileSize.h"
#include "core/util/Log.h"
#include "core/util/WorkerThread.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <deque>

namespace {
QString localForm(const QString &path)
{
    return QDir::toNativeSeparators(path);
}
} // namespace

// Only the first failure is quoted, so the message stays short however many items failed. Three
// failures give "3 items could not be synced; the first: ..." and none gives an empty text.
QString WorkspaceSyncReport::failureText() const
{
    if (failures.isEmpty())
        return {};
    if (failures.size() == 1)
        return QStringLiteral("1 item could not be synced: ") + failures.first();
    // The count is filled in first. A "%1" inside the failure's own text is therefore never taken
    // for a place marker.
    return QStringLiteral("%1 items could not be synced; the first: %2").arg(failures.size()).arg(failures.first());
}

// Turns "no such folder" into an exception, so callers can use the returned path without testing
// it.
QCoro::Task<QString> FileSyncService::_requireFolder(QString workspaceName)
{
    const std::optional<QString> folder = co_await getWorkspaceDirectory(workspaceName);
    if (!folder)
        throw NimbrelError(QStringLiteral("Workspace directory not found: ") + workspaceName);
    co_return *folder;
}

QCoro::Task<QString> FileSyncService::generateWorkspaceHash(QString workspaceName)
{
    const QString folder = co_await _requireFolder(workspaceName);
    co_return co_await WorkspaceFingerprint::generate(folder);
}

QCoro::Task<> FileSyncService::updateWorkspaceHash(QString workspaceName)
{
    const QString folder = co_await _requireFolder(workspaceName);
    co_await WorkspaceFingerprint::writeLocalRecord(folder);
}

// Gives the server's text undecoded. Status 404 is tested before _checkReply, which makes an
// unknown workspace an ordinary answer (none) instead of an error; other failures are reported
// through _handleError and then thrown on.
QCoro::Task<std::optional<QString>> FileSyncService::_serverFingerprint(QString workspaceName)
{
    const HttpConfig config = co_await _getHttpConfig();
    // The name is percent-encoded because it stands in the query: "R&D" is sent as "R%26D", where
    // a bare "&" would begin another parameter.
    QNetworkRequest request{QUrl(config.serverUrl + QLatin1String(SyncProtocol::fingerprintPath) +
                                 QStringLiteral("?name=") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(workspaceName)))};
    request.setRawHeader("Authorization", "Bearer " + config.token.toUtf8());
    auto sending = _http.send("GET", request);
    const HttpReply reply = co_await std::move(sending);
    if (reply.status == 404)
        co_return std::nullopt;
    try {
        _checkReply(reply);
    } catch (const std::exception &error) {
        _handleError(QStringLiteral("getting server workspace hash for ") + workspaceName, error);
        throw;
    }
    co_return reply.text();
}

// Asks the same address as _serverFingerprint but returns decoded entries, remembering them per
// workspace with the reply's tag. None means that the server answered 404.
QCoro::Task<std::optional<QList<MetadataEntry>>> FileSyncService::_serverListing(QString workspaceName)
{
    const HttpConfig config = co_await _getHttpConfig();
    QNetworkRequest request{QUrl(config.serverUrl + QLatin1String(SyncProtocol::fingerprintPath) +
                                 QStringLiteral("?name=") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(workspaceName)))};
    request.setRawHeader("Authorization", "Bearer " + config.token.toUtf8());
    const auto cached = _listings.constFind(workspaceName);
    // With an empty tag there is nothing to compare against, so the request goes out
    // unconditional.
    if (cached != _listings.constEnd() && !cached->tag.isEmpty())
        request.setRawHeader("If-None-Match", cached->tag);
    auto sending = _http.send("GET", request);
    const HttpReply reply = co_await std::move(sending);
    if (reply.status == 404) {
        // The remembered tag must go with the workspace; otherwise a later request would still
        // offer the tag of a listing the server no longer has.
        _listings.remove(workspaceName);
        co_return std::nullopt;
    }
    if (reply.status == 304 && cached != _listings.constEnd())
        co_return cached->entries;
    try {
        _checkReply(reply);
    } catch (const std::exception &error) {
        _handleError(QStringLiteral("getting server workspace hash for ") + workspaceName, error);
        throw;
    }
    const QString text = reply.text();
    QList<MetadataEntry> entries;
    try {
        // Base64 decoding, inflating and parsing all happen in this call, so a large listing is
        // handled on a worker thread.
        entries = co_await onWorkerThread(&Fingerprint::decodeServer, text);
    } catch (const std::exception &error) {
        throw NimbrelError(QStringLiteral("The server's description of %1 cannot be read: %2")
                               .arg(workspaceName, errorText(error)));
    }
    // The first file entry decides for the whole listing; folders say nothing about versions. A
    // listing without files leaves the flag as it was.
    for (const MetadataEntry &entry : std::as_const(entries))
        if (!entry.isDirectory()) {
            _serverKeepsVersions = !entry.version.isEmpty();
            break;
        }
    // Reached only after decoding succeeded, so an unreadable reply never replaces a good listing
    // or its tag.
    _listings.insert(workspaceName, Listing{reply.etag, entries});
    co_return entries;
}

// This is no read-only check: it runs a full reconciliation and answers whether there was nothing
// to do. Two uploads make the sum 2 and the answer false, although the sides may agree by then. An
// error also gives false, so false alone does not prove a difference.
QCoro::Task<bool> FileSyncService::compareWorkspaceHashes(QString workspaceName)
{
    try {
        const WorkspaceSyncReport report = co_await syncWorkspace(workspaceName);
        co_return report.downloaded + report.uploaded + report.conflicts == 0;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error comparing workspace hashes for ") + workspaceName + QStringLiteral(": ") +
                errorText(error));
        co_return false;
    }
}

// Puts a reconcile change into the workspace's queue and waits for its report. If an item failed
// it throws, but what was transferred before that stays transferred.
QCoro::Task<WorkspaceSyncReport> FileSyncService::syncWorkspace(QString workspaceName)
{
    QueuedChange change;
    change.kind = QueuedChange::Kind::reconcile;
    const WorkspaceSyncReport report = co_await _enqueueAndWait(workspaceName, change);
    if (!report.succeeded())
        throw NimbrelError(report.failureText());
    co_return report;
}

// Failures of single items come back in the report, unlike in syncWorkspace, which throws for
// them. Exceptions are left for what stops the download as a whole, such as a bad name or a
// workspace unknown to the server.
QCoro::Task<WorkspaceSyncReport> FileSyncService::downloadWorkspace(QString workspaceName)
{
    WorkspaceSyncReport report;
    try {
        // The result is not needed here; awaiting it first lets a failure end the download before
        // any folder is created.
        co_await _getHttpConfig();
        // The name becomes part of a path below, so it has to be checked before mkpath sees it.
        if (!SyncPaths::isSafeName(workspaceName) || workspaceName == QLatin1String(".config"))
            throw NimbrelError(QStringLiteral("Invalid workspace name: ") + workspaceName);
        // Always the application folder's workspace, even when an imported folder has the name.
        const QString folder = _files.appFolder() + u'/' + workspaceName;
        if (!QDir().mkpath(folder))
            throw NimbrelError(QStringLiteral("Cannot create the folder ") + localForm(folder));
        // Only the presence of a fingerprint matters here; its text is not used.
        const std::optional<QString> fingerprint = co_await _serverFingerprint(workspaceName);
        if (!fingerprint)
            throw NimbrelError(QStringLiteral("The server holds no workspace named ") + workspaceName);
        co_await _files.openAppFolder();
        // A comparison with nothing here fetches everything, and the journal learns each file.
        QueuedChange change;
        change.kind = QueuedChange::Kind::reconcile;
        report = co_await _enqueueAndWait(workspaceName, change);
        logLine(QStringLiteral("Workspace ") + workspaceName + QStringLiteral(" downloaded successfully"));
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error in downloading workspace: ") + errorText(error));
        throw;
    }
    co_return report;
}

// Works in two passes: it collects the synced names without a local folder, then asks the server
// for its list once, and only if a name is missing. A failed download is shown and the loop goes
// on, but a failure to fetch the server's list reaches the caller.
QCoro::Task<QStringList> FileSyncService::downloadMissingSyncedWorkspaces()
{
    QStringList fetched;
    if (!_auth.isLoggedIn())
        co_return fetched;
    QStringList missing;
    // If reading stops halfway, the names collected so far are still downloaded.
    try {
        for (const QString &name : _config.getSyncedWorkspaces()) {
            if (name == QLatin1String(".config"))
                continue;
            QCoro::Task<std::optional<QString>> finding = getWorkspaceDirectory(name);
            const std::optional<QString> directory = co_await finding;
            if (!directory)
                missing << name;
        }
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error reading synced workspaces: ") + errorText(error));
    }
    if (missing.isEmpty())
        co_return fetched;
    const QStringList onServer = co_await fetchServerWorkspaces();
    for (const QString &name : std::as_const(missing)) {
        if (!onServer.contains(name))
            continue;
        try {
            const WorkspaceSyncReport report = co_await downloadWorkspace(name);
            // Counted before the report is examined: a workspace with some failed items is in the
            // result too.
            fetched << name;
            if (report.succeeded())
                _files.showSnackBar(QStringLiteral("Workspace downloaded from the server: ") + name, false);
            else
                _files.showSnackBar(QStringLiteral("Workspace %1 downloaded, but %2").arg(name, report.failureText()),
                                    true);
        } catch (const std::exception &error) {
            _files.showSnackBar(QStringLiteral("Failed to download workspace %1: %2").arg(name, errorText(error)), true);
        }
    }
    co_return fetched;
}

// Sends what the archive took in one transfer, then lets syncWorkspace settle the rest: the large
// files left out of the archive and whatever the server refused.
QCoro::Task<> FileSyncService::uploadWorkspaceAsZip(QString workspaceName)
{
    try {
        co_await _getHttpConfig();
        WorkspaceQueue *queue = co_await _queueOf(workspaceName);
        const QString folder = queue->folder;
        const WorkspaceArchiveResult archive = co_await WorkspaceArchive::create(folder, workspaceName);
        // The archive and its scratch folder go whatever happens to the upload.
        const auto removeArchive = qScopeGuard([zip = archive.zipFile] {
            QFile::remove(zip);
            // rmdir removes only an empty folder, so the zip has to be deleted first.
            QDir().rmdir(QFileInfo(zip).absolutePath());
        });
        QHash<QString, QString> preconditions;
        for (const QString &path : archive.archived) {
            const std::optional<JournalRow> row = queue->journal->row(path);
            // Each archived file is sent with the version the journal last recorded. A file
            // journaled at version "7" gets "7"; one without a row, or whose row describes a
            // folder, gets "*".
            preconditions.insert(path, row && !row->isFolder ? row->version : QStringLiteral("*"));
        }
        bool stale = false;
        try {
            co_await uploadWorkspaceArchive(workspaceName, archive.zipFile, preconditions);
            logLine(QStringLiteral("Workspace ") + workspaceName + QStringLiteral(" zip uploaded successfully"));
        } catch (const SyncError &error) {
            // 412 is HTTP's "Precondition Failed". It is no reason to give up, since the
            // comparison below handles those files; any other status ends the upload.
            if (error.status() != 412)
                throw;
            stale = true;
        }
        if (stale)
            logLine(QStringLiteral("Files of %1 changed on the server since; they are compared one by one")
                        .arg(workspaceName));
        if (!archive.largeFiles.isEmpty())
            logLine(QStringLiteral("Uploading %1 large files via WebSocket...").arg(archive.largeFiles.size()));
        // The rest, and every conflict, by a comparison; the journal learns each file both sides hold.
        co_await syncWorkspace(workspaceName);
        logLine(QStringLiteral("Workspace ") + workspaceName + QStringLiteral(" uploaded completely"));
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error uploading workspace as zip: ") + errorText(error));
        throw;
    }
}
