#pragma once

#include "core/sync/LocalScan.h"
#include "core/sync/MetadataEntry.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncHttp.h"
#include "core/storage/WorkspaceSync.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <coroutine>
#include <map>
#include <vector>
#include <memory>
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

// Where a synced workspace stands with the server, as its header shows it.
struct SyncStatus {
    enum class State {
        synced,  // every change made here reached the server
        syncing, // changes are being sent or fetched now
        offline, // the server cannot be reached; changes wait and are sent when it is back
        failed,  // the last change or sync failed for another reason
    };
    State state = State::synced;
    int waiting = 0;  // changes made here that have not reached the server
    QString failure;  // failed: why
    // "Synced", "Syncing…", "Offline — 3 changes waiting", "Sync failed: <why>".
    QString text() const;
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

    // Each queues one change of the workspace and waits until it reached the server (or fails
    // with why, printed as "Error in ..."). Every write says what it was based on: a stale one
    // changes nothing on the server, and the workspace is compared afresh, keeping both versions.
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

    // Sends a file with its own modification time, through the queue: a large one over the
    // transfer channel (falling back to HTTP when the channel fails), the others over HTTP.
    QCoro::Task<> uploadFile(QString localPath, QString workspaceName);
    QCoro::Task<> uploadFileWithWebSocket(QString localPath, QString workspaceName);
    // Fetches the file at path (relative, "/") into the workspace folder. The old file is
    // replaced only by a complete download; serverModified, the server's "modified" text of the
    // entry when known, becomes the file's modification time.
    QCoro::Task<> downloadFile(QString path, QString workspaceName, QString serverModified = {});
    // Posts a ready workspace archive (ZIP) to the server, which unpacks it into the workspace.
    // preconditions: per entry path, the version it replaces or "*" for none; a stale one fails
    // the whole archive with SyncError 412 and changes nothing.
    QCoro::Task<> uploadWorkspaceArchive(QString workspaceName, QString zipFile,
                                         QHash<QString, QString> preconditions = {});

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
    bool isSyncing(const QString &workspaceName) const;
    // Where the workspace stands: what its queue of changes is doing, how many wait, and the
    // last failure.
    SyncStatus syncStatus(const QString &workspaceName) const;
    // Entries of the workspace changed on disk, perhaps by another program: a comparison with
    // the server follows shortly (changes that come in a burst are compared once). Nothing
    // happens for a workspace that is not synced, or while nobody is logged in.
    void noticeLocalChanges(const QString &workspaceName);
    // Waits until every change queued for the workspace so far has been carried out or has
    // failed for good (not while the server is unreachable: those keep waiting).
    QCoro::Task<> waitUntilSettled(QString workspaceName);

    // Sends the whole workspace: what fits in 9 MiB as one archive, each entry based on what the
    // journal knows (an entry changed on the server since keeps both versions, as a comparison
    // does), then everything else by a comparison, large files over the channel.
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
    // What syncStatus yields for the workspace may have changed.
    void syncStatusChanged(const QString &workspaceName);
    // A change made here could not reach the server for good (path: full local path).
    void changeNotSynced(const QString &workspaceName, const QString &path, const QString &reason);
    // A queued change was carried out or failed for good; failure is empty when it succeeded.
    void queuedChangeFinished(const QString &workspaceName, qint64 id, const QString &failure);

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

    // ---- the write path: one ordered, persisted queue of changes per workspace

    // What a write to the server is based on: the version it replaces, or nothing at all.
    struct Precondition {
        QString ifMatch;          // the version the server's file must be at
        bool ifNoneMatch = false; // no entry may be there
        bool isSet() const { return ifNoneMatch || !ifMatch.isEmpty(); }
    };
    // A file that reached the server: what was sent, and the version the server gave it.
    struct SentFile {
        LocalItem item; // the file as it stood when it was read
        QString hash;
        QString version;
    };
    struct WorkspaceQueue {
        QString name;
        QString folder;
        std::unique_ptr<SyncJournal> journal;
        bool opening = false;
        bool running = false;
        bool retryNow = false; // someone asked for a sync while the queue waits to try again
        SyncStatus status;
        QSet<qint64> awaited;            // changes someone waits for
        QHash<qint64, QString> outcomes; // their failures (null: success), once finished
        QHash<qint64, WorkspaceSyncReport> reports;
        QSet<QString> reportedLinks; // links already said to be left out
    };
    // The queue of a workspace, with its journal opened on first use.
    QCoro::Task<WorkspaceQueue *> _queueOf(QString workspaceName);
    // Queues a change and runs the queue; yields the change's id.
    QCoro::Task<qint64> _enqueue(QString workspaceName, QueuedChange change);
    // Queues a change and waits for its outcome; throws its failure.
    QCoro::Task<WorkspaceSyncReport> _enqueueAndWait(QString workspaceName, QueuedChange change);
    // Starts a queue's change path (full local path) unless the path lies outside the workspace.
    void _queueLocalChange(const QString &workspaceName, QueuedChange change, const QString &fullPath,
                           const QString &fullNewPath = {});
    // Queues a change and runs the queue, without anyone waiting; failures are printed.
    void _startChange(const QString &workspaceName, const QueuedChange &change);
    QCoro::Task<> _runQueue(QString workspaceName);
    QCoro::Task<WorkspaceSyncReport> _perform(WorkspaceQueue &queue, QueuedChange change);
    void _setStatus(WorkspaceQueue &queue, SyncStatus status);
    QCoro::Task<WorkspaceSyncReport> _reconcile(WorkspaceQueue &queue);
    QCoro::Task<> _sendChange(WorkspaceQueue &queue, QString path);
    QCoro::Task<> _sendRemoval(WorkspaceQueue &queue, QString path);
    QCoro::Task<> _sendMove(WorkspaceQueue &queue, QString path, QString newPath);
    QCoro::Task<> _carryOut(WorkspaceQueue &queue, const SyncAction &action, WorkspaceSyncReport &report);
    // How one action of a comparison ended: a null failure when it succeeded; stops when the
    // whole comparison must wait (the server is away, nobody is logged in).
    struct ActionOutcome {
        QString failure;
        bool stops = false;
        bool notLoggedIn = false;
        int status = 0;
    };
    // _carryOut, its failure caught.
    QCoro::Task<ActionOutcome> _carryOutReported(WorkspaceQueue &queue, const SyncAction &action,
                                                 WorkspaceSyncReport &report);
    // Sends the local file at path; a stale precondition throws SyncError 412.
    QCoro::Task<SentFile> _sendFile(WorkspaceQueue &queue, QString path, Precondition precondition);
    // Fetches the server's entry into path (or into target when given), checked against the
    // listed size and version; yields its hash. expected: what the local file must still be
    // (none: nothing may be there) for it to be replaced.
    QCoro::Task<QString> _fetchFile(WorkspaceQueue &queue, MetadataEntry entry, std::optional<LocalItem> expected,
                                    QString target = {});
    // Both sides hold different files at path: the local one is kept as conflictPath and sent as
    // a new file, the server's takes its place.
    QCoro::Task<> _keepBoth(WorkspaceQueue &queue, MetadataEntry server, QString conflictPath);
    QCoro::Task<> _deleteOnServer(WorkspaceQueue &queue, JournalRow row);
    // The server's current entry of a path (listed afresh); none when it holds none.
    QCoro::Task<std::optional<MetadataEntry>> _serverEntry(QString workspaceName, QString path);
    // Against a server that keeps no versions: the precondition checked by listing the entry.
    QCoro::Task<> _checkWithoutVersions(WorkspaceQueue &queue, QString path, Precondition precondition);
    QCoro::Task<QString> _versionAfterWrite(WorkspaceQueue &queue, QString path, QString replied);
    void _recordFile(WorkspaceQueue &queue, const LocalItem &item, const QString &hash, const QString &version);
    void _recordFolder(WorkspaceQueue &queue, const QString &path);
    // The server's fingerprint text of a workspace; none when the server holds no such workspace.
    QCoro::Task<std::optional<QString>> _serverFingerprint(QString workspaceName);
    // The server's listing of a workspace, asked with the tag of the last one so that an
    // unchanged listing costs no transfer; none when the server holds no such workspace.
    QCoro::Task<std::optional<QList<MetadataEntry>>> _serverListing(QString workspaceName);
    QCoro::Task<> _createServerFolder(QString workspaceName, QString path);
    // Posts a file's content (or, when streamFrom names a file, streams that file) with its
    // digest and precondition; yields the version the server gave it (empty from one that keeps none).
    QCoro::Task<QString> _postFile(QString workspaceName, QString path, QByteArray content, QString hash,
                                   QDateTime modified, Precondition precondition, QString streamFrom = {});
    QCoro::Task<HttpReply> _request(QByteArray method, QString query, QString description, Precondition precondition);
    // Reports a name the server refused, once per name; yields whether this was the first time.
    bool _reportRefusedName(const QString &workspaceName, const QString &path, const QString &reason);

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
    std::map<QString, std::unique_ptr<WorkspaceQueue>> _queues;
    QTimer _noticeQuiet;        // gathers a burst of changes seen on disk
    QSet<QString> _noticed;     // the workspaces they were seen in
    void _compareNoticed();
    // Coroutines waiting for the queue to move on, resumed directly by _wakeSleepers.
    std::vector<std::coroutine_handle<>> _sleepers;
    struct NextMove {
        FileSyncService *service;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { service->_sleepers.push_back(handle); }
        void await_resume() const noexcept {}
    };
    void _wakeSleepers();
    // Ends with the service: a queue waiting to try again does not wake into a dead one.
    std::shared_ptr<bool> _lifetime = std::make_shared<bool>(true);
    struct Listing {
        QByteArray tag;
        QList<MetadataEntry> entries;
    };
    QHash<QString, Listing> _listings; // the last listing of each workspace, by its tag
    QSet<QString> _refusedNames; // "workspace/path" names the server would not store, reported once
    // Whether the server lists versions; unknown until a listing or an upload tells.
    std::optional<bool> _serverKeepsVersions;
    WebSocketFileService *_channel = nullptr;
};
