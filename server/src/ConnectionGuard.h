#pragma once

#include "BodyReader.h"
#include "ServerOptions.h"
#include "StreamedUploads.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <memory>

class QTcpSocket;
class UploadReceiver;

// Looks at the bytes of one connection before the HTTP server reads them. It reads each
// request's head whole first, refuses a malformed one, asks the server whether the request may
// proceed and refuses it then, before its body is read; it answers "Expect: 100-continue",
// receives upload forms itself, streaming them to disk, bounds every other body, and closes a
// connection that stalls, sits idle or asked to be closed. Other requests pass on to the HTTP
// server untouched. Lives as a child of its socket.
class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    ConnectionGuard(QTcpSocket *socket, const ServerOptions &options, StreamedUploads *uploads);
    ~ConnectionGuard() override;

    static ConnectionGuard *of(QTcpSocket *socket);

    // Time since the first byte of the request now being answered.
    const QElapsedTimer &requestTimer() const { return _timer; }
    // True once a request was refused here; the connection is then closing and nothing more is answered.
    bool refused() const { return _refused; }
    // Called after each answer: the next bytes begin a new request, or, when the request asked
    // for it, the connection closes once the answer is out.
    void requestAnswered();
    // Called when the connection became a WebSocket channel, which watches itself from then on.
    void handedOver();
    // Called when the answer to the current request comes later, from work off the event loop:
    // no deadline runs meanwhile (the server is busy, not the client), and a request sent
    // meanwhile waits until this answer is out.
    void answerPending();

private:
    enum class Phase {
        Waiting, // for the first byte of a request
        Head,    // for the rest of its head
        Busy,    // its body is arriving or its answer is being made
        Closing, // the last answer is going out
        HandedOver,
    };

    void onReadyRead();
    // The request's head is whole at the start of _head, its blank line at end.
    void onHead(qsizetype end);
    void receiveUpload();
    void answer(const RawAnswer &answer);
    // Takes bytes that arrive while an answer is pending out of the HTTP server's sight.
    void holdEarlyBytes();
    // Answers with status and closes the connection, dropping whatever else arrives meanwhile.
    void refuse(int status, const QByteArray &reason, bool isJson = false);
    void setPhase(Phase phase);
    void onDeadline();
    void closeWhenSent();
    // Hands the HTTP server's read transaction back empty: it has seen none of what is read here.
    void releaseTransaction();
    // Puts bytes taken off the socket back in front of what it still holds.
    void unread(const QByteArray &bytes);

    QTcpSocket *_socket;
    int _headerTimeoutMs;
    int _idleTimeoutMs;
    StreamedUploads *_uploads;
    std::unique_ptr<UploadReceiver> _receiver; // while an upload streams in
    BodyReader _body;
    RequestHead _requestHead;
    QElapsedTimer _timer;
    QTimer _deadline;
    Phase _phase = Phase::Waiting;
    bool _refused = false;
    bool _hiding = false; // the head so far was taken off the socket, out of the HTTP server's sight
    bool _closeAfterAnswer = false;
    bool _awaitingAnswer = false;
    QByteArray _held; // the start of a request sent while an answer was pending
    QByteArray _head;
    QString _method;
    QString _target;
    qint64 _bodyBytes = 0;
    qint64 _bodyLimit = 0;
};

// A listening socket whose connections each get a ConnectionGuard before the HTTP server sees
// them, and which refuses connections beyond the limit from one client address.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    GuardedTcpServer(const ServerOptions &options, StreamedUploads *uploads, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ServerOptions _options;
    StreamedUploads *_uploads;
    QHash<QString, int> _connections; // open connections by client address
};
