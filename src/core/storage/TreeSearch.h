#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <vector>

// One direct entry of a folder as the file tree sees it. Links are followed: a link to a folder
// is a folder, a link to a file a file; a link that cannot be followed is "other".
struct TreeEntry {
    enum class Kind : quint8 { folder, file, other };

    QString name;
    Kind kind = Kind::other;

    bool isFolder() const { return kind == Kind::folder; }
};

// One row of the file tree and, for a folder, the rows below it. Built off the UI thread by the
// listing and search jobs below, then handed whole to the tree's model.
struct TreeNode {
    enum class Kind : quint8 { folder, file, other, placeholder };
    // What a placeholder row stands for: a listing in progress, an empty level, a failed listing;
    // in a search's rows, the heading above the files found by their text, the matching line
    // under each of them, and a search that found nothing.
    enum class Placeholder : quint8 { none, loading, empty, error, heading, matchLine, noResults };
    enum class Listing : quint8 { notListed, listing, listed };

    // Base name; the root holds its full path; an error placeholder holds the error.
    QString name;
    Kind kind = Kind::other;
    Placeholder placeholder = Placeholder::none;
    Listing listing = Listing::notListed;
    int row = 0;
    // Where the search text stands in a matchLine's text, in UTF-16 code units.
    qsizetype matchStart = 0;
    qsizetype matchLength = 0;
    // The matchLine's line in its file, counted from 1.
    int lineNumber = 0;
    TreeNode *parent = nullptr;
    std::vector<std::unique_ptr<TreeNode>> children;

    static std::unique_ptr<TreeNode> make(const QString &name, Kind kind);
    static std::unique_ptr<TreeNode> makePlaceholder(Placeholder what, const QString &text = {});

    bool isFolder() const { return kind == Kind::folder; }
    bool isPlaceholder() const { return kind == Kind::placeholder; }
    QString path() const;
    int depth() const;
    // Appends a child, setting its parent and row.
    TreeNode *append(std::unique_ptr<TreeNode> child);
    // Sets the rows of children from index `from` on.
    void renumber(size_t from = 0);
    // Total of nodes below this one.
    qsizetype countBelow() const;
};

// Listing, ordering and the recursive name filter of the file tree, free of any widget so that
// they run on worker threads. Nothing here touches the UI.
namespace TreeSearch {
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The direct entries of a folder in the order the file system gives them.
// Throws NimbrelError when the folder cannot be listed.
QList<TreeEntry> listFolder(const QString &folder);

// Folders before everything else; within each group by name in UTF-16 code unit order, so every
// capital letter sorts before every small one.
bool lessThan(const TreeEntry &a, const TreeEntry &b);
// The order of lessThan on names and folder-ness alone.
bool lessThan(bool aIsFolder, const QString &a, bool bIsFolder, const QString &b);

// One folder level as shown without a search: sorted, and every ".config" folder left out
// unless showConfigFiles.
QList<TreeEntry> sortAndFilterEntities(QList<TreeEntry> entries, bool showConfigFiles);

// Whether a name is kept by a search for lowerQuery (the search text in lower case).
bool nameMatches(const QString &name, const QString &lowerQuery);

// The nodes of one level: a node per entry (links followed, broken links as "other"), a
// placeholder "empty" when nothing is left.
std::vector<std::unique_ptr<TreeNode>> nodesOf(const QList<TreeEntry> &sortedEntries);

// Takes the "empty" placeholder out of a root level: an empty root shows no row (its host, the
// workspace panel, tells a truly empty folder apart from one whose entries are all hidden).
void dropRootEmptyPlaceholder(std::vector<std::unique_ptr<TreeNode>> &rootLevel);

// The tree as shown without a search: the root's level and, below every folder whose full path
// is in expandedFolders (and whose parent is listed), its own level. A level that cannot be
// listed holds one "error" placeholder. Returns null when cancelled.
std::unique_ptr<TreeNode> listTree(const QString &root, const QSet<QString> &expandedFolders, bool showConfigFiles,
                                   const CancelFlag &cancel = {});

// The tree as shown with a search text: at every level the entries whose name holds the text
// (case-insensitively) and the folders below which such an entry lies, every kept folder listed
// with its own kept entries. A folder that cannot be listed is left out. Returns null when
// cancelled.
std::unique_ptr<TreeNode> searchTree(const QString &root, const QString &searchText, bool showConfigFiles,
                                     const CancelFlag &cancel = {});
} // namespace TreeSearch
