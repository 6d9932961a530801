/*
 * Turns the raw bytes of a request head into a method, URL, header list and body framing, or into
 * a refusal with a status and a reason. startProblem can judge a first line that is still
 * arriving, and parse runs it again on the method of the whole head. The framing headers are
 * counted while the lines are walked and judged afterwards, so their order does not matter.
 */
#include "HttpHead.h"

#include <QUrl>

#include <algorithm>

namespace HttpHead {
namespace {
constexpr qsizetype maxMethodLength = 16;
const QList<QByteArray> knownMethods{"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "CONNECT", "TRACE"};

Parsed refusal(int status, const QByteArray &problem)
{
    Parsed parsed;
    parsed.problemStatus = status;
    parsed.problem = problem;
    return parsed;
}

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool hasControl(QByteArrayView text, bool allowTab)
{
    // The cast keeps bytes from 0x80 up, which are negative where char is signed, from counting as
    // controls.
    for (const char c : text)
        if ((uchar(c) < 0x20 && !(allowTab && c == '\t')) || c == 0x7f)
            return true;
    return false;
}

// Where the request line starts: blank lines before it are allowed.
qsizetype lineStart(const QByteArray &bytes)
{
    qsizetype start = 0;
    while (start < bytes.size() && (bytes[start] == '\r' || bytes[start] == '\n'))
        ++start;
    return start;
}

// Lists a header's comma-separated values in lower case.
QList<QByteArray> listValues(const QByteArray &value)
{
    QList<QByteArray> values;
    for (const QByteArray &item : value.split(','))
        values << item.trimmed().toLower();
    return values;
}
} // namespace

Parsed startProblem(const QByteArray &bytes)
{
    const qsizetype start = lineStart(bytes);
    const qsizetype space = bytes.indexOf(' ', start);
    // Without a space yet, all bytes so far count as method: "GE" passes, "GEt" fails, and a 17th
    // capital fails before the space arrives.
    const qsizetype methodEnd = space < 0 ? bytes.size() : space;
    for (qsizetype i = start; i < methodEnd; ++i)
        if (bytes[i] < 'A' || bytes[i] > 'Z' || i - start >= maxMethodLength)
            return refusal(400, "Malformed request line");
    return {};
}

Parsed parse(const QByteArray &head)
{
    QList<QByteArray> lines = head.mid(lineStart(head)).split('\n');
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    // Splitting at single spaces must give exactly three parts, so a doubled space adds an empty
    // fourth and is refused.
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || !requestLine[1].startsWith('/') ||
        hasControl(requestLine[1], false) || (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0") ||
        startProblem(requestLine[0]).problemStatus)
        return refusal(400, "Malformed request line");
    if (!knownMethods.contains(requestLine[0]))
        return refusal(501, "Unknown method");

    Parsed parsed;
    parsed.head.method = requestLine[0];
    parsed.head.url = QUrl(QString::fromUtf8(requestLine[1]));
    int lengths = 0;
    int encodings = 0;
    QByteArray lengthText;
    QByteArray encoding;
    QList<QByteArray> connection;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A line without a colon gets an empty name and is refused. So is an empty line, hence
        // head must come without its final line end.
        const QByteArray name = line.left(qMax<qsizetype>(colon, 0));
        // A folded line (starting with a space) has no name of token characters either.
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar))
            return refusal(400, "Malformed header line");
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (hasControl(value, true))
            return refusal(400, "Malformed header line");
        parsed.head.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            ++lengths;
            lengthText = value;
        } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            ++encodings;
            encoding = value.toLower();
        } else if (name.compare("connection", Qt::CaseInsensitive) == 0) {
            connection += listValues(value);
        }
    }
    // Counted, not compared: two equal lengths are refused as well.
    if (lengths > 1)
        return refusal(400, "Repeated Content-Length");
    if (lengths > 0 && encodings > 0)
        return refusal(400, "Both Transfer-Encoding and Content-Length");
    if (encodings > 1 || (encodings == 1 && encoding != "chunked"))
        return refusal(400, "Unsupported Transfer-Encoding");
    if (lengths == 1) {
        // Eighteen digits stay below 10^18, which fits qint64, so the conversion cannot overflow.
        // A sign or a list such as "5,5" fails the digit test.
        if (lengthText.isEmpty() || lengthText.size() > 18 ||
            !std::all_of(lengthText.begin(), lengthText.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return refusal(400, "Bad Content-Length");
        parsed.length = lengthText.toLongLong();
    }
    parsed.chunked = encodings == 1;
    // When a request names both "close" and "keep-alive", close wins.
    parsed.closeAfter =
        connection.contains("close") || (requestLine[2] == "HTTP/1.0" && !connection.contains("keep-alive"));
    return parsed;
}

} // namespace HttpHead
