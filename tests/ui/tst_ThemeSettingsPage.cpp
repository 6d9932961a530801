/*
 * Drives the theme settings page with simulated clicks and keys in a visible window, then compares
 * the places a colour can live: the page's working copy, the current theme in memory, the colours
 * the application draws with, and the theme file on disk. A fresh fixture, window and page are
 * built for every test run, and the tests that edit work on "Ocean", a copy of "Dark", whose
 * colours are the starting values they expect. Work that finishes on a later turn of the event
 * loop is awaited with the QTRY macros or QCoro::waitFor; a plain QCOMPARE straight after an
 * action also states that the effect is already there. Widgets are found by object name and
 * visibility, so a null lookup means "not on screen".
 */
#include "FileBytes.h"
#include "FileDialogs.h"
#include "PanelFixture.h"

#include "ui/settings/ThemeColorRow.h"
#include "ui/settings/ThemeSettingsPage.h"
#include "ui/theme/CustomColors.h"
#include "core/util/Detached.h"
#include "ui/widgets/ModalDialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>
#include <optional>

namespace {
// Reads and parses the file anew on every call, so a comparison sees what was really written and
// not what the theme objects hold in memory.
ThemeModel themeOnDisk(const ThemeStoreFixture &store, const QString &name)
{
    return ThemeModel::fromJsonString(contentOf(store.themeFile(name)));
}

// Packs a colour into one number, 0xAARRGGBB, because QColor's own equality also compares how the
// colour is specified. Opaque red 0x10, green 0x20, blue 0x30 gives 0xFF102030.
QRgb rgba(const QColor &color)
{
    return color.rgba();
}
} // namespace

// Qt Test runs a slot once for each row of its "_data" partner, with init() before and cleanup()
// after every row, so no row sees the themes or edits of another.
class TestThemeSettingsPage : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> _fixture;
    // Declared after the fixture, so that even without cleanup() the window and its page are
    // destroyed first, while the fixture they work on still exists.
    std::unique_ptr<QWidget> _window;
    // Owned by the window as its child. It dangles once _window is reset, so nothing may use it
    // after that.
    ThemeSettingsPage *_page = nullptr;

    // Belongs to the fixture, so the reference is good only between init() and cleanup().
    ThemeStoreFixture &store() { return _fixture->store; }

    // The line of a theme in the list now shown.
    QWidget *row(const QString &name)
    {
        // Lines that are hidden are passed over, so null also answers "this theme is not listed",
        // which the delete test relies on. Callers look the line up again after an action instead
        // of keeping the pointer.
        for (QWidget *line : _page->findChildren<QWidget *>(QStringLiteral("themeRow"))) {
            if (line->isVisibleTo(_page) && line->property("themeName").toString() == name)
                return line;
        }
        return nullptr;
    }
    // Finds the first visible widget of type T with this name anywhere under the window, dialogs
    // parented to it included. Visibility matters because a hidden widget can still exist under
    // the same name; null means none is on screen.
    template <typename T = QWidget> T *shown(const QString &objectName)
    {
        for (T *widget : _window->findChildren<T *>(objectName)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }
    // The dialog over the window, once it is open.
    QWidget *openDialog(const QString &objectName)
    {
        QWidget *dialog = nullptr;
        // QTRY_VERIFY leaves the enclosing function with a plain "return;", which a function
        // returning a pointer does not allow, so it runs inside a lambda. The assignment in the
        // condition keeps the last lookup: the dialog, or null when the wait times out with the
        // failure recorded.
        [&] { QTRY_VERIFY((dialog = shown(objectName))); }();
        return dialog;
    }
    // Clicks the centre of the widget. A null widget is recorded as a failure, but QVERIFY returns
    // only from this helper, so the calling test goes on to its next line.
    static void click(QWidget *widget)
    {
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    void clickIn(QWidget *parent, const QString &objectName)
    {
        // Checked before findChild(), which would otherwise be called on a null pointer when a row
        // or dialog was not found. A missing child is passed on as null and fails in click().
        QVERIFY(parent);
        click(parent->findChild<QWidget *>(objectName));
    }
    QLineEdit *argbField(const QString &key)
    {
        // The row's object name is the colour's key plus "Row": "containerColor" gives
        // "containerColorRow". Null while the editor is closed, so waiting for this field is also
        // how tests wait for the editor to open.
        auto *colorRow = shown<ThemeColorRow>(key + QStringLiteral("Row"));
        return colorRow ? colorRow->field() : nullptr;
    }
    // Replaces the field's text by typing, as the user does.
    static void typeInto(QLineEdit *field, const QString &text)
    {
        QVERIFY(field);
        field->setFocus();
        // Selects the old text so that the first typed character replaces it. The keys then arrive
        // one by one, and the field goes through every partial text on the way to the full one.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }
    // "Set Background Image", answered in the real file dialog with file.
    void pickBackground(const QString &file)
    {
        // Returns once the file is chosen, not once the picture is in use, so callers wait for the
        // outcome themselves.
        click(shown(QStringLiteral("setBackgroundButton")));
        QFileDialog *dialog = shownFileDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), ThemeSettingsPage::kImageTitle);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QVERIFY(chooseInFileDialog(dialog, file));
    }
    // A theme "Ocean" copied from "Dark", open in the editor.
    void editNewTheme()
    {
        // Creates the theme through the page's own method, without the dialog, and waits for its
        // coroutine to finish. False from it fails the check.
        QVERIFY(QCoro::waitFor(_page->createTheme(QStringLiteral("Ocean"), QStringLiteral("Dark"))));
        clickIn(row(QStringLiteral("Ocean")), QStringLiteral("editThemeButton"));
        // The click may only start the opening, so both the name and the field are awaited before
        // a test types anything.
        QTRY_COMPARE(_page->editingThemeName(), QStringLiteral("Ocean"));
        QTRY_VERIFY(argbField(QStringLiteral("containerColor")));
    }

private slots:
    void init()
    {
        _fixture = std::make_unique<PanelFixture>();
        _window = std::make_unique<QWidget>();
        _window->resize(700, 900);
        auto *layout = new QVBoxLayout(_window.get());
        _page = new ThemeSettingsPage(_window.get());
        layout->addWidget(_page);
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        // The page loads its list after it is built. Waiting for the end of loading and for the
        // "Dark" line lets every test use the rows straight away.
        QTRY_VERIFY(!_page->isLoading());
        QTRY_VERIFY(row(QStringLiteral("Dark")));
    }
    void cleanup()
    {
        // The page goes with the window, so it must be destroyed while the fixture is still there.
        _window.reset();
        _fixture.reset();
    }

    // The acceptance path: a theme made from "Dark", one colour changed by its ARGB text, saved.
    void createEditBySavedArgbTextRepaintsAndWrites()
    {
        click(shown(QStringLiteral("createThemeButton")));
        QWidget *dialog = openDialog(QStringLiteral("createThemeDialog"));
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("baseThemeBox"))->currentText(), QStringLiteral("Dark"));
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("nameField")), QStringLiteral("Ocean"));
        clickIn(dialog, QStringLiteral("createButton"));
        QTRY_VERIFY(row(QStringLiteral("Ocean")));
        // The copy must equal the built-in theme in everything but its name. Comparing whole
        // models catches a field that was lost or altered on the way to the file.
        ThemeModel expected = ThemeModel::dark();
        expected.name = QStringLiteral("Ocean");
        QCOMPARE(themeOnDisk(store(), QStringLiteral("Ocean")), expected);
        // Created, not applied.
        QCOMPARE(store().themes->currentTheme().name, QStringLiteral("Dark"));

        clickIn(row(QStringLiteral("Ocean")), QStringLiteral("editThemeButton"));
        QTRY_VERIFY(argbField(QStringLiteral("containerColor")));
        // Opening the editor also applies the theme, which is why edits show in the whole window:
        // the current theme goes from "Dark" to "Ocean" here.
        QCOMPARE(store().themes->currentTheme().name, QStringLiteral("Ocean"));
        QLineEdit *field = argbField(QStringLiteral("containerColor"));
        QCOMPARE(field->text(), QStringLiteral("#ff252525"));

        typeInto(field, QStringLiteral("#FF102030"));
        // The text is rewritten in lower case as soon as it is complete, without Enter or a change
        // of focus.
        QCOMPARE(field->text(), QStringLiteral("#ff102030"));
        // The whole window at once, before anything is written.
        QCOMPARE(rgba(customColors().containerColor), 0xFF102030u);
        // The palette's Base role follows containerColor, so standard Qt widgets are recoloured as
        // well as the custom-drawn ones.
        QCOMPARE(rgba(QApplication::palette().color(QPalette::Base)), 0xFF102030u);
        // The file still holds the colour copied from "Dark", 0xFF252525, until the save button is
        // clicked.
        QCOMPARE(rgba(themeOnDisk(store(), QStringLiteral("Ocean")).containerColor), 0xFF252525u);
        QVERIFY(_page->hasUnsavedChanges());

        clickIn(row(QStringLiteral("Ocean")), QStringLiteral("saveThemeButton"));
        // The editing name becomes empty when the save has gone through, so it serves as the
        // signal to look at the file.
        QTRY_VERIFY(_page->editingThemeName().isEmpty());
        // One field of the earlier expectation is changed and the whole model compared again, so a
        // save that touched another colour would fail.
        expected.containerColor = QColor::fromRgba(0xFF102030);
        QCOMPARE(themeOnDisk(store(), QStringLiteral("Ocean")), expected);
        QCOMPARE(store().themes->currentTheme(), expected);
        QCOMPARE(store().config->getConfig().selectedTheme, QStringLiteral("Ocean"));
        QCOMPARE(rgba(customColors().containerColor), 0xFF102030u);
        QTRY_VERIFY(row(QStringLiteral("Ocean"))->findChild<QRadioButton *>(QStringLiteral("themeRadio"))->isChecked());
    }

    // An accepted text is "#" and eight hexadecimal digits in either case. The last column is the
    // field's text after Enter: the accepted colour in lower case, or the untouched colour of
    // "Ocean".
    void argbText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("fieldAfterEnter");
        QTest::newRow("lower case") << "#80ff0000" << true << "#80ff0000";
        QTest::newRow("upper case rewritten") << "#80FF0000" << true << "#80ff0000";
        QTest::newRow("too short") << "#ff00" << false << "#ff252525";
        // This row and those below are nine characters long, just like "#80ff0000", so a check of
        // length alone would let them through. The prefix, sign and blank are forms that common
        // number parsers accept.
        QTest::newRow("no hash") << "80ff00001" << false << "#ff252525";
        QTest::newRow("0x prefix") << "#0x102030" << false << "#ff252525";
        QTest::newRow("sign") << "#+1020304" << false << "#ff252525";
        QTest::newRow("blank inside") << "# 1020304" << false << "#ff252525";
        QTest::newRow("not hexadecimal") << "#gg102030" << false << "#ff252525";
    }
    void argbText()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, fieldAfterEnter);
        editNewTheme();
        QLineEdit *field = argbField(QStringLiteral("containerColor"));
        typeInto(field, typed);

        // A refused text changes neither the working copy nor the window; both keep 0xFF252525
        // while the field shows the error.
        const QRgb expected = accepted ? 0x80FF0000u : 0xFF252525u;
        QCOMPARE(rgba(_page->workingCopy()->containerColor), expected);
        QCOMPARE(rgba(customColors().containerColor), expected);
        QCOMPARE(field->property("hasError").toBool(), !accepted);
        // Enter ends the typing: a refused text is replaced by the colour still in force and the
        // error is cleared, so the field cannot go on showing something the theme does not hold.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), fieldAfterEnter);
        QCOMPARE(field->property("hasError").toBool(), false);
        // A refused text does not count as an edit, so it causes no question about saving later.
        QCOMPARE(_page->hasUnsavedChanges(), accepted);
    }

    void colorPicker_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("OK keeps the picked colour") << false;
        QTest::newRow("Cancel restores the colour it opened with") << true;
    }
    void colorPicker()
    {
        QFETCH(bool, cancel);
        editNewTheme();
        click(shown<ThemeColorRow>(QStringLiteral("primaryRow"))->findChild<QWidget *>(QStringLiteral("colorSwatch")));
        QColorDialog *picker = nullptr;
        QTRY_VERIFY((picker = shown<QColorDialog>(QStringLiteral("colorPickerDialog"))));
        // Stands for the user moving the picker. The dialog is still open when the next checks
        // run, so they see the live preview and not the final answer.
        picker->setCurrentColor(QColor::fromRgba(0xFF00AA00));
        // Each move of the picker is applied at once.
        QCOMPARE(rgba(store().themes->currentTheme().primary), 0xFF00AA00u);
        QCOMPARE(argbField(QStringLiteral("primary"))->text(), QStringLiteral("#ff00aa00"));
        if (cancel)
            picker->reject();
        else
            picker->accept();
        // 0xFF9F9F9F is the primary colour "Ocean" took over from "Dark". Cancel must bring it
        // back in the theme, the working copy and the field alike, since the preview had changed
        // the theme and the field already.
        const QRgb expected = cancel ? 0xFF9F9F9Fu : 0xFF00AA00u;
        QCOMPARE(rgba(store().themes->currentTheme().primary), expected);
        QCOMPARE(rgba(_page->workingCopy()->primary), expected);
        QCOMPARE(argbField(QStringLiteral("primary"))->text(), ThemeColorRow::argbText(QColor::fromRgba(expected)));
    }

    void createRefusesNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("parent folder") << ".."
                                       << ".. cannot be used as a name";
        QTest::newRow("path up and out") << "../Escaped"
                                         << "../Escaped cannot be used as a name";
        QTest::newRow("subfolder") << "a/b"
                                   << "a/b cannot be used as a name";
        QTest::newRow("backslash") << "a\\b"
                                   << "a\\b cannot be used as a name";
        // Names are compared without regard to case, and the message quotes the existing theme's
        // spelling: typing "dark" reports "Dark".
        QTest::newRow("built-in name") << "Light"
                                       << "A theme named \"Light\" already exists";
        QTest::newRow("other case of a built-in") << "dark"
                                                  << "A theme named \"Dark\" already exists";
    }
    void createRefusesNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // Both built-in files are remembered byte for byte, to show at the end that a refused name
        // has not overwritten either one.
        const QByteArray darkBefore = contentOf(store().themeFile(QStringLiteral("Dark")));
        const QByteArray lightBefore = contentOf(store().themeFile(QStringLiteral("Light")));
        QSignalSpy snackBars(&_fixture->files(), &FileManager::snackBarRequested);
        click(shown(QStringLiteral("createThemeButton")));
        QWidget *dialog = openDialog(QStringLiteral("createThemeDialog"));
        // The base is "Light" so a refused "dark" cannot pass as a copy of itself.
        dialog->findChild<QComboBox *>(QStringLiteral("baseThemeBox"))->setCurrentText(QStringLiteral("Light"));
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("nameField")), name);
        clickIn(dialog, QStringLiteral("createButton"));

        // Compared without waiting: the refusal is announced during the click itself, and exactly
        // once.
        QCOMPARE(snackBars.count(), 1);
        QCOMPARE(snackBars.at(0).at(0).toString(), message);
        QCOMPARE(snackBars.at(0).at(1).toBool(), true);
        // A refusal leaves the dialog open, so the name can be corrected and tried again.
        QVERIFY(static_cast<ModalDialog *>(dialog)->isOpen());
        QCOMPARE(QCoro::waitFor(store().themes->getAvailableThemes()), QStringList({"Dark", "Light"}));
        // This path is where "../Escaped" would land if it were joined to the themes folder:
        // beside that folder, not in it.
        QVERIFY(!QFileInfo::exists(store().themesFolder() + QStringLiteral("/../Escaped")));
        QCOMPARE(contentOf(store().themeFile(QStringLiteral("Dark"))), darkBefore);
        QCOMPARE(contentOf(store().themeFile(QStringLiteral("Light"))), lightBefore);
    }

    void deleteAsksAndNeverTakesBuiltIns()
    {
        QVERIFY(QCoro::waitFor(_page->createTheme(QStringLiteral("Ocean"), QStringLiteral("Dark"))));
        QTRY_VERIFY(row(QStringLiteral("Ocean")));
        for (const QString &builtIn : {QStringLiteral("Dark"), QStringLiteral("Light")}) {
            QVERIFY(row(builtIn)->findChild<QWidget *>(QStringLiteral("editThemeButton")));
            // Built-in themes can be edited but offer no delete button. The direct call below
            // shows that the page itself refuses too, with a message and without asking.
            QVERIFY(!row(builtIn)->findChild<QWidget *>(QStringLiteral("deleteThemeButton")));
            // Not even when asked directly.
            QSignalSpy snackBars(&_fixture->files(), &FileManager::snackBarRequested);
            QCoro::waitFor(_page->deleteTheme(builtIn));
            QCOMPARE(snackBars.count(), 1);
            QCOMPARE(snackBars.at(0).at(1).toBool(), true);
            QVERIFY(!shown(QStringLiteral("boolDialog")));
            QVERIFY(QFileInfo::exists(store().themeFile(builtIn)));
        }

        clickIn(row(QStringLiteral("Ocean")), QStringLiteral("deleteThemeButton"));
        QWidget *question = openDialog(QStringLiteral("boolDialog"));
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("Delete Theme"));
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("messageLabel"))->text(),
                 QStringLiteral("Are you sure you want to delete the theme \"Ocean\"?"));
        clickIn(question, QStringLiteral("cancelButton"));
        // The first question must be gone before the button is clicked again, or openDialog()
        // could return the old dialog instead of the new one.
        QTRY_VERIFY(!shown(QStringLiteral("boolDialog")));
        QVERIFY(QFileInfo::exists(store().themeFile(QStringLiteral("Ocean"))));

        clickIn(row(QStringLiteral("Ocean")), QStringLiteral("deleteThemeButton"));
        question = openDialog(QStringLiteral("boolDialog"));
        QCOMPARE(question->findChild<QPushButton *>(QStringLiteral("yesButton"))->text(), QStringLiteral("Delete"));
        clickIn(question, QStringLiteral("yesButton"));
        QTRY_VERIFY(!row(QStringLiteral("Ocean")));
        // The theme's whole folder must go, not just the theme.json in it.
        QVERIFY(!QFileInfo::exists(store().themesFolder() + QStringLiteral("/Ocean")));
        QCOMPARE(_page->availableThemes(), QStringList({"Dark", "Light"}));
    }

    void backgroundPictureIsSetPreviewedAndRemoved()
    {
        editNewTheme();
        // Leaves an unsaved edit pending, to find out below what cancelling the picker and setting
        // a picture each do to it.
        typeInto(argbField(QStringLiteral("surface")), QStringLiteral("#ff445566"));
        QImage picture(40, 20, QImage::Format_RGB32);
        // One flat colour, so the pixel at the centre of the preview is the same however the
        // picture is scaled or cropped.
        picture.fill(QColor(200, 30, 30));
        const QString picked = store().documents.filePath(QStringLiteral("sunset.png"));
        QVERIFY(picture.save(picked));

        // A cancelled picker changes nothing.
        const QByteArray before = contentOf(store().themeFile(QStringLiteral("Ocean")));
        click(shown(QStringLiteral("setBackgroundButton")));
        QVERIFY(cancelFileDialog(shownFileDialog()));
        QTRY_VERIFY(!visibleFileDialog());
        // Time for a write that must not come.
        QTest::qWait(50);
        QCOMPARE(contentOf(store().themeFile(QStringLiteral("Ocean"))), before);
        QVERIFY(_page->hasUnsavedChanges());

        pickBackground(picked);
        QTRY_VERIFY(shown(QStringLiteral("removeBackgroundButton")));
        const QString folder = store().themesFolder() + QStringLiteral("/Ocean");
        // The picture is copied into the theme's folder byte for byte under a fixed name that
        // keeps the extension: sunset.png becomes background_image.png.
        QCOMPARE(contentOf(folder + QStringLiteral("/background_image.png")), contentOf(picked));
        // Written at once, with the colour edited before.
        const ThemeModel written = themeOnDisk(store(), QStringLiteral("Ocean"));
        // The theme stores the name without its extension, "background_image", although the file
        // on disk is background_image.png.
        QCOMPARE(written.backgroundImagePath, std::optional<QString>(QStringLiteral("background_image")));
        QCOMPARE(rgba(written.surface), 0xFF445566u);
        QVERIFY(store().themes->currentTheme().backgroundImagePath.has_value());
        // Setting the picture saved the whole working copy, the pending surface colour included,
        // so no edit is left over.
        QVERIFY(!_page->hasUnsavedChanges());
        QWidget *preview = shown(QStringLiteral("backgroundPreview"));
        // The icon name is empty while a picture is drawn and "Image" when there is none, as
        // checked again after the removal.
        QCOMPARE(preview->property("previewIcon").toString(), QString());
        // The picture fills the preview, cropped around its centre.
        const QImage drawn = preview->grab().toImage();
        QCOMPARE(drawn.pixelColor(drawn.rect().center()), QColor(200, 30, 30));

        click(shown(QStringLiteral("removeBackgroundButton")));
        QTRY_VERIFY(!shown(QStringLiteral("removeBackgroundButton")));
        // Removing takes away the file as well as the path, in the saved theme and in the current
        // one.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/background_image.png")));
        QCOMPARE(themeOnDisk(store(), QStringLiteral("Ocean")).backgroundImagePath, std::nullopt);
        QCOMPARE(store().themes->currentTheme().backgroundImagePath, std::nullopt);
        QCOMPARE(shown(QStringLiteral("backgroundPreview"))->property("previewIcon").toString(),
                 QStringLiteral("Image"));
    }

    void unreadablePictureChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("goneAfterChoosing");
        // The extension and the first bytes look like a PNG, so only an attempt to decode the
        // content can tell that it is no picture.
        QTest::newRow("not a picture") << QByteArray("\x89PNG but then only text") << false;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("deleted once chosen") << QByteArray("\x89PNG") << true;
    }
    void unreadablePictureChangesNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, goneAfterChoosing);
        editNewTheme();
        const QString picked = store().documents.filePath(QStringLiteral("holiday.png"));
        writeBytes(picked, bytes);
        const QByteArray before = contentOf(store().themeFile(QStringLiteral("Ocean")));
        const ThemeModel applied = store().themes->currentTheme();
        QSignalSpy snackBars(&_fixture->files(), &FileManager::snackBarRequested);

        pickBackground(picked);
        // The choice is read once the dialog has closed, on a later turn of the loop.
        if (goneAfterChoosing)
            QVERIFY(QFile::remove(picked));
        // The message marks the end of the attempt, so the checks that follow look at the final
        // state.
        QTRY_COMPARE(snackBars.count(), 1);
        // Only the start is compared, because the reason after the colon differs between the rows.
        // The path appears with the platform's own separators.
        QVERIFY(snackBars.at(0).at(0).toString().startsWith(
            QStringLiteral("Cannot use \"%1\" as background image: ").arg(QDir::toNativeSeparators(picked))));
        QCOMPARE(snackBars.at(0).at(1).toBool(), true);
        QCOMPARE(contentOf(store().themeFile(QStringLiteral("Ocean"))), before);
        // No copied or half-written picture may stay behind: theme.json is still the only file in
        // the folder.
        QCOMPARE(QDir(store().themesFolder() + QStringLiteral("/Ocean")).entryList(QDir::Files),
                 QStringList{QStringLiteral("theme.json")});
        QCOMPARE(store().themes->currentTheme(), applied);
        QCOMPARE(_page->workingCopy()->backgroundImagePath, std::nullopt);
        QVERIFY(!shown(QStringLiteral("removeBackgroundButton")));
    }

    // Save puts the new colour in both file and window, and discard puts the old one in both.
    // Cancel leaves them apart: 0xFF252525 in the file, 0xFF102030 still previewed in the window.
    void leavingWithUnsavedEditsAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<QRgb>("inFile");
        QTest::addColumn<QRgb>("inWindow");
        QTest::newRow("save") << "saveButton" << true << 0xFF102030u << 0xFF102030u;
        QTest::newRow("discard") << "discardButton" << true << 0xFF252525u << 0xFF252525u;
        QTest::newRow("cancel") << "cancelButton" << false << 0xFF252525u << 0xFF102030u;
    }
    void leavingWithUnsavedEditsAsks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, leaves);
        QFETCH(QRgb, inFile);
        QFETCH(QRgb, inWindow);
        editNewTheme();
        // Without edits there is nothing to ask.
        QVERIFY(QCoro::waitFor(_page->askToLeave()));
        QVERIFY(!shown(QStringLiteral("unsavedChangesDialog")));
        // Leaving without edits also closes the editor, which is why it is opened again below.
        QCOMPARE(_page->editingThemeName(), QString());

        clickIn(row(QStringLiteral("Ocean")), QStringLiteral("editThemeButton"));
        QTRY_VERIFY(argbField(QStringLiteral("containerColor")));
        typeInto(argbField(QStringLiteral("containerColor")), QStringLiteral("#ff102030"));
        // Empty until the question is answered, so "no answer yet" differs from "answered false".
        // It is shared because the coroutine may still be waiting when a failed check ends this
        // function.
        auto result = std::make_shared<std::optional<bool>>();
        // askToLeave() waits for the user, so it must run beside the test, which goes on to click
        // the answer. The page and result are passed as parameters, which the coroutine keeps;
        // captures would vanish with the temporary lambda at its first suspension.
        runDetached(
            [](ThemeSettingsPage *page, std::shared_ptr<std::optional<bool>> result) -> QCoro::Task<> {
                *result = co_await page->askToLeave();
            }(_page, result),
            QStringLiteral("the test"));
        QWidget *dialog = openDialog(QStringLiteral("unsavedChangesDialog"));
        clickIn(dialog, answer);
        QTRY_VERIFY(result->has_value());

        QCOMPARE(**result, leaves);
        QCOMPARE(rgba(themeOnDisk(store(), QStringLiteral("Ocean")).containerColor), inFile);
        QCOMPARE(rgba(customColors().containerColor), inWindow);
        QCOMPARE(_page->editingThemeName(), leaves ? QString() : QStringLiteral("Ocean"));
    }

    // The whole line chooses its theme: the name, the space beside it, the radio button.
    void clickOnTheLineChoosesTheTheme_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("name") << "themeNameLabel";
        QTest::newRow("empty space") << "";
        QTest::newRow("radio") << "themeRadio";
    }
    void clickOnTheLineChoosesTheTheme()
    {
        QFETCH(QString, target);
        QWidget *line = row(QStringLiteral("Light"));
        QVERIFY(line);
        if (target.isEmpty()) {
            // The label may be wider than its text, so the end of the name is taken from its size
            // hint. With a left edge of 30 and a hint of 40, the click lands at x = 90.
            const QWidget *name = line->findChild<QWidget *>(QStringLiteral("themeNameLabel"));
            // Past the end of the name, clear of the buttons at the end of the line.
            QTest::mouseClick(line, Qt::LeftButton, {},
                              QPoint(name->geometry().left() + name->sizeHint().width() + 20, line->height() / 2));
        } else {
            clickIn(line, target);
        }
        QTRY_COMPARE(store().themes->currentTheme().name, QStringLiteral("Light"));
        QTRY_VERIFY(row(QStringLiteral("Light"))->findChild<QRadioButton *>(QStringLiteral("themeRadio"))->isChecked());
        QCOMPARE(_page->selectedThemeName(), QStringLiteral("Light"));

        // A click on the line's own buttons still does what the button does, not a choice.
        clickIn(row(QStringLiteral("Dark")), QStringLiteral("editThemeButton"));
        QTRY_COMPARE(_page->editingThemeName(), QStringLiteral("Dark"));
    }

    void choosingAnotherThemeAsksAboutEdits_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("applied");
        QTest::newRow("discard applies the chosen theme") << "discardButton"
                                                          << "Light";
        QTest::newRow("cancel keeps editing") << "cancelButton"
                                              << "Ocean";
    }
    void choosingAnotherThemeAsksAboutEdits()
    {
        QFETCH(QString, answer);
        QFETCH(QString, applied);
        editNewTheme();
        typeInto(argbField(QStringLiteral("iconColor")), QStringLiteral("#ff010203"));
        click(row(QStringLiteral("Light"))->findChild<QRadioButton *>(QStringLiteral("themeRadio")));
        QWidget *dialog = openDialog(QStringLiteral("unsavedChangesDialog"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("Unsaved Changes"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("messageLabel"))->text(),
                 QStringLiteral("Do you want to save your changes before switching themes?"));
        clickIn(dialog, answer);

        QTRY_COMPARE(_page->selectedThemeName(), applied);
        // The row is checked for null first because this condition is polled, and the line may be
        // missing for a moment.
        QTRY_VERIFY(row(applied) && row(applied)->findChild<QRadioButton *>(QStringLiteral("themeRadio"))->isChecked());
        QCOMPARE(store().themes->currentTheme().name, applied);
        // With either answer the edit stays out of the file, which keeps the icon colour copied
        // from "Dark".
        QCOMPARE(rgba(themeOnDisk(store(), QStringLiteral("Ocean")).iconColor), 0xFFA2A2A2u);
        if (applied == u"Light") {
            QCOMPARE(store().themes->currentTheme(), ThemeModel::light());
            QCOMPARE(customColors(), CustomColors::fromTheme(ThemeModel::light()));
            QVERIFY(_page->editingThemeName().isEmpty());
        } else {
            // The click fell on this very radio button, so cancelling has to take the check mark
            // back and return it to "Ocean".
            QVERIFY(
                !row(QStringLiteral("Light"))->findChild<QRadioButton *>(QStringLiteral("themeRadio"))->isChecked());
            QCOMPARE(rgba(customColors().iconColor), 0xFF010203u);
            QCOMPARE(argbField(QStringLiteral("iconColor"))->text(), QStringLiteral("#ff010203"));
        }
    }

    void cancelRestoresTheColoursOfTheFile()
    {
        editNewTheme();
        typeInto(argbField(QStringLiteral("background")), QStringLiteral("#ff000080"));
        QCOMPARE(rgba(store().themes->currentTheme().background), 0xFF000080u);
        clickIn(row(QStringLiteral("Ocean")), QStringLiteral("cancelEditButton"));
        QTRY_VERIFY(_page->editingThemeName().isEmpty());
        QCOMPARE(store().themes->currentTheme(), themeOnDisk(store(), QStringLiteral("Ocean")));
        // Comparing with the file alone would also pass if the edit had been written to it. The
        // fixed value, the background of "Dark", rules that out.
        QCOMPARE(rgba(store().themes->currentTheme().background), 0xFF191919u);
        QVERIFY(!shown(QStringLiteral("themeEditor")));
    }

    // Settings closed while the page waits for the user: the question goes with it unanswered,
    // nothing runs on the deleted page and no theme file changes.
    void closingThePageMidWait_data()
    {
        QTest::addColumn<QString>("waitingOn");
        QTest::newRow("delete question") << "delete question";
        QTest::newRow("unsaved changes question") << "unsaved changes question";
    }
    void closingThePageMidWait()
    {
        QFETCH(QString, waitingOn);
        QVERIFY(QCoro::waitFor(_page->createTheme(QStringLiteral("Ocean"), QStringLiteral("Dark"))));
        QTRY_VERIFY(row(QStringLiteral("Ocean")));
        const QString oceanFolder = store().themesFolder() + QStringLiteral("/Ocean");
        const QByteArray before = contentOf(store().themeFile(QStringLiteral("Ocean")));
        if (waitingOn == QLatin1String("delete question")) {
            clickIn(row(QStringLiteral("Ocean")), QStringLiteral("deleteThemeButton"));
            openDialog(QStringLiteral("boolDialog"));
        } else {
            clickIn(row(QStringLiteral("Ocean")), QStringLiteral("editThemeButton"));
            QTRY_VERIFY(argbField(QStringLiteral("containerColor")));
            typeInto(argbField(QStringLiteral("containerColor")), QStringLiteral("#ff102030"));
            click(row(QStringLiteral("Light"))->findChild<QRadioButton *>(QStringLiteral("themeRadio")));
            openDialog(QStringLiteral("unsavedChangesDialog"));
        }
        // The spy listens to the fixture's file manager, which outlives the window, so a late
        // message would still be counted.
        QSignalSpy snackBars(&_fixture->files(), &FileManager::snackBarRequested);
        // Destroys the page together with the open question, as closing the settings does. From
        // here _page dangles, and the checks use only the fixture and paths; cleanup() then resets
        // an empty pointer, which does nothing.
        _window.reset();
        // Time for a write or a message that must not come once the page is gone.
        QTest::qWait(200);

        QCOMPARE(contentOf(store().themeFile(QStringLiteral("Ocean"))), before);
        QCOMPARE(QDir(oceanFolder).entryList(QDir::Files), QStringList{QStringLiteral("theme.json")});
        QCOMPARE(snackBars.count(), 0);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestThemeSettingsPage)
#include "tst_ThemeSettingsPage.moc"
