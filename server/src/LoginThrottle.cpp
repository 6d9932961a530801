#include "LoginThrottle.h"

#include <cmath>

namespace {
using std::chrono::milliseconds;

// An account's failures count half after this long, so a delay fades once guessing stops.
constexpr milliseconds failureHalfLife{60000};
// How long an address is remembered as one that failed for an account.
constexpr milliseconds pairMemory{15 * 60000};
// Entries are swept out of the tables when they hold more than this, and again whenever they
// have doubled since: made-up e-mails cannot grow memory without end, and a sweep costs little.
constexpr qsizetype firstSweep = 10000;

QString accountKey(const QString &email) { return email.trimmed().toCaseFolded(); }

QString addressKey(const QHostAddress &from)
{
    bool isV4 = false;
    const quint32 v4 = from.toIPv4Address(&isV4); // also for ::ffff:a.b.c.d
    if (isV4)
        return QHostAddress(v4).toString();
    if (from.protocol() != QAbstractSocket::IPv6Protocol)
        return from.toString();
    Q_IPV6ADDR network = from.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        network[i] = 0;
    return QHostAddress(network).toString() + QStringLiteral("/64");
}

QString pairKey(const QString &email, const QHostAddress &from)
{
    return accountKey(email) + QLatin1Char('\n') + addressKey(from);
}
} // namespace

LoginThrottle::LoginThrottle(int perAddress, int perAccount, int windowSeconds, Clock clock)
    : _perAddress(perAddress), _perAccount(perAccount), _window(milliseconds(qint64(windowSeconds) * 1000)),
      _clock(std::move(clock)), _sweepAbove(firstSweep)
{
}

milliseconds LoginThrottle::steadyClock()
{
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

double LoginThrottle::fadedFailures(const Account &account, milliseconds now) const
{
    return account.failures * std::exp2(-double((now - account.last).count()) / double(failureHalfLife.count()));
}

milliseconds LoginThrottle::delayFor(const QString &email, const QHostAddress &from) const
{
    const milliseconds now = _clock();
    QMutexLocker locked(&_mutex);
    milliseconds delay{0};
    const auto address = _addresses.constFind(addressKey(from));
    if (address != _addresses.constEnd() && address->failures >= _perAddress && now - address->start < _window)
        delay = address->start + _window - now;
    const auto pair = _failedPairs.constFind(pairKey(email, from));
    const auto account = _accounts.constFind(accountKey(email));
    if (pair == _failedPairs.constEnd() || now - *pair >= pairMemory || account == _accounts.constEnd())
        return delay;
    const double beyond = std::round(fadedFailures(*account, now)) - _perAccount;
    if (beyond < 0)
        return delay;
    // 250 ms at the first failure past the free ones, doubling up to the longest delay.
    const double wanted = double(firstDelay.count()) * std::exp2(qMin(beyond, 16.0));
    return qMax(delay, milliseconds(qint64(qMin(wanted, double(longestDelay.count())))));
}

void LoginThrottle::recordFailure(const QString &email, const QHostAddress &from)
{
    const milliseconds now = _clock();
    QMutexLocker locked(&_mutex);
    if (_accounts.size() + _addresses.size() + _failedPairs.size() > _sweepAbove)
        sweep(now);
    Account &account = _accounts[accountKey(email)];
    account.failures = fadedFailures(account, now) + 1;
    account.last = now;
    AddressWindow &address = _addresses[addressKey(from)];
    if (address.failures == 0 || now - address.start >= _window)
        address = AddressWindow{now, 0};
    ++address.failures;
    _failedPairs.insert(pairKey(email, from), now);
}

void LoginThrottle::recordSuccess(const QString &email, const QHostAddress &from)
{
    QMutexLocker locked(&_mutex);
    _failedPairs.remove(pairKey(email, from));
}

void LoginThrottle::sweep(milliseconds now)
{
    _accounts.removeIf([&](const auto &it) { return fadedFailures(it.value(), now) < 0.5; });
    _addresses.removeIf([&](const auto &it) { return now - it.value().start >= _window; });
    _failedPairs.removeIf([&](const auto &it) { return now - it.value() >= pairMemory; });
    _sweepAbove = qMax(firstSweep, 2 * (_accounts.size() + _addresses.size() + _failedPairs.size()));
}
