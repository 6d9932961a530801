#pragma once

#include <QString>

// Rules for the "/"-separated paths that travel between the client and the server
// ("Work/Notes/plan.md": the workspace name first, then the path inside it).
namespace SyncPaths {

// Why a path from the other side may not be used, or an empty text when it is safe: it must be
// relative, have no empty, "." or ".." component, no backslash, no drive letter and no NUL.
// A path that passes names a place inside the folder it is joined to.
QString problem(const QString &path);
inline bool isSafe(const QString &path)
{
    return problem(path).isEmpty();
}

// Whether name is a single safe component (a workspace name).
bool isSafeName(const QString &name);

// Whether a relative path lies below folder ("Notes/a.md" below "Notes"), or is folder itself.
bool isBelow(const QString &path, const QString &folder);
inline bool isAtOrBelow(const QString &path, const QString &folder)
{
    return path == folder || isBelow(path, folder);
}

// The workspace name of a server path: its first component.
QString workspaceOf(const QString &serverPath);

// Windows-style relative paths ("Notes\a.md") and server paths ("Notes/a.md").
inline QString toServerSeparators(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}
inline QString fromServerSeparators(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

} // namespace SyncPaths
