// The Markdown editor's text field: exact text round trips, preview mode (markers hidden, the
// source untouched, read-only with copy and select all), composing, focus and caret.
#include "ui/editors/markup/MEditableText.h"
#include "ui/editors/markup/MTextEditingController.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A window with the field above a label, so that there is somewhere else to click.
struct Window {
    // Owns the field, the label and the layout: installing the layout on the window makes the
    // widgets its children, so nothing here deletes them.
    QWidget window;
    MTextEditingController controller;
    MEditableText *field;
    QLabel *label;

    explicit Window(const QString &text = QString())
    {
        // The text is set before the field exists, so the field has to pick up what the controller
        // already holds and not just later changes.
        controller.setText(text);
        auto *layout = new QVBoxLayout(&window);
        field = new MEditableText(&controller);
        label = new QLabel(QStringLiteral("elsewhere"));
        layout->addWidget(field);
        layout->addWidget(label);
        window.resize(400, 300);
        window.show();
    }

    // Keyboard focus needs an active window, and activation arrives asynchronously, so both are
    // waited for. Returns false on a timeout; callers wrap it in QVERIFY to stop there, since the
    // steps that follow depend on focus.
    bool focus()
    {
        window.activateWindow();
        field->setFocus();
        return QTest::qWaitForWindowActive(&window) && QTest::qWaitFor([&] { return field->hasFocus(); });
    }
};

// Opens the field's context menu with a synthetic event and lists its actions by object name,
// adding "(off)" to disabled ones. This works because the menu is a child of the field and is
// still there once sendEvent returns. A separator would show up as an empty name.
QStringList menuActions(MEditableText *field)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), field->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(field->viewport(), &event);
    QMenu *menu = field->findChild<QMenu *>();
    if (!menu)
        return {QStringLiteral("no menu")};
    QStringList names;
    for (QAction *action : menu->actions())
        names << action->objectName() + (action->isEnabled() ? QString() : QStringLiteral("(off)"));
    // Deleted at once, so that a later findChild cannot pick up this menu again.
    menu->close();
    delete menu;
    return names;
}

// Looks at the formats laid over the block's layout, where a syntax highlighter puts its styles,
// and not at the character formats stored in the document. Weight 700 is QFont::Bold.
bool hasBoldRange(const QTextBlock &block)
{
    const QList<QTextLayout::FormatRange> ranges = block.layout()->formats();
    return std::any_of(ranges.begin(), ranges.end(),
                       [](const QTextLayout::FormatRange &r) { return r.format.fontWeight() == 700; });
}

} // namespace

// Each test builds its own Window, drives the field with synthetic events and reads the result
// back from the controller, so no document state passes from one test to the next. The controller
// holds the text and the preview switch; the field shares its document and follows its mode.
class TestCustomEditableText : public QObject {
    Q_OBJECT
private slots:
    void textRoundTrip_data();
    void textRoundTrip();
    void enterFollowsTheLineBreakStyle();
    void previewIsReadOnlyAndKeepsSource();
    void contextMenu_data();
    void contextMenu();
    void keystrokeRepaintsItsLineOnly();
    void composingBreaksMarkup();
    void controlKeysReachTheHost_data();
    void controlKeysReachTheHost();
    void pressElsewhereTakesFocus();
    void caretInCursorColour();
    void selectionKeepsTextColour();
};

void TestCustomEditableText::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("final line feed") << QStringLiteral("# a\n\n");
    QTest::newRow("crlf") << QStringLiteral("# a\r\nb\r\n");
    QTest::newRow("cr") << QStringLiteral("a\rb\r");
    // The run after "d" must be read as CRLF, LF, CR. Taking LF and CR together as one break, or
    // evening out the styles, would lose the exact text.
    QTest::newRow("mixed") << QStringLiteral("a\r\nb\nc\rd\r\n\n\re");
    // QTextDocument::toPlainText() turns these separators, and the U+FDD0 and U+FDD1 of the frame
    // marker row, into line feeds and a no-break space into a plain space. These rows fail if the
    // controller hands out that text as it is.
    QTest::newRow("paragraph and line separators") << QStringLiteral("a\u2029b\u2028c");
    QTest::newRow("nbsp, tab, nul, object char") << QStringLiteral("a\u00a0b\tc") + QChar(0) + QStringLiteral("\ufffc");
    QTest::newRow("frame markers") << QStringLiteral("a\ufdd0b\ufdd1c");
    QTest::newRow("emoji") << QString::fromUtf8("**\xF0\x9F\x98\x80**\r\n");
}

void TestCustomEditableText::textRoundTrip()
{
    QFETCH(QString, text);
    Window w(text);
    QCOMPARE(w.controller.text(), text);
    // Going to preview and back must leave no trace: the same text, no undo step and no modified
    // flag.
    w.controller.setPreviewMode(true);
    w.controller.setPreviewMode(false);
    QCOMPARE(w.controller.text(), text);
    QVERIFY(!w.controller.document()->isUndoAvailable());
    QVERIFY(!w.controller.document()->isModified());
}

void TestCustomEditableText::enterFollowsTheLineBreakStyle()
{
    Window w(QStringLiteral("a\r\nb\nc"));
    QVERIFY(w.focus());
    w.field->moveCursor(QTextCursor::Start); // in the first line, which has no break before it
    w.field->moveCursor(QTextCursor::EndOfBlock);
    // The text holds one CRLF and one LF at this point, and the new break comes out as CRLF, the
    // ending that appears first.
    QTest::keyClick(w.field, Qt::Key_Return);
    QTest::keyClicks(w.field, QStringLiteral("x"));
    QCOMPARE(w.controller.text(), QStringLiteral("a\r\nx\r\nb\nc"));
    // In a line that follows another ending, a new break is still the text's own ending.
    w.field->moveCursor(QTextCursor::End);
    QTest::keyClick(w.field, Qt::Key_Return);
    QCOMPARE(w.controller.text(), QStringLiteral("a\r\nx\r\nb\nc\r\n"));
    // Joining lines drops the break that was deleted.
    QTest::keyClick(w.field, Qt::Key_Backspace);
    // Backspace has removed the CRLF just added after "c". Delete at the end of "a" now removes
    // the break between "a" and "x", while the CRLF after "x" and the LF after "b" stay with their
    // own lines.
    w.field->moveCursor(QTextCursor::Start);
    w.field->moveCursor(QTextCursor::EndOfBlock);
    QTest::keyClick(w.field, Qt::Key_Delete);
    QCOMPARE(w.controller.text(), QStringLiteral("ax\r\nb\nc"));
}

void TestCustomEditableText::previewIsReadOnlyAndKeepsSource()
{
    const QString text = QStringLiteral("# Title\n- first\n---\nPlain **bold** and ==marked==");
    Window w(text);
    QVERIFY(w.focus());
    w.field->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.field, QStringLiteral("!")); // an edit to undo later
    // Parks the cursor inside the second line, away from both the start and the end, so that a
    // cursor reset by the mode switch would be noticed below.
    w.field->moveCursor(QTextCursor::Start);
    w.field->moveCursor(QTextCursor::Down);
    w.field->moveCursor(QTextCursor::Right);
    const int cursorBefore = w.field->textCursor().position();
    QCOMPARE(w.controller.text(), text + u'!');

    // The switch is made on the controller; the field has to follow by itself.
    w.controller.setPreviewMode(true);
    QVERIFY(w.field->previewMode());
    QVERIFY(w.field->isReadOnly());
    // Drawing never touches the source: it still shows every marker.
    QCOMPARE(w.field->document(), w.controller.document());

    // Typing does nothing in preview; the source, its cursor and its undo history stay.
    QTest::keyClicks(w.field, QStringLiteral("zz"));
    QCOMPARE(w.controller.text(), text + u'!');
    w.controller.setPreviewMode(false);
    QVERIFY(!w.field->isReadOnly());
    QCOMPARE(w.field->textCursor().position(), cursorBefore);
    // The "!" is still the latest undo step. Had preview or the ignored keys added one, this undo
    // would not give back the original text.
    w.controller.document()->undo();
    QCOMPARE(w.controller.text(), text);
}

void TestCustomEditableText::contextMenu_data()
{
    QTest::addColumn<bool>("preview");
    QTest::addColumn<bool>("select");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("editing, nothing selected")
        << false << false << QStringList{"cut(off)", "copy(off)", "paste", "selectAll"};
    QTest::newRow("editing, selection") << false << true << QStringList{"cut", "copy", "paste", "selectAll"};
    // Preview leaves cut and paste out of the menu altogether, where editing without a selection
    // merely disables cut.
    QTest::newRow("preview, nothing selected") << true << false << QStringList{"copy(off)", "selectAll"};
    QTest::newRow("preview, selection") << true << true << QStringList{"copy", "selectAll"};
}

void TestCustomEditableText::contextMenu()
{
    QFETCH(bool, preview);
    QFETCH(bool, select);
    QFETCH(QStringList, expected);
    // Gives the clipboard some text, since the editing rows expect paste to be enabled.
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    Window w(QStringLiteral("**some** text"));
    w.controller.setPreviewMode(preview);
    if (select)
        w.field->selectAll();
    QCOMPARE(menuActions(w.field), expected);
}

// Guards against a restyled line causing the whole viewport to repaint. The document has 120
// lines, so a full repaint is far taller than the limit of two line heights.
void TestCustomEditableText::keystrokeRepaintsItsLineOnly()
{
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("# Heading %1").arg(i) << QStringLiteral("text **bold %1** and _more_").arg(i);
    Window w(lines.join(u'\n'));
    QVERIFY(w.focus());
    // Every keystroke below changes the line's styles: the heading grows, then a bold run forms.
    QTextCursor cursor(w.controller.document()->findBlockByNumber(4));
    // Headings and text lines alternate from block 0, so block 4 is "# Heading 2".
    cursor.movePosition(QTextCursor::EndOfBlock);
    w.field->setTextCursor(cursor);
    // Flushes the paints caused by showing the window and moving the cursor, so that they are not
    // counted against the first keystroke.
    QCoreApplication::processEvents();

    // Adds up the regions of the viewport's paint events. The filter returns false so that
    // painting itself goes on as usual.
    struct PaintedArea : QObject {
        QRegion region;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } painted;
    w.field->viewport()->installEventFilter(&painted);
    for (const QString &keys :
         {QStringLiteral("a"), QStringLiteral(" **b"), QStringLiteral("*"), QStringLiteral("*")}) {
        // Cleared for each step, so the limit applies to one group of keys and not to their sum.
        painted.region = QRegion();
        QTest::keyClicks(w.field, keys);
        QTRY_VERIFY(!painted.region.isEmpty());
        // The wait above ends at the first paint; this lets paints still queued join the region
        // before it is measured.
        QCoreApplication::processEvents();
        const QRect line = w.field->cursorRect();
        QVERIFY2(painted.region.boundingRect().height() <= 2 * line.height(),
                 qPrintable(QStringLiteral("painted %1 px for a line of %2 px")
                                .arg(painted.region.boundingRect().height())
                                .arg(line.height())));
    }
    // Confirms that the keys all went into the intended heading and closed the bold run.
    QCOMPARE(w.controller.document()->findBlockByNumber(4).text(), QStringLiteral("# Heading 2a **b**"));
}

void TestCustomEditableText::composingBreaksMarkup()
{
    Window w(QStringLiteral("**ab**"));
    QVERIFY(w.focus());
    QTextCursor cursor = w.field->textCursor();
    cursor.setPosition(3); // between "a" and "b"
    w.field->setTextCursor(cursor);
    // A QTextBlock is a handle to the block in the document, so it still shows the current layout
    // after the events below.
    const QTextBlock block = w.controller.document()->firstBlock();
    QVERIFY(hasBoldRange(block));

    // Preedit text is kept in the block's layout and not in the document. The bold style therefore
    // has to go although the document's text has not changed.
    QInputMethodEvent composing(QStringLiteral("x"), {});
    QApplication::sendEvent(w.field, &composing);
    QCOMPARE(block.layout()->preeditAreaText(), QStringLiteral("x"));
    QVERIFY(!hasBoldRange(block));

    // An event with an empty preedit and a commit string ends the composition. The "x" goes in at
    // position 3, giving "**axb**", and the bold style must return.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("x"));
    QApplication::sendEvent(w.field, &commit);
    QCOMPARE(w.controller.text(), QStringLiteral("**axb**"));
    QVERIFY(hasBoldRange(block));
}

void TestCustomEditableText::controlKeysReachTheHost_data()
{
    QTest::addColumn<bool>("preview");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Wrapped in the flags type because a data row must match its column's type exactly and a bare
    // enum value would not. The combination in the next row already has that type.
    QTest::newRow("editing, Ctrl+E") << false << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("editing, Ctrl+Shift+E") << false << (Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("preview, Ctrl+E") << true << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void TestCustomEditableText::controlKeysReachTheHost()
{
    // The editor around the field switches modes on Ctrl+E: the field must leave that key alone.
    QFETCH(bool, preview);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    Window w(QStringLiteral("# text"));
    // Stands in for the surrounding editor. Qt passes a key event on to the parent widget when the
    // child ignores it, so a filter on the window sees the key press once if the field lets it go
    // and not at all if the field accepts it.
    struct KeyCatcher : QObject {
        int caught = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_E)
                ++caught;
            return false;
        }
    } host;
    w.window.installEventFilter(&host);
    w.controller.setPreviewMode(preview);
    QVERIFY(w.focus());
    QTest::keyClick(w.field, Qt::Key_E, modifiers);
    QCOMPARE(host.caught, 1);
    QCOMPARE(w.controller.text(), QStringLiteral("# text"));
}

void TestCustomEditableText::pressElsewhereTakesFocus()
{
    Window w(QStringLiteral("text"));
    // Records the signal from before the first focus, so an early emission would be counted too.
    QSignalSpy lost(w.field, &MEditableText::editingFocusLost);
    QVERIFY(w.focus());

    // A menu of the field's own does not count as leaving it.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), w.field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w.field, &event);
    QMenu *menu = w.field->findChild<QMenu *>();
    QVERIFY(menu);
    // Waits until the menu is really up, since closing it sooner would not show whether the popup
    // costs the field its focus.
    QTRY_VERIFY(menu->isVisible());
    menu->close();
    QTRY_VERIFY(w.field->hasFocus());
    QCOMPARE(lost.count(), 0);

    // Presses inside the field keep the focus; one on an unfocusable label takes it.
    QTest::mouseClick(w.field->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(w.field->hasFocus());
    QTest::mouseClick(w.label, Qt::LeftButton);
    // A QLabel has no focus policy, so Qt would leave the focus where it was. The field has to
    // give it up itself when the press lands elsewhere.
    QVERIFY(!w.field->hasFocus());
    QCOMPARE(lost.count(), 1);
    QTest::mouseClick(w.label, Qt::LeftButton);
    // The field had already lost focus, so a second press outside must not emit the signal again.
    QCOMPARE(lost.count(), 1);
}

void TestCustomEditableText::caretInCursorColour()
{
    Window w(QStringLiteral("abc"));
    const QColor red(0xFF, 0x00, 0x00);
    w.field->setCursorColor(red);
    QVERIFY(w.focus());
    w.field->moveCursor(QTextCursor::End);
    const QRect caret = w.field->cursorRect();
    // Renders the viewport and counts pure red pixels on the row through the middle of the caret,
    // from 4 to the left of it to 5 to the right, which also catches a caret drawn too wide. The
    // comparison is exact, so the text does not count.
    auto redColumns = [&] {
        const QImage image = w.field->viewport()->grab().toImage();
        int columns = 0;
        for (int x = std::max(0, caret.left() - 4); x < caret.left() + 6; ++x)
            columns += image.pixelColor(x, caret.center().y()) == red;
        return columns;
    };
    // Retried because a blinking caret may be in its hidden phase at the first grab.
    QTRY_COMPARE(redColumns(), MEditableText::caretWidth);

    // None while read-only.
    w.controller.setPreviewMode(true);
    QCOMPARE(redColumns(), 0);
}

void TestCustomEditableText::selectionKeepsTextColour()
{
    Window w(QStringLiteral("abc"));
    // Set on the window and not on the field, so the colours checked below have to arrive by
    // palette inheritance.
    QPalette palette = w.window.palette();
    palette.setColor(QPalette::Text, Qt::darkBlue);
    palette.setColor(QPalette::Highlight, QColor(0x12, 0x34, 0x56));
    w.window.setPalette(palette);
    QColor expected(0x12, 0x34, 0x56);
    // The selection is the palette's highlight at 40 % opacity and the cursor the same colour at
    // full opacity. Selected text takes the normal text colour, in the inactive group too.
    expected.setAlphaF(0.4f);
    QCOMPARE(w.field->selectionColor(), expected);
    QCOMPARE(w.field->palette().color(QPalette::Active, QPalette::Highlight), expected);
    QCOMPARE(w.field->palette().color(QPalette::Inactive, QPalette::HighlightedText), QColor(Qt::darkBlue));
    QCOMPARE(w.field->cursorColor(), QColor(0x12, 0x34, 0x56));

    // An explicit colour is used as given, without the 40 % applied to the inherited one.
    w.field->setSelectionColor(Qt::green);
    QCOMPARE(w.field->palette().color(QPalette::Active, QPalette::Highlight), QColor(Qt::green));
}

QTEST_MAIN(TestCustomEditableText)
#include "tst_CustomEditableText.moc"
