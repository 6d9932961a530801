#pragma once

#include <QString>

// A path with "/" separators and no ".", ".." or doubled separators; works on text alone.
QString cleanFolder(const QString &path);

// Whether path is folder itself or lies inside it, component by component: "/a/notes2" is not
// inside "/a/notes". Text only: links are not followed and nothing need exist.
bool isSameOrInside(const QString &path, const QString &folder);

// path with its leading folder oldFolder replaced by newFolder; path as it is when it does not
// lie in oldFolder.
QString movedPath(const QString &path, const QString &oldFolder, const QString &newFolder);
