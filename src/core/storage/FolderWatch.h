#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QTimer>

// Watches a set of folders for entries added, removed or renamed by anyone, and reports them
// in bursts: the changes of a short quiet period come as one foldersChanged. Only the folders
// given are watched, never their subfolders; a folder that disappears stops being watched.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    // The quiet period that gathers a burst of changes into one report.
    static constexpr int kCoalesceMs = 200;
    // More folders than this are not watched (the first ones, shallowest first, are).
    static constexpr int kMaxFolders = 1000;

    explicit FolderWatch(QObject *parent = nullptr);

    // Watches exactly these folders from now on.
    void setFolders(const QSet<QString> &folders);
    QSet<QString> folders() const { return _folders; }

signals:
    // Fires after a burst of changes, with the watched folders whose entries changed.
    void foldersChanged(const QSet<QString> &folders);

private:
    void _onDirectoryChanged(const QString &folder);

    QFileSystemWatcher _watcher;
    QTimer _quiet;
    QSet<QString> _folders;
    QSet<QString> _changed;
};
