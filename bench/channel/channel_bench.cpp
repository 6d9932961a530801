// Sends or fetches one file over the file-transfer channel with the app's own service and prints
// on standard error: "<upload|download> <bytes> <seconds> <idle RSS KB> <peak RSS KB>".
// Usage: bench_channel upload|download SERVER_URL TOKEN SERVER_PATH LOCAL_FILE
// The service's console lines go to standard output.
#include "storage/AppConfigService.h"
#include "storage/FileManager.h"
#include "sync/TransferProgress.h"
#include "sync/WebSocketFileService.h"
#include "util/Error.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {
qint64 statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QCoro::Task<int> run(QStringList args)
{
    const QString mode = args.value(1);
    QTemporaryDir documents;
    FileManager files(documents.path());
    co_await files.initialize();
    AppConfigService config(files);
    AppConfig account = config.getConfig();
    account.serverUrl = args.value(2);
    account.token = args.value(3);
    config.saveConfig(account);
    TransferProgress progress;
    WebSocketFileService channel(config, [] { return true; }, progress);
    try {
        co_await channel.connectChannel();
        const qint64 idle = statusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        const ChannelTransferResult result = mode == QLatin1String("upload")
                                                 ? co_await channel.uploadFile(args.value(5), args.value(4))
                                                 : co_await channel.downloadFile(args.value(4), args.value(5));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        std::fprintf(stderr, "%s %lld %.3f %lld %lld\n", qPrintable(mode), static_cast<long long>(result.size),
                     seconds, static_cast<long long>(idle), static_cast<long long>(statusKb("VmHWM:")));
        co_return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(errorText(error)));
        co_return 1;
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_channel upload|download SERVER_URL TOKEN SERVER_PATH LOCAL_FILE\n");
        return 2;
    }
    int code = 1;
    auto task = [&]() -> QCoro::Task<> {
        code = co_await run(app.arguments());
        QCoreApplication::exit(code);
    };
    std::optional<QCoro::Task<>> running;
    QTimer::singleShot(0, &app, [&] { running.emplace(task()); });
    app.exec();
    return code;
}
