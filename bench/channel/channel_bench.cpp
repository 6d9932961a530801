// Sends or fetches one file over the file-transfer channel with the app's own service and prints
// on standard error: "<upload|download> <bytes> <seconds> <idle RSS KB> <peak RSS KB>".
// Usage: bench_channel upload|download SERVER_URL TOKEN SERVER_PATH LOCAL_FILE
// The service's console lines go to standard output.
#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/sync/TransferProgress.h"
#include "core/sync/WebSocketFileService.h"
#include "core/util/Error.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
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

// The app's pieces; like the app's own services they outlive every transfer they run.
struct Services {
    QTemporaryDir documents;
    FileManager files{documents.path()};
    std::unique_ptr<AppConfigService> config;
    TransferProgress progress;
    std::unique_ptr<WebSocketFileService> channel;
};

QCoro::Task<int> run(Services &services, QStringList args)
{
    const QString mode = args.value(1);
    co_await services.files.initialize();
    services.config = std::make_unique<AppConfigService>(services.files);
    AppConfig account = services.config->getConfig();
    account.serverUrl = args.value(2);
    account.token = args.value(3);
    services.config->saveConfig(account);
    services.channel = std::make_unique<WebSocketFileService>(*services.config, [] { return true; }, services.progress);
    WebSocketFileService &channel = *services.channel;
    try {
        co_await channel.connectChannel();
        const qint64 idle = statusKb("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        // Two awaits, not one inside a conditional expression, which GCC 12 miscompiles.
        ChannelTransferResult result;
        if (mode == QLatin1String("upload"))
            result = co_await channel.uploadFile(args.value(5), args.value(4));
        else
            result = co_await channel.downloadFile(args.value(4), args.value(5));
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
    Services services;
    auto task = [&]() -> QCoro::Task<> {
        code = co_await run(services, app.arguments());
        QCoreApplication::exit(code);
    };
    std::optional<QCoro::Task<>> running;
    QTimer::singleShot(0, &app, [&] { running.emplace(task()); });
    app.exec();
    return code;
}
