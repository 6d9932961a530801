/*
 * Keeps one SHA-256 digest per file in a process-wide record guarded by its mutex. Saves enter
 * their bytes through record, and isLatest hashes the content it is given and compares.
 */
#include "OwnWrites.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>

namespace {
constexpr qsizetype kKeptFiles = 256;

struct Record {
    QMutex mutex;
    QHash<QString, QByteArray> digests;
    // Oldest first, to drop the least recent file once the record is full.
    QStringList order;
};

Record &record()
{
    static Record instance;
    return instance;
}

QString keyOf(const QString &path)
{
    // Relative and absolute spellings of a path share one key; symbolic links are not resolved.
    return QFileInfo(path).absoluteFilePath();
}

QByteArray digestOf(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}
} // namespace

void OwnWrites::record(const QString &path, const QByteArray &content)
{
    const QString key = keyOf(path);
    // Hashed before locking, so a large file does not hold up other threads.
    const QByteArray digest = digestOf(content);
    Record &r = ::record();
    QMutexLocker lock(&r.mutex);
    // A file written again moves to the newest end, and order holds each key once, in step with
    // digests.
    r.order.removeOne(key);
    r.order.append(key);
    r.digests.insert(key, digest);
    while (r.order.size() > kKeptFiles)
        r.digests.remove(r.order.takeFirst());
}

bool OwnWrites::isLatest(const QString &path, const QByteArray &content)
{
    const QString key = keyOf(path);
    const QByteArray digest = digestOf(content);
    Record &r = ::record();
    QMutexLocker lock(&r.mutex);
    const auto found = r.digests.constFind(key);
    return found != r.digests.cend() && *found == digest;
}
