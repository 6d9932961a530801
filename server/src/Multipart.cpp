/*
 * Cuts a multipart/form-data body into parts while it arrives. feed() appends bytes to _pending
 * and drives a state machine: skip to the first delimiter, read header lines up to a blank one,
 * hand data on until the next delimiter, and repeat until the closing one. The callbacks run
 * inside feed(), in the order begin, data, end for each part; finish() then tells a complete body
 * from one cut short. Multipart::parse() runs the same reader over a body held whole.
 */
#include "Multipart.h"

#include "core/util/Error.h"

namespace {
// What one part's headers may take, all of them and one line; a line is refused as soon as it
// is longer, before it is copied out of what arrived.
constexpr qsizetype maxHeaderBytes = 16 * 1024;
constexpr qsizetype maxHeaderLineBytes = 4 * 1024;
constexpr qsizetype maxPaddingBytes = 1024;
// A field's name is a word of the protocol; a file name is one name of a file system, in UTF-8.
constexpr qsizetype maxNameBytes = 256;
constexpr qsizetype maxFileNameBytes = 1024;
// The forms of the protocol have a handful of parts; each part costs memory however small it is.
constexpr int maxParts = 64;

[[noreturn]] void malformed(const char *what)
{
    throw NimbrelError(QStringLiteral("Malformed multipart body: %1").arg(QLatin1String(what)));
}

// Splits "a; k=v; k2=\"v 2\"" into its parameters; the first item is the bare value.
QList<std::pair<QByteArray, QByteArray>> parameters(const QByteArray &header)
{
    QList<std::pair<QByteArray, QByteArray>> result;
    qsizetype i = 0;
    const qsizetype n = header.size();
    while (i < n) {
        while (i < n && (header[i] == ' ' || header[i] == '\t' || header[i] == ';'))
            ++i;
        const qsizetype keyStart = i;
        while (i < n && header[i] != '=' && header[i] != ';')
            ++i;
        // Keys are lower-cased and values keep their case, so a bare value such as form-data,
        // which is stored as a key, compares without regard to case.
        QByteArray key = header.mid(keyStart, i - keyStart).trimmed().toLower();
        QByteArray value;
        if (i < n && header[i] == '=') {
            ++i;
            while (i < n && (header[i] == ' ' || header[i] == '\t'))
                ++i;
            if (i < n && header[i] == '"') {
                ++i;
                while (i < n && header[i] != '"') {
                    // A backslash takes the next character literally: "a\"b" gives a"b, where the
                    // escaped quote would otherwise end the value.
                    if (header[i] == '\\' && i + 1 < n)
                        ++i;
                    value += header[i++];
                }
                // Without a closing quote i ends at n + 1, which the i < n tests bear.
                ++i; // closing quote
            } else {
                const qsizetype valueStart = i;
                while (i < n && header[i] != ';')
                    ++i;
                value = header.mid(valueStart, i - valueStart).trimmed();
            }
        }
        if (!key.isEmpty())
            result.append({key, value});
    }
    return result;
}
} // namespace

MultipartReader::MultipartReader(const QByteArray &boundary) : _separator("\r\n--" + boundary)
{
    if (boundary.isEmpty() || boundary.size() > 200)
        malformed("bad boundary");
    // The first delimiter may open the body without a line break before it.
    _pending = "\r\n";
}

void MultipartReader::feed(QByteArrayView bytes)
{
    _pending.append(bytes.data(), bytes.size());
    // Each round either uses up part of _pending and goes round again, or returns to wait for more
    // bytes.
    for (;;) {
        switch (_state) {
        case State::preamble: {
            const qsizetype at = _pending.indexOf(_separator);
            if (at < 0) {
                // The last bytes may be the start of a delimiter that the next piece completes, so
                // one byte less than its length stays: with the boundary abc the delimiter has 7
                // bytes and 6 are kept.
                _pending.remove(0, qMax<qsizetype>(0, _pending.size() - (_separator.size() - 1)));
                return;
            }
            _pending.remove(0, at + _separator.size());
            _state = State::afterDelimiter;
            break;
        }
        case State::afterDelimiter: {
            if (_pending.size() < 2)
                return;
            if (_pending.startsWith("--")) {
                _state = State::done;
                _pending.clear();
                return;
            }
            // Blanks may stand between the boundary and its line break; they stay in _pending
            // until the line break is there, so their number is bounded.
            qsizetype i = 0;
            while (i < _pending.size() && (_pending[i] == ' ' || _pending[i] == '\t'))
                ++i;
            if (i > maxPaddingBytes)
                malformed("delimiter not followed by a line break");
            if (_pending.size() - i < 2)
                return;
            if (_pending.mid(i, 2) != "\r\n")
                malformed("delimiter not followed by a line break");
            _pending.remove(0, i + 2);
            if (++_parts > maxParts)
                malformed("too many parts");
            // The last part's headers must not carry over: without the reset a part with no
            // disposition of its own would pass on the one before.
            _header = PartHeader();
            _hasDisposition = false;
            _headerBytes = 0;
            _state = State::headers;
            break;
        }
        case State::headers: {
            const qsizetype end = _pending.indexOf("\r\n");
            // An unfinished line counts with what has arrived so far, so a line without an end is
            // refused once it passes the limit and does not fill the memory.
            const qsizetype lineBytes = end < 0 ? _pending.size() : end;
            if (lineBytes > maxHeaderLineBytes)
                malformed("part header line too long");
            if (_headerBytes + lineBytes > maxHeaderBytes)
                malformed("part headers too long");
            if (end < 0)
                return;
            const QByteArray line = _pending.left(end);
            _pending.remove(0, end + 2);
            _headerBytes += end + 2;
            if (!line.isEmpty()) {
                parseHeaderLine(line);
                break;
            }
            if (!_hasDisposition)
                malformed("part without Content-Disposition");
            if (onPartBegin)
                onPartBegin(_header);
            _state = State::data;
            break;
        }
        case State::data: {
            const qsizetype at = _pending.indexOf(_separator);
            if (at < 0) {
                // Keep what could be the start of a delimiter; hand on the rest.
                const qsizetype safe = _pending.size() - (_separator.size() - 1);
                // With a 7-byte delimiter and 100 bytes pending, 94 are handed on and 6 wait; with
                // 6 or fewer nothing can be told yet.
                if (safe > 0) {
                    if (onPartData)
                        onPartData(QByteArrayView(_pending.constData(), safe));
                    _pending.remove(0, safe);
                }
                return;
            }
            // An empty part gets no data call, only begin and end. The view points into _pending
            // and is valid only during the call, since the bytes are removed right after.
            if (at > 0 && onPartData)
                onPartData(QByteArrayView(_pending.constData(), at));
            if (onPartEnd)
                onPartEnd();
            _pending.remove(0, at + _separator.size());
            _state = State::afterDelimiter;
            break;
        }
        case State::done:
            _pending.clear(); // an epilogue is ignored
            return;
        }
    }
}

void MultipartReader::finish() const
{
    switch (_state) {
    case State::done:
        return;
    case State::preamble:
        malformed("no boundary");
    case State::headers:
        malformed("part without headers end");
    default:
        malformed("no closing boundary");
    }
}

void MultipartReader::parseHeaderLine(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        malformed("bad part header");
    // Other headers are passed over, though their bytes have already counted towards the limits.
    if (line.left(colon).trimmed().toLower() != "content-disposition")
        return;
    const auto params = parameters(line.mid(colon + 1));
    if (params.isEmpty() || params.first().first != "form-data")
        malformed("part is not form-data");
    _hasDisposition = true;
    for (const auto &[key, value] : params) {
        if (key == "name") {
            if (value.size() > maxNameBytes)
                malformed("field name too long");
            _header.name = QString::fromUtf8(value);
        } else if (key == "filename") {
            if (value.size() > maxFileNameBytes)
                malformed("file name too long");
            _header.fileName = QString::fromUtf8(value);
            // Set even when the name is empty, so an empty file name can be told from a missing
            // one.
            _header.hasFileName = true;
        }
    }
}

namespace Multipart {

QByteArray boundaryOf(const QByteArray &contentType)
{
    const auto params = parameters(contentType);
    if (params.isEmpty() || params.first().first != "multipart/form-data")
        return {};
    // The first boundary parameter counts; the empty result for none makes the MultipartReader
    // constructor throw.
    for (const auto &[key, value] : params)
        if (key == "boundary")
            return value;
    return {};
}

QList<MultipartPart> parse(const QByteArray &body, const QByteArray &boundary)
{
    QList<MultipartPart> parts;
    MultipartReader reader(boundary);
    reader.onPartBegin = [&](const MultipartReader::PartHeader &header) {
        parts << MultipartPart{header.name, header.fileName, header.hasFileName, {}};
    };
    // parts.last() exists here because the reader calls onPartBegin before a part's data.
    reader.onPartData = [&](QByteArrayView data) { parts.last().data.append(data.data(), data.size()); };
    reader.feed(body);
    reader.finish();
    return parts;
}

} // namespace Multipart
