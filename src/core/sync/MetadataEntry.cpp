#include "MetadataEntry.h"

#include "Gzip.h"
#include "util/IsoTime.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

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
    return modifiedText(time.toMSecsSinceEpoch());
}

QString MetadataEntry::modifiedText(qint64 msecsSinceEpoch)
{
    // Written by hand: a fingerprint formats one of these per file, and QDateTime's zone
    // conversion and formatting cost several times the file's own stat call.
    const qint64 millis = ((msecsSinceEpoch % 1000) + 1000) % 1000;
    const time_t seconds = time_t((msecsSinceEpoch - millis) / 1000);
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                     int(millis));
    return QString::fromLatin1(text, length);
}

QString MetadataEntry::modifiedUtcText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

QDateTime MetadataEntry::modifiedInstant() const
{
    try {
        return parseIsoTime(modified);
    } catch (const NimbrelError &) {
        return {};
    }
}

namespace Fingerprint {

void sortByPath(QList<MetadataEntry> &entries)
{
    // QString's operator< compares UTF-16 code units, which is the fingerprint's order.
    std::sort(entries.begin(), entries.end(),
              [](const MetadataEntry &a, const MetadataEntry &b) { return a.path < b.path; });
}

namespace {
// JSON string content as the compact writer has it: only the quote, the backslash and control
// characters are escaped; everything else, non-ASCII included, is copied as UTF-8.
void appendEscaped(QByteArray &out, const QString &text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
            } else {
                out += c;
            }
        }
    }
}
} // namespace

QByteArray toJsonArray(const QList<MetadataEntry> &entries, bool withSize)
{
    // Written directly rather than through a JSON tree: fingerprints of large workspaces are
    // made often, and a tree of ordered objects costs more than the listing itself.
    QByteArray out;
    out.reserve(entries.size() * 96 + 2);
    out += '[';
    for (const MetadataEntry &entry : entries) {
        if (out.size() > 1)
            out += ',';
        out += "{\"modified\":\"";
        appendEscaped(out, entry.modified);
        out += "\",\"path\":\"";
        appendEscaped(out, entry.path);
        out += '"';
        if (withSize) {
            out += ",\"size\":";
            out += QByteArray::number(entry.size);
        }
        out += ",\"type\":\"";
        appendEscaped(out, entry.type);
        out += "\"}";
    }
    out += ']';
    return out;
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
