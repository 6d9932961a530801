#include "ReconcilePlan.h"

#include "SyncPaths.h"
#include "SyncProtocol.h"
#include "WorkspaceFingerprint.h"
#include "util/FileNames.h"

#include <QHash>
#include <QSet>

namespace ReconcilePlan {

namespace {

using Kind = SyncAction::Kind;

// A later entry of the same path replaces an earlier one.
QHash<QString, MetadataEntry> byPath(const QList<MetadataEntry> &entries)
{
    QHash<QString, MetadataEntry> map;
    map.reserve(entries.size());
    for (const MetadataEntry &entry : entries)
        map.insert(entry.path, entry);
    return map;
}

// The entries in path order, each path once (its last entry).
QList<MetadataEntry> uniqueSorted(const QHash<QString, MetadataEntry> &map)
{
    QList<MetadataEntry> list = map.values();
    Fingerprint::sortByPath(list);
    return list;
}

SyncAction refused(const QString &path, const QString &error)
{
    SyncAction action;
    action.path = path;
    action.error = error;
    return action;
}

class Planner {
public:
    Planner(const QList<MetadataEntry> &local, const QList<MetadataEntry> &server,
            const std::optional<QList<MetadataEntry>> &base, const QDateTime &now)
        : _local(byPath(local)), _server(byPath(server)), _now(now)
    {
        if (base) {
            _hasBase = true;
            _base = byPath(*base);
        }
    }

    QList<SyncAction> run()
    {
        const QList<MetadataEntry> local = uniqueSorted(_local);
        const QList<MetadataEntry> server = uniqueSorted(_server);
        for (const MetadataEntry &entry : local)
            if (!_server.contains(entry.path))
                localOnly(entry);
        for (const MetadataEntry &entry : server)
            if (!_local.contains(entry.path))
                serverOnly(entry);
        for (const MetadataEntry &entry : local)
            if (_server.contains(entry.path))
                onBothSides(entry, _server.value(entry.path));
        return _actions;
    }

private:
    void localOnly(const MetadataEntry &entry)
    {
        SyncAction action;
        action.path = entry.path;
        action.local = entry;
        if (entry.isDirectory()) {
            action.kind = Kind::createServerFolder;
        } else {
            action.kind = Kind::upload;
            action.overChannel = SyncProtocol::isLargeFile(entry.size);
        }
        _actions << action;
    }

    void serverOnly(const MetadataEntry &entry)
    {
        const QString problem = SyncPaths::problem(entry.path);
        if (!problem.isEmpty()) {
            _actions << refused(entry.path, problem);
            return;
        }
        // The local listing never shows these, so fetching them would repeat at every sync.
        if (WorkspaceFingerprint::shouldIgnorePath(entry.path))
            return;
        SyncAction action;
        action.path = entry.path;
        action.server = entry;
        if (entry.isDirectory()) {
            action.kind = Kind::createLocalFolder;
        } else {
            action.kind = Kind::download;
            action.overChannel = SyncProtocol::isLargeFile(entry.size);
        }
        _actions << action;
    }

    struct Outcome {
        bool localWins = false;
        bool conflict = false; // the other version is kept beside it
    };

    void onBothSides(const MetadataEntry &local, const MetadataEntry &server)
    {
        if (local.isDirectory() && server.isDirectory())
            return;
        if (local.isDirectory() != server.isDirectory()) {
            _actions << refused(local.path, local.isDirectory() ? QStringLiteral("A folder here is a file on the server")
                                                                : QStringLiteral("A file here is a folder on the server"));
            return;
        }
        if (local.modified == server.modified)
            return;
        const QDateTime localTime = local.modifiedInstant();
        const QDateTime serverTime = server.modifiedInstant();
        if (!localTime.isValid() || !serverTime.isValid()) {
            const QString text = localTime.isValid() ? server.modified : local.modified;
            _actions << refused(local.path, QStringLiteral("Invalid modification time \"%1\"").arg(text));
            return;
        }
        if (localTime == serverTime)
            return;

        const Outcome outcome = decide(local.path, localTime, serverTime);
        SyncAction action;
        action.path = local.path;
        action.local = local;
        action.server = server;
        if (outcome.conflict) {
            action.kind = outcome.localWins ? Kind::keepServerCopyThenUpload : Kind::keepLocalCopyThenDownload;
            action.conflictPath = freeConflictPath(local.path);
        } else {
            action.kind = outcome.localWins ? Kind::upload : Kind::download;
        }
        action.overChannel = SyncProtocol::isLargeFile(outcome.localWins ? local.size : server.size);
        if (action.kind == Kind::keepServerCopyThenUpload)
            action.copyOverChannel = SyncProtocol::isLargeFile(server.size);
        _actions << action;
        if (outcome.conflict)
            _actions << copyUpload(action);
    }

    // Which version of a file that differs wins, and whether the other one must be kept: where
    // both sides changed it since the last sync, one version would otherwise be lost.
    Outcome decide(const QString &path, const QDateTime &localTime, const QDateTime &serverTime) const
    {
        const Outcome newerWins{localTime > serverTime, false};
        const Outcome conflict{localTime > serverTime, true};
        if (!_hasBase)
            return newerWins; // nothing tells what changed
        const auto known = _base.constFind(path);
        if (known == _base.constEnd() || known->isDirectory())
            return conflict; // new on both sides
        const QDateTime baseTime = known->modifiedInstant();
        if (!baseTime.isValid())
            return conflict;
        const bool localChanged = localTime != baseTime;
        const bool serverChanged = serverTime != baseTime;
        // The record is the local side's: a server time that went back before it was never
        // seen here (an upload that failed, another device's clock), so it counts as a change
        // that must not be overwritten.
        if ((localChanged && serverChanged) || serverTime < baseTime)
            return conflict;
        return Outcome{localChanged, false};
    }

    // The conflict copy, once kept, is a new file on one side only: it goes to the other.
    SyncAction copyUpload(const SyncAction &conflict) const
    {
        SyncAction action;
        action.kind = Kind::upload;
        action.path = conflict.conflictPath;
        action.local = conflict.kind == Kind::keepLocalCopyThenDownload ? conflict.local : conflict.server;
        action.local.path = conflict.conflictPath;
        action.overChannel = SyncProtocol::isLargeFile(action.local.size);
        return action;
    }

    QString freeConflictPath(const QString &path)
    {
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString folder = path.left(slash + 1);
        const auto [base, extension] = baseAndExtension(path.mid(slash + 1));
        const QString stamp = QStringLiteral("conflict ") + _now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HHmm"));
        QString candidate = folder + base + QStringLiteral(" (") + stamp + u')' + extension;
        for (int n = 2; isTaken(candidate); ++n)
            candidate = folder + base + QStringLiteral(" (%1 %2)").arg(stamp).arg(n) + extension;
        _chosen.insert(candidate);
        return candidate;
    }

    bool isTaken(const QString &path) const
    {
        return _local.contains(path) || _server.contains(path) || _chosen.contains(path);
    }

    QHash<QString, MetadataEntry> _local;
    QHash<QString, MetadataEntry> _server;
    QHash<QString, MetadataEntry> _base;
    bool _hasBase = false;
    QDateTime _now;
    QSet<QString> _chosen;
    QList<SyncAction> _actions;
};

} // namespace

QList<SyncAction> make(const QList<MetadataEntry> &local, const QList<MetadataEntry> &server,
                       const std::optional<QList<MetadataEntry>> &base, const QDateTime &now)
{
    return Planner(local, server, base, now).run();
}

} // namespace ReconcilePlan
