#include "FileTreeDrag.h"

#include <QMimeData>

namespace FileTreeDrag {
QMimeData *mimeDataFor(const Entry &entry)
{
    auto *data = new QMimeData;
    // One byte for the kind, then the path in UTF-8.
    data->setData(QString::fromLatin1(kMimeType), (entry.isFolder ? "d" : "f") + entry.path.toUtf8());
    return data;
}

std::optional<Entry> entryFrom(const QMimeData *data)
{
    if (!data || !data->hasFormat(QString::fromLatin1(kMimeType)))
        return std::nullopt;
    const QByteArray bytes = data->data(QString::fromLatin1(kMimeType));
    if (bytes.size() < 2 || (bytes[0] != 'd' && bytes[0] != 'f'))
        return std::nullopt;
    return Entry{QString::fromUtf8(bytes.mid(1)), bytes[0] == 'd'};
}
} // namespace FileTreeDrag
