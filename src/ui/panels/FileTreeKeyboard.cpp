// The tree from the keyboard: moving the current row, stepping in and out of folders, the
// shortcuts for renaming, deleting and the row menu, and the focus ring's place.
#include "FileTreeView.h"

#include "ui/panels/FileTreeModel.h"
#include "core/util/Detached.h"
#include "ui/widgets/CommonContextMenuItems.h"

#include <QKeyEvent>

// A key with a case here is accepted at the end even when it changed nothing, so it does not
// travel on to the parent widget. The early returns leave that decision to QTreeView.
void FileTreeView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    const TreeNode *node = _model->nodeAt(current);
    const bool onRow = node && !node->isPlaceholder();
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
            runDetached(CommonContextMenuItems::renameEntry(this, _hooks, node->name, node->path(), !node->isFolder(),
                                                            _reloadRequester()),
                        QStringLiteral("renaming from the keyboard"));
        break;
    case Qt::Key_Delete:
        if (onRow)
            runDetached(CommonContextMenuItems::deleteEntry(this, _hooks, node->name, node->path(), _reloadRequester()),
                        QStringLiteral("deleting from the keyboard"));
        break;
    case Qt::Key_Menu:
        _showCurrentRowMenu();
        break;
    case Qt::Key_F10:
        if (!(event->modifiers() & Qt::ShiftModifier))
            return QTreeView::keyPressEvent(event);
        _showCurrentRowMenu();
        break;
    default:
        return QTreeView::keyPressEvent(event);
    }
    event->accept();
}

void FileTreeView::_stepIn(const QModelIndex &index)
{
    const TreeNode *node = _model->nodeAt(index);
    if (!node || !node->isFolder())
        return;
    // The first press opens a closed folder and keeps the current row; the next one moves to its
    // first child. An open folder may still be waiting for its rows, hence the row count check.
    if (!isShownExpanded(index))
        _setUserExpanded(index, true);
    else if (_model->rowCount(index) > 0)
        setCurrentIndex(_model->index(0, 0, index));
}

void FileTreeView::_stepOut(const QModelIndex &index)
{
    const TreeNode *node = _model->nodeAt(index);
    if (!node)
        return;
    // With a file in src/ui current, Left goes to ui, then closes ui, then goes to src. During a
    // search nothing is closed, so Left moves straight up. A top-level row has no valid parent
    // index and stays current.
    if (node->isFolder() && isShownExpanded(index) && !_model->isSearching())
        _setUserExpanded(index, false);
    else if (index.parent().isValid())
        setCurrentIndex(index.parent());
}

// Without the focus nothing is chosen: focusInEvent does that later and tries the open file's row
// first.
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
    // Scrolling comes first because visualRect depends on the scroll position; a row out of view
    // would put the menu outside the viewport.
    scrollTo(current);
    const QRect row = visualRect(current);
    _showRowMenu(current, viewport()->mapToGlobal(QPoint(row.left() + 16, row.bottom())));
}

void FileTreeView::focusInEvent(QFocusEvent *event)
{
    // The keyboard starts on the open file's row when it is shown, else on the first row.
    if (!currentIndex().isValid() && !_currentFile.isEmpty())
        setCurrentIndex(_model->indexForPath(_currentFile));
    // QAbstractItemView picks a current row itself when there is none, so the open file's row has
    // to be set before this call.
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
    // A path stays usable after a model reset, which an index does not. Placeholder rows leave the
    // last path in place.
    if (const TreeNode *node = _model->nodeAt(current); node && !node->isPlaceholder())
        _currentPath = node->path();
    viewport()->update();
}
