#pragma once

// The file-transfer channel as the app builds it: a Documents folder with config.json, a
// progress model and the service, pointed at whatever server the test names.

#include "AwaitTask.h"
#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/sync/TransferProgress.h"
#include "PatternedBytes.h"
#include "core/sync/WebSocketFileService.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

class ChannelFixture {
public:
    ChannelFixture()
    {
        QDir().mkpath(documents());
        QDir().mkpath(local(QString()));
        files = std::make_unique<FileManager>(documents());
        awaitTask(files->initialize());
        config = std::make_unique<AppConfigService>(*files);
        service = std::make_unique<WebSocketFileService>(*config, [this] { return loggedIn; }, progress);
    }

    void pointAt(const QString &serverUrl, const QString &token)
    {
        AppConfig account = config->getConfig();
        account.serverUrl = serverUrl;
        account.token = token;
        config->saveConfig(account);
    }

    QString documents() const { return dir.filePath(QStringLiteral("documents")); }
    // A scratch folder for the files a test sends and receives.
    QString local(const QString &name) const { return dir.filePath(QStringLiteral("local/") + name); }

    QTemporaryDir dir;
    bool loggedIn = true;
    std::unique_ptr<FileManager> files;
    std::unique_ptr<AppConfigService> config;
    TransferProgress progress;
    std::unique_ptr<WebSocketFileService> service;
};
