/*
 * Works out what must be done to bring a local listing and a server listing together, using the
 * journal as the common ancestor. make first lets allAgree look for the case where nothing
 * differs; otherwise a Planner builds the plan on its own copies of the three tables. Its steps
 * depend on their order: unusable server entries leave the tables, renames move keys to the new
 * names, each remaining path is decided alone, and folders deleted on one side are settled last
 * from the actions gathered so far. ordered() then sorts these into stages, so the order in which
 * actions are added matters only for renames.
 */
#include "ReconcilePlan.h"

#include "SyncPaths.h"
#include "SyncProtocol.h"
#include "core/storage/WorkspaceSync.h"
#include "core/util/ContentHash.h"
#include "core/util/FileNames.h"

#include <algorithm>

namespace ReconcilePlan {

namespace {

using Kind = SyncAction::Kind;

// Equal size, time and inode stand for unchanged content, so the file need not be read. A
// difference proves nothing by itself: localChanged still compares the hashes then.
bool statMatches(const LocalItem &item, const JournalRow &row)
{
    return item.size == row.size && item.mtimeNs == row.mtimeNs && item.inode == row.inode;
}

// The UTF-8 length of a name; file systems count bytes.
qsizetype byteLength(const QString &name)
{
    return name.toUtf8().size();
}

// The longest start of text whose UTF-8 fits in bytes, never splitting a surrogate pair.
QString cutToBytes(const QString &text, qsizetype bytes)
{
    QString cut = text;
    while (!cut.isEmpty() && byteLength(cut) > bytes) {
        // One chop removes one UTF-16 unit. When that was the low half of a pair, the high half is
        // left at the end and goes too: "aé😀" takes 1 + 2 + 4 = 7 bytes, and a limit of 3 gives
        // "aé". A limit of zero or less gives an empty text.
        cut.chop(1);
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            cut.chop(1);
    }
    return cut;
}

// Serves for a single run(): the tables are rewritten on the way and _actions only collects, so a
// second run would start from the leftovers of the first.
class Planner {
public:
    Planner(const QList<LocalItem> &local, const QList<MetadataEntry> &server,
            const QHash<QString, JournalRow> &journal, const QDateTime &now)
        : _journal(journal), _now(now)
    {
        // Keyed by path, so of two items with one path the later replaces the earlier.
        for (const LocalItem &item : local)
            _local.insert(item.path, item);
        for (const MetadataEntry &entry : server)
            _server.insert(entry.path, entry);
    }

    QList<SyncAction> run()
    {
        // Must come first: it also fills the three path lists that the loop below reads.
        refuseUnusable();
        findRenames();
        QStringList paths;
        QSet<QString> seen;
        // A path is usually in several of the lists; seen lets it be decided once, and _handled
        // keeps out the old names of renames.
        for (const auto *map : {&_localPaths, &_serverPaths, &_journalPaths})
            for (const QString &path : *map)
                if (!seen.contains(path) && !_handled.contains(path)) {
                    seen.insert(path);
                    paths << path;
                }
        // Hash tables have no useful order. Sorted, a folder comes before what it holds ("a"
        // before "a/b"), and settleFolders relies on meeting parents first.
        std::sort(paths.begin(), paths.end());
        for (const QString &path : std::as_const(paths))
            decide(path);
        settleFolders();
        return ordered();
    }

private:
    void refuseUnusable()
    {
        for (auto entry = _server.begin(); entry != _server.end();) {
            QString problem = SyncPaths::problem(entry->path);
            if (problem.isEmpty() && LocalScan::isPrivate(entry->path)) {
                // Someone has to hear of a server entry named like a journal file, so it becomes a
                // refused action; other private names are dropped without one.
                if (SyncJournal::isJournalFile(entry->path))
                    problem = QStringLiteral("The name is reserved for this computer's sync records");
                else {
                    // Listings here never show these, so fetching them would repeat at every sync.
                    entry = _server.erase(entry);
                    continue;
                }
            }
            if (!problem.isEmpty()) {
                _actions << refused(entry->path, problem);
                // erase already returns the next entry, so the continue must skip the increment at
                // the end of the loop.
                entry = _server.erase(entry);
                continue;
            }
            ++entry;
        }
        // Taken after the erasures, so dropped server entries are not decided on. renamed() takes
        // the lists again whenever it has moved keys.
        _localPaths = _local.keys();
        _serverPaths = _server.keys();
        _journalPaths = _journal.keys();
    }

    static SyncAction refused(const QString &path, const QString &error)
    {
        // kind keeps its default, which is refused, and the local, server and base fields stay
        // empty.
        SyncAction action;
        action.path = path;
        action.error = error;
        return action;
    }

    SyncAction make(Kind kind, const QString &path) const
    {
        // Copies what the tables hold at this moment; a side without the path gives a default
        // entry, and a path without a row leaves base unset. For a rename, made under the old
        // name, the side that renamed is therefore the empty one.
        SyncAction action;
        action.kind = kind;
        action.path = path;
        action.local = _local.value(path);
        action.server = _server.value(path);
        if (const auto row = _journal.constFind(path); row != _journal.constEnd())
            action.base = *row;
        return action;
    }

    // A missing item, or a file where the row has a folder, counts as changed, so callers check
    // presence separately. The hash is read only when the stat values differ, and those are the
    // files pathsToHash asks for. The lookup goes by row.path, which must match the key the row is
    // stored under.
    bool localChanged(const JournalRow &row) const
    {
        const auto item = _local.constFind(row.path);
        if (item == _local.constEnd() || item->isFolder != row.isFolder)
            return true;
        return !row.isFolder && !statMatches(*item, row) && item->hash != row.hash;
    }

    // Compares through versionOf, the same form the journal stores, so a server without versions
    // is judged by size and time. As in localChanged, a missing entry or another type is a change.
    bool serverChanged(const JournalRow &row) const
    {
        const auto entry = _server.constFind(row.path);
        if (entry == _server.constEnd() || entry->isDirectory() != row.isFolder)
            return true;
        return !row.isFolder && versionOf(*entry) != row.version;
    }

    // Renames: made here (the same inode under a new name) or on the server (the same version
    // under a new name), recognised where the old name is gone on one side and unchanged on
    // the other, and the new name is new on both.
    void findRenames()
    {
        // Only names that neither the journal nor the server knows can be the target of a local
        // rename. If two of them share an inode, one stays in the table and the other is planned
        // as a new file.
        QHash<quint64, QString> newLocalByInode;
        for (const LocalItem &item : std::as_const(_local))
            if (!_journal.contains(item.path) && !_server.contains(item.path) && item.inode != 0)
                newLocalByInode.insert(item.inode, item.path);
        // Only a real digest identifies content well enough to pair two names; the size and time
        // text of versionOf is not used here. Where several new files have the same content, one
        // can be matched and the others are downloaded.
        QHash<QString, QString> newServerByVersion;
        for (const MetadataEntry &entry : std::as_const(_server))
            if (!entry.isDirectory() && ContentHash::isDigest(entry.version) && !_journal.contains(entry.path) &&
                !_local.contains(entry.path))
                newServerByVersion.insert(entry.version, entry.path);

        // A copy of the keys, because renamed() changes _journal while this loop runs.
        QStringList rows = _journal.keys();
        std::sort(rows.begin(), rows.end()); // a folder before what it holds
        for (const QString &path : std::as_const(rows)) {
            // The rows below a renamed folder already sit under new keys, so the lookup that
            // follows would find nothing to dereference. A file that also moved out of that folder
            // is not paired: it becomes a delete at the folder's new place and an upload under its
            // own new name.
            if (isBelowHandled(path))
                continue;
            // A reference into _journal, which renamed() rekeys; it must not be read after that
            // call.
            const JournalRow &row = *_journal.constFind(path);
            const bool goneHere = !_local.contains(path);
            const bool goneThere = !_server.contains(path);
            if (goneHere && !goneThere && !serverChanged(row)) {
                // take removes the candidate, so one new name answers for at most one old one. The
                // content need not match: a file renamed and then edited is renamed here, and
                // decide adds the upload at the new name.
                const QString to = newLocalByInode.take(row.inode);
                if (!to.isEmpty() && _local[to].isFolder == row.isFolder)
                    renamed(Kind::renameOnServer, path, to);
            } else if (goneThere && !goneHere && !row.isFolder && !localChanged(row)) {
                // Folders carry no version, so a folder renamed on the server shows up as separate
                // moves of its files, a new folder and a deleted one.
                const QString to = newServerByVersion.take(row.version);
                if (!to.isEmpty())
                    renamed(Kind::moveLocal, path, to);
            }
        }
    }

    bool isBelowHandled(const QString &path) const
    {
        for (const QString &folder : _renamedFolders)
            if (SyncPaths::isBelow(path, folder))
                return true;
        return false;
    }

    // The rename, and what it makes of the paths below a renamed folder: they move with it on
    // the side that did not rename yet, so the rest of the plan compares them at the new place.
    void renamed(Kind kind, const QString &from, const QString &to)
    {
        // Built before the keys move, so the action still carries the entry and the row as they
        // stood under the old name.
        SyncAction action = make(kind, from);
        action.newPath = to;
        _actions << action;
        _handled.insert(from);
        const bool onServer = kind == Kind::renameOnServer;
        // Has to be asked before moveKeys takes the row away from this key.
        if (_journal[from].isFolder)
            _renamedFolders << from;
        // The other side's entries move; the journal's rows move with them.
        moveKeys(_journal, from, to, [](JournalRow &row, const QString &path) { row.path = path; });
        if (onServer)
            moveKeys(_server, from, to, [](MetadataEntry &entry, const QString &path) { entry.path = path; });
        else
            moveKeys(_local, from, to, [](LocalItem &item, const QString &path) { item.path = path; });
        _localPaths = _local.keys();
        _serverPaths = _server.keys();
        _journalPaths = _journal.keys();
    }

    template <typename Map, typename Rename>
    static void moveKeys(Map &map, const QString &from, const QString &to, Rename rename)
    {
        // Collected first and inserted after the loop, since inserting into a QHash may rehash it
        // and invalidate the iterator.
        QList<typename Map::mapped_type> moving;
        for (auto item = map.begin(); item != map.end();) {
            if (item.key() == from || SyncPaths::isBelow(item.key(), from)) {
                moving << item.value();
                // Both key and stored path change, because localChanged and serverChanged look up
                // by the path in the row. With "docs" renamed to "notes", "docs/a.txt" keeps
                // "/a.txt" from position 4 and becomes "notes/a.txt"; the folder itself keeps
                // nothing and becomes "notes".
                rename(moving.back(), to + item.key().mid(from.size()));
                item = map.erase(item);
            } else {
                ++item;
            }
        }
        for (const auto &value : moving)
            map.insert(value.path, value);
    }

    void decide(const QString &path)
    {
        // operator[] of a QHash adds a default entry for a missing key, so the lookups below stay
        // behind here and there; otherwise asking about a path would create it.
        const bool here = _local.contains(path);
        const bool there = _server.contains(path);
        const auto row = _journal.constFind(path);
        const bool known = row != _journal.constEnd();
        // Tested first, so that from here on both sides, where present, agree on whether the path
        // is a folder.
        if (here && there && _local[path].isFolder != _server[path].isDirectory()) {
            _actions << refused(path, _local[path].isFolder ? QStringLiteral("A folder here is a file on the server")
                                                            : QStringLiteral("A file here is a folder on the server"));
            return;
        }
        // The row can be dereferenced in the last case: the path came from one of the three lists,
        // so if neither side has it, the journal does.
        const bool isFolder = here ? _local[path].isFolder : there ? _server[path].isDirectory() : row->isFolder;
        if (isFolder) {
            decideFolder(path, here, there, known);
            return;
        }
        if (!known) {
            if (here && there)
                bothNew(path);
            else if (here)
                add(Kind::upload, path);
            else
                add(Kind::download, path);
            return;
        }
        // Absence counts as a change too, so these two are read together with here and there. A
        // row of the other type marks its side changed as well: a file here that was a folder in
        // the journal, and is gone on the server, is uploaded as new.
        const bool changedHere = localChanged(*row);
        const bool changedThere = serverChanged(*row);
        if (here && there) {
            if (!changedHere && !changedThere) {
                if (!statMatches(_local[path], *row))
                    add(Kind::record, path); // touched, same content
            } else if (changedHere && !changedThere) {
                add(Kind::upload, path);
            } else if (!changedHere) {
                add(Kind::download, path);
            } else {
                bothNew(path);
            }
        } else if (there) { // deleted here
            // With version v1 in the row and the file deleted here, a server still at v1 gets the
            // delete, while a server at v2 has an edit that wins and is downloaded.
            add(changedThere ? Kind::download : Kind::deleteOnServer, path);
        } else if (here) { // deleted on the server
            // An edit made here outlives the server's delete; asNew drops the base, which names a
            // version the server no longer holds.
            if (changedHere)
                add(Kind::upload, path, true);
            else
                add(Kind::trashLocal, path);
        } else {
            add(Kind::forget, path);
        }
    }

    void bothNew(const QString &path)
    {
        const MetadataEntry &entry = _server[path];
        // The local hash is there: a file gets here only when it is unknown or changed, and both
        // are hashed beforehand. Without a digest from the server equality cannot be shown, so
        // even identical files are kept as two.
        if (ContentHash::isDigest(entry.version) && _local[path].hash == entry.version) {
            add(Kind::record, path);
            return;
        }
        // The reference points into _actions and holds only until the next append; finding the
        // name appends nothing.
        SyncAction &action = add(Kind::keepBoth, path);
        // A name must be free in both listings and must not have been given to another conflict of
        // this plan, which neither listing shows yet.
        action.conflictPath = conflictName(path, _now, [this](const QString &candidate) {
            return _local.contains(candidate) || _server.contains(candidate) || _chosen.contains(candidate);
        });
        _chosen.insert(action.conflictPath);
    }

    SyncAction &add(Kind kind, const QString &path, bool asNew = false)
    {
        SyncAction action = make(kind, path);
        if (asNew)
            action.base.reset(); // the server's copy is gone: sent as a new file
        // The size rule looks at the file that travels for path itself: the local one for an
        // upload, the server's for a download or keepBoth. Other kinds never use the channel.
        const qint64 size = kind == Kind::upload ? action.local.size : action.server.size;
        action.overChannel = (kind == Kind::upload || kind == Kind::download || kind == Kind::keepBoth) &&
                             WorkspaceSync::isLargeFile(kind == Kind::keepBoth ? action.server.size : size);
        _actions << action;
        return _actions.back();
    }

    // Folders have no content to compare, so presence decides. Where the row is missing, exactly
    // one side has the folder, since both sides were dealt with before.
    void decideFolder(const QString &path, bool here, bool there, bool known)
    {
        if (here && there) {
            if (!known)
                add(Kind::record, path);
        } else if (!known) {
            add(here ? Kind::createServerFolder : Kind::createLocalFolder, path);
        } else if (here) {
            // Whether it may go depends on actions for paths that sort after it, so it waits for
            // settleFolders.
            _deletedThere << path; // settled once its contents are
        } else if (there) {
            _deletedHere << path;
        } else {
            add(Kind::forget, path);
        }
    }

    // Whether every action below folder takes its entry away (or is nothing to do).
    bool onlyLeaves(const QString &folder, std::initializer_list<Kind> leaving) const
    {
        for (const SyncAction &action : _actions) {
            // Renames count by their old path, so a file that moved out of the folder is seen as
            // leaving it.
            if (!SyncPaths::isBelow(action.path, folder) || action.kind == Kind::forget || action.kind == Kind::refused)
                continue;
            if (std::find(leaving.begin(), leaving.end(), action.kind) == leaving.end())
                return false;
        }
        return true;
    }

    // A folder deleted on one side goes on the other only when nothing below it stays: a file
    // added or changed there since keeps it (and it is made again on the side that deleted it).
    void settleFolders()
    {
        for (const QString &folder : std::as_const(_deletedThere)) {
            // One upload below is enough to keep the folder. createServerFolder then sorts before
            // the uploads, so the folder exists when they arrive.
            if (!onlyLeaves(folder, {Kind::trashLocal, Kind::moveLocal})) {
                add(Kind::createServerFolder, folder);
                continue;
            }
            // One move to the trash takes everything below.
            _actions.removeIf([&folder](const SyncAction &action) {
                return action.kind == Kind::trashLocal && SyncPaths::isBelow(action.path, folder);
            });
            // Parents are met first, so a trashed one is already in _trashed. With a and a/b
            // deleted on the server and a/b/f.txt unchanged here, the file's action is removed, a
            // is trashed, and a/b adds nothing: one action in all.
            bool coveredByParent = false;
            for (const QString &other : std::as_const(_deletedThere))
                coveredByParent = coveredByParent || (SyncPaths::isBelow(folder, other) && _trashed.contains(other));
            _trashed.insert(folder);
            if (!coveredByParent)
                add(Kind::trashLocal, folder);
        }
        // Unlike the trash, the server side is emptied step by step: the deletes of the files stay
        // in the plan and the folder's own delete follows them. If something below stays, the
        // folder is made here again to receive it.
        for (const QString &folder : std::as_const(_deletedHere)) {
            if (onlyLeaves(folder, {Kind::deleteOnServer, Kind::deleteServerFolder, Kind::renameOnServer}))
                add(Kind::deleteServerFolder, folder);
            else
                add(Kind::createLocalFolder, folder);
        }
    }

    // The stages carry the dependencies between kinds: renames come first because later actions
    // already use the new names, folders are made before files go into them, and files are deleted
    // before the folders that held them.
    static int stage(Kind kind)
    {
        switch (kind) {
        case Kind::refused: return 0;
        case Kind::renameOnServer:
        case Kind::moveLocal: return 1;
        case Kind::createServerFolder:
        case Kind::createLocalFolder: return 2;
        case Kind::upload:
        case Kind::download:
        case Kind::keepBoth:
        case Kind::record: return 3;
        case Kind::deleteOnServer:
        case Kind::trashLocal: return 4;
        case Kind::deleteServerFolder: return 5;
        case Kind::forget: return 6;
        }
        // Reached only by a value outside the named kinds, which would sort last.
        return 6;
    }

    QList<SyncAction> ordered() const
    {
        QList<SyncAction> actions = _actions;
        // The sort must be stable: renames compare as equal, and only stability keeps them in the
        // order findRenames met them.
        std::stable_sort(actions.begin(), actions.end(), [](const SyncAction &a, const SyncAction &b) {
            const int stageA = stage(a.kind);
            const int stageB = stage(b.kind);
            if (stageA != stageB)
                return stageA < stageB;
            if (stageA == 1)
                return false; // renames keep the order they were found in: folders first
            // Folders are deleted from the deepest up; everything else in path order.
            if (a.kind == Kind::deleteServerFolder && b.kind == Kind::deleteServerFolder)
                return a.path > b.path;
            return a.path < b.path;
        });
        return actions;
    }

    // Working copies of the three sides; after renamed() they show the paths as they will be once
    // the renames are carried out.
    QHash<QString, LocalItem> _local;
    QHash<QString, MetadataEntry> _server;
    QHash<QString, JournalRow> _journal;
    QStringList _localPaths;
    QStringList _serverPaths;
    QStringList _journalPaths;
    // Old names of recognised renames, not to be decided again.
    QSet<QString> _handled;
    QStringList _renamedFolders;
    QStringList _deletedThere; // folders the server deleted
    QStringList _deletedHere;  // folders deleted here
    QSet<QString> _trashed;    // folders going to the trash whole
    QDateTime _now;
    // Conflict names already given out in this plan.
    QSet<QString> _chosen;
    QList<SyncAction> _actions;
};

} // namespace

QString versionOf(const MetadataEntry &serverEntry)
{
    if (!serverEntry.version.isEmpty())
        return serverEntry.version;
    // A file of 12 bytes gives "~12@" followed by its modified text. The leading "~" is no hex
    // digit, so the text cannot equal a digest.
    return QStringLiteral("~%1@%2").arg(serverEntry.size).arg(serverEntry.modified);
}

QSet<QString> pathsToHash(const QList<LocalItem> &local, const QHash<QString, JournalRow> &journal)
{
    QSet<QString> paths;
    for (const LocalItem &item : local) {
        if (item.isFolder)
            continue;
        const auto row = journal.constFind(item.path);
        // Has to cover each case in which localChanged or bothNew reads a hash: no row, a row for
        // a folder, or differing stat values. The caller fills in the hashes before calling make.
        if (row == journal.constEnd() || row->isFolder || !statMatches(item, *row))
            paths.insert(item.path);
    }
    return paths;
}

namespace {
// Whether paths are in strictly increasing order: then none is there twice.
template <typename List>
bool strictlyOrdered(const List &items)
{
    // Lists of no or one item pass. Comparing neighbours is enough, because the order carries over
    // from one pair to the next.
    for (qsizetype i = 1; i < items.size(); ++i)
        if (!(items[i - 1].path < items[i].path))
            return false;
    return true;
}

// Whether the three sides agree on every path: each local item and each usable server entry
// matches its journal row, and every row has both. The plan is then empty, and lookups alone
// show it, without the planner's tables of every path.
bool allAgree(const QList<LocalItem> &local, const QList<MetadataEntry> &server,
              const QHash<QString, JournalRow> &journal)
{
    // Equal counts and no repeated path mean that once each local item has found its row, no row
    // is left without one: three distinct items found among three rows cover them all.
    if (local.size() != journal.size() || !strictlyOrdered(local) || !strictlyOrdered(server))
        return false;
    for (const LocalItem &item : local) {
        const auto row = journal.constFind(item.path);
        // Differing stat values end the shortcut even if the content is the same, because the
        // journal then needs a record action.
        if (row == journal.constEnd() || row->isFolder != item.isFolder || (!item.isFolder && !statMatches(item, *row)))
            return false;
    }
    qsizetype matched = 0;
    for (const MetadataEntry &entry : server) {
        // A path with a problem must be reported as refused, which only the planner does.
        if (!SyncPaths::problem(entry.path).isEmpty())
            return false;
        const auto row = journal.constFind(entry.path);
        if (row == journal.constEnd()) {
            // A private entry the plan passes over; anything else is new there.
            if (!LocalScan::isPrivate(entry.path) || SyncJournal::isJournalFile(entry.path))
                return false;
            continue;
        }
        if (row->isFolder != entry.isDirectory() || (!row->isFolder && versionOf(entry) != row->version))
            return false;
        ++matched;
    }
    // The server's paths are distinct too, so as many matches as rows means that no row lacks its
    // server entry. Private entries passed over above are not counted.
    return matched == journal.size();
}
} // namespace

QList<SyncAction> make(const QList<LocalItem> &local, const QList<MetadataEntry> &server,
                       const QHash<QString, JournalRow> &journal, const QDateTime &now)
{
    // A false answer costs only time: an unsorted listing, for instance, goes through the planner
    // and gets the same decisions.
    if (allAgree(local, server, journal))
        return {};
    return Planner(local, server, journal, now).run();
}

QString conflictName(const QString &path, const QDateTime &now, const std::function<bool(const QString &)> &isTaken)
{
    constexpr qsizetype maxNameBytes = 255;
    const qsizetype slash = path.lastIndexOf(u'/');
    // For "notes/plan.md" slash is 5, giving "notes/" and "plan.md". Without a slash it is -1, so
    // the folder is empty and the whole path is the name.
    const QString folder = path.left(slash + 1);
    const auto [base, extension] = baseAndExtension(path.mid(slash + 1));
    // Minutes are the finest unit, so two conflicts of one file within a minute want the same
    // name; the counter below separates them.
    const QString stamp = QStringLiteral("conflict ") + now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HHmm"));
    // The first try has no number and the second ends in 2. The loop stops only when isTaken
    // accepts a name.
    for (int n = 1;; ++n) {
        const QString tail = (n == 1 ? QStringLiteral(" (%1)").arg(stamp) : QStringLiteral(" (%1 %2)").arg(stamp).arg(n)) +
                             extension;
        // Only the base is shortened, so stamp and extension survive whole. The first tail is 27
        // bytes plus the extension: with 3 bytes of extension it is 30, leaving 225 for the base.
        // It is worked out anew each round because the number lengthens the tail.
        const QString name = cutToBytes(base, maxNameBytes - byteLength(tail)) + tail;
        const QString candidate = folder + name;
        if (!isTaken(candidate))
            return candidate;
    }
}

} // namespace ReconcilePlan
