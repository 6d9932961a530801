#include "ConnectionGuard.h"

#include "FileSender.h"
#include "HttpError.h"
#include "HttpHead.h"
#include "Multipart.h"
#include "RequestLog.h"
#include "UploadReceiver.h"
#include "core/util/Error.h"

#include <QPointer>
#include <QTcpSocket>

#include <sys/socket.h>

namespace {
constexpr qsizetype maxHeaderSize = 64 * 1024;
constexpr qint64 readBlock = 256 * 1024;
constexpr int lingerMs = 2000;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return status >= 500 ? "Internal Server Error" : "Error";
    }
}

QByteArray messageJson(const QByteArray &message)
{
    QByteArray escaped = message;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return "{\"message\":\"" + escaped + "\"}";
}

QByteArray response(int status, const QByteArray &body, bool close,
                    const QList<std::pair<QByteArray, QByteArray>> &headers = {})
{
    QByteArray extra;
    for (const auto &[name, value] : headers)
        extra += "\r\n" + name + ": " + value;
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + extra +
           (close ? "\r\nConnection: close" : "") + "\r\n\r\n" + body;
}

bool expectsContinue(const RequestHead &head)
{
    return head.header("expect").toLower().contains("100-continue");
}
} // namespace

ConnectionGuard::ConnectionGuard(QTcpSocket *socket, const ServerOptions &options, StreamedUploads *uploads)
    : QObject(socket), _socket(socket), _headerTimeoutMs(options.headerTimeoutSeconds * 1000),
      _idleTimeoutMs(options.idleTimeoutSeconds * 1000), _uploads(uploads)
{
    setObjectName(QStringLiteral("connectionGuard"));
    // Connected before the HTTP server's own slot, so it sees every chunk first.
    connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        if (_phase == Phase::Closing)
            closeWhenSent();
        if (_phase != Phase::Head && _phase != Phase::HandedOver && !_refused)
            setPhase(_phase); // an answer still going out is not idleness
    });
    // A connection that breaks mid-upload takes the temporary file with it.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (_receiver)
            RequestLog::line(QStringLiteral("Upload to %1 broken off").arg(_target));
        _receiver.reset();
        _deadline.stop();
    });
    _deadline.setSingleShot(true);
    connect(&_deadline, &QTimer::timeout, this, &ConnectionGuard::onDeadline);
    // A new connection owes its first request head within the head time.
    _deadline.start(_headerTimeoutMs);
}

ConnectionGuard::~ConnectionGuard() = default;

ConnectionGuard *ConnectionGuard::of(QTcpSocket *socket)
{
    return socket ? socket->findChild<ConnectionGuard *>(QStringLiteral("connectionGuard"),
                                                         Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void ConnectionGuard::requestAnswered()
{
    _awaitingAnswer = false;
    if (_closeAfterAnswer) {
        setPhase(Phase::Closing);
        closeWhenSent();
        return;
    }
    setPhase(Phase::Waiting);
    if (!_held.isEmpty()) {
        // A request sent while this answer was pending is taken up as if it came now, by this
        // guard and then by the HTTP server.
        releaseTransaction();
        unread(_held);
        _held.clear();
        QTimer::singleShot(0, _socket, [socket = _socket] { Q_EMIT socket->readyRead(); });
    }
}

void ConnectionGuard::handedOver()
{
    setPhase(Phase::HandedOver);
}

void ConnectionGuard::answerPending()
{
    _awaitingAnswer = true;
    _deadline.stop();
    holdEarlyBytes();
}

void ConnectionGuard::holdEarlyBytes()
{
    releaseTransaction();
    const QByteArray bytes = _socket->read(_socket->bytesAvailable());
    if (bytes.isEmpty() || _closeAfterAnswer)
        return;
    if (_held.size() + bytes.size() > maxHeaderSize) {
        // More than a head's worth: dropped, and the connection closes after the pending
        // answer; the client sends the rest again on a new one.
        _held.clear();
        _closeAfterAnswer = true;
        return;
    }
    _held += bytes;
}

void ConnectionGuard::setPhase(Phase phase)
{
    _phase = phase;
    if (_awaitingAnswer) {
        _deadline.stop();
        return;
    }
    switch (phase) {
    case Phase::Head:
        _deadline.start(_headerTimeoutMs);
        break;
    case Phase::Waiting:
    case Phase::Busy:
    case Phase::Closing:
        _deadline.start(_idleTimeoutMs);
        break;
    case Phase::HandedOver:
        _deadline.stop();
        break;
    }
}

void ConnectionGuard::onDeadline()
{
    if (_phase == Phase::Head) {
        refuse(408, "Request head not received in time");
        return;
    }
    if (_receiver)
        RequestLog::line(QStringLiteral("Upload to %1 stalled; connection closed").arg(_target));
    _socket->abort();
    // Also when the HTTP server gave up on the request and no longer watches the socket.
    _socket->deleteLater();
}

void ConnectionGuard::closeWhenSent()
{
    // A file answer is handed to the socket block by block; the close waits for its last one.
    if (!FileSender::isSending(_socket))
        _socket->disconnectFromHost();
}

void ConnectionGuard::releaseTransaction()
{
    if (_socket->isTransactionStarted())
        _socket->commitTransaction();
}

void ConnectionGuard::unread(const QByteArray &bytes)
{
    for (qsizetype i = bytes.size(); i-- > 0;)
        _socket->ungetChar(bytes[i]);
}

void ConnectionGuard::onReadyRead()
{
    if (_refused || _phase == Phase::Closing) {
        releaseTransaction();
        _socket->read(_socket->bytesAvailable()); // drain, so the HTTP server never sees the rest
        return;
    }
    if (_awaitingAnswer) {
        holdEarlyBytes();
        return;
    }
    if (_receiver) {
        setPhase(Phase::Busy);
        receiveUpload();
        return;
    }
    if (_phase == Phase::Busy) {
        // A body on its way to the HTTP server, which reads all it is given: what is buffered
        // now arrived since the last call. Also covers chunked bodies, whose length is not announced.
        setPhase(Phase::Busy);
        _bodyBytes += _socket->bytesAvailable();
        if (_bodyBytes > _bodyLimit)
            refuse(413, "Request body too large");
        return;
    }
    if (_phase == Phase::Waiting) {
        _head.clear();
        _hiding = false;
        _method.clear();
        _target.clear();
        _timer.start();
        setPhase(Phase::Head);
    }
    if (_hiding) {
        releaseTransaction();
        _head += _socket->read(_socket->bytesAvailable());
    } else {
        _head = _socket->peek(_socket->bytesAvailable());
    }
    if (_head.isEmpty())
        return;
    const HttpHead::Parsed start = HttpHead::startProblem(_head);
    if (start.problemStatus) {
        refuse(start.problemStatus, start.problem);
        return;
    }
    const qsizetype end = _head.indexOf("\r\n\r\n");
    if ((end < 0 ? _head.size() : end + 4) > maxHeaderSize) {
        refuse(431, "Request headers too large");
        return;
    }
    if (end >= 0) {
        onHead(end);
    } else if (!_hiding) {
        // The head came in part: it is kept from the HTTP server until it is whole and judged.
        releaseTransaction();
        _socket->read(_head.size());
        _hiding = true;
    }
}

void ConnectionGuard::onHead(qsizetype end)
{
    const HttpHead::Parsed parsed = HttpHead::parse(_head.left(end));
    if (parsed.problemStatus) {
        refuse(parsed.problemStatus, parsed.problem);
        return;
    }
    _method = QString::fromLatin1(parsed.head.method);
    _target = RequestLog::redactedTarget(parsed.head.url);
    _requestHead = parsed.head;
    _closeAfterAnswer = parsed.closeAfter;
    const bool hasBody = parsed.chunked || parsed.length > 0;
    const StreamedUploads::HeadVerdict verdict = _uploads->judgeHead(parsed.head, hasBody);
    if (verdict.refusal) {
        refuse(verdict.refusal->status, verdict.refusal->body, true);
        return;
    }
    if (parsed.length > verdict.bodyLimit) {
        refuse(413, "Request body too large");
        return;
    }
    setPhase(Phase::Busy);
    const QByteArray rest = _head.mid(end + 4);
    if (verdict.streamed) {
        // From here on the HTTP server sees nothing of this request.
        if (_hiding)
            unread(rest);
        else
            _socket->read(end + 4);
        _hiding = false;
        _head.clear();
        try {
            _receiver = std::make_unique<UploadReceiver>(Multipart::boundaryOf(parsed.head.header("content-type")),
                                                         _uploads->uploadTempDir());
        } catch (const NimbrelError &) {
            refuse(400, "Expected a multipart/form-data body");
            return;
        }
        _body = parsed.chunked ? BodyReader::chunked(verdict.bodyLimit) : BodyReader::withLength(qMax(parsed.length, 0LL));
        if (expectsContinue(parsed.head))
            _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        receiveUpload();
        return;
    }
    if (_hiding)
        unread(_head); // the HTTP server's slot, next in line, reads the whole request
    _hiding = false;
    _head.clear();
    _bodyLimit = verdict.bodyLimit;
    _bodyBytes = rest.size();
    if (_bodyBytes > _bodyLimit) {
        refuse(413, "Request body too large");
        return;
    }
    if (hasBody && expectsContinue(parsed.head))
        _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
}

void ConnectionGuard::receiveUpload()
{
    // The HTTP server opens a read transaction on every chunk; it has seen none of this body,
    // and committing keeps its buffer from holding on to what was read here.
    releaseTransaction();
    try {
        while (!_body.finished()) {
            const QByteArray block = _body.read(_socket, readBlock);
            if (block.isEmpty())
                break;
            _receiver->feed(block);
        }
        if (!_body.finished())
            return;
        _receiver->finish();
    } catch (const HttpError &error) {
        _receiver.reset();
        refuse(error.status(), error.message().toUtf8());
        return;
    }
    answerPending();
    _uploads->completeUpload(_requestHead, std::move(_receiver), [guard = QPointer(this)](const RawAnswer &result) {
        if (guard)
            guard->answer(result);
    });
}

void ConnectionGuard::answer(const RawAnswer &result)
{
    _socket->write(response(result.status, result.body, _closeAfterAnswer, result.headers));
    RequestLog::write(_method, _target, result.status, _timer);
    requestAnswered();
}

void ConnectionGuard::refuse(int status, const QByteArray &reason, bool isJson)
{
    _refused = true;
    _deadline.stop();
    releaseTransaction(); // the connection is closing; nothing needs to be kept
    _socket->read(_socket->bytesAvailable());
    _socket->write(response(status, isJson ? reason : messageJson(reason), true));
    RequestLog::write(_method.isEmpty() ? QStringLiteral("-") : _method,
                      _target.isEmpty() ? QStringLiteral("-") : _target, status, _timer);
    // Closing only the sending half tells the client at once that nothing more comes, while
    // what it still sends is read and dropped a little while, so that it gets the answer
    // instead of a reset.
    _socket->flush();
    if (_socket->bytesToWrite() == 0)
        ::shutdown(int(_socket->socketDescriptor()), SHUT_WR);
    QTimer::singleShot(lingerMs, _socket, [socket = _socket] {
        if (socket->bytesToWrite() > 0)
            socket->abort(); // a client that reads nothing is not waited for
        else
            socket->disconnectFromHost();
    });
}

GuardedTcpServer::GuardedTcpServer(const ServerOptions &options, StreamedUploads *uploads, QObject *parent)
    : QTcpServer(parent), _options(options), _uploads(uploads)
{
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QString address = socket->peerAddress().toString();
    if (_connections.value(address) >= _options.maxConnectionsPerAddress) {
        socket->write(response(503, messageJson("Too many connections from this address"), true));
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    ++_connections[address];
    connect(socket, &QObject::destroyed, this, [this, address] {
        if (--_connections[address] <= 0)
            _connections.remove(address);
    });
    new ConnectionGuard(socket, _options, _uploads);
    addPendingConnection(socket);
}
