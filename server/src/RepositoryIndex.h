#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// What the server knows of one repository's files beyond the file system: the content digest of
// every file (with the size, modification time and inode it had when hashed, so that a file
// changed behind the server's back is hashed again) and the versions kept of replaced and
// deleted files. A SQLite database; each thread uses its own connection to it, as Qt SQL
// requires. Callers serialize changes (Repository holds its lock around them). Failures throw
// HttpError 500.
class RepositoryIndex {
public:
    struct File {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 inode = 0;
        QString sha256;
        bool operator==(const File &) const = default;
    };
    struct Version {
        QString path;
        QString sha256;
        qint64 size = 0;
        qint64 modifiedMs = 0; // the version's own modification time
        bool deleted = false;  // left by a delete rather than a replacement
        qint64 keptMs = 0;     // when it was kept
    };

    explicit RepositoryIndex(const QString &databasePath);

    // Rows of the files whose paths start with prefix ("workspace/").
    QHash<QString, File> filesBelow(const QString &prefix) const;
    std::optional<File> file(const QString &path) const;
    void setFile(const QString &path, const File &file);
    void removeFile(const QString &path);
    // Sets and removes many rows in one transaction.
    void update(const QList<std::pair<QString, File>> &files, const QStringList &removed);
    // Drops or moves every row below a folder (prefix without its closing "/").
    void removeBelow(const QString &folder);
    void moveBelow(const QString &from, const QString &to);

    void addVersion(const Version &version);
    // The versions kept of a path, newest first.
    QList<Version> versions(const QString &path) const;
    // Drops the versions kept before a time; returns the digests that no version names any more.
    QStringList pruneKeptBefore(qint64 keptMs);

    // Groups the changes that follow into one transaction, committed by commit(); a scope left
    // without commit() rolls back.
    class Transaction {
    public:
        explicit Transaction(const RepositoryIndex &index);
        ~Transaction();
        void commit();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;

    private:
        QSqlDatabase _db;
        bool _done = false;
    };

private:
    QSqlDatabase database() const;

    QString _path;
};
