#pragma once

#include "sync/SyncHttp.h"
#include "sync/WorkspaceSync.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <optional>

class AppConfigService;
class AuthService;
class FileManager;
class WebSocketFileService;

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
    QCoro::Task<> _executeWithHashUpdate(QCoro::Task<> operation, QString workspaceName, QString operationName);
    QCoro::Task<> _uploadFile(QString localPath, QString workspaceName);
    QCoro::Task<> _uploadOverChannel(QString localPath, QString serverPath);
    QCoro::Task<> _downloadFile(QString path, QString workspaceName, QString serverModified);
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
    WebSocketFileService *_channel = nullptr;
};
