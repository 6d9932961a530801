#include "RequestLog.h"

#include "core/util/Log.h"

#include <QStringList>

#include <mutex>

namespace RequestLog {

QString redactedTarget(const QUrl &url)
{
    QString target = url.path(QUrl::FullyEncoded);
    if (target.isEmpty())
        target = QStringLiteral("/");
    if (!url.hasQuery())
        return target;
    // Judged by the decoded name in any case ("TOKEN", "%74oken"): a client's typo or an
    // attacker's probe must not put a secret in the log either.
    QStringList pairs = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (QString &pair : pairs) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString name =
            QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals < 0 ? pair.size() : equals).toUtf8()))
                .toLower();
        if (name.contains(QLatin1String("token")) || name.contains(QLatin1String("password")))
            pair = pair.left(equals < 0 ? pair.size() : equals) + QStringLiteral("=***");
    }
    return target + QLatin1Char('?') + pairs.join(QLatin1Char('&'));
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
    // Written from every I/O thread and worker: one line at a time.
    static std::mutex lock;
    const QString safe = escaped(text);
    const std::lock_guard hold(lock);
    logLine(safe);
}

} // namespace RequestLog
