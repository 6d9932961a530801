#include "Nimbrel.h"

#include "panels/BoardPanel.h"
#include "panels/ContentPanel.h"
#include "panels/FileTreeView.h"
#include "panels/PanelMenuHooks.h"
#include "panels/SideRail.h"
#include "panels/WorkspacePanel.h"
#include "settings/SettingsView.h"
#include "shell/AutoLoginNotice.h"
#include "shell/FileTransferOverlay.h"
#include "shell/SnackBarHost.h"
#include "storage/FileManager.h"
#include "sync/FileSyncService.h"
#include "sync/TransferProgress.h"
#include "theme/AppTheme.h"
#include "util/Detached.h"
#include "util/Error.h"
#include "util/ServiceLocator.h"
#include "widgets/CommonContextMenuItems.h"
#include "widgets/PanelDivider.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>

Nimbrel::Nimbrel(FileManager &fileManager, AppTheme &appTheme, QWidget *parent)
    : QWidget(parent), _fileManager(fileManager), _appTheme(appTheme), _snackBars(new SnackBarHost(this))
{
    setObjectName(QStringLiteral("nimbrel"));
    _buildDesktopLayout();
    _addWindowKeys();
    new FileTransferOverlay(TransferProgress::instance(), _appTheme, this);
    connect(&_appTheme, &AppTheme::themeApplied, this, qOverload<>(&QWidget::update));
    connect(&_fileManager, &FileManager::snackBarRequested, this,
            [this](const QString &message, bool isError) { _snackBars->show(message, isError); });
    _connectSyncClient();
}

void Nimbrel::_connectSyncClient()
{
    auto *sync = serviceLocator().get<FileSyncService>();
    if (!sync)
        return;
    WorkspaceHeader *header = _workspacePanel->header();
    header->setSyncRunner([sync](QString workspaceName) -> QCoro::Task<> { co_await sync->syncWorkspace(workspaceName); });
    header->setSyncActivity([sync](const QString &workspaceName) { return sync->isSyncing(workspaceName); });
    connect(sync, &FileSyncService::workspaceSyncStarted, header, &WorkspaceHeader::refreshSyncActivity);
    connect(sync, &FileSyncService::workspaceSyncFinished, header, [this, header](const QString &workspaceName) {
        header->refreshSyncActivity();
        // What came from the server shows in the tree at once.
        if (workspaceName == header->workspaceName())
            _workspacePanel->reloadWorkSpace();
    });
    connect(sync, &FileSyncService::changeReachedServer, header, &WorkspaceHeader::checkSyncStatus);
    _sideRail->buttonList()->setWorkspaceComparison([this, sync](const QString &workspaceName) {
        runDetached(_syncInBackground(sync, workspaceName), QStringLiteral("opening a synced workspace"));
    });
}

QCoro::Task<> Nimbrel::_syncInBackground(FileSyncService *sync, QString workspaceName)
{
    QPointer<Nimbrel> self(this);
    try {
        co_await sync->syncWorkspace(workspaceName);
    } catch (const std::exception &error) {
        if (self)
            _snackBars->show(QStringLiteral("Sync of %1 failed: %2").arg(workspaceName, errorText(error)), true);
    }
}

void Nimbrel::_buildDesktopLayout()
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(0);
    _sideRail = new SideRail(this);
    row->addWidget(_sideRail);
    row->addSpacing(8);
    _workspacePanel = new WorkspacePanel(this);
    row->addWidget(_workspacePanel);
    row->addWidget(new BoardPanel(this));
    auto *divider = new PanelDivider(this);
    row->addWidget(divider);
    _contentPanel = new ContentPanel(this);
    row->addWidget(_contentPanel, 1);

    connect(divider, &PanelDivider::dragStarted, _workspacePanel, &WorkspacePanel::handleDragStart);
    connect(divider, &PanelDivider::dragUpdated, _workspacePanel, &WorkspacePanel::handleDragUpdate);
    connect(divider, &PanelDivider::dragEnded, _workspacePanel, &WorkspacePanel::handleDragEnd);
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

void Nimbrel::_newNoteInCurrentFolder()
{
    if (_workspacePanel->currentWorkspace().isEmpty())
        return;
    FileTreeView *tree = _workspacePanel->body()->tree();
    QString folder = tree->currentFolder();
    if (folder.isEmpty())
        folder = _workspacePanel->currentWorkspace();
    QPointer<WorkspacePanel> panel = _workspacePanel;
    runDetached(CommonContextMenuItems::createNote(this, panelMenuHooks(), folder,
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
        event->accept();
        return;
    }
    event->ignore();
    runDetached(_closeWhenAllowed(), QStringLiteral("Nimbrel: closing the window"));
}

QCoro::Task<> Nimbrel::_closeWhenAllowed()
{
    QPointer<Nimbrel> self(this);
    if (QPointer<SettingsView> settings = findChild<SettingsView *>()) {
        const bool settingsMayClose = co_await settings->mayClose();
        if (!self || !settingsMayClose)
            co_return;
    }
    const bool mayClose = co_await _contentPanel->askToCloseView();
    if (!self || !mayClose)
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
