#include "RequestLog.h"

#include "util/Log.h"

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
    logLine(QStringLiteral("%1 %2 %3 %4 ms").arg(method, target, QString::number(status), QString::number(ms, 'f', 1)));
}

} // namespace RequestLog
