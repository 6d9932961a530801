#include "Log.h"

#include <QRegularExpression>

#include <cstdio>

void logLine(const QString &line)
{
    // One event, one line: line breaks inside a message (a file's text, another program's
    // answer) would pass for the start of another event.
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    const QByteArray bytes = QString(line).replace(lineBreaks, QStringLiteral(" ")).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
