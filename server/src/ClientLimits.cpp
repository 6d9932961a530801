/*
 * Works out which address a request counts for, and limits requests and log lines by key.
 * ClientAddress believes forwarded addresses only as far as trusted proxies vouch for them.
 * RateLimit keeps a token bucket for each key, refilled from the elapsed time when that key is
 * next seen. RefusalLog holds back repeated lines of a kind and counts them for the next one
 * written.
 */
#include "ClientLimits.h"

#include "RequestLog.h"

#include <algorithm>

bool ClientAddress::parseSubnet(const QString &text, Subnet *subnet)
{
    const QPair<QHostAddress, int> parsed = QHostAddress::parseSubnet(text);
    if (!parsed.first.isNull()) {
        *subnet = {parsed.first, parsed.second};
        return true;
    }
    const QHostAddress single(text);
    if (single.isNull())
        return false;
    *subnet = {single, single.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
    return true;
}

bool ClientAddress::isTrusted(const QHostAddress &address) const
{
    return std::any_of(_trusted.begin(), _trusted.end(),
                       [&](const Subnet &subnet) { return address.isInSubnet(subnet.first, subnet.second); });
}

QHostAddress ClientAddress::of(const QHostAddress &peer, const QByteArray &forwardedFor) const
{
    if (forwardedFor.isEmpty() || !isTrusted(peer))
        return peer;
    const QList<QByteArray> hops = forwardedFor.split(',');
    for (auto hop = hops.crbegin(); hop != hops.crend(); ++hop) {
        const QHostAddress address(QString::fromLatin1(hop->trimmed()));
        if (address.isNull())
            return peer; // a hop we cannot read: whatever lies left of it is the client's own word
        if (!isTrusted(address))
            return address;
    }
    return peer;
}

bool RateLimit::admit(const QString &key)
{
    if (_perSecond <= 0)
        return true;
    const double burst = 2.0 * _perSecond;
    const std::lock_guard lock(_lock);
    const qint64 now = _clock.elapsed();
    if (_buckets.size() > 100000) {
        // Forget the keys whose buckets have filled up again: they start full anyway.
        for (auto it = _buckets.begin(); it != _buckets.end();)
            it = it->tokens + double(now - it->lastMs) * _perSecond / 1000.0 >= burst ? _buckets.erase(it) : ++it;
    }
    auto found = _buckets.find(key);
    if (found == _buckets.end())
        found = _buckets.insert(key, Bucket{burst, now});
    Bucket &bucket = *found;
    // At 5 a second the burst is 10 and 300 ms add 1.5 tokens; the cap keeps a long pause from
    // saving up more.
    bucket.tokens = std::min(burst, bucket.tokens + double(now - bucket.lastMs) * _perSecond / 1000.0);
    bucket.lastMs = now;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

void RefusalLog::note(const QString &kind)
{
    const std::lock_guard lock(_lock);
    if (!_clock.isValid())
        _clock.start();
    Entry &entry = _entries[kind];
    const qint64 now = _clock.elapsed();
    // A new entry's lastMs lies far in the past, so a kind's first refusal is written at once.
    // Held-back ones are reported only when another arrives a second or more after the last line.
    if (now - entry.lastMs < 1000) {
        ++entry.suppressed;
        return;
    }
    RequestLog::line(entry.suppressed > 0
                         ? QStringLiteral("Refused: %1 (and %2 more like it)").arg(kind).arg(entry.suppressed)
                         : QStringLiteral("Refused: %1").arg(kind));
    entry.lastMs = now;
    entry.suppressed = 0;
}
