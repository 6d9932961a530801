#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

#include <functional>

class AppConfigService;
class AuthService;
class FileManager;
class FileSyncService;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The "Sync" page of the settings: the account (server URL, e-mail, password) with "Ping",
// "Login" and "Logout", and, once logged in, every workspace that exists here, on the server or
// in both places, with the actions that move it between them. It keeps "syncedWorkspaces" of
// the configuration as the workspaces present on both sides.
//
// Children by object name: "serverUrlField", "emailField", "passwordField", "eyeButton",
// "pingButton", "loginButton", "logoutButton", "workspaceSection", "workspaceTable"; each row
// "workspaceRow" with the property "workspaceName" and the buttons "downloadButton",
// "uploadButton", "syncButton", "moreButton".
class AccountSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit AccountSettingsPage(QWidget *parent = nullptr);

    // Where a workspace lives, as the table shows it.
    enum class Place { local, server, both };
    static QString statusText(Place place);
    static QString locationText(Place place);

    QStringList localWorkspaces() const { return _localWorkspaces; }
    QStringList serverWorkspaces() const { return _serverWorkspaces; }
    QStringList syncedWorkspaces() const { return _syncedWorkspaces; }
    bool isPinging() const { return _isPinging; }
    bool isLoading() const { return _isLoading; }
    bool isLoadingWorkspaces() const { return _isLoadingWorkspaces; }

    // The page's operations, as its buttons and menu start them.
    QCoro::Task<> pingServer();
    QCoro::Task<> saveSettings();
    void logout();
    QCoro::Task<> loadAvailableWorkspaces();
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
    bool _hasRepository() const;
    // Runs a row action with the table's busy state, a success message and a failure prefix.
    QCoro::Task<> _rowAction(QCoro::Task<> work, QString success, QString failurePrefix);
    void _insertSorted(QStringList &list, const QString &name);

    AppConfigService *_config = nullptr;
    AuthService *_auth = nullptr;
    FileManager *_files = nullptr;
    FileSyncService *_sync = nullptr;

    bool _obscurePassword = true;
    bool _isPinging = false;
    bool _isLoading = false;
    bool _isLoadingWorkspaces = false;
    QStringList _localWorkspaces;
    QStringList _syncedWorkspaces;
    QStringList _serverWorkspaces;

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
