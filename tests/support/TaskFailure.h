#pragma once

#include "AwaitTask.h"
#include "core/util/Error.h"

#include <QString>

// The message of the failure a task ends with, or a null QString when it succeeded.
template <typename T> QString failureOf(QCoro::Task<T> &&task)
{
    try {
        awaitTask(std::move(task));
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return QString();
}
