/*
 * Describes a workspace's files and folders from their stat data, for the whole tree or for one
 * path. Both ways build their records through itemOf, so a scanned item and one looked up later
 * can be compared; neither computes a content hash.
 */
#include "LocalScan.h"

#include "SyncJournal.h"
#include "SyncPaths.h"
#include "TreeWalk.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace {
// Both folders have to stay inside ".config", because of() asks isPrivate only about paths that
// begin with ".config/".
const QString keptAsideName = QStringLiteral(".config/sync-removed");
const QString incomingName = QStringLiteral(".config/sync-incoming");

LocalItem itemOf(const QString &path, const struct stat &status)
{
    LocalItem item;
    item.path = path;
    item.isFolder = S_ISDIR(status.st_mode);
    item.size = item.isFolder ? 0 : qint64(status.st_size);
    item.mtimeNs = TreeWalk::modifiedNs(status);
    item.inode = quint64(status.st_ino);
    return item;
}
} // namespace

bool LocalScan::isPrivate(const QString &relativePath)
{
    return TreeWalk::isIgnored(relativePath) || SyncJournal::isJournalFile(relativePath) ||
           SyncPaths::isAtOrBelow(relativePath, keptAsideName) || SyncPaths::isAtOrBelow(relativePath, incomingName);
}

QString LocalScan::keptAsideFolder(const QString &workspaceFolder)
{
    return workspaceFolder + u'/' + keptAsideName;
}

QString LocalScan::incomingFolder(const QString &workspaceFolder)
{
    return workspaceFolder + u'/' + incomingName;
}

LocalScan LocalScan::of(const QString &workspaceFolder)
{
    LocalScan scan;
    static const QString ownFolder = QStringLiteral(".config/");
    TreeWalk::walk(workspaceFolder, false, [&scan](const TreeWalk::Item &found) {
        // The walk applied the listing's rules already (ignored); what else is private, the
        // journal and the files kept aside, lies in ".config".
        if (found.ignored || (found.path.startsWith(ownFolder) && LocalScan::isPrivate(found.path)))
            return;
        if (found.linkOnly) {
            scan.links << found.path;
            return;
        }
        if (!S_ISDIR(found.status.st_mode) && !S_ISREG(found.status.st_mode))
            return; // sockets, pipes and devices are no one's notes
        scan.items << itemOf(found.path, found.status);
    });
    // The order is by code unit, not by tree: "a", "a-b", "a/b", since "-" sorts before "/". A
    // folder's content need not follow it directly.
    std::sort(scan.items.begin(), scan.items.end(),
              [](const LocalItem &a, const LocalItem &b) { return a.path < b.path; });
    return scan;
}

std::optional<LocalItem> LocalScan::itemAt(const QString &workspaceFolder, const QString &path)
{
    struct stat status;
    // lstat does not follow a link, so a link fails the type test below. Any lstat error, not just
    // a missing file, gives none. Private paths are not filtered here.
    if (lstat(QFile::encodeName(workspaceFolder + u'/' + path).constData(), &status) != 0)
        return std::nullopt;
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode))
        return std::nullopt;
    return itemOf(path, status);
}
