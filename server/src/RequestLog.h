#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QUrl>

// The server's one line per request: method, target without secrets, status and duration.
namespace RequestLog {

// The path and query of url with the value of "token" (and any "password") taken out.
QString redactedTarget(const QUrl &url);
void write(const QString &method, const QString &target, int status, const QElapsedTimer &timer);

} // namespace RequestLog
