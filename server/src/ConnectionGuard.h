#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// Looks at the bytes of one connection before the HTTP server reads them: it times each
// request, answers "Expect: 100-continue", and refuses a body over the limit right after its
// headers, so that it is never held in memory. Lives as a child of its socket.
class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    ConnectionGuard(QTcpSocket *socket, qint64 maxBodySize);

    static ConnectionGuard *of(QTcpSocket *socket);

    // Time since the first byte of the request now being answered.
    const QElapsedTimer &requestTimer() const { return _timer; }
    // True once a request was refused here; the connection is then closing and nothing more is answered.
    bool refused() const { return _refused; }
    // Called after each answer: the next bytes begin a new request.
    void requestAnswered();

private:
    void onReadyRead();
    void refuse(int status, const QByteArray &reason);

    QTcpSocket *_socket;
    qint64 _maxBodySize;
    QElapsedTimer _timer;
    bool _inRequest = false;
    bool _headerDone = false;
    bool _refused = false;
    QByteArray _head;
    QString _method;
    QString _target;
    qint64 _bodyBytes = 0;
};

// A listening socket whose connections each get a ConnectionGuard before the HTTP server sees them.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    GuardedTcpServer(qint64 maxBodySize, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    qint64 _maxBodySize;
};
