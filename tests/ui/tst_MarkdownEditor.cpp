/*
 * Drives a MarkdownEditor through simulated clicks and key presses and checks the result in three
 * places: the widgets, the editor's text and the bytes on disk. A test goes through open(), which
 * writes the starting file, builds the editor on it and waits for an active window. Tests that
 * edit then use clickIntoField(), because the format buttons do nothing until the text field has
 * had the focus. Saving and the close question finish later than the call that starts them, so
 * those tests wait with QTRY macros. Destroying the editor is part of the tested behaviour too,
 * since it can write to the file.
 */
#include "FileBytes.h"
// The two-mode editor of ".test" files in a real window over a temporary Documents folder: the
// format buttons, the rendering, the unsaved mark, saving, and the question before it is replaced.
#include "PanelFixture.h"
#include "ui/editors/MarkdownEditor.h"
#include "core/storage/FileManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Runs maybeClose() and records its answer when it comes.
QCoro::Task<> recordMaybeClose(MarkdownEditor *editor, std::optional<bool> *answer)
{
    *answer = co_await editor->maybeClose();
}
} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. The helpers above the slots stay out of "private slots", otherwise they
// would be run as tests.
class TestMarkdownEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    // Owns the editor through the widget tree. The QPointer below owns nothing and turns null as
    // soon as the editor is deleted, whether by a test or along with the window.
    std::unique_ptr<QWidget> window;
    QPointer<MarkdownEditor> editor;
    QString folder;

    // The finders look widgets up by object name, so these strings must match the names set in the
    // editor. A name that isn't found gives a null pointer.
    QPlainTextEdit *field() const { return editor->findChild<QPlainTextEdit *>(QStringLiteral("markdownField")); }
    QTextEdit *preview() const { return editor->findChild<QTextEdit *>(QStringLiteral("markdownPreview")); }
    QLabel *unsavedMark() const { return editor->findChild<QLabel *>(QStringLiteral("unsavedMark")); }
    QToolButton *titleButton(const char *name) const { return editor->findChild<QToolButton *>(QLatin1String(name)); }
    // The toolbar buttons share one object name, so the visible label tells them apart. An unknown
    // label gives nullptr.
    QToolButton *formatButton(const QString &label) const
    {
        for (QToolButton *button : editor->findChildren<QToolButton *>(QStringLiteral("formatButton")))
            if (button->text() == label)
                return button;
        return nullptr;
    }

    // Returns nullptr when the window does not become active in time, and callers check that with
    // QVERIFY. The macro can't be used in here because it expands to a plain return, which a
    // function with a result does not allow.
    MarkdownEditor *open(const QString &name, const QByteArray &bytes)
    {
        // The bytes are written before the editor is constructed on the same path, and unchanged,
        // so a test can start from line ends or bytes that are not valid text.
        writeBytes(folder + u'/' + name, bytes);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        editor = new MarkdownEditor(folder + u'/' + name);
        auto *elsewhere = new QLineEdit;
        // Adding the widgets to the layout makes the window their parent, so they are deleted with
        // it.
        layout->addWidget(editor);
        layout->addWidget(elsewhere);
        // As in the real window, the field gets the focus only when the user puts it there.
        elsewhere->setFocus();
        window->resize(800, 500);
        window->show();
        QApplication::setActiveWindow(window.get());
        // Focus and key events depend on an active window, so nothing may be clicked or typed
        // before this succeeds.
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        return editor;
    }

    void clickIntoField()
    {
        // The click also moves the caret. The point lies to the right of very short texts, so the
        // caret lands at their end: in a file holding "a", typing "b" afterwards gives "ab". Tests
        // with longer text set the caret themselves with select() or Ctrl+End.
        QTest::mouseClick(field()->viewport(), Qt::LeftButton, {}, QPoint(60, 20));
        QVERIFY(QTest::qWaitFor([&] { return field()->hasFocus(); }));
    }

    // Positions count UTF-16 units from the start of the document. A position before the anchor
    // makes a backward selection, and equal values just place the caret.
    void select(int anchor, int position)
    {
        QTextCursor cursor = field()->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        // textCursor() hands out a copy, so the changed cursor has to be set back to take effect.
        field()->setTextCursor(cursor);
    }

private slots:
    // Runs before each test and each data row, so no row sees files left by another.
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        folder = fixture->makeWorkspace(QStringLiteral("Desk"));
    }

    void cleanup()
    {
        // The window goes first because deleting an editor with unsaved typing writes its file,
        // and the workspace must still exist at that moment.
        window.reset();
        fixture.reset();
    }

    void theScreen()
    {
        QVERIFY(open(QStringLiteral("draft.test"), "hello"));
        QCOMPARE(editor->findChild<QLabel *>(QStringLiteral("editorTitle"))->text(),
                 QStringLiteral("Editing: draft.test"));
        QCOMPARE(editor->findChild<QLabel *>(QStringLiteral("statusFile"))->text(), QStringLiteral("File: draft.test"));
        QCOMPARE(titleButton("modeButton")->toolTip(), QStringLiteral("Preview Mode"));
        QCOMPARE(titleButton("saveButton")->toolTip(), QStringLiteral("Save"));
        QCOMPARE(field()->placeholderText(), QStringLiteral("..."));
        QCOMPARE(field()->font().pixelSize(), 16);
        QStringList labels, tips;
        for (QToolButton *button : editor->findChildren<QToolButton *>(QStringLiteral("formatButton"))) {
            labels << button->text();
            tips << button->toolTip();
            QVERIFY(button->font().bold());
        }
        // Both lists are compared in order, so moving a button in the toolbar fails here just as
        // renaming one does.
        QCOMPARE(labels,
                 (QStringList{"B", "I", "H1", "H2", "H3", "Link", "Image", "List", "1.", "Code", "Quote", "---"}));
        QCOMPARE(tips,
                 (QStringList{"Bold", "Italic", "Heading 1", "Heading 2", "Heading 3", "Insert Link", "Insert Image",
                              "Bulleted List", "Numbered List", "Code Block", "Blockquote", "Horizontal Rule"}));
        // Narrow, the toolbar scrolls sideways instead of squeezing the editor.
        window->resize(220, 400);
        auto *toolbar = editor->findChild<QScrollArea *>(QStringLiteral("formatToolbar"));
        // The new size reaches the layout through events, so the scroll range may not be there at
        // once and has to be waited for.
        QTRY_VERIFY(toolbar->horizontalScrollBar()->maximum() > 0);
        QVERIFY(!unsavedMark()->isVisible());
    }

    void formatButtonsInsertMarkup_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        // The expected caret position after the click. With a selection the caret ends behind the
        // whole insertion: "word" at 2 to 6 becomes "**word**", which ends at 2 + 8 = 10. Without
        // one it stands where typing should go on, such as between the two pairs of asterisks at
        // 2.
        QTest::addColumn<int>("cursor");
        QTest::newRow("B around a word") << "a word here" << 2 << 6 << "B"
                                         << "a **word** here" << 10;
        // The same text as the row above with anchor and position swapped. The result must not
        // depend on the direction in which the user dragged.
        QTest::newRow("B selected backwards") << "a word here" << 6 << 2 << "B"
                                              << "a **word** here" << 10;
        QTest::newRow("B in an empty document") << "" << 0 << 0 << "B"
                                                << "****" << 2;
        QTest::newRow("I at the end") << "x" << 1 << 1 << "I"
                                      << "x**" << 2;
        QTest::newRow("Link around a word") << "a word here" << 2 << 6 << "Link"
                                            << "a [word](url) here" << 13;
        QTest::newRow("Image around a path") << "pic.png" << 0 << 7 << "Image"
                                             << "![alt text](pic.png)" << 20;
        // The heading mark goes in at the caret, not at the start of the line: 2 + 2 characters
        // gives 4.
        QTest::newRow("H1 mid-line stays at the cursor") << "abcd" << 2 << 2 << "H1"
                                                         << "ab# cd" << 4;
        QTest::newRow("H3 on a second line") << "a\nb" << 2 << 2 << "H3"
                                             << "a\n### b" << 6;
        QTest::newRow("1. around a selection") << "item" << 0 << 4 << "1."
                                               << "1. item" << 7;
        QTest::newRow("Code with nothing selected") << "" << 0 << 0 << "Code"
                                                    << "```\n\n```" << 4;
        // The fences get lines of their own around the selection: 4 characters for the opening
        // line, 3 for the text and 4 for the line break and closing fence, so the caret ends at
        // 11.
        QTest::newRow("Code around two lines") << "a\nb" << 0 << 3 << "Code"
                                               << "```\na\nb\n```" << 11;
        QTest::newRow("Quote") << "q" << 0 << 0 << "Quote"
                               << "> q" << 2;
        // The rule brings its own line break after it but none before it, so the caret moves from
        // 1 to 1 + 4 = 5, onto the new line.
        QTest::newRow("rule") << "x" << 1 << 1 << "---"
                              << "x---\n"
                              << 5;
        // One visible character that takes two UTF-16 units, hence the selection from 0 to 2 and
        // the caret at 2 + 2 = 4. Counting it as one character would split the pair or misplace
        // the caret.
        QTest::newRow("List around a surrogate pair") << "\U0001F600" << 0 << 2 << "List"
                                                      << "- \U0001F600" << 4;
    }
    void formatButtonsInsertMarkup()
    {
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        QFETCH(int, cursor);
        QVERIFY(open(QStringLiteral("doc.test"), text.toUtf8()));
        clickIntoField();
        select(anchor, position);
        QVERIFY(!unsavedMark()->isVisible()); // selecting is no change

        QTest::mouseClick(formatButton(label), Qt::LeftButton);

        QCOMPARE(editor->text(), expected);
        QCOMPARE(field()->textCursor().position(), cursor);
        QVERIFY(!field()->textCursor().hasSelection());
        // After a click on a toolbar button the user must be able to type on without clicking into
        // the text again.
        QVERIFY(field()->hasFocus());
        QVERIFY(unsavedMark()->isVisible());
        QVERIFY(unsavedMark()->font().italic());
        QCOMPARE(unsavedMark()->text(), QStringLiteral("Unsaved Changes"));
    }

    void typingBetweenInsertedMarkers()
    {
        QVERIFY(open(QStringLiteral("doc.test"), ""));
        clickIntoField();
        QTest::mouseClick(formatButton(QStringLiteral("B")), Qt::LeftButton);
        QTest::keyClicks(field(), QStringLiteral("x"));
        QCOMPARE(editor->text(), QStringLiteral("**x**"));
        // One button press is one undo step.
        field()->undo();
        // The first undo takes back the typed "x", the second all four asterisks. Had the two
        // halves of the markup been inserted as separate steps, some would still be there.
        field()->undo();
        QCOMPARE(editor->text(), QString());
    }

    void aButtonChangesNothingBeforeTheFieldHadTheFocus()
    {
        QVERIFY(open(QStringLiteral("doc.test"), "abc"));
        // open() gave the focus to the other line edit, so the field has never had it and the
        // click must leave both the text and the unsaved state alone.
        QTest::mouseClick(formatButton(QStringLiteral("B")), Qt::LeftButton);
        QCOMPARE(editor->text(), QStringLiteral("abc"));
        QVERIFY(!editor->hasUnsavedChanges());
    }

    void previewRendersTheCurrentText()
    {
        QVERIFY(open(QStringLiteral("doc.test"), "# Title\n\nplain **strong** [link](http://example.invalid)\n"));
        clickIntoField();
        // The file ends in a line break, so the text typed at the end starts a new line and is
        // rendered as a list item. The preview must therefore show "added" without its dash.
        QTest::keyClick(field(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(field(), QStringLiteral("- added"));
        // Kept to check that a trip to the preview and back leaves the caret where it was.
        const int cursor = field()->textCursor().position();

        QTest::mouseClick(titleButton("modeButton"), Qt::LeftButton);
        QVERIFY(!editor->isEditing());
        QVERIFY(preview()->isVisible());
        QVERIFY(!field()->isVisible());
        QVERIFY(!editor->findChild<QScrollArea *>(QStringLiteral("formatToolbar"))->isVisible());
        QCOMPARE(titleButton("modeButton")->toolTip(), QStringLiteral("Edit Mode"));
        QTextDocument *shown = preview()->document();
        QCOMPARE(shown->firstBlock().text(), QStringLiteral("Title"));
        QCOMPARE(shown->firstBlock().blockFormat().headingLevel(), 1);
        const QString all = shown->toPlainText();
        QVERIFY2(all.contains(QStringLiteral("plain strong link")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("added")) && !all.contains(QStringLiteral("- added")), qPrintable(all));
        QTextCursor probe = shown->find(QStringLiteral("strong"));
        // find() returns a cursor with the match selected, and charFormat() describes the
        // character before its position, here the last letter of "strong".
        QCOMPARE(probe.charFormat().fontWeight(), int(QFont::Bold));
        QVERIFY(preview()->isReadOnly());
        QVERIFY(preview()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        // Text in the preview can be selected for copying, but a click on a link must not follow
        // it.
        QVERIFY(!preview()->textInteractionFlags().testFlag(Qt::LinksAccessibleByMouse));
        QVERIFY(unsavedMark()->isVisible());

        QTest::mouseClick(titleButton("modeButton"), Qt::LeftButton);
        QVERIFY(editor->isEditing());
        QCOMPARE(titleButton("modeButton")->toolTip(), QStringLiteral("Preview Mode"));
        QVERIFY(editor->text().endsWith(QStringLiteral("- added")));
        QCOMPARE(field()->textCursor().position(), cursor);
        QVERIFY(unsavedMark()->isVisible());
    }

    void saveWritesTheTextAndClearsTheMark_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("save button") << true << QByteArray("a word") << QByteArray("a **word**");
        QTest::newRow("Ctrl+S") << false << QByteArray("a word") << QByteArray("a **word**");
        // QTextDocument::toPlainText() returns bare line feeds and turns no-break spaces into
        // ordinary ones. Saving that result as it is would fail this row, which expects every byte
        // outside the inserted asterisks to survive.
        QTest::newRow("Windows line ends and no-break space kept")
            << true << QByteArray("x\r\na\xc2\xa0word") << QByteArray("x\r\na\xc2\xa0**word**");
    }
    void saveWritesTheTextAndClearsTheMark()
    {
        QFETCH(bool, byButton);
        QFETCH(QByteArray, original);
        QFETCH(QByteArray, saved);
        QVERIFY(open(QStringLiteral("doc.test"), original));
        const QString file = folder + QStringLiteral("/doc.test");
        QSignalSpy snackBars(&fixture->files(), &FileManager::snackBarRequested);
        QSignalSpy finished(editor.data(), &MarkdownEditor::saveFinished);
        clickIntoField();
        // characterCount() includes the closing paragraph separator, so the last caret position is
        // one less. For "a word" that is 7 - 1 = 6, and selecting 2 to 6 covers "word". A Windows
        // line end counts as one position in the document, so the same sum works in the third row.
        const int end = field()->document()->characterCount() - 1;
        select(end - 4, end);
        QTest::mouseClick(formatButton(QStringLiteral("B")), Qt::LeftButton);
        QVERIFY(unsavedMark()->isVisible());
        // Editing alone must not touch the disk. The new bytes may appear only after the save
        // below.
        QCOMPARE(contentOf(file), original);

        if (byButton)
            QTest::mouseClick(titleButton("saveButton"), Qt::LeftButton);
        else
            QTest::keyClick(field(), Qt::Key_S, Qt::ControlModifier);

        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(contentOf(file), saved);
        QVERIFY(!unsavedMark()->isVisible());
        QCOMPARE(snackBars.last().at(0).toString(), QStringLiteral("File saved successfully"));
        QCOMPARE(snackBars.last().at(1).toBool(), false);
    }

    void aFailedSaveKeepsTheMark()
    {
        QVERIFY(open(QStringLiteral("doc.test"), "a"));
        const QString file = folder + QStringLiteral("/doc.test");
        QSignalSpy snackBars(&fixture->files(), &FileManager::snackBarRequested);
        clickIntoField();
        QTest::keyClicks(field(), QStringLiteral("b"));
        QVERIFY(QFile::remove(file));
        // A directory under the file's own name makes the write fail, whatever permissions the
        // test runs with.
        QVERIFY(QDir().mkdir(file));

        QTest::keyClick(field(), Qt::Key_S, Qt::ControlModifier);

        QTRY_COMPARE(snackBars.count(), 1);
        const QString message = snackBars.last().at(0).toString();
        // The prefix is 19 characters long, so a longer message means that a reason follows it.
        QVERIFY2(message.startsWith(QStringLiteral("Error saving file: ")) && message.size() > 19, qPrintable(message));
        QCOMPARE(snackBars.last().at(1).toBool(), true);
        QVERIFY(unsavedMark()->isVisible());
        QCOMPARE(editor->text(), QStringLiteral("ab"));
    }

    // Before another file replaces the editor, unsaved typing is saved, dropped or kept as the
    // user answers; nothing is asked when there is nothing to lose.
    void theUnsavedQuestion_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("answer"); // a button of the dialog, or "Escape"
        QTest::addColumn<bool>("blocked");   // the file stands in the way of any write
        QTest::addColumn<bool>("mayClose");
        // What the file holds once the editor is deleted, not right after the answer. That is why
        // the Cancel and Escape rows expect "text!": the typing stays unsaved at first and is
        // written when the editor goes.
        QTest::addColumn<QByteArray>("onDiskAfterClosing");
        QTest::newRow("nothing typed: no question") << false << QString() << false << true << QByteArray("text");
        QTest::newRow("Save") << true << "saveButton" << false << true << QByteArray("text!");
        QTest::newRow("Discard") << true << "discardButton" << false << true << QByteArray("text");
        QTest::newRow("Cancel") << true << "cancelButton" << false << false << QByteArray("text!");
        QTest::newRow("Escape cancels") << true << "Escape" << false << false << QByteArray("text!");
        // The empty byte array is never compared, because a blocked row returns before the file is
        // read.
        QTest::newRow("Save that fails keeps the editor") << true << "saveButton" << true << false << QByteArray();
    }
    void theUnsavedQuestion()
    {
        QFETCH(bool, typed);
        QFETCH(QString, answer);
        QFETCH(bool, blocked);
        QFETCH(bool, mayClose);
        QFETCH(QByteArray, onDiskAfterClosing);
        QVERIFY(open(QStringLiteral("doc.test"), "text"));
        const QString file = folder + QStringLiteral("/doc.test");
        if (typed) {
            clickIntoField();
            QTest::keyClick(field(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(field(), QStringLiteral("!"));
        }
        if (blocked) {
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkdir(file));
        }

        // Stays empty until the question is answered, which tells "no answer yet" from "may not
        // close". The coroutine writes through a pointer to this variable, so it has to outlive
        // the wait.
        std::optional<bool> mayGo;
        auto asking = recordMaybeClose(editor, &mayGo);
        if (answer.isEmpty()) {
            QTRY_VERIFY(mayGo.has_value());
            QVERIFY(!window->findChild<QWidget *>(QStringLiteral("unsavedChangesDialog")));
        } else {
            QWidget *dialog = nullptr;
            // The dialog is looked up again on each try, and the assignment inside the condition
            // leaves the found one in the variable for the steps below.
            QTRY_VERIFY((dialog = window->findChild<QWidget *>(QStringLiteral("unsavedChangesDialog"))) &&
                        dialog->isVisible());
            QVERIFY(!mayGo.has_value());
            QStringList labels;
            for (auto *button : dialog->findChildren<QPushButton *>())
                labels << button->text();
            // Sorted so that the check does not depend on the order in which the dialog creates
            // its buttons.
            labels.sort();
            QCOMPARE(labels, (QStringList{"Cancel", "Discard", "Save"}));
            if (answer == QLatin1String("Escape"))
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            else
                QTest::mouseClick(dialog->findChild<QPushButton *>(answer), Qt::LeftButton);
        }
        QTRY_VERIFY(mayGo.has_value());
        QCOMPARE(*mayGo, mayClose);
        // Whatever was answered, what the user typed is still in the editor.
        QCOMPARE(editor->text(), typed ? QStringLiteral("text!") : QStringLiteral("text"));
        // A directory still stands in the file's place, so there are no contents to compare. The
        // failed save must leave the typing marked as unsaved.
        if (blocked) {
            QVERIFY(editor->hasUnsavedChanges());
            return;
        }

        // The content panel deletes an editor that may go; one that may not is deleted later with
        // the window, and its typing is written then.
        delete editor.data();
        // Discard is the telling row: the editor still held "text!" a moment ago, yet deleting it
        // must leave "text" on disk. The write on deletion has to respect that answer.
        QCOMPARE(contentOf(file), onDiskAfterClosing);
    }

    // The editor goes without having been asked (the window closes): typing is written.
    void closingUnaskedWritesTheTyping()
    {
        QVERIFY(open(QStringLiteral("doc.test"), "keep"));
        clickIntoField();
        QTest::keyClicks(field(), QStringLiteral(">"));
        window.reset();
        // Read straight after the reset with no wait, so the write must be complete by the time
        // the editor's destructor returns.
        QCOMPARE(contentOf(folder + QStringLiteral("/doc.test")), QByteArray("keep>"));
    }

    // The seam the content panel's tests may use instead of the dialog.
    void theQuestionCanBeAnsweredWithoutTheDialog()
    {
        QVERIFY(open(QStringLiteral("doc.test"), "a"));
        clickIntoField();
        QTest::keyClicks(field(), QStringLiteral("b"));
        QString askedAbout;
        // The replacement answers at once with save and notes the name it was given, which must be
        // the bare file name and not the path.
        editor->setUnsavedQuestion(
            [&askedAbout](QWidget *, const QString &name) -> QCoro::Task<MarkdownEditor::CloseChoice> {
                askedAbout = name;
                co_return MarkdownEditor::CloseChoice::save;
            });
        std::optional<bool> mayGo;
        auto asking = recordMaybeClose(editor, &mayGo);
        QTRY_VERIFY(mayGo.has_value());
        QVERIFY(*mayGo);
        QCOMPARE(askedAbout, QStringLiteral("doc.test"));
        // The editor is still alive here, so these bytes come from the save the answer asked for
        // and not from the write on deletion.
        QCOMPARE(contentOf(folder + QStringLiteral("/doc.test")), QByteArray("ab"));
    }

    void aFileThatIsNotTextIsShownAsAMessageAndNeverWritten_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // In UTF-8 the byte e9 must be followed by continuation bytes, so a line feed after it
        // makes the file invalid as text.
        QTest::newRow("Latin-1 bytes") << QByteArray("caf\xe9\n");
        // The length is given because the data contains zero bytes, and without it QByteArray
        // would stop at the first of them.
        QTest::newRow("PNG header") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18);
    }
    void aFileThatIsNotTextIsShownAsAMessageAndNeverWritten()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(open(QStringLiteral("odd.test"), bytes));
        QVERIFY(!editor->isReadable());
        QVERIFY(editor->findChild<QLabel *>(QStringLiteral("unreadableMessage"))->isVisible());
        QVERIFY(!field()->isVisible());
        QVERIFY(!titleButton("saveButton")->isVisible());
        QVERIFY(!editor->findChild<QScrollArea *>(QStringLiteral("formatToolbar"))->isVisible());
        // The text field is hidden for such a file, so the shortcut is sent to the editor itself.
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        std::optional<bool> mayGo;
        auto asking = recordMaybeClose(editor, &mayGo);
        QTRY_VERIFY(mayGo.has_value());
        QVERIFY(*mayGo);
        delete editor.data();
        // Time for a write that must not come.
        QTest::qWait(20);
        // Covers both ways a write could happen, the shortcut and the deletion of the editor. The
        // file must be the same byte for byte.
        QCOMPARE(contentOf(folder + QStringLiteral("/odd.test")), bytes);
    }
};

// Supplies main() with the application object and runs the class. Since the class with Q_OBJECT is
// defined in a .cpp file, its generated moc code has to be included below.
QTEST_MAIN(TestMarkdownEditor)
#include "tst_MarkdownEditor.moc"
