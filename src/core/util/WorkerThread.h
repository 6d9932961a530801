#pragma once

#include <QCoroTask>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// The one way to run work off the UI thread:
//
//     const auto read = [file] { return readState(file); };
//     QCoro::Task<DiskState> reading = onWorkerThread(read);
//     const DiskState state = co_await reading;
//
// GCC 12 destroys the temporaries of a co_await expression twice (a lambda, a brace-initialised
// value, a conditional), which corrupts the heap: name the function and the task first, then
// await the named task. A widget's coroutine checks that its widget still exists afterwards
// (ui/widgets/Guarded.h).

namespace workerthread_detail {
template <typename Function, typename... Arguments>
using Result = std::invoke_result_t<Function, const std::decay_t<Arguments> &...>;

// Resumes the awaiting coroutine from the event loop once the future has finished, even when it
// finished already: never inside the call that started the work, which may be in the middle of
// something (a model's row change) that the result must not interrupt.
template <typename T> struct Finished {
    QFuture<T> future;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto *watcher = new QFutureWatcher<T>;
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, waiting] {
            watcher->deleteLater();
            waiting.resume();
        });
        watcher->setFuture(future);
    }
    T await_resume() { return future.result(); }
};

template <typename Function, typename... Arguments, typename R = Result<Function, Arguments...>>
QCoro::Task<R> runOn(QThreadPool *pool, Function function, Arguments... arguments)
{
    // QFuture carries only QExceptions; any other exception travels beside the result.
    struct Outcome {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };
    QFuture<Outcome> running = QtConcurrent::run(pool, [function, arguments...]() -> Outcome {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<R>)
                function(arguments...);
            else
                outcome.value.emplace(function(arguments...));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Finished<Outcome> finished{running};
    Outcome outcome = co_await finished;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome.value);
}

// The one thread of onDiskThread.
QThreadPool *diskThread();
} // namespace workerthread_detail

// Runs function(arguments...) on a worker thread of the global pool and resumes the awaiting
// task on its own thread with the result. The function and the arguments are copied. An
// exception thrown by the function is thrown again in the awaiting task, as it was thrown.
template <typename Function, typename... Arguments>
QCoro::Task<workerthread_detail::Result<Function, Arguments...>> onWorkerThread(Function function,
                                                                                Arguments... arguments)
{
    return workerthread_detail::runOn(QThreadPool::globalInstance(), std::move(function), std::move(arguments)...);
}

// onWorkerThread for changes to the user's files (saves, renames, moves, deletes) and for reads
// that must see them: one thread runs them one after another in the order they were started,
// and their awaiting tasks resume in that order too. A save followed by a rename reaches the
// disk, and then sync, in that order, as the user did them.
template <typename Function, typename... Arguments>
QCoro::Task<workerthread_detail::Result<Function, Arguments...>> onDiskThread(Function function, Arguments... arguments)
{
    return workerthread_detail::runOn(workerthread_detail::diskThread(), std::move(function), std::move(arguments)...);
}

// Waits until everything started on the disk thread has ended, for a read on the UI thread that
// must see the user's last save. Brief: it waits only for changes already under way.
void waitForDiskThread();

// Work where only the latest start counts: a listing restarted while the last one runs, a file
// checked again before the last check answered. run() yields the result, or nothing when a
// later run() of the same LatestOnly started meanwhile (or the LatestOnly was dropped).
class LatestOnly {
public:
    LatestOnly() = default;
    LatestOnly(const LatestOnly &) = delete;
    LatestOnly &operator=(const LatestOnly &) = delete;
    ~LatestOnly() { dropRunning(); }

    template <typename Function, typename... Arguments,
              typename Result = workerthread_detail::Result<Function, Arguments...>>
        requires(!std::is_void_v<Result>)
    QCoro::Task<std::optional<Result>> run(Function function, Arguments... arguments)
    {
        // The counter outlives this object, so a run that ends after it is gone sees that it is stale.
        const std::shared_ptr<quint64> latest = _latest;
        const quint64 mine = ++*latest;
        QCoro::Task<Result> working = onWorkerThread(std::move(function), std::move(arguments)...);
        Result result = co_await working;
        if (*latest != mine)
            co_return std::nullopt;
        co_return std::optional<Result>(std::move(result));
    }

    // Makes every run started so far stale.
    void dropRunning() { ++*_latest; }

private:
    std::shared_ptr<quint64> _latest = std::make_shared<quint64>(0);
};
