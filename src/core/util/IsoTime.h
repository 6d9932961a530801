#pragma once

#include <QDateTime>
#include <QString>

// The instant an ISO 8601 date-time text names: date, "T", hours and minutes, optional seconds
// and a fraction of any length (cut to milliseconds), and an optional zone ("Z", "+02:00",
// "-0500"). A text without a zone is local time. Two texts that name the same instant yield
// equal values, whatever their zones.
// Throws NimbrelError when the text is not such a time.
QDateTime parseIsoTime(const QString &text);
