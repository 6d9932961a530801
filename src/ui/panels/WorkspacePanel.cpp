#include "WorkspacePanel.h"

#include "ui/panels/BoardPanel.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeDrag.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/LiveFolders.h"
#include "ui/panels/PanelMenuHooks.h"
#include "ui/panels/SideRail.h"
#include "ui/theme/WorkspaceIcons.h"
#include "ui/panels/WorkspaceSyncStatus.h"
#include "core/storage/FileManager.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "ui/theme/StyleSheets.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "core/util/ServiceLocator.h"
#include "ui/widgets/CommonContextMenuItems.h"
#include "ui/widgets/ContextMenu.h"
#include "ui/widgets/Guarded.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kHeaderIconSize = 18;
constexpr int kHeaderButtonSize = kHeaderIconSize + 16;
constexpr int kAddButtonSize = 40;
constexpr int kPanelRadius = 8;

QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

using StyleSheets::css;
using StyleSheets::withAlpha;

// Whether a folder holds no entry at all, hidden ones included; stops at the first entry, so a
// large folder costs no full listing.
bool isFolderEmpty(const QString &folder)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return !it.hasNext();
}

// Runs a sync, its failure told to the user: true when it went through. Goes on to its end when
// the header goes meanwhile.
QCoro::Task<bool> syncOrReport(WorkspaceHeader::SyncRunner runner, QString workspaceName)
{
    try {
        QCoro::Task<> syncing = runner(workspaceName);
        co_await syncing;
        co_return true;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error syncing workspace: ") + errorText(error));
        if (auto *files = serviceLocator().get<FileManager>())
            files->showSnackBar(QStringLiteral("Sync failed: ") + errorText(error), true);
    }
    co_return false;
}
} // namespace

// ---- Header ---------------------------------------------------------------------------------

WorkspaceHeader::WorkspaceHeader(QWidget *parent)
    : QWidget(parent), _clock([] { return QDateTime::currentDateTime(); }), _nameLabel(new QLabel(this)),
      _chipRow(new QWidget(this)), _chip(new SyncStatusChip(_chipRow)), _buttonRow(new QWidget(this)),
      _folderCopyButton(new QToolButton(_buttonRow)), _searchButton(new QToolButton(_buttonRow)),
      _refreshTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("workspaceHeader"));

    _nameLabel->setObjectName(QStringLiteral("workspaceName"));
    QFont nameFont = _nameLabel->font();
    nameFont.setPixelSize(20);
    _nameLabel->setFont(nameFont);
    _nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _nameLabel->setContentsMargins(16, 12, 16, 0);
    _nameLabel->setTextInteractionFlags(Qt::NoTextInteraction);

    auto *chipLayout = new QHBoxLayout(_chipRow);
    chipLayout->setContentsMargins(16, 6, 16, 0);
    chipLayout->addWidget(_chip);
    chipLayout->addStretch(1);
    _chipRow->hide();

    for (QToolButton *button : {_folderCopyButton, _searchButton}) {
        button->setAutoRaise(true);
        button->setFixedSize(kHeaderButtonSize, kHeaderButtonSize);
        button->setIconSize(QSize(kHeaderIconSize, kHeaderIconSize));
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
    }
    _folderCopyButton->setObjectName(QStringLiteral("folderCopyButton"));
    // It has no action yet: greyed out, and its tooltip says so.
    _folderCopyButton->setEnabled(false);
    _folderCopyButton->setToolTip(QStringLiteral("Copy folder (not available yet)"));
    _searchButton->setObjectName(QStringLiteral("searchButton"));
    auto *buttons = new QHBoxLayout(_buttonRow);
    buttons->setContentsMargins(0, 4, 0, 4);
    buttons->setSpacing(0);
    // Evenly spaced: the same room before, between and after the two buttons.
    buttons->addStretch(1);
    buttons->addWidget(_folderCopyButton);
    buttons->addStretch(1);
    buttons->addWidget(_searchButton);
    buttons->addStretch(1);
    _buttonRow->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_nameLabel);
    column->addWidget(_chipRow);
    column->addWidget(_buttonRow);

    connect(_searchButton, &QToolButton::clicked, this, &WorkspaceHeader::searchToggled);
    connect(_chip, &SyncStatusChip::clicked, this,
            [this] { runDetached(triggerSync(), QStringLiteral("the sync status chip")); });

    // The status text counts minutes, and a sync elsewhere rewrites the record: look again now
    // and then while shown.
    _refreshTimer->setInterval(kStatusRefreshMs);
    connect(_refreshTimer, &QTimer::timeout, this, &WorkspaceHeader::checkSyncStatus);

    _applyTheme();
    AppTheme::follow(this, [this] { _applyTheme(); });
    _applyStatus();
}

void WorkspaceHeader::setWorkspace(const QString &folder)
{
    _workspaceFolder = folder;
    _workspaceName = folder.isEmpty() ? QString() : lastComponent(folder);
    _nameLabel->setText(_workspaceName);
    // What is known of this workspace shows at once; another one's status never does.
    _shown = _status && !folder.isEmpty() ? _status->status(folder) : WorkspaceStatus::Snapshot{};
    const bool buttonsAppear = isWorkspaceLoaded() && _buttonRow->isHidden();
    _buttonRow->setVisible(isWorkspaceLoaded());
    if (buttonsAppear)
        _applyTheme();
    checkSyncStatus();
}

void WorkspaceHeader::setSearching(bool searching)
{
    _isSearching = searching;
    _applyTheme();
}

void WorkspaceHeader::setClock(std::function<QDateTime()> clock)
{
    _clock = std::move(clock);
    _applyStatus();
}

void WorkspaceHeader::checkSyncStatus()
{
    if (_status && isWorkspaceLoaded())
        _status->refresh(_workspaceFolder);
    // The age counts on with the clock even when nothing else changed.
    _applyStatus();
}

void WorkspaceHeader::setStatusSource(WorkspaceStatus *status)
{
    if (_status)
        disconnect(_status, nullptr, this, nullptr);
    _status = status;
    if (_status)
        connect(_status, &WorkspaceStatus::statusChanged, this, [this](const QString &workspaceName) {
            if (isWorkspaceLoaded() && workspaceName == _workspaceName)
                showStatus(_status->status(_workspaceFolder));
        });
    setWorkspace(_workspaceFolder);
}

void WorkspaceHeader::showStatus(const WorkspaceStatus::Snapshot &status)
{
    _shown = status;
    _applyStatus();
}

bool WorkspaceHeader::isSyncing() const
{
    return _isSyncing || _shown.engine.state == SyncStatus::State::syncing;
}

QCoro::Task<> WorkspaceHeader::triggerSync()
{
    if (!_shown.isSynced || isSyncing())
        co_return;
    // The sync client plugs in here (setSyncRunner); until it does, a tap does nothing.
    if (!_syncRunner)
        co_return;
    _isSyncing = true;
    _applyStatus();
    QCoro::Task<bool> syncing = syncOrReport(_syncRunner, _workspaceName);
    const bool synced = co_await guarded(this, syncing);
    if (synced)
        checkSyncStatus();
    _isSyncing = false;
    _applyStatus();
}

void WorkspaceHeader::_applyStatus()
{
    _chipRow->setVisible(isWorkspaceLoaded() && _shown.isSynced);
    const WorkspaceSyncStatus::Shown shown =
        WorkspaceSyncStatus::shown(_shown.engine, _isSyncing, _shown.lastAgreement, _clock());
    _chip->setStatus(shown.text, shown.colour, shown.turning);
    _chip->setToolTip(shown.toolTip);
}

void WorkspaceHeader::_applyTheme()
{
    // The buttons show only with a workspace: their icons are drawn when they appear.
    if (!isWorkspaceLoaded())
        return;
    const QColor icon = customColors().iconColor;
    _folderCopyButton->setIcon(workspaceButtonIcon(QStringLiteral("panel_folder_copy"), kHeaderIconSize, icon));
    _searchButton->setIcon(workspaceButtonIcon(
        _isSearching ? QStringLiteral("panel_search_off") : QStringLiteral("panel_search"), kHeaderIconSize, icon));
    _searchButton->setToolTip(_isSearching ? QStringLiteral("Close search") : QStringLiteral("Search"));
}

void WorkspaceHeader::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _refreshTimer->start();
    checkSyncStatus();
}

void WorkspaceHeader::hideEvent(QHideEvent *event)
{
    _refreshTimer->stop();
    QWidget::hideEvent(event);
}

// ---- Body -----------------------------------------------------------------------------------

WorkspaceBody::WorkspaceBody(QWidget *parent)
    : QWidget(parent), _stack(new QStackedLayout(this)), _emptyView(new QWidget(this)), _emptyText(new QLabel(_emptyView)),
      _addButton(new QToolButton(_emptyView)), _longPress(new QTimer(this))
{
    setObjectName(QStringLiteral("workspaceBody"));
    setAcceptDrops(true);

    _emptyView->setObjectName(QStringLiteral("emptyView"));
    _emptyText->setObjectName(QStringLiteral("emptyText"));
    _emptyText->setAlignment(Qt::AlignCenter);
    QFont italic = _emptyText->font();
    italic.setItalic(true);
    _emptyText->setFont(italic);
    _emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(css(WorkspaceSyncStatus::kGrey)));

    _addButton->setObjectName(QStringLiteral("addButton"));
    _addButton->setFixedSize(kAddButtonSize, kAddButtonSize);
    _addButton->setIconSize(QSize(20, 20));
    _addButton->setCursor(Qt::PointingHandCursor);
    _addButton->setFocusPolicy(Qt::NoFocus);
    _addButton->setToolTip(QStringLiteral("Create in this workspace"));
    connect(_addButton, &QToolButton::clicked, this, &WorkspaceBody::_showMenuAtButton);

    auto *column = new QVBoxLayout(_emptyView);
    column->setContentsMargins(8, 16, 8, 16);
    column->setSpacing(16);
    column->addWidget(_emptyText);
    column->addWidget(_addButton, 0, Qt::AlignHCenter);
    column->addStretch(1);

    _stack->addWidget(_emptyView);

    _longPress->setSingleShot(true);
    _longPress->setInterval(kLongPressMs);
    connect(_longPress, &QTimer::timeout, this, &WorkspaceBody::_showMenuAtCenter);

    _applyTheme();
    AppTheme::follow(this, [this] { _applyTheme(); });
    _updateState();
}

FileTreeView *WorkspaceBody::tree()
{
    // Made with the first workspace: the first frame of a start without one need not wait for it.
    if (!_tree) {
        _tree = new FileTreeView(this);
        _tree->setObjectName(QStringLiteral("workspaceTree"));
        _tree->setSearchText(_searchText);
        _tree->viewport()->installEventFilter(this);
        // Another program may fill an empty workspace or empty a full one.
        connect(_tree->liveFolders(), &LiveFolders::changedOnDisk, this, [this] { _updateState(); });
        _stack->addWidget(_tree);
        emit treeMade(_tree);
    }
    return _tree;
}

void WorkspaceBody::setWorkspace(const QString &folder)
{
    _folder = folder;
    if (!_folder.isEmpty()) {
        if (tree()->rootFolder() == _folder)
            _tree->reload();
        else
            _tree->setRootFolder(_folder);
    }
    _updateState();
}

void WorkspaceBody::setSearchText(const QString &text)
{
    if (text == _searchText)
        return;
    _searchText = text;
    if (_tree)
        _tree->setSearchText(text);
}

void WorkspaceBody::reload()
{
    if (!_folder.isEmpty())
        tree()->reload();
    _updateState();
}

void WorkspaceBody::_updateState()
{
    if (_folder.isEmpty())
        _state = State::noWorkspace;
    else if (isFolderEmpty(_folder))
        _state = State::emptyFolder;
    else
        _state = State::tree;

    if (_state == State::tree) {
        _stack->setCurrentWidget(tree());
    } else {
        _emptyText->setText(_state == State::noWorkspace ? QStringLiteral("(No workspace loaded)")
                                                         : QStringLiteral("(Empty folder)"));
        const bool addButtonAppears = _state == State::emptyFolder && _addButton->isHidden();
        _addButton->setVisible(_state == State::emptyFolder);
        if (addButtonAppears)
            _applyTheme();
        _stack->setCurrentWidget(_emptyView);
    }
    if (_state == State::noWorkspace)
        _setDropHighlighted(false);
}

void WorkspaceBody::_applyTheme()
{
    update();
    // The round button shows only in an empty workspace: it is styled when it appears.
    if (_state != State::emptyFolder)
        return;
    const CustomColors colours = customColors();
    _addButton->setIcon(workspaceButtonIcon(QStringLiteral("panel_add"), 20, colours.iconColor));
    _addButton->setStyleSheet(QStringLiteral("QToolButton { background-color: %1; border: 1px solid %2;"
                                             " border-radius: %3px; padding: 0px; }"
                                             "QToolButton:hover { background-color: %4; }")
                                  .arg(css(colours.containerColor1), css(withAlpha(WorkspaceSyncStatus::kGrey, 0.3)))
                                  .arg(kAddButtonSize / 2)
                                  .arg(css(colours.containerColor1.lighter(115))));
}

void WorkspaceBody::showMenuAt(const QPoint &globalPosition)
{
    if (_folder.isEmpty())
        return;
    QPointer<WorkspaceBody> self(this);
    auto refresh = [self] {
        if (auto *panel = serviceLocator().get<WorkspacePanel>(); panel && self && panel->isAncestorOf(self))
            panel->reloadWorkSpace();
        else if (self)
            self->reload();
    };
    QList<ContextMenuItem> items = CommonContextMenuItems::getNewItemMenuItems(this, panelMenuHooks(), refresh, _folder);
    items.append(ContextMenuDivider());
    // No action yet: shown greyed so the menu reads as designed.
    items.append(ContextMenuItem{QStringLiteral("Edit workspace"), {}});
    ContextMenu::show(this, globalPosition, items);
}

void WorkspaceBody::_showMenuAtButton()
{
    if (!_addButton->isVisible())
        return;
    showMenuAt(_addButton->mapToGlobal(_addButton->rect().center()));
}

void WorkspaceBody::_showMenuAtCenter()
{
    if (_state == State::noWorkspace)
        return;
    showMenuAt(mapToGlobal(rect().center()));
}

void WorkspaceBody::contextMenuEvent(QContextMenuEvent *event)
{
    // Right-clicks on tree rows are the tree's; those on the empty area reach here.
    if (_state == State::noWorkspace) {
        event->ignore();
        return;
    }
    showMenuAt(event->globalPos());
    event->accept();
}

void WorkspaceBody::_startLongPress(const QPoint &position)
{
    if (_state == State::noWorkspace)
        return;
    _pressPosition = position;
    _longPress->start();
}

void WorkspaceBody::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        _startLongPress(event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

void WorkspaceBody::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->globalPosition().toPoint() - _pressPosition).manhattanLength() >= QApplication::startDragDistance())
        _longPress->stop();
    QWidget::mouseMoveEvent(event);
}

void WorkspaceBody::mouseReleaseEvent(QMouseEvent *event)
{
    _longPress->stop();
    QWidget::mouseReleaseEvent(event);
}

std::optional<QString> WorkspaceBody::_acceptedEntry(const QDropEvent *event) const
{
    if (_state == State::noWorkspace)
        return std::nullopt;
    const auto entry = FileTreeDrag::movedEntry(event);
    if (!entry || QFileInfo(entry->path).absoluteFilePath() == QFileInfo(_folder).absoluteFilePath())
        return std::nullopt;
    return entry->path;
}

void WorkspaceBody::_setDropHighlighted(bool on)
{
    if (on == _dropHighlighted)
        return;
    _dropHighlighted = on;
    update();
}

void WorkspaceBody::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void WorkspaceBody::dragMoveEvent(QDragMoveEvent *event)
{
    if (_acceptedEntry(event)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        _setDropHighlighted(true);
    } else {
        event->ignore();
        _setDropHighlighted(false);
    }
}

void WorkspaceBody::dragLeaveEvent(QDragLeaveEvent *event)
{
    _setDropHighlighted(false);
    event->accept();
}

void WorkspaceBody::dropEvent(QDropEvent *event)
{
    _setDropHighlighted(false);
    const std::optional<QString> entry = _acceptedEntry(event);
    if (!entry) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    runDetached(_moveToWorkspace(*entry), QStringLiteral("dropping on the workspace body"));
}

bool WorkspaceBody::eventFilter(QObject *watched, QEvent *event)
{
    if (!_tree || watched != _tree->viewport() || _forwarding)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // The rows come first; where they refuse (or there is no row) the body takes the entry.
        auto *drag = static_cast<QDropEvent *>(event);
        drag->ignore();
        _forwarding = true;
        QCoreApplication::sendEvent(watched, event);
        _forwarding = false;
        if (drag->isAccepted()) {
            _setDropHighlighted(false);
            return true;
        }
        if (event->type() == QEvent::Drop)
            dropEvent(drag);
        else
            dragMoveEvent(static_cast<QDragMoveEvent *>(drag));
        return true;
    }
    case QEvent::DragLeave:
        _setDropHighlighted(false);
        return false;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && !_tree->rowAt(mouse->position().toPoint()).isValid())
            _startLongPress(mouse->globalPosition().toPoint());
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (_longPress->isActive() &&
            (mouse->globalPosition().toPoint() - _pressPosition).manhattanLength() >= QApplication::startDragDistance())
            _longPress->stop();
        return false;
    }
    case QEvent::MouseButtonRelease:
        _longPress->stop();
        return false;
    default:
        return false;
    }
}

QCoro::Task<> WorkspaceBody::_moveToWorkspace(QString entry)
{
    const QString folder = _folder;
    const QString newPath = folder + u'/' + lastComponent(entry);
    // An entry already at the top of the workspace stays where it is.
    const QString errorPrefix = QStringLiteral("Error moving item: ");
    QCoro::Task<bool> moving = moveEntryOrReport(entry, newPath, errorPrefix);
    const bool moved = co_await guarded(this, moving);
    if (!moved)
        co_return;
    if (auto *panel = serviceLocator().get<WorkspacePanel>())
        panel->reloadWorkSpace();
}

void WorkspaceBody::paintEvent(QPaintEvent *)
{
    if (!_dropHighlighted)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect(), kPanelRadius, kPanelRadius);
    painter.fillPath(shape, customColors().containerColor1);
}

// ---- Panel ----------------------------------------------------------------------------------

WorkspacePanel::WorkspacePanel(QWidget *parent)
    : QWidget(parent), _header(new WorkspaceHeader(this)), _body(new WorkspaceBody(this))
{
    setObjectName(QStringLiteral("workspacePanel"));
    _applyWidth();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
    column->addWidget(_body, 1);

    connect(_header, &WorkspaceHeader::searchToggled, this, &WorkspacePanel::toggleSearch);
    AppTheme::follow(this, [this] { _applyTheme(); });
    serviceLocator().registerInstance<WorkspacePanel>(this);
}

void WorkspacePanel::_makeSearchRow()
{
    _searchRow = new QWidget(this);
    _searchField = new QLineEdit(_searchRow);
    _searchField->setObjectName(QStringLiteral("searchField"));
    _searchField->setPlaceholderText(QStringLiteral("Search..."));
    // The cross that empties the field, shown only while there is text.
    _clearAction = _searchField->addAction(QIcon(), QLineEdit::TrailingPosition);
    _clearAction->setObjectName(QStringLiteral("clearSearch"));
    _clearAction->setToolTip(QStringLiteral("Clear"));
    _clearAction->setVisible(false);
    connect(_clearAction, &QAction::triggered, _searchField, &QLineEdit::clear);
    auto *searchRowLayout = new QHBoxLayout(_searchRow);
    searchRowLayout->setContentsMargins(8, 4, 8, 4);
    searchRowLayout->addWidget(_searchField);
    _searchRow->hide();
    static_cast<QVBoxLayout *>(layout())->insertWidget(1, _searchRow);

    connect(_searchField, &QLineEdit::textChanged, this, &WorkspacePanel::_onSearchChanged);
    // Escape in the field ends the search and hands the keyboard to the tree.
    new QShortcut(QKeySequence(Qt::Key_Escape), _searchField, this, [this] {
        if (!_isSearching)
            return;
        toggleSearch();
        focusTree();
    }, Qt::WidgetShortcut);
    _applyTheme();
}

WorkspacePanel::~WorkspacePanel()
{
    serviceLocator().unregister<WorkspacePanel>(this);
}

void WorkspacePanel::loadWorkSpaceFolders(const QString &folder)
{
    const bool otherWorkspace =
        !_currentWorkspace.isEmpty() && QDir::cleanPath(folder) != QDir::cleanPath(_currentWorkspace);
    _currentWorkspace = folder;
    _header->setWorkspace(folder);
    _body->setSearchText(_searchQuery);
    _body->setWorkspace(folder);
    // A search belongs to the workspace it was typed in: it ends when another one opens, which
    // then shows its own folders as they were left.
    if (otherWorkspace && _isSearching)
        toggleSearch();
    emit workspaceChanged();
}

void WorkspacePanel::emptyWorkSpaceFolders()
{
    if (_isSearching)
        toggleSearch();
    _currentWorkspace.clear();
    _header->setWorkspace({});
    _body->setWorkspace({});
    if (auto *buttons = serviceLocator().get<SideRailButtonList>())
        buttons->setActiveIndex(std::nullopt);
    emit workspaceChanged();
}

void WorkspacePanel::reloadWorkSpace()
{
    if (_currentWorkspace.isEmpty())
        return;
    _body->reload();
    _header->checkSyncStatus();
    emit reloaded();
}

void WorkspacePanel::toogleBoardPanel()
{
    if (auto *board = serviceLocator().get<BoardPanel>())
        board->toggle();
    update();
}

void WorkspacePanel::toggleSearch()
{
    // The field is made when first asked for: most starts never search.
    if (!_searchField)
        _makeSearchRow();
    _isSearching = !_isSearching;
    _header->setSearching(_isSearching);
    _searchRow->setVisible(_isSearching);
    if (_isSearching) {
        _searchField->setFocus(Qt::OtherFocusReason);
    } else {
        _searchField->clear();
        _onSearchChanged(QString());
    }
}

void WorkspacePanel::_onSearchChanged(const QString &text)
{
    _searchQuery = text;
    _clearAction->setVisible(!text.isEmpty());
    _body->setSearchText(text);
}

void WorkspacePanel::handleDragStart()
{
    update();
}

void WorkspacePanel::focusTree()
{
    _body->tree()->setFocus(Qt::ShortcutFocusReason);
}

void WorkspacePanel::handleDragUpdate(double dx)
{
    setPanelWidth(_panelWidth + dx);
}

void WorkspacePanel::setPanelWidth(double width)
{
    _panelWidth = std::clamp(width, kMinimumWidth, kMaximumWidth);
    _applyWidth();
}

void WorkspacePanel::setWidthLimit(int limit)
{
    _widthLimit = std::max(limit, kNarrowestWidth);
    _applyWidth();
}

void WorkspacePanel::_applyWidth()
{
    setFixedWidth(std::min(qRound(_panelWidth), _widthLimit));
}

void WorkspacePanel::handleDragEnd()
{
    update();
}

void WorkspacePanel::_applyTheme()
{
    if (!_searchField)
        return;
    const CustomColors colours = customColors();
    const QPalette palette = QApplication::palette();
    const QColor outline = withAlpha(palette.color(QPalette::WindowText), 0.38);
    const QColor focused = palette.color(QPalette::Highlight);
    _searchField->setStyleSheet(QStringLiteral("QLineEdit#searchField { background: transparent; color: %1;"
                                               " border: 1px solid %2; border-radius: 4px; padding: 8px; }"
                                               "QLineEdit#searchField:focus { border: 2px solid %3; padding: 7px; }")
                                    .arg(css(palette.color(QPalette::Text)), css(outline), css(focused)));
    const QIcon search = workspaceButtonIcon(QStringLiteral("panel_search"), 18, colours.iconColor);
    _clearAction->setIcon(workspaceButtonIcon(QStringLiteral("panel_clear"), 18, colours.iconColor));
    const QList<QAction *> actions = _searchField->actions();
    QAction *leading = nullptr;
    for (QAction *action : actions)
        if (action->objectName() == u"searchIcon")
            leading = action;
    if (!leading) {
        leading = _searchField->addAction(search, QLineEdit::LeadingPosition);
        leading->setObjectName(QStringLiteral("searchIcon"));
    } else {
        leading->setIcon(search);
    }
    update();
}

void WorkspacePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect(), kPanelRadius, kPanelRadius);
    painter.fillPath(shape, customColors().containerColor);
}
