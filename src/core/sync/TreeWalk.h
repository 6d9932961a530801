#pragma once

#include <QString>

#include <functional>
#include <sys/stat.h>

// One recursive pass over a folder with readdir and fstatat relative to each open folder: no
// path is built or resolved twice, which keeps a large workspace's listing close to the cost of
// its stat calls. Paths are relative to the top, "/" between components. Blocks.
namespace TreeWalk {

struct Item {
    const QString &path;
    const struct stat &status; // of the link itself when linkOnly
    bool linkOnly;             // a link not followed, or a broken one
    bool ignored;              // its name is one the workspace listing leaves out
};

// Called for every item that holds no ignored text; an ignored name is reported with ignored
// set (its folder is still walked, its own entry is not wanted).
using Visitor = std::function<void(const Item &item)>;

// Walks the folder. With followLinks, a link is described by what it points at and a linked
// folder is walked (a link back to a folder above is not walked again); otherwise links are
// reported as linkOnly and never entered. Throws NimbrelError ("Workspace directory not found: "
// + the folder's name) when the folder is missing, or when a listing or a status cannot be read.
void walk(const QString &folder, bool followLinks, const Visitor &visit);

// Whether a relative path stays out of workspace listings: temporary and swap files,
// ".workspace", and anything whose path holds ".git", "node_modules", ".vscode" or ".idea".
bool isIgnored(const QString &relativePath);

inline qint64 modifiedNs(const struct stat &status)
{
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

} // namespace TreeWalk
