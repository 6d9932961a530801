#include "Log.h"

#include <cstdio>

void logLine(const QString &line)
{
    // One event, one line: a line break inside a message (a file's text, another program's
    // answer) would pass for the start of another event. Each run of them becomes one space.
    QString oneLine;
    oneLine.reserve(line.size());
    bool inBreak = false;
    for (const QChar c : line) {
        const bool isBreak = c == u'\n' || c == u'\r';
        if (!isBreak)
            oneLine += c;
        else if (!inBreak)
            oneLine += u' ';
        inBreak = isBreak;
    }
    const QByteArray bytes = oneLine.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
