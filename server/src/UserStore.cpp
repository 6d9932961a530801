/*
 * Keeps the accounts in memory as a copy of a JSON file and answers lookups from that copy.
 * Nothing is read at construction: the list stays empty until reload() or a change reads the file.
 * A change takes the mutex, then the file's lock, reads the file afresh, edits the list and writes
 * it back whole, so that it builds on what other processes wrote. Passwords go in as a salted
 * hash, and passwordMatches() repeats the hashing to compare.
 */
#include "UserStore.h"

#include "ServerCrypto.h"
#include "core/util/AtomicFile.h"
#include "core/util/Error.h"
#include "core/util/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {
QString normalizedEmail(const QString &email) { return email.trimmed().toCaseFolded(); }

bool plausibleEmail(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    // A missing "@" gives -1 and a leading one 0, so a single test covers both. "a@b" passes, with
    // its "@" at 1 of 3 characters; "a@" fails, as 1 is its last position.
    if (at <= 0 || at == email.size() - 1 || email.size() > 254)
        return false;
    for (QChar c : email)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QByteArray fromBase64Field(const OrderedJson &object, const char *key)
{
    return QByteArray::fromBase64(requiredString(object, key).toLatin1());
}
} // namespace

UserStore::UserStore(const QString &dataDir) : _file(QDir(dataDir).filePath(QStringLiteral("users.json"))) {}

void UserStore::reload()
{
    QMutexLocker locked(&_mutex);
    if (_file.changedSinceSeen())
        readLocked();
}

// The caller holds _mutex; a caller that goes on to save() also holds the file's lock, so that the
// file cannot change between the two under others who take that lock.
void UserStore::readLocked()
{
    const QString &path = _file.path();
    // Marked before reading: a write that lands meanwhile is read again next time, never missed.
    _file.markSeen();
    // No file means no accounts yet, not an error, which lets the first add() create it.
    if (!QFileInfo::exists(path)) {
        _users.clear();
        _nextId = 1;
        return;
    }
    const OrderedJson root = parseJson(readWholeFile(path));
    if (!root.is_object() || !root.contains("users") || !root["users"].is_array())
        throw NimbrelError(QStringLiteral("%1 is not a user file").arg(path));
    // Filled apart from _users and swapped in after the last entry has passed, so a damaged file
    // throws with the accounts in memory left as they were.
    QList<ServerUser> users;
    qint64 highestId = 0;
    for (const OrderedJson &item : root["users"]) {
        ServerUser user;
        if (!item.is_object() || !item.contains("id") || !item["id"].is_number_integer())
            throw NimbrelError(QStringLiteral("%1 holds a user without an id").arg(path));
        user.id = item["id"].get<qint64>();
        user.email = requiredString(item, "email");
        user.name = stringOr(item, "name", QString());
        user.repositoryId = requiredString(item, "repositoryId");
        // The conditional makes a temporary, which the reference keeps alive. An absent password
        // becomes a JSON null and fails the object test below.
        const OrderedJson &password = item.contains("password") ? item["password"] : OrderedJson();
        if (!password.is_object() || !password.contains("iterations") || !password["iterations"].is_number_integer())
            throw NimbrelError(QStringLiteral("%1 holds a user without a password hash").arg(path));
        user.iterations = password["iterations"].get<int>();
        user.salt = fromBase64Field(password, "salt");
        user.passwordHash = fromBase64Field(password, "hash");
        highestId = qMax(highestId, user.id);
        users << user;
    }
    _users = users;
    // Keeps ids from being reused after the highest user is removed: with ids 1 and 2 left and a
    // stored nextId of 6, the next is 6. If the stored value is missing or behind, say 3 with an
    // id of 7 in the list, the next is 8.
    _nextId = qMax<qint64>(highestId + 1, root.value("nextId", qint64(1)));
}

QList<ServerUser> UserStore::users() const
{
    QMutexLocker locked(&_mutex);
    return _users;
}

std::optional<ServerUser> UserStore::findByEmail(const QString &email) const
{
    QMutexLocker locked(&_mutex);
    return findByEmailLocked(email);
}

// For callers that already hold _mutex, which is not recursive: calling findByEmail() from add()
// or remove() would deadlock. The result is a copy, so editing it does not change the list.
std::optional<ServerUser> UserStore::findByEmailLocked(const QString &email) const
{
    const QString wanted = normalizedEmail(email);
    for (const ServerUser &user : _users)
        if (normalizedEmail(user.email) == wanted)
            return user;
    return std::nullopt;
}

std::optional<ServerUser> UserStore::findById(qint64 id) const
{
    QMutexLocker locked(&_mutex);
    for (const ServerUser &user : _users)
        if (user.id == id)
            return user;
    return std::nullopt;
}

ServerUser UserStore::add(const QString &email, const QString &name, const QByteArray &password)
{
    QMutexLocker locked(&_mutex);
    const auto lock = _file.lock();
    // Read without asking whether the file changed, so that the duplicate test and the next id
    // rest on what is on disk under the lock.
    readLocked();
    const QString trimmed = email.trimmed();
    if (!plausibleEmail(trimmed))
        throw NimbrelError(QStringLiteral("Not an e-mail address: %1").arg(trimmed));
    if (findByEmailLocked(trimmed))
        throw NimbrelError(QStringLiteral("A user with the e-mail %1 exists already").arg(trimmed));
    if (password.isEmpty())
        throw NimbrelError(QStringLiteral("The password must not be empty"));
    ServerUser user;
    // The raised counter is written by save() along with the user, so it outlives this process.
    user.id = _nextId++;
    user.email = trimmed;
    user.name = name.isEmpty() ? QString() : name;
    user.repositoryId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    setPassword(user, password);
    _users << user;
    save();
    return user;
}

std::optional<ServerUser> UserStore::remove(const QString &email)
{
    QMutexLocker locked(&_mutex);
    const auto lock = _file.lock();
    readLocked();
    const auto user = findByEmailLocked(email);
    if (!user)
        return std::nullopt;
    // Matched by the id of the copy found above, which stays valid to return once the list entry
    // is gone.
    _users.removeIf([&](const ServerUser &each) { return each.id == user->id; });
    save();
    return user;
}

std::optional<ServerUser> UserStore::changePassword(const QString &email, const QByteArray &newPassword)
{
    // Needs no account data, so it is tested before either lock is taken.
    if (newPassword.isEmpty())
        throw NimbrelError(QStringLiteral("The password must not be empty"));
    QMutexLocker locked(&_mutex);
    const auto lock = _file.lock();
    readLocked();
    // Walks the list by reference because the entry is changed in place; findByEmailLocked() would
    // give a copy, and save() would then write the old hash.
    for (ServerUser &user : _users) {
        if (normalizedEmail(user.email) != normalizedEmail(email))
            continue;
        setPassword(user, newPassword);
        save();
        return user;
    }
    return std::nullopt;
}

// Sets salt, count and hash together, as a hash can be checked only with the two values it was
// made from.
void UserStore::setPassword(ServerUser &user, const QByteArray &password)
{
    user.salt = ServerCrypto::randomBytes(16);
    user.iterations = passwordIterations;
    user.passwordHash = ServerCrypto::pbkdf2Sha256(password, user.salt, user.iterations);
}

bool UserStore::passwordMatches(const std::optional<ServerUser> &user, const QByteArray &password)
{
    if (!user) {
        // Hash anyway, so that the reply time does not tell whether the e-mail exists.
        static const QByteArray decoySalt = ServerCrypto::randomBytes(16);
        ServerCrypto::pbkdf2Sha256(password, decoySalt, passwordIterations);
        return false;
    }
    // Uses the count stored with the user, not the current constant, so hashes made with another
    // count still match after passwordIterations changes.
    const QByteArray hash = ServerCrypto::pbkdf2Sha256(password, user->salt, user->iterations);
    return ServerCrypto::constantTimeEquals(hash, user->passwordHash);
}

// Writes the whole list, not one change, so the caller must hold _mutex and the file's lock and
// have read the file under that lock; otherwise another process's accounts would be lost.
void UserStore::save() const
{
    OrderedJson users = OrderedJson::array();
    for (const ServerUser &user : _users) {
        OrderedJson item = OrderedJson::object();
        item["id"] = user.id;
        item["email"] = toStdString(user.email);
        item["name"] = user.name.isNull() ? OrderedJson() : OrderedJson(toStdString(user.name));
        item["repositoryId"] = toStdString(user.repositoryId);
        OrderedJson password = OrderedJson::object();
        password["algorithm"] = "pbkdf2-hmac-sha256";
        password["iterations"] = user.iterations;
        password["salt"] = user.salt.toBase64().toStdString();
        password["hash"] = user.passwordHash.toBase64().toStdString();
        item["password"] = password;
        users.push_back(item);
    }
    OrderedJson root = OrderedJson::object();
    root["nextId"] = _nextId;
    root["users"] = users;
    // Asked before the write, since afterwards the file exists either way. Only a newly made file
    // is then limited to its owner, and permissions set on an existing one are left alone.
    const bool existed = QFileInfo::exists(_file.path());
    writeFileAtomically(_file.path(), dumpCompactJson(root));
    if (!existed) // later atomic writes keep these permissions
        QFile::setPermissions(_file.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
