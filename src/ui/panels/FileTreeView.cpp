/*
 * Shows the folder tree of a FileTreeModel and turns clicks, keys, hovering and drops into
 * expanding folders, opening files, menus, moves and copies. Handlers turn a position into a row,
 * ask the model for its node, and then work with the node's path, which stays usable when the
 * model replaces its tree. Expansion lives in the view itself, in a set kept aside during a search
 * and in a set for each root shown earlier; _onTreeReplaced puts it back after the model swaps its
 * tree. Renames, deletes, moves and copies end in _requestWorkspaceReload. The other panels are
 * looked up when needed, and may be absent.
 */
#include "FileTreeView.h"

#include "ui/panels/BoardPanel.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeDelegate.h"
#include "ui/panels/FileTreeDrag.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/LiveFolders.h"
#include "ui/panels/PanelMenuHooks.h"
#include "ui/panels/WorkspacePanel.h"
#include "core/storage/EntryCopy.h"
#include "core/storage/FileManager.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "core/util/ServiceLocator.h"
#include "ui/widgets/CommonContextMenuItems.h"
#include "ui/widgets/ContextMenu.h"
#include "ui/widgets/Guarded.h"
#include "ui/widgets/NameClashDialog.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {
// Counts from the first call, not from a date, so only differences between two results mean
// anything. It is the default for _clock, which _onFolderClick uses to space out clicks.
qint64 monotonicMilliseconds()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

QString baseName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Works on the text of the path alone: "/r/a/x.txt" gives "/r/a", whether or not the file exists.
QString parentFolder(const QString &path)
{
    return QFileInfo(path).path();
}

} // namespace

FileTreeView::FileTreeView(QWidget *parent)
    : QTreeView(parent), _model(new FileTreeModel(this)), _delegate(new FileTreeDelegate(this)),
      _hoverTimer(new QTimer(this)), _longPressTimer(new QTimer(this)), _spinnerTimer(new QTimer(this)),
      _autoScrollTimer(new QTimer(this)), _clock(monotonicMilliseconds)
{
    setObjectName(QStringLiteral("fileTreeView"));
    setModel(_model);
    setItemDelegate(_delegate);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(kIndentation);
    // Lets the view take one row's height for all rows, which keeps large trees quick. It holds
    // only while the delegate gives each row the same height.
    setUniformRowHeights(true);
    // Nothing is ever selected; the keyboard's place is the current index, which drawRow marks
    // with a ring.
    setSelectionMode(QAbstractItemView::NoSelection);
    setExpandsOnDoubleClick(false);
    setItemsExpandable(true);
    setAnimated(false);
    // Without tracking, move events come only while a button is held, and _setHovered would not
    // follow the pointer.
    setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragEnabled(false); // rows are dragged by hand: see _startDrag
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; border: none; }"));

    _hoverTimer->setObjectName(QStringLiteral("hoverExpandTimer"));
    _hoverTimer->setSingleShot(true);
    _hoverTimer->setInterval(kHoverExpandMs);
    connect(_hoverTimer, &QTimer::timeout, this, &FileTreeView::_onHoverTimeout);

    _longPressTimer->setObjectName(QStringLiteral("longPressTimer"));
    _longPressTimer->setSingleShot(true);
    _longPressTimer->setInterval(kLongPressMs);
    connect(_longPressTimer, &QTimer::timeout, this, &FileTreeView::_onLongPress);

    _spinnerTimer->setInterval(50);
    connect(_spinnerTimer, &QTimer::timeout, this, &FileTreeView::_onSpinnerTick);
    _autoScrollTimer->setInterval(30);
    connect(_autoScrollTimer, &QTimer::timeout, this, &FileTreeView::_autoScroll);

    connect(this, &QTreeView::expanded, this, &FileTreeView::_onExpanded);
    connect(_model, &FileTreeModel::treeReplaced, this, &FileTreeView::_onTreeReplaced);
    // Looks at the first inserted row only: a loading placeholder there starts the spinner, which
    // _onSpinnerTick stops again by itself.
    connect(_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first) {
        _ensureCurrentRow();
        const TreeNode *node = _model->nodeAt(_model->index(first, 0, parent));
        if (node && node->placeholder == TreeNode::Placeholder::loading && !_spinnerTimer->isActive())
            _spinnerTimer->start();
    });
    _watchContentPanel();
    _liveFolders = new LiveFolders(this);
}

FileTreeView::~FileTreeView() = default;

QString FileTreeView::rootFolder() const
{
    return _model->rootFolder();
}

// Shows another root, or reloads when the cleaned path is the one already shown: "/r/a/" and
// "/r/a" count as the same root. The old root's expansion has to be read before the model changes,
// because it is collected from the rows still in the view.
void FileTreeView::setRootFolder(const QString &folder)
{
    const QString root = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    if (root == _model->rootFolder()) {
        reload();
        return;
    }
    // Each root keeps its expanded folders for when it is shown again; a search shows its hits,
    // not them, so the folders expanded before it count.
    const QString oldRoot = _model->rootFolder();
    if (!oldRoot.isEmpty())
        _expandedByRoot.insert(oldRoot, _model->isSearching() ? _expandedBeforeSearch : _expandedFolderPaths());
    // Taken out rather than copied: while a root is shown its expansion lives in the view, and it
    // is stored again when the root is left.
    const QSet<QString> expanded = _expandedByRoot.take(root);
    // These belong to the old root's rows. A press, hover or scroll position left over would
    // otherwise be applied to rows of the new tree.
    _lastFolderClick.clear();
    _currentPath.clear();
    _expandedBeforeSearch.clear();
    _scrollAfterReplace = -1;
    _press = {};
    _hoverTimer->stop();
    _model->setRootFolder(root);
    // A search goes on under the new root, so its folders wait in the set that is used when the
    // search ends; otherwise they are handed over to be expanded now.
    if (_model->isSearching())
        _expandedBeforeSearch = expanded;
    else if (!expanded.isEmpty())
        _liveFolders->expandFolders(expanded);
}

QString FileTreeView::searchText() const
{
    return _model->searchText();
}

// Starts, changes or ends a search; the same text again does nothing. For "", "a", "ab", "" the
// expansion and scroll position are saved at the step to "a", left alone at "ab" and given back at
// the last step.
void FileTreeView::setSearchText(const QString &text)
{
    if (text == _model->searchText())
        return;
    // Only the step into a search saves them. Once hits are shown, the view's expansion and scroll
    // position are those of the hits.
    if (!_model->isSearching()) {
        _expandedBeforeSearch = _expandedFolderPaths();
        _scrollBeforeSearch = verticalScrollBar()->value();
    }
    if (text.isEmpty()) {
        // Set before the model is called, so the value is in place whenever treeReplaced arrives;
        // _onTreeReplaced uses it once and resets it.
        _scrollAfterReplace = _scrollBeforeSearch;
        _model->setSearchText(text, _expandedBeforeSearch);
        _expandedBeforeSearch.clear();
    } else {
        _scrollAfterReplace = 0;
        _model->setSearchText(text);
    }
}

// Outside a search the expanded folders go along with the request, to be opened again in the new
// tree. During a search none are passed, as the user's choice waits in _expandedBeforeSearch, and
// the scroll position is kept instead.
void FileTreeView::reload()
{
    if (_model->isSearching()) {
        _scrollAfterReplace = verticalScrollBar()->value();
        _model->reload({});
    } else {
        _model->reload(_expandedFolderPaths());
    }
}

// The test on the name comes first because it is cheap and rules out nearly all rows before a path
// is built. With "/r/a/x.txt" open, a row x.txt in "/r/b" passes it and fails on the full path.
bool FileTreeView::isCurrentFile(const TreeNode &node) const
{
    return node.kind == TreeNode::Kind::file && !_currentFile.isEmpty() && _currentFile.endsWith(node.name) &&
           node.path() == _currentFile;
}

bool FileTreeView::isShownExpanded(const QModelIndex &index) const
{
    return isExpanded(index);
}

// Like indexAt, but the empty space left of an indented row counts as no row. With an indentation
// of 16, a row at depth 2 starts at x = 32, so x = 31 gives an invalid index. drawRow uses the
// same left edge, which keeps the painted and the clickable area alike.
QModelIndex FileTreeView::rowAt(const QPoint &viewportPosition) const
{
    const QModelIndex index = indexAt(viewportPosition);
    const TreeNode *node = _model->nodeAt(index);
    if (!index.isValid() || !node)
        return {};
    if (viewportPosition.x() < node->depth() * indentation())
        return {};
    return index;
}

// Paints the whole row through the delegate without calling the base class, so no branch lines or
// arrows come from QTreeView. The rectangle runs from the node's indentation to the right edge of
// the viewport.
void FileTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem row = option;
    const TreeNode *node = _model->nodeAt(index);
    row.rect.setLeft((node ? node->depth() : 0) * indentation());
    row.rect.setRight(viewport()->width() - 1);
    _delegate->paint(painter, row, index);
    if (hasFocus() && index == currentIndex()) {
        // The keyboard's place: a ring in the theme's accent, seen on hovered and open rows too.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        // A pen of width 2 is centred on its path, so with an inset of 1.5 the ring covers 0.5 to
        // 2.5 pixels from the edge and stays inside the row.
        painter->drawRoundedRect(QRectF(row.rect).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
        painter->restore();
    }
}

// A folder row gives its own path, a file row the folder holding it. With no current row, or on a
// placeholder, the root folder is the answer.
QString FileTreeView::currentFolder() const
{
    const TreeNode *node = _model->nodeAt(currentIndex());
    if (!node || node->isPlaceholder())
        return rootFolder();
    return node->isFolder() ? node->path() : parentFolder(node->path());
}

// ---- Keyboard --------------------------------------------------------------------------------

void FileTreeView::keyPressEvent(QKeyEvent *event)
{
    // Keys handled here break out of the switch and are accepted at the end, even when the row
    // offers nothing to do; the others return through the base class, which decides on them
    // itself.
    const QModelIndex current = currentIndex();
    const TreeNode *node = _model->nodeAt(current);
    const bool onRow = node && !node->isPlaceholder();
    // Renaming and deleting run detached and finish later, so the callback holds a QPointer and
    // does nothing once the view is gone.
    const auto reloadWorkspace = [self = QPointer<FileTreeView>(this)] {
        if (self)
            self->_requestWorkspaceReload();
    };
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (onRow)
            _clickRow(current, event->modifiers());
        break;
    case Qt::Key_Right:
        _stepIn(current);
        break;
    case Qt::Key_Left:
        _stepOut(current);
        break;
    case Qt::Key_F2:
        if (onRow)
            runDetached(CommonContextMenuItems::renameEntry(this, panelMenuHooks(), node->name, node->path(),
                                                            !node->isFolder(), reloadWorkspace),
                        QStringLiteral("renaming from the keyboard"));
        break;
    case Qt::Key_Delete:
        if (onRow)
            runDetached(CommonContextMenuItems::deleteEntry(this, panelMenuHooks(), node->name, node->path(),
                                                            reloadWorkspace),
                        QStringLiteral("deleting from the keyboard"));
        break;
    case Qt::Key_Menu:
        _showCurrentRowMenu();
        break;
    case Qt::Key_F10:
        // Only Shift+F10 opens the menu; plain F10 is left to the base class.
        if (!(event->modifiers() & Qt::ShiftModifier))
            return QTreeView::keyPressEvent(event);
        _showCurrentRowMenu();
        break;
    default:
        return QTreeView::keyPressEvent(event);
    }
    event->accept();
}

// The first press opens a closed folder, the next moves to its first child. A file, or an open
// folder without rows, leaves everything as it is.
void FileTreeView::_stepIn(const QModelIndex &index)
{
    const TreeNode *node = _model->nodeAt(index);
    if (!node || !node->isFolder())
        return;
    if (!isShownExpanded(index))
        _setUserExpanded(index, true);
    else if (_model->rowCount(index) > 0)
        setCurrentIndex(_model->index(0, 0, index));
}

// Closes an open folder, and from any other row moves up to the parent. During a search folders
// are not closed, so the key moves up at once. A top-level row has no valid parent index and stays
// current.
void FileTreeView::_stepOut(const QModelIndex &index)
{
    const TreeNode *node = _model->nodeAt(index);
    if (!node)
        return;
    if (node->isFolder() && isShownExpanded(index) && !_model->isSearching())
        _setUserExpanded(index, false);
    else if (index.parent().isValid())
        setCurrentIndex(index.parent());
}

void FileTreeView::_ensureCurrentRow()
{
    // Rows listed while the tree has the focus: the keyboard needs a place to start.
    if (!currentIndex().isValid() && hasFocus() && _model->rowCount() > 0)
        setCurrentIndex(_model->index(0, 0));
}

void FileTreeView::_showCurrentRowMenu()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    // Scrolling comes first: visualRect gives the row's place in the viewport as it is now, and
    // the menu is put at the row's lower left from that.
    scrollTo(current);
    const QRect row = visualRect(current);
    _showRowMenu(current, viewport()->mapToGlobal(QPoint(row.left() + 16, row.bottom())));
}

// The open file's row is set before the base class runs, since QAbstractItemView may pick a
// current row of its own on focus. If the file has no row here, the index is invalid and the first
// row is the fallback.
void FileTreeView::focusInEvent(QFocusEvent *event)
{
    // The keyboard starts on the open file's row when it is shown, else on the first row.
    if (!currentIndex().isValid() && !_currentFile.isEmpty())
        setCurrentIndex(_model->indexForPath(_currentFile));
    QTreeView::focusInEvent(event);
    if (!currentIndex().isValid() && _model->rowCount() > 0)
        setCurrentIndex(_model->index(0, 0));
    viewport()->update();
}

void FileTreeView::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

void FileTreeView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    // The path is kept as text so that _onTreeReplaced can find the row again after a reset. An
    // invalid or placeholder row does not clear it, because a reset itself makes the current index
    // invalid.
    if (const TreeNode *node = _model->nodeAt(current); node && !node->isPlaceholder())
        _currentPath = node->path();
    viewport()->update();
}

// ---- Pointer ---------------------------------------------------------------------------------

bool FileTreeView::viewportEvent(QEvent *event)
{
    // Each paint checks which content panel is registered, so one that appears or is replaced
    // later is picked up without a signal for it. Leaving the viewport ends the hover and its
    // expand timer.
    switch (event->type()) {
    case QEvent::Paint:
        _watchContentPanel();
        break;
    case QEvent::Leave:
        _setHovered({});
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}

// A press only records where it began and starts the long-press timer; whether it becomes a click,
// a drag or a menu is settled by the move, release and timer handlers. Other buttons are accepted
// without effect.
void FileTreeView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    _press = {};
    // Stays active with an invalid index when the press misses the rows, so the release still ends
    // it but clicks nothing.
    _press.active = true;
    _press.index = rowAt(event->position().toPoint());
    _press.position = event->position().toPoint();
    if (_press.index.isValid())
        _longPressTimer->start();
    event->accept();
}

void FileTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // No double-click action: the second press of a double click is one more press.
    mousePressEvent(event);
}

void FileTreeView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    // A move becomes a drag once it has gone the platform's drag distance, measured as |dx| + |dy|
    // from the press. With a distance of 10, a move of 6 across and 4 down is enough.
    if (_press.active && (event->buttons() & Qt::LeftButton) && !_press.dragStarted &&
        (position - _press.position).manhattanLength() >= QApplication::startDragDistance()) {
        _longPressTimer->stop();
        if (_press.index.isValid()) {
            _startDrag(_press.index);
            // The drag has run its course by now and the view may have been destroyed during it,
            // so no member is touched after the call.
            return;
        }
    }
    _setHovered(rowAt(position));
    event->accept();
}

// Counts as a click only when the button goes up on the row where it went down, and neither a drag
// nor the long-press menu came in between.
void FileTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_press.active) {
        event->accept();
        return;
    }
    _longPressTimer->stop();
    // Copied and reset before the click is handled, because _clickRow calls into other panels and
    // should leave no press pending here.
    const Press press = _press;
    _press = {};
    const QModelIndex released = rowAt(event->position().toPoint());
    if (!press.dragStarted && !press.longPressFired && press.index.isValid() && released == press.index)
        _clickRow(released, event->modifiers());
    event->accept();
}

// The menu key has no pointer position, so it uses the current row. A pointer request uses the row
// beneath it.
void FileTreeView::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        _showCurrentRowMenu();
        event->accept();
        return;
    }
    const QModelIndex index = rowAt(event->pos());
    const TreeNode *node = _model->nodeAt(index);
    if (!index.isValid() || !node || node->isPlaceholder()) {
        event->ignore(); // the panel around the tree has its own menu
        return;
    }
    _showRowMenu(index, event->globalPos());
    event->accept();
}

void FileTreeView::_onLongPress()
{
    if (!_press.active || _press.dragStarted || !_press.index.isValid())
        return;
    const TreeNode *node = _model->nodeAt(_press.index);
    if (!node || node->isPlaceholder())
        return;
    // Marks the press as used up, so letting the button go afterwards does not also click the row.
    _press.longPressFired = true;
    _showRowMenu(_press.index, viewport()->mapToGlobal(visualRect(_press.index).center()));
}

// Moves the hover to another row and restarts the timer that opens folders. Moving within the same
// row returns early and lets the timer run on, so a folder opens after the pointer has rested on
// it, even if not quite still. Placeholders count as no row.
void FileTreeView::_setHovered(const QModelIndex &index)
{
    const TreeNode *node = _model->nodeAt(index);
    const QModelIndex row = (index.isValid() && node && !node->isPlaceholder()) ? index : QModelIndex();
    if (row == _hovered)
        return;
    const QModelIndex previous = _hovered;
    _hovered = row;
    _updateRow(previous);
    _updateRow(row);
    _hoverTimer->stop();
    if (row.isValid() && node->isFolder())
        _hoverTimer->start();
}

void FileTreeView::_setDropTarget(const QModelIndex &index)
{
    if (index == _dropTarget)
        return;
    const QModelIndex previous = _dropTarget;
    _dropTarget = index;
    _updateRow(previous);
    _updateRow(index);
}

void FileTreeView::_updateRow(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QRect rect = visualRect(index);
    // Repaints the full width of the viewport, not just the item's rectangle, as drawRow paints up
    // to the right edge.
    viewport()->update(QRect(0, rect.top(), viewport()->width(), rect.height()));
}

// Hovering only ever opens a folder, it never closes one. During a search the folder is added to
// the saved set instead, so it is open when the search ends.
void FileTreeView::_onHoverTimeout()
{
    const TreeNode *node = _model->nodeAt(_hovered);
    if (!_hovered.isValid() || !node || !node->isFolder())
        return;
    if (_model->isSearching()) {
        _expandedBeforeSearch.insert(node->path());
        return;
    }
    if (!isExpanded(_hovered))
        _setUserExpanded(_hovered, true);
}

// ---- Clicks ----------------------------------------------------------------------------------

void FileTreeView::_clickRow(const QModelIndex &index, Qt::KeyboardModifiers modifiers)
{
    // Resolves the row to a file or folder and acts on it. A match line sits directly after its
    // file among the same siblings: with the file at row 3 and its line at row 4, a click on 4
    // steps back to the file, and a click on 3 looks ahead to the line. Both open the file at that
    // line.
    const TreeNode *node = _model->nodeAt(index);
    // A file found by its text, and the matching line below it, open the file at the match.
    const TreeNode *matchLine = nullptr;
    if (node && node->placeholder == TreeNode::Placeholder::matchLine && node->row > 0) {
        matchLine = node;
        node = node->parent->children[size_t(node->row - 1)].get();
    } else if (node && node->kind == TreeNode::Kind::file && node->parent &&
               size_t(node->row + 1) < node->parent->children.size()) {
        const TreeNode *next = node->parent->children[size_t(node->row + 1)].get();
        if (next->placeholder == TreeNode::Placeholder::matchLine)
            matchLine = next;
    }
    if (!node || node->isPlaceholder())
        return;
    // The row that was clicked becomes current, which for a match line is the line itself and not
    // its file.
    setCurrentIndex(index);
    std::optional<ContentPanel::TextMatch> match;
    if (matchLine)
        match = ContentPanel::TextMatch{_model->searchText(), matchLine->lineNumber};
    if (node->isFolder())
        _onFolderClick(node->path(), index, modifiers);
    else if (node->kind == TreeNode::Kind::file)
        _loadFileInContent(node->path(), match);
}

void FileTreeView::_onFolderClick(const QString &path, const QModelIndex &index, Qt::KeyboardModifiers modifiers)
{
    const qint64 now = _clock();
    // Clicks on the same folder that follow too quickly are dropped, so a double click does not
    // open and close it again. A dropped click is not recorded: with a filter of 300 and clicks at
    // 0, 200 and 350, the second is dropped and the third counts, being measured from 0. Each path
    // has its own time.
    const auto last = _lastFolderClick.constFind(path);
    if (last != _lastFolderClick.constEnd() && now - *last < kClickFilterMs)
        return;
    _lastFolderClick.insert(path, now);

    auto *board = serviceLocator().get<BoardPanel>();
    // With Ctrl the click switches the board panel and leaves the folder's expansion alone.
    // Whether the board was open is read before the switch, since it decides afterwards between
    // emptying the board and loading this folder into it.
    if (modifiers & Qt::ControlModifier) {
        const bool boardWasOpen = board && board->isVisible();
        if (auto *workspace = serviceLocator().get<WorkspacePanel>())
            workspace->toogleBoardPanel();
        else if (board)
            board->toggle();
        // Looked up again, because switching through the workspace may change which board is
        // registered.
        if (auto *boardNow = serviceLocator().get<BoardPanel>()) {
            if (boardWasOpen)
                boardNow->emptyBoardFolders();
            else
                boardNow->loadBoardFolders(path);
        }
        return;
    }
    _toggleExpanded(index);
    if (board && board->isVisible())
        board->loadBoardFolders(path);
}

void FileTreeView::_loadFileInContent(const QString &path, const std::optional<ContentPanel::TextMatch> &match)
{
    // Loading content runs code of other panels, which may destroy this view; only the final
    // repaint needs it, and that checks first.
    QPointer<FileTreeView> self(this);
    auto *board = serviceLocator().get<BoardPanel>();
    // A board that exists but is hidden is emptied; a visible one keeps its folders while the file
    // opens.
    if (board && !board->isVisible())
        board->emptyBoardFolders();
    if (auto *content = serviceLocator().get<ContentPanel>()) {
        content->loadContent(path);
        content->focusEditor();
        // After the focus: revealing a note opens its own field, which keeps the caret.
        if (match)
            content->revealMatch(*match);
    }
    if (self)
        viewport()->update();
}

void FileTreeView::_toggleExpanded(const QModelIndex &index)
{
    if (_model->isSearching()) {
        // Every folder shows expanded while searching; the choice shows once the search ends.
        const QString path = _model->nodeAt(index)->path();
        // Flips membership: remove returns false when the path was not in the set, and then it is
        // inserted.
        if (!_expandedBeforeSearch.remove(path))
            _expandedBeforeSearch.insert(path);
        return;
    }
    _setUserExpanded(index, !isExpanded(index));
}

// Opening a closed row makes the view emit expanded, which lists the folder through _onExpanded.
// Callers therefore don't list it themselves.
void FileTreeView::_setUserExpanded(const QModelIndex &index, bool expanded)
{
    setExpanded(index, expanded);
    _updateRow(index);
}

void FileTreeView::_onExpanded(const QModelIndex &index)
{
    // While _onTreeReplaced reopens folders, the signal must not start a listing for each of them.
    if (_restoringExpansion)
        return;
    // A folder lists again each time it opens, so it shows what the disk holds now.
    if (_model->canFetchMore(index))
        _model->fetchMore(index);
    else
        _model->refreshFolder(index);
}

// Makes a folder show new contents. During a search it is noted for later and the hits are
// reloaded. An open folder is refreshed directly, because expanding it again would emit no signal;
// a closed one is listed by being opened. A folder without a row in the model is left alone.
void FileTreeView::_expandAndList(const QString &folder)
{
    if (_model->isSearching()) {
        _expandedBeforeSearch.insert(folder);
        reload();
        return;
    }
    const QModelIndex index = _model->indexForPath(folder);
    if (!index.isValid())
        return;
    if (isExpanded(index))
        _model->refreshFolder(index);
    else
        _setUserExpanded(index, true);
}

// ---- Menus -----------------------------------------------------------------------------------

void FileTreeView::_showRowMenu(const QModelIndex &index, const QPoint &globalPosition)
{
    const TreeNode *node = _model->nodeAt(index);
    if (!node || node->isPlaceholder())
        return;
    const QString path = node->path();
    const QString name = node->name;
    QPointer<FileTreeView> self(this);
    // One callback serves all three places below that take one. It goes through the workspace, as
    // a change to an entry may concern more than this tree.
    const auto reloadWorkspace = [self] {
        if (self)
            self->_requestWorkspaceReload();
    };

    QList<ContextMenuItem> items;
    if (node->isFolder()) {
        // The new-item entries, then the folder's own: each list ends its part with its "Paste".
        items = CommonContextMenuItems::getNewItemMenuItems(
            this, panelMenuHooks(),
            [self, path] {
                if (self)
                    self->_expandAndList(path);
            },
            path);
        items.append(ContextMenuDivider());
        items.append(CommonContextMenuItems::getFolderOperationMenuItems(
            this, panelMenuHooks(), name, path, reloadWorkspace, reloadWorkspace, reloadWorkspace));
    } else {
        items = CommonContextMenuItems::getFileOperationMenuItems(this, panelMenuHooks(), name, path, reloadWorkspace,
                                                                  reloadWorkspace, reloadWorkspace);
        items.append(ContextMenuDivider());
        // Choosing this opens a second menu in the same place. Its entries hold only the path and
        // type and look up the content panel when clicked, so they don't need the view.
        items.append(ContextMenuItem{QStringLiteral("Open As:"), [self, path, globalPosition] {
                                         if (!self)
                                             return;
                                         QList<ContextMenuItem> types;
                                         for (const FileType type : kChoosableFileTypes) {
                                             types.append(ContextMenuItem{displayName(type), [path, type] {
                                                                              if (auto *content =
                                                                                      serviceLocator().get<ContentPanel>())
                                                                                  content->loadContentAs(path, type);
                                                                          }});
                                         }
                                         ContextMenu::show(self, globalPosition, types);
                                     }});
    }
    emit rowMenuRequested(index, globalPosition);
    ContextMenu::show(this, globalPosition, items);
}

// Asks the workspace panel to reload, and reloads this tree directly only when there is no
// workspace or the view is not inside it. A view within the workspace thus relies on the
// workspace's reload and is not listed twice.
void FileTreeView::_requestWorkspaceReload()
{
    auto *workspace = serviceLocator().get<WorkspacePanel>();
    if (workspace)
        workspace->reloadWorkSpace();
    if (!workspace || !workspace->isAncestorOf(this))
        reload();
}

// ---- Dragging rows ---------------------------------------------------------------------------

void FileTreeView::_startDrag(const QModelIndex &index)
{
    // Runs the whole drag: exec has its own event loop and returns only after the drop or cancel.
    // The flag is set first, so that a long press or release handled meanwhile does nothing more
    // with this press.
    const TreeNode *node = _model->nodeAt(index);
    if (!node || node->isPlaceholder())
        return;
    _press.dragStarted = true;
    QPointer<FileTreeView> self(this);
    auto *drag = new QDrag(this);
    drag->setMimeData(FileTreeDrag::mimeDataFor({node->path(), node->isFolder()}));
    const QPixmap image = _delegate->dragImage(index);
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(QPoint(int(24 * image.devicePixelRatio()), image.height() / 2));
    }
    drag->exec(Qt::MoveAction);
    // The drop may have led to the view's destruction; the clean-up below touches members and must
    // not run then.
    if (!self)
        return;
    // The release that ends a drag may never reach mouseReleaseEvent, so the press is cleared
    // here.
    _press = {};
    _setDropTarget({});
    _autoScrollTimer->stop();
}

// Tells whether a drop on this row is taken by the tree. A folder takes any entry but itself; a
// file row stands for the folder it lies in, which dropEvent works out. An invalid row, a
// placeholder or an empty path is refused.
bool FileTreeView::_acceptsEntryAt(const QModelIndex &index, const QString &entryPath) const
{
    const TreeNode *node = index.isValid() ? _model->nodeAt(index) : nullptr;
    if (!node || node->isPlaceholder() || entryPath.isEmpty())
        return false;
    if (node->isFolder())
        return node->path() != entryPath;
    return node->kind == TreeNode::Kind::file;
}

void FileTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering goes through the same checks as moving, so the first position already decides
    // whether the drag is accepted.
    if (FileTreeDrag::movedEntry(event) || event->mimeData()->hasUrls())
        dragMoveEvent(event);
    else
        event->ignore();
}

void FileTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint position = event->position().toPoint();
    // The scroll zone is 24 pixels, or a quarter of the height in a low view. At a height of 400,
    // y below 24 scrolls up and y above 376 scrolls down; at a height of 60 the zones are 15
    // pixels each, leaving a resting area between them.
    const int edge = qMin(24, viewport()->height() / 4);
    _autoScrollStep = position.y() < edge ? -8 : position.y() > viewport()->height() - edge ? 8 : 0;
    if (_autoScrollStep != 0 && !_autoScrollTimer->isActive())
        _autoScrollTimer->start();
    else if (_autoScrollStep == 0)
        _autoScrollTimer->stop();

    if (const auto entry = FileTreeDrag::movedEntry(event)) {
        const QModelIndex index = rowAt(position);
        // Hovering is tracked during a drag too, so a closed folder opens under the pointer and an
        // entry can be taken further down the tree.
        _setHovered(index);
        if (_acceptsEntryAt(index, entry->path)) {
            _setDropTarget(index);
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            // Not ours: the panel around the tree may take it.
            _setDropTarget({});
            event->ignore();
        }
        return;
    }
    // Files from the operating system land in the root folder, wherever on the rows they fall.
    if (event->mimeData()->hasUrls() && indexAt(position).isValid()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void FileTreeView::dragLeaveEvent(QDragLeaveEvent *event)
{
    _autoScrollTimer->stop();
    _setDropTarget({});
    _setHovered({});
    event->accept();
}

// Runs on its timer with the step from the last drag move, so scrolling goes on while the pointer
// rests near an edge.
void FileTreeView::_autoScroll()
{
    if (_autoScrollStep == 0) {
        _autoScrollTimer->stop();
        return;
    }
    verticalScrollBar()->setValue(verticalScrollBar()->value() + _autoScrollStep);
}

void FileTreeView::dropEvent(QDropEvent *event)
{
    _autoScrollTimer->stop();
    _setDropTarget({});
    const QPoint position = event->position().toPoint();
    if (const auto entry = FileTreeDrag::movedEntry(event)) {
        const QModelIndex index = rowAt(position);
        // The row is checked again, as the tree may have scrolled or changed since the last move
        // event.
        if (!_acceptsEntryAt(index, entry->path)) {
            event->ignore();
            return;
        }
        const TreeNode *node = _model->nodeAt(index);
        const QString name = baseName(entry->path);
        if (node->isFolder()) {
            runDetached(_moveEntry(entry->path, node->path() + u'/' + name, QStringLiteral("Error moving item: ")),
                        QStringLiteral("dropping on a folder row"));
        } else if (!entry->isFolder) {
            // The entry keeps its name and goes beside the file it was dropped on: "/r/b/y.txt"
            // dropped on "/r/a/x.txt" becomes "/r/a/y.txt".
            runDetached(_moveEntry(entry->path, parentFolder(node->path()) + u'/' + name,
                                   QStringLiteral("Error moving file: ")),
                        QStringLiteral("dropping on a file row"));
        } // a folder dropped on a file row stays where it is
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    if (event->mimeData()->hasUrls() && indexAt(position).isValid()) {
        runDetached(_copyDroppedFiles(event->mimeData()->urls(), rootFolder()),
                    QStringLiteral("dropping files on the tree"));
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

// The strings are taken by value: the coroutine goes on after dropEvent has returned, and
// references to that method's locals would no longer hold. The reload follows only a reported
// success.
QCoro::Task<> FileTreeView::_moveEntry(QString entry, QString newPath, QString errorPrefix)
{
    // Dropping an entry into the folder that already holds it moves nothing.
    QCoro::Task<bool> moving = moveEntryOrReport(entry, newPath, errorPrefix);
    const bool moved = co_await guarded(this, moving);
    if (moved)
        _requestWorkspaceReload();
}

// Works in two passes. The first picks the files and counts the name clashes, so that the answers
// object knows their number before the first question; the second places and copies the files one
// after another. The parameters are copies, as the drop event is gone by the time the later steps
// run.
QCoro::Task<> FileTreeView::_copyDroppedFiles(QList<QUrl> urls, QString rootFolder)
{
    logLine(QStringLiteral("Root drop target triggered!"));
    try {
        // Only files are copied; folders and anything not local are skipped. A file dropped
        // from the root folder itself is there already.
        QStringList sources;
        int clashes = 0;
        for (const QUrl &url : urls) {
            const QString source = url.toLocalFile();
            if (!url.isLocalFile() || !QFileInfo(source).isFile())
                continue;
            const QString target = rootFolder + u'/' + baseName(source);
            if (EntryCopy::isSameEntry(source, target))
                continue;
            sources << source;
            if (EntryCopy::clashes(source, target))
                ++clashes;
        }
        EntryCopy::Answers answers(NameClashDialog::questionFor(this), clashes);
        const EntryCopy::FreeName numberedName = [](const QString &source, const QString &folder) {
            return EntryCopy::numberedFreePath(folder, baseName(source));
        };
        for (const QString &source : sources) {
            QCoro::Task<std::optional<EntryCopy::Placement>> placing = answers.place(source, rootFolder, numberedName);
            const std::optional<EntryCopy::Placement> place = co_await guarded(this, placing);
            // Without a placement this file is left out, and the loop goes on with the next.
            if (!place)
                continue;
            QCoro::Task<> copying = EntryCopy::copyInBackground(source, place->target, false, place->replace);
            co_await guarded(this, copying);
        }
        // One reload after the loop covers all the files, rather than one for each.
        _requestWorkspaceReload();
    } catch (const std::exception &error) {
        // An exception from any file ends the loop, so those after it are not copied.
        FileManager::instance().showSnackBar(QStringLiteral("Error copying files: ") + errorText(error), true);
    }
}

// ---- Model resets and listings ---------------------------------------------------------------

void FileTreeView::_collectExpanded(const QModelIndex &parent, QSet<QString> &paths) const
{
    // Goes down only into expanded folders: a folder that is open inside a closed one is not
    // collected. Stopping at the first row that is no folder saves walking long file lists, and
    // holds only while the model keeps folders ahead of the rest.
    const int rows = _model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = _model->index(row, 0, parent);
        const TreeNode *node = _model->nodeAt(index);
        if (!node->isFolder())
            break; // folders come first
        if (isExpanded(index)) {
            paths.insert(node->path());
            _collectExpanded(index, paths);
        }
    }
}

QSet<QString> FileTreeView::_expandedFolderPaths() const
{
    QSet<QString> paths;
    _collectExpanded({}, paths);
    return paths;
}

// Puts the view's state back after the model has swapped its tree: first the expansion, then the
// current row, then the scroll position. The order matters, because both open folders and a change
// of the current row can move the contents.
void FileTreeView::_onTreeReplaced(bool expandAllFolders, const QSet<QString> &expandFolders)
{
    _restoringExpansion = true;
    if (expandAllFolders) {
        expandAll();
    } else {
        QStringList folders(expandFolders.begin(), expandFolders.end());
        // A parent's path is shorter than those below it, so sorting by length opens "/r/a" before
        // "/r/a/b".
        std::sort(folders.begin(), folders.end(),
                  [](const QString &a, const QString &b) { return a.size() < b.size(); });
        for (const QString &folder : folders) {
            const QModelIndex index = _model->indexForPath(folder);
            // A folder that has no row in the new tree gives an invalid index and is passed over.
            if (index.isValid())
                setExpanded(index, true);
        }
    }
    _restoringExpansion = false;
    if (!currentIndex().isValid() && !_currentPath.isEmpty())
        setCurrentIndex(_model->indexForPath(_currentPath));
    _ensureCurrentRow();
    // A value of -1 means that no scroll position is waiting; 0 is a real request for the top,
    // used for new search hits.
    if (_scrollAfterReplace >= 0) {
        // The view lays out its rows lazily. Without forcing it here, the scroll bar could still
        // have its old range and cut the value down to that.
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(_scrollAfterReplace);
        _scrollAfterReplace = -1;
    }
}

// Turns the spinner by 30 degrees a tick, so at 50 ms a full turn takes 12 ticks or 600 ms. It
// repaints only when a loading row is in view.
void FileTreeView::_onSpinnerTick()
{
    _spinnerAngle = (_spinnerAngle + 30) % 360;
    bool loadingShown = false;
    // Walks down the middle of the viewport one row height at a time. sizeHintForRow gives -1 when
    // there is no such row, and the minimum of 1 keeps the loop moving forward.
    const int step = qMax(1, sizeHintForRow(0));
    for (int y = 0; y < viewport()->height() && !loadingShown; y += step) {
        const TreeNode *node = _model->nodeAt(indexAt(QPoint(viewport()->width() / 2, y)));
        loadingShown = node && node->placeholder == TreeNode::Placeholder::loading;
    }
    if (loadingShown)
        viewport()->update();
    else if (!_model->isBusy())
        _spinnerTimer->stop();
}

// Follows whichever content panel is registered and keeps _currentFile in step with it. When the
// panel changes, the old one's connections to this view are dropped before the new one is
// connected, so its signals no longer reach the view.
void FileTreeView::_watchContentPanel()
{
    auto *content = serviceLocator().get<ContentPanel>();
    if (content != _contentPanel) {
        if (_contentPanel)
            disconnect(_contentPanel, nullptr, this, nullptr);
        _contentPanel = content;
        if (content) {
            connect(content, &ContentPanel::contentChanged, this, [this] {
                const QString file = _contentPanel ? _contentPanel->currentFile() : QString();
                _currentFile = file.isEmpty() ? QString() : QDir::cleanPath(file);
                viewport()->update();
            });
        }
    }
    const QString file = content ? content->currentFile() : QString();
    // Cleaned in the same way as the root folder, because isCurrentFile compares it with node
    // paths character by character. No open file, or no panel, leaves it empty, and then no row is
    // marked.
    _currentFile = file.isEmpty() ? QString() : QDir::cleanPath(file);
}
