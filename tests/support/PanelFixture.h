#pragma once

#include "TemporaryTrash.h"
#include "ThemeStoreFixture.h"
#include "ui/panels/BoardPanel.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/shell/PanelConnections.h"
#include "ui/theme/AppTheme.h"
#include "core/sync/AuthService.h"
#include "core/sync/FileSyncService.h"
#include "core/util/ServiceLocator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

// The workspace, board and content panels, made over the fixture's services and connected to
// one another as the root view connects them.
struct ConnectedPanels {
    WorkspacePanel *workspace = nullptr;
    BoardPanel *board = nullptr;
    ContentPanel *content = nullptr;
};

// The services the panels and menus need, over a temporary Documents folder, registered in the
// service locator as main does, with the Dark theme applied to the application; the desktop's
// trash lies in a temporary folder too. Its sync client knows no account, so it syncs nothing.
class PanelFixture {
public:
    PanelFixture()
    {
        store.start();
        serviceLocator().registerInstance<FileManager>(store.files.get());
        serviceLocator().registerInstance<AppConfigService>(store.config.get());
        serviceLocator().registerInstance<ThemeService>(store.themes.get());
        appTheme = std::make_unique<AppTheme>(*store.themes);
        appTheme->apply();
        syncClient = std::make_unique<FileSyncService>(*store.config, auth, *store.files);
    }
    ~PanelFixture()
    {
        serviceLocator().unregister<FileManager>(store.files.get());
        serviceLocator().unregister<AppConfigService>(store.config.get());
        serviceLocator().unregister<ThemeService>(store.themes.get());
    }

    FileManager &files() { return *store.files; }
    AppConfigService &config() { return *store.config; }
    FileSyncService &sync() { return *syncClient; }

    // The three panels as children of window, connected. A test that uses only the workspace
    // panel places it; the board and content panels stay hidden until a test shows them.
    ConnectedPanels makePanels(QWidget *window)
    {
        ConnectedPanels panels{new WorkspacePanel(files(), config(), window), new BoardPanel(config(), window),
                               new ContentPanel(files(), window)};
        panels.board->hide();
        panels.content->hide();
        connectPanels(*panels.workspace, *panels.board, *panels.content);
        return panels;
    }
    WorkspaceRegistry &workspaces() { return *store.workspaces; }

    // A workspace folder in the application folder holding the given relative paths; a path
    // ending in "/" is a folder, any other a file with its own path as content.
    QString makeWorkspace(const QString &name, const QStringList &entries = {})
    {
        const QString folder = store.appFolder() + u'/' + name;
        QDir().mkpath(folder);
        for (const QString &entry : entries)
            make(folder + u'/' + entry);
        return folder;
    }

    static void make(const QString &path)
    {
        if (path.endsWith(u'/')) {
            QDir().mkpath(path);
            return;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(path.toUtf8());
    }

    TemporaryTrash trash;
    ThemeStoreFixture store;
    std::unique_ptr<AppTheme> appTheme;
    AuthService auth;
    std::unique_ptr<FileSyncService> syncClient;
};

// The context menu on screen, or null.
inline QMenu *shownContextMenu()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// The labels of a menu's lines; dividers are "".
inline QStringList menuLabels(QMenu *menu)
{
    QStringList labels;
    for (QAction *action : menu->actions())
        labels << (action->isSeparator() ? QString() : action->text());
    return labels;
}

// Chooses a line of the menu on screen with the pointer, as a user does.
inline bool chooseMenuEntry(const QString &label)
{
    QMenu *menu = shownContextMenu();
    if (!menu)
        return false;
    for (QAction *action : menu->actions()) {
        if (action->text() == label) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}
