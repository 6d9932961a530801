#pragma once

#include <QWidget>

// The second column of the window: the open workspace's header (name, sync status, buttons),
// the optional search field and the folder tree. It owns which workspace is open; every file
// operation asks it to list the tree again. Its width is set by the panel divider, within 200 to
// 500 logical pixels. Registered in the service locator while it exists.
class WorkspacePanel : public QWidget {
    Q_OBJECT
public:
    explicit WorkspacePanel(QWidget *parent = nullptr);
    ~WorkspacePanel() override;

    static constexpr double kMinimumWidth = 200;
    static constexpr double kMaximumWidth = 500;
    double panelWidth() const { return _panelWidth; }

    // The open workspace folder; empty when none.
    QString currentWorkspace() const { return _currentWorkspace; }
    void loadWorkSpaceFolders(const QString &folder);
    // Closes the workspace and removes the side rail's marker.
    void emptyWorkSpaceFolders();
    // Lists the open workspace's tree again; nothing when none is open.
    void reloadWorkSpace();
    void toogleBoardPanel();

    bool isSearching() const { return _isSearching; }
    QString searchQuery() const { return _searchQuery; }

    void handleDragStart();
    void handleDragUpdate(double dx);
    void handleDragEnd();

signals:
    // Fires when another workspace is opened or the panel is emptied.
    void workspaceChanged();
    // Fires when the tree is to be listed again (reloadWorkSpace).
    void reloaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _panelWidth = 250;
    QString _currentWorkspace;
    bool _isSearching = false;
    QString _searchQuery;
};
