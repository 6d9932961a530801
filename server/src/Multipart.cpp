#include "Multipart.h"

#include "util/Error.h"

namespace Multipart {

namespace {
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
        QByteArray key = header.mid(keyStart, i - keyStart).trimmed().toLower();
        QByteArray value;
        if (i < n && header[i] == '=') {
            ++i;
            while (i < n && (header[i] == ' ' || header[i] == '\t'))
                ++i;
            if (i < n && header[i] == '"') {
                ++i;
                while (i < n && header[i] != '"') {
                    if (header[i] == '\\' && i + 1 < n)
                        ++i;
                    value += header[i++];
                }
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

QByteArray boundaryOf(const QByteArray &contentType)
{
    const auto params = parameters(contentType);
    if (params.isEmpty() || params.first().first != "multipart/form-data")
        return {};
    for (const auto &[key, value] : params)
        if (key == "boundary")
            return value;
    return {};
}

QList<MultipartPart> parse(const QByteArray &body, const QByteArray &boundary)
{
    if (boundary.isEmpty() || boundary.size() > 200)
        malformed("bad boundary");
    const QByteArray delimiter = "--" + boundary;
    const QByteArray separator = "\r\n" + delimiter;
    qsizetype pos;
    if (body.startsWith(delimiter))
        pos = delimiter.size();
    else if ((pos = body.indexOf(separator)) >= 0)
        pos += separator.size(); // a preamble precedes the first part
    else
        malformed("no boundary");

    QList<MultipartPart> parts;
    for (;;) {
        if (body.mid(pos, 2) == "--")
            return parts; // closing delimiter; an epilogue may follow
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
            ++pos;
        if (body.mid(pos, 2) != "\r\n")
            malformed("delimiter not followed by a line break");
        pos += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos - 2);
        if (headersEnd < 0)
            malformed("part without headers end");
        MultipartPart part;
        bool hasDisposition = false;
        const QByteArray headerBlock = headersEnd >= pos ? body.mid(pos, headersEnd - pos) : QByteArray();
        const QList<QByteArray> lines = headerBlock.split('\n');
        for (const QByteArray &rawLine : lines) {
            const QByteArray line = rawLine.trimmed();
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                malformed("bad part header");
            if (line.left(colon).trimmed().toLower() != "content-disposition")
                continue;
            const auto params = parameters(line.mid(colon + 1));
            if (params.isEmpty() || params.first().first != "form-data")
                malformed("part is not form-data");
            hasDisposition = true;
            for (const auto &[key, value] : params) {
                if (key == "name")
                    part.name = QString::fromUtf8(value);
                else if (key == "filename") {
                    part.fileName = QString::fromUtf8(value);
                    part.hasFileName = true;
                }
            }
        }
        if (!hasDisposition)
            malformed("part without Content-Disposition");
        const qsizetype dataStart = headersEnd + 4;
        const qsizetype dataEnd = body.indexOf(separator, dataStart);
        if (dataEnd < 0)
            malformed("part without a closing boundary");
        part.data = QByteArrayView(body.constData() + dataStart, dataEnd - dataStart);
        parts << part;
        pos = dataEnd + separator.size();
    }
}

} // namespace Multipart
