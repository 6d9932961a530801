#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's whole content through a temporary file and a rename, so that a failed
// write leaves the old content. Creates missing parent folders. Throws NimbrelError on failure.
void writeFileAtomically(const QString &path, const QByteArray &content);

// Reads a whole file. Throws NimbrelError when it cannot be opened.
QByteArray readWholeFile(const QString &path);

// Moves a file that could not be read out of the way, to "<path>.corrupt-<time stamp>" (with a
// number when that is taken), so it is kept rather than written over. Yields the new path;
// empty when it could not be moved.
QString setAsideUnreadableFile(const QString &path);
