#pragma once

#include <QCoroTask>
#include <QString>

// Lets a task run to its end without anyone waiting for it. An exception that escapes it is
// printed as an unhandled error, with where it was started in place of a stack trace, and the
// program goes on.
void runDetached(QCoro::Task<> task, const QString &startedBy);

// A task whose result nobody wants, for runDetached.
template <typename T> QCoro::Task<> withoutResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Prints an error that nobody handled: "Unhandled error: " and the error, then "Stack trace: ".
void reportUnhandledError(const QString &error, const QString &trace);
