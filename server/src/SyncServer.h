#pragma once

#include "LoginThrottle.h"
#include "Precondition.h"
#include "ServerOptions.h"
#include "StreamedUploads.h"
#include "TokenStore.h"
#include "UserStore.h"

#include <QAbstractHttpServer>
#include <QFuture>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <variant>

class Repository;
class GuardedTcpServer;

// The reference sync server: the REST endpoints, the workspace fingerprint and the
// file-transfer channel over one HTTP listener, on the data folder of its options.
class SyncServer : public QAbstractHttpServer, private StreamedUploads {
    Q_OBJECT
public:
    explicit SyncServer(const ServerOptions &options, QObject *parent = nullptr);

    // Loads users and tokens and starts listening. Throws NimbrelError when that fails.
    // Returns the port, which is the chosen one when the options ask for port 0.
    quint16 start();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Reply {
        Reply() = default;
        Reply(int status, QByteArray body, QByteArray contentType = "application/json")
            : status(status), body(std::move(body)), contentType(std::move(contentType)) {}
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QString filePath; // when set, the body is this file, streamed
        int retryAfter = 0; // seconds, sent as Retry-After when positive
        QList<std::pair<QByteArray, QByteArray>> headers; // further headers
    };
    // An answer now, or one that work off the event loop gives later.
    using Answer = std::variant<Reply, QFuture<Reply>>;

    Answer route(const QHttpServerRequest &request, const QStringList &segments, QTcpSocket *socket);
    Answer login(const QHttpServerRequest &request, QTcpSocket *socket);
    QFuture<Reply> checkPassword(const QString &email, const QByteArray &password, const QHostAddress &address);
    Reply loggedIn(const ServerUser &user);
    Reply fingerprint(const QHttpServerRequest &request);
    Reply repositoryRequest(const QHttpServerRequest &request, const QStringList &segments);
    Reply versionsRequest(const QHttpServerRequest &request, const QStringList &rest, Repository &repository);
    bool acceptTransferChannel(const QHttpServerRequest &request);

    HeadVerdict judgeHead(const RequestHead &head, bool hasBody) override;
    QString uploadTempDir() const override;
    void completeUpload(const RequestHead &head, std::unique_ptr<UploadReceiver> receiver,
                        std::function<void(const RawAnswer &)> answered) override;
    // The repository of an upload request: 401 and 403 as for every request, 404 for another path.
    Repository uploadRepository(const QStringList &segments, const QByteArray &authorization);
    // Stores a received upload on a file worker: placing files and unpacking archives take long.
    QFuture<Reply> storeUpload(const QStringList &segments, Repository repository, const Precondition &precondition,
                               std::shared_ptr<UploadReceiver> receiver);
    Reply finishUpload(const QStringList &segments, Repository &repository, const Precondition &precondition,
                       UploadReceiver &receiver) const;
    Reply finishArchive(const QString &workspace, Repository &repository, UploadReceiver &receiver) const;
    // Forgets versions kept longer than the options say, in every repository, on a file worker.
    void pruneVersions();
    // The answer to the exception being handled: its own status for an HttpError, else 500.
    static Reply replyToFailure(const QString &target);

    // The token of an "Authorization: Bearer" value; empty when it names none.
    static QString bearerToken(const QByteArray &authorization);
    ServerUser authenticate(const QByteArray &authorization);
    std::optional<ServerUser> userOfToken(const QString &token);
    Repository repositoryOf(const ServerUser &user) const;
    void respond(const QHttpServerRequest &request, QTcpSocket *socket, const Reply &reply);
    void onWebSocket();

    ServerOptions _options;
    UserStore _users;
    TokenStore _tokens;
    LoginThrottle _loginThrottle;
    QThreadPool _passwordChecks;
    QThreadPool _fileWork;
    int _pendingLogins = 0;
    GuardedTcpServer *_listener = nullptr;
    QTimer _pruneTimer;
    bool _answeredRefusal = false;
};
