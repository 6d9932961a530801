#pragma once

#include "core/sync/FileSyncService.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

class AppConfigService;
class FileManager;

// Where each workspace stands with the sync server, for whatever shows it: whether it is in the
// synced list, when it last agreed with the server (the "generatedAt" of its sync record, read
// off the UI thread) and what its queue of changes is doing. A workspace that went offline
// stays offline while its queue tries again, until a change gets through or the queue ends (the
// retries would otherwise flash "Syncing…" each time). Once it follows a sync client it also asks
// for the snack bars: one naming each change that could not reach the server for good, and one
// when a workspace goes offline, not one per save made while it is.
class WorkspaceStatus : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        bool isSynced = false;
        std::optional<QDateTime> lastAgreement;
        SyncStatus engine; // in step while no sync client is followed
    };

    explicit WorkspaceStatus(AppConfigService &config, QObject *parent = nullptr);

    // From now on the engine's state is the client's; its record is read again whenever a change
    // reached the server or a sync ended.
    void followSync(FileSyncService &sync, FileManager &files);

    // Reads again whether the workspace is synced and, when it is, its record; statusChanged
    // follows once both are known. A record without a time, or none, keeps the time known
    // before; a failure to read it is printed once until it changes.
    void refresh(const QString &workspaceFolder);
    Snapshot status(const QString &workspaceFolder) const;

signals:
    // What status yields for the workspace of that name may have changed.
    void statusChanged(const QString &workspaceName);

private:
    struct Entry {
        bool isSynced = false;
        std::optional<QDateTime> lastAgreement;
        quint64 reads = 0; // the latest read started; an older one that ends later is dropped
        QString lastFailure;
    };
    QCoro::Task<> _read(QString workspaceFolder);
    void _logFailure(Entry &entry, const QString &failure);
    SyncStatus _engineStatus(const QString &workspaceName) const;
    void _onEngineStatus(const QString &workspaceName);
    // Reads the records of the shown folders of that workspace name again.
    void _refreshNamed(const QString &workspaceName);

    AppConfigService &_config;
    FileSyncService *_sync = nullptr;
    FileManager *_files = nullptr;
    QHash<QString, Entry> _entries; // by workspace folder
    QSet<QString> _offline;         // workspaces said to be offline and not back yet
};
