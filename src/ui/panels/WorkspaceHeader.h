#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <optional>

class AppConfigService;
class FileManager;
class QLabel;
class QTimer;
class QToolButton;
class SyncStatusChip;
struct SyncStatus;

// The top of the workspace panel: the workspace's name, the sync status chip (only for a
// workspace in the synced list) and the folder-copy and search buttons (only while a workspace
// is open). The chip shows where the workspace stands as the sync status source tells it; the
// synced list and the time of the last agreement (the fingerprint record) are read when the
// workspace changes, after each reload and every few seconds while shown.
//
// Children by object name: "workspaceName", "syncStatusChip", "folderCopyButton", "searchButton".
class WorkspaceHeader : public QWidget {
    Q_OBJECT
public:
    // Runs a sync of the named workspace to its end; throws NimbrelError on failure.
    using SyncRunner = std::function<QCoro::Task<>(QString workspaceName)>;

    // files tells the user a failed sync; config names the synced workspaces.
    WorkspaceHeader(FileManager &files, AppConfigService &config, QWidget *parent = nullptr);

    // The open workspace folder (empty when none); a new name starts a status check.
    void setWorkspace(const QString &folder);
    void setSearching(bool searching);

    QString workspaceName() const { return _workspaceName; }
    bool isWorkspaceLoaded() const { return !_workspaceFolder.isEmpty(); }
    bool isSynced() const { return _isSynced; }
    // Whether a sync of the open workspace runs, started here or elsewhere.
    bool isSyncing() const;
    std::optional<QDateTime> generatedAt() const { return _generatedAt; }

    // Reads whether the workspace is synced and when it was last synced, and shows it.
    void checkSyncStatus();
    // The chip's tap: runs the sync runner when the workspace is synced and no sync runs.
    QCoro::Task<> triggerSync();

    void setClock(std::function<QDateTime()> clock);
    void setSyncRunner(SyncRunner runner) { _syncRunner = std::move(runner); }
    // Tells where the named workspace stands with the server; without one a synced workspace
    // counts as in step. Call refreshSyncStatus when what it tells changes.
    void setSyncStatusSource(std::function<SyncStatus(const QString &workspaceName)> source);
    void refreshSyncStatus() { _applyStatus(); }

    static constexpr int kStatusRefreshMs = 10000;

signals:
    // Fires when the search button is pressed.
    void searchToggled();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    SyncStatus _engineStatus() const;
    void _applyStatus();
    void _applyTheme();
    void _logStatusError(const QString &error);

    FileManager &_files;
    AppConfigService &_config;
    QString _workspaceFolder;
    QString _workspaceName;
    bool _isSearching = false;
    bool _isSynced = false;
    bool _isSyncing = false;
    std::optional<QDateTime> _generatedAt;
    QString _lastStatusError;
    std::function<QDateTime()> _clock;
    SyncRunner _syncRunner;
    std::function<SyncStatus(const QString &)> _statusSource;

    QLabel *_nameLabel;
    QWidget *_chipRow;
    SyncStatusChip *_chip;
    QWidget *_buttonRow;
    QToolButton *_folderCopyButton;
    QToolButton *_searchButton;
    QTimer *_refreshTimer;
};
