#pragma once

#include "SyncProtocol.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

// A file left out of a workspace archive, to be sent on its own over the transfer channel.
struct LargeFileRecord {
    QString path;      // relative to the workspace, "/" between components
    qint64 size = 0;   // bytes
    QString localPath; // the file's full local path
};

// A written workspace archive and the files that did not go into it, in path order.
struct WorkspaceArchiveResult {
    QString zipFile; // full path of the ZIP file, alone in its own temporary folder
    QList<LargeFileRecord> largeFiles;
    QStringList archived; // the paths of the files in the archive
};

// The ZIP archive that uploads a whole workspace in one request: the workspace's files in path
// order while they fit under the archive limit; large files, and everything after the archive
// is full, become records for the transfer channel.
namespace WorkspaceArchive {

// The files inside one archive hold at most this many bytes together.
inline constexpr qint64 archiveLimit = SyncProtocol::archiveContentLimit;

// Writes "<temporary folder>/workspace_zip_XXXXXX/<workspaceName>.zip" from the folder's files
// as a sync sees them (ignored and private files stay out, links are not followed, folders are
// not stored). The caller
// removes the archive's folder when done. Prints "Added file to zip: ", "Excluded large file from
// zip: ", "Created zip file: " and "Large files to upload separately: " lines. Throws NimbrelError
// when workspaceName is not a single safe component, the folder cannot be listed or a file read,
// or the archive cannot be written; nothing is left behind then. Blocks: call it off the UI thread.
WorkspaceArchiveResult createNow(const QString &workspaceFolder, const QString &workspaceName);

// createNow on a worker thread.
QCoro::Task<WorkspaceArchiveResult> create(QString workspaceFolder, QString workspaceName);

} // namespace WorkspaceArchive
