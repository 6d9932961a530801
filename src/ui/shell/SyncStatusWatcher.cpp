/*
 * Sits between the sync engine and the window: engine signals keep a set of offline workspaces,
 * and status() uses that set to report a retrying queue as offline. A workspace enters the set at
 * its first offline report and leaves it when a change reaches the server or the queue ends as
 * synced or failed.
 */
#include "SyncStatusWatcher.h"

#include "core/storage/FileManager.h"

#include <QFileInfo>

SyncStatusWatcher::SyncStatusWatcher(FileSyncService &sync, FileManager &files, QObject *parent)
    : QObject(parent), _sync(sync), _files(files)
{
    connect(&_sync, &FileSyncService::syncStatusChanged, this, &SyncStatusWatcher::_onEngineStatus);
    connect(&_sync, &FileSyncService::changeReachedServer, this, &SyncStatusWatcher::_onChangeReachedServer);
    connect(&_sync, &FileSyncService::changeNotSynced, this,
            [this](const QString &, const QString &path, const QString &reason) {
                _files.showSnackBar(QStringLiteral("%1 was not synced: %2").arg(QFileInfo(path).fileName(), reason),
                                    true);
            });
}

SyncStatus SyncStatusWatcher::status(const QString &workspaceName) const
{
    SyncStatus status = _sync.syncStatus(workspaceName);
    // Engine reports of offline, syncing, offline thus read as offline throughout, with one snack
    // bar.
    if (status.state == SyncStatus::State::syncing && _offline.contains(workspaceName))
        status.state = SyncStatus::State::offline;
    return status;
}

void SyncStatusWatcher::_onEngineStatus(const QString &workspaceName)
{
    switch (_sync.syncStatus(workspaceName).state) {
    case SyncStatus::State::offline:
        if (!_offline.contains(workspaceName)) {
            _offline.insert(workspaceName);
            _files.showSnackBar(
                QStringLiteral("%1 is offline: changes are kept and sent when the server is back").arg(workspaceName),
                true);
        }
        break;
    case SyncStatus::State::syncing:
        break; // trying again, or sending while online
    case SyncStatus::State::synced:
    case SyncStatus::State::failed:
        _offline.remove(workspaceName);
        break;
    }
    emit statusChanged(workspaceName);
}

// remove() returns false for a workspace that is not in the set, so changes sent while online
// raise no extra signal.
void SyncStatusWatcher::_onChangeReachedServer(const QString &workspaceName)
{
    // The server answers again: what is sent now shows as syncing.
    if (_offline.remove(workspaceName))
        emit statusChanged(workspaceName);
}
