/*
 * Wraps a task in a coroutine that awaits it and logs a std::exception escaping from it.
 */
#include "Detached.h"

#include "Error.h"
#include "Log.h"

namespace {
// Both parameters are taken by value, so the coroutine frame still holds them after runDetached
// has returned.
QCoro::Task<> awaitReporting(QCoro::Task<> task, QString startedBy)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        reportUnhandledError(errorText(error), startedBy);
    }
}
} // namespace

void runDetached(QCoro::Task<> task, const QString &startedBy)
{
    awaitReporting(std::move(task), startedBy);
}

void reportUnhandledError(const QString &error, const QString &trace)
{
    logLine(QStringLiteral("Unhandled error: ") + error);
    logLine(QStringLiteral("Stack trace: ") + trace);
}
