// Measures the local workspace fingerprint, in process, through the same task the sync runs:
//   generate DIR      creates 100,000 files in 600 folders below DIR, with varied names and times
//   fingerprint DIR   lists DIR and encodes its fingerprint, RUNS times (default 5)
// Every run prints one line "fingerprint <wall ms> <CPU ms>" for the run script.
#include "sync/WorkspaceFingerprint.h"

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
    std::fprintf(stderr, "usage: bench_sync generate|fingerprint DIR\n");
    return 2;
}
