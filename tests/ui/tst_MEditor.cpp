#include "CapturedOutput.h"
#include "FileBytes.h"
// The preview editor of Markdown files in a real window over a temporary Documents folder:
// Ctrl+E, saving through the file manager (button, Ctrl+S, leaving the field, closing) and the
// error view of a file that cannot be read.
#include "PanelFixture.h"
#include "ui/editors/MEditor.h"
#include "ui/editors/markup/MEditableText.h"
#include "ui/editors/markup/MTextEditingController.h"
#include "ui/editors/MarkdownView.h"
#include "core/storage/FileManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// The format of the shown character at offset within a block of the field's document.
QTextCharFormat formatAt(const QTextDocument *document, int blockNumber, int offset)
{
    QTextCursor cursor(document->findBlockByNumber(blockNumber));
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, offset + 1);
    return cursor.charFormat();
}

// The style the per-line highlighter gives the character at offset of a source block.
QTextCharFormat highlightAt(const QTextDocument *document, int blockNumber, int offset)
{
    const QTextBlock block = document->findBlockByNumber(blockNumber);
    QTextCharFormat format;
    for (const QTextLayout::FormatRange &range : block.layout()->formats())
        if (offset >= range.start && offset < range.start + range.length)
            format.merge(range.format);
    return format;
}
} // namespace

class TestMEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    std::unique_ptr<QWidget> window;
    QPointer<MEditor> editor;
    QLineEdit *elsewhere = nullptr;
    QString folder;

    MEditableText *field() const { return editor->findChild<MEditableText *>(QStringLiteral("markupField")); }
    MarkdownView *preview() const { return editor->findChild<MarkdownView *>(QStringLiteral("markdownPreview")); }
    QToolButton *button(const char *name) const { return editor->findChild<QToolButton *>(QLatin1String(name)); }

    // Opens the file in an editor put into a shown, active window whose line edit has the focus,
    // as the content panel puts it beside the file tree that was just clicked.
    MEditor *open(const QString &name)
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        elsewhere = new QLineEdit;
        elsewhere->setObjectName(QStringLiteral("elsewhere"));
        layout->addWidget(elsewhere);
        window->resize(700, 500);
        window->show();
        QApplication::setActiveWindow(window.get());
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        elsewhere->setFocus();
        if (!QTest::qWaitFor([&] { return elsewhere->hasFocus(); }))
            return nullptr;
        editor = new MEditor(folder + u'/' + name);
        layout->insertWidget(0, editor, 1);
        if (!QTest::qWaitFor([&] { return editor->isVisible(); }))
            return nullptr;
        return editor;
    }

    void clickIntoField()
    {
        QTest::mouseClick(field()->viewport(), Qt::LeftButton, {}, QPoint(60, 20));
        QVERIFY(QTest::qWaitFor([&] { return field()->hasFocus(); }));
        QTest::keyClick(field(), Qt::Key_End, Qt::ControlModifier);
    }

private slots:
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        folder = fixture->makeWorkspace(QStringLiteral("Desk"));
    }

    void cleanup()
    {
        window.reset();
        fixture.reset();
    }

    // Right after opening, with no click, Ctrl+E shows the preview; Ctrl+E again the markup.
    void ctrlEHidesTheMarkupAndShowsItAgain_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("fromTheField");
        QTest::newRow("Ctrl+E at once") << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
        QTest::newRow("Ctrl+Shift+E at once")
            << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("Ctrl+E while typing") << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    }
    void ctrlEHidesTheMarkupAndShowsItAgain()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, fromTheField);
        const QString text = QStringLiteral("# Title\nSome **bold** text\n");
        writeBytes(folder + QStringLiteral("/doc.md"), text.toUtf8());
        QVERIFY(open(QStringLiteral("doc.md")));
        QCOMPARE(editor->findChild<QLabel *>(QStringLiteral("editorTitle"))->text(), QStringLiteral("doc.md"));
        QCOMPARE(button("modeButton")->toolTip(), QStringLiteral("Switch to Preview(Ctrl+E)"));
        QCOMPARE(button("saveButton")->toolTip(), QStringLiteral("Save File"));
        if (fromTheField)
            clickIntoField();
        else
            QTRY_COMPARE(QApplication::focusWidget(), editor->findChild<QWidget *>(QStringLiteral("shortcutArea")));

        // While editing, the markers show and the marked text is styled.
        QTextDocument *source = field()->document();
        QCOMPARE(source->findBlockByNumber(0).text(), QStringLiteral("# Title"));
        QCOMPARE(highlightAt(source, 0, 3).intProperty(QTextFormat::FontPixelSize), 28);
        QCOMPARE(highlightAt(source, 1, 7).fontWeight(), 700);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, modifiers);
        QVERIFY(editor->isPreviewMode());
        QVERIFY(field()->isReadOnly());
        QVERIFY(!field()->isVisible());
        QVERIFY(preview()->isVisible());
        QVERIFY(QApplication::focusWidget() && editor->isAncestorOf(QApplication::focusWidget()));
        QTextDocument *shown = preview()->document();
        QCOMPARE(shown->findBlockByNumber(0).text(), QStringLiteral("Title"));
        QCOMPARE(shown->findBlockByNumber(0).blockFormat().headingLevel(), 1);
        QCOMPARE(shown->findBlockByNumber(1).text(), QStringLiteral("Some bold text"));
        QCOMPARE(formatAt(shown, 1, 5).fontWeight(), 700);
        QVERIFY(formatAt(shown, 1, 0).fontWeight() != 700);
        QCOMPARE(button("modeButton")->toolTip(), QStringLiteral("Switch to Edit(Ctrl+E)"));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, modifiers);
        QVERIFY(!editor->isPreviewMode());
        QVERIFY(!field()->isReadOnly());
        QVERIFY(field()->isVisible());
        QVERIFY(!preview()->isVisible());
        if (fromTheField)
            QTRY_VERIFY(field()->hasFocus());
        QCOMPARE(field()->document()->findBlockByNumber(0).text(), QStringLiteral("# Title"));
        QCOMPARE(button("modeButton")->toolTip(), QStringLiteral("Switch to Preview(Ctrl+E)"));
        // Toggling is no edit.
        QCOMPARE(editor->text(), text);
        QVERIFY(!editor->hasUnsavedChanges());
    }

    // E without Control is ordinary typing; the mode button flips the mode and keeps Ctrl+E alive.
    void plainEIsTypedAndTheModeButtonToggles()
    {
        writeBytes(folder + QStringLiteral("/doc.md"), "x");
        QVERIFY(open(QStringLiteral("doc.md")));
        clickIntoField();
        QTest::keyClick(field(), Qt::Key_E);
        QCOMPARE(editor->text(), QStringLiteral("xe"));
        QVERIFY(!editor->isPreviewMode());

        QTest::mouseClick(button("modeButton"), Qt::LeftButton);
        QVERIFY(editor->isPreviewMode());
        QVERIFY(QApplication::focusWidget() && editor->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(!editor->isPreviewMode());
    }

    void typingThenLeavingTheFieldSavesOnce()
    {
        const QString file = folder + QStringLiteral("/doc.md");
        writeBytes(file, "# Notes\n");
        QVERIFY(open(QStringLiteral("doc.md")));
        QSignalSpy saves(editor.data(), &MEditor::saveFinished);
        QSignalSpy snackBars(&fixture->files(), &FileManager::snackBarRequested);

        // In and out of the field without a change: nothing is written.
        clickIntoField();
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        QTRY_VERIFY(elsewhere->hasFocus());
        // Time for a save that must not come.
        QTest::qWait(50);
        QCOMPARE(saves.count(), 0);

        clickIntoField();
        QTest::keyClicks(field(), QStringLiteral("more"));
        QVERIFY(editor->hasUnsavedChanges());
        QCOMPARE(contentOf(file), QByteArray("# Notes\n"));
        QTest::mouseClick(elsewhere, Qt::LeftButton);

        QTRY_COMPARE(saves.count(), 1);
        QCOMPARE(saves.at(0).at(0).toBool(), true);
        QCOMPARE(contentOf(file), QByteArray("# Notes\nmore"));
        QVERIFY(!editor->hasUnsavedChanges());
        QCOMPARE(snackBars.count(), 1);
        QCOMPARE(snackBars.at(0).at(0).toString(), QStringLiteral("File saved!"));
        QCOMPARE(snackBars.at(0).at(1).toBool(), false);
        // Time for a second save that must not come.
        QTest::qWait(50);
        QCOMPARE(saves.count(), 1);
    }

    // The button and Ctrl+S always write, changed or not.
    void saveButtonAndCtrlSAlwaysSave_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("save button") << true;
        QTest::newRow("Ctrl+S") << false;
    }
    void saveButtonAndCtrlSAlwaysSave()
    {
        QFETCH(bool, byButton);
        const QString file = folder + QStringLiteral("/doc.md");
        writeBytes(file, "caf\xc3\xa9\r\n");
        QVERIFY(open(QStringLiteral("doc.md")));
        QSignalSpy saves(editor.data(), &MEditor::saveFinished);
        clickIntoField();
        QTest::keyClicks(field(), QStringLiteral("ok"));
        for (int round = 1; round <= 2; ++round) {
            // The file changes behind the editor's back; a save writes the editor's text again.
            writeBytes(file, "changed elsewhere");
            if (byButton)
                QTest::mouseClick(button("saveButton"), Qt::LeftButton);
            else
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
            QTRY_COMPARE(contentOf(file), QByteArray("caf\xc3\xa9\r\nok"));
            // One save each time, though the press also takes the focus from the typing.
            QTRY_COMPARE(saves.count(), round);
            // Time for a second save that must not come.
            QTest::qWait(50);
            QCOMPARE(saves.count(), round);
        }
        QVERIFY(!editor->hasUnsavedChanges());
    }

    void aFailedSaveReportsTheErrorAndKeepsTheChange()
    {
        const QString file = folder + QStringLiteral("/doc.md");
        writeBytes(file, "a");
        QVERIFY(open(QStringLiteral("doc.md")));
        QSignalSpy saves(editor.data(), &MEditor::saveFinished);
        QSignalSpy snackBars(&fixture->files(), &FileManager::snackBarRequested);
        clickIntoField();
        QTest::keyClicks(field(), QStringLiteral("b"));
        // A folder now stands where the file was: nothing can be written there.
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkdir(file));
        CapturedOutput output;

        QTest::keyClick(field(), Qt::Key_S, Qt::ControlModifier);

        QTRY_COMPARE(saves.count(), 1);
        QCOMPARE(saves.at(0).at(0).toBool(), false);
        // One failure, one console line.
        QCOMPARE(output.lines().filter(QStringLiteral("Error saving file: ")).size(), 1);
        const QString message = snackBars.last().at(0).toString();
        QVERIFY2(message.startsWith(QStringLiteral("Error saving file: ")) && message.size() > 19, qPrintable(message));
        QCOMPARE(snackBars.last().at(1).toBool(), true);
        QVERIFY(editor->hasUnsavedChanges());
        QCOMPARE(editor->text(), QStringLiteral("ab"));
    }

    // The editor is deleted when another file is chosen or the window closes, maybe while the
    // field still holds the focus: the typing is written then, and nothing else is.
    void closingWritesUnsavedTypingOnly_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("typed, still in the field") << true;
        QTest::newRow("nothing typed") << false;
    }
    void closingWritesUnsavedTypingOnly()
    {
        QFETCH(bool, typed);
        const QString file = folder + QStringLiteral("/doc.md");
        writeBytes(file, "start");
        QVERIFY(open(QStringLiteral("doc.md")));
        clickIntoField();
        if (typed)
            QTest::keyClicks(field(), QStringLiteral(" end"));
        else
            writeBytes(file, "changed elsewhere");
        QVERIFY(field()->hasFocus());

        delete editor.data();

        QCOMPARE(contentOf(file), typed ? QByteArray("start end") : QByteArray("changed elsewhere"));
    }

    void aFileThatCannotBeReadShowsTheErrorViewAndIsNeverWritten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << QStringLiteral("gone.md") << QByteArray() << false;
        QTest::newRow("not UTF-8") << QStringLiteral("latin.md") << QByteArray("caf\xe9 # x\n") << true;
    }
    void aFileThatCannotBeReadShowsTheErrorViewAndIsNeverWritten()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        const QString file = folder + u'/' + name;
        if (exists)
            writeBytes(file, bytes);
        QVERIFY(open(name));
        QVERIFY(!editor->isReadable());
        QCOMPARE(editor->findChild<QLabel *>(QStringLiteral("errorTitle"))->text(), QStringLiteral("File Error"));
        const QString message = editor->findChild<QLabel *>(QStringLiteral("errorMessage"))->text();
        QVERIFY2(message.startsWith(QStringLiteral("Error loading file: ")) && message.size() > 20,
                 qPrintable(message));
        QVERIFY(!field());
        QVERIFY(!button("saveButton"));

        QSignalSpy saves(editor.data(), &MEditor::saveFinished);
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_E, Qt::ControlModifier);
        QVERIFY(!editor->isPreviewMode());
        delete editor.data();
        QCOMPARE(saves.count(), 0);
        QCOMPARE(QFileInfo::exists(file), exists);
        if (exists)
            QCOMPARE(contentOf(file), bytes);
    }
};

QTEST_MAIN(TestMEditor)
#include "tst_MEditor.moc"
