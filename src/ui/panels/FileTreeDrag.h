#pragma once

#include <QString>
#include <optional>

class QDropEvent;
class QMimeData;

// The payload of an in-window drag of a file tree row: the entry's full path and whether it is
// a folder. Every drop target inside the window (tree rows, the workspace body) reads it with
// movedEntry, which trusts only drags this window started; anything else is an outside drop.
namespace FileTreeDrag {
inline constexpr char kMimeType[] = "application/x-nimbrel-tree-entry";

struct Entry {
    QString path;
    bool isFolder = false;
};

// The data of a drag of entry started by a tree view of this window.
QMimeData *mimeDataFor(const Entry &entry);
// The entry a drop may move, or none. Within one process Qt hands the drop the very data object
// the drag was started with, so only data made by mimeDataFor is trusted; a drag from another
// program arrives as the platform's own data whatever formats it claims, and a drag started by
// any other view of this process is refused too. The entry must still be on disk.
std::optional<Entry> movedEntry(const QDropEvent *event);
} // namespace FileTreeDrag
