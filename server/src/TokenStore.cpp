/*
 * Keeps a table of sessions in memory in step with a JSON file that other processes may write too.
 * Lookups take only the mutex and read the table, so they see another process's change once
 * load(), reload() or an update has read the file. Changes go through update(), which reads the
 * file afresh under its lock, edits a copy, writes it and only then replaces the table. Tokens are
 * hashed before they are stored or looked up; the token itself leaves only as the result of
 * issue().
 */
#include "TokenStore.h"

#include "ServerCrypto.h"
#include "core/util/AtomicFile.h"
#include "core/util/Error.h"
#include "core/util/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

TokenStore::TokenStore(const QString &dataDir, int lifetimeDays, Clock clock)
    : _file(QDir(dataDir).filePath(QStringLiteral("tokens.json"))), _lifetimeDays(lifetimeDays),
      _clock(std::move(clock))
{
}

void TokenStore::load()
{
    QMutexLocker locked(&_mutex);
    readLocked();
}

// Check and read share one hold of the mutex: of two workers that arrive together, the second
// finds the file already marked as seen.
void TokenStore::reload()
{
    QMutexLocker locked(&_mutex);
    if (_file.changedSinceSeen())
        readLocked();
}

// The caller holds _mutex. Entries are gathered in a local table that replaces _records in the
// last step, so a throw on the way leaves the old sessions in place. A file that does not exist
// means no sessions.
void TokenStore::readLocked()
{
    // Marked before reading: a write that lands meanwhile is read again next time, never missed.
    _file.markSeen();
    const QString &path = _file.path();
    if (!QFileInfo::exists(path)) {
        _records.clear();
        return;
    }
    const OrderedJson root = parseJson(readWholeFile(path));
    if (!root.is_object() || !root.contains("tokens") || !root["tokens"].is_array())
        throw NimbrelError(QStringLiteral("%1 is not a token file").arg(path));
    const QDateTime now = _clock();
    Records records;
    for (const OrderedJson &item : root["tokens"]) {
        if (!item.is_object() || !item.contains("userId") || !item["userId"].is_number_integer())
            continue;
        // A missing or unreadable date gives an invalid QDateTime, which the next check drops, so
        // an entry without an end cannot become an endless session.
        Record record{item["userId"].get<qint64>(),
                      QDateTime::fromString(stringOr(item, "expires", QString()), Qt::ISODate)};
        if (record.expires.isValid() && record.expires > now)
            records.insert(stringOr(item, "hash", QString()).toLatin1(), record);
    }
    _records = records;
}

int TokenStore::update(const std::function<int(Records &)> &change)
{
    QMutexLocker locked(&_mutex);
    const auto lock = _file.lock();
    readLocked();
    // The edit works on a copy: when write() throws, _records still matches the file as just read.
    Records records = _records;
    const int changed = change(records);
    if (changed > 0) {
        write(records);
        _file.markSeen(); // our own write; no other could come while the lock is held
        _records = records;
    }
    return changed;
}

// The 32 random bytes become 64 hex characters. Each issue also sweeps out expired records, and
// returning 1 makes update() write the file.
QString TokenStore::issue(qint64 userId)
{
    const QString token = QString::fromLatin1(ServerCrypto::randomBytes(32).toHex());
    update([&](Records &records) {
        const QDateTime now = _clock();
        records.removeIf([&](const auto &it) { return it.value().expires <= now; });
        records.insert(hashOf(token), Record{userId, now.addDays(_lifetimeDays)});
        return 1;
    });
    return token;
}

std::optional<qint64> TokenStore::userOf(const QString &token) const
{
    if (token.isEmpty())
        return std::nullopt;
    const QByteArray hash = hashOf(token);
    QMutexLocker locked(&_mutex);
    const auto it = _records.constFind(hash);
    // Records that expire after the file was read stay in the table, so the end is checked here as
    // well. A token that ends exactly now is already over.
    if (it == _records.constEnd() || it->expires <= _clock())
        return std::nullopt;
    return it->userId;
}

QList<TokenInfo> TokenStore::tokensOf(qint64 userId) const
{
    QList<TokenInfo> sessions;
    {
        QMutexLocker locked(&_mutex);
        const QDateTime now = _clock();
        for (auto it = _records.constBegin(); it != _records.constEnd(); ++it)
            if (it->userId == userId && it->expires > now)
                sessions.append({QString::fromLatin1(it.key().left(idLength)), it->expires});
    }
    // The hash table has no useful order; the id breaks ties so that equal ends list the same way
    // each time.
    std::sort(sessions.begin(), sessions.end(), [](const TokenInfo &a, const TokenInfo &b) {
        return a.expires != b.expires ? a.expires < b.expires : a.id < b.id;
    });
    return sessions;
}

bool TokenStore::revoke(const QString &token)
{
    if (token.isEmpty())
        return false;
    const QByteArray hash = hashOf(token);
    return update([&](Records &records) { return int(records.remove(hash)); }) > 0;
}

int TokenStore::revokeAllOf(qint64 userId)
{
    return update([&](Records &records) {
        return int(records.removeIf([&](const auto &it) { return it.value().userId == userId; }));
    });
}

bool TokenStore::revokeById(qint64 userId, const QString &id)
{
    // The length check matters: an empty id would be a prefix of every key and end all sessions of
    // the user. Stored keys are lower-case hex, hence toLower() below.
    if (id.size() != idLength)
        return false;
    const QByteArray prefix = id.toLower().toLatin1();
    return update([&](Records &records) {
               return int(records.removeIf(
                   [&](const auto &it) { return it.value().userId == userId && it.key().startsWith(prefix); }));
           }) > 0;
}

void TokenStore::write(const Records &records) const
{
    OrderedJson tokens = OrderedJson::array();
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        OrderedJson item = OrderedJson::object();
        item["hash"] = it.key().toStdString();
        item["userId"] = it->userId;
        item["expires"] = it->expires.toString(Qt::ISODateWithMs).toStdString();
        tokens.push_back(item);
    }
    OrderedJson root = OrderedJson::object();
    root["tokens"] = tokens;
    // Asked before the write, which creates the file; afterwards the answer would be yes in any
    // case.
    const bool existed = QFileInfo::exists(_file.path());
    writeFileAtomically(_file.path(), dumpCompactJson(root));
    if (!existed)
        QFile::setPermissions(_file.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QByteArray TokenStore::hashOf(const QString &token)
{
    return ServerCrypto::sha256(token.toUtf8()).toHex();
}
