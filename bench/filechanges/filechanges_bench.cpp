// The user's larger changes to files, as FileManager runs them: how long the call holds the
// calling (UI) thread before it returns to the event loop, and how long until the change is on
// disk. Each mode prints one line "<name> <ms held> <ms to disk>", the medians of 5 runs:
//   save MB        saveFile of MB megabytes of text
//   delete N       deleteFileSynced, permanent, of a folder holding N small files
#include "core/storage/FileManager.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
// Runs the change, returning the time the call held this thread and the time to its end.
std::pair<qint64, qint64> timed(const std::function<QCoro::Task<>()> &change)
{
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<> running = change();
    const qint64 held = clock.nsecsElapsed();
    QEventLoop loop;
    running.then([&loop] { loop.quit(); });
    loop.exec();
    return {held, clock.nsecsElapsed()};
}

double median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return double(values[values.size() / 2]) / 1e6;
}

void makeFolder(const QString &folder, int files)
{
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i) {
        QFile file(folder + QStringLiteral("/note-%1.md").arg(i));
        if (file.open(QIODevice::WriteOnly))
            file.write("a note\n");
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: %s save MB | delete N\n", argv[0]);
        return 2;
    }
    const QString mode = args[1];
    const int amount = args[2].toInt();
    QTemporaryDir sandbox;
    FileManager files(sandbox.path());
    std::vector<qint64> held;
    std::vector<qint64> total;
    for (int run = 0; run < 5; ++run) {
        std::pair<qint64, qint64> times;
        if (mode == QLatin1String("save")) {
            const QString file = sandbox.filePath(QStringLiteral("big.md"));
            const QString text(amount << 20, u'x');
            times = timed([&] { return files.saveFile(file, text); });
        } else {
            const QString folder = sandbox.filePath(QStringLiteral("folder"));
            makeFolder(folder, amount);
            times = timed([&] {
                return files.deleteFileSynced(folder, sandbox.path(), QStringLiteral("folder"),
                                              FileManager::Removal::permanent);
            });
        }
        held.push_back(times.first);
        total.push_back(times.second);
    }
    std::printf("%s-%d %.2f %.2f\n", qPrintable(mode), amount, median(held), median(total));
    return 0;
}
