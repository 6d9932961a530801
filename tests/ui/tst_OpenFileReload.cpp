/*
 * Shows a file in a real ContentPanel, changes or removes that file behind the panel's back, and
 * checks the shown text, the question dialog and the bytes on disk. Tests start with open(), which
 * returns once the watch knows the file's content, so that a later write counts as a change. An
 * editor without typing takes the new text silently, one with typing asks first, and a save made
 * by the editor itself must cause neither. Checks for something that must not happen come after a
 * wait of several kCoalesceMs, since right after the write they would pass too early.
 */
#include "FileBytes.h"
#include "PanelFixture.h"
#include "ui/editors/NoteCardDelegate.h"
#include "ui/editors/NoteStreamEditor.h"
#include "ui/panels/ContentPanel.h"
#include "core/storage/OpenFileWatch.h"
#include "core/util/AtomicFile.h"
#include "ui/widgets/BoolDialog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// The open file changed or deleted on disk by another program while its real editor shows it
// in the content panel; the test types real keys and compares the bytes on disk.
class TestOpenFileReload : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    std::unique_ptr<QWidget> window;
    // Owned by the window once the layout takes it in, so it is valid only between init() and
    // cleanup().
    ContentPanel *panel = nullptr;
    QString workspace;

    QString path(const QString &name) const { return workspace + u'/' + name; }

    // The editor's text field (none for a note stream).
    QPlainTextEdit *field() const
    {
        // Read-only fields are skipped, so the tests type into the one that accepts keys.
        for (auto *candidate : panel->currentView()->findChildren<QPlainTextEdit *>())
            if (!candidate->isReadOnly())
                return candidate;
        return nullptr;
    }
    // Notes are joined with a bar, so a stream of "first" and "second" reads "first|second". The
    // placeholder text makes a comparison fail readably when there is no field.
    QString shownText() const
    {
        if (auto *notes = qobject_cast<NoteStreamEditor *>(panel->currentView())) {
            QStringList texts;
            for (const Note &note : notes->notes())
                texts << note.text();
            return texts.join(u'|');
        }
        QPlainTextEdit *text = field();
        return text ? text->toPlainText() : QStringLiteral("<no field>");
    }
    // Null while no dialog hangs below the window, so the tests use it both as a yes/no check and
    // to reach the buttons.
    BoolDialog *question() const { return window->findChild<BoolDialog *>(); }

    // Opens the file with its content and waits until its editor shows it.
    void open(const QString &name, const QByteArray &content)
    {
        writeBytes(path(name), content);
        panel->loadContent(path(name));
        if (auto *notes = qobject_cast<NoteStreamEditor *>(panel->currentView()))
            QTRY_VERIFY(notes->isLoaded());
        // The watch learns the file's content off the UI thread.
        auto *watch = panel->findChild<OpenFileWatch *>();
        QVERIFY(watch);
        // Callers change the file right after this, so the watch must already hold the first
        // content to compare with.
        QTRY_VERIFY(panel->currentFile() == path(name) && watch->knowsContent());
    }

    void typeAtEnd(const QString &typed)
    {
        // The caret goes to the end first, so typing "XY" into "mine" gives "mineXY" wherever the
        // caret was.
        QPlainTextEdit *text = field();
        QVERIFY(text);
        text->setFocus();
        text->moveCursor(QTextCursor::End);
        QTest::keyClicks(text, typed);
    }

private slots:
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        workspace = fixture->makeWorkspace(QStringLiteral("Desk"));
        window = std::make_unique<QWidget>();
        auto *layout = new QHBoxLayout(window.get());
        panel = new ContentPanel(fixture->files());
        layout->addWidget(panel);
        window->resize(700, 500);
        window->show();
        window->activateWindow();
        // Focus and key presses need an active window, not just a visible one.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup()
    {
        // The panel was built on the fixture's files(), so the window that owns it goes first.
        window.reset();
        fixture.reset();
    }

    void untypedEditorReadsTheNewContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("shown");
        QTest::newRow("text") << "a.txt" << QByteArray("one two three") << QByteArray("one TWO three four")
                              << "one TWO three four";
        QTest::newRow("markdown") << "n.md" << QByteArray("# Title\nbody") << QByteArray("# Title\nnew body")
                                  << "# Title\nnew body";
        // The line break is \r\n on disk but \n in the editor, so the shown text and the bytes are
        // expected to differ.
        QTest::newRow("two-mode markdown")
            << "d.test" << QByteArray("line") << QByteArray("lines\r\nmore") << "lines\nmore";
        QTest::newRow("note stream")
            << "s.yaml" << QByteArray("- \n  text: \"first\"\n  icon: \"\"\n")
            << QByteArray("- \n  text: \"first\"\n  icon: \"\"\n- \n  text: \"second\"\n  icon: \"\"\n")
            << "first|second";
    }
    void untypedEditorReadsTheNewContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, shown);
        open(name, before);
        // Position 4 exists in both texts of each row that has a field; in "line" it is the very
        // end. A note stream has no field and skips this.
        if (QPlainTextEdit *text = field()) {
            QTextCursor caret = text->textCursor();
            caret.setPosition(4);
            text->setTextCursor(caret);
        }

        writeBytes(path(name), after);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(), shown, 2000);
        QVERIFY(!question());
        // The caret stays where it was.
        if (QPlainTextEdit *text = field())
            QCOMPARE(text->textCursor().position(), 4);
        // Reloading must not write back: in the \r\n row, saving the shown text with its plain \n
        // would change the bytes.
        QCOMPARE(contentOf(path(name)), after);
    }

    // Each editor kind appears once per answer. Both answers leave "theirs" on disk; only the
    // shown text tells them apart.
    void typingIsAskedAbout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reload");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("onDisk");
        // Kept typing stays unsaved until the user saves it.
        QTest::newRow("text, keep mine") << "a.txt" << false << "mineXY" << QByteArray("theirs");
        QTest::newRow("text, reload") << "a.txt" << true << "theirs" << QByteArray("theirs");
        QTest::newRow("markdown, keep mine") << "n.md" << false << "mineXY" << QByteArray("theirs");
        QTest::newRow("markdown, reload") << "n.md" << true << "theirs" << QByteArray("theirs");
        QTest::newRow("two-mode, keep mine") << "d.test" << false << "mineXY" << QByteArray("theirs");
        QTest::newRow("two-mode, reload") << "d.test" << true << "theirs" << QByteArray("theirs");
    }
    void typingIsAskedAbout()
    {
        QFETCH(QString, name);
        QFETCH(bool, reload);
        QFETCH(QString, shown);
        QFETCH(QByteArray, onDisk);
        open(name, "mine");
        // Unsaved typing is what turns the silent reload into a question.
        typeAtEnd(QStringLiteral("XY"));

        writeBytes(path(name), "theirs");
        QTRY_VERIFY_WITH_TIMEOUT(question(), 2000);
        QCOMPARE(question()->findChild<QPushButton *>(QStringLiteral("yesButton"))->text(),
                 QStringLiteral("Reload and lose my typing"));
        // The buttons are found by object name: yesButton reloads, cancelButton keeps the typing.
        auto *button =
            question()->findChild<QPushButton *>(reload ? QStringLiteral("yesButton") : QStringLiteral("cancelButton"));
        if (!reload)
            QCOMPARE(button->text(), QStringLiteral("Keep mine"));
        QTest::mouseClick(button, Qt::LeftButton);
        // A hidden dialog would still be found, so this waits until it is really gone from the
        // window.
        QTRY_VERIFY(!question());
        QTRY_COMPARE(shownText(), shown);
        // Past another check of the file: the answer is not asked again, nor written.
        QTest::qWait(OpenFileWatch::kCoalesceMs * 3);
        QCOMPARE(contentOf(path(name)), onDisk);
        QCOMPARE(shownText(), shown);
        QVERIFY(!question());
    }

    void ourOwnSaveKeepsTheEditor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("text, Ctrl+S") << "a.txt";
        QTest::newRow("note stream, saved by its timer") << "s.yaml";
    }
    void ourOwnSaveKeepsTheEditor()
    {
        QFETCH(QString, name);
        const bool notes = name.endsWith(".yaml");
        open(name, notes ? QByteArray("- \n  text: \"first\"\n  icon: \"\"\n") : QByteArray("first"));
        // A QPointer turns null when its widget is deleted, so a new editor that happens to get
        // the same address cannot pass for the old one.
        QPointer<QWidget> view = panel->currentView();
        if (notes) {
            auto *editor = qobject_cast<NoteStreamEditor *>(view.data());
            editor->newNoteField()->setFocus();
            QTRY_VERIFY(editor->newNoteField()->hasFocus());
            QTest::keyClicks(editor->newNoteField(), QStringLiteral("second"));
            QTest::keyClick(editor->newNoteField(), Qt::Key_Return);
            // Both waits are needed: the second alone would pass at once if the save had not been
            // scheduled yet.
            QTRY_VERIFY(editor->hasPendingSave());
            QTRY_VERIFY(!editor->hasPendingSave());
        } else {
            typeAtEnd(QStringLiteral(" more"));
            QTest::keyClick(field(), Qt::Key_S, Qt::ControlModifier);
            QTRY_COMPARE(contentOf(path(name)), QByteArray("first more"));
        }
        // Past the watch's check of the save: nothing may be asked about it.
        QTest::qWait(OpenFileWatch::kCoalesceMs * 4);
        QCOMPARE(panel->currentView(), view.data());
        QVERIFY(!question());
        QCOMPARE(shownText(), notes ? QStringLiteral("first|second") : QStringLiteral("first more"));
    }

    void deletedFileIsToldAndItsTextKept()
    {
        // Spying starts before the file is opened, so the expected count of 1 also shows that
        // opening sends no message.
        QSignalSpy snackBars(&fixture->files(), &FileManager::snackBarRequested);
        open("a.txt", "kept");
        typeAtEnd(QStringLiteral(" typing"));
        QPointer<QWidget> view = panel->currentView();
        QVERIFY(QFile::remove(path("a.txt")));
        QTRY_COMPARE_WITH_TIMEOUT(snackBars.count(), 1, 2000);
        QCOMPARE(
            snackBars.at(0).at(0).toString(),
            QStringLiteral("\"a.txt\" was deleted by another program. Its text stays open here: save it to keep it."));
        QCOMPARE(panel->currentView(), view.data());
        QCOMPARE(shownText(), QStringLiteral("kept typing"));
        // The deleted file must stay away until the user saves; keeping the text open does not
        // recreate it.
        QVERIFY(!QFile::exists(path("a.txt")));

        // Saving brings it back, and that save is ours: nothing is asked.
        QTest::keyClick(field(), Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(contentOf(path("a.txt")), QByteArray("kept typing"));
        // Past the watch's check of the save: nothing may be asked about it.
        QTest::qWait(OpenFileWatch::kCoalesceMs * 4);
        QVERIFY(!question());
        // The same editor survives both the deletion and the save that brings the file back.
        QCOMPARE(panel->currentView(), view.data());
    }
};

QTEST_MAIN(TestOpenFileReload)
#include "tst_OpenFileReload.moc"
