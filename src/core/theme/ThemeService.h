#pragma once

#include "core/theme/ThemeModel.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <optional>

class AppConfigService;
class FileManager;

// The theme store: writes the built-in themes, loads, saves, lists and deletes the theme folders
// under <application folder>/.config/themes, manages their background pictures and holds the
// theme in use.
//
// Theme names become folder names, so every operation that touches a theme's folder refuses
// an empty name and one that would leave the themes folder (path separators, "." or "..", NUL)
// with a NimbrelError saying the name is not allowed.
class ThemeService : public QObject {
    Q_OBJECT
public:
    ThemeService(FileManager &fileManager, AppConfigService &configService, QObject *parent = nullptr);
    // The process-wide instance registered in the service locator; throws NimbrelError when
    // none is registered yet.
    static ThemeService &instance();

    // Creates the themes folder, rewrites "Dark" and "Light", and loads the selected theme. A
    // selected theme that is missing, unreadable or malformed falls back to "Dark" and
    // "selectedTheme" becomes "Dark"; the faulty file is left as it is.
    QCoro::Task<> initialize();
    QString themesDirectory() const { return _themesDirectory; }
    // The folder of the theme of that name (it may not exist).
    QString themeFolder(const QString &name) const;

    // Throws "Theme <name> not found" when its theme.json is missing, or the read or parse error.
    QCoro::Task<ThemeModel> loadTheme(QString name);
    // Writes the theme's theme.json (compact JSON), creating its folder as needed.
    QCoro::Task<> saveTheme(ThemeModel model);
    // Deletes the theme's folder with everything in it; the current theme is left alone.
    QCoro::Task<> deleteTheme(QString name);
    // The names of all subfolders of the themes folder, by name.
    QCoro::Task<QStringList> getAvailableThemes();

    const ThemeModel &currentTheme() const { return _currentTheme; }
    // Makes the theme current, records its name as "selectedTheme" and notifies.
    void setCurrentTheme(const ThemeModel &model);

    // The theme's picture file "background_image.<ext>", when the theme has a background image
    // path and such a file is in its folder.
    std::optional<QString> getBackgroundImageFile(const ThemeModel &model) const;
    // Copies the file into the theme's folder as its only background picture and saves the theme
    // with "backgroundImagePath" set; the current theme of that name is updated and notified.
    QCoro::Task<> setBackgroundImage(ThemeModel model, QString file);
    // Deletes the theme's background picture and saves it without one; the current theme of that
    // name is updated and notified. Nothing happens for a theme without a background image path.
    QCoro::Task<> removeBackgroundImage(ThemeModel model);

    static inline const QString backgroundImageName = QStringLiteral("background_image");
    static inline const QString themeFileName = QStringLiteral("theme.json");

signals:
    // Fires once after every change of the current theme.
    void currentThemeChanged();

private:
    // Throws NimbrelError for a name that cannot be a folder inside the themes folder.
    void _checkName(const QString &name) const;
    void _createDefaultThemes();
    void _writeTheme(const ThemeModel &model);
    ThemeModel _readTheme(const QString &name) const;
    void _deleteBackgroundImages(const QString &folder);
    void _replaceCurrentIfSameName(const ThemeModel &model);

    FileManager &_fileManager;
    AppConfigService &_configService;
    QString _themesDirectory;
    ThemeModel _currentTheme = ThemeModel::dark();
};
