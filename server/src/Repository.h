#pragma once

#include "sync/MetadataEntry.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

// One user's files on the server: a folder whose top-level folders are the workspaces.
// Every server path given here must have passed SyncPaths::problem; operations that cannot be
// done throw HttpError with the status to answer. No symbolic link below the folder is ever
// followed: a path through one is refused.
class Repository {
public:
    Repository(const QString &root, const QString &tempDir);

    QString root() const { return _root; }
    // Where uploads are written before they are moved into place; on the same file system.
    QString tempDir() const { return _tempDir; }
    // The local path of a checked server path. Throws HttpError 400 for an unsafe or over-long
    // one and 409 for one that passes through a symbolic link.
    QString localPath(const QString &serverPath) const;

    // The names of the workspace folders, sorted.
    QStringList workspaces() const;
    bool hasWorkspace(const QString &name) const;
    // Every file and folder below the workspace, with sizes, sorted by path; "modified" in UTC
    // with its zone, so that a client in any zone reads the same instant.
    QList<MetadataEntry> entries(const QString &workspace) const;

    void createFolder(const QString &serverPath);
    // Moves a finished temporary file (in the temporary folder) to the server path, replacing a
    // file there. Its data reaches the disk first (unless the caller synced already), so a crash
    // never leaves a short file under the final name, whose newer time would win the next sync.
    // A valid modified becomes the file's modification time (the client's own, so that both
    // sides agree on it); otherwise the file keeps the time of its arrival.
    void placeFile(const QString &tempFile, const QString &serverPath, bool synced = false,
                   const QDateTime &modified = {});
    // The time an upload's "modified" text names, or an invalid time when it was not sent (a
    // null text). Throws HttpError 400 for a text that is no ISO 8601 date-time.
    static QDateTime uploadTime(const QString &modified);
    // Renames a file or folder; a file at the new path is replaced, a folder there is not.
    void rename(const QString &oldPath, const QString &newPath);
    void removeFile(const QString &serverPath);
    void removeFolder(const QString &serverPath);
    // The local path of an existing regular file, or HttpError 404.
    QString existingFile(const QString &serverPath) const;
    // The bytes of all files stored in the repository.
    qint64 storedBytes() const;
    // Throws HttpError 507 when adding addedBytes, in place of the files now at replacedPaths,
    // would take the repository over quota bytes; a quota of 0 or less is no quota.
    void ensureRoom(qint64 quota, qint64 addedBytes, const QStringList &replacedPaths) const;

    // An existing regular file opened for reading without following a link at its place, or
    // nullptr. For the local path of a server path checked just before.
    static std::unique_ptr<QFile> openForReading(const QString &local);
    // Deletes a folder and everything below it; links in it are removed, never followed.
    static void removeTree(const QString &local);
    // fdatasync of one file, or syncfs of its whole file system (cheaper for many files at once).
    static void syncToDisk(const QString &path, bool wholeFileSystem);

private:
    void ensureParentFolder(const QString &local, const QString &serverPath) const;

    QString _root;
    QString _tempDir;
};
