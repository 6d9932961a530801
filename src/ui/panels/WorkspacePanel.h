#pragma once

#include "ui/panels/WorkspaceBody.h"
#include "ui/panels/WorkspaceHeader.h"

#include <QWidget>

class AppConfigService;
class FileManager;
class QAction;
class QLineEdit;

// The second column of the window: the open workspace's header (name, sync status, buttons),
// the optional search field and the folder tree. It owns which workspace is open; every file
// operation asks it to list the tree again. Its width is set by the panel divider, within 200 to
// 500 logical pixels. Registered in the service locator while it exists.
//
// Children by object name: "workspaceHeader", "searchField" (made by the first search), "workspaceBody".
class WorkspacePanel : public QWidget {
    Q_OBJECT
public:
    // files is told which workspace is open; config names the synced workspaces and whether
    // ".config" folders are listed.
    WorkspacePanel(FileManager &files, AppConfigService &config, QWidget *parent = nullptr);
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
    // What the body's and the tree's menus and drops do to the other panels.
    void setMenuHooks(CommonContextMenuItems::PanelHooks hooks);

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
    // Fires when emptyWorkSpaceFolders has closed the workspace, before workspaceChanged.
    void workspaceClosed();
    // Fires when the tree is to be listed again (reloadWorkSpace).
    void reloaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _makeSearchRow();
    void _onSearchChanged(const QString &text);
    void _applyWidth();
    void _applyTheme();

    FileManager &_files;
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
