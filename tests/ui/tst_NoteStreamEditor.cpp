#include "FileBytes.h"
#include "PanelFixture.h"
#include "ui/editors/EmojiButton.h"
#include "ui/editors/EmojiData.h"
#include "ui/editors/EmojiPicker.h"
#include "ui/editors/NoteCardDelegate.h"
#include "ui/editors/NoteListModel.h"
#include "ui/editors/NoteListView.h"
#include "ui/editors/NoteStreamEditor.h"
#include "core/notes/NoteDrafts.h"
#include "core/notes/YamlService.h"
#include "ui/widgets/SnackBarHost.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {
QString u(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1);
}

const QByteArray kThreeNotes = "- \n  text: \"first\"\n  icon: \"\xE2\x9C\x85\"\n"
                               "- \n  text: \"second\"\n  icon: \"\"\n"
                               "- \n  text: \"third\"\n  icon: \"\"\n";
} // namespace

// The note stream editor as a window of its own over a temporary Documents folder, with the
// real file manager saving its notes.
class TestNoteStreamEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    std::unique_ptr<NoteStreamEditor> editor;
    QString folder;

    QString path(const QString &name) const { return folder + u'/' + name; }

    NoteStreamEditor *open(const QString &name)
    {
        editor = std::make_unique<NoteStreamEditor>(path(name));
        editor->resize(640, 520);
        editor->show();
        editor->activateWindow();
        if (!QTest::qWaitForWindowActive(editor.get()) || !QTest::qWaitFor([&] { return editor->isLoaded(); }))
            return nullptr;
        return editor.get();
    }

    NoteTextField *field() const { return editor->newNoteField(); }
    NoteListView *list() const { return editor->noteList(); }

    void focusField()
    {
        field()->setFocus();
        QTRY_VERIFY(field()->hasFocus());
    }

    QRect partOf(int row, QRect NoteCardGeometry::*part) const
    {
        const QModelIndex index = list()->model()->index(row, 0);
        return list()->cardDelegate()->geometry(index, list()->visualRect(index)).*part;
    }

    NoteList notesOnDisk(const QString &name) const
    {
        return YamlService::notesFromYaml(QString::fromUtf8(contentOf(path(name))));
    }

    // Deletes a note with the bin its card shows under the pointer.
    void deleteWithTheBin(int row)
    {
        QWidget *viewport = list()->viewport();
        // A point the pointer is not on yet, or no hover would follow.
        static int moves = 0;
        QTest::mouseMove(viewport, partOf(row, &NoteCardGeometry::card).topLeft() + QPoint(4 + ++moves % 8, 4));
        QTRY_COMPARE(list()->hoverRow(), row);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, partOf(row, &NoteCardGeometry::deleteButton).center());
    }

    // Clicks a tile of the open picker: 0 is the clear tile, then the table's emoji in order.
    void pickTile(const QString &emoji)
    {
        EmojiSelectionOverlay *picker = editor->emojiPicker();
        QVERIFY(picker);
        QTRY_VERIFY(picker->anchorRect().has_value());
        auto *grid = picker->findChild<EmojiTileGrid *>(QStringLiteral("emojiGrid"));
        QVERIFY(grid);
        const int tile = emoji.isEmpty() ? 0 : int(EmojiData::availableEmojis().indexOf(emoji)) + 1;
        QVERIFY(tile >= 0);
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->tileRect(tile).center());
    }

private slots:
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        folder = fixture->makeWorkspace(QStringLiteral("Notes"));
    }
    void cleanup()
    {
        editor.reset();
        // The pickers it left to deleteLater go before the fixture does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fixture.reset();
    }

    void enterAddsNoteAndSavesThreeLinesHalfASecondLater()
    {
        writeBytes(path("notes.yaml"), {});
        QVERIFY(open("notes.yaml"));
        QVERIFY(editor->isReadable());
        focusField();
        QTest::keyClicks(field(), QStringLiteral("hello world"));
        QTest::keyClick(field(), Qt::Key_Return);

        QCOMPARE(field()->noteText(), QString());
        QVERIFY(field()->hasFocus());
        QCOMPARE(editor->notes(), NoteList{Note(QStringLiteral("hello world"))});
        // Debounced: nothing yet (300 ms pass on purpose, within the delay), then exactly the three lines.
        QTest::qWait(300);
        QCOMPARE(contentOf(path("notes.yaml")), QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(path("notes.yaml")),
                                  QByteArray("- \n  text: \"hello world\"\n  icon: \"\"\n"), 1000);
    }

    // The field's label is its placeholder while it is empty and unfocused, and stands on its
    // border while it has the focus (the hint then fills the field) or holds text.
    void newNoteFieldKeepsItsLabelInSight()
    {
        writeBytes(path("label.yaml"), {});
        QVERIFY(open("label.yaml"));
        auto *label = editor->findChild<QLabel *>(QStringLiteral("newNoteLabel"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Add new Note"));
        list()->setFocus();
        QTRY_VERIFY(!field()->hasFocus());
        QVERIFY(!label->isVisible());
        QCOMPARE(field()->placeholderText(), QStringLiteral("Add new Note"));

        focusField();
        QVERIFY(label->isVisible());
        QCOMPARE(field()->placeholderText(), QStringLiteral("Press Enter to add, Shift+Enter for new line"));
        auto *frame = editor->findChild<QFrame *>(QStringLiteral("newNoteFieldFrame"));
        const QRect onBorder = label->geometry();
        QVERIFY(onBorder.contains(QPoint(onBorder.center().x(), frame->geometry().top())));

        QTest::keyClicks(field(), QStringLiteral("draft"));
        list()->setFocus();
        QTRY_VERIFY(!field()->hasFocus());
        QVERIFY(label->isVisible());
        field()->clear();
        QVERIFY(!label->isVisible());
    }

    void keysInTheNewNoteField_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("fieldText");

        QTest::newRow("Enter in an empty field adds nothing")
            << "" << int(Qt::Key_Return) << 0 << "" << QStringList() << "";
        QTest::newRow("blanks alone are a note") << "  " << int(Qt::Key_Return) << 0 << "" << QStringList{"  "} << "";
        QTest::newRow("Shift+Enter breaks the line")
            << "a" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "b" << QStringList() << "a\nb";
        QTest::newRow("keypad Enter goes to the field")
            << "a" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "b" << QStringList() << "a\nb";
        QTest::newRow("text is kept as typed")
            << " x: #\"y\" " << int(Qt::Key_Return) << 0 << "" << QStringList{" x: #\"y\" "} << "";
    }
    void keysInTheNewNoteField()
    {
        QFETCH(QString, first);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, second);
        QFETCH(QStringList, notes);
        QFETCH(QString, fieldText);

        QVERIFY(open("keys.yaml"));
        focusField();
        QTest::keyClicks(field(), first);
        QTest::keyClick(field(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::keyClicks(field(), second);

        QStringList texts;
        for (const Note &note : editor->notes())
            texts << note.text();
        QCOMPARE(texts, notes);
        QCOMPARE(field()->noteText(), fieldText);

        // Whatever the field holds, the next Enter adds it whole, line breaks included.
        if (!fieldText.isEmpty()) {
            QTest::keyClick(field(), Qt::Key_Return);
            QCOMPARE(editor->notes().last().text(), fieldText);
        }
    }

    void changeJustBeforeClosingIsWritten()
    {
        writeBytes(path("close.yaml"), kThreeNotes);
        QVERIFY(open("close.yaml"));
        focusField();
        QTest::keyClicks(field(), QStringLiteral("last words"));
        QTest::keyClick(field(), Qt::Key_Return);
        QVERIFY(editor->hasPendingSave());
        editor.reset(); // well within 500 ms

        QCOMPARE(YamlService::notesFromYaml(QString::fromUtf8(contentOf(path("close.yaml")))),
                 (NoteList{Note("first", u(0x2705)), Note("second"), Note("third"), Note("last words")}));
    }

    void typingInANoteWritesOnceAfterTheLastKey()
    {
        writeBytes(path("typing.yaml"), kThreeNotes);
        QVERIFY(open("typing.yaml"));
        QSignalSpy saves(editor.get(), &NoteStreamEditor::saveStarted);

        // A click on the second card's text opens its field; Enter there breaks the line.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, partOf(1, &NoteCardGeometry::text).topRight());
        auto *noteField = list()->findChild<NoteTextField *>(QStringLiteral("noteTextField"));
        QVERIFY(noteField);
        QTRY_VERIFY(noteField->hasFocus());
        QTest::keyClick(noteField, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(noteField, QStringLiteral(" 12345"));
        QTest::keyClick(noteField, Qt::Key_Return);
        QTest::keyClicks(noteField, QStringLiteral("6789"));

        QCOMPARE(editor->notes().size(), 3);
        QCOMPARE(editor->notes().at(1), Note(QStringLiteral("second 12345\n6789")));
        QCOMPARE(saves.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(saves.size(), 1, 1000);
        // Past another save delay: no second save may come.
        QTest::qWait(600);
        QCOMPARE(saves.size(), 1);
        QCOMPARE(YamlService::notesFromYaml(QString::fromUtf8(contentOf(path("typing.yaml")))).at(1).text(),
                 QStringLiteral("second 12345\n6789"));
    }

    void unreadableFileIsNeverWrittenOver_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("malformed YAML") << QByteArray("- text: [unclosed\n");
        QTest::newRow("a map, not a list") << QByteArray("text: a\n");
        QTest::newRow("a number as text") << QByteArray("- text: 5\n");
        QTest::newRow("not UTF-8") << QByteArray("- text: \"caf\xE9\"\n");
    }
    void unreadableFileIsNeverWrittenOver()
    {
        QFETCH(QByteArray, content);
        writeBytes(path("broken.yaml"), content);
        QVERIFY(open("broken.yaml"));

        QVERIFY(!editor->isReadable());
        QVERIFY(editor->notes().isEmpty());
        auto *banner = editor->findChild<QWidget *>(QStringLiteral("unreadableBanner"));
        QVERIFY(banner && banner->isVisible());
        QVERIFY(!editor->findChild<QLabel *>(QStringLiteral("unreadableMessage"))->text().isEmpty());
        // Nothing can be typed, and nothing is written on the way out either.
        QVERIFY(!field()->isEnabled());
        QTest::keyClicks(field(), QStringLiteral("oops"));
        QTest::keyClick(field(), Qt::Key_Return);
        QVERIFY(editor->notes().isEmpty());
        editor.reset();
        QCOMPARE(contentOf(path("broken.yaml")), content);
    }

    void replacingAnUnreadableFileIsAnExplicitChoice()
    {
        writeBytes(path("broken.yaml"), "- a\n");
        QVERIFY(open("broken.yaml"));
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("replaceButton")), Qt::LeftButton);
        QVERIFY(editor->savesAllowed());
        QVERIFY(!editor->findChild<QWidget *>(QStringLiteral("unreadableBanner"))->isVisible());
        focusField();
        QTest::keyClicks(field(), QStringLiteral("fresh"));
        QTest::keyClick(field(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(path("broken.yaml")), QByteArray("- \n  text: \"fresh\"\n  icon: \"\"\n"),
                                  1500);
    }

    // Streams that once hung the reader, overflowed its stack or filled the memory.
    void streamsThatOnceBrokeTheReaderOpenToTheBanner_data()
    {
        QTest::addColumn<QString>("input");
        const QString folder = QFINDTESTDATA("data/fuzz-regressions/noteStream");
        QVERIFY(!folder.isEmpty());
        for (const QFileInfo &input : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(input.fileName())) << input.filePath();
    }
    void streamsThatOnceBrokeTheReaderOpenToTheBanner()
    {
        QFETCH(QString, input);
        QFile source(input);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray content = source.readAll();
        writeBytes(path("fuzzed.yaml"), content);
        QVERIFY(open("fuzzed.yaml"));
        QVERIFY(editor->findChild<QWidget *>(QStringLiteral("unreadableBanner"))->isVisible());

        // The window still answers: the user can choose to start over and write a note.
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("replaceButton")), Qt::LeftButton);
        focusField();
        QTest::keyClicks(field(), QStringLiteral("fresh"));
        QTest::keyClick(field(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(path("fuzzed.yaml")), QByteArray("- \n  text: \"fresh\"\n  icon: \"\"\n"),
                                  1500);
    }

    void deleteButtonRemovesTheHoveredNote()
    {
        writeBytes(path("delete.yaml"), kThreeNotes);
        QVERIFY(open("delete.yaml"));
        QWidget *viewport = list()->viewport();

        // The bin is there only while the pointer is over the card: a click on its place
        // before that deletes nothing.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, partOf(1, &NoteCardGeometry::deleteButton).center());
        QCOMPARE(editor->notes().size(), 3);

        QTest::mouseMove(viewport, partOf(1, &NoteCardGeometry::card).topLeft() + QPoint(4, 4));
        QTRY_COMPARE(list()->hoverRow(), 1);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, partOf(1, &NoteCardGeometry::deleteButton).center());
        QCOMPARE(editor->notes(), (NoteList{Note("first", u(0x2705)), Note("third")}));
        QTRY_COMPARE_WITH_TIMEOUT(YamlService::notesFromYaml(QString::fromUtf8(contentOf(path("delete.yaml")))),
                                  editor->notes(), 1500);

        // Deleting the last notes leaves an empty file.
        for (int row = 1; row >= 0; --row) {
            QTest::mouseMove(viewport, partOf(row, &NoteCardGeometry::card).topLeft() + QPoint(6 + row, 4));
            QTRY_COMPARE(list()->hoverRow(), row);
            QTest::mouseClick(viewport, Qt::LeftButton, {}, partOf(row, &NoteCardGeometry::deleteButton).center());
        }
        QVERIFY(editor->notes().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(path("delete.yaml")), QByteArray(), 1500);
    }

    // A deleted note comes back at its place, with its icon, through the snack bar's "Undo" or
    // Ctrl+Z, and the stream is written again. Typing after the deletion is undone first.
    void deletedNoteComesBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QList<int>>("deletedRows");
        QTest::newRow("undo on the snack bar") << "snack bar" << QList<int>{0};
        QTest::newRow("ctrl+z in the new-note field") << "ctrl+z field" << QList<int>{1};
        QTest::newRow("ctrl+z in the list") << "ctrl+z list" << QList<int>{2};
        QTest::newRow("two deletions, two ctrl+z") << "ctrl+z list" << QList<int>{0, 1};
        QTest::newRow("ctrl+z after typing undoes the typing first") << "typed, ctrl+z field" << QList<int>{1};
    }
    void deletedNoteComesBack()
    {
        QFETCH(QString, how);
        QFETCH(QList<int>, deletedRows);
        writeBytes(path("undo.yaml"), kThreeNotes);
        QVERIFY(open("undo.yaml"));
        auto *snackBars = new SnackBarHost(editor.get());
        const NoteList before = editor->notes();

        NoteList remaining = before;
        for (int row : deletedRows) {
            deleteWithTheBin(row);
            remaining.removeAt(row);
        }
        QCOMPARE(editor->notes(), remaining);
        QTRY_COMPARE_WITH_TIMEOUT(notesOnDisk("undo.yaml"), remaining, 1500);
        QWidget *bar = snackBars->currentBar();
        QVERIFY(bar);
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("snackBarText"))->text(), QStringLiteral("Note deleted"));
        auto *undo = bar->findChild<QPushButton *>(QStringLiteral("snackBarAction"));
        QVERIFY(undo);
        QCOMPARE(undo->text(), QStringLiteral("Undo"));

        if (how == u"snack bar") {
            QTest::mouseClick(undo, Qt::LeftButton);
            QTRY_VERIFY(!snackBars->currentBar());
        } else if (how.contains(u"field")) {
            focusField();
            if (how.startsWith(u"typed")) {
                QTest::keyClicks(field(), QStringLiteral("x"));
                QTest::keyClick(field(), Qt::Key_Z, Qt::ControlModifier);
                QCOMPARE(field()->noteText(), QString());
                QCOMPARE(editor->notes(), remaining);
            }
            QTest::keyClick(field(), Qt::Key_Z, Qt::ControlModifier);
        } else {
            for (qsizetype n = 0; n < deletedRows.size(); ++n)
                QTest::keyClick(list(), Qt::Key_Z, Qt::ControlModifier);
        }
        QCOMPARE(editor->notes(), before);
        QTRY_COMPARE_WITH_TIMEOUT(notesOnDisk("undo.yaml"), before, 1500);
        // Nothing more to bring back: another Ctrl+Z changes nothing.
        QTest::keyClick(list(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->notes(), before);
    }

    // A draft left in the "Add new Note" field is back when the stream opens again; it is kept
    // apart from config.json, per stream, and goes once it has been added as a note.
    void draftIsKeptUntilTheStreamOpensAgain()
    {
        writeBytes(path("draft.yaml"), kThreeNotes);
        writeBytes(path("other.yaml"), kThreeNotes);
        QVERIFY(open("draft.yaml"));
        focusField();
        QTest::keyClicks(field(), QStringLiteral("half a"));
        QTest::keyClick(field(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(field(), QStringLiteral("thought"));
        editor.reset();

        QVERIFY(open("other.yaml"));
        QCOMPARE(field()->noteText(), QString());
        editor.reset();
        const QString drafts = NoteDrafts::fileIn(fixture->store.appFolder());
        QVERIFY(contentOf(drafts).contains("thought"));
        QVERIFY(!contentOf(fixture->store.appFolder() + QStringLiteral("/.config/config.json")).contains("thought"));

        QVERIFY(open("draft.yaml"));
        QCOMPARE(field()->noteText(), QStringLiteral("half a\nthought"));
        QCOMPARE(editor->notes().size(), 3);
        focusField();
        QTest::keyClick(field(), Qt::Key_Return);
        QCOMPARE(editor->notes().last(), Note(QStringLiteral("half a\nthought")));
        editor.reset();

        QVERIFY(open("draft.yaml"));
        QCOMPARE(field()->noteText(), QString());
        QVERIFY(!contentOf(drafts).contains("thought"));
    }

    void newNoteIconIsChosenWithThePicker()
    {
        QVERIFY(open("icons.yaml"));
        auto *iconButton = editor->findChild<EmojiButton *>(QStringLiteral("newNoteIcon"));
        QVERIFY(!iconButton->isVisible()); // the default face means no icon

        QTest::mouseClick(editor->findChild<QToolButton *>(QStringLiteral("newNoteEmojiButton")), Qt::LeftButton);
        pickTile(u(0x1F4DD));
        QTRY_VERIFY(!editor->emojiPicker());
        QCOMPARE(editor->newNoteIcon(), u(0x1F4DD));
        QVERIFY(iconButton->isVisible());
        QCOMPARE(iconButton->emoji(), u(0x1F4DD));

        // The icon stays for the next note too.
        focusField();
        for (const char *text : {"one", "two"}) {
            QTest::keyClicks(field(), text);
            QTest::keyClick(field(), Qt::Key_Return);
        }
        QCOMPARE(editor->notes(), (NoteList{Note("one", u(0x1F4DD)), Note("two", u(0x1F4DD))}));

        // The clear tile means no icon for the notes that follow.
        QTest::mouseClick(editor->findChild<QToolButton *>(QStringLiteral("newNoteEmojiButton")), Qt::LeftButton);
        pickTile({});
        QTRY_VERIFY(!editor->emojiPicker());
        QCOMPARE(editor->newNoteIcon(), QString());
        QTest::keyClicks(field(), QStringLiteral("three"));
        QTest::keyClick(field(), Qt::Key_Return);
        QCOMPARE(editor->notes().last(), Note("three"));
    }

    void noteIconIsChangedAndClearedWithThePicker()
    {
        writeBytes(path("note-icons.yaml"), kThreeNotes);
        QVERIFY(open("note-icons.yaml"));
        QWidget *viewport = list()->viewport();

        // The icon at the left of the first card opens its picker; the clear tile removes it.
        const QRect icon = partOf(0, &NoteCardGeometry::icon);
        QVERIFY(!icon.isEmpty());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, icon.center());
        pickTile({});
        QTRY_VERIFY(!editor->emojiPicker());
        QCOMPARE(editor->notes().at(0), Note("first"));
        QVERIFY(partOf(0, &NoteCardGeometry::icon).isEmpty());

        // A card without an icon gets one through the small button of its action row.
        QTest::mouseMove(viewport, partOf(2, &NoteCardGeometry::card).topLeft() + QPoint(4, 4));
        QTRY_COMPARE(list()->hoverRow(), 2);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, partOf(2, &NoteCardGeometry::emojiButton).center());
        pickTile(u(0x1F4CC));
        QTRY_VERIFY(!editor->emojiPicker());
        QCOMPARE(editor->notes().at(2), Note("third", u(0x1F4CC)));

        QTRY_COMPARE_WITH_TIMEOUT(YamlService::notesFromYaml(QString::fromUtf8(contentOf(path("note-icons.yaml")))),
                                  (NoteList{Note("first"), Note("second"), Note("third", u(0x1F4CC))}), 1500);
    }

    // Cards are laid out with estimated heights and measured as they come near the view: the
    // cards in view always have their exact height, and scrolling never makes them jump.
    void cardsComingIntoViewAreMeasuredWithoutMovingTheOthers()
    {
        // Kerned pairs make the quick estimate wider than the shaped text, so many rows change
        // height when they are measured.
        NoteList notes;
        for (int i = 0; i < 400; ++i)
            notes << Note(QStringLiteral("AVAWAY To Ta Yo Wa ").repeated(3 + i % 11) + QString::number(i));
        writeBytes(path("kerned.yaml"), YamlService::notesToYaml(notes).toUtf8());
        QVERIFY(open("kerned.yaml"));
        QScrollBar *bar = list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());

        const int textWidth = NoteCardGeometry::textWidth(list()->viewport()->width(), false);
        const auto exactRowHeight = [&](int row) {
            return NoteCardGeometry::rowHeight(
                NoteListModel::measureText(notes[row].text(), textWidth, list()->font()));
        };
        const TextHeightEstimator estimator(list()->font());
        int estimatedWrong = 0;
        for (int row = 0; row < notes.size(); ++row)
            estimatedWrong += estimator.height(notes[row].text(), textWidth) !=
                              NoteListModel::measureText(notes[row].text(), textWidth, list()->font());
        QVERIFY2(estimatedWrong > 20, "the notes must exercise rows whose estimate is wrong");

        const auto checkRowsInView = [&] {
            for (int row = 0; row < notes.size(); ++row) {
                const QRect rect = list()->visualRect(list()->model()->index(row, 0));
                if (rect.intersects(list()->viewport()->rect()))
                    QCOMPARE(rect.height(), exactRowHeight(row));
            }
        };
        checkRowsInView();
        // Upwards in small steps: the card in the middle of the view moves exactly with the bar.
        while (bar->value() >= 40) {
            const QModelIndex middle = list()->indexAt(list()->viewport()->rect().center());
            QVERIFY(middle.isValid());
            const int top = list()->visualRect(middle).top();
            bar->setValue(bar->value() - 40);
            QCOMPARE(list()->visualRect(middle).top(), top + 40);
            checkRowsInView();
        }
    }

    void manyNotesOpenWithTheNewestInView()
    {
        NoteList notes;
        for (int i = 0; i < 5000; ++i)
            notes << Note(QStringLiteral("note %1").arg(i), i % 3 ? QString() : u(0x2705));
        writeBytes(path("many.yaml"), YamlService::notesToYaml(notes).toUtf8());
        QVERIFY(open("many.yaml"));
        QCOMPARE(editor->notes().size(), 5000);
        // After the first frame the list stands at its end: the last card is in view.
        QTRY_VERIFY(list()->viewport()->rect().contains(list()->visualRect(list()->model()->index(4999, 0))));
        // Only the open card has a field: the others are painted.
        QVERIFY(list()->findChildren<NoteTextField *>().isEmpty());
    }
};

QTEST_MAIN(TestNoteStreamEditor)
#include "tst_NoteStreamEditor.moc"
