/*
 * Combines three sources into one status per workspace: the configured synced list, the time in
 * the folder's sync record, and the sync client's live state. A refresh starts a detached read
 * that stores its findings in the folder's entry and then emits statusChanged, while status
 * answers at once from what is stored. Entries are keyed by cleaned folder path but the client's
 * signals carry workspace names, so names are matched back to folders when a record must be read
 * again.
 */
#include "WorkspaceStatus.h"

#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/sync/WorkspaceHashData.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/Json.h"
#include "core/util/Log.h"
#include "core/util/WorkerThread.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {
QString nameOf(const QString &workspaceFolder)
{
    return QFileInfo(workspaceFolder).fileName();
}

// What a workspace's record says about its last agreement with the server.
struct Agreement {
    std::optional<QDateTime> time;
    QString failure; // why the time in it is not one
};

Agreement readAgreement(const QString &workspaceFolder)
{
    const std::optional<OrderedJson> data = WorkspaceHashData::read(workspaceFolder);
    // A missing record or time yields neither a time nor a failure, so _read keeps the time it
    // knew and logs nothing.
    if (!data || !data->is_object() || !data->contains("generatedAt") || (*data)["generatedAt"].is_null())
        return {};
    try {
        return {WorkspaceHashData::parseGeneratedAt(requiredString(*data, "generatedAt")), {}};
    } catch (const std::exception &error) {
        return {std::nullopt, errorText(error)};
    }
}
} // namespace

WorkspaceStatus::WorkspaceStatus(AppConfigService &config, QObject *parent) : QObject(parent), _config(config) {}

// Each call adds its connections again, so call it once; both objects are kept as plain pointers
// and must stay alive while they are used here.
void WorkspaceStatus::followSync(FileSyncService &sync, FileManager &files)
{
    _sync = &sync;
    _files = &files;
    connect(_sync, &FileSyncService::syncStatusChanged, this, &WorkspaceStatus::_onEngineStatus);
    connect(_sync, &FileSyncService::changeReachedServer, this, [this](const QString &workspaceName) {
        // The server answers again: what is sent now shows as syncing.
        if (_offline.remove(workspaceName))
            emit statusChanged(workspaceName);
        _refreshNamed(workspaceName);
    });
    connect(_sync, &FileSyncService::workspaceSyncFinished, this, &WorkspaceStatus::_refreshNamed);
    connect(_sync, &FileSyncService::changeNotSynced, this,
            [this](const QString &, const QString &path, const QString &reason) {
                _files->showSnackBar(QStringLiteral("%1 was not synced: %2").arg(QFileInfo(path).fileName(), reason),
                                     true);
            });
}

void WorkspaceStatus::refresh(const QString &workspaceFolder)
{
    runDetached(_read(QDir::cleanPath(workspaceFolder)), QStringLiteral("reading a workspace's sync status"));
}

QCoro::Task<> WorkspaceStatus::_read(QString workspaceFolder)
{
    const QString name = nameOf(workspaceFolder);
    // Numbers this read and creates the folder's entry if there is none, which is also what lets
    // _refreshNamed find the folder later.
    const quint64 read = ++_entries[workspaceFolder].reads;
    std::optional<bool> synced;
    QString failure;
    try {
        synced = _config.getSyncedWorkspaces().contains(name);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    Agreement agreement;
    // The record is read just for a workspace known to be synced; otherwise the agreement stays
    // empty and an earlier time is kept.
    if (synced.value_or(false)) {
        // This object may be destroyed while the worker reads, so no member may be touched after
        // the wait until the pointer has been checked.
        QPointer<WorkspaceStatus> self(this);
        QCoro::Task<Agreement> reading = onWorkerThread(&readAgreement, workspaceFolder);
        agreement = co_await std::move(reading);
        if (!self)
            co_return;
        failure = agreement.failure;
    }
    // Looked up afresh, as a reference taken before the wait could dangle once other folders were
    // added to the hash.
    Entry &entry = _entries[workspaceFolder];
    // If a second refresh starts during the first, reads is 2 while the first holds 1, so the
    // first stops here and cannot overwrite newer findings.
    if (entry.reads != read)
        co_return;
    // Without a value the synced list could not be read, and the previous answer stands.
    if (synced)
        entry.isSynced = *synced;
    if (agreement.time)
        entry.lastAgreement = agreement.time;
    // Clearing the text after a good read makes the same failure print again if it comes back
    // later.
    if (failure.isEmpty())
        entry.lastFailure.clear();
    else
        _logFailure(entry, failure);
    emit statusChanged(name);
}

void WorkspaceStatus::_logFailure(Entry &entry, const QString &failure)
{
    // A shown workspace is read every few seconds; one line per distinct failure is enough.
    if (failure == entry.lastFailure)
        return;
    entry.lastFailure = failure;
    logLine(QStringLiteral("Error getting sync status: ") + failure);
}

WorkspaceStatus::Snapshot WorkspaceStatus::status(const QString &workspaceFolder) const
{
    const Entry entry = _entries.value(QDir::cleanPath(workspaceFolder));
    return {entry.isSynced, entry.lastAgreement, _engineStatus(nameOf(workspaceFolder))};
}

SyncStatus WorkspaceStatus::_engineStatus(const QString &workspaceName) const
{
    if (!_sync)
        return {};
    SyncStatus status = _sync->syncStatus(workspaceName);
    // A retry reports syncing, but while the workspace is in _offline it is still shown as
    // offline; other states pass unchanged.
    if (status.state == SyncStatus::State::syncing && _offline.contains(workspaceName))
        status.state = SyncStatus::State::offline;
    return status;
}

// The _offline set serves as memory between signals: offline, syncing, offline shows one snack
// bar, since syncing leaves the mark in place. Synced or failed removes it, so the next outage is
// announced again.
void WorkspaceStatus::_onEngineStatus(const QString &workspaceName)
{
    switch (_sync->syncStatus(workspaceName).state) {
    case SyncStatus::State::offline:
        if (!_offline.contains(workspaceName)) {
            _offline.insert(workspaceName);
            _files->showSnackBar(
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

void WorkspaceStatus::_refreshNamed(const QString &workspaceName)
{
    // Works on a copy of the keys because refresh modifies _entries during the loop. Folders
    // sharing a last component, such as "/a/Work" and "/b/Work", are all read again.
    const QStringList folders = _entries.keys();
    for (const QString &folder : folders)
        if (nameOf(folder) == workspaceName)
            refresh(folder);
}
