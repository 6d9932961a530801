#pragma once

#include "util/Error.h"

#include <QCoroTask>
#include <QString>

// QCoro::waitFor never returns when the awaited task throws, so tests that expect a failure
// wait for this wrapper instead. It yields the NimbrelError's message, or a null QString when
// the task succeeded.
namespace detail {
template <typename T> QCoro::Task<QString> catchFailure(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (const NimbrelError &error) {
        co_return error.message();
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return QString();
}
} // namespace detail

template <typename T> QString failureOf(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(detail::catchFailure(std::move(task)));
}
