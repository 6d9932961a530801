#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

// What both sides last agreed a workspace item was: the base of every sync decision.
struct JournalRow {
    QString path;       // relative to the workspace, "/" between components
    bool isFolder = false;
    qint64 size = 0;    // bytes of a file
    QString hash;       // the content's digest (ContentHash) of a file
    qint64 mtimeNs = 0; // the local file's modification instant, ns since the epoch (UTC)
    quint64 inode = 0;  // the local file's inode, which a rename outside the app keeps
    QString version;    // the server's version of a file

    bool operator==(const JournalRow &other) const = default;
};

// A local change waiting to reach the server, in the order it was made.
struct QueuedChange {
    enum class Kind {
        changed,   // path was created or written (a file or a folder)
        removed,   // path was deleted here
        moved,     // path was renamed or moved to newPath here
        reconcile, // the whole workspace is to be compared with the server's copy
    };
    qint64 id = 0;
    Kind kind = Kind::reconcile;
    QString path;    // relative, "/"
    QString newPath; // moved: where it went
    int attempts = 0;

    bool operator==(const QueuedChange &other) const = default;
};

// The sync journal of one workspace: a SQLite database in the workspace's ".config" holding a
// row per item both sides agreed on, and the queue of local changes not yet sent. A row changes
// only when that item's transfer or local action was confirmed, so what never reached the other
// side is never taken for agreed. The rows are read once, on a worker thread, and kept in
// memory; every change is written through at once. Used on the thread that opened it.
class SyncJournal {
public:
    // The database's file inside a workspace folder, and the files SQLite keeps beside it.
    static QString databasePath(const QString &workspaceFolder);
    static bool isJournalFile(const QString &relativePath);

    // Opens (creating when missing) the journal of a workspace folder. Throws NimbrelError when
    // it cannot be opened; a journal that is not a database is set aside and a new one begun.
    static QCoro::Task<std::unique_ptr<SyncJournal>> open(QString workspaceFolder);
    ~SyncJournal();
    SyncJournal(const SyncJournal &) = delete;
    SyncJournal &operator=(const SyncJournal &) = delete;

    const QHash<QString, JournalRow> &rows() const { return _rows; }
    std::optional<JournalRow> row(const QString &path) const;
    // The rows at path and below it.
    QList<JournalRow> rowsUnder(const QString &path) const;

    void record(const JournalRow &row);
    // Forgets path and everything below it.
    void forget(const QString &path);
    // Moves the rows of path and below it to newPath.
    void move(const QString &path, const QString &newPath);

    // The queue, oldest first.
    QList<QueuedChange> pending() const;
    // Appends a change, unless the last waiting one is the same; yields the queued change.
    QueuedChange enqueue(QueuedChange change);
    void done(qint64 id);
    void attempted(qint64 id);

private:
    struct Contents;
    SyncJournal(const QString &databasePath, Contents contents);
    static Contents _prepare(const QString &databasePath);
    void _exec(const QString &sql, const QVariantList &values = {}) const;

    QString _connection;
    QHash<QString, JournalRow> _rows;
};
