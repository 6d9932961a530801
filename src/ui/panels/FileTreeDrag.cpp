#include "FileTreeDrag.h"

#include "ui/panels/FileTreeView.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

namespace FileTreeDrag {
namespace {
// Its type is the mark of a drag started here; the bytes alone prove nothing.
class TreeEntryData : public QMimeData {
public:
    explicit TreeEntryData(const Entry &entry) : _entry(entry)
    {
        // One byte for the kind, then the path in UTF-8.
        setData(QString::fromLatin1(kMimeType), (entry.isFolder ? "d" : "f") + entry.path.toUtf8());
    }
    const Entry &entry() const { return _entry; }

private:
    Entry _entry;
};
} // namespace

QMimeData *mimeDataFor(const Entry &entry)
{
    return new TreeEntryData(entry);
}

std::optional<Entry> movedEntry(const QDropEvent *event)
{
    const auto *data = dynamic_cast<const TreeEntryData *>(event->mimeData());
    if (!data || data->entry().path.isEmpty())
        return std::nullopt;
    // Qt names the source of a drag of this process; events sent within it have none.
    if (event->source() && !qobject_cast<const FileTreeView *>(event->source()))
        return std::nullopt;
    const QFileInfo info(data->entry().path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    return data->entry();
}
} // namespace FileTreeDrag
