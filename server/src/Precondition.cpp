/*
 * Turns the If-Match and If-None-Match headers of a write into a condition on a file's version,
 * tests it against the version found, and renders a refusal as JSON. A null header means it was
 * not sent; an empty one was sent and matches no version.
 */
#include "Precondition.h"

#include "core/util/Json.h"

namespace {
// Versions are lower-case hex, so a tag sent in upper case matches too. A lone quote character is
// too short to be stripped.
QString unquoted(const QByteArray &value)
{
    QByteArray text = value.trimmed();
    if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"'))
        text = text.mid(1, text.size() - 2);
    return QString::fromLatin1(text).toLower();
}
} // namespace

Precondition Precondition::fromIfMatch(const QByteArray &ifMatch)
{
    if (ifMatch.isNull())
        return {};
    // A weak tag names something like the content, never these exact bytes.
    if (ifMatch.trimmed().startsWith("W/"))
        return matching(QString());
    return matching(unquoted(ifMatch));
}

Precondition Precondition::fromHeaders(const QByteArray &ifMatch, const QByteArray &ifNoneMatch)
{
    if (!ifMatch.isNull() && !ifNoneMatch.isNull())
        throw HttpError(400, QStringLiteral("If-Match and If-None-Match cannot be sent together"));
    if (ifNoneMatch.isNull())
        return fromIfMatch(ifMatch);
    if (ifNoneMatch.trimmed() != "*")
        throw HttpError(400, QStringLiteral("If-None-Match takes only \"*\" here"));
    return absent();
}

bool Precondition::holds(const QString &current) const
{
    switch (kind) {
    case Kind::None: return true;
    case Kind::Absent: return current.isEmpty();
    // The empty version of a weak tag must not equal the empty current of a missing file, hence
    // the first test.
    case Kind::Version: return !version.isEmpty() && version == current;
    }
    return false;
}

QByteArray StaleError::body() const
{
    OrderedJson body = OrderedJson::object();
    body["message"] = toStdString(message());
    if (_many) {
        OrderedJson paths = OrderedJson::array();
        for (const QString &path : _stalePaths)
            paths.push_back(toStdString(path));
        body["stale"] = paths;
    } else {
        body["version"] = _current.isEmpty() ? OrderedJson() : OrderedJson(toStdString(_current));
    }
    return dumpCompactJson(body);
}
