/*
 * Runs the theme service against a real folder of themes and a real config file, both supplied by
 * a fixture. Each theme is a folder holding theme.json and at most one picture in use, while the
 * config records just the name of the selected theme. Most tests start the store, change themes
 * through the service or directly on disk, then compare files, the current theme, the recorded
 * name and the number of change signals. Restarting the store shows what is restored, kept or
 * replaced by Dark at the next start. Service calls that return tasks are waited for before their
 * results are checked.
 */
#include "TaskFailure.h"
#include "ThemeStoreFixture.h"

#include "core/util/AtomicFile.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Creates missing parent folders first, because QFile::open does not, and replaces whatever the
// file held. Tests use it to put files in place behind the service's back.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lists files only, sorted by name, so the expected lists must be in that order and subfolders do
// not appear.
QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

// A copy of Dark with another name and primary, so that it differs from the built-in in content
// too and a fallback to Dark cannot pass for it. It exists only in memory until a test saves it.
ThemeModel themeNamed(const QString &name, QRgb primary = 0xFF336699)
{
    ThemeModel model = ThemeModel::dark();
    model.name = name;
    model.primary = QColor::fromRgba(primary);
    return model;
}
} // namespace

class TestThemeService : public QObject {
    Q_OBJECT
private slots:
    // The very first start already leaves a complete state on disk: both built-in files, and Dark
    // recorded as the selection.
    void firstStartWritesBuiltInsAndUsesDark()
    {
        ThemeStoreFixture store;
        // The spy is attached before start, since the signal it counts is emitted during it.
        QSignalSpy changed(store.themes.get(), &ThemeService::currentThemeChanged);
        store.start();

        QCOMPARE(changed.count(), 1);
        QCOMPARE(store.themes->currentTheme(), ThemeModel::dark());
        QCOMPARE(readWholeFile(store.themeFile("Dark")), ThemeModel::dark().toJsonString());
        QCOMPARE(readWholeFile(store.themeFile("Light")), ThemeModel::light().toJsonString());
        QCOMPARE(QCoro::waitFor(store.themes->getAvailableThemes()), QStringList({"Dark", "Light"}));
        QCOMPARE(store.config->getConfig().selectedTheme, QStringLiteral("Dark"));
    }

    // An edit to a built-in theme lasts until the next start, which writes the original back.
    // Themes of other names are left as saved.
    void restartRestoresBuiltInsAndKeepsOthers()
    {
        ThemeStoreFixture store;
        store.start();
        ThemeModel editedLight = ThemeModel::light();
        editedLight.primary = QColor(Qt::red);
        QCoro::waitFor(store.themes->saveTheme(editedLight));
        const ThemeModel ocean = themeNamed("Ocean");
        QCoro::waitFor(store.themes->saveTheme(ocean));
        // Shows that the edit really reached the disk; otherwise the check after the restart would
        // prove nothing.
        QCOMPARE(QCoro::waitFor(store.themes->loadTheme("Light")), editedLight);
        // Only the name "Light" is recorded, so the restart selects Light again but loads the
        // restored colours, not the red primary.
        store.themes->setCurrentTheme(editedLight);

        store.restart();
        QCOMPARE(readWholeFile(store.themeFile("Light")), ThemeModel::light().toJsonString());
        QCOMPARE(store.themes->currentTheme(), ThemeModel::light());
        QCOMPARE(QCoro::waitFor(store.themes->loadTheme("Ocean")), ocean);
        QCOMPARE(store.config->getConfig().selectedTheme, QStringLiteral("Light"));
    }

    // The selection is stored as a name, so the theme must also be saved for the next start to
    // have something to load.
    void selectedCustomThemeIsLoaded()
    {
        ThemeStoreFixture store;
        store.start();
        const ThemeModel ocean = themeNamed("Ocean");
        QCoro::waitFor(store.themes->saveTheme(ocean));
        store.themes->setCurrentTheme(ocean);
        store.restart();
        QCOMPARE(store.themes->currentTheme(), ocean);
    }

    void unusableSelectedThemeFallsBackToDark_data()
    {
        QTest::addColumn<QString>("selected");
        // Null and empty differ here: a null value means that no file is written, which is what
        // isNull tests below.
        QTest::addColumn<QByteArray>("content"); // of the selected theme's theme.json; null: no file
        QTest::newRow("missing folder") << "Gone" << QByteArray();
        QTest::newRow("folder without theme.json") << "Empty" << QByteArray();
        QTest::newRow("not JSON") << "Broken" << QByteArray("{\"name\":\"Broken\",");
        // Well-formed JSON with a string where a number belongs, so it gets past the JSON parser
        // and fails on the colour's type.
        QTest::newRow("colour of the wrong type") << "Typed"
            << ThemeModel::dark().toJsonString().replace("\"primary\":4288651167", "\"primary\":\"grey\"");
        // The path leads back to the real Dark folder, so the current theme alone cannot show
        // whether such a name was followed.
        QTest::newRow("name leaving the folder") << "../themes/Dark" << QByteArray();
    }
    void unusableSelectedThemeFallsBackToDark()
    {
        QFETCH(QString, selected);
        QFETCH(QByteArray, content);
        ThemeStoreFixture store;
        store.start();
        const QString file = store.themeFile(selected);
        if (selected == "Empty")
            QDir().mkpath(store.themesFolder() + "/Empty");
        if (!content.isNull())
            writeBytes(file, content);
        // Written to the config directly, bypassing setCurrentTheme, so that the next start is the
        // first to meet the bad name.
        store.config->setSelectedTheme(selected);

        store.restart();
        QCOMPARE(store.themes->currentTheme(), ThemeModel::dark());
        // The fallback is recorded as well, so the unusable name does not stay selected.
        QCOMPARE(store.config->getConfig().selectedTheme, QStringLiteral("Dark"));
        // The faulty file is kept as it was.
        if (!content.isNull())
            QCOMPARE(readWholeFile(file), content);
    }

    // Unlike an unusable theme name, a config that cannot be parsed is not overwritten with the
    // fallback: Dark is used, and the file keeps its bytes for the user to repair.
    void unreadableConfigFallsBackToDarkAndIsKept()
    {
        ThemeStoreFixture store;
        store.start();
        const QString configFile = store.config->configFile();
        writeBytes(configFile, "{not json");
        store.restart();
        QCOMPARE(store.themes->currentTheme(), ThemeModel::dark());
        QCOMPARE(readWholeFile(configFile), QByteArray("{not json"));
    }

    // Asking for a theme by name reports an error; the fallback to Dark belongs to the start
    // alone.
    void loadingAMissingThemeFails()
    {
        ThemeStoreFixture store;
        store.start();
        QCOMPARE(failureOf(store.themes->loadTheme("Nowhere")), QStringLiteral("Theme Nowhere not found"));
    }

    // A theme's name becomes a folder name, so separators of either kind, the dot names, an empty
    // name and a NUL must all be refused.
    void namesLeavingTheThemesFolderAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "..";
        QTest::newRow("self") << ".";
        QTest::newRow("empty") << "";
        QTest::newRow("slash") << "../outside";
        QTest::newRow("backslash") << "..\\outside";
        QTest::newRow("nested") << "a/b";
        // Joined from pieces because a plain C string would end at the NUL and leave just "a".
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    }
    void namesLeavingTheThemesFolderAreRefused()
    {
        QFETCH(QString, name);
        ThemeStoreFixture store;
        store.start();
        // A picture that exists, so setBackgroundImage can only be refused for the name and not
        // for a missing source.
        const QString picture = store.documents.filePath("pic.png");
        writeBytes(picture, "png");
        // Only the top level is listed, so the themes folder's own contents are checked separately
        // at the end.
        const QStringList before = QDir(store.appFolder() + "/.config").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        const ThemeModel model = themeNamed(name);
        // All three calls have run by the time the first message is checked, so saving, deleting
        // and setting a picture each meet the bad name.
        for (const QString &message : {failureOf(store.themes->saveTheme(model)),
                                       failureOf(store.themes->deleteTheme(name)),
                                       failureOf(store.themes->setBackgroundImage(model, picture))})
            QVERIFY2(message.contains("not allowed"), qPrintable(message));

        // Nothing was written or deleted anywhere.
        QCOMPARE(QDir(store.appFolder() + "/.config").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // A name such as "." or an empty one would point at the themes folder itself, so the
        // built-ins must still be there.
        QCOMPARE(QCoro::waitFor(store.themes->getAvailableThemes()), QStringList({"Dark", "Light"}));
        QVERIFY(!QFileInfo::exists(store.appFolder() + "/.config/outside"));
        QCOMPARE(filesIn(store.themesFolder() + "/Dark"), QStringList({"theme.json"}));
    }

    // Deleting removes the files but not the theme in use: no signal is sent and the name stays
    // recorded. The next start then finds no Ocean and falls back to Dark.
    void deletingTheCurrentThemeKeepsItUntilNextStart()
    {
        ThemeStoreFixture store;
        store.start();
        const ThemeModel ocean = themeNamed("Ocean");
        QCoro::waitFor(store.themes->saveTheme(ocean));
        // A file in a subfolder shows that the whole tree is removed, not just the files the
        // service writes.
        writeBytes(store.themesFolder() + "/Ocean/notes/extra.txt", "x");
        store.themes->setCurrentTheme(ocean);
        QSignalSpy changed(store.themes.get(), &ThemeService::currentThemeChanged);

        QCoro::waitFor(store.themes->deleteTheme("Ocean"));
        QVERIFY(!QFileInfo::exists(store.themesFolder() + "/Ocean"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store.themes->currentTheme(), ocean);
        QCOMPARE(store.config->getConfig().selectedTheme, QStringLiteral("Ocean"));
        // Deleting what is not there is no error.
        QCoro::waitFor(store.themes->deleteTheme("Ocean"));

        store.restart();
        QCOMPARE(store.themes->currentTheme().name, QStringLiteral("Dark"));
    }

    // Any folder counts as a theme, even one without theme.json, so a listed name may still fail
    // to load. Loose files are not listed.
    void listsEveryThemeFolder()
    {
        ThemeStoreFixture store;
        store.start();
        QDir().mkpath(store.themesFolder() + "/Half made");
        writeBytes(store.themesFolder() + "/stray.txt", "not a theme");
        QCoro::waitFor(store.themes->saveTheme(themeNamed("Ocean")));
        QCOMPARE(QCoro::waitFor(store.themes->getAvailableThemes()), QStringList({"Dark", "Half made", "Light", "Ocean"}));
    }

    // One call does three things: it changes the theme in memory, records its name in the config
    // and sends the signal once.
    void settingTheCurrentThemeRecordsAndNotifies()
    {
        ThemeStoreFixture store;
        store.start();
        QSignalSpy changed(store.themes.get(), &ThemeService::currentThemeChanged);
        store.themes->setCurrentTheme(ThemeModel::light());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store.themes->currentTheme(), ThemeModel::light());
        QCOMPARE(store.config->getConfig().selectedTheme, QStringLiteral("Light"));
    }

    // The picture is copied into the theme's folder as background_image plus the source's own
    // extension, its case kept. The old file has a different name, .png against .JPEG, so copying
    // over it would not be enough: it has to be deleted.
    void aNewPictureReplacesTheOld()
    {
        ThemeStoreFixture store;
        store.start();
        const QString png = store.documents.filePath("first.png");
        const QString jpeg = store.documents.filePath("second.JPEG");
        writeBytes(png, "png bytes");
        writeBytes(jpeg, "jpeg bytes");
        const ThemeModel ocean = themeNamed("Ocean");
        QCoro::waitFor(store.themes->saveTheme(ocean));
        store.themes->setCurrentTheme(ocean);
        QSignalSpy changed(store.themes.get(), &ThemeService::currentThemeChanged);

        QCoro::waitFor(store.themes->setBackgroundImage(ocean, png));
        // The same model, still without a picture path, is passed again, so the old picture must
        // be found in the folder and not through the model.
        QCoro::waitFor(store.themes->setBackgroundImage(ocean, jpeg));

        const QString folder = store.themesFolder() + "/Ocean";
        QCOMPARE(filesIn(folder), QStringList({"background_image.JPEG", "theme.json"}));
        QCOMPARE(readWholeFile(folder + "/background_image.JPEG"), QByteArray("jpeg bytes"));
        ThemeModel expected = ocean;
        // The stored path has no extension; the actual file is looked up in the folder when
        // needed.
        expected.backgroundImagePath = QStringLiteral("background_image");
        QCOMPARE(readWholeFile(folder + "/theme.json"), expected.toJsonString());
        // One signal for each picture set, because Ocean is the current theme.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(store.themes->currentTheme(), expected);
        QCOMPARE(store.themes->getBackgroundImageFile(expected), std::optional<QString>(folder + "/background_image.JPEG"));
        // The source pictures stay where they were.
        QVERIFY(QFileInfo::exists(png));
    }

    // Giving a picture to a theme that is not in use changes files only: no signal, and the
    // current theme stays.
    void pictureOfAnotherThemeLeavesTheCurrentOne()
    {
        ThemeStoreFixture store;
        store.start();
        const QString png = store.documents.filePath("p.png");
        writeBytes(png, "png");
        QSignalSpy changed(store.themes.get(), &ThemeService::currentThemeChanged);
        // The theme's folder is made when missing.
        QCoro::waitFor(store.themes->setBackgroundImage(themeNamed("Fresh"), png));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store.themes->currentTheme(), ThemeModel::dark());
        // The theme was never saved, so loading it shows that setting the picture wrote theme.json
        // too.
        QCOMPARE(QCoro::waitFor(store.themes->loadTheme("Fresh")).backgroundImagePath,
                 std::optional<QString>("background_image"));
    }

    // A failed replacement must not cost the user the old picture, so it may not be removed until
    // the new one is known to be readable.
    void aMissingSourceKeepsThePicture()
    {
        ThemeStoreFixture store;
        store.start();
        const QString png = store.documents.filePath("p.png");
        writeBytes(png, "png");
        const ThemeModel ocean = themeNamed("Ocean");
        QCoro::waitFor(store.themes->setBackgroundImage(ocean, png));
        // Any message will do; the test asks only that the call fails.
        QVERIFY(!failureOf(store.themes->setBackgroundImage(ocean, store.documents.filePath("gone.jpg"))).isEmpty());
        QCOMPARE(filesIn(store.themesFolder() + "/Ocean"), QStringList({"background_image.png", "theme.json"}));
    }

    void removingThePictureOfTheCurrentTheme()
    {
        ThemeStoreFixture store;
        store.start();
        const QString png = store.documents.filePath("p.png");
        writeBytes(png, "png");
        QCoro::waitFor(store.themes->setBackgroundImage(themeNamed("Ocean"), png));
        // Reloaded from disk because the model built by themeNamed has no picture path, and
        // removal does nothing for a model without one.
        const ThemeModel withPicture = QCoro::waitFor(store.themes->loadTheme("Ocean"));
        store.themes->setCurrentTheme(withPicture);
        QSignalSpy changed(store.themes.get(), &ThemeService::currentThemeChanged);

        QCoro::waitFor(store.themes->removeBackgroundImage(withPicture));
        QCOMPARE(filesIn(store.themesFolder() + "/Ocean"), QStringList({"theme.json"}));
        QVERIFY(readWholeFile(store.themeFile("Ocean")).contains("\"backgroundImagePath\":null"));
        // The theme in use is updated along with the file, with a single signal.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!store.themes->currentTheme().backgroundImagePath);

        // A theme without a picture path: nothing happens, nothing is written.
        const QByteArray before = readWholeFile(store.themeFile("Ocean"));
        // A matching file is put back while the model has no path. That it survives shows that the
        // path decides, not what lies in the folder.
        writeBytes(store.themesFolder() + "/Ocean/background_image.gif", "gif");
        QCoro::waitFor(store.themes->removeBackgroundImage(store.themes->currentTheme()));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(readWholeFile(store.themeFile("Ocean")), before);
        QVERIFY(QFileInfo::exists(store.themesFolder() + "/Ocean/background_image.gif"));
    }

    // Two things must hold for a picture to be found: the model has some path, and the theme's
    // folder has a file whose name without its last extension is background_image.
    void findingThePictureFile_data()
    {
        QTest::addColumn<bool>("hasPath");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("found");
        QTest::newRow("no path, file there") << false << QStringList{"background_image.png"} << "";
        QTest::newRow("path, no file") << true << QStringList{"other.png"} << "";
        QTest::newRow("path, folder missing") << true << QStringList{} << "";
        QTest::newRow("path text ignored") << true << QStringList{"background_image.webp"} << "background_image.webp";
        QTest::newRow("no extension") << true << QStringList{"background_image"} << "background_image";
        // Dropping one extension from background_image.old.png leaves background_image.old, which
        // does not match. It also sorts before the right file, so a search by prefix in name order
        // would pick it.
        QTest::newRow("only the last extension counts")
            << true << QStringList{"background_image.old.png", "background_image.png"} << "background_image.png";
    }
    void findingThePictureFile()
    {
        QFETCH(bool, hasPath);
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        ThemeStoreFixture store;
        store.start();
        ThemeModel model = themeNamed("Pictured");
        if (hasPath)
            model.backgroundImagePath = QStringLiteral("something else.png");
        // With an empty list nothing is written, so the Pictured folder never comes into being;
        // that is the "folder missing" row.
        for (const QString &file : files)
            writeBytes(store.themesFolder() + "/Pictured/" + file, "picture");
        const auto file = store.themes->getBackgroundImageFile(model);
        // An empty expected name stands for no result, which value_or turns into an empty string;
        // otherwise the full path is expected, not just the file name.
        QCOMPARE(file.value_or(QString()), found.isEmpty() ? QString() : store.themesFolder() + "/Pictured/" + found);
    }
};

QTEST_GUILESS_MAIN(TestThemeService)
#include "tst_ThemeService.moc"
