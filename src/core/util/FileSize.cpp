/*
 * Formats byte counts in binary units.
 */
#include "FileSize.h"

QString formatFileSize(qint64 bytes)
{
    constexpr qint64 kilo = 1024;
    constexpr qint64 mega = kilo * 1024;
    constexpr qint64 giga = mega * 1024;
    // The limits are exclusive: 1,023 gives "1023 B", 1,024 gives "1.0 KB".
    if (bytes < kilo)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < mega)
        return QStringLiteral("%1 KB").arg(double(bytes) / kilo, 0, 'f', 1);
    if (bytes < giga)
        return QStringLiteral("%1 MB").arg(double(bytes) / mega, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / giga, 0, 'f', 1);
}

QString formatMegabytes(qint64 bytes)
{
    // The unit stays MB however small the count: 1,536 bytes give "0.00 MB".
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 2);
}
