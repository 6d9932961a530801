/*
 * Sends a file as a hand-written HTTP answer: send writes the head, then pump fills the socket's
 * write buffer at once and again on each bytesWritten signal, until no bytes remain or a read
 * fails.
 */
#include "FileSender.h"

#include <QTcpSocket>

namespace {
constexpr qint64 blockSize = 256 * 1024;
constexpr qint64 window = 1024 * 1024;
} // namespace

void FileSender::send(QTcpSocket *socket, std::unique_ptr<QFile> file)
{
    const qint64 size = file->size();
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                  QByteArray::number(size) + "\r\n\r\n");
    auto *sender = new FileSender(socket, std::move(file));
    sender->pump();
}

bool FileSender::isSending(QTcpSocket *socket)
{
    return socket->findChild<FileSender *>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

FileSender::FileSender(QTcpSocket *socket, std::unique_ptr<QFile> file)
    : QObject(socket), _socket(socket), _file(std::move(file)), _remaining(_file->size())
{
    connect(socket, &QTcpSocket::bytesWritten, this, &FileSender::pump);
}

void FileSender::pump()
{
    // Reading pauses at 1 MiB unsent, so with one more 256 KiB block the buffer stays below 1.25
    // MiB.
    while (_remaining > 0 && _socket->bytesToWrite() < window) {
        const QByteArray block = _file->read(qMin(blockSize, _remaining));
        if (block.isEmpty()) {
            // The file shrank or failed under us: the promised length cannot be kept.
            _socket->abort();
            finish();
            return;
        }
        _socket->write(block);
        _remaining -= block.size();
    }
    if (_remaining <= 0)
        finish();
}

void FileSender::finish()
{
    // The last blocks still drain after this, and their bytesWritten signals must not reach pump
    // again.
    disconnect(_socket, nullptr, this, nullptr);
    setParent(nullptr); // no longer found by isSending
    deleteLater();
}
