/*
 * Carries local file changes to a sync server and talks to the server's HTTP interface. The file
 * operations cut a local path down to one relative to its workspace and pass a QueuedChange to
 * that workspace's queue; the coroutines wait for the outcome, while the Mirror offers the same
 * operations as plain calls. Requests first get their account data from _getHttpConfig, which may
 * log a stored account in again, and then run through _executeHttpRequest, which checks the
 * status, logs a failure and rethrows it. Concurrent requests share one login attempt through
 * _resuming, _lastResumeFailure and the sessionResumeFinished signal.
 */
#include "FileSyncService.h"

#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/sync/AuthService.h"
#include "core/sync/AutoLogin.h"
#include "core/sync/SyncPaths.h"
#include "core/sync/SyncProtocol.h"
#include "core/sync/WebSocketFileService.h"
#include "core/sync/WorkspaceFingerprint.h"
#include "core/sync/WorkspaceHashData.h"
#include "core/util/Detached.h"
#include "core/util/Log.h"
#include "core/util/PathRelations.h"
#include "core/util/ServiceLocator.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QSaveFile>
#include <QUrl>

namespace {
// How long the disk must stay quiet after a change seen there before the workspace is compared.
constexpr int kNoticeQuietMs = 1500;
const QString notLoggedIn = QStringLiteral("Not logged in or no repository name");
const QString sessionExpired =
    QStringLiteral("The server ended the session. Log in again under Settings, Sync, if the next sync fails too.");

// A value inside a query: everything but letters, digits, "-._~" and "/" as %XX of UTF-8 bytes.
QString queryValue(const QString &value)
{
    // The slash stays readable because these values are server paths: "a b/c&d" becomes
    // "a%20b/c%26d", so the "&" cannot start a new parameter.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("/")));
}

QString deviceQuery()
{
    // Starts with "&", so it can only follow a query that already has a parameter. _postFile,
    // where device is the first one, writes its own "?device=".
    return QStringLiteral("&device=") + QLatin1String(SyncProtocol::deviceQueryValue);
}

QString lastComponent(const QString &path)
{
    // A path that ends in a separator yields an empty name, since QFileInfo takes what follows the
    // last slash.
    return QFileInfo(QDir::fromNativeSeparators(path)).fileName();
}

QHttpPart formField(const QByteArray &name, const QByteArray &value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + name + '"');
    part.setBody(value);
    return part;
}

// A quoted-string value of a header parameter.
QByteArray quoted(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // Backslashes are doubled first; done later, the ones added before quotes would be doubled
    // too. The name a"b\c comes out as "a\"b\\c". Line breaks become blanks because a raw one
    // would end the header line.
    bytes.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    return '"' + bytes + '"';
}

// The form's file part, streamed from an open file that the form then owns.
QHttpPart filePart(QFile *file, const QString &fileName)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=" + quoted(fileName));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    part.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
    // The part keeps only a pointer and the bytes are read while sending, so the file must stay
    // open and alive until the request is finished.
    part.setBodyDevice(file);
    return part;
}

// Returns an open file that belongs to the owner. Since it is parented before open() is tried, a
// failed open leaks nothing: the file goes when the owner does.
QFile *openForUpload(const QString &path, QObject *owner)
{
    auto *file = new QFile(path, owner);
    if (!file->open(QIODevice::ReadOnly))
        throw NimbrelError(
            QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file->errorString()));
    return file;
}

} // namespace

FileSyncService::FileSyncService(AppConfigService &config, AuthService &auth, FileManager &files, QObject *parent)
    : QObject(parent), _config(config), _auth(auth), _files(files)
{
    // Single-shot, so one quiet spell leads to one comparison. Starting a running QTimer begins
    // its interval anew, which is what lets further changes push the comparison back.
    _noticeQuiet.setSingleShot(true);
    _noticeQuiet.setInterval(kNoticeQuietMs);
    connect(&_noticeQuiet, &QTimer::timeout, this, &FileSyncService::_compareNoticed);
}

FileSyncService &FileSyncService::instance()
{
    // Q_ASSERT is compiled out of release builds, so the service must be registered with the
    // locator before the first call here.
    auto *service = serviceLocator().get<FileSyncService>();
    Q_ASSERT(service);
    return *service;
}

QCoro::Task<> FileSyncService::initialize()
{
    co_await _files.initialize();
}

// ---- request machinery

QCoro::Task<FileSyncService::HttpConfig> FileSyncService::_getHttpConfig()
{
    // A copy, not a view: it does not follow changes made to the settings during the wait below,
    // which is why it is read a second time after the login.
    AppConfig config = _config.getConfig();
    if (AutoLogin::awaitsRetry(config, _auth)) {
        co_await _resumeSession();
        config = _config.getConfig();
    }
    // The stored account could not log in again: say why rather than only that nobody is.
    if (!_auth.isLoggedIn() && !_lastResumeFailure.isEmpty())
        throw NotLoggedInError(_lastResumeFailure);
    // An account without a repository counts as not logged in, because the repository id is part
    // of every request address built by _repositoryRequest. This general message comes after the
    // specific one, which would otherwise never be seen.
    if (!_auth.isLoggedIn() || config.repoId.isEmpty())
        throw NotLoggedInError(notLoggedIn);
    co_return HttpConfig{config.serverUrl, config.token, config.repoId,
                         QString::fromLatin1(SyncProtocol::deviceQueryValue)};
}

QCoro::Task<> FileSyncService::_resumeSession()
{
    // One login at a time: the changes that come meanwhile wait for its outcome.
    if (_resuming) {
        // A waiter gets no result from here. _getHttpConfig finds the outcome itself afterwards,
        // from isLoggedIn() and _lastResumeFailure.
        co_await qCoro(this, &FileSyncService::sessionResumeFinished);
        co_return;
    }
    _resuming = true;
    QCoro::Task<std::optional<QString>> attempt = AutoLogin::attempt(_config, _auth);
    const std::optional<QString> failure = co_await attempt;
    // No value means the attempt reported no failure; the text is then emptied, so an old reason
    // is not shown for a later logout.
    _lastResumeFailure = failure.value_or(QString());
    // The reason and the flag are both set before the signal, because the coroutines it wakes read
    // the reason and may start an attempt of their own.
    _resuming = false;
    emit sessionResumeFinished();
}

QNetworkRequest FileSyncService::_repositoryRequest(const HttpConfig &config, const QString &path)
{
    // The path is appended as it stands, so callers pass it with its leading slash and with query
    // values already encoded, as in "/folder?folderPath=notes/a%20b".
    QNetworkRequest request{QUrl(config.serverUrl + QStringLiteral("/api/") + config.repoId + path)};
    request.setRawHeader("Authorization", "Bearer " + config.token.toUtf8());
    return request;
}

// The parameters are taken by value because the coroutine suspends: references to a caller's
// temporaries could dangle by the time it goes on.
QCoro::Task<HttpReply> FileSyncService::_buildHttpRequest(QByteArray method, QString path, QString description,
                                                          Headers headers, QByteArray body)
{
    // Fails here with NotLoggedInError before anything is sent. That error does not pass through
    // _executeHttpRequest, so it is not logged under the request's description.
    const HttpConfig config = co_await _getHttpConfig();
    QNetworkRequest request = _repositoryRequest(config, path);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    const QByteArray verb = method.toUpper();
    // A body given with another verb is dropped without notice: _createServerFolder's "[]" goes
    // out because its method is POST.
    const bool sendsBody = verb == "POST" || verb == "PUT";
    auto sending = _http.send(verb, request, sendsBody ? body : QByteArray());
    QCoro::Task<HttpReply> executing = _executeHttpRequest(std::move(sending), description);
    co_return co_await executing;
}

QCoro::Task<HttpReply> FileSyncService::_executeHttpRequest(QCoro::Task<HttpReply> send, QString description)
{
    try {
        const HttpReply reply = co_await std::move(send);
        _checkReply(reply);
        co_return reply;
    } catch (const std::exception &error) {
        // Logged here with the description and then rethrown, so callers can react to the failure
        // without having to print it.
        _handleError(description, error);
        throw;
    }
}

void FileSyncService::_checkReply(const HttpReply &reply)
{
    // Tested ahead of the general status check, which would raise an error too but leave the dead
    // session in place.
    if (reply.status == 401) {
        // The token is no longer honoured; the stored account logs in afresh next time.
        _auth.endSession();
        throw SyncError(sessionExpired, reply.status);
    }
    SyncHttp::requireSuccess(reply);
}

void FileSyncService::_handleError(const QString &operation, const std::exception &error) const
{
    logLine(QStringLiteral("Error in ") + operation + QStringLiteral(": ") + errorText(error));
}

// ---- paths

std::optional<QString> FileSyncService::_workspaceFolder(const QString &workspaceName)
{
    // The two lists run in parallel: the position of a name in workspaceNames() is the position of
    // its folder in workspaces().
    const qsizetype index = _files.workspaceNames().indexOf(workspaceName);
    if (index >= 0)
        return _files.workspaces().at(index);
    // Imported folders are known by path only, so their last component serves as the name:
    // "/home/me/notes" answers to "notes". If two share that name, the first in the list wins, and
    // a workspace found above goes before both.
    for (const QString &imported : _config.getImportedWorkspacePaths())
        if (lastComponent(imported) == workspaceName)
            return QDir::fromNativeSeparators(imported);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> FileSyncService::getWorkspaceDirectory(QString workspaceName)
{
    // Filled before the lookup because _workspaceFolder only searches the lists as they are.
    _files.fillWorkspaces();
    co_return _workspaceFolder(workspaceName);
}

QString FileSyncService::_getRelativePath(const QString &path, const QString &workspaceName)
{
    try {
        const std::optional<QString> folder = _workspaceFolder(workspaceName);
        // With an unknown workspace or a path outside it there is nothing to be relative to, and
        // only the bare name is returned. A caller that must not accept such a path has to test
        // for it, as uploadFile does.
        if (!folder || !isSameOrInside(path, *folder))
            return lastComponent(path);
        // The extra 1 skips the separator: for the folder "C:/ws", 5 characters long, and the path
        // "C:/ws/a/b.txt", mid(6) gives "a/b.txt".
        const QString relative = cleanFolder(path).mid(cleanFolder(*folder).size() + 1);
        // This throw ends in the catch just below, so the caller sees a log line and the folder's
        // own name, not an exception.
        if (relative.isEmpty())
            throw NimbrelError(QStringLiteral("%1 is the workspace folder itself").arg(QDir::toNativeSeparators(path)));
        return relative;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error getting relative path: ") + errorText(error));
        return lastComponent(path);
    }
}

QString FileSyncService::_calculateServerPath(const QString &path, const QString &workspaceName)
{
    // The server addresses a file with its workspace in front: "a/b.txt" in the workspace "notes"
    // is "notes/a/b.txt". Queued changes hold the part without the workspace.
    return workspaceName + u'/' + SyncPaths::toServerSeparators(_getRelativePath(path, workspaceName));
}

// ---- one-request operations, carried out in the order of the workspace's queue

namespace {
QueuedChange changeOf(QueuedChange::Kind kind)
{
    QueuedChange change;
    change.kind = kind;
    return change;
}
} // namespace

QCoro::Task<> FileSyncService::createDirectory(QString path, QString workspaceName)
{
    // A new folder is queued with the same kind as a new or edited file in uploadFile; the change
    // itself does not say which of the two the path is.
    QueuedChange change = changeOf(QueuedChange::Kind::changed);
    change.path = SyncPaths::toServerSeparators(_getRelativePath(path, workspaceName));
    co_await _enqueueAndWait(workspaceName, change);
}

QCoro::Task<> FileSyncService::renameFile(QString oldPath, QString newPath, QString workspaceName)
{
    // Both ends are made relative to the one workspace named, so a single change describes a move
    // within that workspace.
    QueuedChange change = changeOf(QueuedChange::Kind::moved);
    change.path = SyncPaths::toServerSeparators(_getRelativePath(oldPath, workspaceName));
    change.newPath = SyncPaths::toServerSeparators(_getRelativePath(newPath, workspaceName));
    co_await _enqueueAndWait(workspaceName, change);
}

QCoro::Task<> FileSyncService::deleteFile(QString path, QString workspaceName)
{
    QueuedChange change = changeOf(QueuedChange::Kind::removed);
    change.path = SyncPaths::toServerSeparators(_getRelativePath(path, workspaceName));
    co_await _enqueueAndWait(workspaceName, change);
}

QCoro::Task<> FileSyncService::deleteDirectory(QString path, QString workspaceName)
{
    // A removal names only a path, so files and folders can share one route.
    co_await deleteFile(path, workspaceName);
}

QCoro::Task<> FileSyncService::_createServerFolder(QString workspaceName, QString path)
{
    // An empty path stands for the workspace's own top folder.
    const QString serverPath = path.isEmpty() ? workspaceName : workspaceName + u'/' + path;
    const QString query = QStringLiteral("/folder?folderPath=") + queryValue(serverPath) + deviceQuery();
    const Headers json{{"Content-Type", "application/json; charset=utf-8"}};
    const QString description = QStringLiteral("create directory ") + QDir::toNativeSeparators(serverPath);
    auto request = _buildHttpRequest("POST", query, description, json, "[]");
    co_await std::move(request);
}

// Sends a bodiless request bound to a condition. If-Match lets the server act only while its copy
// still has the given version, and If-None-Match with "*" only while nothing exists there; the
// server refuses otherwise. The version is held without quotes, and they are added here as the
// header requires.
QCoro::Task<HttpReply> FileSyncService::_request(QByteArray method, QString query, QString description,
                                                 Precondition precondition)
{
    Headers headers;
    if (!precondition.ifMatch.isEmpty())
        headers.append(std::pair<QByteArray, QByteArray>("If-Match", '"' + precondition.ifMatch.toUtf8() + '"'));
    if (precondition.ifNoneMatch)
        headers.append(std::pair<QByteArray, QByteArray>("If-None-Match", "*"));
    auto request = _buildHttpRequest(method, query, description, headers);
    co_return co_await std::move(request);
}

// Sent straight to the server, not through the workspace's queue as deleteFile does. A failure
// reaches the caller.
QCoro::Task<> FileSyncService::deleteServerWorkspace(QString workspaceName)
{
    const QString query = QStringLiteral("/directories?path=") + queryValue(workspaceName) + deviceQuery();
    auto request = _buildHttpRequest("DELETE", query, QStringLiteral("delete directory ") + workspaceName);
    co_await std::move(request);
}

QCoro::Task<QStringList> FileSyncService::fetchServerWorkspaces()
{
    try {
        const AppConfig config = _config.getConfig();
        // An account that is still due for a new login counts as usable, since the request below
        // makes that attempt. An empty list can mean no account, a failed request or a server
        // without workspaces; the caller cannot tell them apart.
        if ((!_auth.isLoggedIn() && !AutoLogin::awaitsRetry(config, _auth)) || config.repoId.isEmpty())
            co_return QStringList();
        auto request =
            _buildHttpRequest("GET", QStringLiteral("/workspaces"), QStringLiteral("fetch server workspaces"));
        const HttpReply reply = co_await std::move(request);
        const OrderedJson list = parseJson(reply.body);
        if (!list.is_array())
            throw NimbrelError(QStringLiteral("Expected a JSON array of workspaces"));
        QStringList names;
        for (const OrderedJson &item : list)
            names << requiredString(item, "name");
        co_return names;
    } catch (const std::exception &error) {
        _handleError(QStringLiteral("fetching server workspaces"), error);
        co_return QStringList();
    }
}

// The sink is held by reference across the suspensions, so the caller must keep it alive until the
// task has finished.
QCoro::Task<HttpReply> FileSyncService::downloadFileEndpoint(QString workspaceName, QString relativePath,
                                                             QIODevice &sink)
{
    const HttpConfig config = co_await _getHttpConfig();
    const QString serverPath = workspaceName + u'/' + relativePath;
    QNetworkRequest request =
        _repositoryRequest(config, QStringLiteral("/files?path=") + queryValue(serverPath) + deviceQuery());
    auto receiving = _http.receive(request, sink);
    const QString description = QStringLiteral("download file ") + relativePath;
    QCoro::Task<HttpReply> executing = _executeHttpRequest(std::move(receiving), description);
    co_return co_await executing;
}

QCoro::Task<std::optional<QString>> FileSyncService::getServerWorkspaceHash(QString workspaceName)
{
    try {
        const AppConfig config = _config.getConfig();
        // Unlike fetchServerWorkspaces, this does not wake a stored account: without a live
        // session the answer is simply no value. No value also stands for a workspace the server
        // lacks and for a failed request.
        if (!_auth.isLoggedIn() || config.repoId.isEmpty())
            co_return std::nullopt;
        const std::optional<QString> fingerprint = co_await _serverFingerprint(workspaceName);
        if (!fingerprint)
            logLine(QStringLiteral("Error in getting server workspace hash for ") + workspaceName +
                    QStringLiteral(": the server holds no such workspace"));
        co_return fingerprint;
    } catch (const std::exception &) {
        co_return std::nullopt; // printed where it failed
    }
}

// ---- single-file transfers

QCoro::Task<> FileSyncService::uploadFile(QString localPath, QString workspaceName)
{
    QueuedChange change = changeOf(QueuedChange::Kind::changed);
    change.path = SyncPaths::toServerSeparators(_getRelativePath(localPath, workspaceName));
    // Only the path is queued, not the content, so this check covers the moment of the call; the
    // file can still change or vanish before its turn comes.
    if (!QFileInfo(localPath).isFile())
        throw NimbrelError(QStringLiteral("File does not exist: ") + QDir::toNativeSeparators(localPath));
    const std::optional<QString> folder = _workspaceFolder(workspaceName);
    // For a path outside the workspace, _getRelativePath gives just the name: "/tmp/a.txt" would
    // be queued as "a.txt" at the top of the workspace. Refusing it here prevents that mix-up.
    if (!folder || !isSameOrInside(localPath, *folder))
        throw NimbrelError(QStringLiteral("%1 is not inside the workspace %2; it is not synced")
                               .arg(QDir::toNativeSeparators(localPath), workspaceName));
    co_await _enqueueAndWait(workspaceName, change);
}

QCoro::Task<> FileSyncService::uploadFileWithWebSocket(QString localPath, QString workspaceName)
{
    co_await uploadFile(localPath, workspaceName);
}

// Sends one file as a form and returns the version the server gave it, or an empty string if the
// reply names none. The hash and the time are passed on as given, so they must belong to the bytes
// being sent.
QCoro::Task<QString> FileSyncService::_postFile(QString workspaceName, QString path, QByteArray content, QString hash,
                                                QDateTime modified, Precondition precondition, QString streamFrom)
{
    const QString serverPath = workspaceName + u'/' + path;
    const HttpConfig config = co_await _getHttpConfig();
    QNetworkRequest request = _repositoryRequest(config, QStringLiteral("/files?device=") + config.device);
    if (!precondition.ifMatch.isEmpty())
        request.setRawHeader("If-Match", '"' + precondition.ifMatch.toUtf8() + '"');
    if (precondition.ifNoneMatch)
        request.setRawHeader("If-None-Match", "*");
    auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    form->append(formField("path", serverPath.toUtf8()));
    // The file's own time, kept by the server and given to the other computers' copies.
    form->append(formField("modified", modified.toUTC().toString(Qt::ISODateWithMs).toLatin1()));
    form->append(formField("sha256", hash.toLatin1()));
    // With a path to stream from, content is ignored and the file is not loaded into memory. The
    // name sent is taken from the server path in both cases, so the name of the streamed file
    // never shows.
    if (!streamFrom.isEmpty()) {
        form->append(filePart(openForUpload(streamFrom, form.get()), QFileInfo(path).fileName()));
    } else {
        QHttpPart part;
        part.setRawHeader("Content-Disposition",
                          "form-data; name=\"file\"; filename=" + quoted(QFileInfo(path).fileName()));
        part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        part.setBody(content);
        form->append(part);
    }
    // Until this point the unique_ptr frees the form, and any file parented to it, if something
    // throws; release() hands that duty to the post call.
    auto sending = _http.post(request, form.release());
    const QString description = QStringLiteral("upload file ") + QDir::toNativeSeparators(serverPath);
    QCoro::Task<HttpReply> executing = _executeHttpRequest(std::move(sending), description);
    const HttpReply reply = co_await executing;
    QString version;
    // The upload has already succeeded here, so a body that cannot be parsed is no reason to fail;
    // the version is then sought in the ETag.
    try {
        const OrderedJson body = parseJson(reply.body);
        if (body.is_object())
            version = stringOr(body, "version", QString());
    } catch (const NimbrelError &) {
    }
    // An ETag arrives in quotes, and they are removed because the code that builds If-Match adds
    // its own: "\"v7\"" is kept as v7.
    if (version.isEmpty() && !reply.etag.isEmpty())
        version = QString::fromLatin1(reply.etag).remove(u'"');
    co_return version;
}

QCoro::Task<> FileSyncService::downloadFile(QString path, QString workspaceName, QString serverModified)
{
    try {
        // Checked first, because the path comes from the server and is used below to find a place
        // on the local disk.
        const QString problem = SyncPaths::problem(path);
        if (!problem.isEmpty())
            throw NimbrelError(QStringLiteral("Refused the path %1 from the server: %2").arg(path, problem));
        co_await _getHttpConfig(); // a logged-out caller hears so before anything else
        WorkspaceQueue *queue = co_await _queueOf(workspaceName);
        std::optional<MetadataEntry> entry;
        // A listing that cannot be read does not stop the download; it is logged and treated like
        // a file that is not listed.
        try {
            entry = co_await _serverEntry(workspaceName, path);
        } catch (const std::exception &error) {
            logLine(QStringLiteral("Cannot read the server's listing of %1: %2").arg(workspaceName, errorText(error)));
        }
        if (!entry) {
            // Not listed: asked for all the same, and taken as whole when the server says so.
            entry = MetadataEntry{path, MetadataEntry::fileType, QString(), -1};
        }
        // A time given by the caller takes precedence over the one in the listing.
        if (!serverModified.isEmpty())
            entry->modified = serverModified;
        // Looked up after the waits on the server, so that _fetchFile is given the local state as
        // it is now and not as it was before them.
        const std::optional<LocalItem> here = LocalScan::itemAt(queue->folder, path);
        co_await _fetchFile(*queue, *entry, here);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error downloading file ") + path + QStringLiteral(": ") + errorText(error));
        throw;
    }
}

QCoro::Task<> FileSyncService::uploadWorkspaceArchive(QString workspaceName, QString zipFile,
                                                    QHash<QString, QString> preconditions)
{
    // Tested before the session is even asked for, so a bad name costs no login and no request.
    if (!SyncPaths::isSafeName(workspaceName))
        throw NimbrelError(QStringLiteral("Invalid workspace name: ") + workspaceName);
    const HttpConfig config = co_await _getHttpConfig();
    QNetworkRequest request = _repositoryRequest(
        config, QStringLiteral("/workspaces/") + QString::fromLatin1(QUrl::toPercentEncoding(workspaceName)));
    // The form is the parent of the archive's file object, so both live and die together while the
    // upload streams from disk.
    auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    // The pairs travel as one JSON object in a single field, for example {"a.txt":"v1"}. With no
    // pairs the field is left out altogether, not sent empty.
    if (!preconditions.isEmpty()) {
        OrderedJson based = OrderedJson::object();
        for (auto each = preconditions.cbegin(); each != preconditions.cend(); ++each)
            based[toStdString(each.key())] = toStdString(each.value());
        form->append(formField("preconditions", dumpCompactJson(based)));
    }
    form->append(filePart(openForUpload(zipFile, form.get()), workspaceName + QStringLiteral(".zip")));
    auto sending = _http.post(request, form.release());
    const QString description = QStringLiteral("upload workspace archive ") + workspaceName;
    QCoro::Task<HttpReply> executing = _executeHttpRequest(std::move(sending), description);
    co_await executing;
}

// ---- the file operations' view

bool FileSyncService::Mirror::hasSession() const
{
    // Answers without sending anything: either a session is live, or a stored account may still
    // log in when the next request needs it. Settings that cannot be read count as no session.
    if (_service._auth.isLoggedIn())
        return true;
    try {
        return AutoLogin::awaitsRetry(_service._config.getConfig(), _service._auth);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error reading the account: ") + errorText(error));
        return false;
    }
}

void FileSyncService::Mirror::createDirectory(const QString &path, const QString &workspaceName)
{
    QueuedChange change;
    change.kind = QueuedChange::Kind::changed;
    // The Mirror returns nothing to wait for. It also passes the local path beside the change,
    // where the service's own createDirectory first turns it into a relative one.
    _service._queueLocalChange(workspaceName, change, path);
}

void FileSyncService::Mirror::uploadFile(const QString &path, const QString &workspaceName)
{
    // Uploads and new folders are the same kind of change, so this only forwards the path.
    createDirectory(path, workspaceName);
}

void FileSyncService::Mirror::uploadFileWithWebSocket(const QString &path, const QString &workspaceName)
{
    createDirectory(path, workspaceName);
}

void FileSyncService::Mirror::renameFile(const QString &oldPath, const QString &newPath, const QString &workspaceName)
{
    QueuedChange change;
    change.kind = QueuedChange::Kind::moved;
    // The order matters: the old path comes first, the new one second.
    _service._queueLocalChange(workspaceName, change, oldPath, newPath);
}

void FileSyncService::Mirror::deleteFile(const QString &path, const QString &workspaceName)
{
    QueuedChange change;
    change.kind = QueuedChange::Kind::removed;
    _service._queueLocalChange(workspaceName, change, path);
}

void FileSyncService::Mirror::deleteDirectory(const QString &path, const QString &workspaceName)
{
    // As with the service's own pair, a removed folder is queued just like a removed file.
    deleteFile(path, workspaceName);
}
