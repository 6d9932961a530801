// Start-up: the toolkit, the error hooks, the video engine, then storage, configuration and
// themes in that order, the sync services and the automatic login, and the root window.
#include "ui/settings/AccountSettingsPage.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/ThemeSettingsPage.h"
#include "ui/shell/AutoLoginNotice.h"
#include "ui/shell/CommandLine.h"
#include "ui/shell/InstanceChannel.h"
#include "ui/shell/Nimbrel.h"
#include "ui/shell/NimbrelApplication.h"
#include "ui/shell/OpenFromShell.h"
#include "ui/shell/StartUpFailureScreen.h"
#include "ui/shell/StorageFailureScreen.h"
#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/storage/WorkspaceRegistry.h"
#include "core/sync/AuthService.h"
#include "core/sync/AutoLogin.h"
#include "core/sync/FileSyncService.h"
#include "core/sync/SyncAccount.h"
#include "core/sync/TransferProgress.h"
#include "core/sync/WebSocketFileService.h"
#include "ui/theme/AppTheme.h"
#include "core/theme/ThemeService.h"
#include "core/util/Detached.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "core/util/ServiceLocator.h"

#include <QDir>
#include <cstdio>
#include <functional>
#include <QPointer>

#include <memory>

namespace {
// The process-wide services and the one window; they live until the event loop ends.
struct Services {
    FileManager fileManager;
    std::unique_ptr<AppConfigService> config;
    std::unique_ptr<WorkspaceRegistry> workspaces;
    std::unique_ptr<ThemeService> themes;
    AuthService auth;
    std::unique_ptr<WebSocketFileService> channel;
    std::unique_ptr<FileSyncService> sync;
    std::unique_ptr<SyncAccount> account;
    std::unique_ptr<AppTheme> appTheme;
    std::unique_ptr<QWidget> window;
    // Later starts hand their paths to the window through it; the window opens these at first.
    InstanceChannel *instances = nullptr;
    QStringList shellPaths;
};

// Qt Multimedia's GStreamer backend plays without an audio device; choose it unless told otherwise.
void prepareVideoEngine()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

// Under NIMBREL_EXIT_AFTER_FIRST_FRAME (start-up checks) whatever window start-up ends in quits
// with exit code 0 once it has drawn its first frame.
template <typename Window> void showWindow(Services &services, std::unique_ptr<Window> window)
{
    if (qEnvironmentVariableIsSet("NIMBREL_EXIT_AFTER_FIRST_FRAME"))
        QObject::connect(window.get(), &Window::firstFrameDrawn, qApp, [] { QCoreApplication::exit(0); });
    window->setWindowTitle(QStringLiteral("Nimbrel"));
    // A window brought back to its last size keeps it.
    if (!window->testAttribute(Qt::WA_Resized))
        window->resize(1200, 760);
    window->show();
    if (services.instances)
        takeShellRequests(window.get(), *services.instances, services.shellPaths);
    services.window = std::move(window);
}

// Start-up cannot go on and not even a window can say so: standard error and a prompt exit.
void failWithoutWindow(const QString &message)
{
    std::fputs(qPrintable(QStringLiteral("Nimbrel could not start: %1\n").arg(message)), stderr);
    std::fflush(stderr);
    // Queued: start-up may fail before the event loop runs, when an exit now would be lost.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(StartUpFailureScreen::kExitCode); }, Qt::QueuedConnection);
}

void showStartUpFailure(Services &services, const QString &step, const QString &path, const QString &reason)
{
    logLine(QStringLiteral("Start-up failed: %1 at %2: %3").arg(step, QDir::toNativeSeparators(path), reason));
    showWindow(services, std::make_unique<StartUpFailureScreen>(step, path, reason));
}

// The login with the stored account, then the synced workspaces this computer lacks.
QCoro::Task<> logInWithStoredAccount(Services &services, QPointer<Nimbrel> root)
{
    const std::optional<QString> failure = co_await AutoLogin::attempt(*services.config, services.auth);
    if (failure && root)
        root->showAutoLoginError(*failure);
    if (!failure)
        co_await services.sync->downloadMissingSyncedWorkspaces();
}

QCoro::Task<> startUp(Services &services)
{
    try {
        co_await services.fileManager.initialize();
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Storage unavailable: ") + errorText(error));
        showWindow(services,
                   std::make_unique<StorageFailureScreen>(services.fileManager.appFolder(), errorText(error)));
        co_return;
    }

    // Each step names what it prepares and where, for the failure screen.
    QString step = QStringLiteral("Reading the configuration");
    std::function<QString()> where = [&services] {
        return services.config ? services.config->configFile() : services.fileManager.appFolder();
    };
    try {
        services.config = std::make_unique<AppConfigService>(services.fileManager);
        serviceLocator().registerInstance<AppConfigService>(services.config.get());
        const QString configProblem = services.config->recoverUnreadableConfig();
        services.workspaces = std::make_unique<WorkspaceRegistry>(services.fileManager, *services.config);

        step = QStringLiteral("Preparing the themes");
        services.themes = std::make_unique<ThemeService>(services.fileManager, *services.config);
        where = [&services] { return services.themes->themesDirectory(); };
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
        services.channel = std::make_unique<WebSocketFileService>(
            *services.config, [&auth = services.auth] { return auth.isLoggedIn(); }, TransferProgress::instance());
        services.sync->setTransferChannel(services.channel.get());
        serviceLocator().registerInstance<FileSyncService>(services.sync.get());
        services.account =
            std::make_unique<SyncAccount>(*services.config, services.auth, services.fileManager, *services.sync);
        serviceLocator().registerInstance<SyncAccount>(services.account.get());
        services.fileManager.setWorkspaceSync(&services.sync->workspaceSync());

        step = QStringLiteral("Opening the window");
        where = [&services] { return services.fileManager.appFolder(); };
        registerSettingsPage(QStringLiteral("Appearance"),
                             [](QWidget *parent) { return new ThemeSettingsPage(parent); });
        auto window = std::make_unique<Nimbrel>(services.fileManager, *services.config, *services.sync,
                                                *services.workspaces, *services.appTheme);
        QPointer<Nimbrel> root = window.get();
        // The page lives inside the window, which removes local workspaces for it.
        registerSettingsPage(QStringLiteral("Sync"), [&services, shown = window.get()](QWidget *parent) {
            return new AccountSettingsPage(*services.account, services.auth, services.fileManager,
                                           std::bind_front(&Nimbrel::removeWorkspaceFolder, shown), parent);
        });
        // A path given on the command line is what the user asked to see, not the last session.
        if (services.shellPaths.isEmpty())
            window->restoreSession();
        showWindow(services, std::move(window));
        if (!configProblem.isEmpty())
            services.fileManager.showSnackBar(configProblem, true);
        // The window does not wait for a server that is slow to answer.
        runDetached(logInWithStoredAccount(services, root), QStringLiteral("main: automatic login"));
    } catch (const std::exception &error) {
        showStartUpFailure(services, step, where(), errorText(error));
    }
}

// Start-up never leaves the process running without a window.
QCoro::Task<> startUpOrExit(Services &services)
{
    try {
        co_await startUp(services);
    } catch (const std::exception &error) {
        failWithoutWindow(errorText(error));
    }
}
} // namespace

int main(int argc, char **argv)
{
    if (const std::optional<int> answered = answerWithoutWindow(argc, argv))
        return *answered;
    NimbrelApplication app(argc, argv);
    const QStringList shellPaths = pathsFromCommandLine(app);
    NimbrelApplication::installToolkitErrorHook();

    Services services;
    InstanceChannel instances(services.fileManager.appFolderPath());
    if (instances.handOff(shellPaths))
        return 0;
    if (instances.listen())
        services.instances = &instances;
    services.shellPaths = shellPaths;
    prepareVideoEngine();
    serviceLocator().registerInstance<FileManager>(&services.fileManager);
    runDetached(startUpOrExit(services), QStringLiteral("main: start-up"));
    return app.exec();
}
