/*
 * Boils bursts of file system signals down to single checks of the open file. A signal starts a
 * one-shot timer, its timeout starts a read and hash on a worker, and the result is compared with
 * the remembered existence and digest. Setting a file starts a check at once, and its result
 * becomes the baseline without being reported.
 */
#include "OpenFileWatch.h"

#include "core/util/Detached.h"
#include "core/util/OwnWrites.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// What a check finds on disk, read on a worker thread.
struct OpenFileWatch::DiskState {
    bool exists = false;
    QByteArray content;
    QByteArray digest;
    bool ownWrite = false;
};

namespace {
OpenFileWatch::DiskState readState(const QString &file)
{
    OpenFileWatch::DiskState state;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return state;
    state.content = in.readAll();
    // Set after the read, so a file that fails to open comes back as not there.
    state.exists = true;
    state.digest = QCryptographicHash::hash(state.content, QCryptographicHash::Sha256);
    state.ownWrite = OwnWrites::isLatest(file, state.content);
    return state;
}
} // namespace

OpenFileWatch::OpenFileWatch(QObject *parent) : QObject(parent)
{
    _quiet.setSingleShot(true);
    _quiet.setInterval(kCoalesceMs);
    connect(&_quiet, &QTimer::timeout, this, &OpenFileWatch::_check);
    const auto seen = [this](const QString &) {
        // A running timer is not restarted: signals at 0, 50 and 100 ms lead to one check at about
        // 150 ms.
        if (!_quiet.isActive())
            _quiet.start();
    };
    connect(&_watcher, &QFileSystemWatcher::fileChanged, this, seen);
    connect(&_watcher, &QFileSystemWatcher::directoryChanged, this, seen);
}

OpenFileWatch::~OpenFileWatch() = default;

void OpenFileWatch::setFile(const QString &file)
{
    const QString path = file.isEmpty() ? QString() : QDir::cleanPath(file);
    if (path == _file)
        return;
    // Dropped before _file changes, or the old file's state could become the new file's baseline.
    _checks.dropRunning();
    _quiet.stop();
    _file = path;
    _known = false;
    _rewatch();
    if (!_file.isEmpty())
        _check();
}

void OpenFileWatch::_rewatch()
{
    const QStringList watched = _watcher.files() + _watcher.directories();
    if (!watched.isEmpty())
        _watcher.removePaths(watched);
    if (_file.isEmpty())
        return;
    const QFileInfo info(_file);
    if (info.exists())
        _watcher.addPath(_file);
    // Watched even while the file is missing, so that its creation is noticed.
    if (info.dir().exists())
        _watcher.addPath(info.absolutePath());
}

void OpenFileWatch::_check()
{
    runDetached(_checkNow(), QStringLiteral("the check of an open file"));
}

QCoro::Task<> OpenFileWatch::_checkNow()
{
    QCoro::Task<std::optional<DiskState>> checking = _checks.run(&readState, _file);
    // Nothing when a later check started, another file is watched, or this watch is gone.
    const std::optional<DiskState> state = co_await checking;
    // No member may be touched before this test, since an empty result can mean that this object
    // is gone.
    if (state)
        _apply(*state);
}

void OpenFileWatch::_apply(const DiskState &state)
{
    const bool exists = state.exists;
    // A file replaced through a rename is a new file to the watcher.
    if (exists && !_watcher.files().contains(_file))
        _watcher.addPath(_file);
    const bool first = !_known;
    const bool wasThere = _exists;
    // A file that came back counts as changed even with its old digest, because its removal was
    // reported.
    const bool changed = exists && (!wasThere || state.digest != _digest);
    // Stored for our own writes too, so the next check compares against what we saved.
    _known = true;
    _exists = exists;
    if (exists)
        _digest = state.digest;
    if (first)
        return;
    if (!exists && wasThere)
        emit removedOnDisk();
    else if (changed && !state.ownWrite)
        emit changedOnDisk(state.content);
}
