/*
 * Opens text files in the application's root window and checks both what the user sees and what
 * lands on disk. init() builds a temporary workspace with a known Charlie.txt and shows the
 * window, and cleanup() takes both down, around every data row as well as every plain test. The
 * helpers look up the current editor and its field afresh, so a test has to open a file before it
 * uses them. Input arrives as mouse and key events. The outcome of a save is awaited through
 * saveFinished, the snack bar or the file's bytes.
 */
#include "CapturedOutput.h"
#include "FileBytes.h"
#include "PanelFixture.h"
#include "ui/editors/TxtEditor.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/shell/Nimbrel.h"
#include "ui/widgets/SnackBarHost.h"
#include "ui/theme/CustomColors.h"

#include <QBuffer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

// The text editor inside the real root window over a temporary Documents folder.
class TestTxtEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    // Built on references to the fixture's services, so it is declared after the fixture and has
    // to be destroyed before it.
    std::unique_ptr<Nimbrel> root;
    QString workspace;

    ContentPanel *content() const { return root->findChild<ContentPanel *>(); }
    // Null while the panel shows no view or a view of another type, which lets
    // QTRY_VERIFY(editor()) wait for the file to open.
    TxtEditor *editor() const { return qobject_cast<TxtEditor *>(content()->currentView()); }
    // Uses editor() without a null check, so call it only while a text editor is the current view.
    QPlainTextEdit *field() const { return editor()->findChild<QPlainTextEdit *>(QStringLiteral("textField")); }

    QString snackBarText() const
    {
        // A missing bar and a missing label both give an empty string, so a test can poll this
        // before the bar has appeared.
        QWidget *bar = root->snackBars().currentBar();
        auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("snackBarText")) : nullptr;
        return label ? label->text() : QString();
    }
    QColor snackBarColour() const
    {
        // Samples the painted pixel at half the width, 3 pixels below the top: x = 150 on a bar
        // 300 wide. With no bar the colour is invalid and equals no real colour.
        QWidget *bar = root->snackBars().currentBar();
        return bar ? QColor(bar->grab().toImage().pixel(bar->width() / 2, 3)) : QColor();
    }

    TxtEditor *open(const QString &name)
    {
        // The view is read straight after loadContent(), so callers depend on the switch being
        // done when that call returns; otherwise they get null or the earlier editor.
        content()->loadContent(workspace + u'/' + name);
        return editor();
    }

    // Puts the cursor at the end of the field and types there, as a user does.
    void typeAtEnd(const QString &text)
    {
        // Ctrl+End goes to the end of the document, not of the line, so the typed text follows the
        // last line break.
        field()->setFocus();
        QTest::keyClick(field(), Qt::Key_End, Qt::ControlModifier);
        for (const QChar character : text) {
            // keyClicks takes ASCII only; other characters arrive as the text of a key event.
            if (character.unicode() < 128) {
                QTest::keyClick(field(), character.toLatin1());
            } else {
                // "ö" is U+00F6, or 246, so it takes this branch: no key code, just the character
                // as the event's text. The loop runs over UTF-16 units, so a character beyond
                // U+FFFF would arrive as two halves.
                QTest::sendKeyEvent(QTest::Press, field(), Qt::Key_unknown, QString(character), {});
                QTest::sendKeyEvent(QTest::Release, field(), Qt::Key_unknown, QString(character), {});
            }
        }
    }

private slots:
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        workspace =
            fixture->makeWorkspace(QStringLiteral("Desk"), {QStringLiteral("alpha/"), QStringLiteral("Charlie.txt"),
                                                            QStringLiteral("bravo.md")});
        // Expected texts in the tests below start from these 11 bytes, so a change here has to be
        // carried into them.
        writeBytes(workspace + QStringLiteral("/Charlie.txt"), "first line\n");
        root = std::make_unique<Nimbrel>(fixture->files(), fixture->config(), fixture->sync(), fixture->workspaces(),
                                         *fixture->appTheme);
        root->resize(1000, 600);
        root->show();
        // Keyboard focus belongs to the active window. Without this wait the focus checks and
        // shortcuts could run before the window can take them.
        QApplication::setActiveWindow(root.get());
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
    }

    void cleanup()
    {
        // The window goes first because it still refers to the fixture's file manager,
        // configuration and theme.
        root.reset();
        fixture.reset();
    }

    // What a new user does: open the workspace, click the file in the tree, type, press Ctrl+S.
    void clickingATextFileOpensItAndCtrlSSavesIt()
    {
        root->workspacePanel()->loadWorkSpaceFolders(workspace);
        FileTreeView *tree = root->workspacePanel()->body()->tree();
        const QString file = workspace + QStringLiteral("/Charlie.txt");
        // The tree fills in after the load call returns. An index taken before its row exists is
        // invalid, and its empty rectangle would give the click no target.
        QTRY_VERIFY(tree->treeModel()->indexForPath(file).isValid());
        const QModelIndex row = tree->treeModel()->indexForPath(file);
        // Item views take mouse input on their viewport, and visualRect() is in viewport
        // coordinates, so the two belong together.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(row).center());

        QTRY_VERIFY(editor());
        QCOMPARE(editor()->findChild<QLabel *>(QStringLiteral("editorTitle"))->text(),
                 QStringLiteral("Editing: Charlie.txt"));
        auto *save = editor()->findChild<QToolButton *>(QStringLiteral("saveButton"));
        QVERIFY(save->isVisible());
        QCOMPARE(save->toolTip(), QStringLiteral("Save File"));
        QCOMPARE(field()->placeholderText(), QStringLiteral("..."));
        QCOMPARE(field()->toPlainText(), QStringLiteral("first line\n"));

        QTest::mouseClick(field()->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
        QTRY_VERIFY(field()->hasFocus());
        // The click has put the cursor wherever it landed in the text, so it is moved to the end
        // before typing.
        QTest::keyClick(field(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(field(), QStringLiteral("second line"));
        QTest::keyClick(field(), Qt::Key_S, Qt::ControlModifier);

        // The save finishes after the key event returns, so the file is polled first and then the
        // snack bar.
        QTRY_COMPARE(contentOf(file), QByteArray("first line\nsecond line"));
        QTRY_COMPARE(snackBarText(), QStringLiteral("File saved!"));
        QCOMPARE(snackBarColour(), SnackBarHost::successColor());
    }

    void savesTheFieldAsUtf8_data()
    {
        // A row gives the way of saving, the bytes on disk before, the typed text and the bytes
        // expected after.
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("save button") << true << QByteArray("alpha\n") << QStringLiteral("beta")
                                     << QByteArray("alpha\nbeta");
        QTest::newRow("Ctrl+S") << false << QByteArray("alpha\n") << QStringLiteral("beta")
                                << QByteArray("alpha\nbeta");
        QTest::newRow("empty file") << false << QByteArray() << QStringLiteral("x") << QByteArray("x");
        // The typed "ö" must reach the disk as the two bytes C3 B6, with the characters already in
        // the file unchanged before it.
        QTest::newRow("non-ASCII text") << true << QByteArray("na\xc3\xafve caf\xc3\xa9 \xe2\x9c\x93\n")
                                        << QStringLiteral("\u00f6")
                                        << QByteArray("na\xc3\xafve caf\xc3\xa9 \xe2\x9c\x93\n\xc3\xb6");
        // The text field hands its lines back with a bare \n, so the editor has to put the \r\n
        // pairs back itself: 10 bytes before, 15 after "three" is added.
        QTest::newRow("Windows line ends kept")
            << false << QByteArray("one\r\ntwo\r\n") << QStringLiteral("three") << QByteArray("one\r\ntwo\r\nthree");
    }
    void savesTheFieldAsUtf8()
    {
        QFETCH(bool, byButton);
        QFETCH(QByteArray, original);
        QFETCH(QString, typed);
        QFETCH(QByteArray, saved);
        const QString file = workspace + QStringLiteral("/note.txt");
        writeBytes(file, original);
        TxtEditor *txt = open(QStringLiteral("note.txt"));
        QVERIFY(txt && txt->isReadable());
        // The spy is attached before any input, so a save that ends quickly is still counted.
        QSignalSpy finished(txt, &TxtEditor::saveFinished);
        typeAtEnd(typed);
        if (byButton)
            QTest::mouseClick(txt->findChild<QToolButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
        else
            QTest::keyClick(field(), Qt::Key_S, Qt::ControlModifier);

        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // No waiting here: once saveFinished has reported success, the complete content has to be
        // in the file.
        QCOMPARE(contentOf(file), saved);
        QCOMPARE(snackBarText(), QStringLiteral("File saved!"));
        // Saving never leaves its temporary file behind.
        QCOMPARE(QDir(workspace).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("note")),
                 QStringList{QStringLiteral("note.txt")});
    }

    void aFailedSaveShowsTheErrorAndKeepsTheTyping()
    {
        const QString file = workspace + QStringLiteral("/Charlie.txt");
        TxtEditor *txt = open(QStringLiteral("Charlie.txt"));
        typeAtEnd(QStringLiteral("kept"));
        // A folder now stands where the file was: nothing can be written there.
        QVERIFY(QFile::remove(file));
        // The path still exists but is a folder, so the save fails for a reason that does not
        // depend on user rights.
        QVERIFY(QDir().mkdir(file));
        QSignalSpy finished(txt, &TxtEditor::saveFinished);
        // Capturing starts after the set-up, so the line counted below can come only from the
        // save.
        CapturedOutput output;

        QTest::keyClick(field(), Qt::Key_S, Qt::ControlModifier);

        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // One failure, one console line.
        QCOMPARE(output.lines().filter(QStringLiteral("Error saving file: ")).size(), 1);
        QVERIFY2(snackBarText().startsWith(QStringLiteral("Error saving file: ")), qPrintable(snackBarText()));
        // The prefix alone would not tell the user anything; some reason has to follow it.
        QVERIFY(snackBarText().size() > QStringLiteral("Error saving file: ").size());
        QCOMPARE(snackBarColour(), SnackBarHost::errorColor());
        // A failed save must not clear the folder away to make room for the file.
        QVERIFY(QFileInfo(file).isDir());
        QCOMPARE(field()->toPlainText(), QStringLiteral("first line\nkept"));
    }

    // Redraws keep what was typed; only choosing the open file again reads it from disk.
    void typingSurvivesRedrawsButNotChoosingTheFileAgain()
    {
        TxtEditor *txt = open(QStringLiteral("Charlie.txt"));
        typeAtEnd(QStringLiteral("unsaved"));
        const QString typed = QStringLiteral("first line\nunsaved");
        QCOMPARE(field()->toPlainText(), typed);

        // The two usual causes of a redraw, a new theme and a new size, come one after the other
        // while the text is unsaved.
        fixture->store.themes->setCurrentTheme(ThemeModel::light());
        root->resize(900, 500);
        // The new theme's colours reach the editor...
        QTRY_COMPARE(QColor(txt->grab().toImage().pixel(txt->width() / 2, 4)), customColors().containerColor);
        // ...and the text, the editor and its cursor stay as they were.
        QCOMPARE(editor(), txt);
        QCOMPARE(field()->toPlainText(), typed);
        // The cursor still stands at the end: 10 characters, a line break and 7 more make position
        // 18. A field filled anew would start at 0.
        QCOMPARE(field()->textCursor().position(), typed.size());

        // Choosing it again asks about the typing first: kept after "Cancel", gone after "Discard".
        QList<ExplicitSaveEditor::CloseChoice> answers{ExplicitSaveEditor::CloseChoice::cancel,
                                                       ExplicitSaveEditor::CloseChoice::discard};
        // Takes the place of the question shown to the user. It finishes without suspending, so
        // the answer is there at once. Each question uses up one entry, so the length of the list
        // shows how often the editor asked.
        txt->setUnsavedQuestion([&answers](QWidget *, const QString &) -> QCoro::Task<ExplicitSaveEditor::CloseChoice> {
            co_return answers.takeFirst();
        });
        content()->loadContent(workspace + QStringLiteral("/Charlie.txt"));
        // One answer is gone, so the question was asked exactly once, and "Cancel" left the text
        // as it was.
        QCOMPARE(answers.size(), 1);
        QCOMPARE(field()->toPlainText(), typed);
        content()->loadContent(workspace + QStringLiteral("/Charlie.txt"));
        QVERIFY(answers.isEmpty());
        // Discarding reads the file into the same editor; the view is not replaced.
        QCOMPARE(editor(), txt);
        QCOMPARE(field()->toPlainText(), QStringLiteral("first line\n"));
        QVERIFY(!txt->hasUnsavedChanges());
    }

    void aFileThatIsNotUtf8TextIsShownAsAMessageAndNeverSavedOver_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        QByteArray png;
        {
            // A real PNG is encoded in memory, so no image file has to be kept with the tests. Its
            // first byte, 0x89, cannot start a UTF-8 character.
            QImage image(4, 4, QImage::Format_ARGB32);
            image.fill(Qt::red);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        QTest::newRow("an image opened as text") << QStringLiteral("photo.PNG") << png << true;
        // In UTF-8 the byte E9 opens a three-byte character, but a line break follows it, so
        // decoding has to fail.
        QTest::newRow("Latin-1 bytes") << QStringLiteral("old.txt") << QByteArray("caf\xe9\n") << true;
        QTest::newRow("a missing file") << QStringLiteral("gone.txt") << QByteArray() << false;
    }
    void aFileThatIsNotUtf8TextIsShownAsAMessageAndNeverSavedOver()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        const QString file = workspace + u'/' + name;
        if (exists)
            writeBytes(file, bytes);
        // The type is given outright, so the name, such as photo.PNG, does not decide which view
        // opens.
        content()->loadContentAs(file, FileType::text);
        TxtEditor *txt = editor();
        QVERIFY(txt);
        QVERIFY(!txt->isReadable());
        auto *message = txt->findChild<QLabel *>(QStringLiteral("unreadableMessage"));
        QVERIFY(message->isVisible());
        QVERIFY(!message->text().isEmpty());
        QVERIFY(!field()->isVisible());
        QVERIFY(!txt->findChild<QToolButton *>(QStringLiteral("saveButton"))->isVisible());

        QSignalSpy finished(txt, &TxtEditor::saveFinished);
        // The field is hidden, so the shortcut goes to the editor itself.
        txt->setFocus();
        QTest::keyClick(txt, Qt::Key_S, Qt::ControlModifier);
        // Time for a save that must not start.
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
        // For the missing file this also means that Ctrl+S must not create it.
        QCOMPARE(QFileInfo::exists(file), exists);
        if (exists)
            QCOMPARE(contentOf(file), bytes);

        // Once the file holds text, choosing it again shows the field.
        writeBytes(file, "now text");
        content()->loadContentAs(file, FileType::text);
        // The same editor goes from message to field, so the unreadable state is not final.
        QCOMPARE(editor(), txt);
        QVERIFY(txt->isReadable());
        QVERIFY(field()->isVisible());
        QCOMPARE(field()->toPlainText(), QStringLiteral("now text"));
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included below; otherwise
// the code behind Q_OBJECT is not linked.
QTEST_MAIN(TestTxtEditor)
#include "tst_TxtEditor.moc"
