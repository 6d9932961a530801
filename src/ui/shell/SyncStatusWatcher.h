#pragma once

#include "core/sync/FileSyncService.h"

#include <QHash>
#include <QObject>
#include <QSet>

class FileManager;

// What the window tells about the sync of each workspace. Its status is the engine's, except
// that a workspace that went offline stays offline while its queue tries again, until a change
// gets through or the queue ends (the retries would otherwise flash "Syncing…" each time). It
// asks for the snack bars: one naming each change that could not reach the server for good,
// and one when a workspace goes offline, not one per save made while it is.
class SyncStatusWatcher : public QObject {
    Q_OBJECT
public:
    SyncStatusWatcher(FileSyncService &sync, FileManager &files, QObject *parent = nullptr);

    SyncStatus status(const QString &workspaceName) const;

signals:
    // What status yields for the workspace may have changed.
    void statusChanged(const QString &workspaceName);

private:
    void _onEngineStatus(const QString &workspaceName);
    void _onChangeReachedServer(const QString &workspaceName);

    FileSyncService &_sync;
    FileManager &_files;
    QSet<QString> _offline; // workspaces said to be offline and not back yet
};
