#include "ConnectionGuard.h"

#include "RequestLog.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {
constexpr qsizetype maxHeaderSize = 64 * 1024;
constexpr int lingerMs = 2000;

qint64 headerNumber(const QList<QByteArray> &lines, const QByteArray &name, bool *found)
{
    *found = false;
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name) {
            *found = true;
            bool ok = false;
            const qint64 value = line.mid(colon + 1).trimmed().toLongLong(&ok);
            return ok && value >= 0 ? value : -1;
        }
    }
    return 0;
}

bool headerContains(const QList<QByteArray> &lines, const QByteArray &name, const QByteArray &word)
{
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name &&
            line.mid(colon + 1).toLower().contains(word))
            return true;
    }
    return false;
}
} // namespace

ConnectionGuard::ConnectionGuard(QTcpSocket *socket, qint64 maxBodySize)
    : QObject(socket), _socket(socket), _maxBodySize(maxBodySize)
{
    setObjectName(QStringLiteral("connectionGuard"));
    // Connected before the HTTP server's own slot, so it sees every chunk first.
    connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
}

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
    // The HTTP server reads everything it is given, so what is buffered now arrived since the last call.
    const QByteArray fresh = _socket->peek(_socket->bytesAvailable());
    if (!_inRequest) {
        _inRequest = true;
        _headerDone = false;
        _head.clear();
        _bodyBytes = 0;
        _timer.start();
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
        _head.clear();
        bool hasLength = false;
        const qint64 length = headerNumber(lines, "content-length", &hasLength);
        if (hasLength && (length < 0 || length > _maxBodySize)) {
            refuse(length < 0 ? 400 : 413, length < 0 ? "Bad Content-Length" : "Request body too large");
            return;
        }
        if (headerContains(lines, "expect", "100-continue"))
            _socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    // Also covers chunked bodies, whose length is not announced.
    if (_bodyBytes > _maxBodySize)
        refuse(413, "Request body too large");
}

void ConnectionGuard::refuse(int status, const QByteArray &reason)
{
    _refused = true;
    _socket->read(_socket->bytesAvailable());
    const QByteArray body = "{\"message\":\"" + reason + "\"}";
    _socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body);
    RequestLog::write(_method.isEmpty() ? QStringLiteral("-") : _method, _target, status, _timer);
    // Keep reading (and dropping) a little while, so the client gets the answer instead of a reset.
    QTimer::singleShot(lingerMs, _socket, [socket = _socket] { socket->disconnectFromHost(); });
}

GuardedTcpServer::GuardedTcpServer(qint64 maxBodySize, QObject *parent) : QTcpServer(parent), _maxBodySize(maxBodySize)
{
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    new ConnectionGuard(socket, _maxBodySize);
    addPendingConnection(socket);
}
