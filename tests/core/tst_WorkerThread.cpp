// Work off the UI thread: failures come back to the awaiting task as thrown, changes to files keep
// the order they were started in, and only the latest of a kind of work counts.
#include "core/util/Error.h"
#include "core/util/WorkerThread.h"

#include "AwaitTask.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace {
// A failure of a kind of its own, as the sync and storage code define them.
class Refused : public NimbrelError {
public:
    using NimbrelError::NimbrelError;
};

enum class Thrown { own, derived, library };

int failing(Thrown kind)
{
    switch (kind) {
    case Thrown::own:
        throw NimbrelError(QStringLiteral("Cannot read a.md"));
    case Thrown::derived:
        throw Refused(QStringLiteral("Refused: a.md"));
    case Thrown::library:
        throw std::out_of_range("index 3 out of range");
    }
    return 0;
}

void failingWithoutResult(Thrown kind)
{
    failing(kind);
}

// Appends name to order once its work, started with onDiskThread, has ended.
QCoro::Task<> noteWhenDone(QCoro::Task<> work, QString name, std::shared_ptr<QStringList> order)
{
    co_await work;
    order->append(name);
}
} // namespace

Q_DECLARE_METATYPE(Thrown)

class TestWorkerThread : public QObject {
    Q_OBJECT
private slots:
    void aWorkersFailureReachesTheAwaitingTaskAsThrown_data()
    {
        QTest::addColumn<Thrown>("kind");
        QTest::addColumn<bool>("withResult");
        QTest::addColumn<QString>("message");
        QTest::newRow("NimbrelError") << Thrown::own << true << "Cannot read a.md";
        QTest::newRow("a type derived from it") << Thrown::derived << true << "Refused: a.md";
        QTest::newRow("a library's exception") << Thrown::library << true << "index 3 out of range";
        QTest::newRow("from work without a result") << Thrown::derived << false << "Refused: a.md";
    }
    void aWorkersFailureReachesTheAwaitingTaskAsThrown()
    {
        QFETCH(Thrown, kind);
        QFETCH(bool, withResult);
        QFETCH(QString, message);
        try {
            if (withResult)
                awaitTask(onWorkerThread(&failing, kind));
            else
                awaitTask(onDiskThread(&failingWithoutResult, kind));
            QFAIL("the failure was lost");
        } catch (const Refused &error) {
            QCOMPARE(kind, Thrown::derived);
            QCOMPARE(error.message(), message);
        } catch (const NimbrelError &error) {
            QCOMPARE(kind, Thrown::own);
            QCOMPARE(error.message(), message);
        } catch (const std::out_of_range &error) {
            QCOMPARE(kind, Thrown::library);
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }

    void workOnTheDiskThreadRunsAndResumesInTheOrderStarted()
    {
        auto firstEnded = std::make_shared<std::atomic<bool>>(false);
        auto secondSawFirstEnded = std::make_shared<std::atomic<bool>>(false);
        const auto first = [firstEnded] {
            // Long enough that a second thread would start the second work meanwhile.
            QThread::msleep(100);
            firstEnded->store(true);
        };
        const auto second = [firstEnded, secondSawFirstEnded] { secondSawFirstEnded->store(firstEnded->load()); };
        auto order = std::make_shared<QStringList>();
        QCoro::Task<> one = noteWhenDone(onDiskThread(first), QStringLiteral("first"), order);
        QCoro::Task<> two = noteWhenDone(onDiskThread(second), QStringLiteral("second"), order);
        awaitTask(std::move(two));
        awaitTask(std::move(one));
        QVERIFY(secondSawFirstEnded->load());
        QCOMPARE(*order, (QStringList{"first", "second"}));
    }

    void onlyTheLatestRunYieldsItsResult()
    {
        // Each run waits at the gate, so it is still running when the next one starts.
        auto gate = std::make_shared<QSemaphore>();
        const auto answer = [gate](int value) {
            gate->acquire();
            return value;
        };
        LatestOnly latest;
        QCoro::Task<std::optional<int>> older = latest.run(answer, 1);
        QCoro::Task<std::optional<int>> newer = latest.run(answer, 2);
        gate->release(2);
        QVERIFY(!awaitTask(std::move(older)));
        QCOMPARE(awaitTask(std::move(newer)).value_or(0), 2);

        QCoro::Task<std::optional<int>> dropped = latest.run(answer, 3);
        latest.dropRunning();
        gate->release();
        QVERIFY(!awaitTask(std::move(dropped)));

        // A run that ends after its owner went yields nothing (the owner's members are gone).
        auto owner = std::make_unique<LatestOnly>();
        QCoro::Task<std::optional<int>> orphan = owner->run(answer, 4);
        owner.reset();
        gate->release();
        QVERIFY(!awaitTask(std::move(orphan)));
    }
};

QTEST_GUILESS_MAIN(TestWorkerThread)
#include "tst_WorkerThread.moc"
