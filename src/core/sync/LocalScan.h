#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One file or folder of a workspace as the sync engine sees it.
struct LocalItem {
    QString path; // relative to the workspace, "/" between components
    bool isFolder = false;
    qint64 size = 0;    // bytes of a file
    qint64 mtimeNs = 0; // modification instant, ns since the epoch
    quint64 inode = 0;
    QString hash; // the content's digest, where it was computed

    bool operator==(const LocalItem &other) const = default;
};

// What a workspace folder holds for syncing: its files and folders (links are never followed,
// so nothing outside the workspace is read), in path order.
struct LocalScan {
    QList<LocalItem> items;
    QStringList links; // the symbolic links found, which are not synced

    // Lists the folder. Blocks: call it off the UI thread. Throws NimbrelError when the folder is
    // missing or cannot be listed.
    static LocalScan of(const QString &workspaceFolder);
    // The item at path, stat'ed now; none when nothing (or a link) is there.
    static std::optional<LocalItem> itemAt(const QString &workspaceFolder, const QString &path);

    // Whether a relative path is never synced: what workspace listings leave out, the sync
    // journal's own files, and the folder where sync keeps what it removed.
    static bool isPrivate(const QString &relativePath);
    // The folder, inside the workspace, where files that sync removed are kept when the desktop
    // has no trash.
    static QString keptAsideFolder(const QString &workspaceFolder);
    // The folder, inside the workspace, where downloads are received before they take their
    // place; what a stopped program left there is removed when the workspace's sync starts.
    static QString incomingFolder(const QString &workspaceFolder);
};
