#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

// Counts login attempts per client address and per account (by its e-mail as typed, whether or
// not such an account exists) in fixed windows, and says how long a client must wait once
// either has used up its attempts. A login that succeeds does not count.
class LoginThrottle {
public:
    LoginThrottle(int perAddress, int perAccount, int windowSeconds);

    // 0 when the attempt may go ahead (it is then counted), otherwise the seconds to wait.
    int admit(const QString &address, const QString &account);
    // Takes back the attempt of a login that succeeded.
    void succeeded(const QString &address, const QString &account);

private:
    struct Window {
        qint64 start = 0; // ms on _clock
        int attempts = 0;
    };
    Window &windowOf(QHash<QString, Window> &windows, const QString &key, qint64 now);
    int secondsLeft(const Window &window, qint64 now) const;
    void dropExpired(qint64 now);

    int _perAddress;
    int _perAccount;
    qint64 _windowMs;
    QElapsedTimer _clock;
    QHash<QString, Window> _addresses;
    QHash<QString, Window> _accounts;
};
