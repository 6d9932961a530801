#pragma once

#include "TemporaryTrash.h"
#include "ThemeStoreFixture.h"
#include "ui/theme/AppTheme.h"
#include "core/util/ServiceLocator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

// The services the panels and menus need, over a temporary Documents folder, registered in the
// service locator as main does, with the Dark theme applied to the application; the desktop's
// trash lies in a temporary folder too.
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
    }
    ~PanelFixture()
    {
        serviceLocator().unregister<FileManager>(store.files.get());
        serviceLocator().unregister<AppConfigService>(store.config.get());
        serviceLocator().unregister<ThemeService>(store.themes.get());
    }

    FileManager &files() { return *store.files; }
    AppConfigService &config() { return *store.config; }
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
