// The whole-workspace operations of FileSyncService: comparison, reconciliation, workspace
// download and upload. Each waits for one item before starting the next, so their transfers
// never overlap; a failed item is reported and the others go on.
#include "FileSyncService.h"

#include "storage/AppConfigService.h"
#include "storage/FileManager.h"
#include "sync/AuthService.h"
#include "sync/ReconcilePlan.h"
#include "sync/SyncPaths.h"
#include "sync/SyncProtocol.h"
#include "sync/WebSocketFileService.h"
#include "sync/WorkspaceArchive.h"
#include "sync/WorkspaceFingerprint.h"
#include "sync/WorkspaceHashData.h"
#include "util/FileSize.h"
#include "util/Log.h"
#include "util/WorkerThread.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <deque>

namespace {
using Kind = SyncAction::Kind;
// Small uploads a reconciliation keeps going at once.
constexpr std::size_t kUploadsInFlight = 4;

QString localForm(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Gives a file a modification time.
void setModified(const QString &path, const QDateTime &time)
{
    QFile file(path);
    if (!file.open(QIODevice::Append) || !file.setFileTime(time, QFileDevice::FileModificationTime))
        throw NimbrelError(QStringLiteral("Cannot set the time of %1: %2").arg(localForm(path), file.errorString()));
}

// Keeps a copy of a file under a new name, with the original's modification time, so that the
// copy syncs as the version it was.
void keepCopy(const QString &from, const QString &to)
{
    if (QFileInfo::exists(to))
        throw NimbrelError(QStringLiteral("%1 already exists").arg(localForm(to)));
    QFile source(from);
    if (!source.copy(to))
        throw NimbrelError(
            QStringLiteral("Cannot copy %1 to %2: %3").arg(localForm(from), localForm(to), source.errorString()));
    setModified(to, QFileInfo(from).lastModified());
}

QList<SyncAction> planNow(const QList<MetadataEntry> &local, const QList<MetadataEntry> &server,
                          const std::optional<QList<MetadataEntry>> &base)
{
    return ReconcilePlan::make(local, server, base, QDateTime::currentDateTime());
}
} // namespace

QString WorkspaceSyncReport::failureText() const
{
    if (failures.isEmpty())
        return {};
    if (failures.size() == 1)
        return QStringLiteral("1 item could not be synced: ") + failures.first();
    return QStringLiteral("%1 items could not be synced; the first: %2").arg(failures.size()).arg(failures.first());
}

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

QCoro::Task<std::optional<QString>> FileSyncService::_serverFingerprint(QString workspaceName)
{
    const HttpConfig config = co_await _getHttpConfig();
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

QCoro::Task<WorkspaceSyncReport> FileSyncService::syncWorkspace(QString workspaceName)
{
    // A second request while one runs gets the running one's outcome.
    if (_syncing.contains(workspaceName)) {
        while (_syncing.contains(workspaceName))
            co_await qCoro(this, &FileSyncService::workspaceSyncFinished);
        if (_lastSyncErrors.contains(workspaceName))
            throw NimbrelError(_lastSyncErrors.value(workspaceName));
        co_return _lastReports.value(workspaceName);
    }

    _syncing.insert(workspaceName);
    emit workspaceSyncStarted(workspaceName);
    WorkspaceSyncReport report;
    QString failure;
    try {
        bool sessionExpired = false;
        try {
            report = co_await _syncOnce(workspaceName);
        } catch (const SyncError &error) {
            if (error.status() != 401)
                throw;
            sessionExpired = true;
        }
        // An expired session is renewed once with the stored account.
        if (sessionExpired)
            report = co_await _syncOnce(workspaceName);
        if (!report.succeeded())
            failure = report.failureText();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    _lastReports.insert(workspaceName, report);
    if (failure.isEmpty())
        _lastSyncErrors.remove(workspaceName);
    else
        _lastSyncErrors.insert(workspaceName, failure);
    _syncing.remove(workspaceName);
    emit workspaceSyncFinished(workspaceName);
    if (!failure.isEmpty())
        throw NimbrelError(failure);
    co_return report;
}

QCoro::Task<WorkspaceSyncReport> FileSyncService::_syncOnce(QString workspaceName)
{
    const QString folder = co_await _requireFolder(workspaceName);
    // The record of this sync goes into ".config"; made now, the folder travels with this sync
    // instead of making the next one look like a change.
    QDir().mkpath(folder + QStringLiteral("/.config"));
    QList<MetadataEntry> local = co_await WorkspaceFingerprint::collect(folder, true);
    const std::optional<QString> fingerprint = co_await _serverFingerprint(workspaceName);
    QList<MetadataEntry> server;
    if (fingerprint) {
        const QString text = *fingerprint;
        try {
            server = co_await onWorkerThread(&Fingerprint::decodeServer, text);
        } catch (const std::exception &error) {
            throw NimbrelError(QStringLiteral("The server's description of %1 cannot be read: %2")
                                   .arg(workspaceName, errorText(error)));
        }
    } else {
        logLine(QStringLiteral("The server holds no copy of workspace ") + workspaceName +
                QStringLiteral(" yet; sending it"));
    }
    co_return co_await _syncWorkspaceDifferences(workspaceName, folder, std::move(local), std::move(server));
}

QCoro::Task<WorkspaceSyncReport> FileSyncService::_syncWorkspaceDifferences(QString workspaceName, QString folder,
                                                                            QList<MetadataEntry> local,
                                                                            QList<MetadataEntry> server)
{
    logLine(QStringLiteral("Starting detailed sync for workspace: ") + workspaceName);
    const auto base = WorkspaceFingerprint::lastSyncEntries(folder);
    const QList<SyncAction> actions = co_await onWorkerThread(&planNow, local, server, base);

    WorkspaceSyncReport report;
    QSet<QString> unsettled;
    QSet<QString> copiesNotKept;
    const auto settle = [&](const SyncAction &action, const QString &failure) {
        if (!failure.isNull()) {
            report.failures << action.path + QStringLiteral(": ") + failure;
            unsettled.insert(action.path);
            if (!action.conflictPath.isEmpty())
                copiesNotKept.insert(action.conflictPath);
            return;
        }
        switch (action.kind) {
        case Kind::createServerFolder:
        case Kind::upload:
            ++report.uploaded;
            break;
        case Kind::createLocalFolder:
        case Kind::download:
            ++report.downloaded;
            break;
        case Kind::keepLocalCopyThenDownload:
        case Kind::keepServerCopyThenUpload:
            ++report.conflicts;
            break;
        case Kind::refused:
            break;
        }
    };
    // Small files go up a few at a time, so one request's round trip hides behind another's;
    // everything else goes alone, after the uploads in flight.
    std::deque<std::pair<const SyncAction *, QCoro::Task<QString>>> inFlight;
    for (const SyncAction &action : actions) {
        // The upload of a conflict copy that could not be made.
        if (copiesNotKept.contains(action.path))
            continue;
        const bool together = action.kind == Kind::upload && !action.overChannel;
        while (!inFlight.empty() && (!together || inFlight.size() >= kUploadsInFlight)) {
            auto [done, task] = std::move(inFlight.front());
            inFlight.pop_front();
            settle(*done, co_await std::move(task));
        }
        if (together)
            inFlight.emplace_back(&action, _carryOutReported(action, workspaceName, folder));
        else
            settle(action, co_await _carryOutReported(action, workspaceName, folder));
    }
    while (!inFlight.empty()) {
        auto [done, task] = std::move(inFlight.front());
        inFlight.pop_front();
        settle(*done, co_await std::move(task));
    }

    try {
        co_await WorkspaceFingerprint::writeLocalRecord(folder, unsettled);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error syncing workspace differences for ") + workspaceName + QStringLiteral(": ") +
                errorText(error));
        throw;
    }
    if (actions.isEmpty())
        logLine(QStringLiteral("Workspace ") + workspaceName + QStringLiteral(" is already in sync, updated timestamp"));
    logLine(QStringLiteral("Sync completed for workspace: ") + workspaceName);
    logLine(QStringLiteral("Downloaded: %1 items").arg(report.downloaded));
    logLine(QStringLiteral("Uploaded: %1 items").arg(report.uploaded));
    logLine(QStringLiteral("Resolved conflicts: %1 items").arg(report.conflicts));
    if (!report.succeeded())
        logLine(QStringLiteral("Failed: %1 items").arg(report.failures.size()));
    emit changeReachedServer(workspaceName);
    co_return report;
}

QCoro::Task<QString> FileSyncService::_carryOutReported(const SyncAction &action, QString workspaceName,
                                                       QString folder)
{
    try {
        co_await _carryOut(action, workspaceName, folder);
    } catch (const std::exception &error) {
        co_return errorText(error);
    }
    co_return QString();
}

QCoro::Task<> FileSyncService::_carryOut(const SyncAction &action, QString workspaceName, QString folder)
{
    const bool onBothSides = !action.local.path.isEmpty() && !action.server.path.isEmpty();
    switch (action.kind) {
    case Kind::refused:
        logLine(QStringLiteral("Refused the entry ") + action.path + QStringLiteral(" from the server: ") +
                action.error);
        throw NimbrelError(action.error);
    case Kind::createServerFolder:
    case Kind::upload:
        if (onBothSides)
            logLine(QStringLiteral("Local version is newer for ") + action.path + QStringLiteral(", uploading..."));
        co_await _uploadItemWithSizeCheck(workspaceName, folder, action.local);
        co_return;
    case Kind::createLocalFolder:
    case Kind::download:
        if (onBothSides)
            logLine(QStringLiteral("Server version is newer for ") + action.path + QStringLiteral(", downloading..."));
        co_await _downloadItemWithSizeCheck(workspaceName, folder, action.server);
        co_return;
    case Kind::keepLocalCopyThenDownload:
        logLine(QStringLiteral("Changed on both sides: ") + action.path + QStringLiteral("; the local version is kept as ") +
                action.conflictPath);
        keepCopy(folder + u'/' + action.path, folder + u'/' + action.conflictPath);
        co_await _downloadItemWithSizeCheck(workspaceName, folder, action.server);
        co_return;
    case Kind::keepServerCopyThenUpload:
        logLine(QStringLiteral("Changed on both sides: ") + action.path +
                QStringLiteral("; the server's version is kept as ") + action.conflictPath);
        co_await _downloadItemWithSizeCheck(workspaceName, folder, action.server, folder + u'/' + action.conflictPath);
        co_await _uploadItemWithSizeCheck(workspaceName, folder, action.local);
        co_return;
    }
}

QCoro::Task<> FileSyncService::_uploadItemWithSizeCheck(QString workspaceName, QString folder,
                                                        MetadataEntry localEntry)
{
    const QString fullPath = folder + u'/' + localEntry.path;
    const QString shown = localForm(localEntry.path);
    try {
        if (localEntry.isDirectory()) {
            co_await _createDirectoryOnServer(fullPath, workspaceName);
            logLine(QStringLiteral("Created directory on server: ") + shown);
            co_return;
        }
        const qint64 size = QFileInfo(fullPath).size();
        if (SyncProtocol::isLargeFile(size)) {
            logLine(QStringLiteral("File ") + shown + QStringLiteral(" is ") + formatMegabytes(size) +
                    QStringLiteral(", using WebSocket for upload"));
            co_await _sendFile(fullPath, workspaceName, true);
        } else {
            co_await _uploadFile(fullPath, workspaceName);
            logLine(QStringLiteral("Uploaded file via HTTP: ") + shown);
        }
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error uploading item ") + localEntry.path + QStringLiteral(": ") + errorText(error));
        throw;
    }
}

QCoro::Task<> FileSyncService::_downloadItemWithSizeCheck(QString workspaceName, QString folder,
                                                          MetadataEntry serverEntry, QString targetPath)
{
    const QString shown = localForm(serverEntry.path);
    try {
        const QString problem = SyncPaths::problem(serverEntry.path);
        if (!problem.isEmpty())
            throw NimbrelError(QStringLiteral("Refused the path %1 from the server: %2").arg(serverEntry.path, problem));
        const QString fullPath = targetPath.isEmpty() ? folder + u'/' + serverEntry.path : targetPath;
        if (serverEntry.isDirectory()) {
            if (!QFileInfo(fullPath).isDir()) {
                if (!QDir().mkpath(fullPath))
                    throw NimbrelError(QStringLiteral("Cannot create the folder ") + localForm(fullPath));
                logLine(QStringLiteral("Created directory: ") + shown);
            }
            co_return;
        }
        if (SyncProtocol::isLargeFile(serverEntry.size)) {
            logLine(QStringLiteral("File ") + shown + QStringLiteral(" is ") +
                    formatMegabytes(serverEntry.size) + QStringLiteral(", using WebSocket for download"));
            co_await _downloadFileWithWebSocket(workspaceName, serverEntry, fullPath);
        } else {
            co_await _downloadFile(serverEntry.path, workspaceName, serverEntry.modified, fullPath);
            logLine(QStringLiteral("Downloaded file via HTTP: ") + shown);
        }
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error downloading item ") + serverEntry.path + QStringLiteral(": ") + errorText(error));
        throw;
    }
}

QCoro::Task<> FileSyncService::_downloadFileWithWebSocket(QString workspaceName, MetadataEntry serverEntry,
                                                          QString localPath)
{
    const QString shown = localForm(serverEntry.path);
    QString failure;
    try {
        if (!_channel)
            throw NimbrelError(QStringLiteral("The file-transfer channel is not available"));
        co_await _channel->downloadFile(workspaceName + u'/' + serverEntry.path, localPath);
        if (!serverEntry.modified.isEmpty())
            setModified(localPath, WorkspaceHashData::parseGeneratedAt(serverEntry.modified));
        logLine(QStringLiteral("Downloaded file via WebSocket: ") + shown);
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    logLine(QStringLiteral("WebSocket download failed for ") + shown + QStringLiteral(", falling back to HTTP: ") +
            failure);
    co_await _downloadFile(serverEntry.path, workspaceName, serverEntry.modified, localPath);
}

QCoro::Task<WorkspaceSyncReport> FileSyncService::downloadWorkspace(QString workspaceName)
{
    WorkspaceSyncReport report;
    try {
        co_await _getHttpConfig();
        if (!SyncPaths::isSafeName(workspaceName))
            throw NimbrelError(QStringLiteral("Invalid workspace name: ") + workspaceName);
        // Always the application folder's workspace, even when an imported folder has the name.
        const QString folder = _files.appFolder() + u'/' + workspaceName;
        if (!QDir().mkpath(folder))
            throw NimbrelError(QStringLiteral("Cannot create the folder ") + localForm(folder));
        const std::optional<QString> fingerprint = co_await _serverFingerprint(workspaceName);
        if (!fingerprint)
            throw NimbrelError(QStringLiteral("The server holds no workspace named ") + workspaceName);
        const QString text = *fingerprint;
        const QList<MetadataEntry> entries =
            co_await onWorkerThread(&Fingerprint::decodeServer, text);
        logLine(QStringLiteral("Found %1 files to download in workspace: %2").arg(entries.size()).arg(workspaceName));

        QSet<QString> unsettled;
        for (const MetadataEntry &entry : entries) {
            // The local listing never shows these, so fetching them would repeat at every sync.
            if (WorkspaceFingerprint::shouldIgnorePath(entry.path))
                continue;
            try {
                co_await _downloadItemWithSizeCheck(workspaceName, folder, entry, folder + u'/' + entry.path);
                ++report.downloaded;
            } catch (const std::exception &error) {
                logLine(QStringLiteral("Error in downloading ") + localForm(entry.path) + QStringLiteral(": ") +
                        errorText(error));
                report.failures << entry.path + QStringLiteral(": ") + errorText(error);
                unsettled.insert(entry.path);
            }
        }
        co_await _files.openAppFolder();
        co_await WorkspaceFingerprint::writeLocalRecord(folder, unsettled);
        if (report.succeeded())
            logLine(QStringLiteral("Workspace ") + workspaceName + QStringLiteral(" downloaded successfully"));
        else
            logLine(QStringLiteral("Workspace %1 downloaded; %2 items failed").arg(workspaceName).arg(unsettled.size()));
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error in downloading workspace: ") + errorText(error));
        throw;
    }
    co_return report;
}

QCoro::Task<QStringList> FileSyncService::downloadMissingSyncedWorkspaces()
{
    QStringList fetched;
    if (!_auth.isLoggedIn())
        co_return fetched;
    QStringList missing;
    try {
        for (const QString &name : _config.getSyncedWorkspaces())
            if (!(co_await getWorkspaceDirectory(name)))
                missing << name;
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

QCoro::Task<> FileSyncService::uploadWorkspaceAsZip(QString workspaceName)
{
    try {
        co_await _getHttpConfig();
        const QString folder = co_await _requireFolder(workspaceName);
        const WorkspaceArchiveResult archive = co_await WorkspaceArchive::create(folder, workspaceName);
        // The archive and its scratch folder go whatever happens to the upload.
        const auto removeArchive = qScopeGuard([zip = archive.zipFile] {
            QFile::remove(zip);
            QDir().rmdir(QFileInfo(zip).absolutePath());
        });
        co_await uploadWorkspaceArchive(workspaceName, archive.zipFile);
        logLine(QStringLiteral("Workspace ") + workspaceName + QStringLiteral(" zip uploaded successfully"));
        QSet<QString> unsent;
        if (!archive.largeFiles.isEmpty()) {
            logLine(QStringLiteral("Uploading %1 large files via WebSocket...").arg(archive.largeFiles.size()));
            unsent = co_await _uploadLargeFilesViaWebSocket(archive.largeFiles, workspaceName);
        }
        co_await WorkspaceFingerprint::writeLocalRecord(folder, unsent);
        if (!unsent.isEmpty())
            throw NimbrelError(QStringLiteral("%1 of the files left out of the archive could not be sent")
                                   .arg(unsent.size()));
        logLine(QStringLiteral("Workspace ") + workspaceName + QStringLiteral(" uploaded completely"));
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error uploading workspace as zip: ") + errorText(error));
        throw;
    }
}

QCoro::Task<QSet<QString>> FileSyncService::_uploadLargeFilesViaWebSocket(QList<LargeFileRecord> largeFiles,
                                                                         QString workspaceName)
{
    QSet<QString> unsent;
    for (const LargeFileRecord &record : largeFiles) {
        logLine(QStringLiteral("Uploading large file via WebSocket: ") + record.path + QStringLiteral(" (") +
                formatMegabytes(record.size) + u')');
        try {
            co_await _sendFile(record.localPath, workspaceName, true);
            logLine(QStringLiteral("Successfully uploaded large file via WebSocket: ") + record.path);
        } catch (const std::exception &error) {
            logLine(QStringLiteral("WebSocket error for ") + record.path + QStringLiteral(": ") + errorText(error));
            unsent.insert(record.path);
        }
    }
    co_return unsent;
}
