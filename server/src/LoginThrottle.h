#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>

#include <chrono>
#include <functional>

// How long a login must wait before its password is checked, so that guessing is slow while
// nobody can shut an account's owner out:
// - per account (by its e-mail as typed, whether or not such an account exists): past a few
//   failures, a delay that doubles with each further failure up to a few seconds, and fades as
//   the failures age. It applies only to addresses that failed for that account themselves, so
//   the right password from an address that never failed is never delayed by a flood from others;
// - per client address: past a cap of failures within a window, every login from it waits for
//   the window to end. Only this cap gives waits longer than longestDelay: for those the caller
//   answers 429 with Retry-After instead of holding the connection.
// IPv6 clients count by their /64 network, which one client commonly holds whole. Safe on any
// thread.
class LoginThrottle {
public:
    using Clock = std::function<std::chrono::milliseconds()>; // any steady origin
    static constexpr std::chrono::milliseconds firstDelay{250};
    static constexpr std::chrono::milliseconds longestDelay{4000};

    // perAddress failures per address within windowSeconds; perAccount failures before the
    // account's delay starts.
    LoginThrottle(int perAddress, int perAccount, int windowSeconds, Clock clock = steadyClock);

    std::chrono::milliseconds delayFor(const QString &email, const QHostAddress &from) const;
    void recordFailure(const QString &email, const QHostAddress &from);
    // The address has proven itself for the account; the failures stay counted for the cap.
    void recordSuccess(const QString &email, const QHostAddress &from);

    static std::chrono::milliseconds steadyClock();

private:
    struct Account {
        double failures = 0; // fading: halves every failureHalfLife
        std::chrono::milliseconds last{0};
    };
    struct AddressWindow {
        std::chrono::milliseconds start{0};
        int failures = 0;
    };
    double fadedFailures(const Account &account, std::chrono::milliseconds now) const;
    void sweep(std::chrono::milliseconds now);

    int _perAddress;
    int _perAccount;
    std::chrono::milliseconds _window;
    Clock _clock;
    mutable QMutex _mutex;
    QHash<QString, Account> _accounts;
    QHash<QString, AddressWindow> _addresses;
    QHash<QString, std::chrono::milliseconds> _failedPairs; // account and address: the last failure
    qsizetype _sweepAbove;
};
