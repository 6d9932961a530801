#pragma once

// A tiny HTTP peer on 127.0.0.1 that answers every request with the same raw bytes, or with
// what a function makes of the request: for the answers a well-behaved server never gives (odd
// statuses, short bodies, unsafe paths, silence). It keeps the requests it read, so a test can
// look at what the client sent.

#include <QByteArray>
#include <QList>
#include <functional>
#include <QTcpServer>
#include <QTcpSocket>

class CannedHttpServer : public QObject {
public:
    // An empty answer means silence: the connection stays open and nothing is sent.
    explicit CannedHttpServer(QByteArray answer)
        : CannedHttpServer([answer = std::move(answer)](const QByteArray &) { return answer; })
    {
    }

    // Answers each whole request (request line, headers and body) with what respond makes of it.
    explicit CannedHttpServer(std::function<QByteArray(const QByteArray &request)> respond)
        : _respond(std::move(respond))
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                _requests.append(QByteArray());
                const qsizetype index = _requests.size() - 1;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] {
                    _requests[index] += socket->readAll();
                    if (!isComplete(_requests[index]))
                        return;
                    const QByteArray answer = _respond(_requests[index]);
                    if (!answer.isEmpty()) {
                        socket->write(answer);
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }

    // A whole answer with a status line, headers and body; Content-Length is the body's unless given.
    static QByteArray answer(int status, const QByteArray &body, const QByteArray &contentType = "application/json",
                             qint64 contentLength = -1)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " Canned\r\nContent-Type: " + contentType +
               "\r\nContent-Length: " + QByteArray::number(contentLength < 0 ? body.size() : contentLength) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    // A URL on 127.0.0.1 on which nothing listens.
    static QString deadUrl()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    QList<QByteArray> requests() const { return _requests; }

private:
    static bool isComplete(const QByteArray &request)
    {
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        qint64 length = 0;
        for (const QByteArray &line : request.left(end).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        return request.size() - (end + 4) >= length;
    }

    QTcpServer _server;
    std::function<QByteArray(const QByteArray &)> _respond;
    QList<QByteArray> _requests;
};
