#pragma once

#include "core/util/Error.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent>

#include <optional>
#include <type_traits>

// Runs function(arguments...) on a worker thread of the global pool and resumes the awaiting
// task on its own thread with the result. The arguments are copied. An exception thrown by the
// function comes back as a NimbrelError with its text: QFuture carries only QExceptions.
// Takes a function, not a lambda: GCC 12 destroys a capturing lambda written inside a co_await
// expression twice.
template <typename Function, typename... Arguments,
          typename Result = std::invoke_result_t<Function, const std::decay_t<Arguments> &...>>
    requires(!std::is_void_v<Result>)
QCoro::Task<Result> onWorkerThread(Function function, Arguments... arguments)
{
    struct Outcome {
        std::optional<Result> value;
        QString error;
    };
    QFuture<Outcome> running = QtConcurrent::run([function, arguments...]() -> Outcome {
        try {
            return {function(arguments...), {}};
        } catch (const std::exception &error) {
            return {std::nullopt, errorText(error)};
        }
    });
    Outcome outcome = co_await running;
    if (!outcome.value)
        throw NimbrelError(outcome.error);
    co_return std::move(*outcome.value);
}
