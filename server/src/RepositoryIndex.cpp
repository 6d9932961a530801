/*
 * Keeps two SQLite tables for a repository: the current row of each indexed file, and a log of
 * kept versions. Every operation asks database() for the calling thread's own connection, prepares
 * a statement on it, binds and runs it, and turns a failed step into an exception through
 * failed(). Operations on a folder select rows by a range of paths rather than by pattern. A
 * Transaction works on the connection of the thread that creates it, so it groups just the changes
 * made by that thread while it is open.
 */
#include "RepositoryIndex.h"

#include "HttpError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>
#include <QVariant>

namespace {
[[noreturn]] void failed(const QSqlError &error)
{
    throw HttpError(500, QStringLiteral("The file index failed: %1").arg(error.text()));
}

// Forward-only has to be set before the statement is prepared; the driver then needn't cache rows,
// so results can be read just once, from first to last.
QSqlQuery prepared(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        failed(query.lastError());
    return query;
}

void run(QSqlQuery &query)
{
    if (!query.exec())
        failed(query.lastError());
}

// "a/b" and everything below it, as a range of paths: "/" + 1 is "0", and SQLite compares
// text byte by byte, so the range holds exactly the paths that start with "a/b/".
std::pair<QString, QString> rangeBelow(const QString &folder)
{
    // For "a/b" the range is "a/b/" up to but excluding "a/b0": "a/b/c" is inside, while "a/b"
    // itself, "a/b-c" and "a/bc" are outside.
    return {folder + QLatin1Char('/'), folder + QLatin1Char('0')};
}

// Run on every new connection, since the synchronous setting belongs to a connection and not to
// the database file; IF NOT EXISTS makes repeating the rest harmless. Nothing in versions is
// unique but its id, so one path may keep the same digest several times.
const char *const schema[] = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
    "CREATE TABLE IF NOT EXISTS files(path TEXT PRIMARY KEY, size INTEGER NOT NULL, modified_ns INTEGER NOT NULL, "
    "inode INTEGER NOT NULL, sha256 TEXT NOT NULL) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS versions(id INTEGER PRIMARY KEY, path TEXT NOT NULL, sha256 TEXT NOT NULL, "
    "size INTEGER NOT NULL, modified_ms INTEGER NOT NULL, deleted INTEGER NOT NULL, kept_ms INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS versions_by_path ON versions(path, kept_ms)",
    "CREATE INDEX IF NOT EXISTS versions_by_digest ON versions(sha256)",
    "CREATE INDEX IF NOT EXISTS versions_by_time ON versions(kept_ms)",
};

// A worker thread's connections are closed when it ends, so that a later thread at the same
// address never inherits them. The main thread's last until Qt SQL closes them at exit.
struct ThreadConnections {
    QStringList names;
    ~ThreadConnections()
    {
        for (const QString &name : std::as_const(names))
            QSqlDatabase::removeDatabase(name);
    }
};
// QThreadStorage owns the object and deletes it as its thread ends, which runs the destructor
// above.
QThreadStorage<ThreadConnections *> threadConnections;

// path is the primary key, so setting a known path replaces its row. The column order must match
// the positions in bindFile().
const QString setFileStatement =
    QStringLiteral("INSERT OR REPLACE INTO files(path, size, modified_ns, inode, sha256) VALUES(?, ?, ?, ?, ?)");

void bindFile(QSqlQuery &query, const QString &path, const RepositoryIndex::File &file)
{
    query.bindValue(0, path);
    query.bindValue(1, file.size);
    query.bindValue(2, file.modifiedNs);
    query.bindValue(3, file.inode);
    query.bindValue(4, file.sha256);
}

// Expects the columns in the order path, sha256, size, modified_ms, deleted, kept_ms.
RepositoryIndex::Version versionOf(const QSqlQuery &query)
{
    return {query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong(),
            query.value(3).toLongLong(), query.value(4).toBool(), query.value(5).toLongLong()};
}
} // namespace

RepositoryIndex::RepositoryIndex(const QString &databasePath) : _path(databasePath) {}

QSqlDatabase RepositoryIndex::database() const
{
    // The thread's address in the name gives each thread its own connection to the same path.
    const QString name =
        QStringLiteral("index:%1:%2").arg(_path, QString::number(quintptr(QThread::currentThread()), 16));
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name, false);
    // SQLite creates a missing database file but not the folder it goes in.
    QDir().mkpath(QFileInfo(_path).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(_path);
    // A statement that finds the database locked by another connection retries for up to 10
    // seconds before it fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        // The handle must let go of the connection before removeDatabase(), or Qt warns that it is
        // still in use; the error is copied first because this discards it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        failed(error);
    }
    for (const char *statement : schema) {
        QSqlQuery query(db);
        if (!query.exec(QString::fromLatin1(statement)))
            failed(query.lastError());
    }
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        if (!threadConnections.hasLocalData())
            threadConnections.setLocalData(new ThreadConnections);
        threadConnections.localData()->names << name;
    }
    return db;
}

QHash<QString, RepositoryIndex::File> RepositoryIndex::filesBelow(const QString &prefix) const
{
    QSqlQuery query = prepared(database(), QStringLiteral("SELECT path, size, modified_ns, inode, sha256 FROM files "
                                                          "WHERE path >= ? AND path < ?"));
    // The prefix must end in "/": its last character is dropped unchecked, and rangeBelow() adds
    // the slash again.
    const auto [from, to] = rangeBelow(prefix.chopped(1));
    query.addBindValue(from);
    query.addBindValue(to);
    run(query);
    QHash<QString, File> files;
    while (query.next())
        files.insert(query.value(0).toString(), File{query.value(1).toLongLong(), query.value(2).toLongLong(),
                                                     query.value(3).toLongLong(), query.value(4).toString()});
    return files;
}

std::optional<RepositoryIndex::File> RepositoryIndex::file(const QString &path) const
{
    QSqlQuery query = prepared(database(), QStringLiteral("SELECT size, modified_ns, inode, sha256 FROM files WHERE path = ?"));
    query.addBindValue(path);
    run(query);
    if (!query.next())
        return std::nullopt;
    return File{query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toLongLong(),
                query.value(3).toString()};
}

void RepositoryIndex::setFile(const QString &path, const File &file)
{
    QSqlQuery query = prepared(database(), setFileStatement);
    bindFile(query, path, file);
    run(query);
}

// All or nothing: an exception on the way rolls everything back. Removals run last, so a path in
// both lists ends up without a row. It opens its own transaction and SQLite does not nest them, so
// it must not be called while a Transaction is open on the same thread.
void RepositoryIndex::update(const QList<std::pair<QString, File>> &files, const QStringList &removed)
{
    Transaction transaction(*this);
    const QSqlDatabase db = database();
    QSqlQuery set = prepared(db, setFileStatement);
    for (const auto &[path, file] : files) {
        bindFile(set, path, file);
        run(set);
    }
    QSqlQuery remove = prepared(db, QStringLiteral("DELETE FROM files WHERE path = ?"));
    for (const QString &path : removed) {
        remove.bindValue(0, path);
        run(remove);
    }
    transaction.commit();
}

void RepositoryIndex::removeFile(const QString &path)
{
    QSqlQuery query = prepared(database(), QStringLiteral("DELETE FROM files WHERE path = ?"));
    query.addBindValue(path);
    run(query);
}

// The row of the folder path itself and the kept versions below it stay.
void RepositoryIndex::removeBelow(const QString &folder)
{
    QSqlQuery query = prepared(database(), QStringLiteral("DELETE FROM files WHERE path >= ? AND path < ?"));
    const auto [from, to] = rangeBelow(folder);
    query.addBindValue(from);
    query.addBindValue(to);
    run(query);
}

// Kept versions stay under their old paths. Clearing the target first matters because path is the
// primary key: a leftover row there would make the UPDATE fail.
void RepositoryIndex::moveBelow(const QString &from, const QString &to)
{
    // Rows already at the new paths (files behind the server's back) give way.
    removeBelow(to);
    QSqlQuery query = prepared(database(), QStringLiteral("UPDATE files SET path = ? || substr(path, ?) "
                                                          "WHERE path >= ? AND path < ?"));
    const auto [low, high] = rangeBelow(from);
    query.addBindValue(to + QLatin1Char('/'));
    // For "a/b" this is 3 + 2 = 5, and substr("a/b/c.txt", 5) is "c.txt". The length is taken in
    // code points because SQLite counts those, whereas QString counts a character such as an emoji
    // as two units.
    query.addBindValue(int(from.toUcs4().size()) + 2); // substr counts characters, from 1
    query.addBindValue(low);
    query.addBindValue(high);
    run(query);
}

void RepositoryIndex::addVersion(const Version &version)
{
    QSqlQuery query = prepared(database(), QStringLiteral("INSERT INTO versions(path, sha256, size, modified_ms, deleted, "
                                                          "kept_ms) VALUES(?, ?, ?, ?, ?, ?)"));
    query.addBindValue(version.path);
    query.addBindValue(version.sha256);
    query.addBindValue(version.size);
    query.addBindValue(version.modifiedMs);
    query.addBindValue(version.deleted ? 1 : 0);
    query.addBindValue(version.keptMs);
    run(query);
}

QList<RepositoryIndex::Version> RepositoryIndex::versions(const QString &path) const
{
    // The id breaks ties: of two versions kept in the same millisecond, the one inserted later
    // comes first.
    QSqlQuery query = prepared(database(), QStringLiteral("SELECT path, sha256, size, modified_ms, deleted, kept_ms "
                                                          "FROM versions WHERE path = ? ORDER BY kept_ms DESC, id DESC"));
    query.addBindValue(path);
    run(query);
    QList<Version> list;
    while (query.next())
        list << versionOf(query);
    return list;
}

// A version kept exactly at keptMs stays. With a digest kept at 100 and again at 300, pruning
// before 200 drops the first row but does not return the digest, because the second still names
// it. The files table is not consulted.
QStringList RepositoryIndex::pruneKeptBefore(qint64 keptMs)
{
    const QSqlDatabase db = database();
    // The digests must be collected before the delete, which removes the rows that name them.
    QSqlQuery expired = prepared(db, QStringLiteral("SELECT DISTINCT sha256 FROM versions WHERE kept_ms < ?"));
    expired.addBindValue(keptMs);
    run(expired);
    QStringList digests;
    while (expired.next())
        digests << expired.value(0).toString();
    QSqlQuery drop = prepared(db, QStringLiteral("DELETE FROM versions WHERE kept_ms < ?"));
    drop.addBindValue(keptMs);
    run(drop);
    QStringList unused;
    QSqlQuery still = prepared(db, QStringLiteral("SELECT 1 FROM versions WHERE sha256 = ? LIMIT 1"));
    for (const QString &digest : std::as_const(digests)) {
        still.addBindValue(digest);
        run(still);
        if (!still.next())
            unused << digest;
        // Ends the read that LIMIT 1 left open, so the statement can be bound and run again for
        // the next digest.
        still.finish();
    }
    return unused;
}

RepositoryIndex::Transaction::Transaction(const RepositoryIndex &index) : _db(index.database())
{
    if (!_db.transaction())
        failed(_db.lastError());
}

RepositoryIndex::Transaction::~Transaction()
{
    if (!_done)
        _db.rollback();
}

void RepositoryIndex::Transaction::commit()
{
    // If this throws, _done is still false and the destructor rolls back.
    if (!_db.commit())
        failed(_db.lastError());
    _done = true;
}
