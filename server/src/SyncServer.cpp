#include "SyncServer.h"

#include "ConnectionGuard.h"
#include "FileSender.h"
#include "HttpError.h"
#include "Multipart.h"
#include "Repository.h"
#include "RequestLog.h"
#include "TransferSession.h"
#include "UploadReceiver.h"
#include "WorkspaceArchive.h"
#include "core/sync/MetadataEntry.h"
#include "core/sync/SyncPaths.h"
#include "core/sync/SyncProtocol.h"
#include "core/util/Error.h"
#include "core/util/Json.h"
#include "core/util/Log.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtConcurrent>

namespace {
using Method = QHttpServerRequest::Method;

// Every body but an upload's is read into memory, so it is kept small: a login is a few lines of JSON.
constexpr qint64 maxPlainBodySize = 8 * 1024;

// Logins waiting for a password check past this many are turned away at once, so a flood
// cannot queue work without end.
constexpr int maxPendingLogins = 64;
// How long to wait in the answer to those.
constexpr int busyRetrySeconds = 2;

QByteArray messageBody(const QString &message)
{
    OrderedJson body = OrderedJson::object();
    body["message"] = toStdString(message);
    return dumpCompactJson(body);
}

QString methodName(Method method)
{
    switch (method) {
    case Method::Get: return QStringLiteral("GET");
    case Method::Put: return QStringLiteral("PUT");
    case Method::Delete: return QStringLiteral("DELETE");
    case Method::Post: return QStringLiteral("POST");
    case Method::Head: return QStringLiteral("HEAD");
    case Method::Options: return QStringLiteral("OPTIONS");
    case Method::Patch: return QStringLiteral("PATCH");
    case Method::Connect: return QStringLiteral("CONNECT");
    case Method::Trace: return QStringLiteral("TRACE");
    default: return QStringLiteral("OTHER");
    }
}

QByteArray headerValue(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool isUpgrade(const QHttpServerRequest &request)
{
    return headerValue(request, "upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

// The decoded values of a query key. Decoded by hand so that "+" stays "+" and "%00" becomes NUL.
QStringList queryValues(const QUrl &url, const QString &key)
{
    QStringList values;
    const QList<QByteArray> pairs = url.query(QUrl::FullyEncoded).toUtf8().split('&');
    for (const QByteArray &pair : pairs) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = QByteArray::fromPercentEncoding(equals < 0 ? pair : pair.left(equals));
        if (QString::fromUtf8(name) == key)
            values << QString::fromUtf8(QByteArray::fromPercentEncoding(equals < 0 ? QByteArray() : pair.mid(equals + 1)));
    }
    return values;
}

// The one value of a query key; a missing or repeated key is refused.
QString queryValue(const QHttpServerRequest &request, const QString &key)
{
    const QStringList values = queryValues(request.url(), key);
    if (values.size() != 1)
        throw HttpError(400, values.isEmpty() ? QStringLiteral("Missing query value \"%1\"").arg(key)
                                              : QStringLiteral("Repeated query value \"%1\"").arg(key));
    return values.first();
}

// A checked server path from the query.
QString pathFromQuery(const QHttpServerRequest &request, const QString &key)
{
    const QString path = queryValue(request, key);
    const QString problem = SyncPaths::problem(path);
    if (!problem.isEmpty())
        throw HttpError(400, QStringLiteral("Invalid path: %1").arg(problem));
    return path;
}

// The decoded segments of a URL path ("/api/x/files" gives api, x, files).
QStringList segmentsOf(const QUrl &url)
{
    QStringList segments;
    for (const QString &segment : url.path(QUrl::FullyEncoded).split(QLatin1Char('/')).mid(1))
        segments << QString::fromUtf8(QByteArray::fromPercentEncoding(segment.toUtf8()));
    return segments;
}

bool isLoginRoute(const QStringList &segments)
{
    return segments == QStringList{QStringLiteral("api"), QStringLiteral("auth"), QStringLiteral("login")};
}

bool isUploadRoute(const QStringList &segments)
{
    return segments.size() >= 3 && segments[0] == QLatin1String("api") &&
           ((segments.size() == 3 && segments[2] == QLatin1String("files")) ||
            (segments.size() == 4 && segments[2] == QLatin1String("workspaces")));
}

[[noreturn]] void methodNotAllowed()
{
    throw HttpError(405, QStringLiteral("Method not allowed"));
}

// Whether an If-None-Match value names a tag ("*" names any).
bool namesTag(const QByteArray &ifNoneMatch, const QByteArray &tag)
{
    for (const QByteArray &each : ifNoneMatch.split(','))
        if (each.trimmed() == tag || each.trimmed() == "*")
            return true;
    return false;
}

QByteArray quotedTag(const QString &tag)
{
    return '"' + tag.toLatin1() + '"';
}

QByteArray messageWithVersion(const QString &message, const QString &version)
{
    OrderedJson body = OrderedJson::object();
    body["message"] = toStdString(message);
    body["version"] = toStdString(version);
    return dumpCompactJson(body);
}

// An archive's "preconditions" field: entry path to "*" or a version.
QHash<QString, Precondition> archivePreconditions(const QString &field)
{
    QHash<QString, Precondition> preconditions;
    if (field.isNull())
        return preconditions;
    OrderedJson json;
    try {
        json = parseJson(field.toUtf8());
    } catch (const NimbrelError &) {
        json = OrderedJson();
    }
    if (!json.is_object())
        throw HttpError(400, QStringLiteral("\"preconditions\" must be a JSON object"));
    for (const auto &[path, value] : json.items()) {
        if (!value.is_string())
            throw HttpError(400, QStringLiteral("A precondition must be \"*\" or a version"));
        const QString text = toQString(value.get<std::string>());
        preconditions.insert(toQString(path), text == QLatin1String("*") ? Precondition::absent()
                                                                         : Precondition::fromIfMatch(text.toLatin1()));
    }
    return preconditions;
}

// A retention this short (for tests) is also pruned this often; otherwise hourly.
constexpr qint64 pruneIntervalSeconds = 3600;

} // namespace

SyncServer::SyncServer(const ServerOptions &options, QObject *parent)
    : QAbstractHttpServer(parent), _options(options), _users(options.dataDir),
      _tokens(options.dataDir, options.tokenLifetimeDays),
      _loginThrottle(options.failedLoginsPerAddress, options.failedLoginsPerAccount, options.failedLoginWindowSeconds)
{
    _passwordChecks.setMaxThreadCount(qMax(1, options.loginWorkers));
    _fileWork.setMaxThreadCount(2);
    _pruneTimer.setInterval(int(pruneIntervalSeconds * 1000));
    connect(&_pruneTimer, &QTimer::timeout, this, &SyncServer::pruneVersions);
}

void SyncServer::pruneVersions()
{
    const QString metaRoot = QDir(_options.dataDir).filePath(QStringLiteral("meta"));
    const qint64 keepSeconds = _options.keepVersionsSeconds;
    QThreadPool::globalInstance()->start([metaRoot, keepSeconds] {
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-keepSeconds);
        for (const QString &repository : QDir(metaRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
            try {
                Repository::pruneVersions(metaRoot + QLatin1Char('/') + repository, before);
            } catch (const std::exception &error) {
                logLine(QStringLiteral("Cannot prune the versions of %1: %2").arg(repository, errorText(error)));
            }
        }
    });
}

quint16 SyncServer::start()
{
    const QDir data(_options.dataDir);
    if (!data.mkpath(QStringLiteral("repos")))
        throw NimbrelError(QStringLiteral("Cannot create the data folder %1").arg(_options.dataDir));
    // Closed to other local accounts, which also covers data stored before files were made 0600.
    QFile::setPermissions(_options.dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Uploads that a stopped server left half-done are dropped here (a link there is removed, not followed).
    try {
        Repository::removeTree(data.filePath(QStringLiteral("tmp")));
    } catch (const HttpError &) {
        throw NimbrelError(QStringLiteral("Cannot empty %1").arg(data.filePath(QStringLiteral("tmp"))));
    }
    data.mkpath(QStringLiteral("tmp"));
    _users.reload();
    _tokens.load();

    _listener = new GuardedTcpServer(_options, this, this);
    if (!_listener->listen(_options.address, _options.port))
        throw NimbrelError(QStringLiteral("Cannot listen on %1:%2: %3")
                               .arg(_options.address.toString())
                               .arg(_options.port)
                               .arg(_listener->errorString()));
    bind(_listener);
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &SyncServer::onWebSocket);
    pruneVersions();
    _pruneTimer.start();
    return _listener->serverPort();
}

bool SyncServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ConnectionGuard *guard = ConnectionGuard::of(socket);
    if (guard && guard->refused())
        return true;
    const QString path = request.url().path(QUrl::FullyEncoded);
    const QStringList segments = segmentsOf(request.url());

    if (isUpgrade(request)) {
        // Returning true hands the connection to the WebSocket server, so only a good channel request may.
        if (segments == QStringList{QStringLiteral("ws"), QStringLiteral("file-transfer")} &&
            acceptTransferChannel(request)) {
            RequestLog::write(methodName(request.method()), RequestLog::redactedTarget(request.url()), 101,
                              guard ? guard->requestTimer() : QElapsedTimer());
            if (guard)
                guard->handedOver();
            return true;
        }
        const bool channel = segments.value(0) == QLatin1String("ws");
        respond(request, socket,
                Reply{channel ? 401 : 400, messageBody(channel ? QStringLiteral("Invalid or expired token")
                                                               : QStringLiteral("No WebSocket endpoint here"))});
        _answeredRefusal = true;
        return false;
    }

    Answer answer;
    try {
        answer = route(request, segments, socket);
    } catch (...) {
        answer = replyToFailure(path);
    }
    if (auto *later = std::get_if<QFuture<Reply>>(&answer)) {
        if (guard)
            guard->answerPending();
        // The request object lives as long as its socket; a client gone meanwhile gets nothing.
        later->then(this, [this, &request, socket = QPointer<QTcpSocket>(socket)](const Reply &reply) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                respond(request, socket, reply);
        });
        return true;
    }
    respond(request, socket, std::get<Reply>(answer));
    return true;
}

SyncServer::Reply SyncServer::replyToFailure(const QString &target)
{
    try {
        throw;
    } catch (const StaleError &error) {
        return Reply{412, error.body()};
    } catch (const HttpError &error) {
        return Reply{error.status(), messageBody(error.message())};
    } catch (const std::exception &error) {
        RequestLog::line(QStringLiteral("Error answering %1: %2").arg(target, errorText(error)));
        return Reply{500, messageBody(QStringLiteral("Internal server error"))};
    }
}

void SyncServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    if (std::exchange(_answeredRefusal, false))
        return;
    respond(request, socket, Reply{404, messageBody(QStringLiteral("Not found"))});
}

void SyncServer::respond(const QHttpServerRequest &request, QTcpSocket *socket, const Reply &reply)
{
    ConnectionGuard *guard = ConnectionGuard::of(socket);
    int status = reply.status;
    if (!reply.filePath.isEmpty()) {
        // Qt's own device streaming reads 512 bytes at a time; large blocks are many times cheaper.
        if (auto file = Repository::openForReading(reply.filePath)) {
            FileSender::send(socket, std::move(file));
        } else {
            status = 500;
            makeResponder(request, socket)
                .write(messageBody(QStringLiteral("Cannot read the file")), "application/json",
                       QHttpServerResponder::StatusCode::InternalServerError);
        }
    } else if (reply.retryAfter > 0 || !reply.headers.isEmpty()) {
        // Written header by header: this Qt takes further headers only as a literal list.
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
        if (status != 304)
            responder.writeHeader("Content-Type", reply.contentType);
        if (reply.retryAfter > 0)
            responder.writeHeader("Retry-After", QByteArray::number(reply.retryAfter));
        for (const auto &[name, value] : reply.headers)
            responder.writeHeader(name, value);
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder.writeBody(reply.body);
    } else {
        makeResponder(request, socket).write(reply.body, reply.contentType,
                                             static_cast<QHttpServerResponder::StatusCode>(status));
    }
    RequestLog::write(methodName(request.method()), RequestLog::redactedTarget(request.url()), status,
                      guard ? guard->requestTimer() : QElapsedTimer());
    if (guard)
        guard->requestAnswered();
}

SyncServer::Answer SyncServer::route(const QHttpServerRequest &request, const QStringList &segments, QTcpSocket *socket)
{
    if (isLoginRoute(segments)) {
        if (request.method() != Method::Post)
            methodNotAllowed();
        return login(request, socket);
    }
    if (segments == QStringList{QStringLiteral("api"), QStringLiteral("workspaces"), QStringLiteral("by-name")}) {
        if (request.method() != Method::Get)
            methodNotAllowed();
        return fingerprint(request);
    }
    if (segments == QStringList{QStringLiteral("api"), QStringLiteral("auth"), QStringLiteral("logout")}) {
        if (request.method() != Method::Post)
            methodNotAllowed();
        const QByteArray authorization = headerValue(request, "authorization");
        authenticate(authorization); // 401 unless the token is valid
        _tokens.revoke(bearerToken(authorization));
        return Reply{204, {}};
    }
    if (segments == QStringList{QStringLiteral("ws"), QStringLiteral("file-transfer")})
        throw HttpError(400, QStringLiteral("This endpoint takes WebSocket connections only"));
    if (segments.size() >= 3 && segments.first() == QLatin1String("api"))
        return repositoryRequest(request, segments);
    throw HttpError(404, QStringLiteral("Not found"));
}

SyncServer::Answer SyncServer::login(const QHttpServerRequest &request, QTcpSocket *socket)
{
    OrderedJson body;
    try {
        body = parseJson(request.body());
    } catch (const NimbrelError &) {
        throw HttpError(400, QStringLiteral("Invalid credentials or request format"));
    }
    if (!body.is_object() || !body.contains("email") || !body["email"].is_string() || !body.contains("password") ||
        !body["password"].is_string())
        throw HttpError(400, QStringLiteral("Invalid credentials or request format"));
    const QString email = toQString(body["email"].get<std::string>());
    const QByteArray password = QByteArray::fromStdString(body["password"].get<std::string>());
    // Counted by the e-mail as sent, so the answer is the same whether the account exists.
    const QHostAddress address = socket ? socket->peerAddress() : QHostAddress();
    const std::chrono::milliseconds delay = _loginThrottle.delayFor(email, address);
    if (delay > LoginThrottle::longestDelay) {
        const int wait = int((delay.count() + 999) / 1000);
        Reply refusal{429, messageBody(QStringLiteral("Too many failed logins; try again in %1 seconds").arg(wait))};
        refusal.retryAfter = wait;
        return refusal;
    }
    if (_pendingLogins >= maxPendingLogins) {
        Reply busy{503, messageBody(QStringLiteral("Too many logins at once; try again shortly"))};
        busy.retryAfter = busyRetrySeconds;
        return busy;
    }
    ++_pendingLogins; // a login waiting out its delay counts too
    auto answer = std::make_shared<QPromise<Reply>>();
    answer->start();
    QTimer::singleShot(delay, this, [this, answer, email, password, address] {
        checkPassword(email, password, address).then(this, [answer](const Reply &reply) {
            answer->addResult(reply);
            answer->finish();
        });
    });
    return answer->future();
}

QFuture<SyncServer::Reply> SyncServer::checkPassword(const QString &email, const QByteArray &password,
                                                     const QHostAddress &address)
{
    try {
        _users.reload();
    } catch (const NimbrelError &error) {
        logLine(QStringLiteral("Cannot reload users: %1").arg(error.message()));
    }
    const std::optional<ServerUser> user = _users.findByEmail(email);
    // The slow hash runs on a worker, so other requests are answered meanwhile.
    return QtConcurrent::run(&_passwordChecks,
                             [user, password]() -> std::optional<bool> {
                                 try {
                                     return UserStore::passwordMatches(user, password);
                                 } catch (const NimbrelError &) {
                                     return std::nullopt;
                                 }
                             })
        .then(this, [this, user, address, email](std::optional<bool> matches) {
            --_pendingLogins;
            try {
                if (!matches)
                    throw NimbrelError(QStringLiteral("Password hashing failed"));
                if (!*matches) {
                    _loginThrottle.recordFailure(email, address);
                    throw HttpError(401, QStringLiteral("Invalid email or password"));
                }
                _loginThrottle.recordSuccess(email, address);
                // A password changed while this one was checked ends the sessions made before the
                // change; this one must not outlive it either.
                _users.reload();
                const auto current = _users.findById(user->id);
                if (!current || current->passwordHash != user->passwordHash)
                    throw HttpError(401, QStringLiteral("Invalid email or password"));
                return loggedIn(*user);
            } catch (...) {
                return replyToFailure(QStringLiteral("/api/auth/login"));
            }
        });
}

SyncServer::Reply SyncServer::loggedIn(const ServerUser &user)
{
    QDir().mkpath(repositoryOf(user).root());

    OrderedJson reply = OrderedJson::object();
    reply["token"] = toStdString(_tokens.issue(user.id));
    OrderedJson userJson = OrderedJson::object();
    userJson["email"] = toStdString(user.email);
    userJson["id"] = user.id;
    userJson["name"] = user.name.isNull() ? OrderedJson() : OrderedJson(toStdString(user.name));
    userJson["repositoryId"] = toStdString(user.repositoryId);
    reply["user"] = userJson;
    return Reply{200, dumpCompactJson(reply)};
}

SyncServer::Reply SyncServer::fingerprint(const QHttpServerRequest &request)
{
    const Repository repository = repositoryOf(authenticate(headerValue(request, "authorization")));
    const QString name = queryValue(request, QStringLiteral("name"));
    if (!SyncPaths::isSafeName(name))
        throw HttpError(400, QStringLiteral("Invalid workspace name"));
    if (!repository.hasWorkspace(name))
        throw HttpError(404, QStringLiteral("Workspace not found: %1").arg(name));
    // Taken before the listing: a change while it is made gives the next request a new listing.
    const QByteArray tag = quotedTag(repository.listingTag(name));
    const QByteArray ifNoneMatch = headerValue(request, "if-none-match");
    if (!ifNoneMatch.isNull() && namesTag(ifNoneMatch, tag)) {
        Reply unchanged{304, {}};
        unchanged.headers = {{"ETag", tag}};
        return unchanged;
    }
    Reply reply{200, Fingerprint::encodeServer(repository.entries(name)).toLatin1(), "text/plain"};
    reply.headers = {{"ETag", tag}};
    return reply;
}

SyncServer::Reply SyncServer::repositoryRequest(const QHttpServerRequest &request, const QStringList &segments)
{
    const ServerUser user = authenticate(headerValue(request, "authorization"));
    if (segments.at(1) != user.repositoryId)
        throw HttpError(403, QStringLiteral("This repository belongs to another user"));
    Repository repository = repositoryOf(user);
    QDir().mkpath(repository.root());
    const QStringList rest = segments.mid(2);
    const Method method = request.method();
    const QString resource = rest.first();

    if (rest.size() == 1 && resource == QLatin1String("folder")) {
        if (method != Method::Post)
            methodNotAllowed();
        const QString path = pathFromQuery(request, QStringLiteral("folderPath"));
        repository.createFolder(path);
        return Reply{201, messageBody(QStringLiteral("Folder created: %1").arg(path))};
    }
    if (rest.size() == 1 && resource == QLatin1String("files")) {
        switch (method) {
        case Method::Get: {
            Reply reply;
            reply.filePath = repository.existingFile(pathFromQuery(request, QStringLiteral("path")));
            return reply;
        }
        case Method::Put: {
            const QString from = pathFromQuery(request, QStringLiteral("oldPath"));
            const QString to = pathFromQuery(request, QStringLiteral("newPath"));
            const QByteArray ifNoneMatch = headerValue(request, "if-none-match");
            if (!ifNoneMatch.isNull() && ifNoneMatch.trimmed() != "*")
                throw HttpError(400, QStringLiteral("If-None-Match takes only \"*\" here"));
            const QString version = repository.rename(
                from, to, Precondition::fromIfMatch(headerValue(request, "if-match")), !ifNoneMatch.isNull());
            const QString message = QStringLiteral("Renamed %1 to %2").arg(from, to);
            if (version.isEmpty())
                return Reply{200, messageBody(message)};
            Reply reply{200, messageWithVersion(message, version)};
            reply.headers = {{"ETag", quotedTag(version)}};
            return reply;
        }
        case Method::Delete: {
            const QString path = pathFromQuery(request, QStringLiteral("path"));
            repository.removeFile(path, Precondition::fromIfMatch(headerValue(request, "if-match")));
            return Reply{200, messageBody(QStringLiteral("File deleted: %1").arg(path))};
        }
        default:
            methodNotAllowed();
        }
    }
    if (rest.size() == 1 && resource == QLatin1String("directories")) {
        if (method != Method::Delete)
            methodNotAllowed();
        const QString path = pathFromQuery(request, QStringLiteral("path"));
        const QStringList ifEmpty = queryValues(request.url(), QStringLiteral("ifEmpty"));
        if (ifEmpty.size() > 1 || (ifEmpty.size() == 1 && ifEmpty.first() != QLatin1String("true") &&
                                   ifEmpty.first() != QLatin1String("false")))
            throw HttpError(400, QStringLiteral("\"ifEmpty\" takes true or false"));
        repository.removeFolder(path, ifEmpty.value(0) == QLatin1String("true"));
        return Reply{200, messageBody(QStringLiteral("Folder deleted: %1").arg(path))};
    }
    if (resource == QLatin1String("versions"))
        return versionsRequest(request, rest, repository);
    if (resource == QLatin1String("workspaces") && rest.size() == 1) {
        if (method != Method::Get)
            methodNotAllowed();
        OrderedJson list = OrderedJson::array();
        for (const QString &name : repository.workspaces()) {
            OrderedJson item = OrderedJson::object();
            item["name"] = toStdString(name);
            list.push_back(item);
        }
        return Reply{200, dumpCompactJson(list)};
    }
    if (resource == QLatin1String("workspaces") && rest.size() == 2)
        methodNotAllowed(); // a POST here is an upload, which the connection guard receives itself
    throw HttpError(404, QStringLiteral("Not found"));
}

SyncServer::Reply SyncServer::versionsRequest(const QHttpServerRequest &request, const QStringList &rest,
                                              Repository &repository)
{
    if (rest.size() == 1) {
        if (request.method() != Method::Get)
            methodNotAllowed();
        OrderedJson list = OrderedJson::array();
        for (const RepositoryIndex::Version &version : repository.versions(pathFromQuery(request, QStringLiteral("path")))) {
            OrderedJson item = OrderedJson::object();
            item["version"] = toStdString(version.sha256);
            item["size"] = version.size;
            item["modified"] = toStdString(MetadataEntry::modifiedUtcText(
                QDateTime::fromMSecsSinceEpoch(version.modifiedMs, Qt::UTC)));
            item["deleted"] = version.deleted;
            list.push_back(item);
        }
        return Reply{200, dumpCompactJson(list)};
    }
    if (rest.size() != 2 || rest[1] != QLatin1String("restore"))
        throw HttpError(404, QStringLiteral("Not found"));
    if (request.method() != Method::Post)
        methodNotAllowed();
    OrderedJson body;
    try {
        body = parseJson(request.body());
    } catch (const NimbrelError &) {
        body = OrderedJson();
    }
    if (!body.is_object() || !body.contains("path") || !body["path"].is_string() || !body.contains("version") ||
        !body["version"].is_string())
        throw HttpError(400, QStringLiteral("The body must be {\"path\": ..., \"version\": ...}"));
    const QString path = toQString(body["path"].get<std::string>());
    if (const QString problem = SyncPaths::problem(path); !problem.isEmpty())
        throw HttpError(400, QStringLiteral("Invalid path: %1").arg(problem));
    const QString version = repository.restore(path, toQString(body["version"].get<std::string>()));
    Reply reply{200, messageWithVersion(QStringLiteral("Restored %1").arg(path), version)};
    reply.headers = {{"ETag", quotedTag(version)}};
    return reply;
}

StreamedUploads::HeadVerdict SyncServer::judgeHead(const RequestHead &head, bool hasBody)
{
    const QStringList segments = segmentsOf(head.url);
    HeadVerdict verdict;
    verdict.streamed = head.method == "POST" && isUploadRoute(segments);
    verdict.bodyLimit = verdict.streamed ? _options.maxBodySize : maxPlainBodySize;
    try {
        if (verdict.streamed) {
            uploadRepository(segments, head.header("authorization"));
            if (Multipart::boundaryOf(head.header("content-type")).isEmpty())
                throw HttpError(400, QStringLiteral("Expected a multipart/form-data body"));
        } else if (hasBody && !isLoginRoute(segments)) {
            // No body is read for a request that is refused anyway.
            authenticate(head.header("authorization"));
        }
    } catch (const HttpError &error) {
        verdict.refusal = RawAnswer{error.status(), messageBody(error.message())};
    }
    return verdict;
}

QString SyncServer::uploadTempDir() const
{
    return QDir(_options.dataDir).filePath(QStringLiteral("tmp"));
}

void SyncServer::completeUpload(const RequestHead &head, std::unique_ptr<UploadReceiver> receiver,
                                std::function<void(const RawAnswer &)> answered)
{
    const QStringList segments = segmentsOf(head.url);
    QFuture<Reply> later;
    try {
        const Precondition precondition = Precondition::fromHeaders(head.header("if-match"), head.header("if-none-match"));
        later = storeUpload(segments, uploadRepository(segments, head.header("authorization")), precondition,
                            std::move(receiver));
    } catch (...) {
        const Reply reply = replyToFailure(head.url.path());
        answered(RawAnswer{reply.status, reply.body});
        return;
    }
    later.then(this, [answered](const Reply &reply) { answered(RawAnswer{reply.status, reply.body, reply.headers}); });
}

QFuture<SyncServer::Reply> SyncServer::storeUpload(const QStringList &segments, Repository repository,
                                                   const Precondition &precondition,
                                                   std::shared_ptr<UploadReceiver> receiver)
{
    return QtConcurrent::run(&_fileWork, [this, segments, repository, precondition, receiver]() mutable {
        try {
            return finishUpload(segments, repository, precondition, *receiver);
        } catch (...) {
            return replyToFailure(segments.join(QLatin1Char('/')));
        }
    });
}

Repository SyncServer::uploadRepository(const QStringList &segments, const QByteArray &authorization)
{
    const ServerUser user = authenticate(authorization);
    if (segments.value(1) != user.repositoryId)
        throw HttpError(403, QStringLiteral("This repository belongs to another user"));
    if (segments.size() == 4 && (!SyncPaths::isSafeName(segments[3]) || !Repository::reservedProblem(segments[3]).isEmpty()))
        throw HttpError(400, QStringLiteral("Invalid workspace name"));
    Repository repository = repositoryOf(user);
    QDir().mkpath(repository.root());
    return repository;
}

SyncServer::Reply SyncServer::finishUpload(const QStringList &segments, Repository &repository,
                                           const Precondition &precondition, UploadReceiver &receiver) const
{
    if (segments.size() == 4) {
        if (!precondition.isNone())
            throw HttpError(400, QStringLiteral("An archive takes its preconditions in the \"preconditions\" field"));
        return finishArchive(segments[3], repository, receiver);
    }
    QTemporaryFile *file = receiver.file();
    const QString path = receiver.field(QStringLiteral("path"));
    if (path.isNull() || !file)
        throw HttpError(400, QStringLiteral("The form needs a \"path\" field and a \"file\" part"));
    const QString problem = SyncPaths::problem(path);
    if (!problem.isEmpty())
        throw HttpError(400, QStringLiteral("Invalid path: %1").arg(problem));
    repository.localPath(path); // a reserved or unsafe path is refused before anything else
    const QString claimed = receiver.field(QStringLiteral("sha256"));
    if (!claimed.isNull() && claimed.trimmed().toLower() != receiver.fileSha256())
        throw HttpError(400, QStringLiteral("The file's bytes do not hash to the \"sha256\" sent"));
    const QDateTime modified = Repository::uploadTime(receiver.field(QStringLiteral("modified")));
    repository.ensureRoom(_options.userQuota, receiver.fileSize(), {path});
    file->close();
    const QString version =
        repository.placeFile(file->fileName(), path, precondition, receiver.fileSha256(), false, modified);
    file->setAutoRemove(false); // it lives under its final name now
    Reply reply{200, messageWithVersion(QStringLiteral("File uploaded: %1").arg(path), version)};
    reply.headers = {{"ETag", quotedTag(version)}};
    return reply;
}

SyncServer::Reply SyncServer::finishArchive(const QString &workspace, Repository &repository,
                                            UploadReceiver &receiver) const
{
    QTemporaryFile *file = receiver.file();
    if (!file)
        throw HttpError(400, QStringLiteral("The form needs a \"file\" part"));
    const QHash<QString, Precondition> preconditions =
        archivePreconditions(receiver.field(QStringLiteral("preconditions")));
    const ArchiveLimits limits{_options.maxArchiveContent, _options.maxArchiveEntries, _options.maxArchiveRatio,
                               _options.userQuota};
    const QList<std::pair<QString, QString>> placed =
        unpackWorkspaceArchive(repository, workspace, file->fileName(), limits, preconditions);
    OrderedJson body = OrderedJson::object();
    body["message"] = toStdString(
        QStringLiteral("Workspace %1 received: %2 files").arg(workspace, QString::number(placed.size())));
    OrderedJson versions = OrderedJson::object();
    for (const auto &[path, version] : placed)
        versions[toStdString(path)] = toStdString(version);
    body["versions"] = versions;
    return Reply{200, dumpCompactJson(body)};
}

QString SyncServer::bearerToken(const QByteArray &header)
{
    static const QByteArray scheme = "bearer ";
    if (header.size() <= scheme.size() || header.left(scheme.size()).toLower() != scheme)
        return {};
    return QString::fromLatin1(header.mid(scheme.size()).trimmed());
}

ServerUser SyncServer::authenticate(const QByteArray &header)
{
    const QString token = bearerToken(header);
    if (token.isEmpty())
        throw HttpError(401, QStringLiteral("Missing bearer token"));
    const auto user = userOfToken(token);
    if (!user)
        throw HttpError(401, QStringLiteral("Invalid or expired token"));
    return *user;
}

std::optional<ServerUser> SyncServer::userOfToken(const QString &token)
{
    try {
        // A token revoked or a user removed by the command line loses access at once.
        _tokens.reload();
        _users.reload();
    } catch (const NimbrelError &error) {
        logLine(QStringLiteral("Cannot reload users or tokens: %1").arg(error.message()));
    }
    const auto userId = _tokens.userOf(token);
    if (!userId)
        return std::nullopt;
    return _users.findById(*userId);
}

Repository SyncServer::repositoryOf(const ServerUser &user) const
{
    const QDir data(_options.dataDir);
    return Repository(data.filePath(QStringLiteral("repos/") + user.repositoryId), data.filePath(QStringLiteral("tmp")),
                      data.filePath(QStringLiteral("meta/") + user.repositoryId));
}

bool SyncServer::acceptTransferChannel(const QHttpServerRequest &request)
{
    const QStringList tokens = queryValues(request.url(), QStringLiteral("token"));
    return tokens.size() == 1 && userOfToken(tokens.first()).has_value();
}

void SyncServer::onWebSocket()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        const QStringList tokens = queryValues(socket->requestUrl(), QStringLiteral("token"));
        const auto user = tokens.size() == 1 ? userOfToken(tokens.first()) : std::nullopt;
        if (!user) {
            QWebSocket *refused = socket.release();
            connect(refused, &QWebSocket::disconnected, refused, &QObject::deleteLater);
            refused->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Invalid or expired token"));
            continue;
        }
        new TransferSession(std::move(socket), repositoryOf(*user), _options.maxTransferSize, _options.userQuota,
                            this);
    }
}
