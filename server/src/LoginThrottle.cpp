#include "LoginThrottle.h"

namespace {
// Past this many tracked keys, ended windows are swept out, so that made-up e-mails cannot grow memory without end.
constexpr qsizetype sweepAbove = 10000;

QString accountKey(const QString &account) { return account.trimmed().toCaseFolded(); }
} // namespace

LoginThrottle::LoginThrottle(int perAddress, int perAccount, int windowSeconds)
    : _perAddress(perAddress), _perAccount(perAccount), _windowMs(qint64(windowSeconds) * 1000)
{
    _clock.start();
}

LoginThrottle::Window &LoginThrottle::windowOf(QHash<QString, Window> &windows, const QString &key, qint64 now)
{
    Window &window = windows[key];
    if (window.attempts == 0 || now - window.start >= _windowMs)
        window = Window{now, 0};
    return window;
}

int LoginThrottle::secondsLeft(const Window &window, qint64 now) const
{
    return int(qMax<qint64>(1, (window.start + _windowMs - now + 999) / 1000));
}

int LoginThrottle::admit(const QString &address, const QString &account)
{
    const qint64 now = _clock.elapsed();
    if (_addresses.size() + _accounts.size() > sweepAbove)
        dropExpired(now);
    Window &byAddress = windowOf(_addresses, address, now);
    Window &byAccount = windowOf(_accounts, accountKey(account), now);
    const int wait = qMax(byAddress.attempts >= _perAddress ? secondsLeft(byAddress, now) : 0,
                          byAccount.attempts >= _perAccount ? secondsLeft(byAccount, now) : 0);
    if (wait > 0)
        return wait;
    ++byAddress.attempts;
    ++byAccount.attempts;
    return 0;
}

void LoginThrottle::succeeded(const QString &address, const QString &account)
{
    for (auto [windows, key] : {std::pair{&_addresses, address}, std::pair{&_accounts, accountKey(account)}}) {
        const auto it = windows->find(key);
        if (it != windows->end() && it->attempts > 0)
            --it->attempts;
    }
}

void LoginThrottle::dropExpired(qint64 now)
{
    for (QHash<QString, Window> *windows : {&_addresses, &_accounts})
        windows->removeIf([&](const auto &it) { return now - it.value().start >= _windowMs; });
}
