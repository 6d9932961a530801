#pragma once

#include "LocalScan.h"
#include "MetadataEntry.h"
#include "SyncJournal.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// One step of bringing a workspace and its copy on the server into step.
struct SyncAction {
    enum class Kind {
        renameOnServer,     // path was renamed here to newPath: the server's entry follows
        moveLocal,          // path was renamed on the server to newPath: the local entry follows
        createServerFolder, // a folder new here
        createLocalFolder,  // a folder new on the server
        upload,             // the local file goes to the server (over what base names, or as new)
        download,           // the server's file comes here
        // Both sides hold a different file at path that neither had before, or both changed it:
        // the local file is kept as conflictPath (and sent as a new file), the server's takes path.
        keepBoth,
        record,             // both sides hold the same: only the journal learns it
        deleteOnServer,     // a file deleted here, unchanged on the server
        trashLocal,         // deleted on the server, unchanged here: the local entry goes to the trash
        deleteServerFolder, // a folder deleted here, once it is empty on the server
        forget,             // gone on both sides: the journal forgets it
        refused,            // an entry that cannot be used: error says why; nothing is done
    };

    Kind kind = Kind::refused;
    QString path;    // relative to the workspace, "/" between components
    QString newPath; // the rename kinds: where the entry goes
    LocalItem local; // the local item of path, where there is one (its hash where it was needed)
    MetadataEntry server;            // the server's entry of path, where there is one
    std::optional<JournalRow> base;  // what both sides last agreed path was
    QString conflictPath;            // keepBoth: the free name the local version is kept under
    bool overChannel = false;        // the transfer goes over the channel (the size rule)
    QString error;                   // refused: why

    bool operator==(const SyncAction &other) const = default;
};

// The reconciliation's decisions, made without touching the disk or the network: a three-way
// comparison of the local listing, the server's listing and the journal of what both last
// agreed on. Clocks decide nothing: a side changed when its content (local) or its version
// (server) differs from the journal's. Deletes and renames travel like any other change, and
// nothing is ever lost: an edit beats a delete, and two different versions are both kept.
namespace ReconcilePlan {

// The version the journal keeps for a server entry: its own version, or, from a server that
// keeps none, a text made of its size and time, which changes whenever the file does.
QString versionOf(const MetadataEntry &serverEntry);

// The local files whose content must be hashed before planning: those the journal does not
// know, or whose size, time or inode differ from what it recorded.
QSet<QString> pathsToHash(const QList<LocalItem> &local, const QHash<QString, JournalRow> &journal);

// The actions in the order to carry them out: renames, new folders (parents first), transfers
// and records, deletes of files, deletes of folders (deepest first), forgotten rows. local must
// carry the hashes of pathsToHash. now names conflict copies.
// Server paths that are unsafe or private (the journal's own files), and a file facing a
// folder, are refused entries.
QList<SyncAction> make(const QList<LocalItem> &local, const QList<MetadataEntry> &server,
                       const QHash<QString, JournalRow> &journal, const QDateTime &now);

// The free name beside path for the local version of a file changed on both sides:
// "name (conflict yyyy-MM-dd HHmm).ext", numbered when taken, its name cut to fit 255 bytes.
QString conflictName(const QString &path, const QDateTime &now, const std::function<bool(const QString &)> &isTaken);

} // namespace ReconcilePlan
