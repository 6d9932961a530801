#pragma once

#include "sync/MetadataEntry.h"
#include "sync/SyncHttp.h"
#include "sync/WorkspaceSync.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <optional>

class AppConfigService;
class AuthService;
class FileManager;
class WebSocketFileService;
struct LargeFileRecord;
struct SyncAction;

// What bringing a workspace into step did.
struct WorkspaceSyncReport {
    int downloaded = 0; // files fetched and folders made here
    int uploaded = 0;   // files sent and folders made on the server
    int conflicts = 0;  // files changed on both sides, the other version kept beside
    QStringList failures; // one line per item that could not be brought into step

    bool succeeded() const { return failures.isEmpty(); }
    // "3 of 40 items could not be synced: <first failure>".
    QString failureText() const;
};

// The client of the sync server's REST interface: the request machinery (stored server URL,
// repository id and bearer token read afresh for every request), the mapping between local paths
// and server paths, and the operations that are one request each. Every operation is a task on
// the UI thread's event loop. Paths are full local paths unless said otherwise; server paths
// are the workspace name, "/", and the path inside the workspace with "/".
class FileSyncService : public QObject {
    Q_OBJECT
public:
    FileSyncService(AppConfigService &config, AuthService &auth, FileManager &files, QObject *parent = nullptr);
    // The process-wide instance registered in the service locator.
    static FileSyncService &instance();

    // Makes sure the application folder is ready.
    QCoro::Task<> initialize();

    // The folder of a workspace: the application folder's subfolder of that name, else the first
    // imported folder of that name; none when there is neither.
    QCoro::Task<std::optional<QString>> getWorkspaceDirectory(QString workspaceName);

    // One request each; they fail with the request's failure (printed as "Error in ...").
    QCoro::Task<> createDirectory(QString path, QString workspaceName);
    QCoro::Task<> renameFile(QString oldPath, QString newPath, QString workspaceName);
    QCoro::Task<> deleteFile(QString path, QString workspaceName);
    QCoro::Task<> deleteDirectory(QString path, QString workspaceName);
    QCoro::Task<> deleteServerWorkspace(QString workspaceName);
    // The names of the server's workspaces in its order; an empty list on any failure.
    QCoro::Task<QStringList> fetchServerWorkspaces();
    // Streams the file at workspaceName/relativePath into sink; relativePath has "/".
    QCoro::Task<HttpReply> downloadFileEndpoint(QString workspaceName, QString relativePath, QIODevice &sink);
    // The server's fingerprint of a workspace; none when logged out or the server has none.
    QCoro::Task<std::optional<QString>> getServerWorkspaceHash(QString workspaceName);

    // Sends a file over HTTP, streamed from disk, with its own modification time.
    QCoro::Task<> uploadFile(QString localPath, QString workspaceName);
    // A large file: over the transfer channel, falling back to HTTP when the channel fails.
    QCoro::Task<> uploadFileWithWebSocket(QString localPath, QString workspaceName);
    // Fetches the file at path (relative, "/") into the workspace folder. The old file is
    // replaced only by a complete download; serverModified, the server's "modified" text of the
    // entry when known, becomes the file's modification time.
    QCoro::Task<> downloadFile(QString path, QString workspaceName, QString serverModified = {});
    // Posts a ready workspace archive (ZIP) to the server, which unpacks it into the workspace.
    QCoro::Task<> uploadWorkspaceArchive(QString workspaceName, QString zipFile);

    // ---- whole workspaces

    // The local fingerprint of the workspace, listed off the UI thread.
    QCoro::Task<QString> generateWorkspaceHash(QString workspaceName);
    // Rewrites the workspace's record of its last sync.
    QCoro::Task<> updateWorkspaceHash(QString workspaceName);
    // Compares the workspace with the server's copy and reconciles it. Never fails: yields whether
    // both were already in step; failures are printed.
    QCoro::Task<bool> compareWorkspaceHashes(QString workspaceName);
    // The same for someone waiting on the outcome: throws NimbrelError when the comparison could
    // not be made or any item could not be brought into step. A workspace the server does not
    // hold yet is sent whole. A sync of a workspace that is already running is joined, not
    // started twice.
    QCoro::Task<WorkspaceSyncReport> syncWorkspace(QString workspaceName);
    bool isSyncing(const QString &workspaceName) const { return _syncing.contains(workspaceName); }

    // Sends the whole workspace: what fits in 9 MiB as one archive, the rest over the channel.
    QCoro::Task<> uploadWorkspaceAsZip(QString workspaceName);
    // Fetches every entry of the server's copy into the application folder's workspace of that
    // name; entries that fail are printed and counted, the others go on.
    QCoro::Task<WorkspaceSyncReport> downloadWorkspace(QString workspaceName);
    // Fetches the synced workspaces that this computer does not have yet (the account used on a
    // second computer). Yields the names fetched; failures are printed and shown.
    QCoro::Task<QStringList> downloadMissingSyncedWorkspaces();

    // The file operations' view of this service: each change starts without being waited for.
    WorkspaceSync &workspaceSync() { return _mirror; }

    void setTimeout(std::chrono::milliseconds timeout) { _http.setTimeout(timeout); }
    // The channel that carries large files; without one they take the HTTP road.
    void setTransferChannel(WebSocketFileService *channel) { _channel = channel; }

signals:
    // Fires after a change of the workspace reached the server; the workspace's fingerprint file
    // is rewritten then.
    void changeReachedServer(const QString &workspaceName);
    // Fires when a login that a sync operation retried with the stored account has ended.
    void sessionResumeFinished();
    // A whole-workspace sync started or ended (syncWorkspace).
    void workspaceSyncStarted(const QString &workspaceName);
    void workspaceSyncFinished(const QString &workspaceName);

private:
    struct HttpConfig {
        QString serverUrl;
        QString token;
        QString repoId;
        QString device;
    };
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    class Mirror : public WorkspaceSync {
    public:
        explicit Mirror(FileSyncService &service) : _service(service) {}
        bool hasSession() const override;
        void createDirectory(const QString &path, const QString &workspaceName) override;
        void uploadFile(const QString &path, const QString &workspaceName) override;
        void uploadFileWithWebSocket(const QString &path, const QString &workspaceName) override;
        void renameFile(const QString &oldPath, const QString &newPath, const QString &workspaceName) override;
        void deleteFile(const QString &path, const QString &workspaceName) override;
        void deleteDirectory(const QString &path, const QString &workspaceName) override;

    private:
        FileSyncService &_service;
    };

    QCoro::Task<HttpConfig> _getHttpConfig();
    // A request to serverUrl + "/api/" + repoId + path with the bearer token.
    static QNetworkRequest _repositoryRequest(const HttpConfig &config, const QString &path);
    QCoro::Task<> _resumeSession();
    QCoro::Task<HttpReply> _buildHttpRequest(QByteArray method, QString path, QString description, Headers headers = {},
                                             QByteArray body = {});
    QCoro::Task<HttpReply> _executeHttpRequest(QCoro::Task<HttpReply> send, QString description);
    // Throws for a reply outside 2xx; a 401 also ends the session the server no longer honours.
    void _checkReply(const HttpReply &reply);
    QCoro::Task<> _executeWithHashUpdate(QCoro::Task<> operation, QString workspaceName, QString operationName);
    QCoro::Task<> _uploadFile(QString localPath, QString workspaceName);
    QCoro::Task<> _uploadOverChannel(QString localPath, QString serverPath);
    QCoro::Task<> _downloadFile(QString path, QString workspaceName, QString serverModified,
                                QString targetPath = {});
    QCoro::Task<> _createDirectoryOnServer(QString path, QString workspaceName);
    // A file over the channel when large, by HTTP otherwise or when the channel fails.
    QCoro::Task<> _sendFile(QString localPath, QString workspaceName, bool large);
    QCoro::Task<> _downloadFileWithWebSocket(QString workspaceName, MetadataEntry serverEntry, QString localPath);
    // The server's fingerprint of a workspace; none when the server holds no such workspace.
    QCoro::Task<std::optional<QString>> _serverFingerprint(QString workspaceName);
    QCoro::Task<WorkspaceSyncReport> _syncOnce(QString workspaceName);
    QCoro::Task<WorkspaceSyncReport> _syncWorkspaceDifferences(QString workspaceName, QString folder,
                                                               QList<MetadataEntry> local,
                                                               QList<MetadataEntry> server);
    QCoro::Task<> _carryOut(const SyncAction &action, QString workspaceName, QString folder);
    // _carryOut yielding its failure's text, or a null text when it succeeded.
    QCoro::Task<QString> _carryOutReported(const SyncAction &action, QString workspaceName, QString folder);
    QCoro::Task<> _uploadItemWithSizeCheck(QString workspaceName, QString folder, MetadataEntry localEntry);
    QCoro::Task<> _downloadItemWithSizeCheck(QString workspaceName, QString folder, MetadataEntry serverEntry,
                                             QString targetPath = {});
    // Yields the paths that could not be sent.
    QCoro::Task<QSet<QString>> _uploadLargeFilesViaWebSocket(QList<LargeFileRecord> largeFiles, QString workspaceName);
    QCoro::Task<QString> _requireFolder(QString workspaceName);
    void _handleError(const QString &operation, const std::exception &error) const;
    std::optional<QString> _workspaceFolder(const QString &workspaceName);
    QString _getRelativePath(const QString &path, const QString &workspaceName);
    QString _calculateServerPath(const QString &path, const QString &workspaceName);

    AppConfigService &_config;
    AuthService &_auth;
    FileManager &_files;
    SyncHttp _http;
    Mirror _mirror{*this};
    bool _resuming = false;
    QString _lastResumeFailure; // why the last login with the stored account failed
    QSet<QString> _syncing;
    QHash<QString, WorkspaceSyncReport> _lastReports;
    QHash<QString, QString> _lastSyncErrors;
    WebSocketFileService *_channel = nullptr;
};
