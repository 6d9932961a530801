#pragma once

#include "ui/settings/SettingsPages.h"
#include "ui/settings/ThemeBackgroundSection.h"
#include "core/theme/ThemeModel.h"

#include <QCoroTask>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <optional>

class QScrollArea;
class QStackedLayout;
class ThemeListRow;
class ThemeService;

// The "Appearance" page of the settings: lists the themes of the theme store, applies the one
// chosen with its radio button, creates a theme as a copy of another under a new name, deletes
// themes (never "Dark" or "Light"), and edits one theme at a time: ten of its colours, by picker
// or ARGB text (ThemeColorEditor), and its background picture (ThemeBackgroundSection). Every
// edit is applied to the whole window at once (through ThemeService's current theme, which
// AppTheme follows) and written to the theme's file only by "save"; setting or removing the
// picture writes the theme at once. The theme store is found through the service locator.
//
// Unsaved edits are never dropped unasked: choosing another theme, opening another theme's
// editor and askToLeave() first ask "Save", "Discard" or "Cancel". Failures reach the user as
// red snack bars and leave the page as it was.
//
// Children by object name: "loadingIndicator", "pageTitle", "createThemeButton", "themeList";
// per theme a "themeRow" (property "themeName") with "themeRadio", "themeNameLabel", and
// "editThemeButton" and "deleteThemeButton" (not for "Dark" and "Light"), or while edited
// "saveThemeButton" and "cancelEditButton"; under the edited row the "themeEditor" with one
// ThemeColorRow per colour, named after its key followed by "Row" ("containerColorRow"), the
// "backgroundPreview", "setBackgroundButton" and, when the theme has a picture,
// "removeBackgroundButton".
class ThemeSettingsPage : public QWidget, public SettingsPageGuard {
    Q_OBJECT
public:
    explicit ThemeSettingsPage(QWidget *parent = nullptr);

    // "Dark" and "Light" (in any letter case): rewritten at every start, never deleted.
    static bool isBuiltInTheme(const QString &name);

    // For the settings view before the page is left or the settings close: with unsaved edits,
    // asks whether to save them. Yields true when leaving may go on (saved, or discarded and
    // the window's colours restored from the theme's file), false for "Cancel" or a failed save.
    QCoro::Task<bool> askToLeave();
    QCoro::Task<bool> mayLeave() override { return askToLeave(); }
    // A theme is being edited and its working copy differs from its file.
    bool hasUnsavedChanges() const;

    bool isLoading() const { return _loading; }
    QStringList availableThemes() const { return _availableThemes; }
    // The applied theme's name, whose radio button is on.
    QString selectedThemeName() const { return _selected; }
    // The theme whose editor is open; empty when none is.
    QString editingThemeName() const { return _editing; }
    std::optional<ThemeModel> workingCopy() const { return _working; }

    // What the page's lines and buttons start; each may also be called directly.
    QCoro::Task<> loadThemes();
    QCoro::Task<> selectTheme(QString name);
    QCoro::Task<> editTheme(QString name);
    // Writes the working copy and closes the editor; false when nothing was written.
    QCoro::Task<bool> saveTheme();
    // Closes the editor and applies the edited theme as its file has it.
    QCoro::Task<> cancelEdit();
    // Asks for the name and base theme, then creates it.
    QCoro::Task<> createNewTheme();
    // Saves a copy of baseTheme (with its picture) named name; false when refused or failed.
    QCoro::Task<bool> createTheme(QString name, QString baseTheme);
    // Asks "Delete Theme", then deletes the theme's folder.
    QCoro::Task<> deleteTheme(QString name);
    // Sets one colour of the working copy and applies it to the window.
    void updateThemeColor(const QString &key, const QColor &color);
    // Asks for a picture; a readable one becomes the edited theme's background (written at once).
    QCoro::Task<> pickBackgroundImage();
    QCoro::Task<> removeBackgroundImage();

    static inline const QString kImageTitle = QStringLiteral("Select a background image");

signals:
    // Fires after each rebuild of the theme list, when its lines are in place.
    void rebuilt();

private:
    ThemeService *_themes() const;
    // Settles unsaved edits before the editor closes for another action: true when it may.
    QCoro::Task<bool> _settleEdits(QString question);
    void _closeEditor();
    void _rebuild();
    ThemeListRow *_makeRow(const QString &name, QWidget *parent);
    QWidget *_makeEditor(QWidget *parent);
    QCoro::Task<> _loadPreview();
    void _showPreview();
    void _restyle();
    void _showError(const QString &prefix, const std::exception &error);

    QStackedLayout *_stack;
    QScrollArea *_scroll;

    QStringList _availableThemes;
    QString _selected;
    QString _editing;
    std::optional<ThemeModel> _working;
    // The edited theme as its file holds it, to tell unsaved edits and to restore them.
    std::optional<ThemeModel> _saved;
    bool _loading = true;
    ThemeBackgroundSection::Preview _previewState = ThemeBackgroundSection::Preview::none;
    QImage _previewImage;
};
