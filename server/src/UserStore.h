#pragma once

#include "SharedDataFile.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

// One account of the server. Only a salted slow hash of the password is kept.
struct ServerUser {
    qint64 id = 0;
    QString email;
    QString name; // null when the user has none
    QString repositoryId;
    QByteArray salt;
    int iterations = 0;
    QByteArray passwordHash;
};

// The accounts, kept in "users.json" of the data folder. The serving process only reads the
// file (reloading it when another process replaced it); the user commands write it, each change
// under the file's lock. Safe on any thread.
class UserStore {
public:
    static constexpr int passwordIterations = 210000;

    explicit UserStore(const QString &dataDir);

    // Reads the file again when it changed since the last read. Throws NimbrelError when it is
    // not a valid user file, so that a damaged file is never overwritten.
    void reload();

    QList<ServerUser> users() const;
    std::optional<ServerUser> findByEmail(const QString &email) const;
    std::optional<ServerUser> findById(qint64 id) const;

    // Adds a user with a new repository id and writes the file. Throws NimbrelError when the
    // e-mail is taken or malformed or the password is empty.
    ServerUser add(const QString &email, const QString &name, const QByteArray &password);
    // Removes the user of that e-mail and writes the file; none when there is none.
    std::optional<ServerUser> remove(const QString &email);
    // Gives the user of that e-mail a new password (a new salt and hash), keeping the id and the
    // repository, and writes the file; none when there is no such user. Throws NimbrelError when
    // the password is empty.
    std::optional<ServerUser> changePassword(const QString &email, const QByteArray &newPassword);

    // Whether the password is the user's. No user (an unknown e-mail) costs the same hashing
    // time and never matches. Safe on any thread; throws NimbrelError when hashing fails.
    static bool passwordMatches(const std::optional<ServerUser> &user, const QByteArray &password);

private:
    void readLocked();
    std::optional<ServerUser> findByEmailLocked(const QString &email) const;
    static void setPassword(ServerUser &user, const QByteArray &password);
    void save() const;

    SharedDataFile _file;
    mutable QMutex _mutex;
    qint64 _nextId = 1;
    QList<ServerUser> _users;
};
