// The tree under the pointer: presses, clicks and long presses, the hovered row and the folder
// that expands after resting on it, and right-clicks.
#include "FileTreeView.h"

#include "ui/panels/FileTreeModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QTimer>

bool FileTreeView::viewportEvent(QEvent *event)
{
    // No mouse move reaches the viewport once the pointer is outside, so the hover has to be
    // cleared here.
    if (event->type() == QEvent::Leave)
        _setHovered({});
    return QTreeView::viewportEvent(event);
}

void FileTreeView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons stop here and do not reach QTreeView, so its own press handling does not run.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    _press = {};
    _press.active = true;
    _press.index = rowAt(event->position().toPoint());
    _press.position = event->position().toPoint();
    // The long press is timed only over a row; a press on empty space is still recorded so that
    // the release can end it.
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
    // Movement below the system's drag distance still counts as a click. A press that began on
    // empty space drags nothing and falls through to the hover.
    if (_press.active && (event->buttons() & Qt::LeftButton) && !_press.dragStarted &&
        (position - _press.position).manhattanLength() >= QApplication::startDragDistance()) {
        _longPressTimer->stop();
        if (_press.index.isValid()) {
            _startDrag(_press.index);
            return;
        }
    }
    _setHovered(rowAt(position));
    event->accept();
}

void FileTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_press.active) {
        event->accept();
        return;
    }
    _longPressTimer->stop();
    const Press press = _press;
    // Cleared before _clickRow, so that whatever the click sets off finds no press in progress.
    _press = {};
    const QModelIndex released = rowAt(event->position().toPoint());
    // A click needs press and release on the same row, with neither a drag nor a long press in
    // between.
    if (!press.dragStarted && !press.longPressFired && press.index.isValid() && released == press.index)
        _clickRow(released, event->modifiers());
    event->accept();
}

void FileTreeView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard the pointer's position says nothing about the row meant, so the current
    // row is used.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        _showCurrentRowMenu();
        event->accept();
        return;
    }
    const QModelIndex index = rowAt(event->pos());
    const TreeNode *node = _model->nodeAt(index);
    // The index is tested as well as the node because nodeAt returns the root for empty space.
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
    // Set before the menu opens, so that the release that follows does not also click the row.
    _press.longPressFired = true;
    _showRowMenu(_press.index, viewport()->mapToGlobal(visualRect(_press.index).center()));
}

void FileTreeView::_setHovered(const QModelIndex &index)
{
    const TreeNode *node = _model->nodeAt(index);
    const QModelIndex row = (index.isValid() && node && !node->isPlaceholder()) ? index : QModelIndex();
    // Moving within one row ends here without restarting the timer, so the wait counts from
    // entering the row.
    if (row == _hovered)
        return;
    const QModelIndex previous = _hovered;
    _hovered = row;
    // Both rows are repainted: the old one loses its highlight and the new one gains it.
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
    // visualRect leaves out the indentation, so the update is widened to the full width of the
    // viewport.
    viewport()->update(QRect(0, rect.top(), viewport()->width(), rect.height()));
}

void FileTreeView::_onHoverTimeout()
{
    const TreeNode *node = _model->nodeAt(_hovered);
    if (!_hovered.isValid() || !node || !node->isFolder())
        return;
    // Folders are already shown expanded in a search, so the hover changes no row and only records
    // the path.
    if (_model->isSearching()) {
        _expandedBeforeSearch.insert(node->path());
        return;
    }
    // Resting on a folder can open it but does not close one that is open.
    if (!isExpanded(_hovered))
        _setUserExpanded(_hovered, true);
}
