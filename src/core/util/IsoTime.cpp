/*
 * Reads a date-time text in two stages: a regular expression takes the usual form apart into date,
 * clock, fraction and zone, and Qt's own parser gets only the texts that expression does not
 * match. On either path, an invalid QDateTime ends in a NimbrelError.
 */
#include "IsoTime.h"

#include "Error.h"

#include <QRegularExpression>

QDateTime parseIsoTime(const QString &text)
{
    // Qt's own ISO reading takes at most milliseconds, and writers add microseconds.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2}(?::\\d{2})?)(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch match = form.match(trimmed);
    QDateTime time;
    if (match.hasMatch()) {
        const QDate date = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
        const QString clock = match.captured(2);
        QTime timeOfDay = QTime::fromString(clock, clock.size() == 5 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
        const QString fraction = match.captured(3);
        // Cut to three digits, or filled up on the right: "5" becomes 500 ms and "123456" becomes
        // 123 ms.
        if (timeOfDay.isValid() && !fraction.isEmpty())
            timeOfDay = timeOfDay.addMSecs(fraction.left(3).leftJustified(3, u'0').toInt());
        const QString zone = match.captured(4);
        if (zone.isEmpty()) {
            time = QDateTime(date, timeOfDay, Qt::LocalTime);
        } else if (zone == QLatin1String("Z")) {
            time = QDateTime(date, timeOfDay, Qt::UTC);
        } else {
            // Without the colon both spellings read alike: "-05:30" gives "0530", then -(5 * 3600
            // + 30 * 60) = -19,800 seconds.
            const QString digits = QString(zone.mid(1)).remove(u':');
            const int hours = digits.left(2).toInt();
            const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
            if (hours <= 23 && minutes <= 59) {
                const int offset = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
                time = QDateTime(date, timeOfDay, Qt::OffsetFromUTC, offset);
            }
        }
    }
    // A text that matched but names an impossible date, such as 2024-02-30, gets no second
    // reading.
    if (!time.isValid() && !match.hasMatch())
        time = QDateTime::fromString(trimmed, Qt::ISODateWithMs); // other ISO forms Qt reads
    if (!time.isValid())
        throw NimbrelError(QStringLiteral("FormatException: Invalid date format: %1").arg(text));
    return time;
}
