/*
 * Checks how a theme turns into colours on screen. Tests that need a theme build their own store,
 * make a theme current, and read the outcome from the applied theme data, from the application
 * palette and customColors(), or from grabbed pixels. The cover, blend, mark and system mode tests
 * call static functions of AppTheme and need no store. The palette and style belong to the whole
 * process and outlive a test, so Qt Test's habit of running slots in the order they are declared
 * matters here.
 */
#include "ThemeStoreFixture.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/Contrast.h"
#include "ui/theme/ThemeFade.h"
#include "ui/theme/CustomColors.h"
#include "core/util/ServiceLocator.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <QtTest>

namespace {
QImage solid(const QSize &size, QRgb color)
{
    // A QImage made from a size holds undefined pixels until it is filled.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// The picture painted over a canvas of one colour by the window's background layers.
QImage paintedBackground(AppTheme &theme, QRgb canvas = 0xFFFF00FF)
{
    // The default canvas is opaque magenta, so a spot the layers leave unpainted stands out from
    // the theme colours.
    QImage image = solid(QSize(40, 20), canvas);
    QPainter painter(&image);
    theme.paintBackground(painter, image.rect());
    // The painter points at the image until it ends, so it has to finish before the image is
    // returned.
    painter.end();
    return image;
}
} // namespace

class TestAppTheme : public QObject {
    Q_OBJECT
private slots:
    // Runs first: nothing has been applied in this process yet.
    void customColorsFollowTheStoreBeforeAnyApply()
    {
        ThemeStoreFixture store;
        store.start();
        // The locator gets a plain pointer while the store stays the owner, so the service is
        // taken out again before the store goes out of scope.
        serviceLocator().registerInstance<ThemeService>(store.themes.get());
        store.themes->setCurrentTheme(ThemeModel::light());
        QCOMPARE(customColors(), CustomColors::fromTheme(ThemeModel::light()));
        serviceLocator().unregister<ThemeService>(store.themes.get());
    }

    // The mode's colours for text on the raised buttons' fill and on the primary colour, kept
    // where they read (WCAG AA, 4.5:1) and moved toward the theme's ink where they do not: white
    // on the Dark theme's mid-grey primary, white on the Light theme's pale buttons.
    void brightnessDecidesButtonAndOnColours_data()
    {
        // For raisedText and onPrimary the value is the colour wanted if it reads on its fill; for
        // onError it is the exact result.
        QTest::addColumn<QString>("themeName");
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<QRgb>("raisedText");
        QTest::addColumn<QRgb>("onPrimary");
        QTest::addColumn<QRgb>("onError");
        // isDark does not choose the data: the operating system's mode does.
        QTest::newRow("Dark theme, light system")
            << "Dark" << Brightness::light << 0xFFF3EFF3u << 0xFFF3EFF3u << 0xFFFF0000u;
        QTest::newRow("Dark theme, dark system")
            << "Dark" << Brightness::dark << 0xFFFFFFFFu << 0xFFFFFFFFu << 0xFFFFFFFFu;
        QTest::newRow("Light theme, light system")
            << "Light" << Brightness::light << 0xFF1A1A1Au << 0xFF1A1A1Au << 0xFFFF0000u;
        QTest::newRow("Light theme, dark system")
            << "Light" << Brightness::dark << 0xFFFFFFFFu << 0xFFFFFFFFu << 0xFFFFFFFFu;
    }
    void brightnessDecidesButtonAndOnColours()
    {
        QFETCH(QString, themeName);
        QFETCH(Brightness, brightness);
        QFETCH(QRgb, raisedText);
        QFETCH(QRgb, onPrimary);
        QFETCH(QRgb, onError);
        ThemeStoreFixture store;
        store.start();
        // Loading is a coroutine; waitFor() runs the event loop until the theme is there. The
        // theme is current before AppTheme is built, so this test needs the explicit apply()
        // below.
        store.themes->setCurrentTheme(QCoro::waitFor(store.themes->loadTheme(themeName)));
        AppTheme theme(*store.themes);
        // Set by hand, so that the result does not depend on the mode of the machine running the
        // test.
        theme.setSystemBrightness(brightness);
        theme.apply();

        const ThemeData &data = theme.appliedThemeData();
        const ThemeModel &m = store.themes->currentTheme();
        // The wanted colour is demanded exactly when it reaches the minimum ratio on the fill;
        // otherwise any colour that reaches it passes. Black wanted on white has a ratio of 21, so
        // only black will do. White wanted on white has a ratio of 1, so the actual colour only
        // has to be readable.
        const auto readsOrIs = [](const QColor &actual, QRgb wanted, const QColor &fill) {
            if (Contrast::ratio(QColor::fromRgba(wanted), fill) >= Contrast::kMinimumTextRatio)
                return actual.rgba() == wanted;
            return Contrast::ratio(actual, fill) >= Contrast::kMinimumTextRatio;
        };
        QVERIFY2(readsOrIs(data.raisedButtonText, raisedText, m.buttonBackgroundColor),
                 qPrintable(data.raisedButtonText.name()));
        QVERIFY2(readsOrIs(data.onPrimary, onPrimary, m.primary), qPrintable(data.onPrimary.name()));
        QCOMPARE(data.onError.rgba(), onError);
        const QPalette palette = QApplication::palette();
        // The palette must carry the colours after any contrast adjustment, so it is compared with
        // the applied data and not with the wanted values of the row.
        QCOMPARE(palette.color(QPalette::ButtonText), data.raisedButtonText);
        QCOMPARE(palette.color(QPalette::HighlightedText), data.onPrimary);
        QCOMPARE(palette.color(QPalette::Window), m.background);
        QCOMPARE(palette.color(QPalette::WindowText), m.textPrimary);
        QCOMPARE(palette.color(QPalette::Button), m.buttonBackgroundColor);
        QCOMPARE(palette.color(QPalette::Highlight), m.primary);
        QCOMPARE(palette.color(QPalette::PlaceholderText), customColors().textSecondary);
        // A proxy style holds its base style as a child object, so the base is looked up first. A
        // style without such a child is checked by its own name.
        QStyle *style = QApplication::style();
        QStyle *base = style->findChild<QStyle *>();
        QCOMPARE((base ? base : style)->name(), QStringLiteral("fusion"));
        QCOMPARE(customColors(), CustomColors::fromTheme(m));
    }

    void buttonsAreDrawnInTheThemeColours()
    {
        ThemeStoreFixture store;
        store.start();
        // No theme is chosen here: apply() works with the one the store starts with, and the
        // expected values below come from ThemeModel::dark().
        AppTheme theme(*store.themes);
        theme.setSystemBrightness(Brightness::dark);
        theme.apply();

        QWidget window;
        // The buttons are created without a parent; adding them to the layout hands them to the
        // window, which deletes them when it goes out of scope.
        auto *layout = new QVBoxLayout(&window);
        auto *raised = new QPushButton(QStringLiteral("Continue"));
        auto *flat = new QPushButton(QStringLiteral("Cancel"));
        flat->setFlat(true);
        auto *outlined = new QPushButton(QStringLiteral("Browse"));
        // This dynamic property is what sets the button apart from the raised one. It is set
        // before the window is shown, so the first paint already uses it.
        outlined->setProperty("buttonStyle", QStringLiteral("outlined"));
        for (QPushButton *button : {raised, flat, outlined})
            layout->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const ThemeModel dark = ThemeModel::dark();
        // Grab the window so that what shows around the buttons is the window's own background.
        const QImage shot = window.grab().toImage();
        // Takes a point inside a button and moves it by the button's place in the window. That
        // works because the buttons are direct children of the window, and needs one image pixel
        // for each logical pixel.
        const auto pixel = [&shot](QWidget *widget, int x, int y) {
            return shot.pixel(widget->geometry().topLeft() + QPoint(x, y));
        };
        // The vertical layout stretches the buttons to one width, so the middle of the raised
        // button serves for the other two as well.
        const int middle = raised->width() / 2;
        // 8 px of padding above the text: the top rows show the fill.
        QCOMPARE(pixel(raised, middle, 3), dark.buttonBackgroundColor.rgba());
        // Corner radius 8: the very corner is outside the fill.
        QCOMPARE(pixel(raised, 0, 0), dark.background.rgba());
        // Row 3 lies inside the button, so seeing the window's background there means that a flat
        // button has no fill.
        QCOMPARE(pixel(flat, middle, 3), dark.background.rgba());
        // Row 0 is the outline and row 3 is already past it, which limits the outline to 3 px and
        // shows that nothing is filled inside it.
        QCOMPARE(pixel(outlined, middle, 0), dark.primary.rgba());
        QCOMPARE(pixel(outlined, middle, 3), dark.background.rgba());
        // 14 px text with 8 px above and below.
        QVERIFY2(raised->sizeHint().height() >= 30, qPrintable(QString::number(raised->sizeHint().height())));
        // pixelSize() returns -1 for a font set in points, so this also requires the size to be
        // given in pixels.
        QCOMPARE(raised->font().pixelSize(), 14);
        QCOMPARE(raised->font().weight(), QFont::Medium);
    }

    void reappliesWhenTheCurrentThemeChanges()
    {
        ThemeStoreFixture store;
        store.start();
        AppTheme theme(*store.themes);
        theme.setSystemBrightness(Brightness::light);
        theme.apply();
        // The spy is made after the first apply(), so it counts only what the theme change causes.
        QSignalSpy applied(&theme, &AppTheme::themeApplied);
        QPushButton button(QStringLiteral("Save"));
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // The starting point: without it, the last comparison could not show that the button
        // changed.
        QCOMPARE(button.grab().toImage().pixel(button.width() / 2, 3), ThemeModel::dark().buttonBackgroundColor.rgba());

        ThemeModel custom = ThemeModel::light();
        // The colours changed here differ from those of the built-in themes, so a match below can
        // only come from this theme.
        custom.name = QStringLiteral("Custom");
        custom.buttonBackgroundColor = QColor(0x12, 0x34, 0x56);
        custom.iconColor = QColor(0x65, 0x43, 0x21);
        store.themes->setCurrentTheme(custom);

        // No event loop runs between the change and this check, so the theme has to be applied
        // within setCurrentTheme() itself.
        QCOMPARE(applied.count(), 1);
        QCOMPARE(QApplication::palette().color(QPalette::Window), custom.background);
        QCOMPARE(customColors().iconColor, custom.iconColor);
        // The window blends into the new look.
        QVERIFY(ThemeFade::of(&button));
        // Waits for the fade to remove itself. While it is there, a grab may show a mix of both
        // looks, so the final pixel is read only afterwards.
        QTRY_VERIFY(!ThemeFade::of(&button));
        QCOMPARE(button.grab().toImage().pixel(button.width() / 2, 3), 0xFF123456u);
    }

    void coverCropsAroundTheCentre_data()
    {
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QPoint>("firstShown"); // the picture pixel at the target's top left
        // Cover scales by the larger of the two ratios: 2/4 across and 2/2 down give 1. The
        // picture is then 2 px too wide and loses 1 px on each side, so the first pixel shown is
        // (1, 0).
        QTest::newRow("wide picture loses its sides") << QSize(4, 2) << QSize(2, 2) << QPoint(1, 0);
        // The ratios 2/2 and 2/6 give 1 again; 4 px too many in height means 2 px off the top and
        // 2 off the bottom.
        QTest::newRow("tall picture loses top and bottom") << QSize(2, 6) << QSize(2, 2) << QPoint(0, 2);
        QTest::newRow("same aspect, scaled up") << QSize(2, 2) << QSize(4, 4) << QPoint(0, 0);
    }
    void coverCropsAroundTheCentre()
    {
        QFETCH(QSize, pictureSize);
        QFETCH(QSize, target);
        QFETCH(QPoint, firstShown);
        // Every pixel its own colour, all of them brighter than the white blend: nothing darkens.
        QImage picture(pictureSize, QImage::Format_ARGB32);
        // The largest coordinates in the rows are x = 3 and y = 5, giving red 130 and green 210,
        // so no channel runs past 255.
        for (int y = 0; y < pictureSize.height(); ++y)
            for (int x = 0; x < pictureSize.width(); ++x)
                picture.setPixel(x, y, qRgb(40 * x + 10, 40 * y + 10, 200));
        // White leaves the picture as it is, since the darker of a channel and 255 is the channel
        // itself. The corners can therefore be compared with source pixels exactly.
        const QImage result = AppTheme::coverDarkened(picture, target, Qt::white);
        QCOMPARE(result.size(), target);
        QCOMPARE(result.pixel(0, 0), picture.pixel(firstShown));
        // The cut is the same on opposite sides, so the last pixel mirrors the first: for the 4x2
        // picture that is (4 - 1 - 1, 2 - 1 - 0) = (2, 1).
        QCOMPARE(result.pixel(target.width() - 1, target.height() - 1),
                 picture.pixel(pictureSize.width() - 1 - firstShown.x(), pictureSize.height() - 1 - firstShown.y()));
    }

    void blendKeepsTheDarkerOfEachChannel()
    {
        QImage picture(2, 1, QImage::Format_ARGB32);
        picture.setPixel(0, 0, qRgb(200, 50, 100));
        picture.setPixel(1, 0, qRgb(20, 220, 60));
        // The target has the picture's own size, so no scaling mixes the two pixels. Each channel
        // is decided alone: (200, 50, 100) against grey 100 gives (100, 50, 100), a colour found
        // in neither input.
        const QImage result = AppTheme::coverDarkened(picture, QSize(2, 1), QColor(100, 100, 100));
        QCOMPARE(result.pixel(0, 0), qRgb(100, 50, 100));
        QCOMPARE(result.pixel(1, 0), qRgb(20, 100, 60));
    }

    void pictureBehindATransparentMainLayer()
    {
        ThemeStoreFixture store;
        store.start();
        const QString picture = store.documents.filePath("sky.png");
        // One flat colour at the canvas's 2:1 aspect, so that scaling and cropping cannot alter
        // the expected pixels.
        QVERIFY(solid(QSize(8, 4), qRgb(200, 10, 90)).save(picture));
        ThemeModel sky = ThemeModel::dark();
        sky.name = QStringLiteral("Sky");
        sky.background = QColor(120, 120, 120);
        // Has to finish before the theme is loaded by name below, as the loaded copy is the one
        // that must know its picture.
        QCoro::waitFor(store.themes->setBackgroundImage(sky, picture));
        AppTheme theme(*store.themes);
        // apply() is not called in this test: AppTheme already exists, so the change of theme
        // alone makes it apply.
        store.themes->setCurrentTheme(QCoro::waitFor(store.themes->loadTheme("Sky")));

        QVERIFY(theme.isMainLayerTransparent());
        QVERIFY(theme.appliedThemeData().backgroundImage);
        QCOMPARE(theme.appliedThemeData().pageBackground.alpha(), 0);
        QImage painted = paintedBackground(theme);
        // The picture (200, 10, 90) against the theme's background 120 leaves (120, 10, 90). Both
        // opposite corners are checked, so the picture must cover the whole rectangle.
        QCOMPARE(painted.pixel(0, 0), qRgb(120, 10, 90));
        QCOMPARE(painted.pixel(39, 19), qRgb(120, 10, 90));

        // A file replaced on disk shows after the next theme change, not before.
        QVERIFY(solid(QSize(8, 4), qRgb(30, 250, 250)).save(*theme.backgroundImageFile()));
        QCOMPARE(paintedBackground(theme).pixel(5, 5), qRgb(120, 10, 90));
        // Setting the same theme again counts as a change and reads the file anew: (30, 250, 250)
        // against 120 gives (30, 120, 120).
        store.themes->setCurrentTheme(store.themes->currentTheme());
        QCOMPARE(paintedBackground(theme).pixel(5, 5), qRgb(30, 120, 120));
    }

    void missingPictureLeavesTheMainLayerTransparent()
    {
        ThemeStoreFixture store;
        store.start();
        ThemeModel lost = ThemeModel::dark();
        lost.name = QStringLiteral("Lost");
        // The theme names a picture, but no such file is created for it.
        lost.backgroundImagePath = QStringLiteral("background_image");
        QCoro::waitFor(store.themes->saveTheme(lost));
        AppTheme theme(*store.themes);
        store.themes->setCurrentTheme(lost);

        QVERIFY(!theme.backgroundImageFile());
        QVERIFY(theme.backgroundPicture().isNull());
        // Transparency follows the picture path in the theme and not whether a picture could be
        // loaded.
        QVERIFY(theme.isMainLayerTransparent());
        QCOMPARE(theme.mainLayerColor().alpha(), 0);
        // Theme data: no picture and an opaque page.
        QVERIFY(!theme.appliedThemeData().backgroundImage);
        QCOMPARE(theme.appliedThemeData().pageBackground, lost.background);
        // The canvas comes back untouched, so nothing at all is painted in this state.
        QCOMPARE(paintedBackground(theme, 0xFFFF00FF).pixel(10, 10), 0xFFFF00FFu);

        // Without a picture path the main layer is filled with the background.
        store.themes->setCurrentTheme(ThemeModel::light());
        QVERIFY(!theme.isMainLayerTransparent());
        QCOMPARE(paintedBackground(theme, 0xFFFF00FF).pixel(10, 10), ThemeModel::light().background.rgba());
    }

    // A mark keeps the theme's own fill where that shows on what lies under it; where it does
    // not (white on white), it is derived from the ink, or from black or white where the ink is as
    // pale as the background. Selected stands further out than hover, so the two differ too.
    void marksShowOnTheirBackground_data()
    {
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<bool>("ownKept");
        const QColor white(Qt::white);
        // fromRgba() keeps the alpha byte, while the QColor constructor ignores it and gives an
        // opaque colour. White over white stays white at any alpha, so this fill is 0 apart from
        // its background.
        QTest::newRow("Light rows: translucent white on white")
            << QColor::fromRgba(0x64FFFFFF) << white << QColor(0xFF6F6F6F) << false;
        QTest::newRow("Light rows: white at 84 % on white")
            << QColor::fromRgba(0xD7FFFFFF) << white << QColor(0xFF6F6F6F) << false;
        // Alpha 0x14 is 20 of 255: mixing that much of 170 into 242 gives about 236, only 6 apart
        // and short of the 12 a hover mark needs.
        QTest::newRow("ink as pale as the background")
            << QColor::fromRgba(0x14AAAAAA) << QColor(0xFFF2F2F2) << QColor(0xFFAAAAAA) << false;
        // Even the pure ink is only 7 away from the background (0x20 against 0x19), so no mix of
        // the two could reach 12.
        QTest::newRow("dark ink on a dark fill")
            << QColor(0xFF191919) << QColor(0xFF191919) << QColor(0xFF202020) << false;
        // 0x4A against 0x19 is 49 apart, enough for hover (12) and selected (24) alike.
        QTest::newRow("a fill that shows") << QColor(0xFF4A4A4A) << QColor(0xFF191919) << QColor(0xFF959595) << true;
    }
    void marksShowOnTheirBackground()
    {
        QFETCH(QColor, fill);
        QFETCH(QColor, background);
        QFETCH(QColor, ink);
        QFETCH(bool, ownKept);
        // The distance is the largest difference in a single channel; alpha is left out.
        const auto apart = [](const QColor &a, const QColor &b) {
            return std::max(
                {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
        };
        const QColor hover = AppTheme::markFill(AppTheme::Mark::hover, fill, background, ink);
        const QColor selected = AppTheme::markFill(AppTheme::Mark::selected, fill, background, ink);
        QVERIFY2(apart(hover, background) >= 12, qPrintable(hover.name()));
        QVERIFY2(apart(selected, background) >= 24, qPrintable(selected.name()));
        // When the theme's own fill is kept, both marks may be that same fill; derived marks must
        // differ by at least 12.
        QVERIFY2(apart(selected, hover) >= 12 || (ownKept && selected == hover), qPrintable(selected.name()));
        // Text stays readable over a mark: it moves only as far as it must.
        if (!ownKept)
            QVERIFY2(apart(selected, background) <= 26, qPrintable(selected.name()));
        // The mark is returned opaque, already mixed with its background, so the distances
        // measured above are those seen on screen.
        QCOMPARE(hover.alpha(), 255);
        if (ownKept)
            QCOMPARE(hover, fill);
    }

    void systemModeIsReadFromThePalette()
    {
        // The constructor takes the button colour and then the window colour, and Qt derives the
        // others. WindowText is set afterwards, so that the text and window pair is known whatever
        // Qt derived.
        QPalette darkPalette(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20));
        darkPalette.setColor(QPalette::WindowText, Qt::white);
        QCOMPARE(AppTheme::brightnessOf(darkPalette), Brightness::dark);
        QPalette lightPalette(QColor(0xe0, 0xe0, 0xe0), QColor(0xef, 0xef, 0xef));
        lightPalette.setColor(QPalette::WindowText, Qt::black);
        QCOMPARE(AppTheme::brightnessOf(lightPalette), Brightness::light);
    }
};

// Creates the one QApplication that all slots share. The .moc include after it is needed because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAppTheme)
#include "tst_AppTheme.moc"
