#pragma once

#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/storage/WorkspaceRegistry.h"
#include "core/theme/ThemeService.h"

#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

// A theme store over a temporary Documents folder: the real FileManager, config.json, the
// workspace registry and ThemeService. start() runs ThemeService::initialize as at program start; restart() builds a
// fresh service over the same folder, as the next run would.
class ThemeStoreFixture {
public:
    ThemeStoreFixture()
    {
        files = std::make_unique<FileManager>(documents.path());
        QCoro::waitFor(files->initialize());
        config = std::make_unique<AppConfigService>(*files);
        workspaces = std::make_unique<WorkspaceRegistry>(*files, *config);
        themes = std::make_unique<ThemeService>(*files, *config);
    }

    void start() { QCoro::waitFor(themes->initialize()); }
    void restart()
    {
        themes = std::make_unique<ThemeService>(*files, *config);
        start();
    }

    QString appFolder() const { return files->getWorkSpaceRootPath(); }
    QString themesFolder() const { return appFolder() + QStringLiteral("/.config/themes"); }
    QString themeFile(const QString &name) const { return themesFolder() + u'/' + name + QStringLiteral("/theme.json"); }

    QTemporaryDir documents;
    std::unique_ptr<FileManager> files;
    std::unique_ptr<AppConfigService> config;
    std::unique_ptr<WorkspaceRegistry> workspaces;
    std::unique_ptr<ThemeService> themes;
};
