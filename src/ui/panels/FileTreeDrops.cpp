// Dragging and dropping on the tree: rows dragged onto folder and file rows move their entries,
// files dropped from the operating system are copied into the root folder, and the rows scroll
// while a drag nears the top or bottom edge.
#include "FileTreeView.h"

#include "ui/panels/FileTreeDelegate.h"
#include "ui/panels/FileTreeDrag.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/PanelMenuHooks.h"
#include "core/storage/EntryCopy.h"
#include "core/storage/FileManager.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "ui/widgets/Guarded.h"
#include "ui/widgets/NameClashDialog.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>

namespace {
QString baseName(const QString &path)
{
    return QFileInfo(path).fileName();
}
} // namespace

// Runs the drag of one row from start to end, then clears what it left behind. The data carries
// the path and the folder flag, which movedEntry reads back at the drop.
void FileTreeView::_startDrag(const QModelIndex &index)
{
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
    // exec handles events until the drag ends, and the view may be destroyed meanwhile; no member
    // may be touched before this test.
    if (!self)
        return;
    // A drag can end outside the view with no drop event here, so press, mark and scrolling are
    // cleared in any case.
    _press = {};
    _setDropTarget({});
    _autoScrollTimer->stop();
}

// Asked by both dragMoveEvent and dropEvent, so the two agree on which rows take an entry. A
// folder row takes any path but its own; a file row takes files and folders alike, though
// dropEvent then leaves a folder in place.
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
    // The first position gets the same answer as later moves, as an enter event is a move event
    // too.
    if (FileTreeDrag::movedEntry(event) || event->mimeData()->hasUrls())
        dragMoveEvent(event);
    else
        event->ignore();
}

void FileTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint position = event->position().toPoint();
    // The scrolling bands are 24 pixels high, or a quarter of a low viewport: a height of 60 gives
    // 15.
    const int edge = qMin(24, viewport()->height() / 4);
    _autoScrollStep = position.y() < edge ? -8 : position.y() > viewport()->height() - edge ? 8 : 0;
    // Started only when idle, as starting a running timer again would put off its next tick with
    // each move.
    if (_autoScrollStep != 0 && !_autoScrollTimer->isActive())
        _autoScrollTimer->start();
    else if (_autoScrollStep == 0)
        _autoScrollTimer->stop();

    if (const auto entry = FileTreeDrag::movedEntry(event)) {
        const QModelIndex index = rowAt(position);
        // Hover is set from here because Qt sends no mouse moves during a drag.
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
        // Folders and addresses that are not local are accepted here as well; _copyDroppedFiles
        // skips them later.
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

void FileTreeView::_autoScroll()
{
    if (_autoScrollStep == 0) {
        _autoScrollTimer->stop();
        return;
    }
    verticalScrollBar()->setValue(verticalScrollBar()->value() + _autoScrollStep);
}

// Reads the entry again, as it may have left the disk since the last move. The work runs detached,
// so the event is accepted before the outcome of the move or copy is known.
void FileTreeView::dropEvent(QDropEvent *event)
{
    _autoScrollTimer->stop();
    _setDropTarget({});
    const QPoint position = event->position().toPoint();
    if (const auto entry = FileTreeDrag::movedEntry(event)) {
        const QModelIndex index = rowAt(position);
        if (!_acceptsEntryAt(index, entry->path)) {
            event->ignore();
            return;
        }
        const TreeNode *node = _model->nodeAt(index);
        const QString name = baseName(entry->path);
        // Dropping /w/a/n.txt on the folder /w/b asks for /w/b/n.txt; dropping it on the file
        // /w/b/m.txt gives the same path, built from that file's folder.
        if (node->isFolder()) {
            runDetached(_moveEntry(entry->path, node->path() + u'/' + name, QStringLiteral("Error moving item: ")),
                        QStringLiteral("dropping on a folder row"));
        } else if (!entry->isFolder) {
            runDetached(_moveEntry(entry->path, QFileInfo(node->path()).path() + u'/' + name,
                                   QStringLiteral("Error moving file: ")),
                        QStringLiteral("dropping on a file row"));
        } // a folder dropped on a file row stays where it is
        // Reached for the folder left in place too: accepting it keeps the panel around the tree
        // from taking the drop.
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    if (event->mimeData()->hasUrls() && indexAt(position).isValid()) {
        // The list and the folder are passed by value, since the coroutine can outlive the event.
        runDetached(_copyDroppedFiles(event->mimeData()->urls(), rootFolder()),
                    QStringLiteral("dropping files on the tree"));
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

QCoro::Task<> FileTreeView::_moveEntry(QString entry, QString newPath, QString errorPrefix)
{
    // Dropping an entry into the folder that already holds it moves nothing.
    QCoro::Task<bool> moving = moveEntryOrReport(_hooks, entry, newPath, errorPrefix);
    const bool moved = co_await guarded(this, moving);
    // Without a move the rows are still right, so no reload is asked for.
    if (moved)
        emit reloadRequested();
}

// Works in two passes: the first picks the files and counts name clashes, as the answers object
// takes the number up front; the second settles a place for each file and copies it before going
// on to the next. An exception ends the loop with a message and no reload, while files copied
// before it stay.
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
            if (!place)
                continue;
            QCoro::Task<> copying = EntryCopy::copyInBackground(source, place->target, false, place->replace);
            co_await guarded(this, copying);
        }
        // Sent once after the loop, even when no file was copied.
        emit reloadRequested();
    } catch (const std::exception &error) {
        FileManager::instance().showSnackBar(QStringLiteral("Error copying files: ") + errorText(error), true);
    }
}
