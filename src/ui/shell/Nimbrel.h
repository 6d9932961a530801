#pragma once

#include <QCoroTask>
#include <QWidget>

class AppConfigService;
class AppTheme;
class BoardPanel;
class ContentPanel;
class SessionKeeper;
class FileManager;
class FileSyncService;
class SideRail;
class SideRailButtonList;
class SnackBarHost;
class ThemeService;
class WorkspacePanel;
class WorkspaceRegistry;

// The root view and the panels' composition root: it makes the panels, hands them the services
// they need and connects them (PanelConnections). It shows the theme's background picture, the
// panel row (side rail, workspace panel, board panel, divider, content panel), the transfer
// cards, snack bars and, after a failed automatic login, the notice that says why. Closing the
// window first lets the open editor ask about unsaved changes.
// The window is never smaller than kMinimumSize, where every panel still fits; as it narrows, the
// board panel gives way first and then the workspace panel, so that the open editor keeps room
// for its title.
// Window keys: Ctrl+N asks for a new note in the tree's current folder, Ctrl+Q closes the window
// as its close button does.
class Nimbrel : public QWidget {
    Q_OBJECT
public:
    Nimbrel(FileManager &fileManager, AppConfigService &config, FileSyncService &sync, WorkspaceRegistry &workspaces,
            AppTheme &appTheme, QWidget *parent = nullptr);
    ~Nimbrel() override;

    // Brings back the last session (window place and size, workspace, expanded folders, open
    // file). Start-up calls it before the window is shown, and only when it was not asked to
    // open a path.
    void restoreSession();

    SnackBarHost &snackBars() const { return *_snackBars; }
    FileManager &fileManager() const { return _fileManager; }
    WorkspacePanel *workspacePanel() const { return _workspacePanel; }
    ContentPanel *contentPanel() const { return _contentPanel; }
    SideRailButtonList *workspaceButtons() const;
    // Asks title with message and removes the workspace folder as the side rail's menu does;
    // yields whether it went. The settings' Sync page removes local workspaces through it.
    QCoro::Task<bool> removeWorkspaceFolder(QString folder, QString title, QString message);
    bool isShowingAutoLoginError() const { return _autoLoginNotice != nullptr; }
    // The notice layer that tells the automatic login at start failed, with its message.
    void showAutoLoginError(const QString &message);

    static constexpr int kRailGap = 8;
    static constexpr int kVerticalMargin = 8;
    static const QSize kMinimumSize;

signals:
    // Fires once, just after the first frame has been drawn.
    void firstFrameDrawn();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _buildDesktopLayout(AppConfigService &config);
    // The side rail's part in what the panels do: the marker goes with a closed workspace, and
    // the welcome screen's button opens the rail's add-workspace choice.
    void _connectSideRail();
    void _addWindowKeys();
    void _newNoteInCurrentFolder();
    void _openSettings();
    void _afterFirstFrame();
    // Hands the board and workspace panels what the window can spare beside the content panel.
    void _fitPanels();
    // Closes the window once the open editor has agreed to go.
    QCoro::Task<> _closeWhenAllowed();
    // The header's chip and the side rail start syncs through the sync client.
    void _connectSyncClient(FileSyncService *sync, AppConfigService &config);
    QCoro::Task<> _syncInBackground(FileSyncService *sync, QString workspaceName);

    FileManager &_fileManager;
    WorkspaceRegistry &_workspaces;
    AppTheme &_appTheme;
    SnackBarHost *_snackBars;
    SideRail *_sideRail = nullptr;
    WorkspacePanel *_workspacePanel = nullptr;
    BoardPanel *_boardPanel = nullptr;
    ContentPanel *_contentPanel = nullptr;
    SessionKeeper *_session = nullptr;
    QWidget *_autoLoginNotice = nullptr;
    bool _firstFrameDrawn = false;
    bool _closeAllowed = false;
};
