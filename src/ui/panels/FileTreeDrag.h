#pragma once

#include <QString>
#include <optional>

class QMimeData;

// The payload of an in-window drag of a file tree row: the entry's full path and whether it is
// a folder. Every drop target inside the window (tree rows, the workspace body) reads it with
// entryFrom; drags from the operating system carry URLs instead and never this type.
namespace FileTreeDrag {
inline constexpr char kMimeType[] = "application/x-nimbrel-tree-entry";

struct Entry {
    QString path;
    bool isFolder = false;
};

QMimeData *mimeDataFor(const Entry &entry);
// The dragged entry, or none when the data is not an in-window tree drag.
std::optional<Entry> entryFrom(const QMimeData *data);
} // namespace FileTreeDrag
