/*
 * Keeps each theme as a folder holding theme.json and possibly a picture, together with a copy of
 * the theme in use. initialize must run first: it sets the themes folder, without which reading,
 * writing and deleting throw. Reads and writes of theme.json pass through _readTheme and
 * _writeTheme, which check the name before building a path from it. The two background operations
 * change the picture first, then theme.json, then the current theme if it has the same name. The
 * current theme is assigned before currentThemeChanged is emitted, so listeners can read the new
 * value at once.
 */
#include "ThemeService.h"

#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/util/AtomicFile.h"
#include "core/util/Error.h"
#include "core/util/Log.h"
#include "core/util/ServiceLocator.h"
#include "core/util/WorkerThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Both services are held by reference and must outlive this object. Until initialize runs, the
// current theme is the built-in dark one.
ThemeService::ThemeService(FileManager &fileManager, AppConfigService &configService, QObject *parent)
    : QObject(parent), _fileManager(fileManager), _configService(configService)
{
}

ThemeService &ThemeService::instance()
{
    ThemeService *service = serviceLocator().get<ThemeService>();
    if (!service)
        throw NimbrelError(QStringLiteral("ThemeService is not registered"));
    return *service;
}

// Nothing is awaited here, so the body runs to its end within the call.
QCoro::Task<> ThemeService::initialize()
{
    const QString configFolder = QDir(_fileManager.getWorkSpaceRootPath()).filePath(QStringLiteral(".config"));
    _themesDirectory = QDir(configFolder).filePath(QStringLiteral("themes"));
    if (!QDir().mkpath(_themesDirectory))
        throw NimbrelError(QStringLiteral("Cannot create directory: %1").arg(QDir::toNativeSeparators(_themesDirectory)));

    // Needs _themesDirectory, which _checkName tests. It runs before the selection is read so that
    // "Dark" exists for the fallback. A failure here leaves initialize by exception, whereas the
    // later ones are only logged.
    _createDefaultThemes();

    QString selected;
    // Tells a config that could not be read from one that names no theme. If the config selects
    // "Ocean" and that folder is gone, "Dark" is loaded and recorded; if the config itself fails
    // to read, "Dark" serves for this run only.
    bool configReadable = true;
    try {
        selected = _configService.getConfig().selectedTheme;
    } catch (const std::exception &error) {
        configReadable = false;
        logLine(QStringLiteral("Error reading the selected theme: %1").arg(errorText(error)));
    }
    std::optional<ThemeModel> loaded;
    if (!selected.isEmpty()) {
        try {
            loaded = _readTheme(selected);
        } catch (const std::exception &error) {
            logLine(QStringLiteral("Error loading theme %1: %2").arg(selected, errorText(error)));
        }
    }
    if (loaded) {
        _currentTheme = *loaded;
    } else {
        try {
            _currentTheme = _readTheme(QStringLiteral("Dark"));
        } catch (const std::exception &error) {
            logLine(QStringLiteral("Error loading theme Dark: %1").arg(errorText(error)));
            // The last resort needs no disk access, so a current theme exists even when theme.json
            // cannot be read back.
            _currentTheme = ThemeModel::dark();
        }
        // An unreadable config.json stays as it is; only a readable one is corrected.
        if (configReadable) {
            try {
                _configService.setSelectedTheme(QStringLiteral("Dark"));
            } catch (const std::exception &error) {
                logLine(QStringLiteral("Error saving selected theme: %1").arg(errorText(error)));
            }
        }
    }
    emit currentThemeChanged();
    co_return;
}

// Only joins the path, without checking the name; the methods here that go to the disk with it do
// that check themselves.
QString ThemeService::themeFolder(const QString &name) const { return QDir(_themesDirectory).filePath(name); }

void ThemeService::_checkName(const QString &name) const
{
    if (_themesDirectory.isEmpty())
        throw NimbrelError(QStringLiteral("The theme store is not initialized"));
    // An empty name would make themeFolder yield the themes folder itself, and deleteTheme would
    // then remove every theme. Trimming serves the test only: a name with outer spaces is used as
    // given.
    if (name.trimmed().isEmpty() || FileManager::escapesFolder(name))
        throw NimbrelError(QStringLiteral("The theme name \"%1\" is not allowed").arg(name));
}

void ThemeService::_createDefaultThemes()
{
    _writeTheme(ThemeModel::dark());
    _writeTheme(ThemeModel::light());
}

void ThemeService::_writeTheme(const ThemeModel &model)
{
    _checkName(model.name);
    writeFileAtomically(QDir(themeFolder(model.name)).filePath(themeFileName), model.toJsonString());
}

ThemeModel ThemeService::_readTheme(const QString &name) const
{
    _checkName(name);
    const QString file = QDir(themeFolder(name)).filePath(themeFileName);
    // Tested ahead of the read so that a missing theme is reported by name rather than as a
    // failure to open a file.
    if (!QFileInfo(file).isFile())
        throw NimbrelError(QStringLiteral("Theme %1 not found").arg(name));
    return ThemeModel::fromJsonString(readWholeFile(file));
}

// The coroutines take their arguments by value because a reference could dangle once the caller
// goes on during a co_await.
QCoro::Task<ThemeModel> ThemeService::loadTheme(QString name) { co_return _readTheme(name); }

QCoro::Task<> ThemeService::saveTheme(ThemeModel model)
{
    _writeTheme(model);
    co_return;
}

QCoro::Task<> ThemeService::deleteTheme(QString name)
{
    _checkName(name);
    QDir folder(themeFolder(name));
    // A folder that does not exist counts as deleted. When removal fails, part of the contents may
    // already be gone.
    if (folder.exists() && !folder.removeRecursively())
        throw NimbrelError(QStringLiteral("Cannot delete %1").arg(QDir::toNativeSeparators(folder.path())));
    co_return;
}

// The folders are not looked into, so a listed name can still fail in loadTheme.
QCoro::Task<QStringList> ThemeService::getAvailableThemes()
{
    if (_themesDirectory.isEmpty())
        throw NimbrelError(QStringLiteral("The theme store is not initialized"));
    // Sorted by name, as the file browser lists them, so the order is the same on every run.
    co_return QDir(_themesDirectory)
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
}

void ThemeService::setCurrentTheme(const ThemeModel &model)
{
    // The theme is in use even if recording its name fails, which is only logged. theme.json is
    // not written here; that takes saveTheme.
    _currentTheme = model;
    try {
        _configService.setSelectedTheme(model.name);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error saving selected theme: %1").arg(errorText(error)));
    }
    emit currentThemeChanged();
}

std::optional<QString> ThemeService::getBackgroundImageFile(const ThemeModel &model) const
{
    // An unusable name means no picture here, where _checkName would throw.
    if (!model.backgroundImagePath || _themesDirectory.isEmpty() || model.name.trimmed().isEmpty()
        || FileManager::escapesFolder(model.name))
        return std::nullopt;
    const QDir folder(themeFolder(model.name));
    if (!folder.exists())
        return std::nullopt;
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &file : files)
        if (file.completeBaseName() == backgroundImageName)
            return file.filePath();
    return std::nullopt;
}

// Matches whatever the extension is, since a new .jpg would not overwrite an old .png and both
// would remain.
void ThemeService::_deleteBackgroundImages(const QString &folder)
{
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files)
        if (file.completeBaseName() == backgroundImageName && !QFile::remove(file.filePath()))
            throw NimbrelError(QStringLiteral("Cannot delete %1").arg(QDir::toNativeSeparators(file.filePath())));
}

// _currentTheme is a copy, so it would go stale when the stored theme of that name changes.
void ThemeService::_replaceCurrentIfSameName(const ThemeModel &model)
{
    if (model.name != _currentTheme.name)
        return;
    _currentTheme = model;
    emit currentThemeChanged();
}

QCoro::Task<> ThemeService::setBackgroundImage(ThemeModel model, QString file)
{
    _checkName(model.name);
    // Read first: a missing source leaves the old picture, and re-picking the stored picture
    // itself still works after the old one is deleted. A picture may be large: read and written
    // off the UI thread.
    QCoro::Task<QByteArray> reading = onWorkerThread(&readWholeFile, file);
    const QByteArray picture = co_await reading;
    const QString folder = themeFolder(model.name);
    if (!QDir().mkpath(folder))
        throw NimbrelError(QStringLiteral("Cannot create directory: %1").arg(QDir::toNativeSeparators(folder)));
    _deleteBackgroundImages(folder);
    const QString suffix = QFileInfo(file).suffix();
    // Only the last suffix is kept: "photo.old.jpg" becomes "background_image.jpg", and "photo"
    // becomes plain "background_image". Both forms are found again by their complete base name.
    const QString target = backgroundImageName + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    QCoro::Task<> writing = onWorkerThread(&writeFileAtomically, QDir(folder).filePath(target), picture);
    co_await writing;

    ThemeModel saved = model;
    saved.backgroundImagePath = backgroundImageName;
    // Follows the picture, so a failed copy leaves theme.json untouched. The whole model passed in
    // is saved, including other changes the caller made to it.
    _writeTheme(saved);
    _replaceCurrentIfSameName(saved);
}

QCoro::Task<> ThemeService::removeBackgroundImage(ThemeModel model)
{
    // Goes by the model passed in, not by theme.json on disk, and returns before the name is
    // checked.
    if (!model.backgroundImagePath)
        co_return;
    _checkName(model.name);
    const QString folder = themeFolder(model.name);
    if (QDir(folder).exists())
        _deleteBackgroundImages(folder);

    ThemeModel saved = model;
    saved.backgroundImagePath.reset();
    _writeTheme(saved);
    _replaceCurrentIfSameName(saved);
}
