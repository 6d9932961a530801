// Text in = text out: each editor, opened by the content panel as a user opens it, types real
// keys into its field and saves; the file then holds exactly the bytes it held with exactly the
// typing added: every character kept, line endings kept as they were, a line break typed with
// Enter or Shift+Enter written as the file's line ending.
#include "FileBytes.h"
#include "PanelFixture.h"
#include "ui/editors/ExplicitSaveEditor.h"
#include "ui/editors/MEditor.h"
#include "ui/editors/NoteStreamEditor.h"
#include "ui/panels/ContentPanel.h"

#include <QClipboard>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The field that takes the typing, by the file's extension.
QString fieldNameFor(const QString &file)
{
    const QString extension = QFileInfo(file).suffix();
    if (extension == u"txt")
        return QStringLiteral("textField");
    if (extension == u"test")
        return QStringLiteral("markdownField");
    if (extension == u"md")
        return QStringLiteral("markupField");
    return QStringLiteral("newNoteField");
}

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// The keys written as "{Name}" in a script; any other character is typed as it is.
const QHash<QString, Key> &namedKeys()
{
    static const QHash<QString, Key> keys{
        {QStringLiteral("Enter"), {Qt::Key_Return, Qt::NoModifier}},
        {QStringLiteral("Shift+Enter"), {Qt::Key_Return, Qt::ShiftModifier}},
        {QStringLiteral("Keypad Shift+Enter"), {Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier}},
        {QStringLiteral("Backspace"), {Qt::Key_Backspace, Qt::NoModifier}},
        {QStringLiteral("Down"), {Qt::Key_Down, Qt::NoModifier}},
        {QStringLiteral("End"), {Qt::Key_End, Qt::NoModifier}},
        {QStringLiteral("Ctrl+End"), {Qt::Key_End, Qt::ControlModifier}},
        {QStringLiteral("Undo"), {Qt::Key_Z, Qt::ControlModifier}},
    };
    return keys;
}

// Types a script of keys into the focused field, as a user does.
void typeKeys(QWidget *field, const QString &script)
{
    static const QRegularExpression token(QStringLiteral(R"(\{([^}]+)\}|.)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch &match : token.globalMatch(script)) {
        if (match.hasCaptured(1)) {
            QVERIFY2(namedKeys().contains(match.captured(1)), qPrintable(match.captured(1)));
            const Key key = namedKeys().value(match.captured(1));
            QTest::keyClick(field, key.key, key.modifiers);
        } else if (const QChar character = match.captured(0).at(0); character.unicode() < 128) {
            QTest::keyClick(field, character.toLatin1());
        } else {
            // keyClick takes ASCII only; other characters arrive as the text of a key event.
            QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, QString(character), {});
            QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, QString(character), {});
        }
    }
}

QByteArray utf8(const char16_t *text)
{
    return QString::fromUtf16(text).toUtf8();
}

} // namespace

class TestTextFidelity : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    std::unique_ptr<QWidget> window;
    ContentPanel *panel = nullptr;
    QString workspace;

    QWidget *view() const { return panel->currentView(); }

    // Opens the file in the content panel and puts the cursor at the start of its field.
    QWidget *openField(const QString &file)
    {
        panel->loadContent(file);
        if (auto *notes = qobject_cast<NoteStreamEditor *>(view());
            notes && !QTest::qWaitFor([&] { return notes->isLoaded(); }))
            return nullptr;
        auto *field = view() ? view()->findChild<QWidget *>(fieldNameFor(file)) : nullptr;
        if (!field)
            return nullptr;
        field->setFocus();
        if (!QTest::qWaitFor([&] { return field->hasFocus(); }))
            return nullptr;
        QTest::keyClick(field, Qt::Key_Home, Qt::ControlModifier);
        return field;
    }

    // One row for each editor that saves by its button.
    static void addSaveButtonEditorRows()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("text editor") << "doc.txt";
        QTest::newRow("two-mode editor") << "doc.test";
        QTest::newRow("preview editor") << "doc.md";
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
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup()
    {
        window.reset();
        fixture.reset();
    }

    void typedKeysLandOnDiskExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QByteArray>("saved");

        struct Case {
            const char *title;
            QByteArray bytes;
            QString keys;
            QByteArray saved;
        };
        const QByteArray mixed = "a\r\nb\nc\r\nd\re\r\n"; // mostly CRLF
        const QList<Case> cases{
            {"LF unedited", "a\nb\n", {}, "a\nb\n"},
            {"CRLF unedited", "a\r\nb\r\n", {}, "a\r\nb\r\n"},
            {"CR unedited", "a\rb\r", {}, "a\rb\r"},
            {"mixed unedited", mixed, {}, mixed},
            {"separators and no-break space unedited",
             utf8(u"a\u2028b\u2029c\u00a0d\n"),
             {},
             utf8(u"a\u2028b\u2029c\u00a0d\n")},
            {"Shift+Enter in an empty file", "", "first{Shift+Enter}second", "first\nsecond"},
            {"keypad Shift+Enter", "", "first{Keypad Shift+Enter}second", "first\nsecond"},
            {"no-break spaces kept and typed", utf8(u"a\u00a0b"), QString::fromUtf16(u"{Ctrl+End}x\u00a0y"),
             utf8(u"a\u00a0bx\u00a0y")},
            {"U+2028 and U+2029 of the file kept", utf8(u"a\u2028b\u2029c"), "{Ctrl+End}x", utf8(u"a\u2028b\u2029cx")},
            {"breaks typed into a CRLF file", "a\r\nb\r\n", "{Ctrl+End}x{Enter}y{Shift+Enter}z",
             "a\r\nb\r\nx\r\ny\r\nz"},
            {"break typed into a CR file", "a\rb", "{Ctrl+End}{Enter}c", "a\rb\rc"},
            {"break typed into a file without one", "abc", "{Ctrl+End}{Enter}d", "abc\nd"},
            {"mixed: lines not touched keep their endings", mixed, "{Down}{End}x{Enter}y",
             "a\r\nbx\r\ny\nc\r\nd\re\r\n"},
            {"mixed: a joined line loses only its own ending", mixed, "{Down}{Down}{Backspace}", "a\r\nbc\r\nd\re\r\n"},
            {"mixed: undoing a join brings its ending back", mixed, "{Down}{Down}{Backspace}{Undo}", mixed},
            // A byte-order mark is text like any other: read, kept and written back.
            {"byte-order mark kept after an edit", "\xEF\xBB\xBF# a\n", "{Ctrl+End}b", "\xEF\xBB\xBF# a\nb"},
            {"byte-order mark of a CRLF file",
             "\xEF\xBB\xBF"
             "a\r\n",
             "{Ctrl+End}{Enter}b",
             "\xEF\xBB\xBF"
             "a\r\n\r\nb"},
            {"byte-order mark alone", "\xEF\xBB\xBF", "{Ctrl+End}x", "\xEF\xBB\xBFx"},
        };
        for (const char *name : {"doc.txt", "doc.test", "doc.md"}) {
            for (const Case &c : cases)
                QTest::addRow("%s: %s", name, c.title) << QString::fromLatin1(name) << c.bytes << c.keys << c.saved;
        }
        const QByteArray oneNote = utf8(u"- \n  text: \"\ufeffleading mark\"\n  icon: \"\"\n");
        const QByteArray added = "- \n  text: \"b\"\n  icon: \"\"\n";
        QTest::newRow("notes.yaml: a note's leading U+FEFF kept")
            << "notes.yaml" << oneNote << "b{Enter}" << oneNote + added;
        QTest::newRow("notes.yaml: the file's byte-order mark kept")
            << "notes.yaml" << QByteArray("\xEF\xBB\xBF") + oneNote << "b{Enter}"
            << QByteArray("\xEF\xBB\xBF") + oneNote + added;
        QTest::newRow("notes.yaml: Shift+Enter and a no-break space in a new note")
            << "notes.yaml" << QByteArray() << QString::fromUtf16(u"a{Shift+Enter}b\u00a0c{Enter}")
            << utf8(u"- \n  text: \"a\\nb\u00a0c\"\n  icon: \"\"\n");
    }
    void typedKeysLandOnDiskExactly()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, keys);
        QFETCH(QByteArray, saved);
        const QString file = workspace + u'/' + name;
        writeBytes(file, bytes);
        QWidget *field = openField(file);
        QVERIFY(field);

        typeKeys(field, keys);
        if (qobject_cast<NoteStreamEditor *>(view())) {
            // Note streams save by themselves, half a second after the last change.
            QTRY_COMPARE(contentOf(file), saved);
            return;
        }
        QSignalSpy finished(view(), SIGNAL(saveFinished(bool)));
        QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(contentOf(file), saved);
    }

    // A key typed while the file is being written is not in the file, so it stays unsaved: the
    // editor still has changes, and the next save writes it.
    void aKeyTypedDuringASaveStaysUnsaved_data() { addSaveButtonEditorRows(); }
    void aKeyTypedDuringASaveStaysUnsaved()
    {
        QFETCH(QString, name);
        const QString file = workspace + u'/' + name;
        writeBytes(file, "a\r\n");
        QWidget *field = openField(file);
        QVERIFY(field);
        QSignalSpy finished(view(), SIGNAL(saveFinished(bool)));
        const auto hasUnsavedChanges = [&] {
            if (auto *explicitSave = dynamic_cast<ExplicitSaveEditor *>(view()))
                return explicitSave->needsAskingBeforeClose();
            return qobject_cast<MEditor *>(view())->hasUnsavedChanges();
        };

        typeKeys(field, QStringLiteral("{Ctrl+End}b"));
        QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
        typeKeys(field, QStringLiteral("c"));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(contentOf(file), QByteArray("a\r\nb"));
        QVERIFY(hasUnsavedChanges());

        QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(contentOf(file), QByteArray("a\r\nbc"));
        QVERIFY(!hasUnsavedChanges());
    }

    // Copying keeps every character, so cutting and pasting text back changes nothing.
    void cutAndPasteBackKeepsTheText_data() { addSaveButtonEditorRows(); }
    void cutAndPasteBackKeepsTheText()
    {
        QFETCH(QString, name);
        const QString file = workspace + u'/' + name;
        const QByteArray bytes = utf8(u"x\r\na\u00a0b\u2028c\r\ny");
        writeBytes(file, bytes);
        QWidget *field = openField(file);
        QVERIFY(field);
        QSignalSpy finished(view(), SIGNAL(saveFinished(bool)));

        // The second line, drawn as two: U+2028 breaks it on screen.
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf16(u"a\u00a0b\u2028c"));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(contentOf(file), bytes);
    }
};

QTEST_MAIN(TestTextFidelity)
#include "tst_TextFidelity.moc"
