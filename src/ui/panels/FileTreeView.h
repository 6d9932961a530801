#pragma once

#include "core/storage/FileType.h"
#include "ui/widgets/CommonContextMenuItems.h"

#include <QCoroTask>
#include <QPersistentModelIndex>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <functional>

class AppConfigService;
class FileTreeDelegate;
class FileTreeModel;
class LiveFolders;
struct TreeNode;

// A folder and everything below it as rows that expand and collapse, used by the workspace panel
// (with its search text) and by the board panel. It acts on no other panel: a click on a file row
// or a folder row, a Ctrl+click on a folder row, "Open As:" and a finished file operation are
// signals its owner connects, and the owner tells it which file is open (setOpenFile). A click on
// a folder row also expands or collapses it; rows carry context menus, can be dragged onto folder
// and file rows to move entries, and take files dropped from the operating system, which are
// copied into the root folder. Folders are listed when first expanded and every listing and
// search runs off the UI thread.
//
// From the keyboard: Up and Down move the current row (framed while the tree has the focus),
// Right expands a folder or enters it, Left collapses it or goes to its parent, Enter acts as a
// click, F2 renames, Delete asks to delete, and the menu key or Shift+F10 opens the row's menu.
class FileTreeView : public QTreeView {
    Q_OBJECT
public:
    // Clicks on a folder row closer than this to the last accepted one are ignored.
    static constexpr int kClickFilterMs = 300;
    // Resting the pointer this long on a collapsed folder row expands it.
    static constexpr int kHoverExpandMs = 800;
    // Holding the primary button this long on a row opens its menu.
    static constexpr int kLongPressMs = 500;
    static constexpr int kIndentation = 24;

    // config tells whether ".config" folders are listed.
    explicit FileTreeView(AppConfigService &config, QWidget *parent = nullptr);
    ~FileTreeView() override;

    QString rootFolder() const;
    // A new folder empties the rows and lists it; the same folder again lists it again.
    void setRootFolder(const QString &folder);
    QString searchText() const;
    // Filters the tree by name (case-insensitively): matching entries and the folders that lead
    // to them, shown expanded. An empty text shows the plain tree again.
    void setSearchText(const QString &text);
    // Lists every shown folder again, keeping which folders are expanded.
    void reload();

    // Paths of the folders shown expanded.
    QSet<QString> expandedFolders() const { return _expandedFolderPaths(); }
    FileTreeModel *treeModel() const { return _model; }
    // Follows changes other programs make to the shown folders.
    LiveFolders *liveFolders() const { return _liveFolders; }
    FileTreeDelegate *treeDelegate() const { return _delegate; }

    // Row states the delegate paints.
    QModelIndex hoveredIndex() const { return _hovered; }
    QModelIndex dropTargetIndex() const { return _dropTarget; }
    bool isCurrentFile(const TreeNode &node) const;
    // Whether a folder row shows as expanded (always, while a search text is set).
    bool isShownExpanded(const QModelIndex &index) const;
    int spinnerAngle() const { return _spinnerAngle; }

    // The row under a viewport position, or an invalid index over the indentation or below the
    // last row.
    QModelIndex rowAt(const QPoint &viewportPosition) const;

    // The folder new entries go to: the current row's folder (the row itself when it is a
    // folder), or the root when there is no current row.
    QString currentFolder() const;

    // The file the content panel shows, whose row is drawn as open; empty for none.
    void setOpenFile(const QString &file);
    // What the row menus' entries do to the other panels; set by the owner before menus open.
    void setMenuHooks(CommonContextMenuItems::PanelHooks hooks) { _hooks = std::move(hooks); }

    // Milliseconds of a monotonic clock, used by the click filter; tests may replace it.
    void setClock(std::function<qint64()> clock) { _clock = std::move(clock); }

signals:
    // Fires when a row's context menu is about to be shown (the entries are already built).
    void rowMenuRequested(const QModelIndex &index, const QPoint &globalPosition);
    // Fires when a click (or Enter) on a file row asks to open the file.
    void fileActivated(const QString &path);
    // Fires when a click on a file found by its text, or on its match line, asks to open the file
    // at the match: the search text and the line (from 1) of its first match.
    void matchActivated(const QString &path, const QString &text, int line);
    // Fires after a click on a folder row has expanded or collapsed it.
    void folderActivated(const QString &path);
    // Fires when a Ctrl+click on a folder row asks to open the board on it, or to close it.
    void boardToggleRequested(const QString &path);
    // Fires when "Open As:" asks to open a file as the chosen type.
    void openAsRequested(const QString &path, FileType type);
    // Fires when a file operation started here has changed what the folders hold.
    void reloadRequested();

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void _clickRow(const QModelIndex &index, Qt::KeyboardModifiers modifiers);
    void _onFolderClick(const QString &path, const QModelIndex &index, Qt::KeyboardModifiers modifiers);
    void _toggleExpanded(const QModelIndex &index);
    void _setUserExpanded(const QModelIndex &index, bool expanded);
    void _expandAndList(const QString &folder);
    void _showRowMenu(const QModelIndex &index, const QPoint &globalPosition);
    // The current row's menu, under the row.
    void _showCurrentRowMenu();
    // Gives the focused tree a current row (the first) once it has rows.
    void _ensureCurrentRow();
    // Right: expands a collapsed folder, or moves into an expanded one. Left: collapses an
    // expanded folder, or moves to the row's parent.
    void _stepIn(const QModelIndex &index);
    void _stepOut(const QModelIndex &index);
    void _startDrag(const QModelIndex &index);
    void _setHovered(const QModelIndex &index);
    void _setDropTarget(const QModelIndex &index);
    void _updateRow(const QModelIndex &index);
    void _onHoverTimeout();
    void _onLongPress();
    void _onExpanded(const QModelIndex &index);
    void _onTreeReplaced(bool expandAll, const QSet<QString> &expandFolders);
    void _onSpinnerTick();
    void _autoScroll();
    // A callback for the file operations, which asks for a reload once they are done; nothing
    // once the tree is gone.
    std::function<void()> _reloadRequester();
    // Paths of the folders shown expanded below parent.
    void _collectExpanded(const QModelIndex &parent, QSet<QString> &paths) const;
    QSet<QString> _expandedFolderPaths() const;
    bool _acceptsEntryAt(const QModelIndex &index, const QString &entryPath) const;

    QCoro::Task<> _moveEntry(QString entry, QString newPath, QString errorPrefix);
    QCoro::Task<> _copyDroppedFiles(QList<QUrl> urls, QString rootFolder);

    FileTreeModel *_model;
    FileTreeDelegate *_delegate;
    LiveFolders *_liveFolders = nullptr;
    CommonContextMenuItems::PanelHooks _hooks;
    // The open file's cleaned path; empty for none.
    QString _currentFile;

    QPersistentModelIndex _hovered;
    QPersistentModelIndex _dropTarget;
    QTimer *_hoverTimer;
    QTimer *_longPressTimer;
    QTimer *_spinnerTimer;
    QTimer *_autoScrollTimer;
    int _autoScrollStep = 0;
    int _spinnerAngle = 0;

    struct Press {
        bool active = false;
        QPersistentModelIndex index;
        QPoint position;
        bool dragStarted = false;
        bool longPressFired = false;
    } _press;

    std::function<qint64()> _clock;
    QHash<QString, qint64> _lastFolderClick;
    // While searching: the folders the user has expanded, shown again when the search ends.
    QSet<QString> _expandedBeforeSearch;
    // The expanded folders of the roots shown before, by root, shown again with their root.
    QHash<QString, QSet<QString>> _expandedByRoot;
    int _scrollBeforeSearch = 0;
    // Scroll position to restore after the rows are replaced, or -1.
    int _scrollAfterReplace = -1;
    bool _restoringExpansion = false;
    // The current row's path, found again after the rows are listed anew.
    QString _currentPath;
};
