#pragma once

#include "SharedDataFile.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

// One session as it may be shown: a handle that names it without being it, and its end.
struct TokenInfo {
    QString id; // the first characters of the token's stored SHA-256 in hex
    QDateTime expires;
};

// Session tokens: 256-bit random values handed out at login. Only their SHA-256 hashes are
// kept, with their users and expiry, in "tokens.json" of the data folder, which the serving
// process and the user commands both write. Safe on any thread.
class TokenStore {
public:
    // What time it is, in UTC; tests pass their own clock.
    using Clock = std::function<QDateTime()>;
    // The length of a session's handle: enough to tell a user's sessions apart, far too little
    // to guess the token from.
    static constexpr qsizetype idLength = 12;

    TokenStore(const QString &dataDir, int lifetimeDays, Clock clock = &QDateTime::currentDateTimeUtc);

    // Reads the file; expired tokens are dropped. Throws NimbrelError when it cannot be read.
    void load();
    // The same, only when another process replaced the file since it was last read or written
    // here; cheap enough for every request. The tokens stay as they were when it throws.
    void reload();

    // A new token for the user, saved before it is returned. Throws NimbrelError when the file
    // cannot be written.
    QString issue(qint64 userId);
    // The user of a token that exists and has not expired.
    std::optional<qint64> userOf(const QString &token) const;

    // The user's sessions that have not expired, the soonest to end first.
    QList<TokenInfo> tokensOf(qint64 userId) const;
    // Each ends sessions and saves at once (throwing NimbrelError when that fails): one token,
    // whether it existed; every session of a user, how many there were; one session of a user
    // by its handle, whether there was one.
    bool revoke(const QString &token);
    int revokeAllOf(qint64 userId);
    bool revokeById(qint64 userId, const QString &id);

private:
    struct Record {
        qint64 userId = 0;
        QDateTime expires;
    };
    using Records = QHash<QByteArray, Record>; // key: hex SHA-256 of the token

    // Under the lock file, on the file as it is now: change edits the records and says how many
    // it changed; they are written back when that is more than none.
    int update(const std::function<int(Records &)> &change);
    void readLocked();
    void write(const Records &records) const;
    static QByteArray hashOf(const QString &token);

    SharedDataFile _file;
    int _lifetimeDays;
    Clock _clock;
    mutable QMutex _mutex;
    Records _records;
};
