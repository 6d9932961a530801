#pragma once

#include "core/sync/SyncAccount.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class AuthService;
class FileManager;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The "Sync" page of the settings: the account (server URL, e-mail, password) with "Ping",
// "Login" and "Logout", and, once logged in, every workspace that exists here, on the server or
// in both places, with the actions that move it between them. SyncAccount decides; the page
// asks it and shows what it holds.
//
// Children by object name: "serverUrlField", "emailField", "passwordField", "eyeButton",
// "pingButton", "loginButton", "logoutButton", "workspaceSection", "workspaceTable"; each row
// "workspaceRow" with the property "workspaceName" and the buttons "downloadButton",
// "uploadButton", "syncButton", "moreButton".
class AccountSettingsPage : public QWidget {
    Q_OBJECT
public:
    // Asks whether to remove a workspace's folder from this computer and removes it as the
    // side rail does (title and message are the question's); yields whether it went.
    using FolderRemoval = std::function<QCoro::Task<bool>(QString folder, QString title, QString message)>;

    AccountSettingsPage(SyncAccount &account, AuthService &auth, FileManager &files, FolderRemoval removeFolder,
                        QWidget *parent = nullptr);

    using Place = SyncAccount::Place;
    static QString statusText(Place place);
    static QString locationText(Place place);

    bool isPinging() const { return _isPinging; }
    bool isLoading() const { return _isLoading; }
    bool isLoadingWorkspaces() const { return _account->isBusy(); }

    // The page's operations, as its buttons and menu start them.
    QCoro::Task<> pingServer();
    QCoro::Task<> saveSettings();
    void logout();
    QCoro::Task<> downloadWorkspace(QString name);
    QCoro::Task<> uploadWorkspace(QString name);
    QCoro::Task<> syncWorkspace(QString name);
    QCoro::Task<> forceSyncWorkspace(QString name);
    QCoro::Task<> removeLocalWorkspace(QString name);
    QCoro::Task<> removeServerWorkspace(QString name);
    QCoro::Task<> openWorkspace(QString name);

signals:
    // The table was drawn anew (after every change of the lists or the busy states).
    void redrawn();

private:
    void _buildForm(QVBoxLayout *column);
    void _applyTheme();
    void _redraw();
    void _rebuildTable();
    QWidget *_makeRow(const QString &name, Place place);
    QWidget *_avatar(const QString &name);
    using WorkspaceOperation = QCoro::Task<> (AccountSettingsPage::*)(QString);
    // What a button or menu entry does: starts the operation on the workspace while the page lives.
    std::function<void()> _starter(WorkspaceOperation operation, const QString &name, const char *what);
    void _showWorkspaceMenu(const QString &name, bool isLocal, bool isOnServer, QWidget *anchor);
    bool _validateInputs();
    void _showSnackBar(const QString &message, bool isError);
    // Waits for a workspace action and tells how it went: the success message, or the failure
    // prefix followed by why.
    QCoro::Task<> _reported(QCoro::Task<> work, QString success, QString failurePrefix);

    SyncAccount *_account;
    AuthService *_auth;
    FileManager *_files;
    FolderRemoval _removeFolder;

    bool _obscurePassword = true;
    bool _isPinging = false;
    bool _isLoading = false;

    QLabel *_title;
    QLineEdit *_serverUrl;
    QLineEdit *_email;
    QLineEdit *_password;
    QToolButton *_eye;
    QPushButton *_ping;
    QPushButton *_login;
    QPushButton *_logout;
    QWidget *_section;
    QLabel *_sectionHeading;
    QLabel *_sectionText;
    QScrollArea *_tableScroll;
    QWidget *_table;
    QVBoxLayout *_tableLayout;
    QList<QLabel *> _fieldLabels;
};
