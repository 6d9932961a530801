#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <utility>

// What a widget's coroutine is left with when its widget went away while it waited. It is no
// std::exception on purpose: no `catch (const std::exception &)` of the abandoned coroutine runs
// (its handlers touch the widget too), the coroutine's frame unwinds to its end, and the task
// that runDetached started drops it without a word.
struct ContextGone {};

// The one way a widget's coroutine waits for a task:
//
//     QCoro::Task<LoginResponse> login = _auth->login(email, password, url);
//     const LoginResponse response = co_await guarded(this, login);
//
// It resumes the coroutine with the task's result, or its exception, while context still
// exists; once context is gone it resumes it with ContextGone instead, so no code after the
// co_await runs on a deleted widget. The task itself runs to its end either way. The task is a
// named local of the waiting coroutine (GCC 12 destroys temporaries held across a co_await twice).
template <typename T> class Guarded {
public:
    Guarded(QObject *context, QCoro::Task<T> &task) : _context(context), _inner(std::as_const(task).operator co_await())
    {
    }

    bool await_ready() const noexcept { return _inner.await_ready(); }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { _inner.await_suspend(waiting); }
    T await_resume()
    {
        if (!_context)
            throw ContextGone{};
        return _inner.await_resume();
    }

private:
    QPointer<QObject> _context;
    decltype(std::declval<const QCoro::Task<T> &>().operator co_await()) _inner;
};

template <typename T> Guarded<T> guarded(QObject *context, QCoro::Task<T> &task) { return Guarded<T>(context, task); }

// Waits for a task that belongs to another widget, from code that goes on whether or not that
// widget lives: the task's result, or fallback once its widget went away while it ran.
template <typename T> QCoro::Task<T> unlessGone(QCoro::Task<T> task, T fallback)
{
    try {
        co_return co_await task;
    } catch (const ContextGone &) {
    }
    co_return fallback;
}

inline QCoro::Task<> unlessGone(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (const ContextGone &) {
    }
}
