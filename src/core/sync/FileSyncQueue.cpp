// The write path of FileSyncService: one ordered, persisted queue of changes per workspace, and
// the carrying out of each change against the server with the journal as its base. Every write
// to the server says what it was based on; a stale one changes nothing and the workspace is
// compared afresh, so two computers never overwrite each other's writing.
#include "FileSyncService.h"

#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/sync/ReconcilePlan.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncPaths.h"
#include "core/sync/SyncProtocol.h"
#include "core/sync/WebSocketFileService.h"
#include "core/sync/WorkspaceFingerprint.h"
#include "core/sync/WorkspaceHashData.h"
#include "core/util/AtomicFile.h"
#include "core/util/ContentHash.h"
#include "core/util/Detached.h"
#include "core/util/FileSize.h"
#include "core/util/Log.h"
#include "core/util/WorkerThread.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUuid>
#include <QtConcurrent>

#include <cerrno>
#include <deque>
#include <sys/stat.h>

namespace {
using Kind = SyncAction::Kind;
using Change = QueuedChange::Kind;

// The wait after a failed try doubles from firstRetry and is capped at longestRetry: 1, 2, 4, 8,
// 16, 32, then 60 seconds, and 60 from there on. It is slept in pieces of retryStep, so a request
// to try at once is noticed within about a quarter of a second.
constexpr std::chrono::seconds firstRetry{1};
constexpr std::chrono::seconds longestRetry{60};
constexpr std::chrono::milliseconds retryStep{250};
// Small uploads a comparison keeps going at once.
constexpr std::size_t kUploadsInFlight = 4;

// The journal and the requests keep paths with forward slashes; this form goes only into texts for
// people, such as messages, logs and descriptions.
QString localForm(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Failures that pass: the server cannot be reached now, or is busy.
bool isTransient(const std::exception &error)
{
    // An error that is no SyncError, a file that cannot be read say, counts as lasting: it is
    // reported and its change leaves the queue instead of being tried again.
    const auto *sync = dynamic_cast<const SyncError *>(&error);
    return sync && (sync->status() == 0 || sync->status() == 502 || sync->status() == 503 || sync->status() == 504 ||
                    sync->status() == 429);
}

// The server no longer honours the token; the stored account logs in afresh at the next try.
bool isSessionEnd(const std::exception &error)
{
    const auto *sync = dynamic_cast<const SyncError *>(&error);
    return sync && sync->status() == 401;
}

// The server would not take the entry as it is (a name it cannot store, say).
bool isRefusal(const std::exception &error)
{
    const auto *sync = dynamic_cast<const SyncError *>(&error);
    return sync && sync->status() == 400;
}

// 412 is the answer to a precondition that did not hold: the server's entry is no longer the one
// the write was based on. _checkWithoutVersions throws the same status itself, so callers treat
// both kinds of server alike.
bool isStale(const std::exception &error)
{
    const auto *sync = dynamic_cast<const SyncError *>(&error);
    return sync && sync->status() == 412;
}

// Decides without reading the content. The inode catches a file that was replaced by another one
// of the same size and time.
bool sameStat(const LocalItem &a, const LocalItem &b)
{
    return a.isFolder == b.isFolder && a.size == b.size && a.mtimeNs == b.mtimeNs && a.inode == b.inode;
}

// Folders are compared by kind alone, since their time changes whenever something inside is added
// or removed. A missing item never matches, and a row recorded with the time -1 matches no
// ordinary file, which makes that file be looked at again.
bool matchesRow(const std::optional<LocalItem> &item, const JournalRow &row)
{
    return item && item->isFolder == row.isFolder &&
           (row.isFolder || (item->size == row.size && item->mtimeNs == row.mtimeNs && item->inode == row.inode));
}

// Makes the folders of a relative path inside the workspace, refusing to go through a link:
// what comes from the server is never written outside the workspace.
void makeFoldersWithoutLinks(const QString &workspaceFolder, const QString &relativeFolder)
{
    // Goes down from the workspace one component at a time: for a/b/c it checks or makes a, then
    // a/b, then a/b/c. lstat is needed because stat would follow a link and report the folder
    // behind it. An empty relative path has no components and does nothing.
    QString current = workspaceFolder;
    for (const QString &component : relativeFolder.split(u'/', Qt::SkipEmptyParts)) {
        current += u'/' + component;
        struct stat status;
        if (lstat(QFile::encodeName(current).constData(), &status) == 0) {
            if (S_ISLNK(status.st_mode))
                throw NimbrelError(QStringLiteral("%1 is a symbolic link; nothing is written through it")
                                       .arg(localForm(current)));
            if (!S_ISDIR(status.st_mode))
                throw NimbrelError(QStringLiteral("A file stands where the folder %1 belongs").arg(localForm(current)));
            continue;
        }
        // mkdir also fails when something else made the folder after the lstat above; that is
        // accepted as long as a folder stands there now.
        if (!QDir().mkdir(current) && !QFileInfo(current).isDir())
            throw NimbrelError(QStringLiteral("Cannot create the folder %1").arg(localForm(current)));
    }
}

// Gives "a/b" for "a/b/c.txt" and an empty string for an entry at the top, which ends the walk
// upwards in _recordFile.
QString parentOf(const QString &relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : relativePath.left(slash);
}

// Fills in the hashes of the files at the given paths, several at a time.
QList<LocalItem> withHashes(QList<LocalItem> items, QSet<QString> paths, QString folder)
{
    // The pointers lead into the items parameter, whose length stays the same until the end, and
    // each thread writes the hash of a different item. blockingMap returns only when all of them
    // are done, so no thread outlives the list or the captured folder.
    QList<LocalItem *> wanted;
    for (LocalItem &item : items)
        if (paths.contains(item.path))
            wanted << &item;
    QtConcurrent::blockingMap(wanted, [&folder](LocalItem *item) {
        try {
            item->hash = ContentHash::ofFile(folder + u'/' + item->path);
        } catch (const NimbrelError &) {
            item->hash.clear(); // unreadable now: compared again next time
        }
    });
    return items;
}

// Gives the plan a plain function to run on a worker thread. The lists come by value, so the
// thread does not depend on the caller's variables.
QList<SyncAction> planNow(QList<LocalItem> local, QList<MetadataEntry> server, QHash<QString, JournalRow> journal)
{
    return ReconcilePlan::make(local, server, journal, QDateTime::currentDateTime());
}

// The compatible record of the last sync, ".config/.workspace", made from the listing at hand.
QByteArray compatibleRecord(QList<LocalItem> items, QString workspaceName)
{
    QList<MetadataEntry> entries;
    entries.reserve(items.size());
    // The division turns nanoseconds into milliseconds: 1700000000123456789 becomes 1700000000123.
    for (const LocalItem &item : items)
        entries << MetadataEntry{item.path, item.isFolder ? MetadataEntry::directoryType : MetadataEntry::fileType,
                                 MetadataEntry::modifiedText(item.mtimeNs / 1000000), 0};
    return WorkspaceFingerprint::encodeRecord(Fingerprint::encodeLocal(std::move(entries)), workspaceName,
                                              QDateTime::currentDateTime());
}

// Moves a local entry to the desktop's trash, or keeps it in the workspace's removed folder; on
// the disk thread, as a folder may be large and the trash on another disk.
void removeLocally(const QString &folder, const QString &path)
{
    const QString full = folder + u'/' + path;
    if (QFile::moveToTrash(full)) {
        logLine(QStringLiteral("Deleted on the server, moved to the trash: ") + localForm(path));
        return;
    }
    // No trash here: kept inside the workspace, where it is never synced.
    QString aside = LocalScan::keptAsideFolder(folder) + u'/' + path;
    // An entry kept earlier is not replaced: when a.txt is taken, "a.txt (2)" is tried, then
    // "a.txt (3)", until a name is free. The number follows the whole name, extension included.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = LocalScan::keptAsideFolder(folder) + u'/' + path + QStringLiteral(" (%1)").arg(n);
    QDir().mkpath(QFileInfo(aside).absolutePath());
    if (!QDir().rename(full, aside))
        throw NimbrelError(QStringLiteral("Cannot remove %1").arg(localForm(full)));
    logLine(QStringLiteral("Deleted on the server, kept as ") + localForm(aside));
}
} // namespace


// Resumes the waiting coroutines directly, so they run inside this call up to their next wait.
// Whatever they are waiting for must therefore be set before it is called.
void FileSyncService::_wakeSleepers()
{
    // Each looks again at what it waits for, and sleeps again when it is not there yet.
    const std::vector<std::coroutine_handle<>> waking = std::exchange(_sleepers, {});
    // The list was emptied before this loop, because a resumed waiter may go to sleep again at
    // once; adding itself to the vector being walked would upset the loop.
    for (std::coroutine_handle<> handle : waking)
        handle.resume();
}

// The count of waiting changes shows only in the offline state and the reason only in the failed
// one.
QString SyncStatus::text() const
{
    switch (state) {
    case State::synced: return QStringLiteral("Synced");
    case State::syncing: return QStringLiteral("Syncing…");
    case State::offline:
        return waiting == 1 ? QStringLiteral("Offline — 1 change waiting")
                            : QStringLiteral("Offline — %1 changes waiting").arg(waiting);
    case State::failed: return QStringLiteral("Sync failed: ") + failure;
    }
    return {};
}

bool FileSyncService::isSyncing(const QString &workspaceName) const
{
    return syncStatus(workspaceName).state == SyncStatus::State::syncing;
}

// Uses find and not the index operator, so asking for a status does not create a queue. A
// workspace that has none yet yields a default SyncStatus.
SyncStatus FileSyncService::syncStatus(const QString &workspaceName) const
{
    const auto queue = _queues.find(workspaceName);
    return queue == _queues.end() ? SyncStatus{} : queue->second->status;
}

// Compares with the old status before replacing it, so that started and finished are signalled
// only when the state really enters or leaves syncing; going from syncing to offline counts as
// finished. A new count or failure text alone gives just syncStatusChanged. The waiters are woken
// even when nothing changed, since some wait for running or for an outcome and not for the status.
void FileSyncService::_setStatus(WorkspaceQueue &queue, SyncStatus status)
{
    const bool changed = status.state != queue.status.state || status.waiting != queue.status.waiting ||
                         status.failure != queue.status.failure;
    const bool started = status.state == SyncStatus::State::syncing && queue.status.state != SyncStatus::State::syncing;
    const bool ended = status.state != SyncStatus::State::syncing && queue.status.state == SyncStatus::State::syncing;
    queue.status = std::move(status);
    if (started)
        emit workspaceSyncStarted(queue.name);
    if (ended)
        emit workspaceSyncFinished(queue.name);
    if (changed)
        emit syncStatusChanged(queue.name);
    _wakeSleepers();
}

QCoro::Task<FileSyncService::WorkspaceQueue *> FileSyncService::_queueOf(QString workspaceName)
{
    // Paths on the server begin with the workspace name, so an unfit name is stopped here, before
    // a queue or a journal exists for it.
    if (workspaceName == QLatin1String(".config") || !SyncPaths::isSafeName(workspaceName))
        throw NimbrelError(QStringLiteral("The name %1 is reserved and never synced").arg(workspaceName));
    const QString folder = co_await _requireFolder(workspaceName);
    // Calls for the same workspace meet at one queue object. The unique_ptr keeps its address
    // fixed when the map changes, which the pointers and references held across co_await rely on.
    auto &slot = _queues[workspaceName];
    if (!slot) {
        slot = std::make_unique<WorkspaceQueue>();
        slot->name = workspaceName;
    }
    WorkspaceQueue *queue = slot.get();
    // One caller opens the journal while the others sleep here. They test the state again after
    // waking: if the opening failed, the condition below still holds and the next one tries it
    // itself.
    while (queue->opening) {
        NextMove next{this};
        co_await next;
    }
    // Opened afresh when the workspace moved or its journal was removed with its folder.
    if (!queue->journal || queue->folder != folder || !QFileInfo::exists(SyncJournal::databasePath(folder))) {
        // Set before the first suspension of the opening, or a second caller could start opening
        // the same journal in the meantime.
        queue->opening = true;
        // The journal opens on a worker thread; the service, and the queue with it, may be
        // destroyed before it is done.
        const std::weak_ptr<bool> alive = _lifetime;
        try {
            std::unique_ptr<SyncJournal> journal = co_await SyncJournal::open(folder);
            if (alive.expired())
                throw NimbrelError(
                    QStringLiteral("The sync service closed while the journal of %1 opened").arg(workspaceName));
            queue->journal = std::move(journal);
            queue->folder = folder;
            // Downloads a stopped program left half-received; nothing runs for this workspace yet.
            QDir(LocalScan::incomingFolder(folder)).removeRecursively();
        } catch (...) {
            // Once the service is gone, queue points to freed memory, so the error is passed on
            // without touching a member. Otherwise the flag must be reset before the sleepers are
            // woken, or they would go back to sleep with nobody left to open the journal.
            if (alive.expired())
                throw;
            queue->opening = false;
            emit syncStatusChanged(workspaceName);
            _wakeSleepers();
            throw;
        }
        queue->opening = false;
        emit syncStatusChanged(workspaceName);
        _wakeSleepers();
    }
    co_return queue;
}

// Writes the change to the journal and yields its id; sending is left to _runQueue. The waiting
// count is refreshed here while offline, because the loop may be sleeping between two tries and
// would correct it only at the next one.
QCoro::Task<qint64> FileSyncService::_enqueue(QString workspaceName, QueuedChange change)
{
    WorkspaceQueue *queue = co_await _queueOf(workspaceName);
    const qint64 id = queue->journal->enqueue(change).id;
    if (queue->status.state == SyncStatus::State::offline) {
        SyncStatus status = queue->status;
        status.waiting = int(queue->journal->pending().size());
        _setStatus(*queue, status);
    }
    co_return id;
}

// Queues a change and suspends until its outcome is known. The id goes into awaited before the
// loop is started, because _runQueue stores outcomes only for the ids it finds there. If a loop is
// already running, the new one ends at once and the running one takes the change; retryNow cuts
// short the pause it may be sleeping in.
QCoro::Task<WorkspaceSyncReport> FileSyncService::_enqueueAndWait(QString workspaceName, QueuedChange change)
{
    co_await _getHttpConfig(); // someone waiting hears at once that nothing can be sent
    const qint64 id = co_await _enqueue(workspaceName, change);
    WorkspaceQueue *queue = _queues.at(workspaceName).get();
    queue->awaited.insert(id);
    queue->retryNow = true;
    runDetached(_runQueue(workspaceName), QStringLiteral("sending the changes of ") + workspaceName);
    while (!queue->outcomes.contains(id)) {
        NextMove next{this};
        co_await next;
    }
    // A null failure means the change was carried out; items that failed within a completed
    // comparison come back in the report and not as an exception. After a passing failure the
    // caller gets the error although its change stays queued.
    const QString failure = queue->outcomes.take(id);
    const WorkspaceSyncReport report = queue->reports.take(id);
    queue->awaited.remove(id);
    if (!failure.isNull())
        throw NimbrelError(failure);
    co_return report;
}

// Turns full paths into paths relative to the workspace, with forward slashes, and queues the
// change. An empty fullNewPath means that it is no move. A move is dropped as a whole when either
// of its ends is private, and nothing is queued for a workspace without a known folder.
void FileSyncService::_queueLocalChange(const QString &workspaceName, QueuedChange change, const QString &fullPath,
                                        const QString &fullNewPath)
{
    const std::optional<QString> folder = _workspaceFolder(workspaceName);
    if (!folder)
        return;
    const QString path = SyncPaths::toServerSeparators(_getRelativePath(fullPath, workspaceName));
    change.path = path;
    if (!fullNewPath.isEmpty())
        change.newPath = SyncPaths::toServerSeparators(_getRelativePath(fullNewPath, workspaceName));
    if (LocalScan::isPrivate(path) || (!change.newPath.isEmpty() && LocalScan::isPrivate(change.newPath)))
        return;
    _startChange(workspaceName, change);
}

// Starts the queuing and sending without waiting for them. The lambda captures nothing and takes
// all it needs as parameters, because a coroutine copies its parameters into its frame, while
// captures would live in the lambda object that is gone when this function returns. The change is
// stored before the loop is started, so a loop already running finds it at its next read of the
// journal.
void FileSyncService::_startChange(const QString &workspaceName, const QueuedChange &change)
{
    auto queued = [](FileSyncService *self, QString name, QueuedChange queuedChange) -> QCoro::Task<> {
        try {
            co_await self->_enqueue(name, queuedChange);
        } catch (const std::exception &error) {
            logLine(QStringLiteral("Error queuing a change of ") + name + QStringLiteral(": ") + errorText(error));
            co_return;
        }
        co_await self->_runQueue(name);
    };
    runDetached(queued(this, workspaceName, change), QStringLiteral("queuing a change"));
}

// The names gather in a set, so many notices for one workspace lead to one comparison when
// _compareNoticed takes the set.
void FileSyncService::noticeLocalChanges(const QString &workspaceName)
{
    if (workspaceName.isEmpty())
        return;
    _noticed.insert(workspaceName);
    _noticeQuiet.start();
}

// Empties the set first, so that names noticed from here on belong to the next round. A notice
// names only a workspace and not what changed in it, which is why a whole comparison is queued.
// Workspaces that are not synced are passed over.
void FileSyncService::_compareNoticed()
{
    const QSet<QString> noticed = std::exchange(_noticed, {});
    QStringList synced;
    try {
        synced = _config.getSyncedWorkspaces();
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error reading synced workspaces: ") + errorText(error));
        return;
    }
    if (!_mirror.hasSession())
        return;
    for (const QString &name : noticed) {
        if (!synced.contains(name))
            continue;
        QueuedChange change;
        change.kind = QueuedChange::Kind::reconcile;
        _startChange(name, change);
    }
}

// Ends early in the offline state, as the loop then keeps running for as long as the server is
// away. It starts nothing itself: a workspace without a queue, or one whose loop is not running,
// counts as settled.
QCoro::Task<> FileSyncService::waitUntilSettled(QString workspaceName)
{
    const auto found = _queues.find(workspaceName);
    if (found == _queues.end())
        co_return;
    WorkspaceQueue *queue = found->second.get();
    while (queue->opening || queue->running) {
        if (queue->status.state == SyncStatus::State::offline)
            co_return;
        NextMove next{this};
        co_await next;
    }
}

// The one loop per workspace that carries out its changes in order; running keeps out a second
// one, which would take the same first change. A change leaves the journal only after it was
// carried out or failed for good, so one interrupted by the end of the program is still there when
// the queue next runs. The loop ends when the journal is empty or cannot be read, or when nobody
// is logged in.
QCoro::Task<> FileSyncService::_runQueue(QString workspaceName)
{
    const auto found = _queues.find(workspaceName);
    if (found == _queues.end() || !found->second->journal || found->second->running)
        co_return;
    WorkspaceQueue &queue = *found->second;
    queue.running = true;
    std::chrono::seconds retry = firstRetry;
    QString lastFailure;
    for (;;) {
        QList<QueuedChange> pending;
        try {
            pending = queue.journal->pending();
        } catch (const std::exception &error) {
            lastFailure = errorText(error);
            break;
        }
        if (pending.isEmpty())
            break;
        // Just the first change is taken and the journal is read again in the next round, since
        // _perform may add changes itself, as _sendFile does for a file written while it was sent.
        const QueuedChange change = pending.first();
        // A retry while the server is away stays "offline" until something gets through.
        if (queue.status.state == SyncStatus::State::offline)
            _setStatus(queue, SyncStatus{SyncStatus::State::offline, int(pending.size()), queue.status.failure});
        else
            _setStatus(queue, SyncStatus{SyncStatus::State::syncing, int(pending.size()), {}});
        QString failure;
        bool transient = false;
        bool paused = false;
        bool completed = false; // carried out, though items of it may have failed
        WorkspaceSyncReport report;
        try {
            report = co_await _perform(queue, change);
            completed = true;
            if (!report.succeeded())
                failure = report.failureText();
        } catch (const NotLoggedInError &error) {
            // Without a login there is nothing to gain from trying again on a timer: the loop
            // ends, the change stays in the journal, and a later start of the loop takes it up.
            paused = true;
            failure = error.message();
        } catch (const std::exception &error) {
            failure = errorText(error);
            transient = isTransient(error);
            // The attempt is counted in the journal, so when the same answer comes back attempts
            // is no longer 0 and the error is treated as a lasting one. Without the count this
            // change could go round without end.
            if (isSessionEnd(error) && change.attempts == 0) {
                // Tried once more at once, after the stored account logs in afresh.
                queue.journal->attempted(change.id);
                continue;
            }
        }
        if (paused || transient) {
            // Kept, for the next login or the server's return; whoever waits hears why now.
            for (const QueuedChange &waiting : std::as_const(pending))
                if (queue.awaited.contains(waiting.id) && !queue.outcomes.contains(waiting.id)) {
                    // Each awaited change in the queue gets the reason, not only the first one. An
                    // outcome still waiting to be collected is left alone, so it is neither
                    // replaced nor signalled twice.
                    queue.outcomes.insert(waiting.id, failure);
                    emit queuedChangeFinished(workspaceName, waiting.id, failure);
                    _wakeSleepers();
                }
        }
        if (paused) {
            lastFailure = failure;
            break;
        }
        if (transient) {
            // The change keeps its place at the head, so a later one cannot overtake it: a file's
            // removal must not reach the server before the change that was queued ahead of it.
            queue.journal->attempted(change.id);
            _setStatus(queue, SyncStatus{SyncStatus::State::offline, int(pending.size()), failure});
            logLine(QStringLiteral("The server cannot be reached (%1); %2 changes of %3 wait, trying again in %4 s")
                        .arg(failure)
                        .arg(pending.size())
                        .arg(workspaceName)
                        .arg(retry.count()));
            const std::weak_ptr<bool> alive = _lifetime;
            // Woken early by someone asking for a sync, who should not wait out the back-off.
            queue.retryNow = false;
            // At each step the weak pointer is tested before the loop condition reads
            // queue.retryNow, because the queue is destroyed together with the service.
            for (auto slept = std::chrono::milliseconds(0); slept < retry && !queue.retryNow; slept += retryStep) {
                co_await QCoro::sleepFor(retryStep);
                if (alive.expired())
                    co_return; // the service is gone; the change waits in the journal
            }
            // Someone asking for a sync starts the series again at one second; a pause slept to
            // its end lengthens the next.
            retry = queue.retryNow ? firstRetry : std::min(retry * 2, longestRetry);
            continue;
        }
        retry = firstRetry;
        // Removed after a lasting failure as well, so that one file the server will not take does
        // not hold up the changes behind it. Since lastFailure is set for each change, the final
        // status follows the last one: a success after a failure leaves it null.
        queue.journal->done(change.id);
        lastFailure = failure;
        if (queue.status.state == SyncStatus::State::offline) // the server answers again
            _setStatus(queue, SyncStatus{SyncStatus::State::syncing, int(pending.size()) - 1, {}});
        // A comparison emits this signal itself at the end of _reconcile, so it is left out here.
        if (failure.isNull() && change.kind != Change::reconcile)
            emit changeReachedServer(workspaceName);
        if (!failure.isNull() && change.kind != Change::reconcile)
            emit changeNotSynced(workspaceName, queue.folder + u'/' + change.path, failure);
        if (queue.awaited.contains(change.id) && !queue.outcomes.contains(change.id)) {
            // A comparison that ran to its end counts as carried out even when items of it failed:
            // the waiter gets a null outcome and reads the failures from the report, while the
            // signal below carries their text.
            queue.outcomes.insert(change.id, completed ? QString() : failure);
            queue.reports.insert(change.id, report);
            emit queuedChangeFinished(workspaceName, change.id, failure);
            _wakeSleepers();
        }
    }
    // Cleared before the last status is set, because _setStatus wakes waitUntilSettled, which
    // would otherwise still see a running loop and sleep on. The count stays 0 when the journal
    // cannot be read.
    queue.running = false;
    int waiting = 0;
    try {
        waiting = int(queue.journal->pending().size());
    } catch (const std::exception &) {
    }
    if (lastFailure.isNull())
        _setStatus(queue, SyncStatus{SyncStatus::State::synced, waiting, {}});
    else
        _setStatus(queue, SyncStatus{SyncStatus::State::failed, waiting, lastFailure});
}

// Carries out one queued change and reports by exception, which _runQueue sorts into paused,
// passing and lasting. Only a comparison fills the report; for the other kinds it stays empty.
QCoro::Task<WorkspaceSyncReport> FileSyncService::_perform(WorkspaceQueue &queue, QueuedChange change)
{
    // Without this test an absent folder, on a disk that is not mounted say, could be taken for
    // one whose files were all deleted here.
    if (!QFileInfo(queue.folder).isDir())
        throw NimbrelError(QStringLiteral("Workspace directory not found: ") + queue.name);
    co_await _getHttpConfig(); // a logged-out queue waits for the next login
    WorkspaceSyncReport report;
    switch (change.kind) {
    case Change::changed: co_await _sendChange(queue, change.path); break;
    case Change::removed: co_await _sendRemoval(queue, change.path); break;
    case Change::moved: co_await _sendMove(queue, change.path, change.newPath); break;
    case Change::reconcile: report = co_await _reconcile(queue); break;
    }
    co_return report;
}

// ---- single changes made here

QCoro::Task<> FileSyncService::_sendChange(WorkspaceQueue &queue, QString path)
{
    // Looks at the file as it is now and not as it was when the change was queued. Three quick
    // saves may queue three changes: the first sends the latest content, and the other two find
    // the row matching and end without a request.
    const std::optional<LocalItem> item = LocalScan::itemAt(queue.folder, path);
    if (!item)
        co_return; // gone again: its removal follows in the queue
    const std::optional<JournalRow> row = queue.journal->row(path);
    if (item->isFolder) {
        if (!row || !row->isFolder) {
            co_await _createServerFolder(queue.name, path);
            _recordFolder(queue, path);
        }
        co_return;
    }
    if (row && !row->isFolder && matchesRow(item, *row))
        co_return; // nothing new since it was sent
    // With a known version the server may replace only that one; without it the file may only be
    // created where nothing stands. A folder's row counts as no version, since the path held
    // something else then.
    Precondition precondition;
    if (row && !row->isFolder)
        precondition.ifMatch = row->version;
    else
        precondition.ifNoneMatch = true;
    try {
        const SentFile sent = co_await _sendFile(queue, path, precondition);
        // On success the new row normally differs from the one read above, so the comparison after
        // the handler is skipped; after a 412 it is still the same and the comparison runs.
        _recordFile(queue, sent.item, sent.hash, sent.version);
    } catch (const std::exception &error) {
        // The first refusal of a name goes on as an error, so the queue reports it; a repeated one
        // ends here quietly.
        if (isRefusal(error) && !_reportRefusedName(queue.name, path, errorText(error)))
            co_return;
        if (!isStale(error))
            throw;
    }
    // Stale: the server's file changed since; the comparison keeps both versions.
    if (queue.journal->row(path) == row)
        co_await _reconcile(queue);
}

// Deletes on the server what was removed here. The paths come from the journal, as the files are
// already gone from the disk, so only entries this computer knew of are deleted. A file another
// computer added stays, and so does the folder around it.
QCoro::Task<> FileSyncService::_sendRemoval(WorkspaceQueue &queue, QString path)
{
    QList<JournalRow> rows = queue.journal->rowsUnder(path);
    if (rows.isEmpty())
        co_return; // never on the server as far as this computer knows
    // Files first, then folders from the deepest up, each only once empty.
    std::sort(rows.begin(), rows.end(), [](const JournalRow &a, const JournalRow &b) {
        // For a folder d holding d/x.txt and d/e/y.txt the order is d/x.txt, d/e/y.txt, d/e, d. A
        // path sorts after its own beginning, so the descending order puts each folder behind
        // those inside it.
        if (a.isFolder != b.isFolder)
            return !a.isFolder;
        return a.path > b.path;
    });
    bool stale = false;
    // Made again since, it is still deleted first: its change follows in the queue, as a new file.
    for (const JournalRow &row : std::as_const(rows)) {
        try {
            if (row.isFolder) {
                // Folders carry no version; ifEmpty=true stands in for the precondition and keeps
                // a folder that has got something new on the server.
                const QString query = QStringLiteral("/directories?path=") +
                                      QString::fromLatin1(QUrl::toPercentEncoding(queue.name + u'/' + row.path, "/")) +
                                      QStringLiteral("&ifEmpty=true&device=") +
                                      QLatin1String(SyncProtocol::deviceQueryValue);
                const QString description = QStringLiteral("delete directory ") + localForm(row.path);
                const Precondition none;
                co_await _request("DELETE", query, description, none);
                queue.journal->forget(row.path);
            } else {
                co_await _deleteOnServer(queue, row);
            }
        } catch (const std::exception &error) {
            const auto *sync = dynamic_cast<const SyncError *>(&error);
            // Already gone there, which is the wanted result, so only the row is dropped and the
            // remaining entries go on.
            if (sync && sync->status() == 404) {
                queue.journal->forget(row.path);
                continue;
            }
            if (!isStale(error))
                throw;
            stale = true; // changed there since: it comes back here
        }
    }
    // Runs once after all rows were tried, however many of them were stale.
    if (stale)
        co_await _reconcile(queue);
}

// Deletes a file only in the version the journal holds; if the server has another, the 412 goes to
// the caller. The row is dropped only after the server confirmed the deletion or answered 404, so
// after any other error the deletion can still be made later.
QCoro::Task<> FileSyncService::_deleteOnServer(WorkspaceQueue &queue, JournalRow row)
{
    const Precondition precondition{row.version, false};
    co_await _checkWithoutVersions(queue, row.path, precondition);
    const QString query = QStringLiteral("/files?path=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(queue.name + u'/' + row.path, "/")) +
                          QStringLiteral("&device=") + QLatin1String(SyncProtocol::deviceQueryValue);
    try {
        const QString description = QStringLiteral("delete file ") + localForm(row.path);
        co_await _request("DELETE", query, description, precondition);
    } catch (const SyncError &error) {
        if (error.status() != 404)
            throw;
    }
    queue.journal->forget(row.path);
}

QCoro::Task<> FileSyncService::_sendMove(WorkspaceQueue &queue, QString path, QString newPath)
{
    const std::optional<JournalRow> row = queue.journal->row(path);
    if (!row) {
        // Never sent from its old place: it is new at the new one.
        const std::optional<LocalItem> item = LocalScan::itemAt(queue.folder, newPath);
        // _sendChange handles a single entry, so a folder, whose contents have to be found and
        // sent too, takes the whole comparison. When nothing stands at the new place either, there
        // is nothing to send.
        if (item && !item->isFolder)
            co_await _sendChange(queue, newPath);
        else if (item)
            co_await _reconcile(queue);
        co_return;
    }
    // One request carries two conditions: the old path must still hold the known version, and the
    // new one must be free. A folder has no version, so only the second applies to it.
    Precondition precondition;
    precondition.ifNoneMatch = true; // nothing may stand at the new name
    if (!row->isFolder)
        precondition.ifMatch = row->version;
    // C++ allows no co_await inside a catch block, so the handler only sets this flag and the
    // comparison runs after it.
    bool stale = false;
    try {
        // The condition is split because _checkWithoutVersions looks at one path at a time: the
        // version belongs to the old path, the demand for a free name to the new one.
        const Precondition source{precondition.ifMatch, false};
        const Precondition target{QString(), true};
        co_await _checkWithoutVersions(queue, path, source);
        co_await _checkWithoutVersions(queue, newPath, target);
        const QString query = QStringLiteral("/files?oldPath=") +
                              QString::fromLatin1(QUrl::toPercentEncoding(queue.name + u'/' + path, "/")) +
                              QStringLiteral("&newPath=") +
                              QString::fromLatin1(QUrl::toPercentEncoding(queue.name + u'/' + newPath, "/")) +
                              QStringLiteral("&device=") + QLatin1String(SyncProtocol::deviceQueryValue);
        const QString description =
            QStringLiteral("rename file from ") + localForm(path) + QStringLiteral(" to ") + localForm(newPath);
        co_await _request("PUT", query, description, precondition);
        // The rows follow only after the server has renamed, so a failed request leaves them
        // describing the old place. The _sendChange below then finds the row under the new name
        // and uses its version as the base.
        queue.journal->move(path, newPath);
    } catch (const std::exception &error) {
        const auto *sync = dynamic_cast<const SyncError *>(&error);
        // 404 means that the old path is no longer there; like a changed version, that cannot be
        // settled by a rename.
        if (!isStale(error) && !(sync && sync->status() == 404))
            throw;
        stale = true;
    }
    if (stale) {
        co_await _reconcile(queue);
        co_return;
    }
    // Written after it was renamed: the new content follows its name.
    if (!row->isFolder)
        co_await _sendChange(queue, newPath);
}

// ---- the whole workspace

QCoro::Task<WorkspaceSyncReport> FileSyncService::_reconcile(WorkspaceQueue &queue)
{
    // Compares three states: the server's listing, the files here, and the journal with what both
    // sides last agreed on. The plan made from them is carried out action by action. A single item
    // that fails is noted in the report and the rest go on, while a lost connection or login ends
    // the whole comparison with an exception.
    logLine(QStringLiteral("Starting detailed sync for workspace: ") + queue.name);
    const std::optional<QList<MetadataEntry>> listing = co_await _serverListing(queue.name);
    // No listing is not the same as an empty one: the server does not know the workspace at all,
    // so its top folder, with an empty path, is made before anything is sent into it. The plan
    // then works with an empty list.
    if (!listing) {
        logLine(QStringLiteral("The server holds no copy of workspace ") + queue.name + QStringLiteral(" yet; sending it"));
        const QString top;
        co_await _createServerFolder(queue.name, top);
    }
    const QString folder = queue.folder;
    LocalScan scan = co_await onWorkerThread(&LocalScan::of, folder);
    for (const QString &link : std::as_const(scan.links)) {
        // Remembered in the queue, so a link is shown once and not at every comparison.
        if (queue.reportedLinks.contains(link))
            continue;
        queue.reportedLinks.insert(link);
        logLine(QStringLiteral("Not synced: %1 is a symbolic link").arg(localForm(link)));
        _files.showSnackBar(QStringLiteral("Not synced: %1 is a symbolic link").arg(localForm(link)), true);
    }
    const QHash<QString, JournalRow> rows = queue.journal->rows();
    // Hashing reads whole files, so the paths that need it are picked first; when there are none,
    // the scan is used as it is.
    const QSet<QString> toHash = ReconcilePlan::pathsToHash(scan.items, rows);
    QList<LocalItem> items = scan.items;
    if (!toHash.isEmpty())
        items = co_await onWorkerThread(&withHashes, scan.items, toHash, folder);
    const QList<MetadataEntry> server = listing.value_or(QList<MetadataEntry>());
    const QList<SyncAction> actions = co_await onWorkerThread(&planNow, items, server, rows);

    WorkspaceSyncReport report;
    // Small uploads go a few at a time, so one request's round trip hides behind another's;
    // everything else goes alone, after the uploads in flight.
    std::deque<std::pair<const SyncAction *, QCoro::Task<ActionOutcome>>> inFlight;
    std::optional<ActionOutcome> stop; // the server cannot be reached: the comparison waits
    // A null failure is a success. A failure that stops the comparison is kept for after the loop,
    // and any other goes into the report. When several uploads in flight stop it, the one settled
    // last is thrown.
    const auto settle = [&report, &stop](const SyncAction &action, const ActionOutcome &outcome) {
        if (outcome.failure.isNull())
            return;
        if (outcome.stops) {
            stop = outcome;
            return;
        }
        logLine(QStringLiteral("Error syncing %1: %2").arg(action.path, outcome.failure));
        report.failures << action.path + QStringLiteral(": ") + outcome.failure;
    };
    for (const SyncAction &action : actions) {
        // Before a fifth small upload starts, the oldest of the four in flight is awaited. Any
        // other action waits until none is left, so a rename or deletion never runs beside an
        // upload planned before it.
        const bool together = action.kind == Kind::upload && !action.overChannel;
        while (!inFlight.empty() && (!together || inFlight.size() >= kUploadsInFlight)) {
            auto [done, task] = std::move(inFlight.front());
            inFlight.pop_front();
            const ActionOutcome outcome = co_await std::move(task);
            settle(*done, outcome);
        }
        if (stop)
            break;
        // A QCoro task starts at once and runs to its first wait, so the upload is under way
        // before anyone awaits it. It keeps references to action and report; both stay in place
        // because actions is not altered and each task is awaited before this method ends.
        auto task = _carryOutReported(queue, action, report);
        if (together) {
            inFlight.emplace_back(&action, std::move(task));
            continue;
        }
        const ActionOutcome outcome = co_await std::move(task);
        settle(action, outcome);
        if (stop)
            break;
    }
    // Awaited even after a stop, since these uploads still refer to the queue, the plan and the
    // report.
    while (!inFlight.empty()) {
        auto [done, task] = std::move(inFlight.front());
        inFlight.pop_front();
        const ActionOutcome outcome = co_await std::move(task);
        settle(*done, outcome);
    }
    // Thrown again as the kind it was, so that _runQueue pauses for a missing login but tries
    // again later when the server is away.
    if (stop) {
        if (stop->notLoggedIn)
            throw NotLoggedInError(stop->failure);
        throw SyncError(stop->failure, stop->status);
    }
    // Written when something was done or when no record exists yet. After actions the folder is
    // scanned again, because downloads, renames and deletions made the first scan outdated. A
    // failure is only logged, as the files themselves are already synced.
    if (!actions.isEmpty() || !QFileInfo::exists(WorkspaceHashData::filePath(folder))) {
        try {
            QList<LocalItem> now = items;
            if (!actions.isEmpty()) {
                const LocalScan after = co_await onWorkerThread(&LocalScan::of, folder);
                now = after.items;
            }
            const QByteArray record = co_await onWorkerThread(&compatibleRecord, now, queue.name);
            writeFileAtomically(WorkspaceHashData::filePath(folder), record);
        } catch (const std::exception &error) {
            logLine(QStringLiteral("Error saving workspace hash for %1: %2").arg(queue.name, errorText(error)));
        }
    }
    if (actions.isEmpty())
        logLine(QStringLiteral("Workspace ") + queue.name + QStringLiteral(" is already in sync, updated timestamp"));
    logLine(QStringLiteral("Sync completed for workspace: ") + queue.name);
    logLine(QStringLiteral("Downloaded: %1 items").arg(report.downloaded));
    logLine(QStringLiteral("Uploaded: %1 items").arg(report.uploaded));
    logLine(QStringLiteral("Resolved conflicts: %1 items").arg(report.conflicts));
    if (!report.succeeded())
        logLine(QStringLiteral("Failed: %1 items").arg(report.failures.size()));
    // Sent for each comparison that reaches its end, also for one without actions or with failed
    // items.
    emit changeReachedServer(queue.name);
    co_return report;
}

// Turns exceptions into a value, so that the loop can settle uploads one by one and an error of
// one does not cut off the others. The HTTP status is kept, 0 when there is none, so that the
// error thrown at the end is judged as passing or lasting just like the first.
QCoro::Task<FileSyncService::ActionOutcome> FileSyncService::_carryOutReported(WorkspaceQueue &queue,
                                                                              const SyncAction &action,
                                                                              WorkspaceSyncReport &report)
{
    try {
        co_await _carryOut(queue, action, report);
    } catch (const NotLoggedInError &error) {
        co_return ActionOutcome{error.message(), true, true, 0};
    } catch (const std::exception &error) {
        const auto *sync = dynamic_cast<const SyncError *>(&error);
        co_return ActionOutcome{errorText(error), isTransient(error), false, sync ? sync->status() : 0};
    }
    co_return ActionOutcome{};
}

// Carries out one action of the plan. The plan may be some time old by now, so the steps that
// replace, move or trash an entry here look at the disk again first; on a difference they throw,
// and the next comparison decides afresh. The journal is changed only after the step itself
// succeeded, or it would claim an agreement that was never reached.
QCoro::Task<> FileSyncService::_carryOut(WorkspaceQueue &queue, const SyncAction &action, WorkspaceSyncReport &report)
{
    const QString shown = localForm(action.path);
    switch (action.kind) {
    case Kind::refused:
        // Shown once per name, counted at every comparison: the server's listing is at fault.
        _reportRefusedName(queue.name, action.path, action.error);
        throw NimbrelError(action.error);
    case Kind::renameOnServer:
        logLine(QStringLiteral("Renamed here: %1 to %2").arg(shown, localForm(action.newPath)));
        co_await _sendMove(queue, action.path, action.newPath);
        ++report.uploaded;
        co_return;
    case Kind::moveLocal: {
        const std::optional<LocalItem> item = LocalScan::itemAt(queue.folder, action.path);
        // The entry must have a base, must still be as that row describes it, and the new name
        // must be free; otherwise the rename could carry away or collide with something the plan
        // did not know.
        if (!action.base || !matchesRow(item, *action.base) || LocalScan::itemAt(queue.folder, action.newPath))
            throw NimbrelError(QStringLiteral("%1 changed here meanwhile; it is compared again next time").arg(shown));
        makeFoldersWithoutLinks(queue.folder, parentOf(action.newPath));
        if (!QDir().rename(queue.folder + u'/' + action.path, queue.folder + u'/' + action.newPath))
            throw NimbrelError(QStringLiteral("Cannot rename %1 to %2").arg(shown, localForm(action.newPath)));
        queue.journal->move(action.path, action.newPath);
        logLine(QStringLiteral("Renamed on the server: %1 to %2").arg(shown, localForm(action.newPath)));
        ++report.downloaded;
        co_return;
    }
    case Kind::createServerFolder:
        co_await _createServerFolder(queue.name, action.path);
        _recordFolder(queue, action.path);
        logLine(QStringLiteral("Created directory on server: ") + shown);
        ++report.uploaded;
        co_return;
    case Kind::createLocalFolder:
        // The whole path is passed and not its parent, so the last component is made too; a folder
        // already standing there is accepted.
        makeFoldersWithoutLinks(queue.folder, action.path);
        _recordFolder(queue, action.path);
        logLine(QStringLiteral("Created directory: ") + shown);
        ++report.downloaded;
        co_return;
    case Kind::upload: {
        // The base is the one the plan was made from, so a version stored on the server by another
        // computer since then makes this upload stale.
        Precondition precondition;
        if (action.base && !action.base->isFolder)
            precondition.ifMatch = action.base->version;
        else
            precondition.ifNoneMatch = true;
        bool stale = false;
        try {
            const SentFile sent = co_await _sendFile(queue, action.path, precondition);
            _recordFile(queue, sent.item, sent.hash, sent.version);
            logLine((action.overChannel ? QStringLiteral("Uploaded file via WebSocket: ")
                                        : QStringLiteral("Uploaded file via HTTP: ")) +
                    shown);
            ++report.uploaded;
        } catch (const std::exception &error) {
            // A name the server cannot store fails once, and is only said again after a restart.
            if (isRefusal(error) && !_reportRefusedName(queue.name, action.path, errorText(error)))
                co_return;
            if (!isStale(error))
                throw;
            stale = true;
        }
        if (stale) {
            // Changed on the server since the listing: both versions are kept.
            const std::optional<MetadataEntry> now = co_await _serverEntry(queue.name, action.path);
            // Gone from the server by now, so there is no second version to fetch; the item counts
            // as failed and the local file stays as it is.
            if (!now)
                throw NimbrelError(QStringLiteral("%1 changed on the server meanwhile; it is compared again next time").arg(shown));
            // The callback tells conflictName whether a candidate is already taken in the
            // workspace, so the name is checked against the disk as it is now.
            const QString copy = ReconcilePlan::conflictName(action.path, QDateTime::currentDateTime(),
                                                             [&queue](const QString &candidate) {
                                                                 return QFileInfo::exists(queue.folder + u'/' + candidate);
                                                             });
            co_await _keepBoth(queue, *now, copy);
            ++report.conflicts;
        }
        co_return;
    }
    case Kind::download: {
        // An empty path means that the plan saw no file here; _fetchFile then insists that there
        // still is none.
        const std::optional<LocalItem> expected =
            action.local.path.isEmpty() ? std::nullopt : std::optional<LocalItem>(action.local);
        co_await _fetchFile(queue, action.server, expected);
        logLine((action.overChannel ? QStringLiteral("Downloaded file via WebSocket: ")
                                    : QStringLiteral("Downloaded file via HTTP: ")) +
                shown);
        ++report.downloaded;
        co_return;
    }
    case Kind::keepBoth:
        co_await _keepBoth(queue, action.server, action.conflictPath);
        ++report.conflicts;
        co_return;
    case Kind::record:
        // Nothing is transferred, only the journal is brought up to date. For a file that was not
        // hashed this time the hash of the base row is carried over.
        if (action.local.isFolder)
            _recordFolder(queue, action.path);
        else
            _recordFile(queue, action.local, action.local.hash.isEmpty() && action.base ? action.base->hash : action.local.hash,
                        ReconcilePlan::versionOf(action.server));
        co_return;
    case Kind::deleteOnServer:
        // The plan was made when no such entry stood here; one made since must not lose its
        // counterpart on the server.
        if (LocalScan::itemAt(queue.folder, action.path))
            throw NimbrelError(QStringLiteral("%1 is here again; it is compared again next time").arg(shown));
        {
            bool stale = false;
            try {
                // The plan has to supply a base for this kind of action, as its version is the
                // condition for the deletion.
                co_await _deleteOnServer(queue, *action.base);
            } catch (const std::exception &error) {
                if (!isStale(error))
                    throw;
                stale = true;
            }
            if (stale) {
                // Edited there since: the edit wins and comes back here.
                const std::optional<MetadataEntry> now = co_await _serverEntry(queue.name, action.path);
                const std::optional<LocalItem> nothing;
                if (now)
                    co_await _fetchFile(queue, *now, nothing);
                co_return;
            }
        }
        logLine(QStringLiteral("Deleted on the server: ") + shown);
        ++report.uploaded;
        co_return;
    case Kind::trashLocal: {
        // Each known entry below the path is compared with its row before anything moves, so one
        // edited file keeps the whole folder in place.
        for (const JournalRow &row : queue.journal->rowsUnder(action.path))
            if (!matchesRow(LocalScan::itemAt(queue.folder, row.path), row))
                throw NimbrelError(QStringLiteral("%1 changed here meanwhile; it is compared again next time")
                                       .arg(localForm(row.path)));
        QCoro::Task<> removing = onDiskThread(&removeLocally, queue.folder, action.path);
        co_await removing;
        // Reached only when the entry is in the trash or kept aside; removeLocally throws
        // otherwise and the rows remain for another try.
        queue.journal->forget(action.path);
        ++report.downloaded;
        co_return;
    }
    case Kind::deleteServerFolder: {
        const QString query = QStringLiteral("/directories?path=") +
                              QString::fromLatin1(QUrl::toPercentEncoding(queue.name + u'/' + action.path, "/")) +
                              QStringLiteral("&ifEmpty=true&device=") + QLatin1String(SyncProtocol::deviceQueryValue);
        try {
            const QString description = QStringLiteral("delete directory ") + shown;
            const Precondition none;
            co_await _request("DELETE", query, description, none);
        } catch (const std::exception &error) {
            const auto *sync = dynamic_cast<const SyncError *>(&error);
            // A 412 ends here with the row still in place, while a 404 goes on to drop it, because
            // the folder is gone anyway.
            if (isStale(error))
                co_return; // holds something new there: it comes here next time
            if (!sync || sync->status() != 404)
                throw;
        }
        queue.journal->forget(action.path);
        logLine(QStringLiteral("Deleted the folder on the server: ") + shown);
        ++report.uploaded;
        co_return;
    }
    case Kind::forget:
        queue.journal->forget(action.path);
        co_return;
    }
}

// ---- transfers of one file

QCoro::Task<FileSyncService::SentFile> FileSyncService::_sendFile(WorkspaceQueue &queue, QString path,
                                                                  Precondition precondition)
{
    // Sends one file and returns what belongs in its row; writing that row is left to the caller.
    // The stat is taken before the content is read and again after the answer, which is how a
    // write during the upload is noticed.
    const QString fullPath = queue.folder + u'/' + path;
    const std::optional<LocalItem> before = LocalScan::itemAt(queue.folder, path);
    if (!before || before->isFolder)
        throw NimbrelError(QStringLiteral("File does not exist: ") + localForm(fullPath));
    co_await _checkWithoutVersions(queue, path, precondition);
    SentFile sent;
    sent.item = *before;
    QString replied;
    // Large files go over the channel when there is one, and all others by HTTP in one piece.
    if (WorkspaceSync::isLargeFile(before->size) && _channel) {
        logLine(QStringLiteral("File ") + localForm(path) + QStringLiteral(" is ") + formatMegabytes(before->size) +
                QStringLiteral(", using WebSocket for upload"));
        QString failure;
        try {
            const QString serverPath = queue.name + u'/' + path;
            const ChannelUpload options{precondition.ifMatch, precondition.ifNoneMatch};
            const ChannelTransferResult result = co_await _channel->uploadFile(fullPath, serverPath, options);
            sent.hash = result.sha256;
            replied = result.version;
        } catch (const std::exception &error) {
            // A stale base is no fault of the channel, and HTTP would meet the same condition, so
            // this goes straight to the caller. Other errors lead to the second try by HTTP.
            if (isStale(error))
                throw;
            failure = errorText(error);
        }
        if (!failure.isNull()) {
            _files.showSnackBar(QStringLiteral("WebSocket upload failed for ") + localForm(fullPath) +
                                    QStringLiteral(", falling back to HTTP: ") + failure,
                                true);
            // Streamed from disk, with the digest of what it held before: a file that changes on the
            // way is refused by the server rather than stored mixed.
            sent.hash = co_await onWorkerThread(&ContentHash::ofFile, fullPath);
            const QDateTime modified = QDateTime::fromMSecsSinceEpoch(before->mtimeNs / 1000000);
            const QByteArray streamed;
            replied = co_await _postFile(queue.name, path, streamed, sent.hash, modified, precondition, fullPath);
        }
        // Needed when the channel's result brought no digest; the way over HTTP has set its own
        // above.
        if (sent.hash.isEmpty())
            sent.hash = co_await onWorkerThread(&ContentHash::ofFile, fullPath);
    } else {
        // Read whole and hashed: what is sent is exactly what the record will say was sent.
        const QByteArray content = readWholeFile(fullPath);
        sent.hash = ContentHash::of(content);
        // The row gets the number of bytes really read, which differs from the earlier stat if the
        // file was being written just then.
        sent.item.size = content.size();
        const QDateTime modified = QDateTime::fromMSecsSinceEpoch(before->mtimeNs / 1000000);
        replied = co_await _postFile(queue.name, path, content, sent.hash, modified, precondition);
    }
    sent.version = co_await _versionAfterWrite(queue, path, replied);
    const std::optional<LocalItem> after = LocalScan::itemAt(queue.folder, path);
    // A file that has vanished counts as changed too; the queued change then finds nothing and
    // ends. One written again is sent by that change on top of the version just received, since
    // the row with the time -1 does not match it.
    if (!after || !sameStat(*after, *before)) {
        // Written again while it was sent: the newer content follows.
        QueuedChange again;
        again.kind = Change::changed;
        again.path = path;
        queue.journal->enqueue(again);
        sent.item.mtimeNs = -1; // never matches, so the next look hashes it
    }
    co_return sent;
}

// Receives into a scratch file, checks it, and renames it into place, so the existing file stays
// untouched until the very end. With an empty target the file goes to the entry's own path, what
// stands there is compared with expected, and the row is recorded. With a target, as _keepBoth
// passes it, neither is done. Returns the digest of what arrived.
QCoro::Task<QString> FileSyncService::_fetchFile(WorkspaceQueue &queue, MetadataEntry entry,
                                                 std::optional<LocalItem> expected, QString target)
{
    // Tested before the path is joined to the workspace folder, as one containing ".." could
    // otherwise lead out of it.
    const QString problem = SyncPaths::problem(entry.path);
    if (!problem.isEmpty())
        throw NimbrelError(QStringLiteral("Refused the path %1 from the server: %2").arg(entry.path, problem));
    const bool inPlace = target.isEmpty();
    const QString relativeTarget = inPlace ? entry.path : target;
    const QString fullTarget = queue.folder + u'/' + relativeTarget;
    makeFoldersWithoutLinks(queue.folder, parentOf(relativeTarget));
    struct stat status;
    if (lstat(QFile::encodeName(fullTarget).constData(), &status) == 0 && (S_ISLNK(status.st_mode) || S_ISDIR(status.st_mode)))
        throw NimbrelError(QStringLiteral("%1 is a %2; nothing is written over it")
                               .arg(localForm(fullTarget),
                                    S_ISLNK(status.st_mode) ? QStringLiteral("symbolic link") : QStringLiteral("folder")));

    // Received beside its place and put there only when whole and checked.
    // Received in the workspace's own incoming folder (on the same disk as its place), where a
    // program stopped mid-download leaves nothing among the user's files.
    QDir().mkpath(LocalScan::incomingFolder(queue.folder));
    // QTemporaryFile removes its file when it goes out of scope, so each error thrown below leaves
    // no partial download behind.
    QTemporaryFile scratch(LocalScan::incomingFolder(queue.folder) + QStringLiteral("/download-XXXXXX"));
    if (!scratch.open())
        throw NimbrelError(QStringLiteral("Cannot write %1: %2").arg(localForm(fullTarget), scratch.errorString()));
    bool received = false;
    if (WorkspaceSync::isLargeFile(entry.size) && _channel) {
        logLine(QStringLiteral("File ") + localForm(entry.path) + QStringLiteral(" is ") + formatMegabytes(entry.size) +
                QStringLiteral(", using WebSocket for download"));
        QString failure;
        try {
            const QString serverPath = queue.name + u'/' + entry.path;
            const QString into = scratch.fileName();
            // When the listing gives something other than a digest as the version, an empty string
            // is passed, and the digest test further down is skipped as well.
            const QString expected = ContentHash::isDigest(entry.version) ? entry.version : QString();
            co_await _channel->downloadFile(serverPath, into, expected);
            received = true;
        } catch (const std::exception &error) {
            if (isStale(error))
                throw NimbrelError(QStringLiteral("%1 changed on the server meanwhile; it is compared again next time")
                                       .arg(localForm(entry.path)));
            failure = errorText(error);
        }
        if (!received)
            logLine(QStringLiteral("WebSocket download failed for ") + localForm(entry.path) +
                    QStringLiteral(", falling back to HTTP: ") + failure);
        // The channel wrote to the file by its name, so the handle is closed here and opened again
        // only when HTTP still has to fill it.
        scratch.close();
        if (!received && !scratch.open())
            throw NimbrelError(QStringLiteral("Cannot write %1: %2").arg(localForm(fullTarget), scratch.errorString()));
    }
    if (!received) {
        // Drops what a broken channel transfer may have left, which could otherwise remain behind
        // the end of the new content.
        scratch.resize(0);
        co_await downloadFileEndpoint(queue.name, entry.path, scratch);
        if (!scratch.flush())
            throw NimbrelError(QStringLiteral("Cannot write %1: %2").arg(localForm(fullTarget), scratch.errorString()));
    }
    scratch.close();
    const qint64 size = QFileInfo(scratch.fileName()).size();
    // With 1000 bytes listed and 640 received this throws, and only the scratch file is lost. A
    // negative size in the entry switches the test off.
    if (entry.size >= 0 && size != entry.size)
        throw NimbrelError(QStringLiteral("The download of %1 was cut short (%2 of %3 bytes); the file was left as it was")
                               .arg(localForm(entry.path))
                               .arg(size)
                               .arg(entry.size));
    const QString scratchName = scratch.fileName();
    const QString hash = co_await onWorkerThread(&ContentHash::ofFile, scratchName);
    if (ContentHash::isDigest(entry.version) && hash != entry.version)
        throw NimbrelError(
            QStringLiteral("The download of %1 does not match the server's listing; the file was left as it was")
                .arg(localForm(entry.path)));
    // Set before the rename, so that the stat recorded afterwards already has the server's time;
    // set later, it would make the file look edited here.
    if (!entry.modified.isEmpty()) {
        QFile file(scratch.fileName());
        const QDateTime modified = entry.modifiedInstant();
        if (modified.isValid() && file.open(QIODevice::Append))
            file.setFileTime(modified, QFileDevice::FileModificationTime);
    }
    if (inPlace) {
        // The last look before the file is replaced: the download may have taken long, and what
        // was written or created here meanwhile must not be lost.
        const std::optional<LocalItem> now = LocalScan::itemAt(queue.folder, entry.path);
        const bool asExpected = expected ? (now && sameStat(*now, *expected)) : !now;
        if (!asExpected)
            throw NimbrelError(
                QStringLiteral("%1 changed here meanwhile; it is compared again next time").arg(localForm(entry.path)));
    }
    // QFile::rename refuses a target that exists; the POSIX call replaces it in one step, so a
    // reader sees either the old file or the new one.
    if (::rename(QFile::encodeName(scratch.fileName()).constData(), QFile::encodeName(fullTarget).constData()) != 0)
        throw NimbrelError(QStringLiteral("Cannot write %1: %2").arg(localForm(fullTarget), qt_error_string(errno)));
    scratch.setAutoRemove(false);
    logLine(QStringLiteral("Successfully downloaded file: %1 (%2 bytes)").arg(localForm(relativeTarget)).arg(size));
    // The stat is taken from the placed file, because the rename brought the scratch file's inode
    // to this path. With it in the row, the next look finds the file unchanged without reading it.
    if (inPlace) {
        if (const std::optional<LocalItem> placed = LocalScan::itemAt(queue.folder, entry.path))
            _recordFile(queue, *placed, hash, ReconcilePlan::versionOf(entry));
    }
    co_return hash;
}

// Settles a file that changed on both sides. The server's version is first fetched under a scratch
// name, so a failed download leaves the local file where it is. Then the local file is renamed to
// conflictPath, the fetched one takes its place, and the renamed one is sent as a new file. Equal
// contents need only a new row, and without a local file this is a plain download.
QCoro::Task<> FileSyncService::_keepBoth(WorkspaceQueue &queue, MetadataEntry server, QString conflictPath)
{
    const QString path = server.path;
    const std::optional<LocalItem> local = LocalScan::itemAt(queue.folder, path);
    // Made relative because _fetchFile joins its target to the workspace folder; the UUID keeps
    // one run's file apart from another's.
    const QString scratch = QDir(queue.folder).relativeFilePath(LocalScan::incomingFolder(queue.folder)) +
                            QStringLiteral("/other-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const std::optional<LocalItem> nothing;
    const QString hash = co_await _fetchFile(queue, server, nothing, scratch);
    const QString fullScratch = queue.folder + u'/' + scratch;
    QString localHash;
    if (local && !local->isFolder) {
        const QString localPath = queue.folder + u'/' + path;
        localHash = co_await onWorkerThread(&ContentHash::ofFile, localPath);
    }
    // Without a local file localHash stays empty and does not equal the digest of a download, so
    // local holds a value whenever this branch is taken.
    if (hash == localHash) {
        QFile::remove(fullScratch);
        _recordFile(queue, *local, hash, ReconcilePlan::versionOf(server));
        co_return;
    }
    if (local) {
        // The local version must leave its place before the other one takes it. If that fails, it
        // still stands where it was and only the scratch file is removed.
        if (!QDir().rename(queue.folder + u'/' + path, queue.folder + u'/' + conflictPath)) {
            QFile::remove(fullScratch);
            throw NimbrelError(QStringLiteral("Cannot keep %1 as %2").arg(localForm(path), localForm(conflictPath)));
        }
    }
    if (!QDir().rename(fullScratch, queue.folder + u'/' + path))
        throw NimbrelError(QStringLiteral("Cannot write %1").arg(localForm(path)));
    if (const std::optional<LocalItem> placed = LocalScan::itemAt(queue.folder, path))
        _recordFile(queue, *placed, hash, ReconcilePlan::versionOf(server));
    if (!local)
        co_return;
    logLine(QStringLiteral("Changed on both sides: %1; the local version is kept as %2")
                .arg(localForm(path), localForm(conflictPath)));
    _files.showSnackBar(QStringLiteral("%1 was changed on another computer too; your version is kept as %2")
                            .arg(QFileInfo(path).fileName(), QFileInfo(conflictPath).fileName()),
                        true);
    // Sent on condition that the name is free on the server, so a copy of the same name from
    // another computer is not overwritten. Both versions are already on the disk here, even if
    // this upload fails.
    const Precondition asNew{QString(), true};
    const SentFile sent = co_await _sendFile(queue, conflictPath, asNew);
    _recordFile(queue, sent.item, sent.hash, sent.version);
}

// Records a file as agreed by both sides, with the folders above it. For a/b/c.txt the walk goes
// to a/b and then to a, and stops at the first folder that already has a row.
void FileSyncService::_recordFile(WorkspaceQueue &queue, const LocalItem &item, const QString &hash,
                                  const QString &version)
{
    // The server made the folders on the way; both sides hold them now.
    for (QString folder = parentOf(item.path); !folder.isEmpty(); folder = parentOf(folder)) {
        if (queue.journal->row(folder))
            break;
        _recordFolder(queue, folder);
    }
    // This row is the base of the next write: its version becomes the precondition, and its size,
    // time and inode tell whether the file has changed since.
    queue.journal->record(JournalRow{item.path, false, item.size, hash, item.mtimeNs, item.inode, version});
}

// A folder's row holds only its path and inode; the inode is 0 when the folder cannot be found on
// the disk now.
void FileSyncService::_recordFolder(WorkspaceQueue &queue, const QString &path)
{
    const std::optional<LocalItem> item = LocalScan::itemAt(queue.folder, path);
    queue.journal->record(JournalRow{path, true, 0, {}, 0, item ? item->inode : 0, {}});
}

// ---- what the server holds

QCoro::Task<std::optional<MetadataEntry>> FileSyncService::_serverEntry(QString workspaceName, QString path)
{
    // Reads the whole listing to find one entry. A workspace unknown to the server and a path
    // missing from it both give no value, so callers cannot tell them apart.
    const std::optional<QList<MetadataEntry>> listing = co_await _serverListing(workspaceName);
    if (listing)
        for (const MetadataEntry &entry : *listing)
            if (entry.path == path)
                co_return entry;
    co_return std::nullopt;
}

// Makes the comparison here for a server that keeps no versions, and throws the 412 which one that
// keeps them would answer. With no condition set it asks nothing of the server.
QCoro::Task<> FileSyncService::_checkWithoutVersions(WorkspaceQueue &queue, QString path, Precondition precondition)
{
    // Until a reply says otherwise the server is taken to keep versions: it then checks the
    // precondition itself, and one that keeps none shows it in its first answer to a write.
    if (_serverKeepsVersions.value_or(true) || !precondition.isSet())
        co_return;
    const std::optional<MetadataEntry> entry = co_await _serverEntry(queue.name, path);
    // With ifMatch v1 an entry at v1 passes, while one at v2 or a missing entry is stale. With
    // ifNoneMatch any entry at the path is stale.
    const bool stale = (precondition.ifNoneMatch && entry) ||
                       (!precondition.ifMatch.isEmpty() &&
                        (!entry || ReconcilePlan::versionOf(*entry) != precondition.ifMatch));
    if (stale)
        throw SyncError(QStringLiteral("Server returned 412: %1 changed on the server").arg(path), 412);
}

// Learns from the answer to a write whether the server keeps versions. One in the reply settles
// that and is returned; an empty reply sets the flag to false, and the version is worked out from
// the listing. If the entry cannot be read, the result is empty and the upload still counts as
// done.
QCoro::Task<QString> FileSyncService::_versionAfterWrite(WorkspaceQueue &queue, QString path, QString replied)
{
    if (!replied.isEmpty()) {
        _serverKeepsVersions = true;
        co_return replied;
    }
    // An optional without a value is unequal to false as well, so this is logged at the first
    // reply that lacks a version but not again at each later write.
    if (_serverKeepsVersions != false)
        logLine(QStringLiteral("The server keeps no versions of files; its listing is read before each change"));
    _serverKeepsVersions = false;
    std::optional<MetadataEntry> entry;
    try {
        entry = co_await _serverEntry(queue.name, path);
    } catch (const std::exception &error) {
        // The file is there; its version is learnt at the next comparison.
        logLine(QStringLiteral("Cannot read the server's entry of %1: %2").arg(path, errorText(error)));
    }
    co_return entry ? ReconcilePlan::versionOf(*entry) : QString();
}

// Returns true only the first time a path of a workspace is refused while the service lives;
// _sendChange and the upload step use the false to end quietly. The workspace name is part of the
// key, so the same path in two workspaces is reported for both.
bool FileSyncService::_reportRefusedName(const QString &workspaceName, const QString &path, const QString &reason)
{
    const QString key = workspaceName + u'/' + path;
    if (_refusedNames.contains(key))
        return false;
    _refusedNames.insert(key);
    logLine(QStringLiteral("Refused the entry ") + path + QStringLiteral(" from the server: ") + reason);
    _files.showSnackBar(QStringLiteral("Not synced: %1 (%2)").arg(localForm(path), reason), true);
    return true;
}
