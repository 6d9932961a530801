// A coroutine that waits through guarded() goes on only while its context object lives: once
// the context is gone, nothing after the co_await runs (not even its error handler), the
// coroutine still unwinds, and nobody hears of it.
#include "ui/widgets/Guarded.h"

#include "CapturedOutput.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"

#include <QCoroSignal>
#include <QtTest>

// What a task waits for: opens when the test says so.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

namespace {
struct Trace {
    bool resumed = false;
    bool caught = false;
    bool unwound = false;
    int value = 0;
};

// Notes its frame's end, however the coroutine ends.
struct UnwindMark {
    Trace &trace;
    ~UnwindMark() { trace.unwound = true; }
};

QCoro::Task<int> answerWhenOpened(Gate *gate, bool fails)
{
    co_await qCoro(gate, &Gate::opened);
    if (fails)
        throw NimbrelError(QStringLiteral("the server went away"));
    co_return 42;
}

QCoro::Task<int> answerAtOnce()
{
    co_return 42;
}

// A widget's coroutine as they are written: work after the co_await and an error handler that
// both touch the context.
QCoro::Task<> waitFor(QObject *context, Gate *gate, bool fails, Trace *trace)
{
    const UnwindMark mark{*trace};
    try {
        QCoro::Task<int> answer = answerWhenOpened(gate, fails);
        trace->value = co_await guarded(context, answer);
        trace->resumed = true;
        context->setObjectName(QStringLiteral("resumed"));
    } catch (const std::exception &) {
        trace->caught = true;
        context->setObjectName(QStringLiteral("caught"));
    }
}
} // namespace

class TestGuarded : public QObject {
    Q_OBJECT
private slots:
    void resumesOnlyWhileTheContextLives_data()
    {
        QTest::addColumn<bool>("contextGone");
        QTest::addColumn<bool>("fails");
        QTest::newRow("alive, answers") << false << false;
        QTest::newRow("alive, fails") << false << true;
        QTest::newRow("gone, answers") << true << false;
        QTest::newRow("gone, fails") << true << true;
    }
    void resumesOnlyWhileTheContextLives()
    {
        QFETCH(bool, contextGone);
        QFETCH(bool, fails);
        Gate gate;
        Trace trace;
        auto context = std::make_unique<QObject>();
        CapturedOutput output;
        runDetached(waitFor(context.get(), &gate, fails, &trace), QStringLiteral("test"));
        QVERIFY(!trace.resumed && !trace.unwound);
        if (contextGone)
            context.reset();
        emit gate.opened();

        QTRY_VERIFY(trace.unwound);
        QCOMPARE(trace.resumed, !contextGone && !fails);
        QCOMPARE(trace.caught, !contextGone && fails);
        QCOMPARE(trace.value, trace.resumed ? 42 : 0);
        if (!contextGone)
            QCOMPARE(context->objectName(), fails ? QStringLiteral("caught") : QStringLiteral("resumed"));
        // An abandoned coroutine is no error to report.
        QCOMPARE(output.lines(), QStringList());
    }

    void aTaskThatAlreadyEndedIsNotWaitedFor()
    {
        QObject context;
        QCoro::Task<int> answer = answerAtOnce();
        QVERIFY(answer.isReady());
        const auto immediately = [](QObject *context, QCoro::Task<int> answer) -> QCoro::Task<int> {
            co_return co_await guarded(context, answer);
        };
        QCoro::Task<int> outcome = immediately(&context, std::move(answer));
        QVERIFY(outcome.isReady());
        QCOMPARE(QCoro::waitFor(std::move(outcome)), 42);
    }
};

QTEST_GUILESS_MAIN(TestGuarded)
#include "tst_Guarded.moc"
