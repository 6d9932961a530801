#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QUrl>

// The server's one line per request: method, target without secrets, status and duration.
namespace RequestLog {

// The path and query of url with the values of every key naming a token or a password taken out.
QString redactedTarget(const QUrl &url);
void write(const QString &method, const QString &target, int status, const QElapsedTimer &timer);
// Prints a line that may carry text from a client, with control characters and backslashes
// escaped (\r, \n, \xHH, \\), so that no client can start a line of its own in the log.
void line(const QString &text);
// text with those characters escaped.
QString escaped(const QString &text);

} // namespace RequestLog
