#pragma once

// A tiny HTTP peer on 127.0.0.1 that answers every request with the same raw bytes: for the
// answers a well-behaved server never gives (odd statuses, short bodies, silence). It keeps the
// requests it read, so a test can look at what the client sent.

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

class CannedHttpServer : public QObject {
public:
    // An empty answer means silence: the connection stays open and nothing is sent.
    explicit CannedHttpServer(QByteArray answer) : _answer(std::move(answer))
    {
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                _requests.append(QByteArray());
                const qsizetype index = _requests.size() - 1;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] {
                    _requests[index] += socket->readAll();
                    if (isComplete(_requests[index]) && !_answer.isEmpty()) {
                        socket->write(_answer);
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
    QByteArray _answer;
    QList<QByteArray> _requests;
};
