// Switches the theme of the real root window back and forth, in process under the offscreen
// platform, with a workspace open in the tree and the settings open on "Appearance", and prints:
//   switch <median ms> <longest ms>   the UI thread's block in the switch itself: the snapshot of
//                                     the old look, the new palette and style sheet, the restyle
//   store <median ms>                 the theme store's part: the theme made current and its name
//                                     written to config.json
//   apply <median ms>                 the same restyle without the blend (AppTheme::apply alone):
//                                     the baseline the blend adds its snapshot to
//   snapshot <median ms>              one grab of the whole window, what the blend adds
//   blend <median ms> <frames>        from the switch to the end of its blend (nominally 200 ms),
//                                     and how many frames the blend drew on the median run
// Usage: bench_theme [runs]
#include "ui/settings/SettingsView.h"
#include "ui/shell/Nimbrel.h"
#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/sync/AuthService.h"
#include "core/sync/FileSyncService.h"
#include "core/storage/WorkspaceRegistry.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/ThemeFade.h"
#include "core/theme/ThemeService.h"
#include "core/util/ServiceLocator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {
void wait(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Counts the frames a fade paints.
class FrameCounter : public QObject {
public:
    int frames = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++frames;
        return false;
    }
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    QTemporaryDir documents;
    FileManager files(documents.path());
    QCoro::waitFor(files.initialize());
    AppConfigService config(files);
    WorkspaceRegistry workspaces(files, config);
    ThemeService themes(files, config);
    QCoro::waitFor(themes.initialize());
    serviceLocator().registerInstance<FileManager>(&files);
    serviceLocator().registerInstance<AppConfigService>(&config);
    serviceLocator().registerInstance<ThemeService>(&themes);
    AppTheme appTheme(themes);
    appTheme.apply();

    const QString workspace = files.getWorkSpaceRootPath() + QStringLiteral("/Notes");
    QDir().mkpath(workspace);
    for (int i = 0; i < 60; ++i) {
        QFile file(workspace + QStringLiteral("/note %1.md").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write("# note\n");
    }
    AuthService auth;
    FileSyncService sync(config, auth, files);
    Nimbrel root(files, config, sync, workspaces, appTheme);
    root.resize(1280, 800);
    root.show();
    wait(300);
    QCoro::waitFor(files.openAppFolder());
    wait(200);
    if (auto *gear = root.findChild<QAbstractButton *>(QStringLiteral("settingsButton")))
        gear->click();
    wait(200);
    if (auto *view = root.findChild<SettingsView *>())
        view->selectSection(2);
    wait(300);

    const ThemeModel dark = QCoro::waitFor(themes.loadTheme(QStringLiteral("Dark")));
    const ThemeModel light = QCoro::waitFor(themes.loadTheme(QStringLiteral("Light")));
    QList<double> applies;
    QList<double> snapshots;
    QList<double> stores;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        {
            // The store changes without telling anyone; apply() then restyles with no blend.
            const QSignalBlocker quiet(&themes);
            themes.setCurrentTheme(run % 2 == 0 ? light : dark);
        }
        stores << clock.nsecsElapsed() / 1e6;
        clock.restart();
        appTheme.apply();
        applies << clock.nsecsElapsed() / 1e6;
        wait(50);
        clock.restart();
        const QPixmap snapshot = root.grab();
        snapshots << clock.nsecsElapsed() / 1e6;
        wait(50);
    }
    QList<double> switches;
    QList<double> blends;
    QList<int> frames;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        themes.setCurrentTheme(run % 2 == 0 ? light : dark);
        switches << clock.nsecsElapsed() / 1e6;
        FrameCounter counter;
        if (ThemeFade *fade = ThemeFade::of(&root))
            fade->installEventFilter(&counter);
        while (ThemeFade::of(&root))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        blends << clock.nsecsElapsed() / 1e6;
        frames << counter.frames;
        wait(100);
    }
    std::printf("switch %.1f %.1f\n", median(switches), *std::max_element(switches.cbegin(), switches.cend()));
    std::printf("store %.1f\n", median(stores));
    std::printf("apply %.1f\n", median(applies));
    std::printf("snapshot %.1f\n", median(snapshots));
    std::sort(frames.begin(), frames.end());
    std::printf("blend %.1f %d\n", median(blends), frames.at(frames.size() / 2));
    serviceLocator().unregister<ThemeService>(&themes);
    serviceLocator().unregister<AppConfigService>(&config);
    serviceLocator().unregister<FileManager>(&files);
    return 0;
}
