#pragma once

#include "MetadataEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One step of bringing a workspace and its copy on the server into step.
struct SyncAction {
    enum class Kind {
        createServerFolder, // a folder only the local side has
        upload,             // the local file goes to the server
        createLocalFolder,  // a folder only the server has
        download,           // the server's file comes here
        // The file changed on both sides since the last sync. The losing version is kept first,
        // as conflictPath; only when that succeeded does the newer version replace it.
        keepLocalCopyThenDownload, // copy the local file to conflictPath, then download path
        keepServerCopyThenUpload,  // download the server's file to conflictPath, then upload path
        refused,                   // an entry that cannot be used: error says why; nothing is done
    };

    Kind kind = Kind::refused;
    QString path;         // relative to the workspace, "/" between components
    MetadataEntry local;  // the local entry of path, where there is one
    MetadataEntry server; // the server's entry of path, where there is one
    // The upload or download of path goes over the transfer channel (the size rule).
    bool overChannel = false;
    QString conflictPath; // the conflict kinds: where the losing version is kept, a free name
    // keepServerCopyThenUpload: the server's version is fetched over the transfer channel.
    bool copyOverChannel = false;
    QString error; // refused: why

    bool operator==(const SyncAction &other) const = default;
};

// The reconciliation's decisions, made without touching the disk or the network.
namespace ReconcilePlan {

// The actions that bring local and server into step, in the order to carry them out: what only
// the local side has (folders before their files), what only the server has (likewise), then
// the paths both have whose files differ, each conflict followed by the upload of its copy.
// local: the workspace's entries with sizes; server: the server's entries; base: the entries
// of the last successful sync, none when unknown; now: the local time that names conflict
// copies.
// Nothing is ever removed. Two sides whose times name the same instant are in step, whatever
// zones they were written in; folders on both sides are in step. For a file that differs:
// - with a base, the side that changed since the last sync wins; where both did (or the path
//   is new on both, or the server's time went back before the base's), the newer wins and the
//   other version is kept beside it as "name (conflict yyyy-MM-dd HHmm).ext";
// - without a base, the newer wins.
// Server paths that are unsafe, a file facing a folder, and times that are no ISO 8601 time are
// refused entries. Server entries the local listing would ignore are left alone.
QList<SyncAction> make(const QList<MetadataEntry> &local, const QList<MetadataEntry> &server,
                       const std::optional<QList<MetadataEntry>> &base, const QDateTime &now);

} // namespace ReconcilePlan
