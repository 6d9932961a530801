#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class ChannelSocket;

// The transport's end of one WebSocket channel, living on the I/O threads. Its methods may be
// called from any thread; what arrives is handed to the attached ChannelSocket on its thread.
class ChannelPeer {
public:
    virtual ~ChannelPeer() = default;
    virtual void send(QByteArray message, bool text) = 0;
    virtual void close(quint16 code, QByteArray reason) = 0;
    // Bytes handed to send and not yet written to the connection.
    qint64 bytesToWrite() const { return _unsent.load(); }

    // Starts reading messages; from then on they go to socket, until detach.
    void attach(ChannelSocket *socket);
    void detach();
    // The attached socket has handled a message of this many bytes.
    void consumed(qint64 bytes);

protected:
    virtual void startReading() = 0;
    // Reading stopped because too much waits to be handled; consumed resumes it.
    virtual void resumeReading() = 0;
    // Called on an I/O thread for each message read; returns false while reading should pause.
    bool deliver(QByteArray message, bool text);
    void wrote(qint64 bytes);
    void ended();

    std::atomic<qint64> _unsent{0};
    std::atomic<qint64> _unhandled{0};
    std::atomic<bool> _paused{false};

private:
    std::mutex _sinkLock;
    ChannelSocket *_sink = nullptr;
};

// One WebSocket channel as a Qt object on the server's thread: what TransferSession speaks
// through. Closing or deleting it closes the connection.
class ChannelSocket : public QObject {
    Q_OBJECT
public:
    explicit ChannelSocket(std::shared_ptr<ChannelPeer> peer, QObject *parent = nullptr);
    ~ChannelSocket() override;

    void sendTextMessage(const QString &text);
    void sendBinaryMessage(const QByteArray &data);
    qint64 bytesToWrite() const { return _peer->bytesToWrite(); }
    void close(quint16 code, const QString &reason);

Q_SIGNALS:
    // When a whole message arrived.
    void textMessageReceived(const QString &text);
    void binaryMessageReceived(const QByteArray &data);
    // When the connection has written some of what was sent.
    void bytesWritten();
    // When the connection is gone, closed by either side.
    void disconnected();

private:
    friend class ChannelPeer;
    void receive(const QByteArray &message, bool text);

    std::shared_ptr<ChannelPeer> _peer;
    bool _ended = false;
};
