/*
 * Runs the account's operations on top of the configuration, login, file and sync services, and
 * keeps the lists of local, server and synced workspaces that the rest of the program reads. Most
 * operations hold a Busy, await a service, and then either adjust the lists in memory or have
 * loadWorkspaces rebuild them. The saved settings steer this: without a repository id nothing is
 * asked of the server, so logIn stores the settings before it loads. Lists are changed only after
 * the awaited call succeeded, and signals announce the result.
 */
#include "SyncAccount.h"

#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/storage/WorkspaceNames.h"
#include "core/sync/AuthService.h"
#include "core/sync/FileSyncService.h"
#include "core/util/Error.h"
#include "core/util/Log.h"

#include <algorithm>

// Marks the account busy while an operation runs, however it ends.
class SyncAccount::Busy {
public:
    explicit Busy(SyncAccount &account) : _account(account)
    {
        // A count rather than a flag, because operations nest: sync holds one Busy while
        // loadWorkspaces takes another, so it goes 1, 2, 1, 0 and the account stays busy
        // throughout.
        ++_account._busy;
        emit _account.workspacesChanged();
    }
    ~Busy()
    {
        // Lowered before the signal, so listeners see the new state. This signal also announces
        // list changes made while busy, which is why download and upload emit none themselves.
        --_account._busy;
        emit _account.workspacesChanged();
    }
    // A copy would lower the count a second time.
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    SyncAccount &_account;
};

SyncAccount::SyncAccount(AppConfigService &config, AuthService &auth, FileManager &files, FileSyncService &sync,
                         QObject *parent)
    : QObject(parent), _config(config), _auth(auth), _files(files), _sync(sync)
{
}

SyncAccount::SavedLogin SyncAccount::savedLogin()
{
    const AppConfig stored = _config.getConfig();
    return {stored.serverUrl, stored.email, _config.getDecryptedPassword()};
}

bool SyncAccount::hasRepository()
{
    try {
        return !_config.getConfig().repoId.isEmpty();
    } catch (const std::exception &) {
        // A configuration that cannot be read counts as having no repository, so reload stops
        // quietly.
        return false;
    }
}

std::optional<QString> SyncAccount::refusal(const QString &serverUrl, const QString &email, const QString &password)
{
    // The checks run in order and only the first problem is reported; no value means the input may
    // be sent. A password of 5 characters is refused, one of 6 passes.
    if (serverUrl.isEmpty())
        return QStringLiteral("Please enter a server URL");
    if (email.isEmpty() || !email.contains(u'@'))
        return QStringLiteral("Please enter a valid email");
    if (password.size() < 6)
        return QStringLiteral("Password must be at least 6 characters");
    return std::nullopt;
}

QCoro::Task<> SyncAccount::logIn(QString serverUrl, QString email, QString password)
{
    // If the login fails, the exception leaves here before anything is stored, so the earlier
    // settings stay. The parameters are taken by value because they must outlive this suspension.
    const LoginResponse response = co_await _auth.login(email, password, serverUrl);
    _config.setAccountSettings(email, password, response.user.repositoryId, serverUrl, response.token);
    emit accountChanged();
    // The login already stands at this point, so later failures are only logged. Two separate
    // blocks let the sync service start even when the lists could not be loaded.
    try {
        _syncedWorkspaces = _config.getSyncedWorkspaces();
        co_await loadWorkspaces();
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error loading available workspaces: ") + errorText(error));
    }
    try {
        co_await _sync.initialize();
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error initializing sync service: ") + errorText(error));
    }
}

void SyncAccount::logOut()
{
    // Read before the settings are overwritten: the address and token are still needed to end the
    // session below.
    const AppConfig stored = _config.getConfig();
    // Email and server address are kept for the next login; password, repository id and token are
    // emptied, after which hasRepository is false.
    _config.setAccountSettings(stored.email, QString(), QString(), stored.serverUrl, QString());
    // Nothing more is sent under the old session, and the server ends it as soon as it hears
    // (the task runs on by itself; the service outlives it).
    _auth.logout(stored.serverUrl, stored.token);
    _syncedWorkspaces.clear();
    _serverWorkspaces.clear();
    emit accountChanged();
    emit workspacesChanged();
}

QStringList SyncAccount::workspaces() const
{
    QStringList names = _localWorkspaces;
    for (const QString &name : _serverWorkspaces)
        if (!names.contains(name))
            names << name;
    std::sort(names.begin(), names.end());
    return names;
}

SyncAccount::Place SyncAccount::placeOf(const QString &name) const
{
    const bool isLocal = _localWorkspaces.contains(name);
    const bool isOnServer = _serverWorkspaces.contains(name);
    // A name in neither list also comes out as server, so ask only about names that workspaces()
    // returned.
    return isLocal && isOnServer ? Place::both : isLocal ? Place::local : Place::server;
}

QString SyncAccount::localFolder(const QString &name) const
{
    const qsizetype index = _files.workspaceNames().indexOf(name);
    // The two lists are read as parallel, name and folder at the same index; value() gives an
    // empty text if the index is out of range.
    if (index >= 0)
        return _files.workspaces().value(index);
    try {
        for (const QString &imported : _config.getImportedWorkspacePaths())
            if (workspaceNameOf(imported) == name)
                return imported;
    } catch (const std::exception &) {
        // An unreadable configuration lists no imported folder.
    }
    return QString();
}

QCoro::Task<> SyncAccount::reload()
{
    if (!hasRepository())
        co_return;
    try {
        // The saved list serves until loadWorkspaces has an answer from the server, and stays in
        // use when nobody is logged in.
        _syncedWorkspaces = _config.getSyncedWorkspaces();
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error loading saved settings: ") + errorText(error));
    }
    co_await loadWorkspaces();
}

QCoro::Task<> SyncAccount::loadWorkspaces()
{
    const Busy busy(*this);
    try {
        co_await _files.initialize();
        _files.fillWorkspaces();
        QStringList local = _files.workspaceNames();
        for (const QString &imported : _config.getImportedWorkspacePaths())
            if (const QString name = workspaceNameOf(imported); !local.contains(name))
                local << name;
        std::sort(local.begin(), local.end());
        _localWorkspaces = local;
        if (_auth.isLoggedIn() && !_config.getConfig().repoId.isEmpty()) {
            _serverWorkspaces = co_await _sync.fetchServerWorkspaces();
            // Synced means present on both sides: local a and b with server b and c leaves b. The
            // result replaces the saved list as well, and it is cleared only after the fetch
            // succeeded.
            _syncedWorkspaces.clear();
            for (const QString &name : std::as_const(_localWorkspaces))
                if (_serverWorkspaces.contains(name))
                    _syncedWorkspaces << name;
            _config.setSyncedWorkspaces(_syncedWorkspaces);
        }
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error loading workspaces: ") + errorText(error));
        // Whichever step failed, both lists are emptied rather than left half loaded;
        // _syncedWorkspaces is not reset here.
        _localWorkspaces.clear();
        _serverWorkspaces.clear();
    }
}

void SyncAccount::_insertSorted(QStringList &list, const QString &name)
{
    if (list.contains(name))
        return;
    list << name;
    std::sort(list.begin(), list.end());
}

QCoro::Task<> SyncAccount::download(QString name)
{
    const Busy busy(*this);
    const WorkspaceSyncReport report = co_await _sync.downloadWorkspace(name);
    _config.addSyncedWorkspace(name);
    _insertSorted(_localWorkspaces, name);
    if (!_syncedWorkspaces.contains(name))
        _syncedWorkspaces << name;
    // Thrown last on purpose of order: what did arrive is on disk, so the workspace is already
    // listed and marked as synced when the caller learns of the failure.
    if (!report.succeeded())
        throw NimbrelError(report.failureText());
}

QCoro::Task<> SyncAccount::upload(QString name)
{
    const Busy busy(*this);
    // A failed upload throws here, before the workspace is marked as synced.
    co_await _sync.uploadWorkspaceAsZip(name);
    // Kept in step from now on, so the changes made next reach the server at once.
    _config.addSyncedWorkspace(name);
    _insertSorted(_serverWorkspaces, name);
    if (!_syncedWorkspaces.contains(name))
        _syncedWorkspaces << name;
}

QCoro::Task<> SyncAccount::sync(QString name)
{
    const Busy busy(*this);
    co_await _sync.syncWorkspace(name);
    co_await loadWorkspaces();
}

QCoro::Task<> SyncAccount::forceSync(QString name)
{
    const Busy busy(*this);
    // Sends the whole workspace as upload() does, instead of comparing the sides as sync() does.
    co_await _sync.uploadWorkspaceAsZip(name);
    co_await loadWorkspaces();
}

QCoro::Task<> SyncAccount::removeFromServer(QString name)
{
    // The server goes first, so a failure leaves settings and lists as they were. The local list
    // is untouched: a workspace that was in both places becomes a local one.
    co_await _sync.deleteServerWorkspace(name);
    _config.removeSyncedWorkspace(name);
    _serverWorkspaces.removeAll(name);
    _syncedWorkspaces.removeAll(name);
    emit workspacesChanged();
}

void SyncAccount::forgetLocal(const QString &name)
{
    // Changes only the lists in memory, not the saved settings or the disk; a workspace that is
    // also on the server stays listed as a server one.
    _localWorkspaces.removeAll(name);
    _syncedWorkspaces.removeAll(name);
    emit workspacesChanged();
}

QCoro::Task<std::optional<QString>> SyncAccount::folderOf(QString name)
{
    // Not a coroutine itself: it hands the service's task straight to the caller.
    return _sync.getWorkspaceDirectory(name);
}
