#pragma once

#include "ClientLimits.h"
#include "HttpTransport.h"
#include "LoginThrottle.h"
#include "Precondition.h"
#include "ServerOptions.h"
#include "TokenStore.h"
#include "UserStore.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

class Repository;
class TransferSession;

// The reference sync server: the REST endpoints, the workspace fingerprint and the
// file-transfer channel over one HTTP listener, on the data folder of its options. Requests are
// answered on the transport's workers; the channels live on this object's thread.
class SyncServer : public QObject, private RequestHandler {
    Q_OBJECT
public:
    explicit SyncServer(const ServerOptions &options, QObject *parent = nullptr);
    ~SyncServer() override;

    // Loads users and tokens and starts listening. Throws NimbrelError when that fails.
    // Returns the port, which is the chosen one when the options ask for port 0.
    quint16 start();
    // The metrics listener's port, 0 without one.
    quint16 metricsPort() const;

private:
    using Reply = HttpReply;
    // An open channel and whose it is, re-checked while it is open.
    struct Channel {
        QPointer<TransferSession> session;
        QString token;
        qint64 userId = 0;
    };

    HeadVerdict judgeHead(const HttpRequest &head, bool hasBody) override;
    Answer handle(const HttpRequest &request) override;
    QString uploadTempDir() const override;
    HttpReply completeUpload(const HttpRequest &head, UploadReceiver &receiver) override;
    std::optional<HttpReply> judgeChannel(const HttpRequest &request) override;
    void channelOpened(const HttpRequest &request, std::shared_ptr<ChannelPeer> peer) override;

    Answer route(const HttpRequest &request, const QStringList &segments);
    Answer login(const HttpRequest &request);
    QFuture<Reply> checkPassword(const QString &email, const QByteArray &password, const QHostAddress &address);
    Reply loggedIn(const ServerUser &user);
    Reply fingerprint(const HttpRequest &request);
    Reply repositoryRequest(const HttpRequest &request, const QStringList &segments);
    Reply versionsRequest(const HttpRequest &request, const QStringList &rest, Repository &repository);
    // The repository of an upload request: 401 and 403 as for every request, 404 for another path.
    Repository uploadRepository(const QStringList &segments, const QByteArray &authorization, bool countRequest);
    Reply finishUpload(const QStringList &segments, Repository &repository, const Precondition &precondition,
                       UploadReceiver &receiver) const;
    Reply finishArchive(const QString &workspace, Repository &repository, UploadReceiver &receiver) const;
    // Forgets versions kept longer than the options say, in every repository, on a file worker.
    void pruneVersions();
    // Closes the channels whose token or user is gone.
    void checkChannels();
    // The answer to the exception being handled: its own status for an HttpError, else 500.
    static Reply replyToFailure(const QString &target);

    // The token of an "Authorization: Bearer" value; empty when it names none.
    static QString bearerToken(const QByteArray &authorization);
    // The user of a bearer header; throws 401, and 429 past the user's request rate when the
    // request is counted (once for each request, where several steps check it).
    ServerUser authenticate(const QByteArray &authorization, bool countRequest = true);
    std::optional<ServerUser> userOfToken(const QString &token);
    Repository repositoryOf(const ServerUser &user) const;

    ServerOptions _options;
    // The stores are read and written by every worker.
    std::mutex _storeLock;
    UserStore _users;
    TokenStore _tokens;
    LoginThrottle _loginThrottle;
    RateLimit _userRate;
    RefusalLog _refusals;
    QThreadPool _passwordChecks;
    std::atomic<int> _pendingLogins{0};
    std::mutex _channelLock;
    QHash<qint64, int> _channelsPerUser;
    QList<Channel> _channels; // on this object's thread only
    QTimer _channelCheck;
    QTimer _pruneTimer;
    std::unique_ptr<HttpTransport> _transport;
};
