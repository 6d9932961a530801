#pragma once

#include "ui/widgets/CommonContextMenuItems.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

class AppConfigService;
class FileTreeView;
class QDropEvent;
class QLabel;
class QStackedLayout;
class QTimer;
class QToolButton;

// The lower part of the workspace panel: "(No workspace loaded)", "(Empty folder)" with a round
// "+" button, or the workspace's tree. Right-click (or a long press) on it opens the menu that
// creates entries in the workspace folder; tree rows dropped on it move to the workspace folder.
// What its menu and its drops do to the other panels comes from the menu hooks.
//
// Children by object name: "emptyView", "emptyText", "addButton", "workspaceTree" (made with the
// first workspace).
class WorkspaceBody : public QWidget {
    Q_OBJECT
public:
    enum class State { noWorkspace, emptyFolder, tree };

    // config tells the tree whether ".config" folders are listed.
    explicit WorkspaceBody(AppConfigService &config, QWidget *parent = nullptr);

    // Shows the folder (or the no-workspace text for an empty path) with the search text.
    void setWorkspace(const QString &folder);
    void setSearchText(const QString &text);
    // Looks at the folder again and lists the tree again.
    void reload();
    // What the menu entries and drops do to the other panels; handed to the tree too.
    void setMenuHooks(CommonContextMenuItems::PanelHooks hooks);

    State state() const { return _state; }
    // The tree, made on first use.
    FileTreeView *tree();
    // The tree if it has been made, or nullptr.
    FileTreeView *treeIfMade() const { return _tree; }
    // Whether an in-window drag the body would take hovers over it.
    bool isDropHighlighted() const { return _dropHighlighted; }

    static constexpr int kLongPressMs = 500;
    static constexpr int kCornerRadius = 8;

    // The body's menu at a global position: the new-item entries for the workspace folder, a
    // divider and "Edit workspace". Nothing without a workspace.
    void showMenuAt(const QPoint &globalPosition);

signals:
    // Fires once, when the tree is made.
    void treeMade(FileTreeView *tree);
    // Fires when an entry made from the menu or dropped here changed the workspace folder.
    void reloadRequested();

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

    AppConfigService &_config;
    CommonContextMenuItems::PanelHooks _hooks;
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
