#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <optional>

class AppConfigService;
class AuthService;
class FileManager;
class FileSyncService;

// The sync account as the settings show it: the saved login, logging in and out, the
// workspaces that exist here, on the server or in both places, and the actions that move a
// workspace between them. It keeps "syncedWorkspaces" of the configuration as the workspaces
// present on both sides. One instance for the process: its operations run to their end
// whether or not a page still waits for them.
class SyncAccount : public QObject {
    Q_OBJECT
public:
    SyncAccount(AppConfigService &config, AuthService &auth, FileManager &files, FileSyncService &sync,
                QObject *parent = nullptr);

    // The stored login, for the form; the password deciphered.
    struct SavedLogin {
        QString serverUrl;
        QString email;
        QString password;
    };
    // Throws NimbrelError when config.json cannot be read.
    SavedLogin savedLogin();
    // A login was saved and not logged out of: the stored repository id is not empty.
    bool hasRepository();

    // Why a login with these texts may not go ahead, in the words shown to the user; none when it may.
    static std::optional<QString> refusal(const QString &serverUrl, const QString &email, const QString &password);
    // Logs in with the texts as typed and saves the account, then loads the workspace lists and
    // prepares the sync service (their failures are printed only). Throws NimbrelError when the
    // login fails; nothing is saved then.
    QCoro::Task<> logIn(QString serverUrl, QString email, QString password);
    // Empties the stored password, repository id and token (e-mail and server URL stay), ends
    // the session here and asks the server to end it too, without waiting for its answer. Throws
    // NimbrelError when config.json cannot be written; nothing is sent then.
    void logOut();

    // Where a workspace lives.
    enum class Place { local, server, both };
    // Names of the workspaces here: the application folder's (".config" included) and the
    // imported ones, in ordinal order.
    QStringList localWorkspaces() const { return _localWorkspaces; }
    QStringList serverWorkspaces() const { return _serverWorkspaces; }
    QStringList syncedWorkspaces() const { return _syncedWorkspaces; }
    // Every workspace of either side, in ordinal order.
    QStringList workspaces() const;
    Place placeOf(const QString &name) const;
    // The folder of a local workspace, for its picture: the application folder's subfolder, else
    // the imported folder of that name; empty when there is none.
    QString localFolder(const QString &name) const;
    // The lists are being loaded, or a workspace action runs.
    bool isBusy() const { return _busy > 0; }

    // The lists afresh, for a page that opens: nothing happens without a saved login.
    QCoro::Task<> reload();
    // Lists the local workspaces and, while logged in, the server's; stores the names on both
    // sides as the synced ones. A failure is printed and empties both lists.
    QCoro::Task<> loadWorkspaces();
    // Each throws NimbrelError with why the action failed.
    QCoro::Task<> download(QString name);
    // Sends the workspace and keeps it in step from now on.
    QCoro::Task<> upload(QString name);
    QCoro::Task<> sync(QString name);
    QCoro::Task<> forceSync(QString name);
    QCoro::Task<> removeFromServer(QString name);
    // The workspace's folder was removed from this computer; it stays in the stored lists.
    void forgetLocal(const QString &name);
    // The workspace's folder; none when there is none.
    QCoro::Task<std::optional<QString>> folderOf(QString name);

signals:
    // Fires whenever a list or the busy state changes.
    void workspacesChanged();
    // Fires when a login was saved or a logout emptied it.
    void accountChanged();

private:
    class Busy;
    static void _insertSorted(QStringList &list, const QString &name);

    AppConfigService &_config;
    AuthService &_auth;
    FileManager &_files;
    FileSyncService &_sync;
    int _busy = 0;
    QStringList _localWorkspaces;
    QStringList _syncedWorkspaces;
    QStringList _serverWorkspaces;
};
