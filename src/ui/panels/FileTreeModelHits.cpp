// The search inside files of FileTreeModel: its hits, shown below the rows found by name.
#include "FileTreeModel.h"

#include "core/storage/ContentSearchJob.h"

namespace {
QString headingText(bool capped)
{
    return capped ? QStringLiteral("Found in text (first %1 files)").arg(FileTreeModel::kMaxContentHits)
                  : QStringLiteral("Found in text");
}
} // namespace

void FileTreeModel::_startContentSearch(bool showConfigFiles)
{
    ContentSearch::Options options;
    options.showConfigFiles = showConfigFiles;
    // Files found by name already have a row above the heading.
    options.skipNameMatches = true;
    options.maxHits = kMaxContentHits;
    _contentJob = new ContentSearchJob(_rootFolder, _searchText, options, this);
    connect(_contentJob, &ContentSearchJob::hitsFound, this, &FileTreeModel::_addContentHits);
    connect(_contentJob, &ContentSearchJob::finished, this, &FileTreeModel::_onContentSearchFinished);
}

void FileTreeModel::_stopContentSearch()
{
    if (_contentJob) {
        _contentJob->cancel();
        // deleteLater leaves the job alive until the event loop runs; once disconnected, it can no
        // longer add hits to rows that belong to a newer request.
        _contentJob->disconnect(this);
        _contentJob->deleteLater();
    }
    _contentJob = nullptr;
    // Both values describe rows of the search that ends here; the next first hit makes a heading
    // of its own.
    _hitsHeadingRow = -1;
    _hitCount = 0;
}

void FileTreeModel::_addContentHits(const QList<ContentHit> &hits)
{
    if (hits.isEmpty() || !_root)
        return;
    // The heading is made with the first hits, so it does not appear above nothing. After 3 rows
    // found by name it becomes row 3 and the hits start at row 4.
    if (_hitsHeadingRow < 0) {
        _hitsHeadingRow = int(_root->children.size());
        std::vector<std::unique_ptr<TreeNode>> heading;
        heading.push_back(TreeNode::makePlaceholder(TreeNode::Placeholder::heading, headingText(false)));
        _insertRows(_root.get(), size_t(_hitsHeadingRow), heading, 0, 1);
    }
    const auto &rows = _root->children;
    const size_t first = size_t(_hitsHeadingRow) + 1;
    for (const ContentHit &hit : hits) {
        // Each hit is two rows, its file and its line, kept in path order.
        size_t low = 0;
        // A binary search over hits, not rows: hit k has its file at first + 2k and its line just
        // below. With b.txt at row 4 and d.txt at row 6, c.txt ends with low at 1 and goes in at
        // row 6.
        size_t high = size_t(_hitCount);
        while (low < high) {
            const size_t middle = (low + high) / 2;
            if (rows[first + 2 * middle]->name < hit.relativePath)
                low = middle + 1;
            else
                high = middle;
        }
        std::vector<std::unique_ptr<TreeNode>> pair;
        pair.push_back(TreeNode::make(hit.relativePath, TreeNode::Kind::file));
        auto line = TreeNode::makePlaceholder(TreeNode::Placeholder::matchLine, hit.line);
        line->matchStart = hit.matchStart;
        line->matchLength = hit.matchLength;
        line->lineNumber = hit.lineNumber;
        pair.push_back(std::move(line));
        _insertRows(_root.get(), first + 2 * low, pair, 0, 2);
        // Raised inside the loop, since the next hit's search must cover the pair just added.
        ++_hitCount;
    }
}

void FileTreeModel::_onContentSearchFinished()
{
    if (!_root)
        return;
    if (_root->children.empty()) {
        std::vector<std::unique_ptr<TreeNode>> none;
        none.push_back(TreeNode::makePlaceholder(TreeNode::Placeholder::noResults));
        _insertRows(_root.get(), 0, none, 0, 1);
    } else if (_hitCount >= kMaxContentHits && _hitsHeadingRow >= 0) {
        // The heading's row number still holds, because hits are inserted below it.
        TreeNode *heading = _root->children[size_t(_hitsHeadingRow)].get();
        heading->name = headingText(true);
        const QModelIndex changed = indexOf(heading);
        emit dataChanged(changed, changed);
    }
    // _jobFinished may have run long ago and stayed silent because of this search, so idle is sent
    // from here as well. This needs the job to report isFinished() by the time it emits finished.
    if (!isBusy())
        emit idle();
}
