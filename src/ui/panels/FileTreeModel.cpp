/*
 * Holds the node tree behind the file view and answers the view's queries from it. A request
 * copies the root, search text and settings, works on another thread and resumes in a coroutine,
 * which either merges the result level by level or replaces the whole tree. Late results are
 * dropped by _treeJobs for whole-tree jobs, and by an epoch plus a ticket per path for single
 * folders. Indexes carry raw node pointers, so nodes are attached and detached between the model's
 * begin and end calls and freed only after them.
 */
#include "FileTreeModel.h"

#include "core/storage/ContentSearchJob.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"

#include <QPointer>
#include <QThreadPool>

namespace {
// A level listed on a worker thread: its nodes, or one error placeholder.
struct LevelResult {
    std::vector<std::unique_ptr<TreeNode>> nodes;
};

// One level of folder, read on a worker thread; a failure becomes the error placeholder.
std::shared_ptr<LevelResult> listLevel(const QString &path, bool showConfigFiles)
{
    // The nodes are move-only; the shared_ptr around them gives the job a result that can be
    // copied.
    auto result = std::make_shared<LevelResult>();
    try {
        result->nodes =
            TreeSearch::nodesOf(TreeSearch::sortAndFilterEntities(TreeSearch::listFolder(path), showConfigFiles));
    } catch (const std::exception &error) {
        // The error has to stand alone, because _mergeLevel recognises a placeholder level by its
        // single row.
        result->nodes.clear();
        result->nodes.push_back(TreeNode::makePlaceholder(TreeNode::Placeholder::error, errorText(error)));
    }
    return result;
}

bool keyLess(const TreeNode &a, const TreeNode &b)
{
    // When neither of two nodes is less than the other, _mergeLevel takes them for the same row.
    // This order must therefore match the one sortAndFilterEntities produces.
    return TreeSearch::lessThan(a.isFolder(), a.name, b.isFolder(), b.name);
}

bool isLonePlaceholder(const std::vector<std::unique_ptr<TreeNode>> &nodes)
{
    return nodes.size() == 1 && nodes.front()->isPlaceholder();
}

// Freeing a large tree takes a while; let a worker thread do it.
void disposeLater(std::vector<std::unique_ptr<TreeNode>> nodes)
{
    if (nodes.empty())
        return;
    // A lambda that owned the unique_ptrs directly could not be copied, as a std::function
    // requires; a shared_ptr to the vector can be.
    auto doomed = std::make_shared<std::vector<std::unique_ptr<TreeNode>>>(std::move(nodes));
    QThreadPool::globalInstance()->start([doomed]() mutable { doomed.reset(); });
}

void disposeLater(std::unique_ptr<TreeNode> node)
{
    std::vector<std::unique_ptr<TreeNode>> nodes;
    if (node)
        nodes.push_back(std::move(node));
    disposeLater(std::move(nodes));
}
} // namespace

FileTreeModel::FileTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

FileTreeModel::~FileTreeModel()
{
    // The worker holds its own reference to the flag, so setting it is valid even if the job
    // outlasts the model. A coroutine that resumes later finds its QPointer null and stops.
    if (_treeCancel)
        _treeCancel->store(true);
}

bool FileTreeModel::isBusy() const
{
    // The content search is not part of _pendingJobs, so it is asked separately.
    return _pendingJobs > 0 || (_contentJob && !_contentJob->isFinished());
}

bool FileTreeModel::_readShowConfigFiles() const
{
    // The setting comes from a function supplied from outside. If it throws, or is empty and so
    // throws std::bad_function_call, config files count as hidden and the listing still goes
    // ahead.
    try {
        return _showConfigFiles();
    } catch (const std::exception &) {
        return false;
    }
}

void FileTreeModel::setRootFolder(const QString &folder)
{
    // _startTreeJob cancels as well, but it is not reached when the new folder is empty.
    if (_treeCancel)
        _treeCancel->store(true);
    beginResetModel();
    std::unique_ptr<TreeNode> old = std::move(_root);
    _rootFolder = folder;
    _rowsShowSearch = false;
    _folderTickets.clear();
    // Folder jobs still running carry the old epoch, so their results are dropped even if the same
    // path exists under the new root.
    ++_epoch;
    if (!folder.isEmpty())
        _root = TreeNode::make(folder, TreeNode::Kind::folder);
    endResetModel();
    // Freed only after endResetModel: until then views may hold indexes that point into the old
    // tree.
    disposeLater(std::move(old));
    // A plain listing merges into the still empty root. A search must go through _replaceTree,
    // which sets _rowsShowSearch and tells the view to expand the folders.
    if (_root)
        _startTreeJob(isSearching(), {}, !isSearching());
}

void FileTreeModel::setSearchText(const QString &text, const QSet<QString> &expandedFolders)
{
    if (text == _searchText)
        return;
    // Stored even without a root, so that a later setRootFolder starts with this search.
    _searchText = text;
    if (!_root)
        return;
    // Both cases replace the rows instead of merging: search rows and a plain listing are
    // different trees, and treeReplaced carries the folders to expand again.
    if (isSearching())
        _startTreeJob(true, {}, false);
    else
        _startTreeJob(false, expandedFolders, false);
}

void FileTreeModel::reload(const QSet<QString> &expandedFolders)
{
    if (!_root)
        return;
    // The plain listing asks for a merge, but if the rows still show a search whose text was just
    // cleared, _runTreeJob replaces them anyway.
    if (isSearching())
        _startTreeJob(true, {}, false);
    else
        _startTreeJob(false, expandedFolders, true);
}

void FileTreeModel::refreshFolder(const QModelIndex &folder)
{
    TreeNode *node = nodeAt(folder);
    // Search rows hold matches, not whole levels; merging a listing into them would bring in
    // entries that do not match.
    if (!node || !node->isFolder() || _rowsShowSearch)
        return;
    // A folder not yet listed is read when it is expanded, and one in the listing state already
    // has a job.
    if (node->listing == TreeNode::Listing::listed)
        _startFolderJob(node);
}

void FileTreeModel::_startTreeJob(bool search, const QSet<QString> &expandedFolders, bool mergeIntoRows)
{
    if (_treeCancel)
        _treeCancel->store(true);
    // Each job gets a flag of its own. Resetting the shared one to false would let the cancelled
    // worker carry on.
    _treeCancel = std::make_shared<std::atomic<bool>>(false);
    // Local copies, because the lambda below runs on a worker thread and must not read members
    // that the UI thread can change.
    const QString root = _rootFolder;
    const QString text = _searchText;
    const bool showConfigFiles = _readShowConfigFiles();
    const TreeSearch::CancelFlag cancel = _treeCancel;
    _stopContentSearch();

    // Taken back in _jobFinished, also for a job whose result is dropped because a later one
    // followed.
    ++_pendingJobs;
    const TreeWork build = [=]() -> std::shared_ptr<TreeNode> {
        std::unique_ptr<TreeNode> tree = search ? TreeSearch::searchTree(root, text, showConfigFiles, cancel)
                                                : TreeSearch::listTree(root, expandedFolders, showConfigFiles, cancel);
        return std::shared_ptr<TreeNode>(std::move(tree));
    };
    runDetached(_runTreeJob(build, search, expandedFolders, mergeIntoRows, showConfigFiles),
                QStringLiteral("the file tree's listing"));
}

// The parameters are taken by value since the coroutine outlives the call that starts it;
// references to the caller's arguments would dangle after the first suspension.
QCoro::Task<> FileTreeModel::_runTreeJob(TreeWork build, bool search, QSet<QString> expandedFolders, bool mergeIntoRows,
                                         bool showConfigFiles)
{
    QPointer<FileTreeModel> self(this);
    QCoro::Task<std::optional<std::shared_ptr<TreeNode>>> building = _treeJobs.run(build);
    // Nothing when a later listing or search started meanwhile.
    const std::optional<std::shared_ptr<TreeNode>> result = co_await building;
    // The model may be gone after the wait, so no member may be touched before this check, not
    // even the job counter.
    if (!self)
        co_return;
    // The root can have been emptied by setRootFolder during the wait; then there is nothing to
    // apply the tree to.
    if (result && *result && _root) {
        // Moving the root node gives it a new address, so its direct children need their parent
        // pointer set again. Deeper nodes are held by pointer and stay where they are.
        auto tree = std::make_unique<TreeNode>(std::move(**result));
        for (auto &child : tree->children)
            child->parent = tree.get();
        if (mergeIntoRows && !_rowsShowSearch) {
            _mergeLevel(_root.get(), std::move(tree->children));
            // _mergeLevel marks folders below the one it is given; marking that folder itself is
            // left to the caller.
            _root->listing = TreeNode::Listing::listed;
            disposeLater(std::move(tree));
        } else {
            _replaceTree(std::move(tree), search, expandedFolders);
            // The names first, at full speed; then the text of the files, shown as found.
            if (search)
                _startContentSearch(showConfigFiles);
        }
    }
    _jobFinished();
}

void FileTreeModel::_startFolderJob(TreeNode *folder)
{
    // The job keeps the path, not the node: a merge or reset can free the node before the result
    // arrives, so _runFolderJob looks it up again.
    const QString path = folder->path();
    const quint64 ticket = ++_nextTicket;
    const quint64 epoch = _epoch;
    const bool showConfigFiles = _readShowConfigFiles();
    _folderTickets.insert(path, ticket);

    ++_pendingJobs;
    runDetached(_runFolderJob(path, ticket, epoch, showConfigFiles), QStringLiteral("the file tree's folder listing"));
}

QCoro::Task<> FileTreeModel::_runFolderJob(QString path, quint64 ticket, quint64 epoch, bool showConfigFiles)
{
    QPointer<FileTreeModel> self(this);
    QCoro::Task<std::shared_ptr<LevelResult>> listing = onWorkerThread(&listLevel, path, showConfigFiles);
    const std::shared_ptr<LevelResult> result = co_await listing;
    if (!self)
        co_return;
    // If src is refreshed twice with tickets 4 and 5, the table holds 5 and result 4 is dropped,
    // whichever arrives first. Once 5 is applied the entry is gone and value() gives 0, which
    // matches no ticket because they start at 1.
    if (epoch == _epoch && _folderTickets.value(path) == ticket) {
        _folderTickets.remove(path);
        if (TreeNode *node = _findNode(path); node && node->isFolder()) {
            // Set before the merge, so hasChildren already answers for a listed folder when views
            // ask during the row changes.
            node->listing = TreeNode::Listing::listed;
            if (node == _root.get())
                TreeSearch::dropRootEmptyPlaceholder(result->nodes);
            _mergeLevel(node, std::move(result->nodes));
        }
    }
    _jobFinished();
}

void FileTreeModel::_jobFinished()
{
    --_pendingJobs;
    // _runTreeJob starts the content search before it gets here, so idle waits for that search too
    // instead of firing between the two halves.
    if (!isBusy())
        emit idle();
}

void FileTreeModel::_replaceTree(std::unique_ptr<TreeNode> root, bool expandAll, const QSet<QString> &expandFolders)
{
    beginResetModel();
    std::unique_ptr<TreeNode> old = std::move(_root);
    _root = std::move(root);
    _root->parent = nullptr;
    _rowsShowSearch = expandAll;
    _folderTickets.clear();
    ++_epoch;
    endResetModel();
    disposeLater(std::move(old));
    // Sent after the reset has ended, because a QTreeView forgets its expanded rows on a reset and
    // the new indexes exist only now.
    emit treeReplaced(expandAll, expandFolders);
}

void FileTreeModel::_mergeLevel(TreeNode *folder, std::vector<std::unique_ptr<TreeNode>> fresh)
{
    // A reference on purpose: _insertRows and _removeRows change this vector, and the sizes and
    // positions read below must follow.
    auto &old = folder->children;
    // A placeholder row is only ever alone; it is swapped, never merged.
    if (isLonePlaceholder(old)) {
        // The same sort of placeholder keeps its row and at most changes its text. A different
        // one, such as loading turning into an error, is removed and inserted anew.
        if (isLonePlaceholder(fresh) && old.front()->placeholder == fresh.front()->placeholder) {
            if (old.front()->name != fresh.front()->name) {
                old.front()->name = fresh.front()->name;
                const QModelIndex changed = indexOf(old.front().get());
                emit dataChanged(changed, changed);
            }
            return;
        }
        _removeRows(folder, 0, 1);
    }
    if (isLonePlaceholder(fresh)) {
        if (!old.empty())
            _removeRows(folder, 0, old.size());
        _insertRows(folder, 0, fresh, 0, 1);
        return;
    }

    // Both levels are sorted the same way: walk them side by side.
    size_t i = 0;
    // For files, old a, b, d and fresh a, c, d: a matches; b sorts before c and is removed; c
    // sorts before d and is inserted at 1, which moves i to 2; d matches. The kept nodes a and d
    // are never touched, so their indexes survive.
    size_t j = 0;
    while (i < old.size() || j < fresh.size()) {
        if (j >= fresh.size()) {
            _removeRows(folder, i, old.size() - i);
            break;
        }
        if (i >= old.size()) {
            _insertRows(folder, i, fresh, j, fresh.size() - j);
            break;
        }
        const TreeNode &current = *old[i];
        const TreeNode &incoming = *fresh[j];
        if (keyLess(current, incoming)) {
            // Neighbouring rows that have to go are collected and removed in one step. Afterwards
            // i stays, since the next old row has moved up to it.
            size_t end = i + 1;
            while (end < old.size() && keyLess(*old[end], incoming))
                ++end;
            _removeRows(folder, i, end - i);
            continue;
        }
        if (keyLess(incoming, current)) {
            size_t end = j + 1;
            while (end < fresh.size() && keyLess(*fresh[end], current))
                ++end;
            _insertRows(folder, i, fresh, j, end - j);
            i += end - j;
            j = end;
            continue;
        }
        // Swapped one for one, so the two steps at the end of the loop still pass a matching pair.
        if (current.kind != incoming.kind) {
            _removeRows(folder, i, 1);
            _insertRows(folder, i, fresh, j, 1);
        } else if (incoming.isFolder() && incoming.listing == TreeNode::Listing::listed) {
            // Only a fresh folder that was itself listed says anything about its contents; with an
            // unlisted one the old rows below stay. The old node is kept so that its index and
            // expansion survive.
            TreeNode *kept = old[i].get();
            kept->listing = TreeNode::Listing::listed;
            _mergeLevel(kept, std::move(fresh[j]->children));
        }
        ++i;
        ++j;
    }
}

void FileTreeModel::_insertRows(TreeNode *folder, size_t at, std::vector<std::unique_ptr<TreeNode>> &fresh,
                                size_t from, size_t count)
{
    if (count == 0)
        return;
    // Qt wants the last row inclusive: 3 rows at 2 are announced as 2 to 4. A count of 0 would
    // give an end before the start, hence the early return.
    beginInsertRows(indexOf(folder), int(at), int(at + count - 1));
    auto &children = folder->children;
    // The moved slots in fresh are null afterwards, so callers must not read them again.
    children.insert(children.begin() + qsizetype(at), std::make_move_iterator(fresh.begin() + qsizetype(from)),
                    std::make_move_iterator(fresh.begin() + qsizetype(from + count)));
    for (size_t k = at; k < at + count; ++k)
        children[k]->parent = folder;
    // indexOf takes the row from the node, so parents and row numbers must be right before
    // endInsertRows lets the views ask.
    folder->renumber(at);
    endInsertRows();
}

void FileTreeModel::_removeRows(TreeNode *folder, size_t at, size_t count)
{
    if (count == 0)
        return;
    beginRemoveRows(indexOf(folder), int(at), int(at + count - 1));
    auto &children = folder->children;
    // Moved aside instead of erased at once: the nodes must outlive endRemoveRows, as indexes to
    // them can be in use until then.
    std::vector<std::unique_ptr<TreeNode>> removed(std::make_move_iterator(children.begin() + qsizetype(at)),
                                                   std::make_move_iterator(children.begin() + qsizetype(at + count)));
    children.erase(children.begin() + qsizetype(at), children.begin() + qsizetype(at + count));
    folder->renumber(at);
    endRemoveRows();
    disposeLater(std::move(removed));
}

TreeNode *FileTreeModel::_findNode(const QString &path) const
{
    if (!_root)
        return nullptr;
    if (path == _rootFolder)
        return _root.get();
    // The added slash keeps /a/bc from counting as inside /a/b.
    if (!path.startsWith(_rootFolder + u'/'))
        return nullptr;
    TreeNode *node = _root.get();
    const QStringList parts = path.mid(_rootFolder.size() + 1).split(u'/');
    for (const QString &part : parts) {
        TreeNode *next = nullptr;
        // Placeholders are skipped because their name holds display text, such as an error
        // message, which could equal a file name. A path below a folder that is not listed yet
        // ends in null.
        for (const auto &child : node->children) {
            if (!child->isPlaceholder() && child->name == part) {
                next = child.get();
                break;
            }
        }
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

TreeNode *FileTreeModel::nodeAt(const QModelIndex &index) const
{
    // An invalid index stands for the root, which is null while no folder is set. Callers that
    // mean a real row must check isValid() themselves, as data and flags do.
    if (!index.isValid())
        return _root.get();
    return static_cast<TreeNode *>(index.internalPointer());
}

QModelIndex FileTreeModel::indexOf(const TreeNode *node) const
{
    // The counterpart of nodeAt: the root becomes the invalid index, which also makes parent()
    // right for top-level rows.
    if (!node || node == _root.get())
        return {};
    return createIndex(node->row, 0, const_cast<TreeNode *>(node));
}

QModelIndex FileTreeModel::indexForPath(const QString &path) const
{
    return indexOf(_findNode(path));
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const TreeNode *node = nodeAt(parent);
    if (!node || column != 0 || row < 0 || size_t(row) >= node->children.size())
        return {};
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex FileTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOf(static_cast<TreeNode *>(child.internalPointer())->parent);
}

int FileTreeModel::rowCount(const QModelIndex &parent) const
{
    const TreeNode *node = nodeAt(parent);
    return node ? int(node->children.size()) : 0;
}

int FileTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool FileTreeModel::hasChildren(const QModelIndex &parent) const
{
    const TreeNode *node = nodeAt(parent);
    if (!node)
        return false;
    // A folder that was never listed may hold anything.
    return node->isFolder() && (node->listing != TreeNode::Listing::listed || !node->children.empty());
}

QVariant FileTreeModel::data(const QModelIndex &index, int role) const
{
    const TreeNode *node = index.isValid() ? nodeAt(index) : nullptr;
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (node->kind) {
        case TreeNode::Kind::file:
            return fileLabel(node->name);
        // Placeholders keep their text in name: the error message, the heading or the matching
        // line.
        case TreeNode::Kind::placeholder:
            switch (node->placeholder) {
            case TreeNode::Placeholder::empty:
                return QStringLiteral("(Empty folder)");
            case TreeNode::Placeholder::error:
                return QStringLiteral("Error: ") + node->name;
            case TreeNode::Placeholder::noResults:
                return QStringLiteral("No results");
            case TreeNode::Placeholder::heading:
            case TreeNode::Placeholder::matchLine:
                return node->name;
            case TreeNode::Placeholder::loading:
            case TreeNode::Placeholder::none:
                break;
            }
            return QString();
        default:
            return node->name;
        }
    case Qt::ToolTipRole:
        return node->isPlaceholder() ? QVariant() : QVariant(node->name);
    case PathRole:
        return node->isPlaceholder() ? QString() : node->path();
    case KindRole:
        return int(node->kind);
    case PlaceholderRole:
        return int(node->placeholder);
    default:
        return {};
    }
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex &index) const
{
    const TreeNode *node = index.isValid() ? nodeAt(index) : nullptr;
    if (!node)
        return Qt::NoItemFlags;
    // Qt::ItemIsSelectable is left out, so a row can be the current one without being selected.
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (!node->isFolder())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

bool FileTreeModel::canFetchMore(const QModelIndex &parent) const
{
    // The root is not fetched this way; setRootFolder starts its listing.
    const TreeNode *node = parent.isValid() ? nodeAt(parent) : nullptr;
    return node && node->isFolder() && node->listing == TreeNode::Listing::notListed;
}

void FileTreeModel::fetchMore(const QModelIndex &parent)
{
    TreeNode *node = parent.isValid() ? nodeAt(parent) : nullptr;
    if (!node || !node->isFolder() || node->listing != TreeNode::Listing::notListed)
        return;
    // Set at once, so that canFetchMore turns false and a repeated call starts no second job.
    node->listing = TreeNode::Listing::listing;
    // The turning "listing" row comes in from the event loop: views call fetchMore while they
    // handle other changes of the model, which must not nest.
    const QString path = node->path();
    const quint64 epoch = _epoch;
    QMetaObject::invokeMethod(
        this,
        [this, path, epoch] {
            // By the time this runs the tree may have been replaced or the listing merged. The
            // loading row goes in only if the folder is still waiting and empty.
            TreeNode *folder = epoch == _epoch ? _findNode(path) : nullptr;
            if (!folder || folder->listing != TreeNode::Listing::listing || !folder->children.empty())
                return;
            std::vector<std::unique_ptr<TreeNode>> loading;
            loading.push_back(TreeNode::makePlaceholder(TreeNode::Placeholder::loading));
            _insertRows(folder, 0, loading, 0, 1);
        },
        Qt::QueuedConnection);
    _startFolderJob(node);
}

QString FileTreeModel::fileLabel(const QString &fileName)
{
    // A file found by its text is named by its path inside the root: its folders stay whole.
    const qsizetype nameStart = fileName.lastIndexOf(u'/') + 1;
    // A name that starts with a dot (".gitignore") has nothing before it: it shows whole.
    if (fileName.mid(nameStart).startsWith(u'.'))
        return fileName;
    // The search starts after the last slash, so src/v1.2/main.test.cpp becomes src/v1.2/main and
    // the dot in the folder name does not count.
    const qsizetype dot = fileName.indexOf(u'.', nameStart);
    return dot < 0 ? fileName : fileName.left(dot);
}
