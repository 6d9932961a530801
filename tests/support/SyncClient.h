#pragma once

// The sync client as the program assembles it, over a temporary Documents folder: FileManager,
// AppConfigService (registered in the service locator, as the file operations look it up),
// AuthService, the transfer channel and FileSyncService wired into the file operations.

#include "AwaitTask.h"
#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/sync/AuthService.h"
#include "core/sync/FileSyncService.h"
#include "core/sync/TransferProgress.h"
#include "core/sync/WebSocketFileService.h"
#include "core/util/ServiceLocator.h"

#include <QDir>
#include <QTemporaryDir>

// Everything a sync moved or kept twice.
inline int transfers(const WorkspaceSyncReport &report)
{
    return report.downloaded + report.uploaded + report.conflicts;
}

struct SyncClient {
    QTemporaryDir documents;
    FileManager files{documents.path()};
    std::unique_ptr<AppConfigService> config;
    AuthService auth;
    TransferProgress progress;
    std::unique_ptr<WebSocketFileService> channel;
    std::unique_ptr<FileSyncService> sync;

    SyncClient()
    {
        awaitTask(files.initialize());
        config = std::make_unique<AppConfigService>(files);
        serviceLocator().registerInstance<AppConfigService>(config.get());
        sync = std::make_unique<FileSyncService>(*config, auth, files);
        channel = std::make_unique<WebSocketFileService>(*config, [this] { return auth.isLoggedIn(); }, progress);
        sync->setTransferChannel(channel.get());
        files.setWorkspaceSync(&sync->workspaceSync());
    }
    ~SyncClient() { serviceLocator().unregister<AppConfigService>(config.get()); }

    // Logs in and stores the account, as the account settings page does.
    LoginResponse logIn(const QString &serverUrl, const QString &email, const QString &password)
    {
        const LoginResponse response = awaitTask(auth.login(email, password, serverUrl));
        config->setAccountSettings(email, password, response.user.repositoryId, serverUrl, response.token);
        return response;
    }

    // Sends the requests of the stored account to another server from now on.
    void useServer(const QString &serverUrl)
    {
        AppConfig stored = config->getConfig();
        stored.serverUrl = serverUrl;
        config->saveConfig(stored);
    }

    QString app() const { return documents.path() + QStringLiteral("/nimbrel"); }
    // A workspace folder of the application folder, created when missing.
    QString workspace(const QString &name)
    {
        QDir().mkpath(app() + u'/' + name);
        files.fillWorkspaces();
        return app() + u'/' + name;
    }
};
