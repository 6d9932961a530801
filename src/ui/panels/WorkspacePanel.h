#pragma once

#include "core/sync/WorkspaceStatus.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class FileTreeView;
class QAction;
class QLabel;
class QLineEdit;
class QDropEvent;
class QStackedLayout;
class QTimer;
class QToolButton;
class SyncStatusChip;

// The top of the workspace panel: the workspace's name, the sync status chip (only for a
// workspace in the synced list) and the folder-copy and search buttons (only while a workspace
// is open). The chip shows where the workspace stands as its status source (WorkspaceStatus)
// tells it, which the header asks to read again when the workspace changes, after each reload
// and every few seconds while shown.
//
// Children by object name: "workspaceName", "syncStatusChip", "folderCopyButton", "searchButton".
class WorkspaceHeader : public QWidget {
    Q_OBJECT
public:
    // Runs a sync of the named workspace to its end; throws NimbrelError on failure.
    using SyncRunner = std::function<QCoro::Task<>(QString workspaceName)>;

    explicit WorkspaceHeader(QWidget *parent = nullptr);

    // The open workspace folder (empty when none); a new name starts a status check.
    void setWorkspace(const QString &folder);
    void setSearching(bool searching);

    QString workspaceName() const { return _workspaceName; }
    bool isWorkspaceLoaded() const { return !_workspaceFolder.isEmpty(); }
    bool isSynced() const { return _shown.isSynced; }
    // Whether a sync of the open workspace runs, started here or elsewhere.
    bool isSyncing() const;
    std::optional<QDateTime> generatedAt() const { return _shown.lastAgreement; }

    // Where the chip's status comes from; without one no chip shows.
    void setStatusSource(WorkspaceStatus *status);
    // Asks the status source to read the open workspace's status again, and shows its age anew.
    void checkSyncStatus();
    // Shows the open workspace's status.
    void showStatus(const WorkspaceStatus::Snapshot &status);
    // The chip's tap: runs the sync runner when the workspace is synced and no sync runs.
    QCoro::Task<> triggerSync();

    void setClock(std::function<QDateTime()> clock);
    void setSyncRunner(SyncRunner runner) { _syncRunner = std::move(runner); }

    static constexpr int kStatusRefreshMs = 10000;

signals:
    // Fires when the search button is pressed.
    void searchToggled();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _applyStatus();
    void _applyTheme();

    QString _workspaceFolder;
    QString _workspaceName;
    bool _isSearching = false;
    bool _isSyncing = false; // a sync started here runs
    WorkspaceStatus::Snapshot _shown;
    QPointer<WorkspaceStatus> _status;
    std::function<QDateTime()> _clock;
    SyncRunner _syncRunner;

    QLabel *_nameLabel;
    QWidget *_chipRow;
    SyncStatusChip *_chip;
    QWidget *_buttonRow;
    QToolButton *_folderCopyButton;
    QToolButton *_searchButton;
    QTimer *_refreshTimer;
};

// The lower part of the workspace panel: "(No workspace loaded)", "(Empty folder)" with a round
// "+" button, or the workspace's tree. Right-click (or a long press) on it opens the menu that
// creates entries in the workspace folder; tree rows dropped on it move to the workspace folder.
//
// Children by object name: "emptyView", "emptyText", "addButton", "workspaceTree" (made with the
// first workspace).
class WorkspaceBody : public QWidget {
    Q_OBJECT
public:
    enum class State { noWorkspace, emptyFolder, tree };

    explicit WorkspaceBody(QWidget *parent = nullptr);

    // Shows the folder (or the no-workspace text for an empty path) with the search text.
    void setWorkspace(const QString &folder);
    void setSearchText(const QString &text);
    // Looks at the folder again and lists the tree again.
    void reload();

    State state() const { return _state; }
    // The tree, made on first use.
    FileTreeView *tree();
    // The tree if it has been made, or nullptr.
    FileTreeView *treeIfMade() const { return _tree; }
    // Whether an in-window drag the body would take hovers over it.
    bool isDropHighlighted() const { return _dropHighlighted; }

    static constexpr int kLongPressMs = 500;

    // The body's menu at a global position: the new-item entries for the workspace folder, a
    // divider and "Edit workspace". Nothing without a workspace.
    void showMenuAt(const QPoint &globalPosition);

signals:
    // Fires once, when the tree is made.
    void treeMade(FileTreeView *tree);

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _updateState();
    void _applyTheme();
    void _showMenuAtButton();
    void _showMenuAtCenter();
    // The entry the body takes from the drag: a move this window started (FileTreeDrag) of an
    // entry other than the workspace folder itself; none otherwise.
    std::optional<QString> _acceptedEntry(const QDropEvent *event) const;
    void _setDropHighlighted(bool on);
    void _startLongPress(const QPoint &position);
    QCoro::Task<> _moveToWorkspace(QString entry);

    QString _folder;
    QString _searchText;
    State _state = State::noWorkspace;
    bool _dropHighlighted = false;
    bool _forwarding = false;

    QStackedLayout *_stack;
    QWidget *_emptyView;
    QLabel *_emptyText;
    QToolButton *_addButton;
    FileTreeView *_tree = nullptr;
    QTimer *_longPress;
    QPoint _pressPosition;
};

// The second column of the window: the open workspace's header (name, sync status, buttons),
// the optional search field and the folder tree. It owns which workspace is open; every file
// operation asks it to list the tree again. Its width is set by the panel divider, within 200 to
// 500 logical pixels. Registered in the service locator while it exists.
//
// Children by object name: "workspaceHeader", "searchField" (made by the first search), "workspaceBody".
class WorkspacePanel : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePanel(QWidget *parent = nullptr);
    ~WorkspacePanel() override;

    static constexpr double kMinimumWidth = 200;
    static constexpr double kMaximumWidth = 500;
    double panelWidth() const { return _panelWidth; }
    // Sets the width as the divider does, kept within the bounds.
    void setPanelWidth(double width);
    // The most the window can spare for the panel; it shows narrower than its width while the
    // limit is smaller, but never under kNarrowestWidth.
    void setWidthLimit(int limit);
    // How narrow the window may make the panel (below the divider's kMinimumWidth) so the open
    // file's title stays whole.
    static constexpr int kNarrowestWidth = 120;

    // The open workspace folder; empty when none.
    QString currentWorkspace() const { return _currentWorkspace; }
    // Opens the folder; a search typed in another workspace ends.
    void loadWorkSpaceFolders(const QString &folder);
    // Hands the keyboard to the folder tree, as after a workspace is chosen.
    void focusTree();
    // Closes the workspace, ending a search in it, and removes the side rail's marker.
    void emptyWorkSpaceFolders();
    // Lists the open workspace's tree again; nothing when none is open.
    void reloadWorkSpace();
    void toogleBoardPanel();

    bool isSearching() const { return _isSearching; }
    QString searchQuery() const { return _searchQuery; }
    // Shows or hides the search field; hiding it empties the search.
    void toggleSearch();

    void handleDragStart();
    void handleDragUpdate(double dx);
    void handleDragEnd();

    WorkspaceHeader *header() const { return _header; }
    WorkspaceBody *body() const { return _body; }

signals:
    // Fires when another workspace is opened or the panel is emptied.
    void workspaceChanged();
    // Fires when the tree is to be listed again (reloadWorkSpace).
    void reloaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _makeSearchRow();
    void _onSearchChanged(const QString &text);
    void _applyWidth();
    void _applyTheme();

    double _panelWidth = 250;
    int _widthLimit = int(kMaximumWidth);
    QString _currentWorkspace;
    bool _isSearching = false;
    QString _searchQuery;

    WorkspaceHeader *_header;
    // Made by the first search (_makeSearchRow).
    QWidget *_searchRow = nullptr;
    QLineEdit *_searchField = nullptr;
    QAction *_clearAction = nullptr;
    WorkspaceBody *_body;
};
