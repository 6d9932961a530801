#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// QCoro::waitFor never returns when the awaited task throws (QCoro 0.8): its event loop is only
// left on success. awaitTask runs the task to its end in a local event loop and rethrows what
// it threw, so tests can check failures with QVERIFY_THROWS_EXCEPTION.
namespace awaittask_detail {
template <typename T>
QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr &error)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<> catchingVoid(QCoro::Task<> task, std::exception_ptr &error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
}
} // namespace awaittask_detail

template <typename T> T awaitTask(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(awaittask_detail::catchingVoid(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value = QCoro::waitFor(awaittask_detail::catching(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}
