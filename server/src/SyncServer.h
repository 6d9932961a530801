#pragma once

#include "ServerOptions.h"
#include "StreamedUploads.h"
#include "TokenStore.h"
#include "UserStore.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QStringList>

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
    };

    Reply route(const QHttpServerRequest &request, const QStringList &segments, QTcpSocket *socket);
    Reply login(const QHttpServerRequest &request);
    Reply fingerprint(const QHttpServerRequest &request);
    Reply repositoryRequest(const QHttpServerRequest &request, const QStringList &segments);
    bool acceptTransferChannel(const QHttpServerRequest &request);

    HeadVerdict judgeHead(const RequestHead &head, bool hasBody) override;
    QString uploadTempDir() const override;
    RawAnswer completeUpload(const RequestHead &head, UploadReceiver &receiver) override;
    // The repository of an upload request: 401 and 403 as for every request, 404 for another path.
    Repository uploadRepository(const QStringList &segments, const QByteArray &authorization);
    Reply finishUpload(const QStringList &segments, Repository &repository, UploadReceiver &receiver);

    ServerUser authenticate(const QByteArray &authorization);
    std::optional<ServerUser> userOfToken(const QString &token);
    Repository repositoryOf(const ServerUser &user) const;
    void respond(const QHttpServerRequest &request, QTcpSocket *socket, const Reply &reply);
    void onWebSocket();

    ServerOptions _options;
    UserStore _users;
    TokenStore _tokens;
    GuardedTcpServer *_listener = nullptr;
    bool _answeredRefusal = false;
};
