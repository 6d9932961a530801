// The login throttle's policy on a clock the test moves: delays per account for the addresses
// that failed, never for one that did not, and a cap per address.
#include "LoginThrottle.h"

#include <QtTest>

using std::chrono::milliseconds;
using namespace std::chrono_literals;

namespace {
const QString account = QStringLiteral("ann@example.org");
const QHostAddress honest(QStringLiteral("198.51.100.7"));

QHostAddress attacker(int i)
{
    return QHostAddress(QStringLiteral("203.0.%1.%2").arg(i / 250).arg(i % 250 + 1));
}
} // namespace

class TestLoginThrottle : public QObject {
    Q_OBJECT
private:
    milliseconds _now{1000000};
    // 30 failures per address in 300 s; delays past 5 failures of an account.
    std::unique_ptr<LoginThrottle> _throttle;

    void fail(const QHostAddress &from, int times = 1, const QString &email = account)
    {
        for (int i = 0; i < times; ++i)
            _throttle->recordFailure(email, from);
    }

private slots:
    void init()
    {
        _now = milliseconds(1000000);
        _throttle = std::make_unique<LoginThrottle>(30, 5, 300, [this] { return _now; });
    }

    // The flood of a spread-out attack: it delays the attackers, never the owner.
    void floodFromManyAddressesLeavesAnAddressThatNeverFailedAlone()
    {
        for (int i = 0; i < 250; ++i)
            fail(attacker(i), 5);
        QCOMPARE(_throttle->delayFor(account, honest), 0ms);
        QCOMPARE(_throttle->delayFor(account.toUpper(), attacker(7)), LoginThrottle::longestDelay);
        // Another account is untouched, even for the attackers.
        QCOMPARE(_throttle->delayFor("bob@example.org", attacker(7)), 0ms);
        // Having failed once, the owner waits too, but only as long as any address does, and
        // is never refused.
        fail(honest);
        QCOMPARE(_throttle->delayFor(account, honest), LoginThrottle::longestDelay);
        // A success from there proves the address again.
        _throttle->recordSuccess(account, honest);
        QCOMPARE(_throttle->delayFor(account, honest), 0ms);
    }

    void delayDoublesPastTheFreeFailuresAndFades()
    {
        const QHostAddress from(QStringLiteral("192.0.2.1"));
        QList<milliseconds> delays;
        for (int failures = 0; failures < 10; ++failures) {
            delays << _throttle->delayFor(account, from);
            fail(from);
        }
        const QList<milliseconds> expected{0ms, 0ms, 0ms, 0ms, 0ms, 250ms, 500ms, 1000ms, 2000ms, 4000ms};
        QCOMPARE(delays, expected);
        QCOMPARE(_throttle->delayFor(account, from), 4000ms); // at most this long
        // Failures count half after a minute: 10 become 5, the first delayed step.
        _now += 60s;
        QCOMPARE(_throttle->delayFor(account, from), 250ms);
        _now += 10min;
        QCOMPARE(_throttle->delayFor(account, from), 0ms);
    }

    void addressPastItsCapWaitsOutItsWindow()
    {
        const QHostAddress from(QStringLiteral("192.0.2.1"));
        // Guessing across accounts: no account gets a delay, the address reaches its cap.
        for (int i = 0; i < 30; ++i)
            fail(from, 1, QStringLiteral("user%1@example.org").arg(i));
        const milliseconds wait = _throttle->delayFor("new@example.org", from);
        QVERIFY(wait > LoginThrottle::longestDelay);
        QVERIFY(wait <= 300s);
        QCOMPARE(_throttle->delayFor("new@example.org", honest), 0ms);
        _now += 300s;
        QCOMPARE(_throttle->delayFor("new@example.org", from), 0ms);
    }

    // One client's addresses count as one: IPv4 also in its IPv6-mapped form, IPv6 by its /64.
    void addressesOfOneClientCountTogether_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("together");
        QTest::newRow("IPv4 and mapped") << "192.0.2.1" << "::ffff:192.0.2.1" << true;
        QTest::newRow("one /64") << "2001:db8:1:2::1" << "2001:db8:1:2:ffff::9" << true;
        QTest::newRow("two /64s") << "2001:db8:1:2::1" << "2001:db8:1:3::1" << false;
        QTest::newRow("two IPv4 neighbours") << "192.0.2.1" << "192.0.2.2" << false;
    }
    void addressesOfOneClientCountTogether()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, together);
        fail(QHostAddress(first), 15, "a@example.org");
        fail(QHostAddress(second), 15, "b@example.org");
        QCOMPARE(_throttle->delayFor("c@example.org", QHostAddress(first)) > LoginThrottle::longestDelay, together);
        // The account's delay follows the client too.
        QCOMPARE(_throttle->delayFor("a@example.org", QHostAddress(second)) > 0ms, together);
    }
};

QTEST_GUILESS_MAIN(TestLoginThrottle)
#include "tst_LoginThrottle.moc"
