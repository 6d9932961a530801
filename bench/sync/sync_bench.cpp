// Measures the sync client in process, through the same tasks the app runs:
//   generate DIR      creates 100,000 files in 600 folders below DIR, with varied names and times
//   fingerprint DIR   lists DIR and encodes its fingerprint, RUNS times (default 5)
//   small DIR COUNT   creates COUNT files of 4 KB in 20 folders below DIR
//   firstsync DOCUMENTS WORKSPACE URL EMAIL PASSWORD
//                     logs in and syncs the workspace DOCUMENTS/nimbrel/WORKSPACE, which the
//                     server does not hold yet, through the reconciliation
//   unchanged DOCUMENTS WORKSPACE URL EMAIL PASSWORD
//                     brings DOCUMENTS/nimbrel/WORKSPACE into step with the server once, then
//                     syncs it again RUNS times with nothing changed on either side
// Prints "fingerprint <wall ms> <CPU ms>" per run, "firstsync <wall ms> <files uploaded>", or
// "setup <wall ms> <files uploaded>" and then "unchanged <wall ms> <CPU ms> <items moved>" per run.
#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/sync/AuthService.h"
#include "core/sync/FileSyncService.h"
#include "core/sync/WorkspaceFingerprint.h"
#include "core/util/ServiceLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <sys/resource.h>

namespace {
const char *const kWords[] = {"plan", "notes", "Meeting", "draft", "idea", "journal", "todo", "Budget", "report",
                              "sketch", "ünïcode", "list"};
const char *const kExtensions[] = {".md", ".txt", ".yaml", ".png", ".test", ".mp4"};

int generate(const QString &dir)
{
    int made = 0;
    for (int top = 0; top < 40; ++top) {
        for (int sub = 0; sub < 15; ++sub) {
            const QString folder =
                QStringLiteral("%1/area-%2/%3 %4").arg(dir).arg(top).arg(QString::fromUtf8(kWords[(top + sub) % 12])).arg(sub);
            if (!QDir().mkpath(folder))
                return 1;
            for (int i = 0; made < 100000 && i < 167; ++i, ++made) {
                const int n = made * 7919 % 100003;
                QFile file(QStringLiteral("%1/%2-%3%4").arg(folder, QString::fromUtf8(kWords[n % 12])).arg(n).arg(kExtensions[n % 6]));
                if (!file.open(QIODevice::WriteOnly))
                    return 1;
                file.write(QByteArray::number(n));
                // Spread over years, so that times differ in every field.
                file.setFileTime(QDateTime::fromMSecsSinceEpoch((1'500'000'000 + qint64(n) * 3607) * 1000 + n % 1000),
                                 QFileDevice::FileModificationTime);
            }
        }
    }
    std::printf("generated %d files\n", made);
    return 0;
}

// User and system time of every thread of the process: on a shared machine, wall time also
// counts the time other processes held the cores.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

int fingerprint(const QString &dir, int runs)
{
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        const double cpuBefore = processCpuMs();
        timer.start();
        const QString text = QCoro::waitFor(WorkspaceFingerprint::generate(dir));
        std::printf("fingerprint %.1f %.1f\n", double(timer.nsecsElapsed()) / 1e6, processCpuMs() - cpuBefore);
        std::fprintf(stderr, "fingerprint of %lld Base64 characters\n", qlonglong(text.size()));
    }
    return 0;
}
int small(const QString &dir, int count)
{
    const QByteArray content(4096, 'n');
    for (int i = 0; i < count; ++i) {
        const QString folder = QStringLiteral("%1/folder-%2").arg(dir).arg(i % 20);
        if (i < 20 && !QDir().mkpath(folder))
            return 1;
        QFile file(QStringLiteral("%1/note-%2.md").arg(folder).arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return 1;
    }
    return 0;
}

// The sync client as the program assembles it, logged in to the server.
struct Client {
    FileManager files;
    std::unique_ptr<AppConfigService> config; // made once the Documents folder is known
    AuthService auth;
    std::unique_ptr<FileSyncService> sync;

    Client(const QString &documents, const QString &workspace, const QString &url, const QString &email,
           const QString &password)
        : files(documents)
    {
        QCoro::waitFor(files.initialize());
        config = std::make_unique<AppConfigService>(files);
        serviceLocator().registerInstance<AppConfigService>(config.get());
        sync = std::make_unique<FileSyncService>(*config, auth, files);
        const LoginResponse login = QCoro::waitFor(auth.login(email, password, url));
        config->setAccountSettings(email, password, login.user.repositoryId, url, login.token);
        config->setSyncedWorkspaces({workspace});
    }
    ~Client() { serviceLocator().unregister<AppConfigService>(config.get()); }
};

int moved(const WorkspaceSyncReport &report)
{
    return report.uploaded + report.downloaded + report.conflicts;
}

int firstSync(const QString &documents, const QString &workspace, const QString &url, const QString &email,
              const QString &password)
{
    Client client(documents, workspace, url, email, password);
    QElapsedTimer timer;
    timer.start();
    const WorkspaceSyncReport report = QCoro::waitFor(client.sync->syncWorkspace(workspace));
    std::printf("firstsync %.1f %d\n", double(timer.nsecsElapsed()) / 1e6, report.uploaded);
    return report.succeeded() ? 0 : 1;
}

int unchanged(const QString &documents, const QString &workspace, const QString &url, const QString &email,
              const QString &password, int runs)
{
    Client client(documents, workspace, url, email, password);
    QElapsedTimer timer;
    timer.start();
    const WorkspaceSyncReport first = QCoro::waitFor(client.sync->syncWorkspace(workspace));
    std::printf("setup %.1f %d\n", double(timer.nsecsElapsed()) / 1e6, first.uploaded);
    std::fflush(stdout);
    for (int run = 0; run < runs; ++run) {
        const double cpuBefore = processCpuMs();
        timer.start();
        const WorkspaceSyncReport again = QCoro::waitFor(client.sync->syncWorkspace(workspace));
        std::printf("unchanged %.1f %.1f %d\n", double(timer.nsecsElapsed()) / 1e6, processCpuMs() - cpuBefore,
                    moved(again));
        std::fflush(stdout);
        if (moved(again) != 0)
            return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    const QString dir = arguments.value(2);
    const int runs = qEnvironmentVariableIntValue("RUNS") > 0 ? qEnvironmentVariableIntValue("RUNS") : 5;
    if (mode == "generate" && !dir.isEmpty())
        return generate(dir);
    if (mode == "fingerprint" && !dir.isEmpty())
        return fingerprint(dir, runs);
    if (mode == "small" && !dir.isEmpty())
        return small(dir, arguments.value(3).toInt());
    if (mode == "firstsync" && arguments.size() == 7)
        return firstSync(dir, arguments[3], arguments[4], arguments[5], arguments[6]);
    if (mode == "unchanged" && arguments.size() == 7)
        return unchanged(dir, arguments[3], arguments[4], arguments[5], arguments[6], runs);
    std::fprintf(stderr, "usage: bench_sync generate|fingerprint DIR, small DIR COUNT, "
                         "firstsync|unchanged DOCUMENTS WORKSPACE URL EMAIL PASSWORD\n");
    return 2;
}
