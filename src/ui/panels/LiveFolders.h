#pragma once

#include "core/storage/FolderWatch.h"

#include <QObject>
#include <QSet>
#include <QTimer>

class FileTreeView;

// Keeps a file tree in step with the disk: the folders it shows (its root and the expanded
// folders) are watched, and after a burst of changes by any program each changed folder is
// listed again and merged in place, so expansion, the open file's row and the scroll position
// stay. Workspace ".config" folders, which the program itself rewrites, are not watched.
// It also expands folders given by path as they get listed (a session brought back).
class LiveFolders : public QObject {
    Q_OBJECT
public:
    explicit LiveFolders(FileTreeView *tree);

    QSet<QString> watchedFolders() const { return _watch.folders(); }
    // Expands these folders once they are listed, parents before children; folders that no
    // longer exist are skipped.
    void expandFolders(const QSet<QString> &folders);
    // The folders still waiting to be expanded.
    QSet<QString> pendingExpansion() const { return _pendingExpand; }

signals:
    // Fires when watched folders changed on disk, once their listing again has been started.
    void changedOnDisk(const QSet<QString> &folders);

private:
    void _scheduleWatchUpdate();
    void _updateWatch();
    void _onFoldersChanged(const QSet<QString> &folders);
    void _onIdle();
    void _restoreAnchor();
    void _expandPending();

    FileTreeView *_tree;
    FolderWatch _watch;
    QTimer _watchUpdate;
    // The row at the top of the view while a refresh runs, and its distance from the top, so
    // that rows coming or going above it do not move what the user looks at.
    QString _anchorPath;
    int _anchorOffset = 0;
    QSet<QString> _pendingExpand;
};
