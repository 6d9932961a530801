#pragma once

#include <QByteArray>

// Bytes that differ from frame to frame, so a lost, doubled or reordered frame shows.
inline QByteArray patternedBytes(qint64 size, int seed = 0)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 31 + i / 65536 + seed) & 0xff);
    return data;
}
