#include "ConnectionGuard.h"

#include "HttpError.h"
#include "Multipart.h"
#include "RequestLog.h"
#include "UploadReceiver.h"
#include "util/Error.h"
#include "util/Log.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {
constexpr qsizetype maxHeaderSize = 64 * 1024;
constexpr qint64 readBlock = 256 * 1024;
constexpr int lingerMs = 2000;

QList<std::pair<QByteArray, QByteArray>> headerList(const QList<QByteArray> &lines)
{
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    return headers;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 507: return "Insufficient Storage";
    case 431: return "Request Header Fields Too Large";
    default: return status >= 500 ? "Internal Server Error" : "Error";
    }
}

QByteArray messageJson(const QByteArray &message)
{
    QByteArray escaped = message;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return "{\"message\":\"" + escaped + "\"}";
}
} // namespace

ConnectionGuard::ConnectionGuard(QTcpSocket *socket, qint64 maxBodySize, StreamedUploads *uploads)
    : QObject(socket), _socket(socket), _maxBodySize(maxBodySize), _uploads(uploads)
{
    setObjectName(QStringLiteral("connectionGuard"));
    // Connected before the HTTP server's own slot, so it sees every chunk first.
    connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
    // A connection that breaks mid-upload takes the temporary file with it.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (_receiver)
            logLine(QStringLiteral("Upload to %1 broken off").arg(_target));
        _receiver.reset();
    });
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
    _inRequest = false;
}

void ConnectionGuard::onReadyRead()
{
    if (_refused) {
        _socket->read(_socket->bytesAvailable()); // drain, so the HTTP server never sees the rest
        return;
    }
    if (_awaitingAnswer) {
        dropEarlyRequest();
        return;
    }
    if (_receiver) {
        receiveUpload();
        return;
    }
    // The HTTP server reads everything it is given, so what is buffered now arrived since the last call.
    const QByteArray fresh = _socket->peek(_socket->bytesAvailable());
    if (fresh.isEmpty())
        return;
    bool firstChunk = false;
    if (!_inRequest) {
        _inRequest = true;
        _headerDone = false;
        _head.clear();
        _bodyBytes = 0;
        _timer.start();
        firstChunk = true;
    }
    if (_headerDone) {
        _bodyBytes += fresh.size();
    } else {
        _head += fresh;
        const qsizetype end = _head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (_head.size() > maxHeaderSize)
                refuse(431, "Request headers too large");
            return;
        }
        _headerDone = true;
        _bodyBytes = _head.size() - (end + 4);
        const QList<QByteArray> lines = _head.left(end).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        _method = QString::fromLatin1(requestLine.value(0));
        _target = RequestLog::redactedTarget(QUrl(QString::fromUtf8(requestLine.value(1))));
        const auto headers = headerList(lines);
        const RequestHead probe{requestLine.value(0), {}, headers};
        const QByteArray lengthText = probe.header("content-length");
        bool lengthOk = true;
        const qint64 length = lengthText.isNull() ? -1 : lengthText.toLongLong(&lengthOk);
        if (!lengthOk || length < -1) {
            refuse(400, "Bad Content-Length");
            return;
        }
        if (length > _maxBodySize) {
            refuse(413, "Request body too large");
            return;
        }
        // Only a head that came whole in the request's first chunk can be taken: the HTTP
        // server has then seen none of it.
        if (firstChunk && length >= 0 && takeUpload(end + 4, lines, length))
            return;
        _head.clear();
        if (probe.header("expect").toLower().contains("100-continue"))
            _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    // Also covers chunked bodies, whose length is not announced.
    if (_bodyBytes > _maxBodySize)
        refuse(413, "Request body too large");
}

bool ConnectionGuard::takeUpload(qsizetype headEnd, const QList<QByteArray> &lines, qint64 length)
{
    if (!_uploads)
        return false;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine[0] != "POST" || !requestLine[2].startsWith("HTTP/1."))
        return false;
    RequestHead head{requestLine[0], QUrl(QString::fromUtf8(requestLine[1])), headerList(lines)};
    std::optional<RawAnswer> refusal;
    if (!_uploads->admitsUpload(head, &refusal))
        return false;
    _socket->read(headEnd); // from here on the HTTP server sees nothing of this request
    _head.clear();
    if (refusal) {
        refuse(refusal->status, refusal->body, true);
        return true;
    }
    try {
        _receiver = std::make_unique<UploadReceiver>(Multipart::boundaryOf(head.header("content-type")),
                                                     _uploads->uploadTempDir());
    } catch (const NimbrelError &) {
        refuse(400, "Expected a multipart/form-data body");
        return true;
    }
    _uploadHead = head;
    _uploadRemaining = length;
    if (head.header("expect").toLower().contains("100-continue"))
        _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    receiveUpload();
    return true;
}

void ConnectionGuard::receiveUpload()
{
    // The HTTP server opens a read transaction on every chunk; it has seen none of this body,
    // and committing keeps its buffer from holding on to what was read here.
    if (_socket->isTransactionStarted())
        _socket->commitTransaction();
    try {
        while (_uploadRemaining > 0 && _socket->bytesAvailable() > 0) {
            const QByteArray block = _socket->read(qMin(_uploadRemaining, readBlock));
            _uploadRemaining -= block.size();
            _receiver->feed(block);
        }
        if (_uploadRemaining > 0)
            return;
        _receiver->finish();
    } catch (const HttpError &error) {
        _receiver.reset();
        refuse(error.status(), error.message().toUtf8());
        return;
    }
    _awaitingAnswer = true;
    _uploads->completeUpload(_uploadHead, std::move(_receiver), [guard = QPointer(this)](const RawAnswer &result) {
        if (!guard)
            return;
        guard->_awaitingAnswer = false;
        guard->answer(result);
    });
    if (_awaitingAnswer)
        dropEarlyRequest();
}

void ConnectionGuard::dropEarlyRequest()
{
    // A request sent before this answer would be answered out of turn by the HTTP server; the
    // connection closes after the answer instead, and the client sends it again on a new one.
    if (_socket->isTransactionStarted())
        _socket->commitTransaction();
    if (_socket->bytesAvailable() > 0) {
        _socket->read(_socket->bytesAvailable());
        _closeAfterAnswer = true;
    }
}

void ConnectionGuard::answer(const RawAnswer &result)
{
    const bool close = _closeAfterAnswer || _uploadHead.header("connection").toLower().contains("close");
    _socket->write("HTTP/1.1 " + QByteArray::number(result.status) + ' ' + reasonPhrase(result.status) +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(result.body.size()) +
                   (close ? "\r\nConnection: close" : "") + "\r\n\r\n" + result.body);
    RequestLog::write(_method, _target, result.status, _timer);
    _inRequest = false;
    if (close)
        _socket->disconnectFromHost();
}

void ConnectionGuard::refuse(int status, const QByteArray &reason, bool isJson)
{
    _refused = true;
    if (_socket->isTransactionStarted())
        _socket->commitTransaction(); // the connection is closing; nothing needs to be kept
    _socket->read(_socket->bytesAvailable());
    const QByteArray body = isJson ? reason : messageJson(reason);
    _socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body);
    RequestLog::write(_method.isEmpty() ? QStringLiteral("-") : _method, _target, status, _timer);
    // Keep reading (and dropping) a little while, so the client gets the answer instead of a reset.
    QTimer::singleShot(lingerMs, _socket, [socket = _socket] { socket->disconnectFromHost(); });
}

GuardedTcpServer::GuardedTcpServer(qint64 maxBodySize, StreamedUploads *uploads, QObject *parent)
    : QTcpServer(parent), _maxBodySize(maxBodySize), _uploads(uploads)
{
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    new ConnectionGuard(socket, _maxBodySize, _uploads);
    addPendingConnection(socket);
}
