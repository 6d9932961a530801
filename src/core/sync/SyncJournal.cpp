/*
 * Keeps the agreed rows of a workspace and its queue of unsent changes in SQLite, with the rows
 * mirrored in a hash. open has _prepare create the schema and read the rows on a worker thread,
 * over a connection that ends there; the constructor then makes a second, lasting connection,
 * because a Qt database connection belongs to the thread that created it. Row lookups use the
 * hash, while record and forget write the database first, so a failed statement leaves the hash
 * untouched. The queue has no copy in memory: each operation on it goes to the database.
 */
#include "SyncJournal.h"

#include "SyncPaths.h"

#include "core/util/AtomicFile.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "core/util/WorkerThread.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
const QString databaseName = QStringLiteral("sync.db");

QString uniqueConnectionName()
{
    // Qt's connection names are shared by the whole process, and adding a name already in use
    // replaces that connection. The counter is atomic because names are drawn on different
    // threads.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("nimbrel-journal-%1").arg(counter.fetchAndAddRelaxed(1));
}

[[noreturn]] void fail(const QString &what, const QSqlError &error)
{
    throw NimbrelError(QStringLiteral("The sync journal %1: %2").arg(what, error.text()));
}

// A connection for the length of one scope, on the thread that made it.
class Connection {
public:
    explicit Connection(const QString &path) : _name(uniqueConnectionName())
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
        database.setDatabaseName(path);
        if (!database.open())
            fail(QStringLiteral("cannot be opened"), database.lastError());
    }
    ~Connection()
    {
        {
            // The handle must be gone before removeDatabase, which expects no QSqlDatabase of that
            // name to be in use; hence the inner block.
            QSqlDatabase database = QSqlDatabase::database(_name, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(_name);
    }
    QSqlDatabase database() const { return QSqlDatabase::database(_name, false); }
    QString name() const { return _name; }
    // Passes the open connection on to the caller, who must then close and remove it; the name
    // left behind no longer refers to it, so the destructor does not close it.
    QString release() { return std::exchange(_name, QString()); }

private:
    QString _name;
};

// Values bind to the question marks in order. The returned query stands before its first row and
// must be destroyed before its connection is removed.
QSqlQuery run(const QSqlDatabase &database, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        fail(QStringLiteral("cannot be used"), query.lastError());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        fail(QStringLiteral("cannot be written"), query.lastError());
    return query;
}

void createSchema(const QSqlDatabase &database)
{
    // WAL keeps a reader and the writer apart; NORMAL syncs at checkpoints, which a power cut
    // can cost only the last few confirmations: those items are then compared again.
    run(database, QStringLiteral("PRAGMA journal_mode=WAL"));
    run(database, QStringLiteral("PRAGMA synchronous=NORMAL"));
    run(database, QStringLiteral("CREATE TABLE IF NOT EXISTS items (path TEXT PRIMARY KEY, folder INTEGER NOT NULL, "
                                 "size INTEGER NOT NULL, hash TEXT NOT NULL, mtime_ns INTEGER NOT NULL, "
                                 "inode INTEGER NOT NULL, version TEXT NOT NULL)"));
    // AUTOINCREMENT never hands out an id again, even after its row is deleted, so a late done or
    // attempted cannot hit a newer change.
    run(database, QStringLiteral("CREATE TABLE IF NOT EXISTS queue (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "kind INTEGER NOT NULL, path TEXT NOT NULL, new_path TEXT NOT NULL, "
                                 "attempts INTEGER NOT NULL DEFAULT 0)"));
}

// The escaped LIKE pattern of everything below path.
QString below(const QString &path)
{
    QString escaped = path;
    // The backslash is escaped first; done later, it would double the backslashes added for % and
    // _. For example, a_b becomes a\_b/%, where a bare _ would match any one character.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    return escaped + QStringLiteral("/%");
}

// SQLite stores a null text as NULL; every text column holds a text.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

struct SyncJournal::Contents {
    QHash<QString, JournalRow> rows;
};

QString SyncJournal::databasePath(const QString &workspaceFolder)
{
    return workspaceFolder + QStringLiteral("/.config/") + databaseName;
}

bool SyncJournal::isJournalFile(const QString &relativePath)
{
    // Covers both ways SQLite can journal: -wal and -shm belong to WAL mode, -journal to the
    // rollback mode.
    static const QString prefix = QStringLiteral(".config/") + databaseName;
    return relativePath == prefix || relativePath == prefix + QStringLiteral("-wal") ||
           relativePath == prefix + QStringLiteral("-shm") || relativePath == prefix + QStringLiteral("-journal");
}

SyncJournal::Contents SyncJournal::_prepare(const QString &path)
{
    // SQLite creates a missing database file but not a missing folder.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw NimbrelError(QStringLiteral("Cannot create the folder of %1").arg(QDir::toNativeSeparators(path)));
    // The connection lives inside the lambda, so it is closed again before the handler below moves
    // the file aside.
    const auto read = [&path] {
        Connection connection(path);
        createSchema(connection.database());
        Contents contents;
        QSqlQuery items = run(connection.database(),
                              QStringLiteral("SELECT path, folder, size, hash, mtime_ns, inode, version FROM items"));
        while (items.next()) {
            JournalRow row{items.value(0).toString(),       items.value(1).toBool(),
                           items.value(2).toLongLong(),     items.value(3).toString(),
                           items.value(4).toLongLong(),     items.value(5).toULongLong(),
                           items.value(6).toString()};
            contents.rows.insert(row.path, std::move(row));
        }
        return contents;
    };
    // SQLite looks at the file's content only when a statement needs it, so a file that is no
    // database usually opens and then fails in createSchema; the whole read is therefore guarded.
    try {
        return read();
    } catch (const NimbrelError &error) {
        // Not a database (or a damaged one): kept aside, and the workspace is compared afresh.
        const QString aside = setAsideUnreadableFile(path);
        logLine(QStringLiteral("The sync journal %1 cannot be read (%2); kept as %3, starting afresh")
                    .arg(QDir::toNativeSeparators(path), error.message(), QDir::toNativeSeparators(aside)));
        // With nothing set aside, a second read would meet the same file, so the first error goes
        // to the caller.
        if (aside.isEmpty())
            throw;
        // A leftover -wal belongs to the old database and must not be taken up by the new one.
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        return read();
    }
}

QCoro::Task<std::unique_ptr<SyncJournal>> SyncJournal::open(QString workspaceFolder)
{
    const QString path = databasePath(workspaceFolder);
    Contents contents = co_await onWorkerThread(&SyncJournal::_prepare, path);
    co_return std::unique_ptr<SyncJournal>(new SyncJournal(path, std::move(contents)));
}

SyncJournal::SyncJournal(const QString &path, Contents contents)
    : _rows(std::move(contents.rows))
{
    Connection connection(path);
    // The synchronous setting belongs to a connection and has to be repeated here, whereas WAL
    // mode is stored in the file.
    run(connection.database(), QStringLiteral("PRAGMA synchronous=NORMAL"));
    _connection = connection.release();
}

SyncJournal::~SyncJournal()
{
    {
        QSqlDatabase database = QSqlDatabase::database(_connection, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(_connection);
}

void SyncJournal::_exec(const QString &sql, const QVariantList &values) const
{
    run(QSqlDatabase::database(_connection, false), sql, values);
}

std::optional<JournalRow> SyncJournal::row(const QString &path) const
{
    const auto found = _rows.constFind(path);
    if (found == _rows.constEnd())
        return std::nullopt;
    return *found;
}

// Scans the whole hash, so the cost grows with the workspace, and the rows come in no particular
// order.
QList<JournalRow> SyncJournal::rowsUnder(const QString &path) const
{
    QList<JournalRow> under;
    for (const JournalRow &row : _rows)
        if (SyncPaths::isAtOrBelow(row.path, path))
            under << row;
    return under;
}

void SyncJournal::record(const JournalRow &row)
{
    // Recording an unchanged row again costs no disk write.
    const auto known = _rows.constFind(row.path);
    if (known != _rows.constEnd() && *known == row)
        return;
    _exec(QStringLiteral("INSERT OR REPLACE INTO items (path, folder, size, hash, mtime_ns, inode, version) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?)"),
          {text(row.path), int(row.isFolder), row.size, text(row.hash), row.mtimeNs,
           QVariant::fromValue<quint64>(row.inode), text(row.version)});
    _rows.insert(row.path, row);
}

void SyncJournal::forget(const QString &path)
{
    _exec(QStringLiteral("DELETE FROM items WHERE path = ? OR path LIKE ? ESCAPE '\\'"), {path, below(path)});
    _rows.removeIf([&path](const auto &item) { return SyncPaths::isAtOrBelow(item.key(), path); });
}

void SyncJournal::move(const QString &path, const QString &newPath)
{
    if (path == newPath)
        return;
    // The rows are copied out first because both calls to forget drop rows; the one for newPath
    // clears what was known about an item being replaced.
    const QList<JournalRow> moving = rowsUnder(path);
    forget(newPath);
    forget(path);
    for (JournalRow row : moving) {
        // Moving Notes to Old/Notes turns Notes/a.md into Old/Notes plus /a.md; for the row of
        // Notes itself the remainder is empty.
        row.path = newPath + row.path.mid(path.size());
        record(row);
    }
}

QList<QueuedChange> SyncJournal::pending() const
{
    QSqlQuery query = run(QSqlDatabase::database(_connection, false),
                          QStringLiteral("SELECT id, kind, path, new_path, attempts FROM queue ORDER BY id"));
    QList<QueuedChange> changes;
    // The kind is stored as its number, so reordering QueuedChange::Kind would change the meaning
    // of queues already on disk.
    while (query.next())
        changes << QueuedChange{query.value(0).toLongLong(), QueuedChange::Kind(query.value(1).toInt()),
                                query.value(2).toString(), query.value(3).toString(), query.value(4).toInt()};
    return changes;
}

QueuedChange SyncJournal::enqueue(QueuedChange change)
{
    // Only the last entry is compared, because order carries meaning: changed, removed, changed
    // for one path must stay three entries.
    const QList<QueuedChange> waiting = pending();
    if (!waiting.isEmpty()) {
        QueuedChange last = waiting.last();
        const int attempts = last.attempts;
        // The id and attempts are levelled so that the comparison rests on kind and paths alone;
        // on a match the stored values are put back for the caller.
        last.id = change.id;
        last.attempts = change.attempts;
        if (last == change) {
            last.id = waiting.last().id;
            last.attempts = attempts;
            return last;
        }
    }
    QSqlQuery query = run(QSqlDatabase::database(_connection, false),
                          QStringLiteral("INSERT INTO queue (kind, path, new_path) VALUES (?, ?, ?)"),
                          {int(change.kind), text(change.path), text(change.newPath)});
    change.id = query.lastInsertId().toLongLong();
    // The INSERT leaves attempts to the column's default of 0, so a count passed in by the caller
    // is dropped here too.
    change.attempts = 0;
    return change;
}

void SyncJournal::done(qint64 id)
{
    // An id that is no longer queued deletes nothing and raises no error.
    _exec(QStringLiteral("DELETE FROM queue WHERE id = ?"), {id});
}

void SyncJournal::attempted(qint64 id)
{
    _exec(QStringLiteral("UPDATE queue SET attempts = attempts + 1 WHERE id = ?"), {id});
}
