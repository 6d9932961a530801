/*
 * Checks "/"-separated paths and compares them purely as text, without touching the file system.
 * problem tests the path as a whole, then each component, and returns the first fault it meets;
 * isSafeName builds on that result. Comparisons are case-sensitive.
 */
#include "SyncPaths.h"

#include <QStringTokenizer>

namespace SyncPaths {

namespace {
// Only ASCII letters count as drives: C:x matches, ab:c does not.
bool startsWithDrive(QStringView text)
{
    return text.size() >= 2 && text.at(1) == QLatin1Char(':') && text.at(0).isLetter() && text.at(0).unicode() < 128;
}
} // namespace

QString problem(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("Path is empty");
    if (path.contains(QChar(0)))
        return QStringLiteral("Path contains a NUL character");
    if (path.contains(QLatin1Char('\\')))
        return QStringLiteral("Path contains a backslash");
    if (path.startsWith(QLatin1Char('/')))
        return QStringLiteral("Path is absolute");
    // Views, not copies: every entry of a listing passes here.
    for (const QStringView component : QStringTokenizer(path, QLatin1Char('/'))) {
        // The tokenizer keeps empty parts, so a//b and a trailing slash are both refused.
        if (component.isEmpty())
            return QStringLiteral("Path has an empty component");
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return QStringLiteral("Path has a \"%1\" component").arg(component);
        // "C:" would be a drive on Windows wherever it stands, and "a:b" a stream.
        if (startsWithDrive(component))
            return QStringLiteral("Path names a drive");
    }
    return {};
}

bool isSafeName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && isSafe(name);
}

QString workspaceOf(const QString &serverPath)
{
    return serverPath.section(QLatin1Char('/'), 0, 0);
}

bool isBelow(const QString &path, const QString &folder)
{
    // The separator check keeps Notes2/a.md out of Notes; the size check comes first so that at()
    // stays in range.
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == u'/';
}

} // namespace SyncPaths
