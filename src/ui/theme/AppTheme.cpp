/*
 * Turns the theme service's current theme into colours, a palette and a style sheet, installs them
 * on the application and paints the window's background. buildThemeData() derives a ThemeData,
 * whose palette() and styleSheet() render it; apply() installs both, drops the cached pictures and
 * then tells the listeners. A theme change comes in through _blendToCurrentTheme(), which must
 * cover the windows before apply() alters them. Painting reads _shown, the theme last applied,
 * rather than the service, so old and new looks do not mix. The mark functions choose fills that
 * stay visible on a given background.
 */
#include "AppTheme.h"

#include "ui/theme/Contrast.h"
#include "ui/theme/StyleSheets.h"
#include "ui/theme/ThemeFade.h"
#include "core/theme/ThemeService.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cstdlib>

namespace {
using StyleSheets::css;

// Unlike StyleSheets::withAlpha, scales the colour's own alpha: a translucent theme colour stays
// translucent.
QColor withAlpha(const QColor &color, double opacity)
{
    // A colour at alpha 0.5 with opacity 0.38 ends at 0.19.
    QColor c = color.toRgb();
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

// The colour of an overlay of the given opacity laid over a fill, as Material's state layers.
QColor overlay(const QColor &fill, const QColor &layer, double opacity)
{
    const QColor a = fill.toRgb();
    const QColor b = layer.toRgb();
    // Moves each channel from fill toward layer by the share opacity: 100 toward 200 at 0.08 gives
    // 108. The result keeps the fill's alpha, and the layer's own alpha plays no part, so callers
    // pass it as opacity where it matters.
    const auto mix = [opacity](int x, int y) { return qRound(x + (y - x) * opacity); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), a.alpha());
}

// A hover fill at least this far from what lies under it (in one channel of 0 to 255) shows as a
// mark; a selected one must be twice as far, so that the two are told apart too.
constexpr int kVisibleStep = 12;

// Compares red, green and blue only. Two colours that differ in alpha alone count as equal, so
// translucent fills must be laid over their background first.
int largestChannelStep(const QColor &a, const QColor &b)
{
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    return std::max({std::abs(x.red() - y.red()), std::abs(x.green() - y.green()), std::abs(x.blue() - y.blue())});
}

// Shared by all AppTheme objects of the process, so the style is created and installed by the
// first apply() only.
bool fusionSet = false;
} // namespace

// Starts from Qt's derived shades, then overwrites the roles the theme decides. Active and
// Inactive get the same colours, so a window does not change its look when it loses focus;
// Disabled is filled in on its own below.
QPalette ThemeData::palette() const
{
    const bool dark = brightness == Brightness::dark;
    // Derives Light, Midlight, Mid, Dark and Shadow from the button and window colours.
    QPalette p(raisedButtonFill, background);
    const QColor window = p.color(QPalette::Window);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, textPrimary);
        p.setColor(group, QPalette::Text, textPrimary);
        p.setColor(group, QPalette::ButtonText, raisedButtonText);
        p.setColor(group, QPalette::Base, customColors.containerColor);
        p.setColor(group, QPalette::AlternateBase, customColors.containerColor2);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, onPrimary);
        p.setColor(group, QPalette::Link, buttonAccent);
        p.setColor(group, QPalette::LinkVisited, buttonAccent);
        p.setColor(group, QPalette::PlaceholderText, textSecondary);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, onSurface);
        p.setColor(group, QPalette::BrightText, onError);
    }
    // Disabled content at 38 % of the on-surface colour.
    const QColor disabledText = withAlpha(onSurface, AppTheme::kDisabledOpacity);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Button, withAlpha(onSurface, 0.12));
    p.setColor(QPalette::Disabled, QPalette::Base, customColors.containerColor);
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    // The one place where the palette depends on brightness directly: a disabled selection is a
    // fixed grey rather than a theme colour.
    p.setColor(QPalette::Disabled, QPalette::Highlight, dark ? QColor(0x5a, 0x5a, 0x5a) : QColor(0xbd, 0xbd, 0xbd));
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, disabledText);
    return p;
}

// Builds the sheet as one string in which the order of rules counts: a property selector such as
// [flat="true"] weighs as much as a pseudo-state such as :hover, and between equal weights the
// later rule wins. The general button rules therefore come first and the variants after them.
QString ThemeData::styleSheet() const
{
    const QString font = QStringLiteral("font-size: 14px; font-weight: 500;");
    const QString padding = QStringLiteral("padding: 8px 16px;");
    QString s;
    // Raised buttons.
    s += QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 8px; %3 %4 }\n")
             .arg(css(raisedButtonFill), css(raisedButtonText), padding, font);
    s += QStringLiteral("QPushButton:hover { background-color: %1; }\n")
             .arg(css(overlay(raisedButtonFill, raisedButtonText, 0.08)));
    s += QStringLiteral("QPushButton:pressed { background-color: %1; }\n")
             .arg(css(overlay(raisedButtonFill, raisedButtonText, 0.12)));
    s += QStringLiteral("QPushButton:disabled { background-color: %1; color: %2; }\n")
             .arg(css(withAlpha(onSurface, 0.12)), css(withAlpha(onSurface, AppTheme::kDisabledOpacity)));
    // Text buttons.
    const QString textSelector =
        QStringLiteral("QPushButton[flat=\"true\"], QPushButton[buttonStyle=\"text\"], QToolButton[buttonStyle=\"text\"]");
    // Placed after the raised button's rules, this ties with QPushButton:hover and :disabled and
    // wins, so a text button does not pick up the raised fill. Its own states need the more
    // specific rules that follow.
    s += QStringLiteral("%1 { background-color: transparent; color: %2; border: none; border-radius: 8px; %3 %4 }\n")
             .arg(textSelector, css(buttonAccent), padding, font);
    const QString textHover = QStringLiteral(
        "QPushButton[flat=\"true\"]:hover, QPushButton[buttonStyle=\"text\"]:hover, QToolButton[buttonStyle=\"text\"]:hover");
    s += QStringLiteral("%1 { background-color: %2; }\n").arg(textHover, css(withAlpha(buttonAccent, 0.08)));
    const QString textPressed = QStringLiteral(
        "QPushButton[flat=\"true\"]:pressed, QPushButton[buttonStyle=\"text\"]:pressed, QToolButton[buttonStyle=\"text\"]:pressed");
    s += QStringLiteral("%1 { background-color: %2; }\n").arg(textPressed, css(withAlpha(buttonAccent, 0.12)));
    // Outlined buttons.
    const QString outlined = QStringLiteral("QPushButton[buttonStyle=\"outlined\"], QToolButton[buttonStyle=\"outlined\"]");
    s += QStringLiteral("%1 { background-color: transparent; color: %2; border: 1px solid %2; border-radius: 8px; %3 %4 }\n")
             .arg(outlined, css(buttonAccent), padding, font);
    s += QStringLiteral("QPushButton[buttonStyle=\"outlined\"]:hover, QToolButton[buttonStyle=\"outlined\"]:hover "
                        "{ background-color: %1; }\n")
             .arg(css(withAlpha(buttonAccent, 0.08)));
    s += QStringLiteral("QPushButton[buttonStyle=\"outlined\"]:pressed, QToolButton[buttonStyle=\"outlined\"]:pressed "
                        "{ background-color: %1; }\n")
             .arg(css(withAlpha(buttonAccent, 0.12)));
    const QString disabledButtons = QStringLiteral(
        "QPushButton[flat=\"true\"]:disabled, QPushButton[buttonStyle=\"text\"]:disabled, "
        "QToolButton[buttonStyle=\"text\"]:disabled, QPushButton[buttonStyle=\"outlined\"]:disabled, "
        "QToolButton[buttonStyle=\"outlined\"]:disabled");
    // Needed besides QPushButton:disabled, which loses to the variants' base rules; without it a
    // disabled text or outlined button would keep its accent colour. It also follows the variants'
    // hover and pressed rules, which weigh the same.
    s += QStringLiteral("%1 { background-color: transparent; color: %2; border-color: %3; }\n")
             .arg(disabledButtons, css(withAlpha(onSurface, AppTheme::kDisabledOpacity)), css(withAlpha(onSurface, 0.12)));
    // Snack bars: the buttons inside are the action.
    s += QStringLiteral("QWidget[themeRole=\"snackBar\"] { background-color: %1; color: %2; border-radius: 4px; }\n")
             .arg(css(snackBarBackground), css(snackBarText));
    s += QStringLiteral("QWidget[themeRole=\"snackBar\"] QLabel { background-color: transparent; color: %1; }\n")
             .arg(css(snackBarText));
    // The two type names in these selectors outweigh QPushButton:hover, so a plain button in a
    // snack bar stays transparent under the pointer.
    s += QStringLiteral("QWidget[themeRole=\"snackBar\"] QPushButton, QWidget[themeRole=\"snackBar\"] QToolButton "
                        "{ background-color: transparent; color: %1; border: none; %2 %3 }\n")
             .arg(css(snackBarAction), padding, font);
    // Cards, dividers, secondary text, pages.
    s += QStringLiteral("QWidget[themeRole=\"card\"] { background-color: %1; border-radius: 12px; }\n").arg(css(cardColor));
    s += QStringLiteral("QFrame[themeRole=\"divider\"] { background-color: %1; color: %1; border: none; }\n")
             .arg(css(dividerColor));
    s += QStringLiteral("QLabel[themeRole=\"secondaryText\"] { color: %1; }\n").arg(css(textSecondary));
    // Texts on a card stand on the surface colour, not on the window.
    s += QStringLiteral("QWidget[themeRole=\"card\"] QLabel { color: %1; }\n").arg(css(onSurface));
    // The card's QLabel rule above outweighs the general secondaryText rule, so secondary text on
    // a card needs this stronger selector to keep its colour. That colour is checked again here,
    // against the card's fill.
    s += QStringLiteral("QWidget[themeRole=\"card\"] QLabel[themeRole=\"secondaryText\"] { color: %1; }\n")
             .arg(css(Contrast::readable(textSecondary, {cardColor}, {onSurface, background})));
    s += QStringLiteral("QWidget[themeRole=\"page\"] { background-color: %1; }\n").arg(css(pageBackground));
    // Tooltips in the theme's own colours, not the platform's.
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: 1px solid %3; padding: 4px; }\n")
             .arg(css(cardColor), css(onSurface), css(dividerColor));
    return s;
}

// The brightness is read from the application's palette, so construct this before any apply()
// replaces the platform's palette with a theme's. _shown starts as the current theme, which lets
// the background functions answer before the first apply().
AppTheme::AppTheme(ThemeService &themeService, QObject *parent)
    : QObject(parent), _themeService(themeService), _systemBrightness(brightnessOf(QGuiApplication::palette())),
      _shown(themeService.currentTheme())
{
    // Case and surrounding spaces do not matter. An unset variable or any other value leaves the
    // brightness read from the palette.
    const QByteArray scheme = qgetenv("NIMBREL_COLOR_SCHEME").trimmed().toLower();
    if (scheme == "dark")
        _systemBrightness = Brightness::dark;
    else if (scheme == "light")
        _systemBrightness = Brightness::light;
    connect(&_themeService, &ThemeService::currentThemeChanged, this, &AppTheme::_blendToCurrentTheme);
}

void AppTheme::_blendToCurrentTheme()
{
    // Snapshots first, while the windows still show the old colours. A window already blending
    // keeps its fade: a colour dragged in the picker changes the theme at every move.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Only plain windows and dialogs get a fade; popups, tool windows and tooltips have other
        // types and change at once. Hidden, minimized and empty windows are passed over, as they
        // show nothing to blend from.
        const Qt::WindowType type = window->windowType();
        if ((type == Qt::Window || type == Qt::Dialog) && window->isVisible() && !window->isMinimized() &&
            !window->size().isEmpty() && !ThemeFade::of(window))
            new ThemeFade(window);
    }
    apply();
}

// Compares the two colours with each other instead of with a fixed limit: a window of lightness 30
// under text of 220 is dark. Equal values count as light.
Brightness AppTheme::brightnessOf(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
        ? Brightness::dark
        : Brightness::light;
}

// Depends only on its arguments and on whether the picture file exists, and changes no state.
// Every text colour passed through Contrast::readable() is checked against the fills it will stand
// on, so a new use of such a colour on another fill needs that fill in its list.
ThemeData AppTheme::buildThemeData(const ThemeModel &m, Brightness brightness,
                                   const std::optional<QString> &backgroundImageFile)
{
    const bool dark = brightness == Brightness::dark;
    // The text colours that stand on theme fills are moved toward the theme's own ink where the
    // theme's pairing would not read (white on the Dark theme's mid-grey primary).
    const QList<QColor> ends{m.textPrimary, m.background};
    ThemeData d;
    d.brightness = brightness;
    d.primary = m.primary;
    d.onPrimary = Contrast::readable(dark ? QColor(Qt::white) : m.textPrimary, {m.primary}, ends);
    d.secondary = m.primary;
    d.onSecondary = QColor(Qt::black);
    d.error = m.error;
    d.onError = dark ? QColor(Qt::white) : QColor(Qt::red);
    d.surface = m.surface;
    d.onSurface = Contrast::readable(m.textPrimary, {m.surface}, ends);
    d.customColors = CustomColors::fromTheme(m);
    d.onSurfaceVariant = d.customColors.textSecondary;
    d.textPrimary = m.textPrimary;
    d.textSecondary = d.customColors.textSecondary;
    d.raisedButtonFill = m.buttonBackgroundColor;
    d.raisedButtonText = Contrast::readable(dark ? QColor(Qt::white) : m.textPrimary, {m.buttonBackgroundColor}, ends);
    // Text and outlined buttons stand on the window, the panels and the dialogs.
    d.buttonAccent = Contrast::readable(m.primary, {m.background, m.containerColor, m.containerColor2}, ends);
    d.snackBarBackground = m.surface;
    d.snackBarText = d.onSurface;
    d.snackBarAction = Contrast::readable(m.primary, {m.surface}, ends);
    d.iconColor = m.iconColor;
    d.dividerColor = m.surfaceVariant;
    d.cardColor = m.surface;
    d.background = m.background;
    d.pageBackground = m.background;
    // The page turns transparent only when the theme names a picture, the service yields a file
    // and that file exists; otherwise the page keeps its solid background.
    // isMainLayerTransparent() looks at the path alone.
    if (m.backgroundImagePath && backgroundImageFile && QFileInfo::exists(*backgroundImageFile)) {
        d.pageBackground = QColor(Qt::transparent);
        d.backgroundImage = backgroundImageFile;
    }
    return d;
}

// Like darkTheme(), reads the service's current theme and not _shown, so between a theme change
// and the next apply() it can be ahead of what the window paints.
ThemeData AppTheme::lightTheme() const
{
    const ThemeModel &m = _themeService.currentTheme();
    return buildThemeData(m, Brightness::light, _themeService.getBackgroundImageFile(m));
}

ThemeData AppTheme::darkTheme() const
{
    const ThemeModel &m = _themeService.currentTheme();
    return buildThemeData(m, Brightness::dark, _themeService.getBackgroundImageFile(m));
}

// Installs everything before it signals, so listeners find the palette, the style sheet and
// customColors() already in step. It can be called again at any time, for instance after
// setSystemBrightness(), which applies nothing by itself.
void AppTheme::apply()
{
    _shown = _themeService.currentTheme();
    _applied = _systemBrightness == Brightness::dark ? darkTheme() : lightTheme();
    if (!fusionSet) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        fusionSet = true;
    }
    QApplication::setPalette(_applied.palette());
    qApp->setStyleSheet(_applied.styleSheet());
    setAppliedCustomColors(_applied.customColors);

    // A replaced picture file must show at once: forget what was read before.
    if (!_cachedPictureFile.isEmpty())
        QPixmapCache::remove(_pictureCacheKey(_cachedPictureFile));
    // _shown is already the new theme here, so this drops the new picture's entry, while the
    // removal above drops the one read for the old theme. The two may be the same file.
    if (const auto file = backgroundImageFile())
        QPixmapCache::remove(_pictureCacheKey(*file));
    _cachedPictureFile.clear();
    // Makes the next paintBackground() compose the picture afresh.
    _composed = QPixmap();
    emit themeApplied();
    emit notifier().themeChanged();
}

// Created at first use, so widgets can follow the theme before any AppTheme exists.
ThemeNotifier &AppTheme::notifier()
{
    static ThemeNotifier instance;
    return instance;
}

void AppTheme::follow(QObject *receiver, std::function<void()> apply)
{
    // receiver is the connection's context: the callback is dropped when receiver is destroyed,
    // and may therefore capture it. Nothing runs at this point, so a widget sets its first colours
    // itself.
    QObject::connect(&notifier(), &ThemeNotifier::themeChanged, receiver, std::move(apply));
}

// QPixmapCache is shared by the whole process; the prefix keeps these entries apart from pixmaps
// stored under a bare file path.
QString AppTheme::_pictureCacheKey(const QString &file) const
{
    return QStringLiteral("nimbrel-theme-background:") + file;
}

std::optional<QString> AppTheme::backgroundImageFile() const
{
    return _themeService.getBackgroundImageFile(_shown);
}

QPixmap AppTheme::backgroundPicture() const
{
    const auto file = backgroundImageFile();
    if (!file)
        return {};
    const QString key = _pictureCacheKey(*file);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    QImageReader reader(*file);
    // Honours the orientation stored in the file, so a photo taken sideways appears upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    picture = QPixmap::fromImage(image);
    QPixmapCache::insert(key, picture);
    // Remembered so that apply() can remove this entry even after _shown has moved on to another
    // theme.
    _cachedPictureFile = *file;
    return picture;
}

bool AppTheme::isMainLayerTransparent() const { return _shown.backgroundImagePath.has_value(); }

QColor AppTheme::mainLayerColor() const
{
    return isMainLayerTransparent() ? QColor(Qt::transparent) : _shown.background;
}

void AppTheme::paintBackground(QPainter &painter, const QRect &rect)
{
    const QColor background = _shown.background;
    const QPixmap picture = _shown.backgroundImagePath ? backgroundPicture() : QPixmap();
    if (!picture.isNull() && !rect.isEmpty()) {
        // Composes in device pixels to stay sharp on scaled screens: a rect of 800 x 600 at ratio
        // 1.5 needs 1200 x 900 pixels. Setting the ratio on the pixmap makes it cover 800 x 600
        // again when drawn.
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize pixels = (QSizeF(rect.size()) * dpr).toSize();
        // Scaling and blending a picture is costly, so the result is kept until the pixel size,
        // the picture or the blended colour changes. Anything else that comes to affect the
        // composed image must join this test.
        if (_composed.isNull() || _composed.size() != pixels || _composedPictureKey != picture.cacheKey()
            || _composedBlend != background.rgba()) {
            _composed = QPixmap::fromImage(coverDarkened(picture.toImage(), pixels, background));
            _composed.setDevicePixelRatio(dpr);
            _composedPictureKey = picture.cacheKey();
            _composedBlend = background.rgba();
        }
        painter.drawPixmap(rect.topLeft(), _composed);
    }
    // A theme with a picture path skips this fill, which would otherwise cover the picture just
    // drawn.
    if (!isMainLayerTransparent())
        painter.fillRect(rect, background);
}

// For a white fill on white with black ink, the step is 0, so a hover mark takes the ink at 12.5 /
// 255, about 0.05, and lands near 242. A selected mark needs a step of 24 and uses 24.5 / 255.
QColor AppTheme::markFill(Mark mark, const QColor &themeFill, const QColor &background, const QColor &ink)
{
    const int needed = mark == Mark::hover ? kVisibleStep : 2 * kVisibleStep;
    // Flattens a translucent fill onto the background first, so the comparison uses the colour
    // that will be seen.
    const QColor own = overlay(background, themeFill, themeFill.alphaF());
    if (largestChannelStep(own, background) >= needed)
        return own;
    // A state layer of the ink just strong enough to see, so text stays readable over it; toward
    // black or white where the ink itself lies too close to the background.
    QColor toward = ink;
    // With the ink at least 4 steps away, the opacity stays at about 0.26 or less. The lightness
    // test picks whichever of black and white lies farther off, which leaves enough distance even
    // on mid-grey.
    if (largestChannelStep(ink, background) < 4 * needed)
        toward = background.lightness() > 127 ? QColor(Qt::black) : QColor(Qt::white);
    // The extra half keeps the rounding of the channels from falling short of the needed step.
    const double opacity = (needed + 0.5) / std::max(1, largestChannelStep(toward, background));
    return overlay(background, toward, std::min(1.0, opacity));
}

// Hovering replaces the fill's alpha by 100 of 255, so containerColor1 has to differ from the
// background by about 30 in a channel to show by itself: 30 gives 12, while 29 gives 11 and falls
// back to the ink.
QColor AppTheme::rowMark(Mark mark, const QColor &background)
{
    const CustomColors colours = customColors();
    QColor fill = colours.containerColor1;
    if (mark == Mark::hover)
        fill.setAlpha(kHoverAlpha);
    return markFill(mark, fill, background, colours.textSecondary);
}

QImage AppTheme::coverDarkened(const QImage &picture, const QSize &size, const QColor &blend)
{
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the early return can hand it
    // out. That return also keeps empty pictures and sizes away from the divisions below.
    result.fill(Qt::transparent);
    if (picture.isNull() || size.isEmpty())
        return result;
    // The larger ratio makes the picture cover both sides. A 4000 x 2000 picture for 1000 x 1000
    // has ratios 0.25 and 0.5; 0.5 wins, so a 2000 x 2000 part is taken, starting at x = 1000, y =
    // 0.
    const double scale = std::max(double(size.width()) / picture.width(), double(size.height()) / picture.height());
    const QSizeF source(size.width() / scale, size.height() / scale);
    const QRectF sourceRect(QPointF((picture.width() - source.width()) / 2, (picture.height() - source.height()) / 2),
                            source);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), picture, sourceRect);
    // Set only after the picture is drawn, as the mode compares what is painted next with what is
    // there: an opaque pixel of (200, 50, 100) under a blend of (120, 120, 120) becomes (120, 50,
    // 100).
    painter.setCompositionMode(QPainter::CompositionMode_Darken);
    painter.fillRect(result.rect(), blend);
    // The painter must let go of the image before the image is returned.
    painter.end();
    return result;
}
