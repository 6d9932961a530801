#pragma once

#include "core/util/Json.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

class AppConfigService;
class QWebSocket;
class TransferProgress;

// What a channel transfer that the server confirmed yields.
struct ChannelTransferResult {
    QString path;    // the server path the server confirmed
    QString message; // the server's word, or the usual text when it sent none
    qint64 size = 0; // bytes moved
    QString version; // the server's version of the file; empty from a server without versions
    QString sha256;  // of the bytes sent or received
};

// What an upload asks of the server's copy: at most one of the two. A server without versions
// is not asked.
struct ChannelUpload {
    QString ifMatch;          // the server's file must be at this version
    bool ifNoneMatch = false; // no file may be at the server path
};

// The file-transfer channel to the sync server: one WebSocket connection, opened on first use
// with the session token, over which large files go up and come down in 64 KiB binary frames.
// Each transfer reports its progress into a TransferProgress. An upload is read from disk block by
// block as the socket drains; a download is written into a temporary file beside its target as the
// frames arrive, on a thread of its own, and takes the target's place only when complete and of
// the announced size (the last sync and the rename are off the event loop too).
// A transfer fails when the channel stays silent too long, not when it merely takes long.
// With a server that lists the "versions" and "uploadEnd" features, an upload ends with the hash
// of what it sent and is sent again when the file changed while it was read, and a download is
// checked against the version the server announced.
// The service must outlive the transfers it runs; the app keeps one for the whole process.
class WebSocketFileService : public QObject {
    Q_OBJECT
public:
    // Whether a user is logged in; the channel refuses to open otherwise.
    using SessionCheck = std::function<bool()>;

    WebSocketFileService(AppConfigService &config, SessionCheck isLoggedIn, TransferProgress &progress,
                         QObject *parent = nullptr);
    ~WebSocketFileService() override;

    static constexpr std::chrono::milliseconds defaultUploadSilence{60000};
    static constexpr std::chrono::milliseconds defaultDownloadSilence{30000};
    // Bytes queued in the socket beyond which an upload waits for it to drain.
    static constexpr qint64 sendBacklogLimit = 4 * 1024 * 1024;
    // Times an upload is sent while its file keeps changing under it before it fails.
    static constexpr int uploadAttempts = 3;

    // How long an upload and a download may go without a word from the channel (and, for an
    // upload, without the socket taking more of it) before they fail.
    void setSilenceLimits(std::chrono::milliseconds upload, std::chrono::milliseconds download);

    // Opens the channel unless it is open. Throws NimbrelError when it cannot be opened.
    QCoro::Task<> connectChannel();
    bool isConnected() const { return _isConnected; }

    // Sends the file at localPath to serverPath ("Workspace/dir/file"). Throws SyncError with the
    // server's status when the server refuses it (412: the precondition of options is stale) and
    // NimbrelError on any other failure.
    QCoro::Task<ChannelTransferResult> uploadFile(QString localPath, QString serverPath, ChannelUpload options = {});
    // Fetches serverPath into localPath, whose folder is created when missing. On failure the file
    // at localPath is left as it was and NimbrelError is thrown: SyncError 412 when the server's
    // version is not a non-empty expectedVersion. When the server names the file's "modified"
    // time, the file gets it.
    QCoro::Task<ChannelTransferResult> downloadFile(QString serverPath, QString localPath,
                                                    QString expectedVersion = {});

private:
    struct Transfer;

    void _openChannel(const QString &url);
    void _dropChannel();
    void _send(const OrderedJson &message);
    void _ring() { _bell.start(); }
    // Waits for the next event of the channel; throws timeoutText once it has been silent for limit.
    QCoro::Task<> _awaitEvent(std::chrono::milliseconds limit, QString timeoutText);
    bool _serverHas(const char *feature) const { return _serverFeatures.contains(QLatin1String(feature)); }
    // Sends localPath once for transfer; false when the file changed meanwhile and the upload was
    // cancelled, to be sent again.
    QCoro::Task<bool> _sendFile(Transfer &transfer, QString localPath, ChannelUpload options);
    void _forget(Transfer &transfer);
    void _stopReceiving(Transfer &transfer);
    void _fail(Transfer &transfer, const QString &failure, int status = 0);
    void _failAll(const QString &failure, bool channelLost);

    void _handleText(const QString &text);
    void _handleMessage(const QString &type, const OrderedJson &message);
    void _handleBinary(const QByteArray &data);
    void _handleUploadProgress(const OrderedJson &message);
    void _handleUploadComplete(const OrderedJson &message);
    void _handleUploadFailed(const OrderedJson &message);
    void _handleDownloadReady(const OrderedJson &message);
    void _handleDownloadProgress(const OrderedJson &message);
    void _handleDownloadComplete(const OrderedJson &message);
    void _handleServerError(const OrderedJson &message);
    void _handleMalformed(const QString &reason, const QString &path);

    Transfer *_waitingDownload(const QString &serverPath) const;
    QList<Transfer *> _transfersOf(const QString &serverPath) const;

    AppConfigService &_config;
    SessionCheck _isLoggedIn;
    TransferProgress &_progress;
    std::chrono::milliseconds _uploadSilence = defaultUploadSilence;
    std::chrono::milliseconds _downloadSilence = defaultDownloadSilence;

    QWebSocket *_channel = nullptr;
    bool _isConnected = false;
    QString _lastChannelError;
    // From the server's "connected" message, which the channel waits for before it is used.
    bool _greeted = false;
    QStringList _serverFeatures;
    // Restarted by every frame from the server and every drain of the socket.
    QElapsedTimer _lastHeard;
    // Wakes the waiting transfers on the next turn of the event loop, once however often it rang.
    QTimer _bell;

    // Waiting transfers in the order they started; each lives in its own coroutine's frame.
    QList<Transfer *> _transfers;
    // The upload whose frames own the channel now; others wait for their turn.
    Transfer *_sendingUpload = nullptr;
    // The download whose frames are arriving now (after its DOWNLOAD_READY).
    Transfer *_receiving = nullptr;
    // Paths of downloads given up here while their bytes still came: the rest of their frames and
    // their DOWNLOAD_COMPLETE belong to no later download of the same path.
    QStringList _abandonedDownloads;
};
