/*
 * Compares and rewrites paths as text, after cleanFolder has brought them to one form.
 */
#include "PathRelations.h"

#include <QDir>

QString cleanFolder(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

bool isSameOrInside(const QString &path, const QString &folder)
{
    const QString p = cleanFolder(path);
    const QString f = cleanFolder(folder);
    // The root "/" already ends in a slash; a second one would match nothing.
    return p == f || p.startsWith(f.endsWith(u'/') ? f : f + u'/');
}

QString movedPath(const QString &path, const QString &oldFolder, const QString &newFolder)
{
    if (!isSameOrInside(path, oldFolder))
        return path;
    // Moving "/a/b" to "/x" turns "/a/b/c.md" into "/x" + "/c.md".
    return cleanFolder(newFolder) + cleanFolder(path).mid(cleanFolder(oldFolder).size());
}
