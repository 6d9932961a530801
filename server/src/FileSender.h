#pragma once

#include <QFile>
#include <QObject>

#include <memory>

class QTcpSocket;

// Streams one file as the body of an HTTP answer in large blocks, reading the next block only
// when the socket has written most of the previous ones, so a big download costs little memory
// and few system calls. Lives as a child of the socket and ends with the file.
class FileSender : public QObject {
    Q_OBJECT
public:
    // Writes the status line and headers at once, then the body as the socket drains.
    static void send(QTcpSocket *socket, std::unique_ptr<QFile> file);
    // Whether a body is still being handed to socket.
    static bool isSending(QTcpSocket *socket);

private:
    FileSender(QTcpSocket *socket, std::unique_ptr<QFile> file);
    void pump();
    void finish();

    QTcpSocket *_socket;
    std::unique_ptr<QFile> _file;
    qint64 _remaining;
};
