#pragma once

#include "StreamedUploads.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTcpServer>

#include <memory>

class QTcpSocket;
class UploadReceiver;

// Looks at the bytes of one connection before the HTTP server reads them: it times each
// request, answers "Expect: 100-continue", refuses a body over the limit right after its
// headers, and receives upload forms itself, streaming them to disk, so that no large body is
// ever held in memory. Other requests pass on to the HTTP server untouched. Lives as a child
// of its socket.
class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    ConnectionGuard(QTcpSocket *socket, qint64 maxBodySize, StreamedUploads *uploads);
    ~ConnectionGuard() override;

    static ConnectionGuard *of(QTcpSocket *socket);

    // Time since the first byte of the request now being answered.
    const QElapsedTimer &requestTimer() const { return _timer; }
    // True once a request was refused here; the connection is then closing and nothing more is answered.
    bool refused() const { return _refused; }
    // Called after each answer: the next bytes begin a new request.
    void requestAnswered();

private:
    void onReadyRead();
    // Takes the upload whose head ends at headEnd, or returns false to let it pass.
    bool takeUpload(qsizetype headEnd, const QList<QByteArray> &lines, qint64 length);
    void receiveUpload();
    void answer(const RawAnswer &answer);
    // Drops bytes that arrive while an upload's answer is being prepared, and closes after it.
    void dropEarlyRequest();
    // Answers with status and closes the connection, dropping whatever else arrives meanwhile.
    void refuse(int status, const QByteArray &reason, bool isJson = false);

    QTcpSocket *_socket;
    qint64 _maxBodySize;
    StreamedUploads *_uploads;
    std::unique_ptr<UploadReceiver> _receiver; // while an upload streams in
    RequestHead _uploadHead;
    qint64 _uploadRemaining = 0;
    QElapsedTimer _timer;
    bool _inRequest = false;
    bool _headerDone = false;
    bool _refused = false;
    bool _awaitingAnswer = false;
    bool _closeAfterAnswer = false;
    QByteArray _head;
    QString _method;
    QString _target;
    qint64 _bodyBytes = 0;
};

// A listening socket whose connections each get a ConnectionGuard before the HTTP server sees them.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    GuardedTcpServer(qint64 maxBodySize, StreamedUploads *uploads, QObject *parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    qint64 _maxBodySize;
    StreamedUploads *_uploads;
};
