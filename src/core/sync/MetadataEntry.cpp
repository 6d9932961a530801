/*
 * Reads and writes workspace listings and the text fingerprints made from them. Encoding sorts the
 * entries by path and writes them as compact JSON; the local form is the Base64 of that, while the
 * server form adds sizes and versions and is gzipped before Base64. Decoding undoes these steps
 * and feeds the JSON to a streaming reader that fills the entries directly. Input that breaks the
 * format ends in a NimbrelError, not in a partial list.
 */
#include "MetadataEntry.h"

#include "Gzip.h"
#include "core/util/IsoTime.h"

#include <algorithm>
#include <ctime>

MetadataEntry MetadataEntry::fromJson(const OrderedJson &object)
{
    MetadataEntry entry;
    entry.path = requiredString(object, "path");
    // Any text other than directoryType counts as a file, so an unknown kind is not an error.
    entry.type = stringOr(object, "type", fileType) == directoryType ? directoryType : fileType;
    entry.modified = stringOr(object, "modified", QString());
    // A missing or null size keeps the entry's default, but a value such as 1.5 or "12" is
    // refused.
    const auto size = object.find("size");
    if (size != object.end() && !size->is_null()) {
        if (!size->is_number_integer())
            throw NimbrelError(QStringLiteral("\"size\" must be an integer"));
        entry.size = size->get<qint64>();
    }
    entry.version = stringOr(object, "version", QString());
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
    // The double remainder above keeps millis within 0 to 999 before 1970 too. For -1 it is 999,
    // and seconds becomes (-1 - 999) / 1000 = -1, which is the last millisecond before the epoch.
    const time_t seconds = time_t((msecsSinceEpoch - millis) / 1000);
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const int year = local.tm_year + 1900;
    // The layout below has exactly four places for the year; other years are left to Qt.
    if (year < 0 || year > 9999)
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // "2024-05-06T07:08:09.010" has 23 characters. There is no terminator, so the length is passed
    // when the QString is made.
    char16_t text[23];
    // Fills the digits from the right and pads with zeros: put(5, 7, 2) writes "07" at positions 5
    // and 6.
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, year, 4);
    text[4] = u'-';
    put(5, local.tm_mon + 1, 2);
    text[7] = u'-';
    put(8, local.tm_mday, 2);
    text[10] = u'T';
    put(11, local.tm_hour, 2);
    text[13] = u':';
    put(14, local.tm_min, 2);
    text[16] = u':';
    put(17, local.tm_sec, 2);
    text[19] = u'.';
    put(20, int(millis), 3);
    return QString(reinterpret_cast<const QChar *>(text), 23);
}

// Unlike modifiedText, which gives local time without a zone, this converts to UTC first and marks
// it with "Z".
QString MetadataEntry::modifiedUtcText(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

// Unreadable text gives an invalid QDateTime instead of an exception, so callers need to test
// isValid().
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
    const auto byPath = [](const MetadataEntry &a, const MetadataEntry &b) { return a.path < b.path; };
    // Lists from the collector come sorted; checking is cheaper than sorting (or copying a shared list).
    if (!std::is_sorted(entries.cbegin(), entries.cend(), byPath))
        std::sort(entries.begin(), entries.end(), byPath);
}

namespace {
// JSON string content as the compact writer has it: only the quote, the backslash and control
// characters are escaped; everything else, non-ASCII included, is copied as UTF-8.
void appendEscapedUtf8(QByteArray &out, QByteArrayView utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    for (const char c : utf8) {
        // Where char is signed, the bytes of "é" are negative and would pass the test for control
        // characters below without this cast.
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

// Copies the leading ASCII part straight into the output and checks it afterwards; only if it
// holds something to escape is that part taken back and written again.
void appendEscaped(QByteArray &out, const QString &text)
{
    // Paths and times are mostly ASCII, which needs no conversion to UTF-8.
    const qsizetype ascii = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x80; }) -
                            text.cbegin();
    const qsizetype start = out.size();
    out.resize(start + ascii);
    char *to = out.data() + start;
    for (qsizetype i = 0; i < ascii; ++i)
        to[i] = char(text[i].unicode());
    const bool plain = std::all_of(to, to + ascii, [](char c) { return c >= 0x20 && c != '"' && c != '\\'; });
    if (!plain) {
        // A copy is needed because "to" points into out, which is cut back and overwritten next.
        const QByteArray head(to, ascii);
        out.resize(start);
        appendEscapedUtf8(out, head);
    }
    // The split cannot tear a surrogate pair, as both halves lie above 0x80. ASCII may follow
    // again in the rest, quotes included, so it still passes through the escaping.
    if (ascii < text.size()) // UTF-8 of what is left: its multi-byte sequences need no escape
        appendEscapedUtf8(out, QStringView(text).mid(ascii).toUtf8());
}
} // namespace

// Keys come in a fixed order, so equal lists give equal bytes. The size and version appear only
// with withSize, and the version only when it is not empty.
QByteArray toJsonArray(const QList<MetadataEntry> &entries, bool withSize)
{
    // Written directly rather than through a JSON tree: fingerprints of large workspaces are
    // made often, and a tree of ordered objects costs more than the listing itself.
    QByteArray out;
    out.reserve(entries.size() * 96 + 2);
    out += '[';
    for (const MetadataEntry &entry : entries) {
        // More than the opening bracket in the output means that an entry came before this one.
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
        out += '"';
        if (withSize && !entry.version.isEmpty()) {
            out += ",\"version\":\"";
            appendEscaped(out, entry.version);
            out += '"';
        }
        out += '}';
    }
    out += ']';
    return out;
}

namespace {
// Reads a listing's array of entries as it is parsed, without a tree of values between: a large
// workspace's listing is read many times faster so. The rules are MetadataEntry::fromJson's,
// with parseJson's limit on nesting.
class EntryReader : public nlohmann::json_sax<OrderedJson> {
public:
    explicit EntryReader(QList<MetadataEntry> &entries) : _entries(entries) { _entry.type = MetadataEntry::fileType; }

    bool null() override { return scalar(Value::null); }
    bool boolean(bool) override { return scalar(Value::other); }
    bool number_integer(number_integer_t value) override { return integer(qint64(value)); }
    bool number_unsigned(number_unsigned_t value) override { return integer(qint64(value)); }
    bool number_float(number_float_t, const string_t &) override { return scalar(Value::other); }
    bool binary(binary_t &) override { return scalar(Value::other); }
    bool string(string_t &value) override
    {
        if (_depth == 2 && _field != Field::ignored) {
            assign(toQString(value));
            return true;
        }
        return scalar(Value::text);
    }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t &name) override
    {
        // Keys of deeper objects are passed over: in {"path":"a","extra":{"path":"b"}} the inner
        // "path" cannot replace the entry's own.
        if (_depth == 2)
            _field = fieldOf(name);
        return true;
    }
    bool end_object() override
    {
        // An entry is complete when its object closes, and only then can a missing path be
        // noticed. The working entry is reset so that no value carries over to the next one.
        if (_depth == 2) {
            if (!_hasPath)
                wrong("path", "text");
            _entries << std::move(_entry);
            _entry = MetadataEntry{};
            _entry.type = MetadataEntry::fileType;
            _hasPath = false;
        }
        --_depth;
        return true;
    }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override
    {
        --_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &error) override
    {
        throw NimbrelError(QStringLiteral("FormatException: %1").arg(QString::fromUtf8(error.what())));
    }

private:
    enum class Field { path, type, modified, size, version, ignored };
    enum class Value { null, text, other };

    static Field fieldOf(const std::string &name)
    {
        if (name == "path")
            return Field::path;
        if (name == "type")
            return Field::type;
        if (name == "modified")
            return Field::modified;
        if (name == "size")
            return Field::size;
        if (name == "version")
            return Field::version;
        return Field::ignored;
    }

    [[noreturn]] static void wrong(const char *key, const char *expected)
    {
        throw NimbrelError(QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected)));
    }

    // The key being read at the entry's level stands for a value of another kind.
    void refuseField()
    {
        // wrong() does not return, so no case runs into the next; an ignored key is the only one
        // that lets the parser go on.
        switch (_field) {
        case Field::path: wrong("path", "text");
        case Field::type: wrong("type", "text");
        case Field::modified: wrong("modified", "text");
        case Field::size: throw NimbrelError(QStringLiteral("\"size\" must be an integer"));
        case Field::version: wrong("version", "text");
        case Field::ignored: break;
        }
    }

    bool open(bool object)
    {
        ++_depth;
        // A nesting of exactly kMaxJsonDepth levels is accepted; one more throws.
        if (_depth >= kMaxJsonDepth + 1)
            throw NimbrelError(QStringLiteral("FormatException: JSON nests deeper than %1 levels").arg(kMaxJsonDepth));
        if (_depth == 1 && object)
            throw NimbrelError(QStringLiteral("Expected a JSON array of entries"));
        if (_depth == 2 && !object)
            throw NimbrelError(QStringLiteral("Expected a JSON object"));
        if (_depth == 2)
            _field = Field::ignored;
        // An object or array as the value of a known key is refused on entering it. Deeper levels
        // need no check, since they can only lie within an ignored key's value.
        if (_depth == 3)
            refuseField();
        return true;
    }

    bool scalar(Value value)
    {
        if (_depth == 0)
            throw NimbrelError(QStringLiteral("Expected a JSON array of entries"));
        if (_depth == 1)
            throw NimbrelError(QStringLiteral("Expected a JSON object"));
        if (_depth == 2 && value != Value::null)
            refuseField(); // a text was read by string(); anything else is of the wrong kind
        // Null is accepted for the other keys and leaves their defaults, but an entry cannot do
        // without its path.
        if (_depth == 2 && value == Value::null && _field == Field::path)
            wrong("path", "text");
        return true;
    }

    bool integer(qint64 value)
    {
        // "size" is the only key that takes an integer; under another known key it is refused as
        // the wrong kind.
        if (_depth == 2 && _field == Field::size) {
            _entry.size = value;
            return true;
        }
        return scalar(Value::other);
    }

    void assign(const QString &text)
    {
        switch (_field) {
        case Field::path:
            // If a key is repeated within an entry, the last value stays.
            _entry.path = text;
            _hasPath = true;
            break;
        case Field::type: _entry.type = text == MetadataEntry::directoryType ? MetadataEntry::directoryType : MetadataEntry::fileType; break;
        case Field::modified: _entry.modified = text; break;
        case Field::size: throw NimbrelError(QStringLiteral("\"size\" must be an integer"));
        case Field::version: _entry.version = text; break;
        case Field::ignored: break;
        }
    }

    QList<MetadataEntry> &_entries;
    MetadataEntry _entry;
    bool _hasPath = false;
    // 0 is outside the listing, 1 inside its array, 2 inside an entry, and 3 or more inside the
    // value of an ignored key.
    int _depth = 0;
    Field _field = Field::ignored;
};
} // namespace

QList<MetadataEntry> fromJsonArray(const QByteArray &json)
{
    QList<MetadataEntry> entries;
    EntryReader reader(entries);
    try {
        // The returned flag is not needed, because parse_error throws. Text after the closing
        // bracket is a parse error too. Entries keep the order of the text; nothing is sorted on
        // reading.
        OrderedJson::sax_parse(json.constData(), json.constData() + json.size(), &reader);
    } catch (const nlohmann::json::exception &error) {
        throw NimbrelError(QStringLiteral("FormatException: %1").arg(QString::fromUtf8(error.what())));
    }
    return entries;
}

namespace {
QByteArray strictBase64(const QString &text)
{
    // Without this flag Qt skips characters that are not Base64, and damaged text would decode to
    // other bytes unnoticed.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw NimbrelError(QStringLiteral("Invalid Base64 text"));
    return *decoded;
}
} // namespace

// The list is taken by value, so sorting leaves the caller's order alone. An empty list is written
// as "[]" and gives "W10=".
QString encodeLocal(QList<MetadataEntry> entries)
{
    sortByPath(entries);
    return QString::fromLatin1(toJsonArray(entries, false).toBase64());
}

// The local form carries neither size nor version, so entries read back from it hold the defaults
// for both.
QList<MetadataEntry> decodeLocal(const QString &fingerprint)
{
    return fromJsonArray(strictBase64(fingerprint));
}

// The JSON is compressed before Base64, which keeps the result plain text that can travel as a
// string.
QString encodeServer(QList<MetadataEntry> entries)
{
    sortByPath(entries);
    return QString::fromLatin1(Gzip::compress(toJsonArray(entries, true)).toBase64());
}

// Runs encodeServer's steps backwards, with Gzip's default limit on the inflated size. Bad Base64,
// broken gzip data and malformed JSON each throw from their own step.
QList<MetadataEntry> decodeServer(const QString &fingerprint)
{
    return fromJsonArray(Gzip::decompress(strictBase64(fingerprint)));
}

} // namespace Fingerprint
