#pragma once

#include "Precondition.h"
#include "RepositoryIndex.h"
#include "core/sync/MetadataEntry.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One user's files on the server: a folder whose top-level folders are the workspaces.
// Every server path given here must have passed SyncPaths::problem; operations that cannot be
// done throw HttpError with the status to answer. No symbolic link below the folder is ever
// followed: a path through one is refused.
//
// A file's version is the SHA-256 of its content, kept in an index that the server's own writes
// update and that hashes again only a file whose size, time or inode changed. Every file that
// a write replaces or deletes is kept as a version (its bytes stored once per content). Each
// change, with the check of its precondition, is one step: copies of a Repository for the same
// folders share one lock, whichever thread they are used on.
class Repository {
public:
    // The repository's own index and kept versions live in metaDir, outside root, on the same
    // file system as root and tempDir.
    Repository(const QString &root, const QString &tempDir, const QString &metaDir);

    QString root() const { return _root; }
    // Where uploads are written before they are moved into place; on the same file system.
    QString tempDir() const { return _tempDir; }
    // The local path of a checked server path. Throws HttpError 400 for an unsafe, reserved or
    // over-long one and 409 for one that passes through a symbolic link.
    QString localPath(const QString &serverPath) const;
    // Why a server path is reserved: the ".config" workspace, or a workspace's client-private
    // files (its sync journal and workspace marker). Empty when it is not.
    static QString reservedProblem(const QString &serverPath);

    // The names of the workspace folders, sorted.
    QStringList workspaces() const;
    bool hasWorkspace(const QString &name) const;
    // Every file and folder below the workspace, with sizes, sorted by path; "modified" in UTC
    // with its zone, so that a client in any zone reads the same instant.
    // Files have their versions. Client-private files are left out.
    QList<MetadataEntry> entries(const QString &workspace) const;
    // A tag that changes whenever the server changes anything in the workspace; it does not
    // outlive the process.
    QString listingTag(const QString &workspace) const;
    // The version of the file at a server path; empty when no regular file is there.
    QString currentVersion(const QString &serverPath) const;

    void createFolder(const QString &serverPath);

    // A finished temporary file (in the temporary folder) and where it goes.
    struct Placement {
        QString tempFile;
        QString serverPath;
        // The digest of the temporary file's bytes as its receiver computed it; empty: hashed here.
        QString sha256;
        // A valid time becomes the file's modification time (the client's own, so that both
        // sides agree on it); otherwise the file keeps the time of its arrival.
        QDateTime modified;
        Precondition precondition;
    };
    // Moves temporary files to their server paths, replacing (and keeping) files there, and
    // creates folders, when every precondition holds; otherwise throws StaleError and changes
    // nothing: with the stale paths when listStale, else with the current version of the one
    // file. The data reaches the disk first (unless the caller synced already), so a crash
    // never leaves a short file under the final name, whose newer time would win the next
    // sync. Returns the new versions, in order.
    QStringList placeFiles(const QList<Placement> &files, const QStringList &folders = {}, bool synced = false,
                           bool listStale = false);
    // One file; returns its new version.
    QString placeFile(const QString &tempFile, const QString &serverPath, const Precondition &precondition,
                      const QString &sha256 = {}, bool synced = false, const QDateTime &modified = {});
    void placeFile(const QString &tempFile, const QString &serverPath, bool synced = false,
                   const QDateTime &modified = {});
    // The time an upload's "modified" text names, or an invalid time when it was not sent (a
    // null text). Throws HttpError 400 for a text that is no ISO 8601 date-time.
    static QDateTime uploadTime(const QString &modified);
    // Renames a file or folder; a file at the new path is replaced (and kept), a folder there
    // is not. source applies to a file at oldPath (not to a folder); targetAbsent asks that
    // nothing be at newPath. Returns the version of a renamed file, empty for a folder.
    QString rename(const QString &oldPath, const QString &newPath, const Precondition &source = {},
                   bool targetAbsent = false);
    // Deletes a file, keeping it as a version.
    void removeFile(const QString &serverPath, const Precondition &precondition = {});
    // Deletes a folder, keeping every file in it as a version; onlyIfEmpty: StaleError unless
    // it holds nothing.
    void removeFolder(const QString &serverPath, bool onlyIfEmpty = false);

    // The versions kept of a server path, newest first.
    QList<RepositoryIndex::Version> versions(const QString &serverPath) const;
    // Makes a kept version the current file again (keeping the current one); HttpError 404 for
    // a version not kept of that path. Returns the version.
    QString restore(const QString &serverPath, const QString &version);
    // Forgets the versions of the repository with that metaDir kept before a time, and the
    // bytes that no remaining version needs.
    static void pruneVersions(const QString &metaDir, const QDateTime &keptBefore);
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
    // Waits until the files' bytes are on the disk: the writes of all of them are started first,
    // then each is waited for, so many small files cost little more than one, and nothing else
    // written to the same disk (other users' uploads) is waited for.
    static void syncToDisk(const QStringList &paths);

private:
    struct Shared;
    static std::shared_ptr<Shared> sharedOf(const QString &metaDir);

    // The helpers below expect the caller to hold the lock.
    void ensureParentFolder(const QString &local, const QString &serverPath) const;
    void makeFolder(const QString &serverPath) const;
    // The index row of the regular file at local, hashing it when the row is missing or stale.
    std::optional<RepositoryIndex::File> indexedFile(const QString &serverPath, const QString &local) const;
    // Stores the bytes of the file at local (described by file) as a version of serverPath.
    void keepVersion(const QString &serverPath, const QString &local, const RepositoryIndex::File &file,
                     bool deleted) const;
    void indexPlacedFile(const QString &serverPath, const QString &local, const QString &sha256) const;
    void changed(const QString &serverPath) const;
    static QString objectPath(const QString &metaDir, const QString &sha256);

    QString _root;
    QString _tempDir;
    QString _metaDir;
    std::shared_ptr<Shared> _shared;
    mutable RepositoryIndex _index; // a cache of what the files hold, filled by reads too
};
