/*
 * Carries uploads and downloads of files over one WebSocket channel, with JSON text messages for
 * control and binary frames for content. An upload gathers its frames in a temporary file and a
 * running hash, and reaches its final path through the repository once it is complete. Downloads
 * wait in a queue and go out one at a time, paced by the bytes still waiting in the socket. One
 * upload and one download can be open side by side. Errors that the message handlers throw end in
 * onText(), which turns them into replies. The session deletes itself when the socket disconnects.
 */
#include "TransferSession.h"

#include "HttpError.h"
#include "RequestLog.h"
#include "core/sync/SyncPaths.h"
#include "core/sync/SyncProtocol.h"
#include "core/util/Error.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {
namespace Message = SyncProtocol::Message;
// Bytes between two progress messages of a transfer, 1 MiB; the last block is reported whatever
// its size.
constexpr qint64 progressStep = 1024 * 1024;
// Frames waiting in the socket before the next block of a download is read.
constexpr qint64 sendWindow = 4 * SyncProtocol::transferChunkSize;
// Two minutes. The clock starts with the upload and again with each stored frame, so it limits
// silence and not the length of an upload.
constexpr int uploadIdleMs = 120000;

// Nanoseconds divided by a million, with one decimal: 1234567 ns gives "1.2 ms".
QString elapsed(const QElapsedTimer &timer)
{
    return QStringLiteral("%1 ms").arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 1);
}

// Half the total is added before the division, which rounds to the nearest percent: 2 of 3 is (200
// + 1) / 3 = 67. Rounding can show 100 a little early, as for 199 of 200. An empty file counts as
// done, which also avoids a division by zero.
int percentOf(qint64 part, qint64 total)
{
    return total > 0 ? int((part * 100 + total / 2) / total) : 100;
}

// The "path" of a message that may be malformed; empty when it names none.
QString pathNamedIn(const OrderedJson &message)
{
    const auto path = message.find("path");
    return path != message.end() && path->is_string() ? toQString(path->get<std::string>()) : QString();
}

// Whether the open file is the one now at local (and not one a rename took away since it was opened).
bool isFileAt(const QFile &file, const QString &local)
{
    // The handle still describes the opened file after a rename has replaced its name, so
    // comparing device and inode tells the two apart. lstat does not follow a symbolic link, so a
    // link put at the path does not pass for the file. A failing call counts as "not the same".
    struct stat opened {}, current {};
    return ::fstat(file.handle(), &opened) == 0 && ::lstat(QFile::encodeName(local).constData(), &current) == 0 &&
           opened.st_dev == current.st_dev && opened.st_ino == current.st_ino;
}
} // namespace

TransferSession::TransferSession(std::unique_ptr<ChannelSocket> socket, const Repository &repository,
                                 qint64 maxTransferSize, qint64 quota, QObject *parent)
    : QObject(parent), _socket(std::move(socket)), _repository(repository), _maxTransferSize(maxTransferSize),
      _quota(quota)
{
    connect(_socket.get(), &ChannelSocket::textMessageReceived, this, &TransferSession::onText);
    connect(_socket.get(), &ChannelSocket::binaryMessageReceived, this, &TransferSession::onBinary);
    connect(_socket.get(), &ChannelSocket::bytesWritten, this, &TransferSession::pumpDownload);
    connect(_socket.get(), &ChannelSocket::disconnected, this, [this] {
        if (_upload)
            RequestLog::line(QStringLiteral("WS upload %1 broken off after %2 of %3 bytes")
                        .arg(_upload->path, QString::number(_upload->received),
                             QString::number(_upload->totalSize)));
        _upload.reset(); // the temporary file goes with it; nothing reaches the final name
        // Not a plain delete: this runs inside a signal of the socket, which the session owns and
        // would destroy under its own call.
        deleteLater();
    });
    _idleTimer.setSingleShot(true);
    _idleTimer.setInterval(uploadIdleMs);
    connect(&_idleTimer, &QTimer::timeout, this, [this] { abandonUpload(QStringLiteral("Upload timed out")); });

    // The first message of the channel tells the client which optional parts of the protocol it
    // may use.
    OrderedJson hello = OrderedJson::object();
    hello["type"] = Message::connected;
    hello["features"] = OrderedJson::array({SyncProtocol::Feature::versions, SyncProtocol::Feature::uploadEnd});
    send(hello);
}

// The socket may still emit signals while it is being destroyed, and the slots would then use
// members that are already gone.
TransferSession::~TransferSession()
{
    _socket->disconnect(this);
}

// The transfers are dropped before the socket closes, so the disconnected handler finds no upload
// to report and only schedules the deletion. The idle timer may still fire; abandonUpload() does
// nothing without an upload.
void TransferSession::close(const QString &reason)
{
    RequestLog::line(QStringLiteral("WS channel closed: %1").arg(reason));
    _upload.reset();
    _download.reset();
    _downloadQueue.clear();
    _socket->close(1008, reason); // policy violation: the client is told why and does not retry blindly
}

void TransferSession::send(const OrderedJson &message)
{
    _socket->sendTextMessage(QString::fromUtf8(dumpCompactJson(message)));
}

// Malformed messages are recognised by how their text begins, so the wording used in onText() and
// onBinary() must keep these beginnings, or each one would be logged. The path is added only when
// there is one.
void TransferSession::sendError(const QString &message, const QString &path)
{
    // Malformed messages cost a reply each, but a flood of them writes one line.
    const bool malformed = message.startsWith(QLatin1String("Malformed message")) ||
                           message.startsWith(QLatin1String("Unknown message type")) ||
                           message.startsWith(QLatin1String("Binary data without"));
    if (!malformed)
        RequestLog::line(QStringLiteral("WS error: %1").arg(message));
    else if (!std::exchange(_loggedMalformed, true))
        RequestLog::line(QStringLiteral("WS error: %1 (further malformed messages of this channel are not logged)")
                             .arg(message));
    OrderedJson error = OrderedJson::object();
    error["type"] = Message::error;
    error["message"] = toStdString(message);
    if (!path.isEmpty())
        error["path"] = toStdString(path);
    send(error);
}

void TransferSession::onText(const QString &text)
{
    OrderedJson message;
    try {
        message = parseJson(text.toUtf8());
    } catch (const NimbrelError &error) {
        sendError(QStringLiteral("Malformed message: %1").arg(error.message()));
        return;
    }
    if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) {
        sendError(QStringLiteral("Malformed message: a JSON object with a text \"type\" is expected"));
        return;
    }
    const std::string type = message["type"].get<std::string>();
    // A new start ends the dropping that an earlier refusal began, so what follows is judged by
    // the new upload alone.
    if (type == Message::startUpload)
        _refusedUpload.clear();

    // Refusals of an upload that speaks the newer protocol are UPLOAD_FAILED with a status.
    const bool uploadWithStatus =
        type == Message::uploadEnd || type == Message::uploadCancel ||
        (type == Message::startUpload &&
         (message.contains("hashFollows") || message.contains("ifMatch") || message.contains("ifNoneMatch")));
    bool refused = false;
    try {
        // The end of an upload refused at its start was sent before the client heard.
        if ((type == Message::uploadEnd || type == Message::uploadCancel) && !_upload && !_refusedUpload.isEmpty() &&
            requiredString(message, "path") == _refusedUpload)
            return;
        if (type == Message::startUpload)
            startUpload(message);
        else if (type == Message::uploadEnd)
            endUpload(message);
        else if (type == Message::uploadCancel)
            cancelUpload(message);
        else if (type == Message::startDownload)
            startDownload(message);
        else
            sendError(QStringLiteral("Unknown message type: %1").arg(toQString(type)));
    } catch (const NimbrelError &error) {
        const QString text = QStringLiteral("Malformed message: %1").arg(error.message());
        refused = true;
        // The path is taken leniently because it may be the very field that was malformed;
        // requiredString() would throw again, this time out of the handler.
        if (uploadWithStatus)
            sendUploadFailed(pathNamedIn(message), HttpError(400, text));
        else
            sendError(text);
    } catch (const HttpError &error) {
        refused = true;
        if (uploadWithStatus)
            sendUploadFailed(pathNamedIn(message), error);
        else
            sendError(error.message(), pathNamedIn(message));
    }
    // A client may send frames and the end right behind its start, before it learns of the
    // refusal. If the start of "b" is refused, its frames meet no upload and a filled
    // _refusedUpload in onBinary() and are dropped there; the end that names "b" is dropped at the
    // top of the try block. The client thus gets one failure and not one for each message.
    if (refused && uploadWithStatus && type == Message::startUpload) {
        // What the client sent before it heard goes nowhere, not into an earlier upload.
        _idleTimer.stop();
        _upload.reset();
        _refusedUpload = pathNamedIn(message);
        if (_refusedUpload.isEmpty())
            _refusedUpload = QStringLiteral("?"); // still drops its frames
    }
}

void TransferSession::sendUploadFailed(const QString &path, const HttpError &error)
{
    RequestLog::line(QStringLiteral("WS UPLOAD_FAILED %1 %2: %3").arg(path).arg(error.status()).arg(error.message()));
    OrderedJson failed = OrderedJson::object();
    failed["type"] = Message::uploadFailed;
    failed["path"] = toStdString(path);
    failed["status"] = error.status();
    failed["message"] = toStdString(error.message());
    // The cast gives null for any other error. Only a failed precondition can name the version the
    // file has now; in all other cases, and when that version is empty, the field is sent as null.
    const auto *stale = dynamic_cast<const StaleError *>(&error);
    if (stale && !stale->current().isEmpty())
        failed["version"] = toStdString(stale->current());
    else
        failed["version"] = nullptr;
    send(failed);
}

// This early check spares the client from sending bytes that would be refused anyway. It does not
// settle the matter, since the file can change while the upload runs; finishUpload() hands the
// same precondition to placeFile().
void TransferSession::requirePrecondition(const Upload &upload) const
{
    if (upload.precondition.isNone())
        return;
    const QString current = _repository.currentVersion(upload.path);
    if (!upload.precondition.holds(current))
        throw StaleError(QStringLiteral("%1 is not at the version the upload expects").arg(upload.path), current);
}

// The fields are checked before an earlier upload is dropped, and the new one becomes _upload only
// after its temporary file is open. A throw on the way therefore leaves no half-prepared upload
// behind.
void TransferSession::startUpload(const OrderedJson &message)
{
    const QString path = requiredString(message, "path");
    if (!message.contains("totalSize") || !message["totalSize"].is_number_integer())
        throw NimbrelError(QStringLiteral("\"totalSize\" must be an integer"));
    const qint64 totalSize = message["totalSize"].get<qint64>();
    const QDateTime modified = Repository::uploadTime(stringOr(message, "modified", QString()));
    const QString problem = SyncPaths::problem(path);
    if (!problem.isEmpty())
        throw HttpError(400, QStringLiteral("Invalid path: %1").arg(problem));
    // Size and room are judged by the announced number, before the first byte arrives; onBinary()
    // then holds the client to that number.
    if (totalSize < 0 || totalSize > _maxTransferSize)
        throw HttpError(413, QStringLiteral("Upload size %1 is not accepted").arg(totalSize));
    _repository.ensureRoom(_quota, totalSize, {path});
    if (QFileInfo(_repository.localPath(path)).isDir())
        throw HttpError(409, QStringLiteral("A folder exists at %1").arg(path));
    const std::optional<QString> ifMatch =
        message.contains("ifMatch") ? std::optional<QString>(requiredString(message, "ifMatch")) : std::nullopt;
    const bool ifNoneMatch = message.contains("ifNoneMatch");
    if (ifNoneMatch && stringOr(message, "ifNoneMatch", QString()) != QLatin1String("*"))
        throw NimbrelError(QStringLiteral("\"ifNoneMatch\" must be \"*\""));
    if (ifMatch && ifNoneMatch)
        throw NimbrelError(QStringLiteral("\"ifMatch\" and \"ifNoneMatch\" exclude each other"));
    const auto hashFollows = message.find("hashFollows");
    if (hashFollows != message.end() && !hashFollows->is_boolean())
        throw NimbrelError(QStringLiteral("\"hashFollows\" must be true or false"));
    if (_upload) {
        // Silently: an "error" would also fail, at the client, the upload that begins now.
        RequestLog::line(QStringLiteral("WS upload %1 superseded after %2 of %3 bytes; discarded")
                    .arg(_upload->path, QString::number(_upload->received), QString::number(_upload->totalSize)));
        _upload.reset();
    }

    auto upload = std::make_unique<Upload>();
    upload->path = path;
    upload->totalSize = totalSize;
    upload->modified = modified;
    upload->hashFollows = hashFollows != message.end() && hashFollows->get<bool>();
    if (ifMatch)
        upload->precondition = Precondition::matching(*ifMatch);
    else if (ifNoneMatch)
        upload->precondition = Precondition::absent();
    requirePrecondition(*upload);
    upload->timer.start();
    // The X's are replaced by characters that make the name unique. The file is removed with the
    // Upload object unless finishUpload() turns that off, so each path that drops an upload cleans
    // up after itself.
    upload->file = std::make_unique<QTemporaryFile>(_repository.tempDir() + QStringLiteral("/upload-XXXXXX"));
    if (!upload->file->open())
        throw HttpError(500, QStringLiteral("Cannot store the upload"));
    _upload = std::move(upload);
    RequestLog::line(QStringLiteral("WS START_UPLOAD %1 (%2 bytes)").arg(path, QString::number(totalSize)));

    OrderedJson ready = OrderedJson::object();
    ready["type"] = Message::uploadReady;
    ready["path"] = toStdString(path);
    ready["totalSize"] = totalSize;
    send(ready);
    // An empty file needs no frame, so onBinary() would not get to finish it. With a hash to
    // follow, the end message does that, and the idle timer guards the wait for it. The ready
    // message goes out first either way, so the client sees ready before complete.
    if (totalSize == 0 && !_upload->hashFollows)
        finishUpload(std::nullopt);
    else
        _idleTimer.start();
}

// Takes the next bytes of the running upload; frames carry no path, so they belong to whichever
// upload is open.
void TransferSession::onBinary(const QByteArray &data)
{
    // Must come before the error below, or each late frame of a refused upload would cost a reply.
    if (!_upload && !_refusedUpload.isEmpty())
        return;
    if (!_upload) {
        sendError(QStringLiteral("Binary data without an announced upload"));
        return;
    }
    Upload &upload = *_upload;
    // Checked before anything is written: with 100 bytes announced and 90 received, a frame of 20
    // ends the whole upload and is not cut to fit.
    if (upload.received + data.size() > upload.totalSize) {
        abandonUpload(QStringLiteral("More data than the announced %1 bytes").arg(upload.totalSize));
        return;
    }
    if (upload.file->write(data) != data.size()) {
        abandonUpload(QStringLiteral("Cannot store the upload"));
        return;
    }
    // Hashing the bytes as they arrive spares finishUpload() from reading the file again.
    upload.hash.add(data);
    upload.received += data.size();
    _idleTimer.start();
    // Measured from the last report, not at fixed marks: with frames of 400000 bytes the reports
    // come at 1200000 and 2400000.
    if (upload.received - upload.lastProgress >= progressStep || upload.received == upload.totalSize) {
        upload.lastProgress = upload.received;
        OrderedJson progress = OrderedJson::object();
        progress["type"] = Message::uploadProgress;
        progress["path"] = toStdString(upload.path);
        progress["receivedSize"] = upload.received;
        progress["totalSize"] = upload.totalSize;
        progress["percentage"] = percentOf(upload.received, upload.totalSize);
        send(progress);
    }
    // finishUpload() takes the object out of _upload and frees it, so the reference above must not
    // be used after this call.
    if (upload.received == upload.totalSize && !upload.hashFollows)
        finishUpload(std::nullopt);
}

// An end that matches no waiting upload is refused and leaves a running one untouched. An end that
// comes too early costs the upload, since its sender regards it as finished.
void TransferSession::endUpload(const OrderedJson &message)
{
    const QString path = requiredString(message, "path");
    const QString sha256 = requiredString(message, "sha256");
    if (!_upload || _upload->path != path || !_upload->hashFollows)
        throw HttpError(400, QStringLiteral("No upload of %1 waits for its end").arg(path));
    if (_upload->received != _upload->totalSize) {
        // Composed before the reset, because the text needs the counts of the upload.
        const QString why = QStringLiteral("Upload of %1 ended after %2 of %3 bytes")
                                .arg(path, QString::number(_upload->received), QString::number(_upload->totalSize));
        _idleTimer.stop();
        _upload.reset();
        throw HttpError(400, why);
    }
    finishUpload(sha256);
}

// Gets no answer, whether or not there was something to drop: the cancel may cross a completion or
// a failure that the client has not read yet.
void TransferSession::cancelUpload(const OrderedJson &message)
{
    const QString path = requiredString(message, "path");
    if (!_upload || _upload->path != path)
        return; // already gone: nothing to drop
    RequestLog::line(QStringLiteral("WS UPLOAD_CANCEL %1 after %2 of %3 bytes; discarded")
                         .arg(path, QString::number(_upload->received), QString::number(_upload->totalSize)));
    _idleTimer.stop();
    _upload.reset();
}

// Needs an open upload with all its bytes received. The upload is moved out of _upload first, so
// the channel is free for the next one and every way out of here destroys the object. Without a
// sent hash there is nothing to compare, and the computed hash simply becomes the version.
void TransferSession::finishUpload(const std::optional<QString> &sentHash)
{
    _idleTimer.stop();
    std::unique_ptr<Upload> upload = std::move(_upload);
    const QString version = upload->hash.finish();
    try {
        // Compared as text, so the client must spell the hash exactly as finish() does, letter
        // case included.
        if (sentHash && *sentHash != version)
            throw HttpError(400, QStringLiteral("The bytes received for %1 do not hash to %2").arg(upload->path, *sentHash));
        // placeFile() works on the file by name, so bytes still in this object's buffer have to be
        // on their way to the file before it.
        if (!upload->file->flush())
            throw HttpError(500, QStringLiteral("Cannot store the upload"));
        // The check and the move are one step under the repository's lock, as for an HTTP upload.
        _repository.placeFile(upload->file->fileName(), upload->path, upload->precondition, version, false,
                              upload->modified);
        upload->file->setAutoRemove(false); // it now lives under its final name
    } catch (const HttpError &error) {
        // A client that used the hash or a precondition knows the failure message with a status;
        // others get the plain error.
        if (upload->hashFollows || !upload->precondition.isNone())
            sendUploadFailed(upload->path, error);
        else
            sendError(error.message(), upload->path);
        return;
    }
    RequestLog::line(QStringLiteral("WS UPLOAD_COMPLETE %1 (%2 bytes) %3")
                .arg(upload->path, QString::number(upload->totalSize), elapsed(upload->timer)));
    OrderedJson complete = OrderedJson::object();
    complete["type"] = Message::uploadComplete;
    complete["path"] = toStdString(upload->path);
    complete["message"] = "File upload completed successfully";
    complete["totalSize"] = upload->totalSize;
    complete["version"] = toStdString(version);
    send(complete);
}

// Ends an upload that cannot go on and tells the client. Frames still on their way then meet no
// upload and are answered as binary data without an announcement, of which only the first
// malformed message of the channel is logged in full.
void TransferSession::abandonUpload(const QString &why)
{
    _idleTimer.stop();
    if (!_upload)
        return;
    // Copied because the reset destroys the upload that holds it.
    const QString path = _upload->path;
    _upload.reset();
    sendError(QStringLiteral("%1; upload of %2 discarded").arg(why, path), path);
}

// A request made while another download runs only joins the queue. Blocks carry no path, so the
// frames of two files must not mix.
void TransferSession::startDownload(const OrderedJson &message)
{
    const QString path = requiredString(message, "path");
    _repository.existingFile(path); // refuses unsafe paths and missing files now, not when its turn comes
    RequestLog::line(QStringLiteral("WS START_DOWNLOAD %1").arg(path));
    _downloadQueue.enqueue(path);
    if (!_download)
        beginNextDownload();
}

std::unique_ptr<TransferSession::Download> TransferSession::openDownload(const QString &path) const
{
    // The index knows the version without reading the file; it is that of the open file only
    // while the open file is still the one at the path, checked after the lookup. A file
    // replaced in between is opened again.
    constexpr int attempts = 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto download = std::make_unique<Download>();
        download->path = path;
        download->timer.start();
        // The path is looked up again, because the file may have been removed or replaced while
        // the request waited in the queue.
        download->file = Repository::openForReading(_repository.existingFile(path));
        if (!download->file)
            throw HttpError(500, QStringLiteral("Cannot read %1").arg(path));
        download->totalSize = download->file->size();
        download->version = _repository.currentVersion(path);
        // The order matters: if the file were compared before the version was looked up, a
        // replacement in between would pair the old bytes with the new version. An empty version
        // also leads to another attempt.
        if (!download->version.isEmpty() && isFileAt(*download->file, _repository.localPath(path)))
            return download;
    }
    throw HttpError(409, QStringLiteral("%1 keeps changing; it cannot be sent now").arg(path));
}

// Loops past files that fail, so that one of them does not hold up the rest of the queue.
// pumpDownload() calls back here when a file is done, which can already happen inside the call
// below for a small one; the loop then finds either a download in progress or an empty queue and
// ends.
void TransferSession::beginNextDownload()
{
    while (!_download && !_downloadQueue.isEmpty()) {
        const QString path = _downloadQueue.dequeue();
        try {
            _download = openDownload(path);
        } catch (const HttpError &error) {
            sendError(error.message(), path);
            continue;
        } catch (const NimbrelError &error) {
            sendError(error.message(), path);
            continue;
        }
        OrderedJson ready = OrderedJson::object();
        ready["type"] = Message::downloadReady;
        ready["path"] = toStdString(path);
        ready["totalSize"] = _download->totalSize;
        ready["version"] = toStdString(_download->version);
        send(ready);
        pumpDownload();
    }
}

// Runs when a download begins and again whenever the socket has written bytes. It reads blocks
// until four chunks are waiting, then returns and leaves the rest to the next bytesWritten signal.
// Without that limit a large file would pile up in memory as fast as the disk delivers it. An
// empty file skips the reading and goes straight to the completion.
void TransferSession::pumpDownload()
{
    while (_download && _socket->bytesToWrite() < sendWindow) {
        Download &download = *_download;
        if (download.sent < download.totalSize) {
            const QByteArray block = download.file->read(SyncProtocol::transferChunkSize);
            // An empty block stands for a read error and also for a file that became shorter after
            // its size was announced. Either way the promised total cannot be reached, so the
            // download ends with an error and the next one gets its turn.
            if (block.isEmpty()) {
                const QString path = download.path;
                _download.reset();
                sendError(QStringLiteral("Cannot read %1").arg(path), path);
                beginNextDownload();
                return;
            }
            _socket->sendBinaryMessage(block);
            download.sent += block.size();
            if (download.sent - download.lastProgress >= progressStep || download.sent == download.totalSize) {
                download.lastProgress = download.sent;
                OrderedJson progress = OrderedJson::object();
                progress["type"] = Message::downloadProgress;
                progress["path"] = toStdString(download.path);
                progress["sentSize"] = download.sent;
                progress["totalSize"] = download.totalSize;
                progress["percentage"] = percentOf(download.sent, download.totalSize);
                send(progress);
            }
            continue;
        }
        RequestLog::line(QStringLiteral("WS DOWNLOAD_COMPLETE %1 (%2 bytes) %3")
                    .arg(download.path, QString::number(download.sent), elapsed(download.timer)));
        OrderedJson complete = OrderedJson::object();
        complete["type"] = Message::downloadComplete;
        complete["path"] = toStdString(download.path);
        complete["message"] = "File download completed";
        complete["totalSize"] = download.totalSize;
        send(complete);
        // The reference to the download ends here. beginNextDownload() pumps the next file itself,
        // so this call has nothing left to do.
        _download.reset();
        beginNextDownload();
        return;
    }
}
