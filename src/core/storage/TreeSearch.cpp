/*
 * Builds the rows of the file tree, either as plain levels or filtered by a search text. Both ways
 * get their entries from one platform-dependent lister that also tells which were reached through
 * a link. The plain tree goes down into expanded folders alone, while the search walks everything
 * below the root and prunes on the way back up. Cancelling throws a private type through the
 * recursion, and the two entry points turn it into a null result.
 */
#include "TreeSearch.h"

#include "core/util/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#else
#include <QDirIterator>
#endif

std::unique_ptr<TreeNode> TreeNode::make(const QString &name, Kind kind)
{
    auto node = std::make_unique<TreeNode>();
    node->name = name;
    node->kind = kind;
    return node;
}

std::unique_ptr<TreeNode> TreeNode::makePlaceholder(Placeholder what, const QString &text)
{
    auto node = make(text, Kind::placeholder);
    node->placeholder = what;
    return node;
}

// Built from the root down, whose name is already a full path: root "/w" with "a" and "b.md" below
// it gives "/w/a/b.md".
QString TreeNode::path() const
{
    if (!parent)
        return name;
    QString path = parent->path();
    path += u'/';
    path += name;
    return path;
}

// Counts the ancestors below the root, so the root and its direct children both give 0 and a
// grandchild gives 1.
int TreeNode::depth() const
{
    int depth = 0;
    for (const TreeNode *node = parent; node && node->parent; node = node->parent)
        ++depth;
    return depth;
}

// The returned pointer outlives later appends: the vector may move its unique_ptrs, but the nodes
// stay where they are. The child keeps a raw pointer to this node, so this node must not be moved
// or destroyed while the child is in use elsewhere.
TreeNode *TreeNode::append(std::unique_ptr<TreeNode> child)
{
    child->parent = this;
    child->row = int(children.size());
    children.push_back(std::move(child));
    return children.back().get();
}

// A node's row must equal its index in children; after an insertion or removal, the first index
// that shifted is enough as the start.
void TreeNode::renumber(size_t from)
{
    for (size_t i = from; i < children.size(); ++i)
        children[i]->row = int(i);
}

// Placeholder rows count as well. A folder holding two files, next to a single file, gives (1 + 2)
// + (1 + 0) = 4.
qsizetype TreeNode::countBelow() const
{
    qsizetype count = 0;
    for (const auto &child : children)
        count += 1 + child->countBelow();
    return count;
}

namespace {
const QString kConfigFolderName = QStringLiteral(".config");

// Unrelated to NimbrelError, so the handlers for failed listings inside the recursion let it pass
// up to listTree and searchTree.
struct Cancelled {};

// A null flag means the job cannot be cancelled. Relaxed order is enough, as no other data is
// published through the flag.
void throwIfCancelled(const TreeSearch::CancelFlag &cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw Cancelled{};
}

// An entry and whether it was reached through a link (a followed link may lead back up).
struct RawEntry {
    TreeEntry entry;
    bool isLink = false;
};

QList<RawEntry> listRaw(const QString &folder)
{
    QList<RawEntry> entries;
#ifdef Q_OS_UNIX
    const QByteArray encoded = QFile::encodeName(folder);
    DIR *dir = opendir(encoded.constData());
    if (!dir) {
        // Saved first, because building the message may itself change errno.
        const int error = errno;
        throw NimbrelError(QStringLiteral("Cannot list %1: %2")
                               .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(strerror(error))));
    }
    // Lets fstatat look names up relative to the open folder, without building full paths. The
    // descriptor belongs to dir and is closed by closedir.
    const int fd = dirfd(dir);
    // readdir returns null both at the end and on failure; errno still being 0 afterwards is what
    // marks the end.
    errno = 0;
    while (const dirent *item = readdir(dir)) {
        const char *name = item->d_name;
        // Skips exactly "." and "..", so hidden names such as ".config" or "..a" are still listed.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        RawEntry raw;
        raw.entry.name = QFile::decodeName(name);
        switch (item->d_type) {
        case DT_DIR:
            raw.entry.kind = TreeEntry::Kind::folder;
            break;
        case DT_LNK:
        case DT_UNKNOWN: {
            // The type is only known after following the link (or asking, on file systems
            // that do not report it while listing).
            struct stat target;
            // Flags of 0 follow the link, so a link whose target is missing fails here and becomes
            // other.
            if (fstatat(fd, name, &target, 0) == 0)
                raw.entry.kind = S_ISDIR(target.st_mode) ? TreeEntry::Kind::folder : TreeEntry::Kind::file;
            else
                raw.entry.kind = TreeEntry::Kind::other;
            if (item->d_type == DT_LNK) {
                raw.isLink = true;
            } else {
                // The call above looked at the target, so a second one that does not follow links
                // has to tell whether the entry is itself a link.
                struct stat own;
                raw.isLink = fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
            }
            break;
        }
        default: // plain files, pipes, sockets and devices all list as files
            raw.entry.kind = TreeEntry::Kind::file;
            break;
        }
        entries.append(std::move(raw));
        // A broken link leaves an error in errno, which would otherwise pass for a failed readdir
        // once the loop ends.
        errno = 0;
    }
    // Taken before closedir, which may overwrite it.
    const int error = errno;
    closedir(dir);
    if (error != 0)
        throw NimbrelError(QStringLiteral("Cannot list %1: %2")
                               .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(strerror(error))));
#else
    const QFileInfo info(folder);
    // Tested up front because QDirIterator reports no error: an unreadable folder would look
    // empty.
    if (!info.isDir() || !info.isReadable())
        throw NimbrelError(QStringLiteral("Cannot list %1").arg(QDir::toNativeSeparators(folder)));
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        RawEntry raw;
        raw.entry.name = entry.fileName();
        // isDir and exists follow links, so a broken link ends as other, as in the Unix branch.
        raw.entry.kind = entry.isDir()    ? TreeEntry::Kind::folder
                         : entry.exists() ? TreeEntry::Kind::file
                                          : TreeEntry::Kind::other;
        raw.isLink = entry.isSymLink();
        entries.append(std::move(raw));
    }
#endif
    return entries;
}

TreeNode::Kind nodeKind(TreeEntry::Kind kind)
{
    switch (kind) {
    case TreeEntry::Kind::folder:
        return TreeNode::Kind::folder;
    case TreeEntry::Kind::file:
        return TreeNode::Kind::file;
    case TreeEntry::Kind::other:
        break;
    }
    return TreeNode::Kind::other;
}

bool nodeLessThan(const std::unique_ptr<TreeNode> &a, const std::unique_ptr<TreeNode> &b)
{
    return TreeSearch::lessThan(a->isFolder(), a->name, b->isFolder(), b->name);
}

// Goes down only where the child's path, joined from the root with '/', is in expanded, so those
// paths must be spelled from the same root and without a trailing slash. A link back up the tree
// cannot recurse forever, since a further step needs a longer path from a finite set.
void fillListedLevel(TreeNode &node, const QString &path, const QSet<QString> &expanded, bool showConfigFiles,
                     const TreeSearch::CancelFlag &cancel)
{
    throwIfCancelled(cancel);
    // Set before the attempt, so a level that fails counts as listed too and shows its error row.
    node.listing = TreeNode::Listing::listed;
    QList<TreeEntry> entries;
    try {
        entries = TreeSearch::sortAndFilterEntities(TreeSearch::listFolder(path), showConfigFiles);
    } catch (const NimbrelError &error) {
        node.append(TreeNode::makePlaceholder(TreeNode::Placeholder::error, error.message()));
        return;
    }
    for (auto &child : TreeSearch::nodesOf(entries)) {
        TreeNode *added = node.append(std::move(child));
        if (added->isFolder()) {
            const QString childPath = path + u'/' + added->name;
            if (expanded.contains(childPath))
                fillListedLevel(*added, childPath, expanded, showConfigFiles, cancel);
        }
    }
}

// The recursive name filter. Each folder is listed once; a folder's kept entries serve both
// the decision whether the folder itself is kept and the rows shown below it.
class Searcher {
public:
    Searcher(const QString &searchText, bool showConfigFiles, TreeSearch::CancelFlag cancel)
        : _query(searchText.toLower()), _showConfigFiles(showConfigFiles), _cancel(std::move(cancel))
    {
    }

    // Fills node with the kept entries of the folder at path, sorted, without ".config" folders
    // unless they are to be shown. Returns false when the folder cannot be listed. keptAny tells
    // whether anything at all was kept (".config" folders included), shownCount how many entries
    // the level shows (entries of another kind count, though they take no row).
    bool search(TreeNode &node, const QString &path, const QString &canonicalPath, bool &keptAny,
                qsizetype &shownCount)
    {
        // Tested once per folder, so a cancel takes effect on entering the next one. The exception
        // leaves _chain unwound, which does no harm because searchTree makes a new Searcher for
        // its one search.
        throwIfCancelled(_cancel);
        QList<RawEntry> entries;
        try {
            entries = listRaw(path);
        } catch (const NimbrelError &) {
            return false;
        }
        // Added after the listing has succeeded, so the early return above has nothing to undo.
        _chain.append(canonicalPath);
        node.listing = TreeNode::Listing::listed;
        std::vector<std::unique_ptr<TreeNode>> shown;
        keptAny = false;
        shownCount = 0;
        for (const RawEntry &raw : entries) {
            const TreeEntry &entry = raw.entry;
            const bool matches = TreeSearch::nameMatches(entry.name, _query);
            if (!entry.isFolder()) {
                if (!matches)
                    continue;
                keptAny = true;
                ++shownCount;
                if (entry.kind == TreeEntry::Kind::file)
                    shown.push_back(TreeNode::make(entry.name, TreeNode::Kind::file));
                continue;
            }
            const QString childPath = path + u'/' + entry.name;
            // Below a canonical folder, a plain subfolder's path is canonical as well; a link
            // alone needs the file system to resolve it.
            const QString childCanonical =
                raw.isLink ? QFileInfo(childPath).canonicalFilePath() : canonicalPath + u'/' + entry.name;
            auto child = TreeNode::make(entry.name, TreeNode::Kind::folder);
            bool childKeptAny = false;
            qsizetype childShown = 0;
            // With "/w/a/up" linking to "/w", the chain holds "/w" and "/w/a", so the link is not
            // entered and stays only if its own name matches. A link to a folder outside the chain
            // is searched like any other folder.
            if (raw.isLink && _chain.contains(childCanonical)) {
                // A link back up the tree: do not walk round the loop.
                child->listing = TreeNode::Listing::listed;
            } else if (!search(*child, childPath, childCanonical, childKeptAny, childShown)) {
                continue; // a folder that cannot be listed is left out, whatever its name
            }
            if (!matches && !childKeptAny)
                continue;
            // Set before the ".config" test on purpose. Searching "session" with config files
            // hidden, a folder "p" whose one match is ".config/session.json" is kept, but its
            // shown count stays 0 and it gets the empty placeholder.
            keptAny = true;
            if (!_showConfigFiles && entry.name == kConfigFolderName)
                continue; // kept for the folder above, but never shown
            ++shownCount;
            if (childShown == 0)
                child->append(TreeNode::makePlaceholder(TreeNode::Placeholder::empty));
            shown.push_back(std::move(child));
        }
        // Taken off again so that the chain holds just the ancestors of the folder at hand, and a
        // link in a sibling to this folder is not mistaken for a loop.
        _chain.removeLast();
        // Sorted before appending, because append derives the row numbers from the order of
        // arrival.
        std::sort(shown.begin(), shown.end(), nodeLessThan);
        for (auto &child : shown)
            node.append(std::move(child));
        return true;
    }

private:
    QString _query;
    bool _showConfigFiles;
    TreeSearch::CancelFlag _cancel;
    // Canonical paths of the folders being searched, from the root down to the current one.
    QStringList _chain;
};
} // namespace

namespace TreeSearch {
QList<TreeEntry> listFolder(const QString &folder)
{
    const QList<RawEntry> raw = listRaw(folder);
    QList<TreeEntry> entries;
    entries.reserve(raw.size());
    for (const RawEntry &entry : raw)
        entries.append(entry.entry);
    return entries;
}

// Equal entries give false, as std::sort requires. A folder "z" comes before a file "A", and a
// file "Z.md" before "a.md".
bool lessThan(bool aIsFolder, const QString &a, bool bIsFolder, const QString &b)
{
    if (aIsFolder != bIsFolder)
        return aIsFolder;
    // QString compares UTF-16 code units, as the order asks.
    return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
}

bool lessThan(const TreeEntry &a, const TreeEntry &b)
{
    return lessThan(a.isFolder(), a.name, b.isFolder(), b.name);
}

QList<TreeEntry> sortAndFilterEntities(QList<TreeEntry> entries, bool showConfigFiles)
{
    std::sort(entries.begin(), entries.end(), [](const TreeEntry &a, const TreeEntry &b) { return lessThan(a, b); });
    // Applies to folders: a plain file named ".config" stays.
    if (!showConfigFiles)
        entries.removeIf([](const TreeEntry &entry) { return entry.isFolder() && entry.name == kConfigFolderName; });
    return entries;
}

// The caller must pass the query in lower case, as only the name is lowered here: "MD" would match
// nothing. An empty query keeps every name.
bool nameMatches(const QString &name, const QString &lowerQuery)
{
    return lowerQuery.isEmpty() || name.toLower().contains(lowerQuery);
}

std::vector<std::unique_ptr<TreeNode>> nodesOf(const QList<TreeEntry> &sortedEntries)
{
    std::vector<std::unique_ptr<TreeNode>> nodes;
    nodes.reserve(size_t(sortedEntries.size()));
    for (const TreeEntry &entry : sortedEntries) {
        // Entries of another kind take no row, but still count: such a level is not "empty".
        if (entry.kind != TreeEntry::Kind::other)
            nodes.push_back(TreeNode::make(entry.name, nodeKind(entry.kind)));
    }
    if (sortedEntries.isEmpty())
        nodes.push_back(TreeNode::makePlaceholder(TreeNode::Placeholder::empty));
    return nodes;
}

std::unique_ptr<TreeNode> listTree(const QString &root, const QSet<QString> &expandedFolders, bool showConfigFiles,
                                   const CancelFlag &cancel)
{
    auto node = TreeNode::make(root, TreeNode::Kind::folder);
    try {
        fillListedLevel(*node, root, expandedFolders, showConfigFiles, cancel);
    } catch (const Cancelled &) {
        return nullptr;
    }
    dropRootEmptyPlaceholder(node->children);
    return node;
}

// A lone error row has another placeholder value and stays, so a root that failed to list still
// says why.
void dropRootEmptyPlaceholder(std::vector<std::unique_ptr<TreeNode>> &rootLevel)
{
    // The root level itself shows nothing when empty: its host says so in its own words.
    if (rootLevel.size() == 1 && rootLevel.front()->placeholder == TreeNode::Placeholder::empty)
        rootLevel.clear();
}

std::unique_ptr<TreeNode> searchTree(const QString &root, const QString &searchText, bool showConfigFiles,
                                     const CancelFlag &cancel)
{
    auto node = TreeNode::make(root, TreeNode::Kind::folder);
    Searcher searcher(searchText, showConfigFiles, cancel);
    try {
        bool keptAny = false;
        qsizetype shownCount = 0;
        // Empty when the root does not exist; the plain path then stands in, and the listing
        // reports the failure.
        const QString canonical = QFileInfo(root).canonicalFilePath();
        if (!searcher.search(*node, root, canonical.isEmpty() ? root : canonical, keptAny, shownCount)) {
            // The root itself cannot be listed: say so, as a nested level would.
            try {
                // The search swallowed the reason, so the root is listed a second time to get the
                // message.
                listRaw(root);
            } catch (const NimbrelError &error) {
                node->append(TreeNode::makePlaceholder(TreeNode::Placeholder::error, error.message()));
            }
        }
    } catch (const Cancelled &) {
        return nullptr;
    }
    return node;
}
} // namespace TreeSearch
