/*
 * Carries messages between a connection's I/O threads and a ChannelSocket on its own thread.
 * Arriving messages and events are posted to the attached socket as queued calls under _sinkLock,
 * while sends and closes go straight to the peer. _unhandled counts message bytes posted but not
 * yet handled: deliver pauses reading when it reaches the window, and consumed resumes it.
 */
#include "ChannelSocket.h"

#include <QMetaObject>

namespace {
// Messages read ahead of the server's thread; past this the connection is not read, so a fast
// sender waits instead of filling memory.
constexpr qint64 unhandledWindow = 8 * 1024 * 1024;
} // namespace

void ChannelPeer::attach(ChannelSocket *socket)
{
    {
        const std::lock_guard lock(_sinkLock);
        _sink = socket;
    }
    // Outside the lock: a deliver made from within startReading would lock the same non-recursive
    // mutex.
    startReading();
}

void ChannelPeer::detach()
{
    const std::lock_guard lock(_sinkLock);
    _sink = nullptr;
}

void ChannelPeer::consumed(qint64 bytes)
{
    // fetch_sub returns the old count, hence the second subtraction. The exchange lets only one of
    // consumed and deliver clear a pause and take up reading again.
    if (_unhandled.fetch_sub(bytes) - bytes < unhandledWindow && _paused.exchange(false))
        resumeReading();
}

bool ChannelPeer::deliver(QByteArray message, bool text)
{
    const qint64 size = message.size();
    {
        const std::lock_guard lock(_sinkLock);
        if (!_sink)
            return false;
        // Counted before posting, so consumed cannot subtract these bytes first.
        _unhandled += size;
        QMetaObject::invokeMethod(
            _sink, [sink = _sink, message = std::move(message), text] { sink->receive(message, text); },
            Qt::QueuedConnection);
    }
    if (_unhandled.load() < unhandledWindow)
        return true;
    _paused = true;
    // Handled meanwhile: nothing would wake the reader.
    if (_unhandled.load() < unhandledWindow && _paused.exchange(false))
        return true;
    return false;
}

void ChannelPeer::wrote(qint64 bytes)
{
    _unsent -= bytes;
    const std::lock_guard lock(_sinkLock);
    if (_sink)
        QMetaObject::invokeMethod(_sink, &ChannelSocket::bytesWritten, Qt::QueuedConnection);
}

void ChannelPeer::ended()
{
    const std::lock_guard lock(_sinkLock);
    if (_sink)
        QMetaObject::invokeMethod(
            _sink,
            [sink = _sink] {
                if (!std::exchange(sink->_ended, true))
                    Q_EMIT sink->disconnected();
            },
            Qt::QueuedConnection);
}

ChannelSocket::ChannelSocket(std::shared_ptr<ChannelPeer> peer, QObject *parent)
    : QObject(parent), _peer(std::move(peer))
{
    _peer->attach(this);
}

ChannelSocket::~ChannelSocket()
{
    // Detached first, so no new call is posted to an object being destroyed.
    _peer->detach();
    if (!_ended)
        _peer->close(1001, "Server closing");
}

void ChannelSocket::sendTextMessage(const QString &text)
{
    _peer->send(text.toUtf8(), true);
}

void ChannelSocket::sendBinaryMessage(const QByteArray &data)
{
    _peer->send(data, false);
}

void ChannelSocket::close(quint16 code, const QString &reason)
{
    _peer->close(code, reason.toUtf8());
}

void ChannelSocket::receive(const QByteArray &message, bool text)
{
    if (!_ended) {
        if (text)
            Q_EMIT textMessageReceived(QString::fromUtf8(message));
        else
            Q_EMIT binaryMessageReceived(message);
    }
    // Counted off even when the message was dropped, as deliver has already added it.
    _peer->consumed(message.size());
}
