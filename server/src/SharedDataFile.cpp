#include "SharedDataFile.h"

#include "core/util/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {
// A lock is held for one read and one atomic write; a holder slower than this is stuck.
constexpr int lockWaitMs = 5000;
} // namespace

SharedDataFile::SharedDataFile(const QString &path) : _path(path) {}

SharedDataFile::Stamp SharedDataFile::currentStamp() const
{
    struct stat info;
    if (::stat(QFile::encodeName(_path).constData(), &info) != 0)
        return {};
    return Stamp{true, info.st_dev, info.st_ino, info.st_size,
                 qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool SharedDataFile::changedSinceSeen() const
{
    return !_hasSeen || currentStamp() != _seen;
}

void SharedDataFile::markSeen()
{
    _seen = currentStamp();
    _hasSeen = true;
}

std::unique_ptr<QLockFile> SharedDataFile::lock() const
{
    QDir().mkpath(QFileInfo(_path).path()); // the first user command makes the data folder
    auto lock = std::make_unique<QLockFile>(_path + QStringLiteral(".lock"));
    if (lock->tryLock(lockWaitMs))
        return lock;
    if (lock->error() == QLockFile::LockFailedError)
        throw NimbrelError(QStringLiteral("%1 is locked by another process").arg(_path));
    throw NimbrelError(QStringLiteral("Cannot lock %1").arg(_path));
}
