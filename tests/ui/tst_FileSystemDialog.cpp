/*
 * Drives a dialog that asks for a file or folder name, optionally with a drop-down for the kind of
 * file. Each test opens it on a fresh window, types or clicks as a user would, and checks the
 * error shown or the one result sent by finishedWith, which holds the name or nothing. Names are
 * checked at the start, on each edit and again on submit, and with the drop-down the extension is
 * split off and put back. A closed dialog deletes itself, so tests that look at it afterwards hold
 * it in a QPointer.
 */
#include "core/storage/FileType.h"
#include "ui/widgets/FileSystemDialog.h"

#include <QComboBox>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using Result = std::optional<QString>;
// Lets these types travel in a QVariant, which the data columns, QFETCH and the spy's
// value<Result>() depend on.
Q_DECLARE_METATYPE(Result)
Q_DECLARE_METATYPE(FileType)

class TestFileSystemDialog : public QObject {
    Q_OBJECT

private:
    // Owns the window and, through it, a dialog still open on it. A test may reset it early to see
    // what a dialog does when its window goes away.
    std::unique_ptr<QWidget> _window;

    // The returned pointer is borrowed: the dialog deletes itself after closing or goes with the
    // window. Mind the order of the two optional strings, which is initial then hint here but hint
    // then initial in the constructor; swapping them would still compile.
    FileSystemDialog *openDialog(const std::optional<QString> &initial, bool choice,
                                 const std::optional<QString> &hint = std::nullopt)
    {
        auto *dialog = new FileSystemDialog(_window.get(), QStringLiteral("New name"), hint, initial, choice);
        dialog->open();
        return dialog;
    }
    static QLineEdit *field(FileSystemDialog *d) { return d->findChild<QLineEdit *>(QStringLiteral("nameField")); }
    static QPushButton *button(FileSystemDialog *d, const char *name)
    {
        return d->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // Returns null when the dialog was opened without the choice of kind, so check choice before
    // using it.
    static QComboBox *typeBox(FileSystemDialog *d) { return d->findChild<QComboBox *>(QStringLiteral("fileTypeBox")); }
    // Replaces the field's text as a user would: select all, then type (any letters).
    static void retype(FileSystemDialog *d, const QString &text)
    {
        QLineEdit *f = field(d);
        f->selectAll();
        // The field is emptied by its own key press, so an empty text still counts as an edit and
        // leaves the field empty.
        QTest::keyClick(f, Qt::Key_Backspace);
        // Each character is sent as the text of an event with an unknown key, which is how letters
        // such as é, without a simple key code, reach the field.
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, f, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // The click goes to the native window and Qt picks the widget under the point. This makes a
    // click outside the card behave as it does for a user; the point is in window coordinates.
    void clickWindowAt(const QPoint &point) { QTest::mouseClick(_window->windowHandle(), Qt::LeftButton, {}, point); }

private slots:
    // Runs before each test and each data row, so no dialog or focus is carried over. Focus checks
    // need the window to be active.
    void init()
    {
        _window = std::make_unique<QWidget>();
        _window->resize(800, 600);
        _window->show();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    }
    void cleanup() { _window.reset(); }

    // The split happens at the last dot, except that a dot at the very start belongs to the name.
    // "notes.v2.md" leaves "notes.v2" in the field, while ".gitignore" stays whole and counts as
    // text.
    void startSplitsTheInitialName_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("choice");
        QTest::addColumn<QString>("fieldText");
        QTest::addColumn<FileType>("type");
        QTest::addColumn<QString>("boxText");

        QTest::newRow("text file") << "report.txt" << true << "report" << FileType::text << "Text";
        QTest::newRow("jpg is an image") << "photo.jpg" << true << "photo" << FileType::image << "Image";
        QTest::newRow("last dot decides") << "notes.v2.md" << true << "notes.v2" << FileType::markdown << "Markdown";
        QTest::newRow("upper-case extension") << "CLIP.MP4" << true << "CLIP" << FileType::video << "Video";
        QTest::newRow("no dot") << "README" << true << "README" << FileType::text << "Text";
        QTest::newRow("leading dot is the name") << ".gitignore" << true << ".gitignore" << FileType::text << "Text";
        // The extension is cut off although the drop-down has no entry for it, so the box starts
        // with nothing selected.
        QTest::newRow("unsupported kind") << "data.csv" << true << "data" << FileType::unsupported << "";
        // Without the choice there is nowhere else to show the extension, so the field keeps the
        // full name.
        QTest::newRow("without the choice") << "report.txt" << false << "report.txt" << FileType::text << "";
    }
    void startSplitsTheInitialName()
    {
        QFETCH(QString, initial);
        QFETCH(bool, choice);
        QFETCH(QString, fieldText);
        QFETCH(FileType, type);
        QFETCH(QString, boxText);

        FileSystemDialog *dialog = openDialog(initial, choice);
        QCOMPARE(field(dialog)->text(), fieldText);
        QCOMPARE(dialog->selectedType(), type);
        QVERIFY(dialog->errorText().isEmpty());
        QVERIFY(button(dialog, "okButton")->isEnabled());
        // The drop-down must be missing, not merely hidden, when no choice is offered.
        QCOMPARE(bool(typeBox(dialog)), choice);
        if (choice) {
            QCOMPARE(typeBox(dialog)->currentText(), boxText);
            QCOMPARE(typeBox(dialog)->currentIndex() < 0, type == FileType::unsupported);
        }
        // Focus may arrive only after some events have run, hence the retrying form.
        QTRY_COMPARE(QApplication::focusWidget(), field(dialog));
    }

    void dropDownOffersTheSixKinds()
    {
        FileSystemDialog *dialog = openDialog(QStringLiteral("a.md"), true);
        QComboBox *box = typeBox(dialog);
        QVERIFY(box);
        QCOMPARE(box->width(), 60);
        QStringList names;
        for (int i = 0; i < box->count(); ++i)
            names << box->itemText(i);
        // The order matters beyond looks: submitHandlesTheExtension() picks kinds by index, with 0
        // for Markdown, 1 for Text and 5 for Video.
        QCOMPARE(names, (QStringList{"Markdown", "Text", "Yaml", "Image", "Test", "Video"}));
    }

    void emptyHintSaysName()
    {
        FileSystemDialog *plain = openDialog(std::nullopt, false);
        QCOMPARE(field(plain)->placeholderText(), QStringLiteral("Name"));
        QCOMPARE(field(plain)->text(), QString());
        // A second dialog over the first takes the focus and gives it back when it closes.
        FileSystemDialog *hinted = openDialog(std::nullopt, false, QStringLiteral("myFile"));
        QCOMPARE(field(hinted)->placeholderText(), QStringLiteral("myFile"));
        QTRY_COMPARE(QApplication::focusWidget(), field(hinted));
        hinted->dismiss();
        // The focus must go back to the first dialog's field, not to the window behind both.
        QTRY_COMPARE(QApplication::focusWidget(), field(plain));
    }

    void validatesEachEdit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");

        QTest::newRow("empty") << "" << FileSystemDialog::kEmptyNameError;
        QTest::newRow("slash") << "a/b" << FileSystemDialog::kSpecialCharactersError;
        QTest::newRow("backslash") << "a\\b" << FileSystemDialog::kSpecialCharactersError;
        QTest::newRow("accented letter") << QStringLiteral("caf\u00e9") << FileSystemDialog::kSpecialCharactersError;
        // The message names the text after trimming, so " .. " two rows below reports ".." without
        // its blanks.
        QTest::newRow("dot") << "."
                             << ". cannot be used as a name";
        QTest::newRow("dot dot") << ".."
                                 << ".. cannot be used as a name";
        QTest::newRow("dot dot in blanks") << " .. "
                                           << ".. cannot be used as a name";
        QTest::newRow("three dots are a name") << "..."
                                               << "";
        QTest::newRow("three blanks") << "   "
                                      << "";
        QTest::newRow("allowed characters") << "My file_2-b.v1"
                                            << "";
    }
    void validatesEachEdit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, error);

        FileSystemDialog *dialog = openDialog(QStringLiteral("start"), false);
        retype(dialog, typed);
        // Bad characters are reported, not filtered out: the field keeps exactly what was typed.
        QCOMPARE(field(dialog)->text(), typed);
        QCOMPARE(dialog->errorText(), error);
        // The validity flag, the OK button and the error label have to agree after every edit; a
        // change to one must carry the others along.
        QCOMPARE(dialog->isValid(), error.isEmpty());
        QCOMPARE(button(dialog, "okButton")->isEnabled(), error.isEmpty());
        auto *errorLabel = dialog->findChild<QLabel *>(QStringLiteral("errorLabel"));
        QCOMPARE(errorLabel->isVisible(), !error.isEmpty());
        QCOMPARE(errorLabel->text(), error);

        // The error goes away as soon as the name is good again.
        retype(dialog, QStringLiteral("fine"));
        QVERIFY(dialog->errorText().isEmpty());
        QVERIFY(!errorLabel->isVisible());
        QVERIFY(button(dialog, "okButton")->isEnabled());
    }

    // With the drop-down, a name left as it was comes back as it was. Otherwise the typed name is
    // trimmed and gets the chosen kind's extension, or the original extension when no kind was
    // chosen. Without the drop-down the name is only trimmed.
    void submitHandlesTheExtension_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("choice");
        QTest::addColumn<QString>("typed"); // null: leave the field as it started
        QTest::addColumn<int>("choose");    // index in the drop-down, or -1 to leave it
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QString>("result");

        // A name submitted as it started keeps its own extension, or its lack of one.
        for (const char *name :
             {"photo.jpg", "data.csv", ".gitignore", "archive.tar.gz", "notes.md", "report.txt", "noext", "notes.MD"}) {
            // Run for both OK and Enter, since the two must take the same path. "notes.MD" must
            // keep its capitals and "noext" must not gain ".txt", even though the box shows Text
            // for it.
            QTest::addRow("%s unchanged by OK", name) << name << true << QString() << -1 << false << name;
            QTest::addRow("%s unchanged by Enter", name) << name << true << QString() << -1 << true << name;
        }
        QTest::newRow("new stem keeps the extension")
            << "photo.jpg" << true << "holiday" << -1 << false << "holiday.jpg";
        QTest::newRow("new stem of an unsupported kind") << "data.csv" << true << "table" << -1 << true << "table.csv";
        // The original had no extension and no kind was picked, so none is added. Compare "plan"
        // further down, which starts from no name at all and does get ".txt".
        QTest::newRow("new name without an extension") << "noext" << true << "other" << -1 << false << "other";
        QTest::newRow("typed extension not doubled")
            << "report.txt" << true << "summary.txt" << -1 << true << "summary.txt";
        // Only an exact ".txt" counts as already there, so "summary.TXT" gets a second extension.
        QTest::newRow("extension compared with case")
            << "report.txt" << true << "summary.TXT" << -1 << false << "summary.TXT.txt";
        QTest::newRow("chosen kind decides") << "report.txt" << true << QString() << 0 << false << "report.md";
        // Picking a kind replaces the extension that the drop-down could not show: "data.csv" with
        // index 1 becomes "data.txt".
        QTest::newRow("chosen kind for an unsupported file")
            << "data.csv" << true << QString() << 1 << false << "data.txt";
        QTest::newRow("chosen kind for a name without one") << "noext" << true << QString() << 0 << true << "noext.md";
        QTest::newRow("a new name gets the kind's extension") << QString() << true << "clip" << 5 << true << "clip.mp4";
        QTest::newRow("a new name starts as text") << QString() << true << "plan" << -1 << false << "plan.txt";
        // Trimming has to come before the extension is added; the other way round would leave
        // blanks inside the name.
        QTest::newRow("blanks trimmed first") << "x.yaml" << true << "  plan  " << -1 << false << "plan.yaml";
        QTest::newRow("folder name unchanged") << "old" << false << "  new folder  " << -1 << false << "new folder";
        QTest::newRow("folder dots kept") << "old" << false << "v1.2" << -1 << true << "v1.2";
    }
    void submitHandlesTheExtension()
    {
        QFETCH(QString, initial);
        QFETCH(bool, choice);
        QFETCH(QString, typed);
        QFETCH(int, choose);
        QFETCH(bool, byEnter);
        QFETCH(QString, result);

        // A guarded pointer, because the dialog deletes itself and the last check must see it
        // become null.
        QPointer<FileSystemDialog> dialog = openDialog(initial, choice);
        QSignalSpy finished(dialog.data(), &FileSystemDialog::finishedWith);
        // Tests for null, not for empty: null means the field is never touched, which is the case
        // that must return the initial name unchanged.
        if (!typed.isNull())
            retype(dialog, typed);
        if (choose >= 0)
            typeBox(dialog)->setCurrentIndex(choose);
        if (byEnter)
            QTest::keyClick(field(dialog), Qt::Key_Return);
        else
            QTest::mouseClick(button(dialog, "okButton"), Qt::LeftButton);

        // Exactly one result per dialog; a second signal from closing after the submit would show
        // up here.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<Result>(), Result(result));
        // Still safe to dereference at this point, since the deletion waits for the event loop,
        // which the next check runs.
        QVERIFY(!dialog->isVisible());
        QTRY_VERIFY(!dialog); // deletes itself once closed
    }

    void submitRefusesWhatCannotBeUsed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("three blanks") << "   ";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("dot in blanks") << " . ";
        // Enter does what OK does: while the check disables OK it submits nothing either.
        QTest::newRow("accented letter") << QStringLiteral("\u00e9");
        QTest::newRow("star") << "a*b";
        QTest::newRow("empty") << "";
    }
    void submitRefusesWhatCannotBeUsed()
    {
        QFETCH(QString, typed);
        // Both forms must refuse the same names; the drop-down's handling of extensions must not
        // let one through.
        for (bool choice : {false, true}) {
            FileSystemDialog *dialog = openDialog(QStringLiteral("old.md"), choice);
            QSignalSpy finished(dialog, &FileSystemDialog::finishedWith);
            retype(dialog, typed);
            QTest::keyClick(field(dialog), Qt::Key_Return);
            // Enter was tried first. OK is clicked only when enabled, so a name that gets past the
            // check on edits must still be refused by the submit itself.
            if (button(dialog, "okButton")->isEnabled())
                QTest::mouseClick(button(dialog, "okButton"), Qt::LeftButton);
            QCOMPARE(finished.count(), 0);
            QVERIFY(dialog->isOpen());
            QVERIFY(dialog->isVisible());
            // Closes this dialog before the next pass opens another on the same window.
            dialog->dismiss();
        }
    }

    // A name given to start with is checked before any edit: OK and Enter refuse it alike.
    void aGivenNameIsCheckedAtOnce()
    {
        // The accented letter is in the part that goes to the field, so the error and the disabled
        // OK button must be there before any key is pressed.
        FileSystemDialog *dialog = openDialog(QStringLiteral("caf\u00e9.md"), true);
        QSignalSpy finished(dialog, &FileSystemDialog::finishedWith);
        QCOMPARE(dialog->errorText(), FileSystemDialog::kSpecialCharactersError);
        QVERIFY(!button(dialog, "okButton")->isEnabled());
        QTest::keyClick(field(dialog), Qt::Key_Return);
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog->isOpen());
        dialog->dismiss();
    }

    // Every way out without a name has to send the signal once with no value, so that a caller
    // waiting for an answer is not left hanging.
    void closingWithoutAResultYieldsNone_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("click outside") << "outside";
        QTest::newRow("window destroyed") << "destroyed";
    }
    void closingWithoutAResultYieldsNone()
    {
        QFETCH(QString, how);
        // In the last row the dialog is already gone when the window has been reset, so a plain
        // pointer would dangle.
        QPointer<FileSystemDialog> dialog = openDialog(QStringLiteral("report.txt"), true);
        QSignalSpy finished(dialog.data(), &FileSystemDialog::finishedWith);
        if (how == u"cancel")
            QTest::mouseClick(button(dialog, "cancelButton"), Qt::LeftButton);
        else if (how == u"escape")
            QTest::keyClick(field(dialog), Qt::Key_Escape);
        else if (how == u"outside")
            clickWindowAt(QPoint(5, 5));
        else
            _window.reset();
        // The spy keeps its own copy of the arguments and can be read after the dialog has been
        // destroyed.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<Result>(), Result());
        QTRY_VERIFY(!dialog);
    }

    void clickOnTheCardKeepsItOpen()
    {
        FileSystemDialog *dialog = openDialog(QStringLiteral("report.txt"), true);
        QSignalSpy finished(dialog, &FileSystemDialog::finishedWith);
        auto *title = dialog->findChild<QLabel *>(QStringLiteral("titleLabel"));
        // Clicks go to the window, so the label's centre is first converted to window coordinates.
        clickWindowAt(title->mapTo(_window.get(), title->rect().center()));
        // A spot on the bare card, 3 pixels in from its lower left corner, where no child widget
        // is expected to catch the click. It must not count as a click outside.
        clickWindowAt(dialog->card()->geometry().bottomLeft() + QPoint(3, -3));
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog->isOpen());
    }

    void askYieldsTheResultToACoroutine()
    {
        // The coroutine runs up to its first wait as soon as it is called, which is why the open
        // dialog can be found on the very next line.
        QCoro::Task<Result> task =
            FileSystemDialog::ask(_window.get(), QStringLiteral("Note name"), QStringLiteral("myFile"));
        FileSystemDialog *dialog = _window->findChild<FileSystemDialog *>();
        QVERIFY(dialog && dialog->isOpen());
        QTest::keyClicks(field(dialog), QStringLiteral("ideas"));
        // This is the Enter key of the number pad; the other tests send Key_Return, and both must
        // submit.
        QTest::keyClick(field(dialog), Qt::Key_Enter);
        // waitFor() runs the event loop until the task is done and hands over its result.
        QCOMPARE(QCoro::waitFor(std::move(task)), Result(QStringLiteral("ideas")));

        // A dialog that goes away with its window still answers.
        QCoro::Task<Result> second = FileSystemDialog::ask(_window.get(), QStringLiteral("Folder Name"));
        // The window is destroyed while the second task is still waiting. The dialog must answer
        // with no value on its way out, or the waitFor() below would never return.
        _window.reset();
        QCOMPARE(QCoro::waitFor(std::move(second)), Result());
    }
};

// Supplies main() with an application object. The moc include below it belongs to the Q_OBJECT
// class declared in this .cpp file.
QTEST_MAIN(TestFileSystemDialog)
#include "tst_FileSystemDialog.moc"
