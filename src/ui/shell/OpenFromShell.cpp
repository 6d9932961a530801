/*
 * Turns paths from the command line, this start's or a later one's, into opened workspaces and
 * files. Each path is resolved to a folder, matched to a listed workspace or imported as one, and
 * only then is a file loaded into the content panel. The steps wait on coroutines during which the
 * window can go, so the panels are held through QPointer and tested again after a wait.
 */
#include "OpenFromShell.h"

#include "ui/panels/ContentPanel.h"
#include "ui/panels/SideRail.h"
#include "ui/shell/InstanceChannel.h"
#include "ui/shell/Nimbrel.h"
#include "core/storage/FileManager.h"
#include "core/util/Detached.h"
#include "core/util/Log.h"
#include "core/util/PathRelations.h"
#include "ui/widgets/Guarded.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {
void refuse(FileManager &files, const QString &path, const QString &reason)
{
    files.showSnackBar(QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(path), reason), true);
}

QCoro::Task<> openAll(QPointer<Nimbrel> root, QStringList paths)
{
    // Paths open one after another, each waiting for the one before. A path that fails does not
    // stop the rest, since its result is not looked at.
    for (const QString &path : std::as_const(paths)) {
        QCoro::Task<bool> opening = openFromShell(root, path);
        co_await opening;
    }
}

void bringToFront(QWidget *window)
{
    // Clears only the minimized flag, so a maximized window comes back maximized.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

QCoro::Task<bool> openFromShell(QPointer<Nimbrel> root, QString path)
{
    // A window gone meanwhile opens nothing.
    if (!root)
        co_return false;
    // The window only refers to the file manager and does not own it, so this pointer does not
    // depend on the window staying alive.
    FileManager *files = &root->fileManager();
    QPointer<SideRailButtonList> rail = root->workspaceButtons();
    QPointer<ContentPanel> content = root->contentPanel();
    const QFileInfo info(path);
    if (!info.exists()) {
        refuse(*files, path, QStringLiteral("it does not exist"));
        co_return false;
    }
    logLine(QStringLiteral("Opening ") + QDir::toNativeSeparators(path));
    const QString target = cleanFolder(info.absoluteFilePath());
    // For the file /w/notes/a.md, target is the file and folder is /w/notes; for the directory
    // /w/notes both are that directory.
    const QString folder = info.isDir() ? target : cleanFolder(info.absolutePath());

    // A workspace made in the application folder since the list was last read counts too.
    QCoro::Task<> refreshing = files->openAppFolder();
    co_await refreshing;
    if (!rail)
        co_return false;
    std::optional<WorkspaceEntry> workspace = rail->workspaces().holding(folder);
    if (!workspace) {
        // Such a workspace would list the user's or the program's own files, the application
        // folder's workspaces among them.
        const QString reason = rail->workspaces().protectedReason(folder);
        // An empty reason means the folder may become a workspace. The test runs only for a folder
        // that no listed workspace holds.
        if (!reason.isEmpty()) {
            refuse(*files, path, reason);
            co_return false;
        }
        workspace = rail->importFolder(folder);
    }
    if (!workspace)
        co_return false;
    // A rail gone meanwhile opens nothing.
    QCoro::Task<bool> opening = unlessGone(rail->openWorkspace(*workspace), false);
    const bool opened = co_await opening;
    if (!opened)
        co_return false;
    if (!info.isDir()) {
        if (!content)
            co_return false;
        // Comes after the workspace has opened, so the file loads with its own workspace around
        // it.
        content->loadContent(target);
    }
    co_return true;
}

void takeShellRequests(QWidget *window, InstanceChannel &channel, const QStringList &ownPaths)
{
    QPointer<QWidget> shown = window;
    QPointer<Nimbrel> root = qobject_cast<Nimbrel *>(window);
    const bool isRoot = root != nullptr;
    const auto take = [shown, root, isRoot](const QStringList &paths) {
        if (!shown)
            return;
        bringToFront(shown);
        if (isRoot)
            runDetached(openAll(root, paths), QStringLiteral("Shell: open paths"));
    };
    if (root) {
        // The receiver is set only after this start's own paths have been handed on, so theirs is
        // the first opening to be started. The lambda keeps a reference to the channel, which must
        // therefore still exist when the first frame is drawn.
        QObject::connect(root, &Nimbrel::firstFrameDrawn, root, [&channel, take, root, ownPaths] {
            if (!ownPaths.isEmpty())
                runDetached(openAll(root, ownPaths), QStringLiteral("Shell: open paths"));
            channel.setReceiver(take);
        });
    } else {
        channel.setReceiver(take);
    }
}
