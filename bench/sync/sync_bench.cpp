// Measures the sync client in process, through the same tasks the app runs:
//   generate DIR      creates 100,000 files in 600 folders below DIR, with varied names and times
//   fingerprint DIR   lists DIR and encodes its fingerprint, RUNS times (default 5)
//   small DIR COUNT   creates COUNT files of 4 KB in 20 folders below DIR
//   firstsync DOCUMENTS WORKSPACE URL EMAIL PASSWORD
//                     logs in and syncs the workspace DOCUMENTS/nimbrel/WORKSPACE, which the
//                     server does not hold yet, through the reconciliation
// Prints "fingerprint <wall ms> <CPU ms>" per run, or "firstsync <wall ms> <files uploaded>".
#include "storage/AppConfigService.h"
#include "storage/FileManager.h"
#include "sync/AuthService.h"
#include "sync/FileSyncService.h"
#include "sync/WorkspaceFingerprint.h"
#include "util/ServiceLocator.h"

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

int firstSync(const QString &documents, const QString &workspace, const QString &url, const QString &email,
              const QString &password)
{
    FileManager files(documents);
    QCoro::waitFor(files.initialize());
    AppConfigService config(files);
    serviceLocator().registerInstance<AppConfigService>(&config);
    AuthService auth;
    FileSyncService sync(config, auth, files);
    const LoginResponse login = QCoro::waitFor(auth.login(email, password, url));
    config.setAccountSettings(email, password, login.user.repositoryId, url, login.token);
    config.setSyncedWorkspaces({workspace});

    QElapsedTimer timer;
    timer.start();
    const WorkspaceSyncReport report = QCoro::waitFor(sync.syncWorkspace(workspace));
    std::printf("firstsync %.1f %d\n", double(timer.nsecsElapsed()) / 1e6, report.uploaded);
    serviceLocator().unregister<AppConfigService>(&config);
    return report.succeeded() ? 0 : 1;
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
    std::fprintf(stderr, "usage: bench_sync generate|fingerprint DIR, small DIR COUNT, "
                         "firstsync DOCUMENTS WORKSPACE URL EMAIL PASSWORD\n");
    return 2;
}
