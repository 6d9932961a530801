#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

// Session tokens: 256-bit random values handed out at login. Only their SHA-256 hashes are
// kept, with their expiry, in "tokens.json" of the data folder.
class TokenStore {
public:
    // What time it is, in UTC; tests pass their own clock.
    using Clock = std::function<QDateTime()>;

    TokenStore(const QString &dataDir, int lifetimeDays, Clock clock = &QDateTime::currentDateTimeUtc);

    // Reads the file; expired tokens are dropped. Throws NimbrelError when it cannot be read.
    void load();

    // A new token for the user, saved before it is returned.
    QString issue(qint64 userId);
    // The user of a token that exists and has not expired.
    std::optional<qint64> userOf(const QString &token) const;

private:
    struct Record {
        qint64 userId = 0;
        QDateTime expires;
    };
    void save() const;
    static QByteArray hashOf(const QString &token);

    QString _path;
    int _lifetimeDays;
    Clock _clock;
    QHash<QByteArray, Record> _records; // key: hex SHA-256 of the token
};
