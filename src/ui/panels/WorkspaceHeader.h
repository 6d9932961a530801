#pragma once

#include "core/sync/WorkspaceStatus.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class FileManager;
class QLabel;
class QTimer;
class QToolButton;
class SyncStatusChip;

// The top of the workspace panel: the workspace's name, the sync status chip (only for a
// workspace in the synced list) and the folder-copy and search buttons (only while a workspace
// is open). The chip shows where the workspace stands as its status source (WorkspaceStatus)
// tells it, which the header asks to read again when the workspace changes, after each reload
// and every few seconds while shown.
//
// Children by object name: "workspaceName", "syncStatusChip", "folderCopyButton", "searchButton".
class WorkspaceHeader : public QWidget {
    Q_OBJECT
public:
    // Runs a sync of the named workspace to its end; throws NimbrelError on failure.
    using SyncRunner = std::function<QCoro::Task<>(QString workspaceName)>;

    // files tells the user a failed sync.
    explicit WorkspaceHeader(FileManager &files, QWidget *parent = nullptr);

    // The open workspace folder (empty when none); a new name starts a status check.
    void setWorkspace(const QString &folder);
    void setSearching(bool searching);

    QString workspaceName() const { return _workspaceName; }
    bool isWorkspaceLoaded() const { return !_workspaceFolder.isEmpty(); }
    bool isSynced() const { return _shown.isSynced; }
    // Whether a sync of the open workspace runs, started here or elsewhere.
    bool isSyncing() const;
    std::optional<QDateTime> generatedAt() const { return _shown.lastAgreement; }

    // Where the chip's status comes from; without one no chip shows.
    void setStatusSource(WorkspaceStatus *status);
    // Asks the status source to read the open workspace's status again, and shows its age anew.
    void checkSyncStatus();
    // Shows the open workspace's status.
    void showStatus(const WorkspaceStatus::Snapshot &status);
    // The chip's tap: runs the sync runner when the workspace is synced and no sync runs.
    QCoro::Task<> triggerSync();

    void setClock(std::function<QDateTime()> clock);
    void setSyncRunner(SyncRunner runner) { _syncRunner = std::move(runner); }

    static constexpr int kStatusRefreshMs = 10000;

signals:
    // Fires when the search button is pressed.
    void searchToggled();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _applyStatus();
    void _applyTheme();

    FileManager &_files;
    QString _workspaceFolder;
    QString _workspaceName;
    bool _isSearching = false;
    bool _isSyncing = false; // a sync started here runs
    WorkspaceStatus::Snapshot _shown;
    QPointer<WorkspaceStatus> _status;
    std::function<QDateTime()> _clock;
    SyncRunner _syncRunner;

    QLabel *_nameLabel;
    QWidget *_chipRow;
    SyncStatusChip *_chip;
    QWidget *_buttonRow;
    QToolButton *_folderCopyButton;
    QToolButton *_searchButton;
    QTimer *_refreshTimer;
};
