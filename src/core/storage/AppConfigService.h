#pragma once

#include "core/storage/AppConfig.h"

#include <QObject>

class FileManager;

// Reads and writes config.json. Never caches: every read goes to the file and every change
// rewrites the whole file atomically.
class AppConfigService : public QObject {
    Q_OBJECT
public:
    explicit AppConfigService(FileManager &fileManager, QObject *parent = nullptr);
    // The process-wide instance registered in the service locator.
    static AppConfigService &instance();

    // Fixes configFile inside the application folder; FileManager must know the Documents folder.
    void initialize();
    QString configFile() const { return _configFile; }

    // Throws NimbrelError on an unreadable file, which is left untouched.
    AppConfig getConfig();
    void saveConfig(const AppConfig &config);

    // At start-up: when config.json cannot be read, keeps it beside itself as
    // config.json.corrupt-<timestamp>, writes the defaults and returns the message for the user.
    // Returns an empty text when the file was fine.
    QString recoverUnreadableConfig();

    QStringList getImportedWorkspacePaths();
    void addWorkspacePath(const QString &path);
    void removeWorkspacePath(const QString &path);
    void setAccountSettings(const QString &email, const QString &password, const QString &repoId,
                            const QString &serverUrl, const QString &token);
    QString getDecryptedPassword();
    void setSelectedTheme(const QString &name);
    QStringList getSyncedWorkspaces();
    void setSyncedWorkspaces(const QStringList &names);
    void addSyncedWorkspace(const QString &name);
    void removeSyncedWorkspace(const QString &name);
    bool getShowConfigFiles();
    void setShowConfigFiles(bool value);

private:
    FileManager &_fileManager;
    QString _configFile;
};
