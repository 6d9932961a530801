#include "WebSocketFileService.h"

#include "core/storage/AppConfigService.h"
#include "core/sync/SyncHttp.h"
#include "core/sync/SyncPaths.h"
#include "core/sync/SyncProtocol.h"
#include "core/sync/TransferProgress.h"
#include "core/sync/WorkspaceHashData.h"
#include "core/util/ContentHash.h"
#include "core/util/Error.h"
#include "core/util/FileSize.h"
#include "core/util/Log.h"
#include "core/util/WorkerThread.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QUrl>
#include <QWebSocket>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {
namespace Message = SyncProtocol::Message;
using SyncProtocol::Direction;

// Frames from the server carry 64 KiB; anything near this is hostile and is refused before it
// is held in memory.
constexpr qint64 incomingFrameLimit = 4 * 1024 * 1024;
// How far a download's writer may fall behind the channel before the event loop waits for it.
constexpr qint64 writeBacklogLimit = 16 * 1024 * 1024;
// Bytes of a download handed on to the disk at a time.
constexpr qint64 writebackStep = 8 * 1024 * 1024;

// Suspends a coroutine until the next ring of a bell or until a time limit passes, whichever
// comes first, and resumes it exactly once. Both wake-ups are direct calls from timers, never
// queued ones, and the connections and the limit's timer belong to this object, a named local of
// the waiting coroutine: when its frame goes, so does everything that could resume it.
class RingOrLimit {
public:
    RingOrLimit(QTimer &bell, std::optional<std::chrono::milliseconds> limit) : _bell(bell), _limit(limit)
    {
        _deadline.setSingleShot(true);
    }
    RingOrLimit(const RingOrLimit &) = delete;
    RingOrLimit &operator=(const RingOrLimit &) = delete;

    // What co_await takes; QCoro copies awaiters, so the state stays here and this refers to it.
    struct Awaiter {
        RingOrLimit &wait;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { wait._suspend(waiting); }
        void await_resume() const noexcept {}
    };
    Awaiter next() { return Awaiter{*this}; }

private:
    void _suspend(std::coroutine_handle<> waiting)
    {
        _waiting = waiting;
        QObject::connect(
            &_bell, &QTimer::timeout, &_deadline, [this] { _wake(); }, Qt::DirectConnection);
        if (_limit) {
            QObject::connect(
                &_deadline, &QTimer::timeout, &_deadline, [this] { _wake(); }, Qt::DirectConnection);
            _deadline.start(*_limit);
        }
    }
    void _wake()
    {
        // Whichever came first ends the wait; the other must find nothing left to resume.
        QObject::disconnect(&_bell, nullptr, &_deadline, nullptr);
        _deadline.stop();
        if (_waiting)
            std::exchange(_waiting, {}).resume();
    }

    QTimer &_bell;
    std::optional<std::chrono::milliseconds> _limit;
    QTimer _deadline;
    std::coroutine_handle<> _waiting;
};

// Passes a stream of blocks, in order, to a function on a thread of its own, so that the event
// loop only hands them over (they are shared, not copied). The function's first failure ends the
// stream: the blocks after it are dropped.
class BlockWorker {
public:
    // consume: false when the block could not be taken, which ends the stream.
    explicit BlockWorker(std::function<bool(const QByteArray &)> consume)
        : _consume(std::move(consume)), _worker([this] { _run(); })
    {
    }
    ~BlockWorker()
    {
        // A transfer that failed: what still waits is not wanted.
        {
            const std::lock_guard lock(_mutex);
            _blocks.clear();
        }
        _stop();
    }
    BlockWorker(const BlockWorker &) = delete;
    BlockWorker &operator=(const BlockWorker &) = delete;

    void add(const QByteArray &block)
    {
        {
            const std::lock_guard lock(_mutex);
            if (_failed)
                return;
            _blocks.push_back(block);
            _backlog += block.size();
        }
        _wake.notify_one();
    }
    // Bytes handed over and not yet consumed.
    qint64 backlog() const
    {
        const std::lock_guard lock(_mutex);
        return _backlog;
    }
    bool failed() const
    {
        const std::lock_guard lock(_mutex);
        return _failed;
    }
    // Waits until at most bytes are handed over and not yet consumed.
    void waitBelow(qint64 bytes)
    {
        std::unique_lock lock(_mutex);
        _drained.wait(lock, [&] { return _backlog <= bytes; });
    }
    // Waits until every block has been consumed; false when one could not be.
    bool finish()
    {
        _stop();
        return !_failed;
    }

private:
    void _stop()
    {
        {
            const std::lock_guard lock(_mutex);
            _ending = true;
        }
        _wake.notify_one();
        if (_worker.joinable())
            _worker.join();
    }
    void _run()
    {
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [this] { return _ending || !_blocks.empty(); });
            if (_blocks.empty())
                return;
            const QByteArray block = std::move(_blocks.front());
            _blocks.pop_front();
            lock.unlock();
            const bool taken = _consume(block);
            lock.lock();
            _backlog -= block.size();
            if (!taken) {
                _failed = true;
                _backlog = 0;
                _blocks.clear();
            }
            _drained.notify_all();
        }
    }

    std::function<bool(const QByteArray &)> _consume;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _drained;
    std::deque<QByteArray> _blocks;
    qint64 _backlog = 0;
    bool _failed = false;
    bool _ending = false;
    std::thread _worker; // last: it starts once everything it uses is there
};

// SHA-256 of a stream of blocks, computed on a thread of its own. Hashing outpaces the channel,
// so few blocks ever wait and finish() hardly waits.
class BackgroundHash {
public:
    void add(const QByteArray &block) { _worker.add(block); }
    // The digest of everything added; the hash is done afterwards.
    QString finish()
    {
        _worker.finish();
        return _hash.finish();
    }

private:
    ContentHash _hash; // used by the worker alone until it has ended
    BlockWorker _worker{[this](const QByteArray &block) {
        _hash.add(block);
        return true;
    }};
};

// Where a download's bytes go: a temporary file beside the target, written and hashed on threads
// of their own while the event loop takes in the next frames. It takes the target's place only
// when finish() finds every byte written and of the version expected.
class DownloadSink {
public:
    // What finish() found: the hash of the bytes, or why the file did not take the target's place.
    struct Outcome {
        QString sha256;
        QString failure; // empty: the file is in place
        int status = 0;  // 412 when the version is not the one asked for
    };

    explicit DownloadSink(const QString &target) : _target(target), _file(target) {}
    DownloadSink(const DownloadSink &) = delete;
    DownloadSink &operator=(const DownloadSink &) = delete;

    bool open() { return _file.open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    // Hands over the next block; false when the file could not take an earlier one.
    bool add(const QByteArray &block)
    {
        if (_writer.failed())
            return false;
        // The disk is the slower end now: what the network brings must not pile up in memory.
        if (_writer.backlog() > writeBacklogLimit)
            _writer.waitBelow(writeBacklogLimit / 2);
        _writer.add(block);
        _hash.add(block);
        return true;
    }
    // Why the file could not be written; only once add() or finish() failed, when the writer no
    // longer touches it.
    QString error() const
    {
        return QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(_target), _file.errorString());
    }
    // Waits for every block to be written and hashed and, when the bytes hash to announced and
    // expected (each unless empty), gives the file its time and puts it in place. Blocks: for a
    // worker thread. path names the file in failures.
    Outcome finish(const QString &path, const QString &announced, const QString &expected, const QDateTime &modified)
    {
        Outcome outcome;
        const bool written = _writer.finish();
        outcome.sha256 = _hash.finish();
        if (!written) {
            outcome.failure = error();
        } else if (!announced.isEmpty() && outcome.sha256 != announced) {
            outcome.failure = QStringLiteral("The bytes of %1 do not hash to the version the server announced").arg(path);
        } else if (!expected.isEmpty() && outcome.sha256 != expected) {
            // A server that announces no version: the bytes themselves tell.
            outcome.failure = QStringLiteral("%1 is at version %2 on the server, not %3").arg(path, outcome.sha256, expected);
            outcome.status = 412;
        } else {
            if (modified.isValid())
                _file.setFileTime(modified, QFileDevice::FileModificationTime);
            if (!_file.commit())
                outcome.failure = error();
        }
        return outcome;
    }

private:
    // On the writer's thread.
    bool _write(const QByteArray &block)
    {
        if (_file.write(block) != block.size())
            return false;
        _written += block.size();
#ifdef Q_OS_LINUX
        // Written bytes go on to the disk while the rest arrives, so the sync before the file
        // takes its place finds little left to do. The step before has had a step's time; waiting
        // for what is left of it bounds what waits to be stored.
        if (_written - _started >= writebackStep) {
            const int fd = _file.handle();
            if (_started > _stored)
                ::sync_file_range(fd, _stored, _started - _stored,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            ::sync_file_range(fd, _started, _written - _started, SYNC_FILE_RANGE_WRITE);
            _stored = _started;
            _started = _written;
        }
#endif
        return true;
    }

    QString _target;
    QSaveFile _file;
    qint64 _written = 0; // the writer's count of bytes written
    qint64 _started = 0; // bytes handed on to the disk
    qint64 _stored = 0;  // bytes waited for
    BackgroundHash _hash;
    BlockWorker _writer{[this](const QByteArray &block) { return _write(block); }}; // last: first to stop
};

// What a worker thread makes of a download whose bytes have all come.
DownloadSink::Outcome finishDownload(DownloadSink *sink, QString path, QString announced, QString expected,
                                     QDateTime modified)
{
    return sink->finish(path, announced, expected, modified);
}

// What tells that a file changed while it was read: its size, its modification time to the
// nanosecond and its inode (another file put in its place).
struct FileIdentity {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity &) const = default;
};

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity{qint64(status.st_size), qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                        status.st_dev, status.st_ino};
}

// A version a message names: empty when it names none, else a digest.
QString versionIn(const OrderedJson &message)
{
    const QString version = stringOr(message, "version", QString());
    if (!version.isEmpty() && !ContentHash::isDigest(version))
        throw NimbrelError(QStringLiteral("\"version\" must be a SHA-256 digest"));
    return version;
}

// A whole number of a message; a fraction such as 12.5 is refused like any other type.
qint64 integerOr(const OrderedJson &message, const char *key, qint64 fallback)
{
    const auto it = message.find(key);
    if (it == message.end() || it->is_null())
        return fallback;
    if (!it->is_number_integer())
        throw NimbrelError(QStringLiteral("\"%1\" must be a whole number").arg(QLatin1String(key)));
    return it->get<qint64>();
}

QString channelUrl(const QString &serverUrl)
{
    QString url = serverUrl;
    if (url.startsWith(QLatin1String("http://")))
        url.replace(0, 7, QStringLiteral("ws://"));
    else if (url.startsWith(QLatin1String("https://")))
        url.replace(0, 8, QStringLiteral("wss://"));
    return url + QLatin1String(SyncProtocol::transferChannelPath);
}

// A server path that the server named; it must be one this client could have asked for.
QString serverPathIn(const OrderedJson &message, bool required)
{
    const QString path = required ? requiredString(message, "path") : stringOr(message, "path", QString());
    if (path.isEmpty() && !required)
        return path;
    const QString problem = SyncPaths::problem(path);
    if (!problem.isEmpty())
        throw NimbrelError(QStringLiteral("Invalid path \"%1\": %2").arg(path, problem));
    return path;
}

void requireSafeServerPath(const QString &serverPath)
{
    const QString problem = SyncPaths::problem(serverPath);
    if (!problem.isEmpty())
        throw NimbrelError(QStringLiteral("Invalid server path \"%1\": %2").arg(serverPath, problem));
}

// The readable form of an "error" message: its "message" when it has one, else the whole object.
QString errorTextOf(const OrderedJson &message)
{
    const auto it = message.find("message");
    if (it != message.end() && it->is_string())
        return toQString(it->get<std::string>());
    return QString::fromUtf8(dumpCompactJson(message));
}
} // namespace

struct WebSocketFileService::Transfer {
    // A download is received once all its bytes have come, while they are checked and put in place.
    enum class Outcome { waiting, received, done, failed };

    Transfer(Direction direction, const QString &serverPath)
        : id(SyncProtocol::transferId(direction, serverPath)), serverPath(serverPath), direction(direction)
    {
    }

    QString id;
    QString serverPath;
    Direction direction;
    Outcome outcome = Outcome::waiting;
    QString failure;
    int status = 0; // the server's status for the failure, when it gave one
    ChannelTransferResult result;
    qint64 total = 0;
    qint64 shown = 0; // bytes on the card; it never moves back

    // Downloads only.
    QString target;
    std::unique_ptr<DownloadSink> sink; // from DOWNLOAD_READY on
    qint64 received = 0;
    QString modified; // the server's time of the file, when it sent one
    QDateTime modifiedTime; // the time the file gets: invalid for none
    QString expectedVersion;
    QString announcedVersion; // from DOWNLOAD_READY

    bool isWaiting() const { return outcome == Outcome::waiting; }
    [[noreturn]] void throwFailure() const
    {
        if (status != 0)
            throw SyncError(failure, status);
        throw NimbrelError(failure);
    }
};

WebSocketFileService::WebSocketFileService(AppConfigService &config, SessionCheck isLoggedIn,
                                           TransferProgress &progress, QObject *parent)
    : QObject(parent), _config(config), _isLoggedIn(std::move(isLoggedIn)), _progress(progress)
{
    _bell.setSingleShot(true);
    _bell.setInterval(0);
    _lastHeard.start();
}

WebSocketFileService::~WebSocketFileService()
{
    _dropChannel();
}

void WebSocketFileService::setSilenceLimits(std::chrono::milliseconds upload, std::chrono::milliseconds download)
{
    _uploadSilence = upload;
    _downloadSilence = download;
}

QCoro::Task<> WebSocketFileService::connectChannel()
{
    if (_isConnected)
        co_return;
    try {
        const AppConfig config = _config.getConfig();
        if (!_isLoggedIn() || config.serverUrl.isEmpty())
            throw NimbrelError(QStringLiteral("Not logged in or no server URL configured"));
        if (!_channel) {
            const QString url = channelUrl(config.serverUrl);
            logLine(QStringLiteral("Connecting to WebSocket: ") + url);
            _openChannel(url + QStringLiteral("?token=") + QString::fromLatin1(QUrl::toPercentEncoding(config.token)));
        }
        // Frames sent before the handshake ends would be lost, so wait for it.
        QElapsedTimer waited;
        waited.start();
        // The server's greeting names what it understands, which the first transfer needs.
        while (_channel && _channel->state() != QAbstractSocket::UnconnectedState &&
               (_channel->state() != QAbstractSocket::ConnectedState || !_greeted)) {
            const qint64 remaining = _downloadSilence.count() - waited.elapsed();
            if (remaining <= 0) {
                _dropChannel();
                throw NimbrelError(QStringLiteral("No answer from the server"));
            }
            RingOrLimit ring(_bell, std::chrono::milliseconds(remaining));
            co_await ring.next();
        }
        if (!_channel || _channel->state() != QAbstractSocket::ConnectedState) {
            _dropChannel();
            throw NimbrelError(_lastChannelError.isEmpty() ? QStringLiteral("WebSocket disconnected")
                                                           : _lastChannelError);
        }
        _isConnected = true;
        logLine(QStringLiteral("WebSocket connected successfully"));
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Failed to connect to WebSocket: ") + errorText(error));
        _isConnected = false;
        throw;
    }
}

void WebSocketFileService::_openChannel(const QString &url)
{
    _lastChannelError.clear();
    _greeted = false;
    _serverFeatures.clear();
    _channel = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Qt's own random masks: a zero key makes Qt send the frames unmasked, which servers must refuse.
    _channel->setMaxAllowedIncomingFrameSize(incomingFrameLimit);
    _channel->setMaxAllowedIncomingMessageSize(incomingFrameLimit);
    // What the server sends faster than it is written to disk waits in the network, not here.
    _channel->setReadBufferSize(incomingFrameLimit);
    connect(_channel, &QWebSocket::textMessageReceived, this, &WebSocketFileService::_handleText);
    connect(_channel, &QWebSocket::binaryMessageReceived, this, &WebSocketFileService::_handleBinary);
    connect(_channel, &QWebSocket::stateChanged, this, &WebSocketFileService::_ring);
    connect(_channel, &QWebSocket::bytesWritten, this, [this] {
        _lastHeard.restart();
        _ring();
    });
    connect(_channel, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        _lastChannelError = _channel->errorString();
        _failAll(QStringLiteral("WebSocket error: ") + _lastChannelError, true);
    });
    connect(_channel, &QWebSocket::disconnected, this,
            [this] { _failAll(QStringLiteral("WebSocket disconnected"), true); });
    _channel->open(QUrl(url));
}

void WebSocketFileService::_dropChannel()
{
    _isConnected = false;
    _abandonedDownloads.clear(); // nothing more arrives from the old channel
    if (!_channel)
        return;
    QWebSocket *channel = std::exchange(_channel, nullptr);
    channel->disconnect(this);
    channel->abort();
    channel->deleteLater();
    _ring();
}

void WebSocketFileService::_send(const OrderedJson &message)
{
    _channel->sendTextMessage(QString::fromUtf8(dumpCompactJson(message)));
}

QCoro::Task<> WebSocketFileService::_awaitEvent(std::chrono::milliseconds limit, QString timeoutText)
{
    const qint64 remaining = limit.count() - _lastHeard.elapsed();
    if (remaining <= 0)
        throw NimbrelError(timeoutText);
    RingOrLimit ring(_bell, std::chrono::milliseconds(remaining));
    co_await ring.next();
}

void WebSocketFileService::_forget(Transfer &transfer)
{
    _transfers.removeOne(&transfer);
    _stopReceiving(transfer);
    if (_sendingUpload == &transfer) {
        _sendingUpload = nullptr;
        _ring(); // the next upload's turn
    }
    if (_progress.find(transfer.id))
        _progress.remove(transfer.id);
}

void WebSocketFileService::_fail(Transfer &transfer, const QString &failure, int status)
{
    if (!transfer.isWaiting())
        return;
    transfer.outcome = Transfer::Outcome::failed;
    transfer.failure = failure;
    transfer.status = status;
    transfer.sink.reset(); // the temporary file goes; the target stays as it was
    _stopReceiving(transfer);
    _ring();
}

void WebSocketFileService::_stopReceiving(Transfer &transfer)
{
    if (_receiving != &transfer)
        return;
    _receiving = nullptr;
    _abandonedDownloads << transfer.serverPath;
}

void WebSocketFileService::_failAll(const QString &failure, bool channelLost)
{
    logLine(failure);
    if (channelLost)
        _dropChannel();
    for (Transfer *transfer : std::as_const(_transfers))
        _fail(*transfer, failure);
}

QCoro::Task<ChannelTransferResult> WebSocketFileService::uploadFile(QString localPath, QString serverPath,
                                                                    ChannelUpload options)
{
    requireSafeServerPath(serverPath);
    co_await connectChannel();

    Transfer transfer(Direction::upload, serverPath);
    auto forget = qScopeGuard([&] { _forget(transfer); });
    try {
        const QFileInfo info(localPath);
        if (!info.isFile())
            throw NimbrelError(QStringLiteral("File does not exist: ") + localPath);
        transfer.total = info.size();
        logLine(QStringLiteral("Starting upload: %1 to %2 (%3)").arg(localPath, serverPath, formatFileSize(transfer.total)));
        _progress.add(serverPath, transfer.id, Direction::upload, transfer.total);
        _transfers.append(&transfer);

        // One upload's frames at a time: frames carry no path, so two would mix.
        while (_sendingUpload && transfer.isWaiting()) {
            RingOrLimit ring(_bell, std::nullopt);
            co_await ring.next();
        }
        if (!transfer.isWaiting())
            transfer.throwFailure();
        if (!_channel)
            throw NimbrelError(QStringLiteral("WebSocket disconnected"));
        _sendingUpload = &transfer;

        for (int attempt = 1;; ++attempt) {
            QCoro::Task<bool> sending = _sendFile(transfer, localPath, options);
            const bool sent = co_await sending;
            if (sent)
                break;
            if (attempt == uploadAttempts)
                throw NimbrelError(QStringLiteral("%1 kept changing while it was sent; gave up after %2 tries")
                                       .arg(QDir::toNativeSeparators(localPath))
                                       .arg(uploadAttempts));
            logLine(QStringLiteral("%1 changed while it was sent; sending it again").arg(localPath));
        }
        if (transfer.isWaiting())
            _progress.markConfirming(transfer.id);
        const QString timeout = QStringLiteral("Upload timeout for ") + serverPath;
        while (transfer.isWaiting())
            co_await _awaitEvent(_uploadSilence, timeout);
        if (transfer.outcome == Transfer::Outcome::failed)
            transfer.throwFailure();
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error uploading file: ") + errorText(error));
        throw;
    }
    co_return transfer.result;
}

QCoro::Task<bool> WebSocketFileService::_sendFile(Transfer &transfer, QString localPath, ChannelUpload options)
{
    const std::optional<FileIdentity> before = identityOf(localPath);
    QFile file(localPath);
    if (!before || !file.open(QIODevice::ReadOnly))
        throw NimbrelError(QStringLiteral("Cannot read %1: %2").arg(localPath, file.errorString()));
    transfer.total = before->size;
    const bool hashFollows = _serverHas(SyncProtocol::Feature::uploadEnd);
    // A lost channel fails this transfer; the check keeps the loops off a dropped socket.
    QWebSocket *const channel = _channel;
    const auto sending = [&] { return transfer.isWaiting() && _channel == channel; };

    OrderedJson start = OrderedJson::object();
    start["type"] = Message::startUpload;
    start["path"] = toStdString(transfer.serverPath);
    start["totalSize"] = transfer.total;
    start["devicePlatform"] = SyncProtocol::devicePlatform;
    // The file's own time, so the server's copy does not look newer than this one.
    start["modified"] = toStdString(QFileInfo(localPath).lastModified().toUTC().toString(Qt::ISODateWithMs));
    if (_serverHas(SyncProtocol::Feature::versions)) {
        if (!options.ifMatch.isEmpty())
            start["ifMatch"] = toStdString(options.ifMatch);
        else if (options.ifNoneMatch)
            start["ifNoneMatch"] = "*";
    }
    if (hashFollows)
        start["hashFollows"] = true;
    _send(start);
    _lastHeard.restart();

    const QString timeout = QStringLiteral("Upload timeout for ") + transfer.serverPath;
    BackgroundHash hash;
    qint64 sent = 0;
    bool shorter = false; // the file ended before its size
    while (sending() && sent < transfer.total && !shorter) {
        // Keep the socket's backlog bounded; its bytesWritten rings for more.
        while (sending() && sent < transfer.total && channel->bytesToWrite() < sendBacklogLimit) {
            const QByteArray block = file.read(std::min(SyncProtocol::transferChunkSize, transfer.total - sent));
            if (block.isEmpty()) {
                if (file.error() != QFileDevice::NoError)
                    throw NimbrelError(QStringLiteral("Cannot read %1: %2").arg(localPath, file.errorString()));
                shorter = true;
                break;
            }
            hash.add(block);
            channel->sendBinaryMessage(block);
            sent += block.size();
        }
        if (!sending())
            break;
        const qint64 gone = sent - channel->bytesToWrite();
        if (gone > transfer.shown) {
            transfer.shown = gone;
            _progress.update(transfer.id, gone, transfer.total);
        }
        if (sent < transfer.total && !shorter)
            co_await _awaitEvent(_uploadSilence, timeout);
    }
    if (!sending())
        co_return true; // failed; the caller tells why
    transfer.result.sha256 = hash.finish();
    const bool changed = shorter || identityOf(localPath) != before;
    logLine(QStringLiteral("File upload completed: %1 sent").arg(formatFileSize(sent)));
    if (!hashFollows) {
        // A server without UPLOAD_END cannot be told to drop what it got.
        if (changed)
            throw NimbrelError(QStringLiteral("%1 changed while it was sent").arg(QDir::toNativeSeparators(localPath)));
        co_return true;
    }
    OrderedJson end = OrderedJson::object();
    end["type"] = changed ? Message::uploadCancel : Message::uploadEnd;
    end["path"] = toStdString(transfer.serverPath);
    if (!changed)
        end["sha256"] = toStdString(transfer.result.sha256);
    _send(end);
    co_return !changed;
}

QCoro::Task<ChannelTransferResult> WebSocketFileService::downloadFile(QString serverPath, QString localPath,
                                                                      QString expectedVersion)
{
    requireSafeServerPath(serverPath);
    co_await connectChannel();

    Transfer transfer(Direction::download, serverPath);
    transfer.target = localPath;
    transfer.expectedVersion = expectedVersion;
    auto forget = qScopeGuard([&] { _forget(transfer); });
    try {
        logLine(QStringLiteral("Starting download: ") + serverPath);
        logLine(QStringLiteral("WebSocketFileService: Adding download transfer to overlay - ") + transfer.id);
        _progress.add(serverPath, transfer.id, Direction::download, 0);
        _transfers.append(&transfer);

        OrderedJson start = OrderedJson::object();
        start["type"] = Message::startDownload;
        start["path"] = toStdString(serverPath);
        start["devicePlatform"] = SyncProtocol::devicePlatform;
        _send(start);
        _lastHeard.restart();

        const QString timeout = QStringLiteral("Download timeout for ") + serverPath;
        while (transfer.isWaiting())
            co_await _awaitEvent(_downloadSilence, timeout);
        if (transfer.outcome == Transfer::Outcome::failed)
            transfer.throwFailure();
        // Off the event loop: the last bytes reach the disk before the file takes the target's place.
        DownloadSink *const sink = transfer.sink.get();
        const DownloadSink::Outcome finished =
            co_await onWorkerThread(&finishDownload, sink, serverPath, transfer.announcedVersion,
                                    transfer.expectedVersion, transfer.modifiedTime);
        transfer.sink.reset();
        if (!finished.failure.isEmpty()) {
            transfer.outcome = Transfer::Outcome::failed;
            transfer.failure = finished.failure;
            transfer.status = finished.status;
            transfer.throwFailure();
        }
        logLine(QStringLiteral("Download complete: %1 - %2/%3 bytes")
                    .arg(serverPath, formatFileSize(transfer.received), formatFileSize(transfer.total)));
        transfer.outcome = Transfer::Outcome::done;
        transfer.result.sha256 = finished.sha256;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error downloading file: ") + errorText(error));
        throw;
    }
    co_return transfer.result;
}

void WebSocketFileService::_handleText(const QString &text)
{
    _lastHeard.restart();
    OrderedJson message;
    QString type;
    try {
        message = parseJson(text.toUtf8());
        type = requiredString(message, "type");
    } catch (const std::exception &error) {
        _handleMalformed(errorText(error), QString());
        return;
    }
    logLine(QStringLiteral("Received WebSocket message: ") + type);
    try {
        _handleMessage(type, message);
    } catch (const std::exception &error) {
        const auto path = message.find("path");
        _handleMalformed(errorText(error),
                         path != message.end() && path->is_string() ? toQString(path->get<std::string>()) : QString());
    }
}

void WebSocketFileService::_handleMessage(const QString &type, const OrderedJson &message)
{
    if (type == QLatin1String(Message::connected)) {
        logLine(QStringLiteral("Connected to file transfer session"));
        QStringList features;
        const auto listed = message.find("features");
        if (listed != message.end() && listed->is_array())
            for (const auto &feature : *listed)
                if (feature.is_string())
                    features << toQString(feature.get<std::string>());
        _serverFeatures = features;
        _greeted = true;
        _ring();
    } else if (type == QLatin1String(Message::uploadReady)) {
        const QString path = serverPathIn(message, true);
        logLine(QStringLiteral("Server ready for upload: %1 (%2)")
                    .arg(path, formatFileSize(integerOr(message, "totalSize", 0))));
    } else if (type == QLatin1String(Message::uploadProgress)) {
        _handleUploadProgress(message);
    } else if (type == QLatin1String(Message::uploadComplete)) {
        _handleUploadComplete(message);
    } else if (type == QLatin1String(Message::uploadFailed)) {
        _handleUploadFailed(message);
    } else if (type == QLatin1String(Message::downloadReady)) {
        _handleDownloadReady(message);
    } else if (type == QLatin1String(Message::downloadProgress)) {
        _handleDownloadProgress(message);
    } else if (type == QLatin1String(Message::downloadComplete)) {
        _handleDownloadComplete(message);
    } else if (type == QLatin1String(Message::transferCancelled)) {
        const QString text = stringOr(message, "message", QStringLiteral("File transfer cancelled"));
        logLine(QStringLiteral("Transfer cancelled: ") + text);
        for (Transfer *transfer : std::as_const(_transfers))
            _fail(*transfer, QStringLiteral("Transfer cancelled: ") + text);
    } else if (type == QLatin1String(Message::error)) {
        _handleServerError(message);
    } else {
        logLine(QStringLiteral("Unknown message type: ") + type);
    }
}

void WebSocketFileService::_handleUploadProgress(const OrderedJson &message)
{
    const qint64 received = integerOr(message, "receivedSize", 0);
    const qint64 total = integerOr(message, "totalSize", 0);
    const qint64 percentage = integerOr(message, "percentage", 0);
    const QString path = serverPathIn(message, false);
    logLine(QStringLiteral("Upload progress: %1/%2 bytes (%3%)")
                .arg(formatFileSize(received), formatFileSize(total))
                .arg(percentage));
    Transfer *upload = _sendingUpload;
    if (upload && upload->serverPath == path && received > upload->shown && received <= upload->total) {
        upload->shown = received;
        _progress.update(upload->id, received, upload->total);
    }
}

void WebSocketFileService::_handleUploadComplete(const OrderedJson &message)
{
    const QString path = serverPathIn(message, true);
    const QString text = stringOr(message, "message", QStringLiteral("File upload completed successfully"));
    const QString version = versionIn(message);
    logLine(QStringLiteral("Upload complete: %1 - %2").arg(path, text));
    const QString id = SyncProtocol::transferId(Direction::upload, path);
    Transfer *upload = _sendingUpload;
    if (!upload || upload->serverPath != path || !upload->isWaiting()) {
        if (_progress.find(id))
            _progress.remove(id);
        return;
    }
    upload->outcome = Transfer::Outcome::done;
    upload->result = ChannelTransferResult{path, text, upload->total, version, upload->result.sha256};
    _ring();
}

void WebSocketFileService::_handleUploadFailed(const OrderedJson &message)
{
    const QString path = serverPathIn(message, true);
    const qint64 status = integerOr(message, "status", 0);
    const QString text = stringOr(message, "message", QStringLiteral("Upload refused"));
    const QString failure = QStringLiteral("Upload of %1 refused (%2): %3").arg(path).arg(status).arg(text);
    logLine(failure);
    Transfer *upload = _sendingUpload;
    if (upload && upload->serverPath == path)
        _fail(*upload, failure, status > 0 ? int(status) : 500);
}

void WebSocketFileService::_handleDownloadReady(const OrderedJson &message)
{
    const QString path = serverPathIn(message, true);
    const qint64 total = integerOr(message, "totalSize", 0);
    if (total < 0)
        throw NimbrelError(QStringLiteral("\"totalSize\" must not be negative"));
    const QString modified = stringOr(message, "modified", QString());
    if (!modified.isEmpty())
        WorkspaceHashData::parseGeneratedAt(modified); // refuses a time that is not one
    const QString version = versionIn(message);
    logLine(QStringLiteral("Download ready: %1 (%2)").arg(path, formatFileSize(total)));

    // Downloads come one after another; a new one means the one before was cut short.
    if (_receiving)
        _fail(*_receiving, QStringLiteral("Download of %1 ended after %2 of %3 bytes")
                               .arg(_receiving->serverPath)
                               .arg(_receiving->received)
                               .arg(_receiving->total));
    // The server sends one download at a time: whatever was abandoned has ended.
    _abandonedDownloads.clear();
    Transfer *download = _waitingDownload(path);
    if (!download)
        return; // its frames have nobody to go to and are dropped
    if (!version.isEmpty() && !download->expectedVersion.isEmpty() && version != download->expectedVersion) {
        _fail(*download, QStringLiteral("%1 is at version %2 on the server, not %3").arg(path, version, download->expectedVersion),
              412);
        return;
    }
    const QFileInfo target(download->target);
    if (target.isDir() || !QDir().mkpath(target.absolutePath())) {
        _fail(*download, QStringLiteral("Cannot write ") + QDir::toNativeSeparators(download->target));
        return;
    }
    auto sink = std::make_unique<DownloadSink>(download->target);
    if (!sink->open()) {
        _fail(*download, sink->error());
        return;
    }
    download->sink = std::move(sink);
    download->total = total;
    download->modified = modified;
    download->announcedVersion = version;
    _receiving = download;
    _progress.update(download->id, 0, total);
}

void WebSocketFileService::_handleDownloadProgress(const OrderedJson &message)
{
    const qint64 sent = integerOr(message, "sentSize", 0);
    const qint64 total = integerOr(message, "totalSize", 0);
    const qint64 percentage = integerOr(message, "percentage", 0);
    const QString path = serverPathIn(message, false);
    const QString amounts =
        QStringLiteral("%1/%2 bytes (%3%)").arg(formatFileSize(sent), formatFileSize(total)).arg(percentage);
    logLine(QStringLiteral("Download progress: ") + amounts);
    // The card follows the bytes written here, which the server's count runs ahead of.
    logLine(QStringLiteral("WebSocketFileService: Updating download progress for %1 - %2")
                .arg(SyncProtocol::transferId(Direction::download, path), amounts));
}

void WebSocketFileService::_handleBinary(const QByteArray &data)
{
    _lastHeard.restart();
    Transfer *download = _receiving;
    if (!download)
        return;
    if (download->received + data.size() > download->total) {
        _fail(*download, QStringLiteral("Download of %1 sent more than the announced %2 bytes")
                             .arg(download->serverPath)
                             .arg(download->total));
        return;
    }
    if (!download->sink->add(data)) {
        _fail(*download, download->sink->error());
        return;
    }
    download->received += data.size();
    download->shown = download->received;
    _progress.update(download->id, download->received, download->total);
}

void WebSocketFileService::_handleDownloadComplete(const OrderedJson &message)
{
    const QString path = serverPathIn(message, true);
    const QString text = stringOr(message, "message", QStringLiteral("File download completed"));
    const QString modifiedHere = stringOr(message, "modified", QString());
    logLine(QStringLiteral("Download complete: %1 - %2").arg(path, text));
    if (_abandonedDownloads.removeOne(path))
        return;

    Transfer *download = _receiving && _receiving->serverPath == path ? _receiving : _waitingDownload(path);
    if (!download)
        return;
    if (_receiving == download)
        _receiving = nullptr;
    if (!download->sink) {
        _fail(*download, QStringLiteral("Download buffer not found for ") + path);
        return;
    }
    if (download->received != download->total) {
        _fail(*download, QStringLiteral("Download of %1 ended after %2 of %3 bytes")
                             .arg(path)
                             .arg(download->received)
                             .arg(download->total));
        return;
    }
    // The server's time, so that neither copy looks newer than the other afterwards.
    const QString modified = modifiedHere.isEmpty() ? download->modified : modifiedHere;
    download->modifiedTime = modified.isEmpty() ? QDateTime() : WorkspaceHashData::parseGeneratedAt(modified);
    // The bytes are all here; the waiting download checks them and puts them in place.
    download->outcome = Transfer::Outcome::received;
    download->result = ChannelTransferResult{path, text, download->received, download->announcedVersion, QString()};
    _ring();
}

void WebSocketFileService::_handleServerError(const OrderedJson &message)
{
    const QString failure = QStringLiteral("WebSocket error: ") + errorTextOf(message);
    // An error about one transfer ends that one; the channel goes on serving the others.
    const QList<Transfer *> named = _transfersOf(stringOr(message, "path", QString()));
    if (named.isEmpty()) {
        _failAll(failure, true);
        return;
    }
    logLine(failure);
    for (Transfer *transfer : named)
        _fail(*transfer, failure);
}

void WebSocketFileService::_handleMalformed(const QString &reason, const QString &path)
{
    const QString failure = QStringLiteral("Error parsing WebSocket message: ") + reason;
    logLine(failure);
    // The transfer the message was about ends; when it names none that waits, every waiting one,
    // since what it meant to say is unknown. The channel stays open.
    QList<Transfer *> affected = _transfersOf(path);
    if (affected.isEmpty())
        affected = _transfers;
    for (Transfer *transfer : std::as_const(affected))
        _fail(*transfer, failure);
}

WebSocketFileService::Transfer *WebSocketFileService::_waitingDownload(const QString &serverPath) const
{
    for (Transfer *transfer : _transfers)
        if (transfer->direction == Direction::download && transfer->serverPath == serverPath && transfer->isWaiting() &&
            transfer != _receiving)
            return transfer;
    return nullptr;
}

QList<WebSocketFileService::Transfer *> WebSocketFileService::_transfersOf(const QString &serverPath) const
{
    QList<Transfer *> found;
    if (serverPath.isEmpty())
        return found;
    for (Transfer *transfer : _transfers)
        if (transfer->serverPath == serverPath && transfer->isWaiting())
            found << transfer;
    return found;
}
