#include "Nimbrel.h"

#include "ui/panels/BoardPanel.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/LiveFolders.h"
#include "ui/panels/PanelMenuHooks.h"
#include "ui/panels/SideRail.h"
#include "ui/panels/WorkspaceActions.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/AutoLoginNotice.h"
#include "ui/shell/FileTransferOverlay.h"
#include "ui/shell/PanelConnections.h"
#include "ui/shell/SessionKeeper.h"
#include "ui/widgets/SnackBarHost.h"
#include "core/sync/WorkspaceStatus.h"
#include "core/storage/FileManager.h"
#include "core/sync/FileSyncService.h"
#include "core/sync/TransferProgress.h"
#include "ui/theme/AppTheme.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "ui/widgets/CommonContextMenuItems.h"
#include "ui/widgets/Guarded.h"
#include "ui/widgets/PanelDivider.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {
// What the panel row always takes beside the workspace, board and content panels.
constexpr int kFixedRowWidth = SideRail::kLeftSpace + SideRail::kWidth + Nimbrel::kRailGap + PanelDivider::kWidth;
// The side rail's buttons and the editors' title bars, toolbars and status lines above a few lines of text.
constexpr int kMinimumHeight = 480;
} // namespace

const QSize Nimbrel::kMinimumSize(kFixedRowWidth + int(WorkspacePanel::kMinimumWidth) + ContentPanel::kMinimumWidth +
                                      ContentPanel::kRightMargin,
                                  kMinimumHeight);

Nimbrel::Nimbrel(FileManager &fileManager, AppConfigService &config, FileSyncService &sync,
                 WorkspaceRegistry &workspaces, AppTheme &appTheme, QWidget *parent)
    : QWidget(parent), _fileManager(fileManager), _workspaces(workspaces), _appTheme(appTheme),
      _snackBars(new SnackBarHost(this))
{
    setObjectName(QStringLiteral("nimbrel"));
    _buildDesktopLayout(config);
    _connectSideRail();
    _addWindowKeys();
    new FileTransferOverlay(TransferProgress::instance(), _appTheme, this);
    connect(&_appTheme, &AppTheme::themeApplied, this, qOverload<>(&QWidget::update));
    connect(&_fileManager, &FileManager::snackBarRequested, this,
            [this](const QString &message, bool isError) { _snackBars->show(message, isError); });
    _connectSyncClient(&sync, config);
    _session = new SessionKeeper(this, *_workspacePanel, *_contentPanel, *workspaceButtons(),
                                 SessionState::filePath(_fileManager.appFolder()));
}

Nimbrel::~Nimbrel()
{
    // The panels are still here: the last changes reach the session file.
    if (_session->hasPendingSave())
        _session->save();
}

SideRailButtonList *Nimbrel::workspaceButtons() const
{
    return _sideRail->buttonList();
}

void Nimbrel::restoreSession()
{
    runDetached(_session->restore(), QStringLiteral("Nimbrel: bringing the session back"));
}

void Nimbrel::_connectSyncClient(FileSyncService *sync, AppConfigService &config)
{
    WorkspaceHeader *header = _workspacePanel->header();
    auto *status = new WorkspaceStatus(config, this);
    status->followSync(*sync, _fileManager);
    header->setStatusSource(status);
    header->setSyncRunner([sync](QString workspaceName) -> QCoro::Task<> {
        QCoro::Task<WorkspaceSyncReport> syncing = sync->syncWorkspace(workspaceName);
        co_await syncing;
    });
    // What came from the server (a conflict's copy included) shows in the tree at once. A queue
    // leaves the syncing state after every run, whole-workspace sync or single change; a retry
    // that found the server still away brought nothing.
    connect(sync, &FileSyncService::workspaceSyncFinished, _workspacePanel,
            [this, header, sync](const QString &workspaceName) {
                if (workspaceName == header->workspaceName() &&
                    sync->syncStatus(workspaceName).state != SyncStatus::State::offline)
                    _workspacePanel->reloadWorkSpace();
            });
    // What changes on disk in the open workspace, by this program or another, is compared with
    // the server once the disk is quiet.
    connect(_workspacePanel->body(), &WorkspaceBody::treeMade, sync, [sync, header](FileTreeView *tree) {
        connect(tree->liveFolders(), &LiveFolders::changedOnDisk, sync,
                [sync, header] { sync->noticeLocalChanges(header->workspaceName()); });
    });
    _sideRail->buttonList()->setWorkspaceComparison([this, sync](const QString &workspaceName) {
        runDetached(_syncInBackground(sync, workspaceName), QStringLiteral("opening a synced workspace"));
    });
}

QCoro::Task<> Nimbrel::_syncInBackground(FileSyncService *sync, QString workspaceName)
{
    try {
        QCoro::Task<WorkspaceSyncReport> syncing = sync->syncWorkspace(workspaceName);
        co_await guarded(this, syncing);
    } catch (const std::exception &error) {
        // An offline workspace was announced once when it went offline, and its chip says so.
        if (sync->syncStatus(workspaceName).state != SyncStatus::State::offline)
            _snackBars->show(QStringLiteral("Sync of %1 failed: %2").arg(workspaceName, errorText(error)), true);
    }
}

void Nimbrel::_buildDesktopLayout(AppConfigService &config)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, kVerticalMargin, 0, kVerticalMargin);
    row->setSpacing(0);
    // The panels' fixed widths follow the window (_fitPanels), not the other way round.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(kMinimumSize);
    _sideRail = new SideRail(_workspaces, this);
    row->addWidget(_sideRail);
    row->addSpacing(kRailGap);
    _workspacePanel = new WorkspacePanel(_fileManager, config, this);
    row->addWidget(_workspacePanel);
    _boardPanel = new BoardPanel(config, this);
    row->addWidget(_boardPanel);
    auto *divider = new PanelDivider(this);
    row->addWidget(divider);
    _contentPanel = new ContentPanel(_fileManager, this);
    row->addWidget(_contentPanel, 1);
    connectPanels(*_workspacePanel, *_boardPanel, *_contentPanel);
    _sideRail->buttonList()->setPanels(RailPanels(*_workspacePanel, *_boardPanel, *_contentPanel));
    connect(_sideRail, &SideRail::settingsRequested, this, &Nimbrel::_openSettings);

    connect(divider, &PanelDivider::dragStarted, _workspacePanel, &WorkspacePanel::handleDragStart);
    connect(divider, &PanelDivider::dragUpdated, _workspacePanel, &WorkspacePanel::handleDragUpdate);
    connect(divider, &PanelDivider::dragEnded, _workspacePanel, &WorkspacePanel::handleDragEnd);
    // After the panel has taken the drag: the board's share depends on the panel's width.
    connect(divider, &PanelDivider::dragUpdated, this, &Nimbrel::_fitPanels);
    connect(_contentPanel, &ContentPanel::contentChanged, this, &Nimbrel::_fitPanels);
    _fitPanels();
}

void Nimbrel::_connectSideRail()
{
    SideRailButtonList *buttons = workspaceButtons();
    connect(_workspacePanel, &WorkspacePanel::workspaceClosed, buttons,
            [buttons] { buttons->setActiveIndex(std::nullopt); });
    connect(_contentPanel, &ContentPanel::addWorkspaceRequested, buttons,
            [buttons] { runDetached(buttons->showAddWorkspaceChoice(), QStringLiteral("Welcome: add a workspace")); });
}

void Nimbrel::_fitPanels()
{
    // The content panel keeps what its title needs; the board gives way before the workspace
    // panel, which narrows to no less than its narrowest (a window below its minimum size, where
    // no window manager enforces one, gets there).
    if (!_contentPanel)
        return; // a resize while the panels are being made
    const int room = width() - kFixedRowWidth - _contentPanel->neededWidth();
    const int panelLimit = std::max(room, WorkspacePanel::kNarrowestWidth);
    _workspacePanel->setWidthLimit(panelLimit);
    _boardPanel->setWidthLimit(room - std::min(qRound(_workspacePanel->panelWidth()), panelLimit));
}

void Nimbrel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _fitPanels();
}

void Nimbrel::_addWindowKeys()
{
    auto *newNote = new QAction(this);
    newNote->setObjectName(QStringLiteral("newNoteAction"));
    newNote->setShortcut(QKeySequence::New);
    connect(newNote, &QAction::triggered, this, &Nimbrel::_newNoteInCurrentFolder);
    auto *quit = new QAction(this);
    quit->setObjectName(QStringLiteral("quitAction"));
    // Ctrl+Q on every platform: QKeySequence::Quit is empty on some.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &QWidget::close);
    addActions({newNote, quit});
}

QCoro::Task<bool> Nimbrel::removeWorkspaceFolder(QString folder, QString title, QString message)
{
    return _sideRail->buttonList()->actions().askAndDeleteWorkspaceFolder(folder, title, message);
}

void Nimbrel::_openSettings()
{
    (new SettingsView(_workspaces, this))->open();
}

void Nimbrel::_newNoteInCurrentFolder()
{
    if (_workspacePanel->currentWorkspace().isEmpty())
        return;
    FileTreeView *tree = _workspacePanel->body()->tree();
    QString folder = tree->currentFolder();
    if (folder.isEmpty())
        folder = _workspacePanel->currentWorkspace();
    QPointer<WorkspacePanel> panel = _workspacePanel;
    runDetached(CommonContextMenuItems::createNote(this, panelMenuHooks(*_workspacePanel, *_contentPanel), folder,
                                                   [panel] {
                                                       if (panel)
                                                           panel->reloadWorkSpace();
                                                   }),
                QStringLiteral("Nimbrel: new note"));
}

void Nimbrel::showAutoLoginError(const QString &message)
{
    auto *notice = new AutoLoginNotice(message, this);
    _autoLoginNotice = notice;
    connect(notice, &AutoLoginNotice::dismissed, this, [this] { _autoLoginNotice = nullptr; });
    notice->show();
    notice->raise();
}

void Nimbrel::closeEvent(QCloseEvent *event)
{
    // Open settings may hold unsaved edits of their own: they are asked too.
    if (_closeAllowed || (!_contentPanel->viewHasUnsavedChanges() && !findChild<SettingsView *>())) {
        _session->save();
        event->accept();
        return;
    }
    event->ignore();
    runDetached(_closeWhenAllowed(), QStringLiteral("Nimbrel: closing the window"));
}

QCoro::Task<> Nimbrel::_closeWhenAllowed()
{
    if (auto *settings = findChild<SettingsView *>()) {
        QCoro::Task<bool> asking = settings->mayClose();
        const bool settingsMayClose = co_await guarded(this, asking);
        if (!settingsMayClose)
            co_return;
    }
    QCoro::Task<bool> asking = _contentPanel->askToCloseView();
    const bool mayClose = co_await guarded(this, asking);
    if (!mayClose)
        co_return;
    _closeAllowed = true;
    close();
}

void Nimbrel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    _appTheme.paintBackground(painter, rect());
    if (!_firstFrameDrawn) {
        _firstFrameDrawn = true;
        QTimer::singleShot(0, this, &Nimbrel::_afterFirstFrame);
    }
}

void Nimbrel::_afterFirstFrame()
{
    emit firstFrameDrawn();
    runDetached(_fileManager.openAppFolder(), QStringLiteral("Nimbrel: refresh after the first frame"));
}
