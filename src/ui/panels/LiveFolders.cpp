/*
 * Turns changes in what the tree shows into a set of folders to watch, and changes on disk into
 * refreshes of the matching rows. Tree and model signals start a timer that leads to _updateWatch;
 * reports from the watch go to _onFoldersChanged, which notes the top row and starts the listings.
 * The model's idle signal closes the circle: it puts the scroll position back, expands waiting
 * folders and renews the watch.
 */
#include "LiveFolders.h"

#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"

#include <QScrollBar>
#include <algorithm>

namespace {
bool isConfigFolder(const QString &folder)
{
    return folder.endsWith(QStringLiteral("/.config"));
}
} // namespace

LiveFolders::LiveFolders(FileTreeView *tree) : QObject(tree), _tree(tree)
{
    setObjectName(QStringLiteral("liveFolders"));
    _watchUpdate.setSingleShot(true);
    // An interval of 0 fires on the next turn of the event loop, so a run of expand and collapse
    // signals ends in one watch update.
    _watchUpdate.setInterval(0);
    connect(&_watchUpdate, &QTimer::timeout, this, &LiveFolders::_updateWatch);
    connect(&_watch, &FolderWatch::foldersChanged, this, &LiveFolders::_onFoldersChanged);

    // The tree must already have its model when this object is made.
    FileTreeModel *model = tree->treeModel();
    connect(tree, &QTreeView::expanded, this, &LiveFolders::_scheduleWatchUpdate);
    connect(tree, &QTreeView::collapsed, this, &LiveFolders::_scheduleWatchUpdate);
    connect(model, &QAbstractItemModel::modelReset, this, &LiveFolders::_scheduleWatchUpdate);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &LiveFolders::_scheduleWatchUpdate);
    connect(model, &FileTreeModel::treeReplaced, this, &LiveFolders::_scheduleWatchUpdate);
    connect(model, &FileTreeModel::idle, this, &LiveFolders::_onIdle);
}

void LiveFolders::expandFolders(const QSet<QString> &folders)
{
    _pendingExpand.unite(folders);
    _expandPending();
}

void LiveFolders::_scheduleWatchUpdate()
{
    if (!_watchUpdate.isActive())
        _watchUpdate.start();
}

void LiveFolders::_updateWatch()
{
    QSet<QString> folders;
    const QString root = _tree->rootFolder();
    if (!root.isEmpty()) {
        // The root goes in before the filter below, so it is watched whatever its name.
        folders.insert(root);
        // A search shows every folder it walked expanded, and each change would search the
        // whole workspace again: only the root is followed then.
        if (!_tree->treeModel()->isSearching())
            for (const QString &folder : _tree->expandedFolders())
                if (!isConfigFolder(folder))
                    folders.insert(folder);
    }
    _watch.setFolders(folders);
}

void LiveFolders::_onFoldersChanged(const QSet<QString> &folders)
{
    FileTreeModel *model = _tree->treeModel();
    if (model->isSearching()) {
        // The search looks again; its rows are replaced as a whole.
        _tree->reload();
        emit changedOnDisk(folders);
        return;
    }
    _anchorPath.clear();
    QScrollBar *scroll = _tree->verticalScrollBar();
    // At the very top no anchor is taken, so the view stays there and new first rows come into
    // sight.
    if (scroll->value() > 0) {
        const QModelIndex top = _tree->indexAt(QPoint(_tree->viewport()->width() / 2, 0));
        if (top.isValid()) {
            _anchorPath = top.data(FileTreeModel::PathRole).toString();
            // Zero or negative, as the top row may be partly scrolled out.
            _anchorOffset = _tree->visualRect(top).top();
        }
    }
    for (const QString &folder : folders) {
        if (folder == model->rootFolder()) {
            // An invalid index stands for the root, which has no row of its own.
            model->refreshFolder({});
            continue;
        }
        const QModelIndex index = model->indexForPath(folder);
        if (index.isValid() && _tree->isExpanded(index))
            model->refreshFolder(index);
    }
    // With no listing under way the anchor has nothing to wait for; left set, it would shift the
    // view at some later idle signal.
    if (!model->isBusy())
        _anchorPath.clear();
    emit changedOnDisk(folders);
}

void LiveFolders::_onIdle()
{
    _restoreAnchor();
    _expandPending();
    _scheduleWatchUpdate();
}

void LiveFolders::_restoreAnchor()
{
    if (_anchorPath.isEmpty())
        return;
    // Taking the path out clears it, so one refresh moves the view at most once.
    const QModelIndex anchor = _tree->treeModel()->indexForPath(std::exchange(_anchorPath, {}));
    if (!anchor.isValid())
        return;
    // If the row stood at -6 and is now at 42, moved is 48 and the bar goes 48 further. This takes
    // the bar to count in pixels.
    const int moved = _tree->visualRect(anchor).top() - _anchorOffset;
    if (moved != 0)
        _tree->verticalScrollBar()->setValue(_tree->verticalScrollBar()->value() + moved);
}

void LiveFolders::_expandPending()
{
    if (_pendingExpand.isEmpty())
        return;
    FileTreeModel *model = _tree->treeModel();
    QStringList folders(_pendingExpand.begin(), _pendingExpand.end());
    // A parent's path is shorter than those below it, so sorting by length puts parents first. A
    // child not yet listed has no index and stays pending until the next idle signal.
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() < b.size(); });
    bool expandedOne = false;
    for (const QString &folder : folders) {
        const QModelIndex index = model->indexForPath(folder);
        if (!index.isValid() || model->nodeAt(index)->kind != TreeNode::Kind::folder)
            continue;
        _pendingExpand.remove(folder);
        if (!_tree->isExpanded(index)) {
            _tree->setExpanded(index, true);
            expandedOne = true;
        }
    }
    // Nothing more is coming: what is still missing is not there any more.
    if (!expandedOne && !model->isBusy())
        _pendingExpand.clear();
}
