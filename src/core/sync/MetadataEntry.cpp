#include "MetadataEntry.h"

#include "Gzip.h"

#include <algorithm>

OrderedJson MetadataEntry::toJson(bool withSize) const
{
    OrderedJson object = OrderedJson::object();
    object["modified"] = toStdString(modified);
    object["path"] = toStdString(path);
    if (withSize)
        object["size"] = size;
    object["type"] = toStdString(type);
    return object;
}

MetadataEntry MetadataEntry::fromJson(const OrderedJson &object)
{
    MetadataEntry entry;
    entry.path = requiredString(object, "path");
    entry.type = stringOr(object, "type", fileType) == directoryType ? directoryType : fileType;
    entry.modified = stringOr(object, "modified", QString());
    const auto size = object.find("size");
    if (size != object.end() && !size->is_null()) {
        if (!size->is_number_integer())
            throw NimbrelError(QStringLiteral("\"size\" must be an integer"));
        entry.size = size->get<qint64>();
    }
    return entry;
}

QString MetadataEntry::modifiedText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

namespace Fingerprint {

void sortByPath(QList<MetadataEntry> &entries)
{
    // QString's operator< compares UTF-16 code units, which is the fingerprint's order.
    std::sort(entries.begin(), entries.end(),
              [](const MetadataEntry &a, const MetadataEntry &b) { return a.path < b.path; });
}

QByteArray toJsonArray(const QList<MetadataEntry> &entries, bool withSize)
{
    OrderedJson array = OrderedJson::array();
    for (const MetadataEntry &entry : entries)
        array.push_back(entry.toJson(withSize));
    return dumpCompactJson(array);
}

QList<MetadataEntry> fromJsonArray(const QByteArray &json)
{
    const OrderedJson array = parseJson(json);
    if (!array.is_array())
        throw NimbrelError(QStringLiteral("Expected a JSON array of entries"));
    QList<MetadataEntry> entries;
    entries.reserve(qsizetype(array.size()));
    for (const OrderedJson &item : array)
        entries << MetadataEntry::fromJson(item);
    return entries;
}

namespace {
QByteArray strictBase64(const QString &text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw NimbrelError(QStringLiteral("Invalid Base64 text"));
    return *decoded;
}
} // namespace

QString encodeLocal(QList<MetadataEntry> entries)
{
    sortByPath(entries);
    return QString::fromLatin1(toJsonArray(entries, false).toBase64());
}

QList<MetadataEntry> decodeLocal(const QString &fingerprint)
{
    return fromJsonArray(strictBase64(fingerprint));
}

QString encodeServer(QList<MetadataEntry> entries)
{
    sortByPath(entries);
    return QString::fromLatin1(Gzip::compress(toJsonArray(entries, true)).toBase64());
}

QList<MetadataEntry> decodeServer(const QString &fingerprint)
{
    return fromJsonArray(Gzip::decompress(strictBase64(fingerprint)));
}

} // namespace Fingerprint
