/*
 * Answers a sync server's HTTP and WebSocket requests by checking who asks and passing the work to
 * that user's repository. The transport calls in from its own threads: a buffered request runs
 * through handle and route, while an upload is judged on its headers by judgeHead, streamed to a
 * temporary file and ended by completeUpload. Failures travel as exceptions until replyToFailure
 * turns them into replies. User, token and login-throttle state is shared under _storeLock and the
 * per-user channel counts under _channelLock, while login delays and open channels are handled on
 * this object's own thread. start() must run before anything is served, since it prepares the
 * folders and loads the stores.
 */
#include "SyncServer.h"

#include "ChannelSocket.h"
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
#include <QPromise>
#include <QtConcurrent>

namespace {
// Every body but an upload's is read into memory, so it is kept small: a login is a few lines of JSON.
constexpr qint64 maxPlainBodySize = 8 * 1024;

// Logins waiting for a password check past this many are turned away at once, so a flood
// cannot queue work without end.
constexpr int maxPendingLogins = 64;
// How long to wait in the answer to those.
constexpr int busyRetrySeconds = 2;

// Builds the body used for errors and plain confirmations. Going through the JSON library keeps
// quotes and control characters in a path or message escaped.
QByteArray messageBody(const QString &message)
{
    OrderedJson body = OrderedJson::object();
    body["message"] = toStdString(message);
    return dumpCompactJson(body);
}

// The decoded values of a query key. Decoded by hand so that "+" stays "+" and "%00" becomes NUL.
QStringList queryValues(const QUrl &url, const QString &key)
{
    QStringList values;
    // Splitting comes before decoding, so an encoded "&" stays inside its value: "path=a%26b&x=1"
    // gives the pairs "path=a%26b" and "x=1", and the first decodes to "a&b".
    const QList<QByteArray> pairs = url.query(QUrl::FullyEncoded).toUtf8().split('&');
    for (const QByteArray &pair : pairs) {
        const qsizetype equals = pair.indexOf('=');
        // A pair without "=" is a key with an empty value. It still counts as present, so
        // queryValue does not report it as missing.
        const QByteArray name = QByteArray::fromPercentEncoding(equals < 0 ? pair : pair.left(equals));
        if (QString::fromUtf8(name) == key)
            values << QString::fromUtf8(QByteArray::fromPercentEncoding(equals < 0 ? QByteArray() : pair.mid(equals + 1)));
    }
    return values;
}

// The one value of a query key; a missing or repeated key is refused.
QString queryValue(const HttpRequest &request, const QString &key)
{
    const QStringList values = queryValues(request.url, key);
    // Picking one of several values would hide which of them was used, so the count must be
    // exactly one. An empty value passes here and is left to the caller to judge.
    if (values.size() != 1)
        throw HttpError(400, values.isEmpty() ? QStringLiteral("Missing query value \"%1\"").arg(key)
                                              : QStringLiteral("Repeated query value \"%1\"").arg(key));
    return values.first();
}

// A checked server path from the query.
QString pathFromQuery(const HttpRequest &request, const QString &key)
{
    const QString path = queryValue(request, key);
    // problem() returns an empty string for an acceptable path and otherwise the reason, which
    // goes into the 400 reply.
    const QString problem = SyncPaths::problem(path);
    if (!problem.isEmpty())
        throw HttpError(400, QStringLiteral("Invalid path: %1").arg(problem));
    return path;
}

// The decoded segments of a URL path ("/api/x/files" gives api, x, files).
QStringList segmentsOf(const QUrl &url)
{
    QStringList segments;
    // The path starts with "/", so the first piece is empty and mid(1) drops it. Each segment is
    // decoded after the split, which keeps an encoded slash inside its segment: "/api/x/a%2Fb"
    // gives three segments, the last being "a/b". A trailing slash adds an empty segment, so such
    // a URL does not match the exact routes.
    for (const QString &segment : url.path(QUrl::FullyEncoded).split(QLatin1Char('/')).mid(1))
        segments << QString::fromUtf8(QByteArray::fromPercentEncoding(segment.toUtf8()));
    return segments;
}

// Shared by route and judgeHead, which must agree on it: a login is the one request whose body is
// accepted without a token.
bool isLoginRoute(const QStringList &segments)
{
    return segments == QStringList{QStringLiteral("api"), QStringLiteral("auth"), QStringLiteral("login")};
}

// Matches /api/<repository>/files and /api/<repository>/workspaces/<name>. The method is not
// looked at, so the caller has to test for POST itself; a GET or PUT on the files route is an
// ordinary buffered request.
bool isUploadRoute(const QStringList &segments)
{
    return segments.size() >= 3 && segments[0] == QLatin1String("api") &&
           ((segments.size() == 3 && segments[2] == QLatin1String("files")) ||
            (segments.size() == 4 && segments[2] == QLatin1String("workspaces")));
}

// Being noreturn, it can end a branch without a return statement after it.
[[noreturn]] void methodNotAllowed()
{
    throw HttpError(405, QStringLiteral("Method not allowed"));
}

// Whether an If-None-Match value names a tag ("*" names any).
bool namesTag(const QByteArray &ifNoneMatch, const QByteArray &tag)
{
    // The comparison includes the quotes, so the tag passed in must already be quoted. With the
    // tag "abc" in quotes, a header listing "x", "abc" matches on its second item, while a weak
    // form with a W/ prefix does not.
    for (const QByteArray &each : ifNoneMatch.split(','))
        if (each.trimmed() == tag || each.trimmed() == "*")
            return true;
    return false;
}

QByteArray quotedTag(const QString &tag)
{
    return '"' + tag.toLatin1() + '"';
}

// Used where a request leaves a file at a known version. The callers put the same version, quoted,
// in the ETag header, so a client can take it from either place.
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
    // A null field means that none was given, which sets no conditions. An empty but non-null
    // field goes on to the parser instead.
    if (field.isNull())
        return preconditions;
    OrderedJson json;
    try {
        json = parseJson(field.toUtf8());
    } catch (const NimbrelError &) {
        // Unparsable text becomes a JSON null, so the object check below refuses it with the same
        // 400 as valid JSON of the wrong kind.
        json = OrderedJson();
    }
    if (!json.is_object())
        throw HttpError(400, QStringLiteral("\"preconditions\" must be a JSON object"));
    for (const auto &[path, value] : json.items()) {
        if (!value.is_string())
            throw HttpError(400, QStringLiteral("A precondition must be \"*\" or a version"));
        const QString text = toQString(value.get<std::string>());
        // For example {"a.txt": "*", "b.txt": "v1"} maps a.txt to the absent precondition and
        // b.txt to one built from "v1", by the same function that reads an If-Match header.
        preconditions.insert(toQString(path), text == QLatin1String("*") ? Precondition::absent()
                                                                         : Precondition::fromIfMatch(text.toLatin1()));
    }
    return preconditions;
}

// A retention this short (for tests) is also pruned this often; otherwise hourly.
constexpr qint64 pruneIntervalSeconds = 3600;
// How often open channels are checked against their token and user.
constexpr int channelCheckMs = 250;

} // namespace

// Sets up the stores, limits and timers without starting anything; the timers and the transport
// begin in start().
SyncServer::SyncServer(const ServerOptions &options, QObject *parent)
    : QObject(parent), _options(options), _users(options.dataDir),
      _tokens(options.dataDir, options.tokenLifetimeDays),
      _loginThrottle(options.failedLoginsPerAddress, options.failedLoginsPerAccount, options.failedLoginWindowSeconds),
      _userRate(options.requestsPerSecondPerUser)
{
    // At least one thread is kept even when the option is zero or negative, because a pool without
    // threads would leave password checks queued and their logins unanswered.
    _passwordChecks.setMaxThreadCount(qMax(1, options.loginWorkers));
    _pruneTimer.setInterval(int(pruneIntervalSeconds * 1000));
    connect(&_pruneTimer, &QTimer::timeout, this, &SyncServer::pruneVersions);
    _channelCheck.setInterval(channelCheckMs);
    connect(&_channelCheck, &QTimer::timeout, this, &SyncServer::checkChannels);
}

// The transport goes first: its workers call this object.
SyncServer::~SyncServer()
{
    _transport.reset();
}

// Deletes old file versions of all repositories on a pool thread, so the disk work does not hold
// up this object's thread. The task captures copies of the folder and the retention instead of
// this object, and so does not depend on the server staying alive.
void SyncServer::pruneVersions()
{
    const QString metaRoot = QDir(_options.dataDir).filePath(QStringLiteral("meta"));
    const qint64 keepSeconds = _options.keepVersionsSeconds;
    QThreadPool::globalInstance()->start([metaRoot, keepSeconds] {
        // The cutoff is the present minus the retention: with 86400 seconds it lies one day back.
        // It is taken once, so all repositories in a run share it.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-keepSeconds);
        for (const QString &repository : QDir(metaRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
            // The try block sits inside the loop, so a repository that cannot be pruned is logged
            // and the ones after it still get their turn.
            try {
                Repository::pruneVersions(metaRoot + QLatin1Char('/') + repository, before);
            } catch (const std::exception &error) {
                logLine(QStringLiteral("Cannot prune the versions of %1: %2").arg(repository, errorText(error)));
            }
        }
    });
}

// Prepares the data folder, loads the stores, starts the transport and returns the port it listens
// on. A folder that cannot be created or emptied throws NimbrelError before the transport exists,
// so no request is accepted on top of a half-prepared folder.
quint16 SyncServer::start()
{
    const QDir data(_options.dataDir);
    if (!data.mkpath(QStringLiteral("repos")))
        throw NimbrelError(QStringLiteral("Cannot create the data folder %1").arg(_options.dataDir));
    // Closed to other local accounts, which also covers data stored before files were made 0600.
    QFile::setPermissions(_options.dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Uploads that a stopped server left half-done are dropped here (a link there is removed, not followed).
    try {
        // This has to come before the transport starts, because running uploads keep their files
        // in the same folder.
        Repository::removeTree(data.filePath(QStringLiteral("tmp")));
    } catch (const HttpError &) {
        // At startup there is no request to answer, so the HTTP error is turned into the error
        // type that start() uses for its other folder failure.
        throw NimbrelError(QStringLiteral("Cannot empty %1").arg(data.filePath(QStringLiteral("tmp"))));
    }
    data.mkpath(QStringLiteral("tmp"));
    // Both stores are read before the transport exists, since its workers may call in as soon as
    // it runs.
    _users.reload();
    _tokens.load();

    _transport = std::make_unique<HttpTransport>(_options, static_cast<RequestHandler &>(*this));
    const quint16 port = _transport->start();
    // The timer first fires after a full interval, so one pass is made right away to cover
    // versions that expired while the server was down.
    pruneVersions();
    _pruneTimer.start();
    _channelCheck.start();
    return port;
}

// Gives 0 until start() has created the transport.
quint16 SyncServer::metricsPort() const
{
    return _transport ? _transport->metricsPort() : 0;
}

// Entry point for requests whose body has been read in full. Splitting the URL happens inside the
// try block too, so a failure there is answered like one from a route. The answer is either a
// finished reply or, for a login, a future.
RequestHandler::Answer SyncServer::handle(const HttpRequest &request)
{
    try {
        return route(request, segmentsOf(request.url));
    } catch (...) {
        // The path is passed without the query, so query values do not reach the log line that
        // replyToFailure may write.
        return replyToFailure(request.url.path(QUrl::FullyEncoded));
    }
}

// Must be called from inside a catch block: the bare throw rethrows the exception being handled,
// and without one the program would terminate. This lets handle, completeUpload and the login
// check share one mapping from exception to status.
SyncServer::Reply SyncServer::replyToFailure(const QString &target)
{
    try {
        throw;
    } catch (const StaleError &error) {
        // Handled ahead of the general HttpError case so that the reply carries the error's own
        // body instead of a plain message.
        return Reply{412, error.body()};
    } catch (const HttpError &error) {
        return Reply{error.status(), messageBody(error.message())};
    } catch (const std::exception &error) {
        // The details go to the log, while the client gets a fixed text that reveals nothing about
        // the inside of the server.
        RequestLog::line(QStringLiteral("Error answering %1: %2").arg(target, errorText(error)));
        return Reply{500, messageBody(QStringLiteral("Internal server error"))};
    }
}

// Picks the handler for a request. The fixed routes are tested before the general
// /api/<repository>/... form, which would otherwise match them and read "workspaces" or "auth" as
// a repository id. A known path with the wrong method gives 405, an unknown path 404.
RequestHandler::Answer SyncServer::route(const HttpRequest &request, const QStringList &segments)
{
    if (isLoginRoute(segments)) {
        if (request.method != "POST")
            methodNotAllowed();
        return login(request);
    }
    if (segments == QStringList{QStringLiteral("api"), QStringLiteral("workspaces"), QStringLiteral("by-name")}) {
        if (request.method != "GET")
            methodNotAllowed();
        return fingerprint(request);
    }
    if (segments == QStringList{QStringLiteral("api"), QStringLiteral("auth"), QStringLiteral("logout")}) {
        if (request.method != "POST")
            methodNotAllowed();
        const QByteArray authorization = request.header("authorization");
        authenticate(authorization); // 401 unless the token is valid
        // authenticate takes this same lock through userOfToken, so it is taken here after that
        // call has returned and not around both.
        const std::lock_guard lock(_storeLock);
        _tokens.revoke(bearerToken(authorization));
        return Reply{204, {}};
    }
    // Reached by a plain HTTP request to the channel address; an upgrade request is judged by
    // judgeChannel instead.
    if (segments == QStringList{QStringLiteral("ws"), QStringLiteral("file-transfer")})
        throw HttpError(400, QStringLiteral("This endpoint takes WebSocket connections only"));
    if (segments.size() >= 3 && segments.first() == QLatin1String("api"))
        return repositoryRequest(request, segments);
    throw HttpError(404, QStringLiteral("Not found"));
}

// Answers a login in two stages. Malformed bodies, accounts under a long throttle and an overfull
// queue are answered at once; otherwise the caller gets a future that completes after the throttle
// delay and the password check. No thread is blocked during the delay.
RequestHandler::Answer SyncServer::login(const HttpRequest &request)
{
    OrderedJson body;
    try {
        body = parseJson(request.body);
    } catch (const NimbrelError &) {
        throw HttpError(400, QStringLiteral("Invalid credentials or request format"));
    }
    if (!body.is_object() || !body.contains("email") || !body["email"].is_string() || !body.contains("password") ||
        !body["password"].is_string())
        throw HttpError(400, QStringLiteral("Invalid credentials or request format"));
    const QString email = toQString(body["email"].get<std::string>());
    const QByteArray password = QByteArray::fromStdString(body["password"].get<std::string>());
    // Counted by the e-mail as sent, so the answer is the same whether the account exists.
    const QHostAddress address = request.client;
    // The lock covers just the throttle lookup and is released before the replies are built.
    std::unique_lock lock(_storeLock);
    const std::chrono::milliseconds delay = _loginThrottle.delayFor(email, address);
    lock.unlock();
    // Delays up to longestDelay are waited out by the server. A longer one is refused with the
    // time left, so the login does not hold a pending slot meanwhile.
    if (delay > LoginThrottle::longestDelay) {
        // Rounded up to whole seconds, so a client that waits as told is not early: 1500 ms gives
        // (1500 + 999) / 1000 = 2, and 2000 ms gives exactly 2.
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
    // The matching decrement is in the continuation of checkPassword. A new early exit between the
    // two would have to give the slot back, or the limit would slowly fill up.
    ++_pendingLogins; // a login waiting out its delay counts too
    // A QPromise can be moved but not copied, and several nested callbacks need it, so they share
    // ownership through the pointer.
    auto answer = std::make_shared<QPromise<Reply>>();
    answer->start();
    // The delay and the check run on this object's thread: a worker has no event loop for timers.
    QMetaObject::invokeMethod(
        this,
        [this, answer, email, password, address, delay] {
            QTimer::singleShot(delay, this, [this, answer, email, password, address] {
                // The continuation is bound to this object, so it runs on this object's thread.
                // Finishing the promise after adding the result completes the future that login
                // has already returned.
                checkPassword(email, password, address).then(this, [answer](const Reply &reply) {
                    answer->addResult(reply);
                    answer->finish();
                });
            });
        },
        Qt::QueuedConnection);
    return answer->future();
}

// Looks up the account, checks the password on the login pool and turns the outcome into a reply.
// Failures after the lookup become replies as well, so the future delivers a result for a wrong
// password just as for a right one.
QFuture<SyncServer::Reply> SyncServer::checkPassword(const QString &email, const QByteArray &password,
                                                     const QHostAddress &address)
{
    std::unique_lock lock(_storeLock);
    try {
        _users.reload();
    } catch (const NimbrelError &error) {
        // A failed reload is not fatal: the check goes on with the users already in memory.
        logLine(QStringLiteral("Cannot reload users: %1").arg(error.message()));
    }
    // The user is passed on even when no account was found, so an unknown e-mail goes through the
    // same call and ends in the same 401 as a wrong password.
    const std::optional<ServerUser> user = _users.findByEmail(email);
    lock.unlock();
    // The slow hash runs on a worker, so other requests are answered meanwhile.
    return QtConcurrent::run(&_passwordChecks,
                             [user, password]() -> std::optional<bool> {
                                 try {
                                     return UserStore::passwordMatches(user, password);
                                 } catch (const NimbrelError &) {
                                     // Three outcomes are kept apart: true for a match, false for
                                     // a wrong password and no value when hashing itself failed.
                                     // The last must not count as a failed login against the
                                     // account.
                                     return std::nullopt;
                                 }
                             })
        .then([this, user, address, email](std::optional<bool> matches) {
            // Done before anything that can throw, so the slot is freed whatever the outcome.
            --_pendingLogins;
            try {
                // This continuation can run on a pool thread, so the throttle and the stores need
                // the lock. It is held through loggedIn, which issues the token. Since it is
                // declared inside the try block, it is released before the catch builds a reply.
                const std::lock_guard lock(_storeLock);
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
                // Reading user here relies on passwordMatches being true only for an account that
                // was found. The comparison is with the copy taken before hashing: if the stored
                // hash has changed or the account is gone, no token is issued although the
                // password matched.
                const auto current = _users.findById(user->id);
                if (!current || current->passwordHash != user->passwordHash)
                    throw HttpError(401, QStringLiteral("Invalid email or password"));
                return loggedIn(*user);
            } catch (...) {
                return replyToFailure(QStringLiteral("/api/auth/login"));
            }
        });
}

// Issues a token and describes the user to the client. The caller must hold _storeLock, because
// the token store is changed here.
SyncServer::Reply SyncServer::loggedIn(const ServerUser &user)
{
    // Creates the repository folder at login, so a new account has one before its first request.
    QDir().mkpath(repositoryOf(user).root());

    OrderedJson reply = OrderedJson::object();
    reply["token"] = toStdString(_tokens.issue(user.id));
    OrderedJson userJson = OrderedJson::object();
    userJson["email"] = toStdString(user.email);
    userJson["id"] = user.id;
    // A user without a name is sent as JSON null, which a client can tell from an empty name.
    userJson["name"] = user.name.isNull() ? OrderedJson() : OrderedJson(toStdString(user.name));
    userJson["repositoryId"] = toStdString(user.repositoryId);
    reply["user"] = userJson;
    return Reply{200, dumpCompactJson(reply)};
}

// Sends the listing of one workspace as text, or a bare 304 when the client already has the
// current one. The workspace is named in the query and the repository comes from the token, so the
// URL needs no repository id.
SyncServer::Reply SyncServer::fingerprint(const HttpRequest &request)
{
    const Repository repository = repositoryOf(authenticate(request.header("authorization")));
    const QString name = queryValue(request, QStringLiteral("name"));
    if (!SyncPaths::isSafeName(name))
        throw HttpError(400, QStringLiteral("Invalid workspace name"));
    if (!repository.hasWorkspace(name))
        throw HttpError(404, QStringLiteral("Workspace not found: %1").arg(name));
    // Taken before the listing: a change while it is made gives the next request a new listing.
    const QByteArray tag = quotedTag(repository.listingTag(name));
    const QByteArray ifNoneMatch = request.header("if-none-match");
    if (!ifNoneMatch.isNull() && namesTag(ifNoneMatch, tag)) {
        // The 304 repeats the tag and returns before entries() is called, which saves building the
        // listing for an unchanged workspace.
        Reply unchanged{304, {}};
        unchanged.headers = {{"ETag", tag}};
        return unchanged;
    }
    Reply reply{200, Fingerprint::encodeServer(repository.entries(name)).toLatin1(), "text/plain"};
    reply.headers = {{"ETag", tag}};
    return reply;
}

// Serves the routes below /api/<repository>/. The caller guarantees at least three segments, which
// is what makes at(1) and rest.first() valid here.
SyncServer::Reply SyncServer::repositoryRequest(const HttpRequest &request, const QStringList &segments)
{
    const ServerUser user = authenticate(request.header("authorization"));
    // The id in the URL gives no access by itself; it must equal the one of the token's user. This
    // stands before any folder is created or read.
    if (segments.at(1) != user.repositoryId)
        throw HttpError(403, QStringLiteral("This repository belongs to another user"));
    Repository repository = repositoryOf(user);
    QDir().mkpath(repository.root());
    // From here on the routes are matched without the prefix: /api/r1/versions/restore leaves
    // "versions" and "restore".
    const QStringList rest = segments.mid(2);
    const QByteArray method = request.method;
    const QString resource = rest.first();

    if (rest.size() == 1 && resource == QLatin1String("folder")) {
        if (method != "POST")
            methodNotAllowed();
        const QString path = pathFromQuery(request, QStringLiteral("folderPath"));
        repository.createFolder(path);
        return Reply{201, messageBody(QStringLiteral("Folder created: %1").arg(path))};
    }
    if (rest.size() == 1 && resource == QLatin1String("files")) {
        if (method == "GET") {
            Reply reply;
            // The reply carries the file's path instead of its bytes, so a large download is not
            // loaded into memory here.
            reply.filePath = repository.existingFile(pathFromQuery(request, QStringLiteral("path")));
            return reply;
        }
        if (method == "PUT") {
            const QString from = pathFromQuery(request, QStringLiteral("oldPath"));
            const QString to = pathFromQuery(request, QStringLiteral("newPath"));
            const QByteArray ifNoneMatch = request.header("if-none-match");
            // On a rename, If-None-Match can only ask that the target be free. A version tag has
            // no meaning in it and is refused instead of ignored.
            if (!ifNoneMatch.isNull() && ifNoneMatch.trimmed() != "*")
                throw HttpError(400, QStringLiteral("If-None-Match takes only \"*\" here"));
            // If-Match becomes the precondition handed to rename, and the last argument is true
            // exactly when If-None-Match was sent, which by now means "*".
            const QString version = repository.rename(
                from, to, Precondition::fromIfMatch(request.header("if-match")), !ifNoneMatch.isNull());
            const QString message = QStringLiteral("Renamed %1 to %2").arg(from, to);
            // rename may return no version; then the reply leaves out both the version field and
            // the ETag, so no empty tag is sent.
            if (version.isEmpty())
                return Reply{200, messageBody(message)};
            Reply reply{200, messageWithVersion(message, version)};
            reply.headers = {{"ETag", quotedTag(version)}};
            return reply;
        }
        if (method == "DELETE") {
            const QString path = pathFromQuery(request, QStringLiteral("path"));
            repository.removeFile(path, Precondition::fromIfMatch(request.header("if-match")));
            return Reply{200, messageBody(QStringLiteral("File deleted: %1").arg(path))};
        }
        methodNotAllowed();
    }
    if (rest.size() == 1 && resource == QLatin1String("directories")) {
        if (method != "DELETE")
            methodNotAllowed();
        const QString path = pathFromQuery(request, QStringLiteral("path"));
        const QStringList ifEmpty = queryValues(request.url, QStringLiteral("ifEmpty"));
        // The flag may be left out, which means false. A repeated flag or a value such as "1" is
        // refused, because reading it as false would delete a folder the client wanted removed
        // only if empty.
        if (ifEmpty.size() > 1 || (ifEmpty.size() == 1 && ifEmpty.first() != QLatin1String("true") &&
                                   ifEmpty.first() != QLatin1String("false")))
            throw HttpError(400, QStringLiteral("\"ifEmpty\" takes true or false"));
        repository.removeFolder(path, ifEmpty.value(0) == QLatin1String("true"));
        return Reply{200, messageBody(QStringLiteral("Folder deleted: %1").arg(path))};
    }
    // Not limited to one segment like its neighbours, since versionsRequest sorts out its own
    // sub-routes.
    if (resource == QLatin1String("versions"))
        return versionsRequest(request, rest, repository);
    if (resource == QLatin1String("workspaces") && rest.size() == 1) {
        if (method != "GET")
            methodNotAllowed();
        // Starting from an array makes a repository without workspaces answer "[]" and not null.
        OrderedJson list = OrderedJson::array();
        for (const QString &name : repository.workspaces()) {
            OrderedJson item = OrderedJson::object();
            item["name"] = toStdString(name);
            list.push_back(item);
        }
        return Reply{200, dumpCompactJson(list)};
    }
    if (resource == QLatin1String("workspaces") && rest.size() == 2)
        methodNotAllowed(); // a POST here is an upload, which the transport streams itself
    throw HttpError(404, QStringLiteral("Not found"));
}

// Lists the stored versions of a file on GET .../versions and brings one back on POST
// .../versions/restore. The caller has already authenticated the user and matched the repository.
SyncServer::Reply SyncServer::versionsRequest(const HttpRequest &request, const QStringList &rest,
                                              Repository &repository)
{
    if (rest.size() == 1) {
        if (request.method != "GET")
            methodNotAllowed();
        OrderedJson list = OrderedJson::array();
        for (const RepositoryIndex::Version &version : repository.versions(pathFromQuery(request, QStringLiteral("path")))) {
            OrderedJson item = OrderedJson::object();
            item["version"] = toStdString(version.sha256);
            item["size"] = version.size;
            // The time is held as milliseconds since 1970 and sent as UTC text, so the client's
            // time zone does not matter.
            item["modified"] = toStdString(MetadataEntry::modifiedUtcText(
                QDateTime::fromMSecsSinceEpoch(version.modifiedMs, Qt::UTC)));
            item["deleted"] = version.deleted;
            list.push_back(item);
        }
        return Reply{200, dumpCompactJson(list)};
    }
    if (rest.size() != 2 || rest[1] != QLatin1String("restore"))
        throw HttpError(404, QStringLiteral("Not found"));
    if (request.method != "POST")
        methodNotAllowed();
    OrderedJson body;
    try {
        body = parseJson(request.body);
    } catch (const NimbrelError &) {
        // As with archive preconditions, unparsable text becomes a JSON null and falls into the
        // shape check below, giving one 400 for both cases.
        body = OrderedJson();
    }
    if (!body.is_object() || !body.contains("path") || !body["path"].is_string() || !body.contains("version") ||
        !body["version"].is_string())
        throw HttpError(400, QStringLiteral("The body must be {\"path\": ..., \"version\": ...}"));
    const QString path = toQString(body["path"].get<std::string>());
    // This path comes from the body and so bypasses pathFromQuery; the same check has to be made
    // here before the repository sees it.
    if (const QString problem = SyncPaths::problem(path); !problem.isEmpty())
        throw HttpError(400, QStringLiteral("Invalid path: %1").arg(problem));
    const QString version = repository.restore(path, toQString(body["version"].get<std::string>()));
    Reply reply{200, messageWithVersion(QStringLiteral("Restored %1").arg(path), version)};
    reply.headers = {{"ETag", quotedTag(version)}};
    return reply;
}

// Decides from the headers alone whether the body is worth reading, how large it may be and
// whether it is streamed to disk. A refusal is stored in the verdict instead of thrown, so an
// oversized or unauthorised upload can be turned down before its bytes arrive.
HeadVerdict SyncServer::judgeHead(const HttpRequest &head, bool hasBody)
{
    const QStringList segments = segmentsOf(head.url);
    HeadVerdict verdict;
    verdict.streamed = head.method == "POST" && isUploadRoute(segments);
    verdict.bodyLimit = verdict.streamed ? _options.maxBodySize : maxPlainBodySize;
    try {
        if (verdict.streamed) {
            // Called for its checks; the repository it returns is dropped. The request is counted
            // against the user's rate here and not again in completeUpload, so one upload counts
            // once.
            uploadRepository(segments, head.header("authorization"), true);
            if (Multipart::boundaryOf(head.header("content-type")).isEmpty())
                throw HttpError(400, QStringLiteral("Expected a multipart/form-data body"));
        } else if (hasBody && !isLoginRoute(segments)) {
            // No body is read for a request that is refused anyway.
            authenticate(head.header("authorization"), false);
        }
    } catch (const HttpError &error) {
        verdict.refusal = Reply{error.status(), messageBody(error.message())};
    }
    return verdict;
}

// The same folder that start() empties and that repositoryOf hands to each repository; the three
// must stay in step.
QString SyncServer::uploadTempDir() const
{
    return QDir(_options.dataDir).filePath(QStringLiteral("tmp"));
}

// Runs once the body has been received. The token is checked again, so one revoked while a long
// upload was running no longer lets the file in.
HttpReply SyncServer::completeUpload(const HttpRequest &head, UploadReceiver &receiver)
{
    const QStringList segments = segmentsOf(head.url);
    try {
        const Precondition precondition = Precondition::fromHeaders(head.header("if-match"), head.header("if-none-match"));
        Repository repository = uploadRepository(segments, head.header("authorization"), false);
        return finishUpload(segments, repository, precondition, receiver);
    } catch (...) {
        return replyToFailure(head.url.path());
    }
}

// Authenticates an upload and returns the repository it goes to. judgeHead and completeUpload both
// use it, so the early and the final check cannot drift apart.
Repository SyncServer::uploadRepository(const QStringList &segments, const QByteArray &authorization,
                                        bool countRequest)
{
    const ServerUser user = authenticate(authorization, countRequest);
    // value(1) gives an empty string for a list that is too short, where at(1) would be out of
    // range.
    if (segments.value(1) != user.repositoryId)
        throw HttpError(403, QStringLiteral("This repository belongs to another user"));
    // Four segments mean an archive, whose workspace name is in the URL. A single file names its
    // path in the form, which is not read yet at this point, so finishUpload checks that one.
    if (segments.size() == 4 && (!SyncPaths::isSafeName(segments[3]) || !Repository::reservedProblem(segments[3]).isEmpty()))
        throw HttpError(400, QStringLiteral("Invalid workspace name"));
    Repository repository = repositoryOf(user);
    QDir().mkpath(repository.root());
    return repository;
}

// Places one uploaded file, or passes an archive on to finishArchive. Path, hash and quota are
// checked before placeFile, so a refusal for any of them leaves the stored files as they were.
SyncServer::Reply SyncServer::finishUpload(const QStringList &segments, Repository &repository,
                                           const Precondition &precondition, UploadReceiver &receiver) const
{
    if (segments.size() == 4) {
        // The If-Match and If-None-Match headers speak of one file, but an archive holds many, so
        // they are refused here instead of being silently ignored.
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
    // The claimed hash is optional. Trimming and lower-casing let "AB12 " equal a computed "ab12";
    // a real difference means the bytes changed on the way.
    if (!claimed.isNull() && claimed.trimmed().toLower() != receiver.fileSha256())
        throw HttpError(400, QStringLiteral("The file's bytes do not hash to the \"sha256\" sent"));
    const QDateTime modified = Repository::uploadTime(receiver.field(QStringLiteral("modified")));
    repository.ensureRoom(_options.userQuota, receiver.fileSize(), {path});
    // Closing writes out buffered bytes, so placeFile, which works from the file name, finds the
    // content complete.
    file->close();
    // If this throws, auto-remove has not been switched off yet, so the temporary file is still
    // cleaned up.
    const QString version =
        repository.placeFile(file->fileName(), path, precondition, receiver.fileSha256(), false, modified);
    file->setAutoRemove(false); // it lives under its final name now
    Reply reply{200, messageWithVersion(QStringLiteral("File uploaded: %1").arg(path), version)};
    reply.headers = {{"ETag", quotedTag(version)}};
    return reply;
}

// Unpacks an archive into one workspace and reports the version of each file placed. The uploaded
// archive keeps its auto-remove setting, unlike a single file, because its contents and not the
// archive itself end up in the repository.
SyncServer::Reply SyncServer::finishArchive(const QString &workspace, Repository &repository,
                                            UploadReceiver &receiver) const
{
    QTemporaryFile *file = receiver.file();
    if (!file)
        throw HttpError(400, QStringLiteral("The form needs a \"file\" part"));
    // Parsed before unpacking starts, so a malformed field is refused before any file is placed.
    const QHash<QString, Precondition> preconditions =
        archivePreconditions(receiver.field(QStringLiteral("preconditions")));
    const ArchiveLimits limits{_options.maxArchiveContent, _options.maxArchiveEntries, _options.maxArchiveRatio,
                               _options.userQuota};
    const QList<std::pair<QString, QString>> placed =
        unpackWorkspaceArchive(repository, workspace, file->fileName(), limits, preconditions);
    OrderedJson body = OrderedJson::object();
    body["message"] = toStdString(
        QStringLiteral("Workspace %1 received: %2 files").arg(workspace, QString::number(placed.size())));
    // Maps each placed path to its new version. Starting from an object makes an archive that
    // places nothing answer "{}".
    OrderedJson versions = OrderedJson::object();
    for (const auto &[path, version] : placed)
        versions[toStdString(path)] = toStdString(version);
    body["versions"] = versions;
    return Reply{200, dumpCompactJson(body)};
}

// Takes the token out of an Authorization header, or gives an empty string when there is none. The
// scheme is matched in any letter case: "BEARER abc" gives "abc".
QString SyncServer::bearerToken(const QByteArray &header)
{
    static const QByteArray scheme = "bearer ";
    // The header must be longer than the seven characters of the scheme. One with nothing but
    // spaces after it passes this test but is trimmed to an empty token, which authenticate treats
    // as missing.
    if (header.size() <= scheme.size() || header.left(scheme.size()).toLower() != scheme)
        return {};
    return QString::fromLatin1(header.mid(scheme.size()).trimmed());
}

// Turns an Authorization header into a user or throws: 401 for a missing or unknown token, 429
// above the request rate. Callers that check one request twice pass false for countRequest in one
// of the calls.
ServerUser SyncServer::authenticate(const QByteArray &header, bool countRequest)
{
    const QString token = bearerToken(header);
    if (token.isEmpty())
        throw HttpError(401, QStringLiteral("Missing bearer token"));
    const auto user = userOfToken(token);
    if (!user)
        throw HttpError(401, QStringLiteral("Invalid or expired token"));
    // The order matters: admit is not asked at all when the request is not to be counted. The key
    // is the user's id, so several tokens of one user share a single rate.
    if (countRequest && !_userRate.admit(QString::number(user->id))) {
        _refusals.note(QStringLiteral("request rate of user %1").arg(user->id));
        throw HttpError(429, QStringLiteral("Too many requests; try again shortly"));
    }
    return *user;
}

// Finds the user behind a token. It takes _storeLock itself, so callers must not hold that lock.
std::optional<ServerUser> SyncServer::userOfToken(const QString &token)
{
    const std::lock_guard lock(_storeLock);
    try {
        // A token revoked or a user removed by the command line loses access at once.
        _tokens.reload();
        _users.reload();
    } catch (const NimbrelError &error) {
        // If the files cannot be read, the lookup continues with what is in memory, so a passing
        // read error does not shut everyone out.
        logLine(QStringLiteral("Cannot reload users or tokens: %1").arg(error.message()));
    }
    const auto userId = _tokens.userOf(token);
    if (!userId)
        return std::nullopt;
    // A valid token whose user has been removed also ends without a user here.
    return _users.findById(*userId);
}

// Builds a repository object from three places under the data folder: the user's files in repos/,
// the shared tmp/ and the user's records in meta/. pruneVersions walks the same meta/ folder, so a
// change of layout has to be made in both.
Repository SyncServer::repositoryOf(const ServerUser &user) const
{
    const QDir data(_options.dataDir);
    return Repository(data.filePath(QStringLiteral("repos/") + user.repositoryId), data.filePath(QStringLiteral("tmp")),
                      data.filePath(QStringLiteral("meta/") + user.repositoryId));
}

// Decides on a WebSocket upgrade; no value means that it may go ahead. The token comes from the
// query here, not from a header, and a missing or repeated one gives the same 401 as an invalid
// one.
std::optional<HttpReply> SyncServer::judgeChannel(const HttpRequest &request)
{
    if (segmentsOf(request.url) != QStringList{QStringLiteral("ws"), QStringLiteral("file-transfer")})
        return Reply{400, messageBody(QStringLiteral("No WebSocket endpoint here"))};
    const QStringList tokens = queryValues(request.url, QStringLiteral("token"));
    const auto user = tokens.size() == 1 ? userOfToken(tokens.first()) : std::nullopt;
    if (!user)
        return Reply{401, messageBody(QStringLiteral("Invalid or expired token"))};
    const std::lock_guard lock(_channelLock);
    // With a limit of 2, a user with two counted channels gets 429 for the third. The counts are
    // changed in channelOpened, on another path, hence the lock.
    if (_channelsPerUser.value(user->id) >= _options.maxChannelsPerUser) {
        Reply refusal{429, messageBody(QStringLiteral("Too many open channels for this account"))};
        refusal.retryAfter = 1;
        return refusal;
    }
    return std::nullopt;
}

// Hands a new connection over to this object's thread, where the session is created and _channels
// is changed. That keeps the list to one thread, so it needs no lock.
void SyncServer::channelOpened(const HttpRequest &request, std::shared_ptr<ChannelPeer> peer)
{
    QMetaObject::invokeMethod(
        this,
        [this, request, peer = std::move(peer)]() mutable {
            const QString token = queryValues(request.url, QStringLiteral("token")).value(0);
            const auto user = userOfToken(token);
            auto socket = std::make_unique<ChannelSocket>(std::move(peer));
            if (!user) {
                // Revoked between the upgrade and now.
                socket->close(1008, QStringLiteral("Invalid or expired token"));
                return;
            }
            // The session is a child of this object, which therefore deletes it at the latest when
            // the server goes.
            auto *session = new TransferSession(std::move(socket), repositoryOf(*user), _options.maxTransferSize,
                                                _options.userQuota, this);
            _channels.append(Channel{session, token, user->id});
            {
                const std::lock_guard lock(_channelLock);
                ++_channelsPerUser[user->id];
            }
            // The count drops when the session is destroyed, not when it is asked to close, so a
            // channel that is still shutting down keeps its place. The user's id is captured by
            // value because the local user is gone by then.
            connect(session, &QObject::destroyed, this, [this, userId = user->id] {
                const std::lock_guard lock(_channelLock);
                // Removing the entry at zero keeps the map from growing with users who have no
                // open channel.
                if (--_channelsPerUser[userId] <= 0)
                    _channelsPerUser.remove(userId);
            });
        },
        Qt::QueuedConnection);
}

// Ends channels whose token has expired or been revoked or whose user is gone. Without this timer
// a channel would outlive its login, as the token is otherwise checked only when the channel
// opens.
void SyncServer::checkChannels()
{
    // Walks from the end, so removing an entry does not shift those still to be visited: with
    // three channels the order is 2, 1, 0. An empty list skips the loop.
    for (qsizetype i = _channels.size(); i-- > 0;) {
        const Channel &channel = _channels.at(i);
        // The session has already been destroyed, so just its entry is left to drop.
        if (!channel.session) {
            _channels.removeAt(i);
            continue;
        }
        const auto user = userOfToken(channel.token);
        if (!user || user->id != channel.userId) {
            // The reference points into the list, so the session is closed before its entry is
            // removed.
            channel.session->close(QStringLiteral("Invalid or expired token"));
            _channels.removeAt(i);
        }
    }
}
