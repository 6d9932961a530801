/*
 * Connects separate starts of the program through a local socket whose name is derived from the
 * application folder. A start calls handOff first, and listen only when that fails: listen removes
 * a socket file that is in its way, relying on handOff having found no one there. Received paths
 * go through _read to _deliver, which calls the receiver or queues them until setReceiver.
 */
#include "InstanceChannel.h"

#include "core/util/Log.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
constexpr auto kStreamVersion = QDataStream::Qt_6_4;
const QByteArray kTaken = QByteArrayLiteral("ok");

// The runtime folder belongs to the user alone, so no one else can listen there first; the
// socket's name tells application folders apart.
QString socketPathFor(const QString &appFolder)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // The path is cleaned first, so "/a/b/" and "/a/b" give the same name. Sixteen hex digits, the
    // first 8 bytes of the hash, keep the name short, as Unix limits the length of socket paths.
    const QByteArray key = QCryptographicHash::hash(QDir::cleanPath(appFolder).toUtf8(), QCryptographicHash::Sha256);
    return folder + QStringLiteral("/nimbrel-") + QString::fromLatin1(key.toHex().left(16));
}
} // namespace

InstanceChannel::InstanceChannel(const QString &appFolder, QObject *parent)
    : QObject(parent), _socketPath(socketPathFor(appFolder))
{
}

bool InstanceChannel::handOff(const QStringList &paths)
{
    QLocalSocket socket;
    socket.connectToServer(_socketPath);
    if (!socket.waitForConnected(kConnectMs))
        return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    // The stream writes lengths along with the strings, which lets _read tell a complete list from
    // a partial one. Both ends must use the same stream version.
    out << paths;
    socket.write(message);
    // A start from the shell has no window yet: waiting here holds up nothing on screen.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kAnswerMs)) {
    }
    while (socket.bytesAvailable() < kTaken.size() && socket.waitForReadyRead(kAnswerMs)) {
    }
    // A timeout or a closed connection leaves fewer bytes than the answer, so the comparison fails
    // and the caller gets false.
    if (socket.read(kTaken.size()) == kTaken)
        return true;
    logLine(QStringLiteral("The running Nimbrel did not answer; starting another"));
    return false;
}

bool InstanceChannel::listen()
{
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    // handOff found no one listening: a socket left there belongs to an instance that ended.
    if (!_server->listen(_socketPath) && _server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(_socketPath);
        _server->listen(_socketPath);
    }
    if (!_server->isListening()) {
        logLine(QStringLiteral("Cannot take paths from later starts: ") + _server->errorString());
        return false;
    }
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _read(socket); });
            // Data may have arrived before readyRead was connected, and then no signal would
            // announce it.
            _read(socket);
        }
    });
    return true;
}

void InstanceChannel::_read(QLocalSocket *socket)
{
    QDataStream in(socket);
    in.setVersion(kStreamVersion);
    in.startTransaction();
    QStringList paths;
    in >> paths;
    // An incomplete list is rolled back into the socket, and the next readyRead reads it again
    // from its start.
    if (!in.commitTransaction())
        return;
    socket->write(kTaken);
    // Closes only after the pending answer has been written. The paths are delivered afterwards,
    // so the sender need not wait for the receiver's work.
    socket->disconnectFromServer();
    _deliver(paths);
}

void InstanceChannel::setReceiver(Receiver receiver)
{
    _receiver = std::move(receiver);
    // The queue is emptied before delivery, so if the receiver is empty, _deliver can queue the
    // same requests again in order without changing the list being walked.
    const QList<QStringList> waiting = std::exchange(_waiting, {});
    for (const QStringList &paths : waiting)
        _deliver(paths);
}

void InstanceChannel::_deliver(const QStringList &paths)
{
    if (_receiver)
        _receiver(paths);
    else
        _waiting.append(paths);
}
