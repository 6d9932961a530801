#pragma once

#include "core/storage/ContentSearch.h"
#include "core/storage/TreeSearch.h"
#include "core/util/WorkerThread.h"

#include <QAbstractItemModel>
#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>

class ContentSearchJob;

// The rows of a file tree: one folder and, lazily, what lies below it. A folder is listed when it
// is first expanded (canFetchMore/fetchMore); every listing, sorting and search runs on a worker
// thread and its result is applied here, on the UI thread, when it is ready. Without a search a
// listing result is merged into the rows in place (rows that stay keep their index, so expanded
// folders stay expanded); with a search the rows are replaced by the search's result, and a
// newer search supersedes an older one. A search also looks inside the files: below the rows found
// by name come a heading and the files whose text holds the search text, each with its matching
// line as a row of its own, added in order as they are found; "No results" when neither finds
// anything.
class FileTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1, // full path of the entry (empty for a placeholder row)
        KindRole,                    // TreeNode::Kind as an int
        PlaceholderRole,             // TreeNode::Placeholder as an int
    };

    explicit FileTreeModel(QObject *parent = nullptr);
    ~FileTreeModel() override;

    QString rootFolder() const { return _rootFolder; }
    // Empties the rows and lists the new root (or searches it, while a search text is set).
    void setRootFolder(const QString &folder);

    QString searchText() const { return _searchText; }
    bool isSearching() const { return !_searchText.isEmpty(); }
    // A non-empty text replaces the rows with the search's result when it is ready; an empty one
    // goes back to the plain tree, with the given folders listed and expanded again.
    void setSearchText(const QString &text, const QSet<QString> &expandedFolders = {});

    // Lists the root and the given (expanded) folders again and merges what changed; with a
    // search, searches again.
    void reload(const QSet<QString> &expandedFolders);
    // Lists one folder (the root for an invalid index) again and merges what changed.
    void refreshFolder(const QModelIndex &folder);

    // True while any listing or search started here has not been applied yet.
    bool isBusy() const;

    // Files found by their text, at most; the heading says when there were more.
    static constexpr int kMaxContentHits = 500;

    TreeNode *nodeAt(const QModelIndex &index) const;
    QModelIndex indexOf(const TreeNode *node) const;
    QModelIndex indexForPath(const QString &path) const;
    // Whether "Show config files" is on (off until set); read afresh at each listing.
    void setShowConfigFilesSource(std::function<bool()> source) { _showConfigFiles = std::move(source); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The label of a file row: its name before the first "." (a path keeps its folders whole).
    static QString fileLabel(const QString &fileName);

signals:
    // Fires after the rows were replaced as a whole (a new root, a search result, the end of a
    // search). expandAll: every folder is to be shown expanded; otherwise expandFolders lists
    // the folders to expand again.
    void treeReplaced(bool expandAll, const QSet<QString> &expandFolders);
    // Fires when the last pending listing or search has been applied.
    void idle();

private:
    TreeNode *_findNode(const QString &path) const;
    void _startTreeJob(bool search, const QSet<QString> &expandedFolders, bool mergeIntoRows);
    void _startFolderJob(TreeNode *folder);
    using TreeWork = std::function<std::shared_ptr<TreeNode>()>;
    QCoro::Task<> _runTreeJob(TreeWork build, bool search, QSet<QString> expandedFolders, bool mergeIntoRows,
                              bool showConfigFiles);
    QCoro::Task<> _runFolderJob(QString path, quint64 ticket, quint64 epoch, bool showConfigFiles);
    void _replaceTree(std::unique_ptr<TreeNode> root, bool expandAll, const QSet<QString> &expandFolders);
    // Merges a fresh listing of one level into the rows below folder.
    void _mergeLevel(TreeNode *folder, std::vector<std::unique_ptr<TreeNode>> fresh);
    void _insertRows(TreeNode *folder, size_t at, std::vector<std::unique_ptr<TreeNode>> &fresh, size_t from,
                     size_t count);
    void _removeRows(TreeNode *folder, size_t at, size_t count);
    void _jobFinished();
    bool _readShowConfigFiles() const;
    // The search inside files, started once the name search's rows are shown.
    void _startContentSearch(bool showConfigFiles);
    void _stopContentSearch();
    void _addContentHits(const QList<ContentHit> &hits);
    void _onContentSearchFinished();

    QString _rootFolder;
    QString _searchText;
    std::unique_ptr<TreeNode> _root;
    // Whole-tree jobs: the result of one that a later one followed is dropped.
    LatestOnly _treeJobs;
    // Changes whenever the rows are replaced as a whole; folder results of an older epoch are
    // dropped.
    quint64 _epoch = 0;
    // The rows are a search result (every folder shown expanded).
    bool _rowsShowSearch = false;
    TreeSearch::CancelFlag _treeCancel;
    // The newest folder job per folder path: older results are dropped.
    QHash<QString, quint64> _folderTickets;
    quint64 _nextTicket = 0;
    int _pendingJobs = 0;
    std::function<bool()> _showConfigFiles = [] { return false; };
    QPointer<ContentSearchJob> _contentJob;
    // Row of the heading above the hits under the root; -1 while there is none.
    int _hitsHeadingRow = -1;
    int _hitCount = 0;
};
