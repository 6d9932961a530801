#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QLocalServer;
class QLocalSocket;

// One running window per user and application folder: a later start hands the paths it was
// given to the running one over a local socket, in the user's private runtime folder, and ends;
// the running one passes them on to its receiver.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    using Receiver = std::function<void(const QStringList &paths)>;

    explicit InstanceChannel(const QString &appFolder, QObject *parent = nullptr);

    // Sends the paths to a running instance and waits briefly for its answer; true when it took
    // them, false when none runs (or it does not answer).
    bool handOff(const QStringList &paths);
    // Takes the requests of later starts from now on; false when the channel cannot be opened.
    bool listen();
    // Requests that came before a receiver was set wait for it and reach it in order.
    void setReceiver(Receiver receiver);

    QString socketPath() const { return _socketPath; }

    // How long a later start waits for the running instance to connect and to answer.
    static constexpr int kConnectMs = 1000;
    static constexpr int kAnswerMs = 5000;

private:
    void _read(QLocalSocket *socket);
    void _deliver(const QStringList &paths);

    QString _socketPath;
    QLocalServer *_server = nullptr;
    Receiver _receiver;
    QList<QStringList> _waiting;
};
