#include "FolderWatch.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <utility>

FolderWatch::FolderWatch(QObject *parent) : QObject(parent)
{
    _quiet.setSingleShot(true);
    _quiet.setInterval(kCoalesceMs);
    connect(&_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::_onDirectoryChanged);
    connect(&_quiet, &QTimer::timeout, this, [this] {
        const QSet<QString> changed = std::exchange(_changed, {});
        if (!changed.isEmpty())
            emit foldersChanged(changed);
    });
}

void FolderWatch::setFolders(const QSet<QString> &folders)
{
    QStringList wanted;
    for (const QString &folder : folders)
        if (!folder.isEmpty())
            wanted.append(QDir::cleanPath(folder));
    if (wanted.size() > kMaxFolders) {
        std::sort(wanted.begin(), wanted.end(), [](const QString &a, const QString &b) {
            return a.count(u'/') != b.count(u'/') ? a.count(u'/') < b.count(u'/') : a < b;
        });
        wanted.resize(kMaxFolders);
    }
    const QSet<QString> next(wanted.begin(), wanted.end());

    // Compared with what is watched rather than with the last set: a folder that went and came
    // back lost its watch and gets it again here.
    const QStringList watchedList = _watcher.directories();
    const QSet<QString> watched(watchedList.begin(), watchedList.end());
    QStringList gone;
    for (const QString &folder : watched)
        if (!next.contains(folder))
            gone.append(folder);
    QStringList added;
    for (const QString &folder : next)
        if (!watched.contains(folder) && QFileInfo(folder).isDir())
            added.append(folder);
    if (!gone.isEmpty())
        _watcher.removePaths(gone);
    if (!added.isEmpty())
        _watcher.addPaths(added);
    _folders = next;
    _changed.intersect(_folders);
}

void FolderWatch::_onDirectoryChanged(const QString &folder)
{
    const QString path = QDir::cleanPath(folder);
    if (!_folders.contains(path))
        return;
    // A watch is dropped when its folder goes; one made again under the same name is watched
    // again, so a folder replaced by another program keeps being followed.
    if (!_watcher.directories().contains(path) && QFileInfo(path).isDir())
        _watcher.addPath(path);
    _changed.insert(path);
    // Not restarted by later changes: a long copy is still reported while it runs.
    if (!_quiet.isActive())
        _quiet.start();
}
