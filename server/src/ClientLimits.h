#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <mutex>
#include <utility>

// Who a request comes from: the peer, or behind a trusted proxy the right-most address of
// X-Forwarded-For that is not itself a trusted proxy.
class ClientAddress {
public:
    using Subnet = std::pair<QHostAddress, int>; // as ServerOptions::trustedProxies holds them
    // A CIDR ("10.0.0.0/8", "::1/128") or a single address; false when text is neither.
    static bool parseSubnet(const QString &text, Subnet *subnet);

    explicit ClientAddress(QList<Subnet> trusted = {}) : _trusted(std::move(trusted)) {}
    bool isTrusted(const QHostAddress &address) const;
    // forwardedFor: every X-Forwarded-For value joined with commas, empty without one.
    QHostAddress of(const QHostAddress &peer, const QByteArray &forwardedFor) const;

private:
    QList<Subnet> _trusted;
};

// Request-rate buckets by key (a client address, a user): each key may send rate requests a
// second on average and twice that in a burst. Thread-safe.
class RateLimit {
public:
    explicit RateLimit(int perSecond) : _perSecond(perSecond) { _clock.start(); }
    // Takes one request from key's bucket; false when it is empty. A rate of 0 admits all.
    bool admit(const QString &key);

private:
    struct Bucket {
        double tokens = 0;
        qint64 lastMs = 0;
    };
    int _perSecond;
    std::mutex _lock;
    QElapsedTimer _clock;
    QHash<QString, Bucket> _buckets;
};

// A line for each kind of refusal, at most one a second: a flood of them writes a line with how
// many there were, not one per refusal. Thread-safe.
class RefusalLog {
public:
    void note(const QString &kind);

private:
    struct Entry {
        qint64 lastMs = -1000000;
        int suppressed = 0;
    };
    std::mutex _lock;
    QElapsedTimer _clock;
    QHash<QString, Entry> _entries;
};
