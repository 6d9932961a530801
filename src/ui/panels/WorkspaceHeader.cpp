/*
 * Builds the top of the workspace panel and keeps its name, status chip and buttons in step with
 * the open workspace. Status flows one way: the source announces a change, the snapshot is stored
 * in _shown, and _applyStatus turns it, the local sync flag and the clock into what the chip
 * displays. Setting a workspace or a source, showing the header and the refresh timer all ask the
 * source to read again. A tap on the chip starts the injected sync runner, and the header's own
 * flag keeps a second one from starting meanwhile.
 */
#include "WorkspaceHeader.h"

#include "ui/theme/WorkspaceIcons.h"
#include "ui/panels/WorkspaceSyncStatus.h"
#include "core/storage/FileManager.h"
#include "core/sync/FileSyncService.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "ui/widgets/Guarded.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kHeaderIconSize = 18;
// 18 + 16 = 34, which leaves 8 px around the icon.
constexpr int kHeaderButtonSize = kHeaderIconSize + 16;

// Runs a sync, its failure told to the user: true when it went through. Goes on to its end when
// the header goes meanwhile.
QCoro::Task<bool> syncOrReport(WorkspaceHeader::SyncRunner runner, QString workspaceName, FileManager *files)
{
    try {
        // The runner and the name were taken by value, so they live in this coroutine's frame.
        // Anything a runner lambda captured therefore stays valid until the sync ends, even if the
        // header is gone or has been given another runner. The file manager is a plain pointer and
        // must outlive the sync.
        QCoro::Task<> syncing = runner(workspaceName);
        co_await syncing;
        co_return true;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error syncing workspace: ") + errorText(error));
        files->showSnackBar(QStringLiteral("Sync failed: ") + errorText(error), true);
    }
    co_return false;
}
} // namespace

// Members are initialised in the order they are declared, so each row must stay declared before
// the chip or buttons that take it as parent.
WorkspaceHeader::WorkspaceHeader(FileManager &files, QWidget *parent)
    : QWidget(parent), _files(files), _clock([] { return QDateTime::currentDateTime(); }), _nameLabel(new QLabel(this)),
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
        // Clicking these buttons leaves the keyboard focus where it was.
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

    // Returns at once here, as no workspace is open yet; setWorkspace calls it again when the
    // buttons first appear.
    _applyTheme();
    AppTheme::follow(this, [this] { _applyTheme(); });
    _applyStatus();
}

void WorkspaceHeader::setWorkspace(const QString &folder)
{
    _workspaceFolder = folder;
    // The name is the last part of the path: "/work/Notes" gives "Notes". A trailing slash would
    // give an empty name, so the folder must come without one.
    _workspaceName = folder.isEmpty() ? QString() : QFileInfo(folder).fileName();
    _nameLabel->setText(_workspaceName);
    // What is known of this workspace shows at once; another one's status never does.
    _shown = _status && !folder.isEmpty() ? _status->status(folder) : WorkspaceStatus::Snapshot{};
    // Asks whether the row itself is hidden. isVisible() would also be false while a parent is not
    // on screen.
    const bool buttonsAppear = isWorkspaceLoaded() && _buttonRow->isHidden();
    _buttonRow->setVisible(isWorkspaceLoaded());
    if (buttonsAppear)
        _applyTheme();
    checkSyncStatus();
}

void WorkspaceHeader::setSearching(bool searching)
{
    // With no workspace open the flag is just kept, and the right icon is drawn once the buttons
    // appear.
    _isSearching = searching;
    _applyTheme();
}

void WorkspaceHeader::setClock(std::function<QDateTime()> clock)
{
    // Must hold a callable: _applyStatus calls it on each run, and an empty std::function throws.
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
    // The old source is cut off first, so it can no longer write into the chip. A null source is
    // allowed, and _status also turns null by itself when the source is destroyed.
    if (_status)
        disconnect(_status, nullptr, this, nullptr);
    _status = status;
    if (_status)
        connect(_status, &WorkspaceStatus::statusChanged, this, [this](const QString &workspaceName) {
            // The source may report on other workspaces, so the name is compared before the
            // snapshot is taken.
            if (isWorkspaceLoaded() && workspaceName == _workspaceName)
                showStatus(_status->status(_workspaceFolder));
        });
    // Setting the same folder again fetches the new source's snapshot and asks it for a fresh
    // read.
    setWorkspace(_workspaceFolder);
}

void WorkspaceHeader::showStatus(const WorkspaceStatus::Snapshot &status)
{
    _shown = status;
    _applyStatus();
}

bool WorkspaceHeader::isSyncing() const
{
    // The local flag covers the time from the tap onwards; the engine's state covers a sync
    // started elsewhere.
    return _isSyncing || _shown.engine.state == SyncStatus::State::syncing;
}

QCoro::Task<> WorkspaceHeader::triggerSync()
{
    if (!_shown.isSynced || isSyncing())
        co_return;
    // The sync client plugs in here (setSyncRunner); until it does, a tap does nothing.
    if (!_syncRunner)
        co_return;
    // Set before the first wait, so another tap during the sync is turned away by isSyncing above.
    _isSyncing = true;
    _applyStatus();
    QCoro::Task<bool> syncing = syncOrReport(_syncRunner, _workspaceName, &_files);
    // The code after the wait touches members, which is why the wait is tied to this header.
    const bool synced = co_await guarded(this, syncing);
    // A failure needs nothing more here, as syncOrReport has already told the user and turned the
    // exception into false.
    if (synced)
        checkSyncStatus();
    // Cleared after success and failure alike. The check above still ran with the flag set, so the
    // chip needs one more update to leave its syncing look.
    _isSyncing = false;
    _applyStatus();
}

void WorkspaceHeader::_applyStatus()
{
    _chipRow->setVisible(isWorkspaceLoaded() && _shown.isSynced);
    const WorkspaceSyncStatus::Shown shown =
        WorkspaceSyncStatus::shown(_shown.engine, _isSyncing, _shown.lastAgreement, _clock());
    // Filled in even while the row is hidden, so the chip is already right when it appears.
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
    // The timer stood still while the header was hidden, so the status is read now instead of up
    // to 10 seconds later.
    checkSyncStatus();
}

void WorkspaceHeader::hideEvent(QHideEvent *event)
{
    _refreshTimer->stop();
    QWidget::hideEvent(event);
}
