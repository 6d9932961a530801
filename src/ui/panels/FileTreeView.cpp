#include "FileTreeView.h"

#include "ui/panels/FileTreeDelegate.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/LiveFolders.h"
#include "core/storage/AppConfigService.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {
qint64 monotonicMilliseconds()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

} // namespace

FileTreeView::FileTreeView(AppConfigService &config, QWidget *parent)
    : QTreeView(parent), _model(new FileTreeModel(this)), _delegate(new FileTreeDelegate(this)),
      _hoverTimer(new QTimer(this)), _longPressTimer(new QTimer(this)), _spinnerTimer(new QTimer(this)),
      _autoScrollTimer(new QTimer(this)), _clock(monotonicMilliseconds)
{
    setObjectName(QStringLiteral("fileTreeView"));
    _model->setShowConfigFilesSource([&config] { return config.getShowConfigFiles(); });
    setModel(_model);
    setItemDelegate(_delegate);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(kIndentation);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setExpandsOnDoubleClick(false);
    setItemsExpandable(true);
    setAnimated(false);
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
    connect(_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first) {
        _ensureCurrentRow();
        const TreeNode *node = _model->nodeAt(_model->index(first, 0, parent));
        if (node && node->placeholder == TreeNode::Placeholder::loading && !_spinnerTimer->isActive())
            _spinnerTimer->start();
    });
    _liveFolders = new LiveFolders(this);
}

FileTreeView::~FileTreeView() = default;

QString FileTreeView::rootFolder() const
{
    return _model->rootFolder();
}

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
    const QSet<QString> expanded = _expandedByRoot.take(root);
    _lastFolderClick.clear();
    _currentPath.clear();
    _expandedBeforeSearch.clear();
    _scrollAfterReplace = -1;
    _press = {};
    _hoverTimer->stop();
    _model->setRootFolder(root);
    if (_model->isSearching())
        _expandedBeforeSearch = expanded;
    else if (!expanded.isEmpty())
        _liveFolders->expandFolders(expanded);
}

QString FileTreeView::searchText() const
{
    return _model->searchText();
}

void FileTreeView::setSearchText(const QString &text)
{
    if (text == _model->searchText())
        return;
    if (!_model->isSearching()) {
        _expandedBeforeSearch = _expandedFolderPaths();
        _scrollBeforeSearch = verticalScrollBar()->value();
    }
    if (text.isEmpty()) {
        _scrollAfterReplace = _scrollBeforeSearch;
        _model->setSearchText(text, _expandedBeforeSearch);
        _expandedBeforeSearch.clear();
    } else {
        _scrollAfterReplace = 0;
        _model->setSearchText(text);
    }
}

void FileTreeView::reload()
{
    if (_model->isSearching()) {
        _scrollAfterReplace = verticalScrollBar()->value();
        _model->reload({});
    } else {
        _model->reload(_expandedFolderPaths());
    }
}

void FileTreeView::setOpenFile(const QString &file)
{
    const QString cleaned = file.isEmpty() ? QString() : QDir::cleanPath(file);
    if (cleaned == _currentFile)
        return;
    _currentFile = cleaned;
    viewport()->update();
}

bool FileTreeView::isCurrentFile(const TreeNode &node) const
{
    return node.kind == TreeNode::Kind::file && !_currentFile.isEmpty() && _currentFile.endsWith(node.name) &&
           node.path() == _currentFile;
}

bool FileTreeView::isShownExpanded(const QModelIndex &index) const
{
    return isExpanded(index);
}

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
        painter->drawRoundedRect(QRectF(row.rect).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
        painter->restore();
    }
}

QString FileTreeView::currentFolder() const
{
    const TreeNode *node = _model->nodeAt(currentIndex());
    if (!node || node->isPlaceholder())
        return rootFolder();
    return node->isFolder() ? node->path() : QFileInfo(node->path()).path();
}

// ---- Clicks ----------------------------------------------------------------------------------

void FileTreeView::_clickRow(const QModelIndex &index, Qt::KeyboardModifiers modifiers)
{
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
    setCurrentIndex(index);
    if (node->isFolder()) {
        _onFolderClick(node->path(), index, modifiers);
        return;
    }
    if (node->kind != TreeNode::Kind::file)
        return;
    QPointer<FileTreeView> self(this);
    if (matchLine)
        emit matchActivated(node->path(), _model->searchText(), matchLine->lineNumber);
    else
        emit fileActivated(node->path());
    if (self)
        viewport()->update();
}

void FileTreeView::_onFolderClick(const QString &path, const QModelIndex &index, Qt::KeyboardModifiers modifiers)
{
    const qint64 now = _clock();
    const auto last = _lastFolderClick.constFind(path);
    if (last != _lastFolderClick.constEnd() && now - *last < kClickFilterMs)
        return;
    _lastFolderClick.insert(path, now);

    if (modifiers & Qt::ControlModifier) {
        emit boardToggleRequested(path);
        return;
    }
    _toggleExpanded(index);
    emit folderActivated(path);
}

void FileTreeView::_toggleExpanded(const QModelIndex &index)
{
    if (_model->isSearching()) {
        // Every folder shows expanded while searching; the choice shows once the search ends.
        const QString path = _model->nodeAt(index)->path();
        if (!_expandedBeforeSearch.remove(path))
            _expandedBeforeSearch.insert(path);
        return;
    }
    _setUserExpanded(index, !isExpanded(index));
}

void FileTreeView::_setUserExpanded(const QModelIndex &index, bool expanded)
{
    setExpanded(index, expanded);
    _updateRow(index);
}

void FileTreeView::_onExpanded(const QModelIndex &index)
{
    if (_restoringExpansion)
        return;
    // A folder lists again each time it opens, so it shows what the disk holds now.
    if (_model->canFetchMore(index))
        _model->fetchMore(index);
    else
        _model->refreshFolder(index);
}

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

// ---- Model resets and listings ---------------------------------------------------------------

void FileTreeView::_collectExpanded(const QModelIndex &parent, QSet<QString> &paths) const
{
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

void FileTreeView::_onTreeReplaced(bool expandAllFolders, const QSet<QString> &expandFolders)
{
    _restoringExpansion = true;
    if (expandAllFolders) {
        expandAll();
    } else {
        QStringList folders(expandFolders.begin(), expandFolders.end());
        std::sort(folders.begin(), folders.end(),
                  [](const QString &a, const QString &b) { return a.size() < b.size(); });
        for (const QString &folder : folders) {
            const QModelIndex index = _model->indexForPath(folder);
            if (index.isValid())
                setExpanded(index, true);
        }
    }
    _restoringExpansion = false;
    if (!currentIndex().isValid() && !_currentPath.isEmpty())
        setCurrentIndex(_model->indexForPath(_currentPath));
    _ensureCurrentRow();
    if (_scrollAfterReplace >= 0) {
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(_scrollAfterReplace);
        _scrollAfterReplace = -1;
    }
}

void FileTreeView::_onSpinnerTick()
{
    _spinnerAngle = (_spinnerAngle + 30) % 360;
    bool loadingShown = false;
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
