#include "FileSyncService.h"

#include "storage/AppConfigService.h"
#include "storage/FileManager.h"
#include "sync/AuthService.h"
#include "sync/AutoLogin.h"
#include "sync/SyncPaths.h"
#include "sync/SyncProtocol.h"
#include "sync/WebSocketFileService.h"
#include "sync/WorkspaceFingerprint.h"
#include "sync/WorkspaceHashData.h"
#include "util/Detached.h"
#include "util/Log.h"
#include "util/PathRelations.h"
#include "util/ServiceLocator.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QSaveFile>
#include <QUrl>

namespace {
const QString notLoggedIn = QStringLiteral("Not logged in or no repository name");
const QString sessionExpired =
    QStringLiteral("The server ended the session. Log in again under Settings, Sync, if the next sync fails too.");

// A value inside a query: everything but letters, digits, "-._~" and "/" as %XX of UTF-8 bytes.
QString queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("/")));
}

QString deviceQuery()
{
    return QStringLiteral("&device=") + QLatin1String(SyncProtocol::deviceQueryValue);
}

QString lastComponent(const QString &path)
{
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
    part.setBodyDevice(file);
    return part;
}

QFile *openForUpload(const QString &path, QObject *owner)
{
    auto *file = new QFile(path, owner);
    if (!file->open(QIODevice::ReadOnly))
        throw NimbrelError(
            QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file->errorString()));
    return file;
}

// Failures of a change started by a file operation are printed where they happen; nobody waits.
QCoro::Task<> reportedWhereItFails(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
    }
}
} // namespace

FileSyncService::FileSyncService(AppConfigService &config, AuthService &auth, FileManager &files, QObject *parent)
    : QObject(parent), _config(config), _auth(auth), _files(files)
{
}

FileSyncService &FileSyncService::instance()
{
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
    AppConfig config = _config.getConfig();
    if (AutoLogin::awaitsRetry(config, _auth)) {
        co_await _resumeSession();
        config = _config.getConfig();
    }
    // The stored account could not log in again: say why rather than only that nobody is.
    if (!_auth.isLoggedIn() && !_lastResumeFailure.isEmpty())
        throw NimbrelError(_lastResumeFailure);
    if (!_auth.isLoggedIn() || config.repoId.isEmpty())
        throw NimbrelError(notLoggedIn);
    co_return HttpConfig{config.serverUrl, config.token, config.repoId,
                         QString::fromLatin1(SyncProtocol::deviceQueryValue)};
}

QCoro::Task<> FileSyncService::_resumeSession()
{
    // One login at a time: the changes that come meanwhile wait for its outcome.
    if (_resuming) {
        co_await qCoro(this, &FileSyncService::sessionResumeFinished);
        co_return;
    }
    _resuming = true;
    _lastResumeFailure = (co_await AutoLogin::attempt(_config, _auth)).value_or(QString());
    _resuming = false;
    emit sessionResumeFinished();
}

QNetworkRequest FileSyncService::_repositoryRequest(const HttpConfig &config, const QString &path)
{
    QNetworkRequest request{QUrl(config.serverUrl + QStringLiteral("/api/") + config.repoId + path)};
    request.setRawHeader("Authorization", "Bearer " + config.token.toUtf8());
    return request;
}

QCoro::Task<HttpReply> FileSyncService::_buildHttpRequest(QByteArray method, QString path, QString description,
                                                          Headers headers, QByteArray body)
{
    const HttpConfig config = co_await _getHttpConfig();
    QNetworkRequest request = _repositoryRequest(config, path);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    const QByteArray verb = method.toUpper();
    const bool sendsBody = verb == "POST" || verb == "PUT";
    auto sending = _http.send(verb, request, sendsBody ? body : QByteArray());
    co_return co_await _executeHttpRequest(std::move(sending), description);
}

QCoro::Task<HttpReply> FileSyncService::_executeHttpRequest(QCoro::Task<HttpReply> send, QString description)
{
    try {
        const HttpReply reply = co_await std::move(send);
        _checkReply(reply);
        co_return reply;
    } catch (const std::exception &error) {
        _handleError(description, error);
        throw;
    }
}

QCoro::Task<> FileSyncService::_executeWithHashUpdate(QCoro::Task<> operation, QString workspaceName,
                                                      QString operationName)
{
    try {
        co_await std::move(operation);
        // The record of what both sides held now; a failed request leaves the old one.
        if (const auto folder = _workspaceFolder(workspaceName))
            co_await WorkspaceFingerprint::writeLocalRecord(*folder);
    } catch (const std::exception &error) {
        _handleError(operationName, error);
        throw;
    }
    emit changeReachedServer(workspaceName);
}

void FileSyncService::_checkReply(const HttpReply &reply)
{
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
    const qsizetype index = _files.workspaceNames().indexOf(workspaceName);
    if (index >= 0)
        return _files.workspaces().at(index);
    for (const QString &imported : _config.getImportedWorkspacePaths())
        if (lastComponent(imported) == workspaceName)
            return QDir::fromNativeSeparators(imported);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> FileSyncService::getWorkspaceDirectory(QString workspaceName)
{
    _files.fillWorkspaces();
    co_return _workspaceFolder(workspaceName);
}

QString FileSyncService::_getRelativePath(const QString &path, const QString &workspaceName)
{
    try {
        const std::optional<QString> folder = _workspaceFolder(workspaceName);
        if (!folder || !isSameOrInside(path, *folder))
            return lastComponent(path);
        const QString relative = cleanFolder(path).mid(cleanFolder(*folder).size() + 1);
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
    return workspaceName + u'/' + SyncPaths::toServerSeparators(_getRelativePath(path, workspaceName));
}

// ---- one-request operations

QCoro::Task<> FileSyncService::createDirectory(QString path, QString workspaceName)
{
    co_await _executeWithHashUpdate(_createDirectoryOnServer(path, workspaceName), workspaceName,
                                    QStringLiteral("create directory"));
}

QCoro::Task<> FileSyncService::_createDirectoryOnServer(QString path, QString workspaceName)
{
    const QString query =
        QStringLiteral("/folder?folderPath=") + queryValue(_calculateServerPath(path, workspaceName)) + deviceQuery();
    const Headers json{{"Content-Type", "application/json; charset=utf-8"}};
    co_await _buildHttpRequest("POST", query, QStringLiteral("create directory ") + QDir::toNativeSeparators(path),
                               json, "[]");
}

QCoro::Task<> FileSyncService::renameFile(QString oldPath, QString newPath, QString workspaceName)
{
    const QString query = QStringLiteral("/files?oldPath=") + queryValue(_calculateServerPath(oldPath, workspaceName)) +
                          QStringLiteral("&newPath=") + queryValue(_calculateServerPath(newPath, workspaceName)) +
                          deviceQuery();
    const QString description = QStringLiteral("rename file from ") + QDir::toNativeSeparators(oldPath) +
                                QStringLiteral(" to ") + QDir::toNativeSeparators(newPath);
    auto request = _buildHttpRequest("PUT", query, description);
    co_await _executeWithHashUpdate(withoutResult(std::move(request)), workspaceName, QStringLiteral("rename file"));
}

QCoro::Task<> FileSyncService::deleteFile(QString path, QString workspaceName)
{
    const QString query =
        QStringLiteral("/files?path=") + queryValue(_calculateServerPath(path, workspaceName)) + deviceQuery();
    auto request = _buildHttpRequest("DELETE", query, QStringLiteral("delete file ") + QDir::toNativeSeparators(path));
    co_await _executeWithHashUpdate(withoutResult(std::move(request)), workspaceName, QStringLiteral("delete file"));
}

QCoro::Task<> FileSyncService::deleteDirectory(QString path, QString workspaceName)
{
    const QString query =
        QStringLiteral("/directories?path=") + queryValue(_calculateServerPath(path, workspaceName)) + deviceQuery();
    auto request =
        _buildHttpRequest("DELETE", query, QStringLiteral("delete directory ") + QDir::toNativeSeparators(path));
    co_await _executeWithHashUpdate(withoutResult(std::move(request)), workspaceName,
                                    QStringLiteral("delete directory"));
}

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

QCoro::Task<HttpReply> FileSyncService::downloadFileEndpoint(QString workspaceName, QString relativePath,
                                                             QIODevice &sink)
{
    const HttpConfig config = co_await _getHttpConfig();
    const QString serverPath = workspaceName + u'/' + relativePath;
    QNetworkRequest request =
        _repositoryRequest(config, QStringLiteral("/files?path=") + queryValue(serverPath) + deviceQuery());
    auto receiving = _http.receive(request, sink);
    co_return co_await _executeHttpRequest(std::move(receiving), QStringLiteral("download file ") + relativePath);
}

QCoro::Task<std::optional<QString>> FileSyncService::getServerWorkspaceHash(QString workspaceName)
{
    try {
        const AppConfig config = _config.getConfig();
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
    auto upload = _uploadFile(localPath, workspaceName);
    co_await _executeWithHashUpdate(std::move(upload), workspaceName, QStringLiteral("upload file"));
}

QCoro::Task<> FileSyncService::_uploadFile(QString localPath, QString workspaceName)
{
    const QString serverPath = _calculateServerPath(localPath, workspaceName);
    const QFileInfo info(localPath);
    if (!info.isFile())
        throw NimbrelError(QStringLiteral("File does not exist: ") + QDir::toNativeSeparators(localPath));
    const HttpConfig config = co_await _getHttpConfig();
    QNetworkRequest request = _repositoryRequest(config, QStringLiteral("/files?device=") + config.device);
    auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    form->append(formField("path", serverPath.toUtf8()));
    // The file's own time, so the server's copy does not look newer than the one it came from.
    form->append(formField("modified", info.lastModified().toUTC().toString(Qt::ISODateWithMs).toLatin1()));
    form->append(filePart(openForUpload(localPath, form.get()), info.fileName()));
    auto sending = _http.post(request, form.release());
    co_await _executeHttpRequest(std::move(sending),
                                 QStringLiteral("upload file ") + QDir::toNativeSeparators(localPath));
}

QCoro::Task<> FileSyncService::uploadFileWithWebSocket(QString localPath, QString workspaceName)
{
    co_await _sendFile(localPath, workspaceName, true);
}

QCoro::Task<> FileSyncService::_sendFile(QString localPath, QString workspaceName, bool large)
{
    if (!large) {
        co_await _uploadFile(localPath, workspaceName);
        co_return;
    }
    const QString serverPath = _calculateServerPath(localPath, workspaceName);
    QString failure;
    try {
        co_await _uploadOverChannel(localPath, serverPath);
        logLine(QStringLiteral("Uploaded file via WebSocket: ") + serverPath);
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    _files.showSnackBar(QStringLiteral("WebSocket upload failed for ") + QDir::toNativeSeparators(localPath) +
                            QStringLiteral(", falling back to HTTP: ") + failure,
                        true);
    co_await uploadFile(localPath, workspaceName);
}

QCoro::Task<> FileSyncService::_uploadOverChannel(QString localPath, QString serverPath)
{
    if (!_channel)
        throw NimbrelError(QStringLiteral("The file-transfer channel is not available"));
    co_await _channel->uploadFile(localPath, serverPath);
}

QCoro::Task<> FileSyncService::downloadFile(QString path, QString workspaceName, QString serverModified)
{
    try {
        co_await _downloadFile(path, workspaceName, serverModified, {});
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error downloading file ") + path + QStringLiteral(": ") + errorText(error));
        throw;
    }
}

QCoro::Task<> FileSyncService::_downloadFile(QString path, QString workspaceName, QString serverModified,
                                             QString targetPath)
{
    const QString problem = SyncPaths::problem(path);
    if (!problem.isEmpty())
        throw NimbrelError(QStringLiteral("Refused the path %1 from the server: %2").arg(path, problem));
    co_await _getHttpConfig(); // a logged-out caller hears so before anything else
    // The server's own time, so that the two copies agree on which is newer.
    const std::optional<QDateTime> modified =
        serverModified.isEmpty() ? std::nullopt : std::optional(WorkspaceHashData::parseGeneratedAt(serverModified));
    QString target = targetPath;
    if (target.isEmpty()) {
        const std::optional<QString> folder = co_await getWorkspaceDirectory(workspaceName);
        if (!folder)
            throw NimbrelError(QStringLiteral("Workspace directory not found: ") + workspaceName);
        target = *folder + u'/' + path;
    }
    const QString localForm = QDir::toNativeSeparators(path);
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        throw NimbrelError(QStringLiteral("Cannot create the folder of ") + QDir::toNativeSeparators(target));
    if (QFileInfo(target).isDir())
        throw NimbrelError(
            QStringLiteral("A folder stands where the file %1 belongs").arg(QDir::toNativeSeparators(target)));

    // Written beside the old file and put in its place only when whole.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw NimbrelError(
            QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(target), file.errorString()));
    co_await downloadFileEndpoint(workspaceName, path, file);
    if (modified && !(file.flush() && file.setFileTime(*modified, QFileDevice::FileModificationTime)))
        throw NimbrelError(
            QStringLiteral("Cannot set the time of %1: %2").arg(QDir::toNativeSeparators(target), file.errorString()));
    if (!file.commit())
        throw NimbrelError(
            QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(target), file.errorString()));
    logLine(QStringLiteral("Successfully downloaded file: %1 (%2 bytes)").arg(localForm).arg(QFileInfo(target).size()));
}

QCoro::Task<> FileSyncService::uploadWorkspaceArchive(QString workspaceName, QString zipFile)
{
    if (!SyncPaths::isSafeName(workspaceName))
        throw NimbrelError(QStringLiteral("Invalid workspace name: ") + workspaceName);
    const HttpConfig config = co_await _getHttpConfig();
    QNetworkRequest request = _repositoryRequest(
        config, QStringLiteral("/workspaces/") + QString::fromLatin1(QUrl::toPercentEncoding(workspaceName)));
    auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    form->append(filePart(openForUpload(zipFile, form.get()), workspaceName + QStringLiteral(".zip")));
    auto sending = _http.post(request, form.release());
    co_await _executeHttpRequest(std::move(sending), QStringLiteral("upload workspace archive ") + workspaceName);
}

// ---- the file operations' view

bool FileSyncService::Mirror::hasSession() const
{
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
    runDetached(reportedWhereItFails(_service.createDirectory(path, workspaceName)), QStringLiteral("createDirectory"));
}

void FileSyncService::Mirror::uploadFile(const QString &path, const QString &workspaceName)
{
    runDetached(reportedWhereItFails(_service.uploadFile(path, workspaceName)), QStringLiteral("uploadFile"));
}

void FileSyncService::Mirror::uploadFileWithWebSocket(const QString &path, const QString &workspaceName)
{
    runDetached(reportedWhereItFails(_service.uploadFileWithWebSocket(path, workspaceName)),
                QStringLiteral("uploadFileWithWebSocket"));
}

void FileSyncService::Mirror::renameFile(const QString &oldPath, const QString &newPath, const QString &workspaceName)
{
    runDetached(reportedWhereItFails(_service.renameFile(oldPath, newPath, workspaceName)),
                QStringLiteral("renameFile"));
}

void FileSyncService::Mirror::deleteFile(const QString &path, const QString &workspaceName)
{
    runDetached(reportedWhereItFails(_service.deleteFile(path, workspaceName)), QStringLiteral("deleteFile"));
}

void FileSyncService::Mirror::deleteDirectory(const QString &path, const QString &workspaceName)
{
    runDetached(reportedWhereItFails(_service.deleteDirectory(path, workspaceName)), QStringLiteral("deleteDirectory"));
}
