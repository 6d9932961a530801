/*
 * Keeps the settings record in one JSON file below the workspace root. A setter loads the whole
 * record with getConfig, alters its fields and hands it to saveConfig, so the other settings
 * survive. If the file cannot be read, getConfig throws before a setter reaches its save;
 * recoverUnreadableConfig is the way out and belongs before the other calls.
 */
#include "AppConfigService.h"

#include "core/storage/FileManager.h"
#include "core/util/AtomicFile.h"
#include "core/util/Log.h"
#include "core/util/ServiceLocator.h"

#include <QDir>
#include <QFile>

AppConfigService::AppConfigService(FileManager &fileManager, QObject *parent)
    : QObject(parent), _fileManager(fileManager)
{
    // The path is worked out here, so the file manager must know its root folder by now. It is
    // held by reference and has to outlive this service.
    initialize();
}

AppConfigService &AppConfigService::instance()
{
    // The service must be registered in the locator before the first call.
    auto *service = serviceLocator().get<AppConfigService>();
    Q_ASSERT(service);
    return *service;
}

void AppConfigService::initialize()
{
    _configFile = _fileManager.getWorkSpaceRootPath() + QStringLiteral("/.config/config.json");
}

AppConfig AppConfigService::getConfig()
{
    // With no file yet, the defaults are written at once, so even a plain getter can create the
    // file or fail on a write error.
    if (!QFile::exists(_configFile)) {
        const AppConfig defaults;
        saveConfig(defaults);
        return defaults;
    }
    return AppConfig::fromJsonString(readWholeFile(_configFile));
}

void AppConfigService::saveConfig(const AppConfig &config)
{
    // Noted before the write, since afterwards the file exists in either case.
    const bool existed = QFile::exists(_configFile);
    writeFileAtomically(_configFile, config.toJsonString());
    if (!existed)
        logLine(QStringLiteral("Created directory: ") + QDir::toNativeSeparators(_configFile));
    logLine(QStringLiteral("Wrote config to file: ") + QDir::toNativeSeparators(_configFile));
}

QString AppConfigService::recoverUnreadableConfig()
{
    if (!QFile::exists(_configFile))
        return {};
    try {
        // Called only for its exception; the record itself is not needed.
        getConfig();
        return {};
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Unreadable config file: ") + errorText(error));
    }
    // The old file has to be moved before the defaults are saved, because saveConfig would replace
    // it. If that fails, nothing is written and the unreadable file stays in place.
    const QString backup = setAsideUnreadableFile(_configFile);
    if (backup.isEmpty())
        return QStringLiteral("Settings could not be read and could not be set aside: %1")
            .arg(QDir::toNativeSeparators(_configFile));
    saveConfig(AppConfig());
    return QStringLiteral("Settings could not be read; the old file was kept as %1 and default settings are in use")
        .arg(QDir::toNativeSeparators(backup));
}

QStringList AppConfigService::getImportedWorkspacePaths()
{
    return getConfig().workspacePaths;
}

void AppConfigService::addWorkspacePath(const QString &path)
{
    AppConfig config = getConfig();
    // The comparison is exact, so paths that differ in case or separators count as different. A
    // path already listed causes no write.
    if (config.workspacePaths.contains(path))
        return;
    config.workspacePaths.append(path);
    saveConfig(config);
}

void AppConfigService::removeWorkspacePath(const QString &path)
{
    AppConfig config = getConfig();
    config.workspacePaths.removeAll(path);
    saveConfig(config);
}

void AppConfigService::setAccountSettings(const QString &email, const QString &password, const QString &repoId,
                                          const QString &serverUrl, const QString &token)
{
    // The five values go out in one save, and an empty argument clears its field.
    AppConfig config = getConfig();
    config.email = email;
    config.fileshash = AppConfig::encryptPassword(password);
    config.repoId = repoId;
    config.serverUrl = serverUrl;
    config.token = token;
    saveConfig(config);
}

QString AppConfigService::getDecryptedPassword()
{
    // Empty both when no password is stored and when it cannot be deciphered; only the log tells
    // the two apart.
    return AppConfig::decryptPassword(getConfig().fileshash);
}

void AppConfigService::setSelectedTheme(const QString &name)
{
    AppConfig config = getConfig();
    config.selectedTheme = name;
    saveConfig(config);
}

QStringList AppConfigService::getSyncedWorkspaces()
{
    return getConfig().syncedWorkspaces;
}

void AppConfigService::setSyncedWorkspaces(const QStringList &names)
{
    AppConfig config = getConfig();
    // Replaces the list as given, without the duplicate check of addSyncedWorkspace.
    config.syncedWorkspaces = names;
    saveConfig(config);
}

void AppConfigService::addSyncedWorkspace(const QString &name)
{
    AppConfig config = getConfig();
    if (config.syncedWorkspaces.contains(name))
        return;
    config.syncedWorkspaces.append(name);
    saveConfig(config);
}

void AppConfigService::removeSyncedWorkspace(const QString &name)
{
    AppConfig config = getConfig();
    // Unlike removeWorkspacePath, this skips the write when there is nothing to remove.
    if (!config.syncedWorkspaces.contains(name))
        return;
    config.syncedWorkspaces.removeAll(name);
    saveConfig(config);
}

bool AppConfigService::getShowConfigFiles()
{
    return getConfig().showConfigFiles;
}

void AppConfigService::setShowConfigFiles(bool value)
{
    AppConfig config = getConfig();
    config.showConfigFiles = value;
    saveConfig(config);
}
