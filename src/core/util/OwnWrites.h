#pragma once

#include <QByteArray>
#include <QString>

// Remembers what this process last wrote to each file (a digest of the bytes), so that a
// change seen on disk can be told apart from our own save. Thread-safe: saves may run on
// worker threads. Only the most recent files are kept.
namespace OwnWrites {
// Records content as the latest bytes written to path.
void record(const QString &path, const QByteArray &content);
// Whether content is exactly what this process last wrote to path.
bool isLatest(const QString &path, const QByteArray &content);
} // namespace OwnWrites
