// Start-up: the toolkit, the error hooks, the video engine, then storage, configuration and
// themes in that order, the sync services and the automatic login, and the root window.
#include "shell/AutoLoginNotice.h"
#include "shell/Nimbrel.h"
#include "shell/NimbrelApplication.h"
#include "shell/StorageFailureScreen.h"
#include "storage/AppConfigService.h"
#include "storage/FileManager.h"
#include "sync/AuthService.h"
#include "sync/AutoLogin.h"
#include "sync/FileSyncService.h"
#include "theme/AppTheme.h"
#include "theme/ThemeService.h"
#include "util/Detached.h"
#include "util/Error.h"
#include "util/Log.h"
#include "util/ServiceLocator.h"

#include <memory>

namespace {
// The process-wide services and the one window; they live until the event loop ends.
struct Services {
    FileManager fileManager;
    std::unique_ptr<AppConfigService> config;
    std::unique_ptr<ThemeService> themes;
    AuthService auth;
    std::unique_ptr<FileSyncService> sync;
    std::unique_ptr<AppTheme> appTheme;
    std::unique_ptr<QWidget> window;
};

// Qt Multimedia's GStreamer backend plays without an audio device; choose it unless told otherwise.
void prepareVideoEngine()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

void showWindow(QWidget &window)
{
    window.setWindowTitle(QStringLiteral("Nimbrel"));
    window.resize(1200, 760);
    window.show();
}

QCoro::Task<> startUp(Services &services)
{
    try {
        co_await services.fileManager.initialize();
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Storage unavailable: ") + errorText(error));
        services.window = std::make_unique<StorageFailureScreen>(services.fileManager.appFolder());
        showWindow(*services.window);
        co_return;
    }

    services.config = std::make_unique<AppConfigService>(services.fileManager);
    serviceLocator().registerInstance<AppConfigService>(services.config.get());
    const QString configProblem = services.config->recoverUnreadableConfig();

    services.themes = std::make_unique<ThemeService>(services.fileManager, *services.config);
    co_await services.themes->initialize();
    serviceLocator().registerInstance<ThemeService>(services.themes.get());
    services.appTheme = std::make_unique<AppTheme>(*services.themes);
    services.appTheme->apply();

    serviceLocator().registerInstance<AuthService>(&services.auth);
    services.sync = std::make_unique<FileSyncService>(*services.config, services.auth, services.fileManager);
    try {
        co_await services.sync->initialize();
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error initializing sync service: ") + errorText(error));
    }
    serviceLocator().registerInstance<FileSyncService>(services.sync.get());
    services.fileManager.setWorkspaceSync(&services.sync->workspaceSync());
    autoLoginErrorMessage = co_await AutoLogin::attempt(*services.config, services.auth);

    auto root = std::make_unique<Nimbrel>(services.fileManager, *services.appTheme);
    if (qEnvironmentVariableIsSet("NIMBREL_EXIT_AFTER_FIRST_FRAME"))
        QObject::connect(root.get(), &Nimbrel::firstFrameDrawn, qApp, [] { QCoreApplication::exit(0); });
    services.window = std::move(root);
    showWindow(*services.window);
    if (!configProblem.isEmpty())
        services.fileManager.showSnackBar(configProblem, true);
}
} // namespace

int main(int argc, char **argv)
{
    NimbrelApplication app(argc, argv);
    NimbrelApplication::installToolkitErrorHook();
    prepareVideoEngine();

    Services services;
    serviceLocator().registerInstance<FileManager>(&services.fileManager);
    runDetached(startUp(services), QStringLiteral("main: start-up"));
    return app.exec();
}
