#include "RequestLog.h"

#include "core/util/Log.h"

#include <QUrlQuery>

namespace RequestLog {

QString redactedTarget(const QUrl &url)
{
    QString target = url.path(QUrl::FullyEncoded);
    if (target.isEmpty())
        target = QStringLiteral("/");
    if (!url.hasQuery())
        return target;
    QUrlQuery query(url);
    for (const char *secret : {"token", "password"})
        if (query.hasQueryItem(QLatin1String(secret))) {
            query.removeAllQueryItems(QLatin1String(secret));
            query.addQueryItem(QLatin1String(secret), QStringLiteral("***"));
        }
    return target + QLatin1Char('?') + query.query(QUrl::FullyEncoded);
}

void write(const QString &method, const QString &target, int status, const QElapsedTimer &timer)
{
    const double ms = timer.isValid() ? double(timer.nsecsElapsed()) / 1e6 : 0.0;
    line(QStringLiteral("%1 %2 %3 %4 ms").arg(method, target, QString::number(status), QString::number(ms, 'f', 1)));
}

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\')
            out += QLatin1String("\\\\");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\n')
            out += QLatin1String("\\n");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void line(const QString &text)
{
    logLine(escaped(text));
}

} // namespace RequestLog
