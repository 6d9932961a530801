#pragma once

#include "ui/theme/CustomColors.h"
#include "core/theme/ThemeModel.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <functional>
#include <optional>

class QPainter;
class ThemeService;

// Light or dark theme data.
enum class Brightness { light, dark };

// Everything the window's look takes from one ThemeModel for one brightness. The text colours
// that stand on theme fills (onPrimary, onSurface, raisedButtonText, buttonAccent, the snack
// bar's action, textSecondary) keep the theme's pairing where it reads at 4.5:1 and are moved
// toward the theme's own ink where it does not (Contrast::readable).
struct ThemeData {
    Brightness brightness = Brightness::light;

    // Colour scheme.
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor onSurfaceVariant;

    // Large and medium titles, bodies and labels; the small ones use textSecondary.
    QColor textPrimary;
    QColor textSecondary;

    QColor raisedButtonFill;
    QColor raisedButtonText;
    // Text of text buttons and text and outline of outlined buttons.
    QColor buttonAccent;

    QColor snackBarBackground;
    QColor snackBarText;
    QColor snackBarAction;

    QColor iconColor;
    QColor dividerColor;
    QColor cardColor;
    // The theme's "background": the palette's window colour, and what is blended over a picture.
    QColor background;
    // The page behind the panels: the background, or transparent when a picture is shown.
    QColor pageBackground;

    CustomColors customColors;
    // The background picture (always drawn to cover), present only when its file exists.
    std::optional<QString> backgroundImage;

    QPalette palette() const;
    QString styleSheet() const;
};

// The one notification of the applied theme that every themed widget follows (AppTheme::follow).
class ThemeNotifier : public QObject {
    Q_OBJECT
signals:
    // Fires after each apply, once the palette, the style sheet and customColors() all hold the
    // new theme; also when only colours outside the palette changed.
    void themeChanged();
};

// Applies the theme service's current theme to the whole application: the Fusion style, the
// application palette and an application style sheet, and the colours read through
// customColors(). It re-applies by itself whenever ThemeService::currentThemeChanged fires.
//
// Widget conventions honoured by the style sheet (dynamic properties; set them before the
// widget is shown, or unpolish and polish it after a change):
//  - QPushButton: a raised button (buttonBackgroundColor fill, radius 8, padding 16 x 8,
//    14 px text of weight 500).
//  - A flat QPushButton, or a QPushButton or QToolButton with property buttonStyle = "text":
//    a text button (primary text, no fill, same padding and font).
//  - A QPushButton or QToolButton with property buttonStyle = "outlined": an outlined button
//    (primary text and 1 px outline, radius 8, same padding and font).
//  - A QWidget with property themeRole =
//      "snackBar"      surface fill, textPrimary text; its buttons are the action, in primary;
//      "card"          surface fill with rounded corners;
//      "divider"       a QFrame line or a thin widget filled with surfaceVariant;
//      "secondaryText" a QLabel in textSecondary (small titles, bodies and labels);
//      "page"          a widget filled with the page background.
//  Plain QToolButtons stay flat icon buttons.
//
// Light or dark: the light data is used when the operating system is in light mode, the dark
// data in dark mode, whatever the theme's isDark says. Qt 6.4 has no colour-scheme query, so the
// mode is read once from the platform palette (window darker than its text means dark) before
// the first apply; NIMBREL_COLOR_SCHEME=light or =dark in the environment overrides it. Changes
// of the operating system's mode while running are not followed.
//
// A change of the current theme blends into the window over ThemeFade::kDurationMs: every
// visible window is covered with a snapshot of its old look that fades out while the new theme,
// applied at once beneath, shows through. apply() itself applies at once.
class AppTheme : public QObject {
    Q_OBJECT
public:
    explicit AppTheme(ThemeService &themeService, QObject *parent = nullptr);

    // The theme data of the current theme for each brightness, built afresh at each call.
    ThemeData lightTheme() const;
    ThemeData darkTheme() const;
    static ThemeData buildThemeData(const ThemeModel &model, Brightness brightness,
                                    const std::optional<QString> &backgroundImageFile);

    // The operating system's mode as captured (or overridden); it picks the applied data.
    Brightness systemBrightness() const { return _systemBrightness; }
    void setSystemBrightness(Brightness brightness) { _systemBrightness = brightness; }
    static Brightness brightnessOf(const QPalette &palette);

    // Applies the current theme's data for systemBrightness() to the application.
    void apply();
    // The process-wide notifier every apply of any AppTheme fires.
    static ThemeNotifier &notifier();
    // Runs apply after every theme applied from now on, for as long as receiver lives. Widgets
    // that keep theme colours in style sheets or icons follow the theme this way rather than by
    // palette changes, which miss the colours outside the palette.
    static void follow(QObject *receiver, std::function<void()> apply);
    const ThemeData &appliedThemeData() const { return _applied; }

    // For the root view, all of the theme last applied. Its picture file, when it has one.
    std::optional<QString> backgroundImageFile() const;
    // The picture, read from disk once after each theme change; null when there is none.
    QPixmap backgroundPicture() const;
    // True when the current theme has a background image path, even if its file is missing:
    // then the main layer is left transparent instead of filled with "background".
    bool isMainLayerTransparent() const;
    // The fill of the main layer: the theme's background, or transparent.
    QColor mainLayerColor() const;
    // Paints the window's bottom layers over rect: the picture scaled to cover with the theme's
    // background colour blended over it in darken mode, then the main layer's fill.
    void paintBackground(QPainter &painter, const QRect &rect);

    // The picture scaled to cover size (cropped around its centre, aspect kept) with blend
    // composed over it in darken mode: each channel takes the darker of picture and colour.
    static QImage coverDarkened(const QImage &picture, const QSize &size, const QColor &blend);

    // How a row, an item or a button is marked: under the pointer, or chosen (selected, open).
    enum class Mark { hover, selected };
    // The fill that marks something lying on background: the theme's own fill laid over the
    // background when that shows, else the background moved toward ink by the mark's step
    // (further for selected than for hover). A theme may give fills that vanish on its own
    // backgrounds (white on white); the mark must show whatever the theme says.
    static QColor markFill(Mark mark, const QColor &themeFill, const QColor &background, const QColor &ink);
    // The marks of rows and items on the applied theme's panels, lists and menus: containerColor1
    // (at the hover alpha while hovered) over background, moved toward textSecondary when needed.
    static QColor rowMark(Mark mark, const QColor &background);
    static constexpr int kHoverAlpha = 100;
    // The share of its colour disabled content keeps.
    static constexpr double kDisabledOpacity = 0.38;

signals:
    // Fires after each apply, once the new palette and style sheet are in place.
    void themeApplied();

private:
    void _blendToCurrentTheme();
    QString _pictureCacheKey(const QString &file) const;

    ThemeService &_themeService;
    Brightness _systemBrightness;
    // The theme last applied: the window paints it until the next apply, even once the theme
    // service holds another (the blend snapshots the old look first).
    ThemeModel _shown;
    ThemeData _applied;
    // The picture file last read into QPixmapCache, dropped from it at the next apply.
    mutable QString _cachedPictureFile;
    QPixmap _composed;
    qint64 _composedPictureKey = 0;
    QRgb _composedBlend = 0;
};
