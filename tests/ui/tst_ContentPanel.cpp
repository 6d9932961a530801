/*
 * Drives the content panel through its public calls and simulated keys and clicks, then reads the
 * outcome from its current view, its current file and its change signal. Each test and data row
 * gets a fresh workspace, window and panel from init, and cleanup takes them down again. Views are
 * told apart by object name or editor type, and replaced ones are watched until they are deleted,
 * which may need the event loop. Questions about unsaved typing and file moves are coroutines, so
 * those tests await a task or poll for the final state. The rest checks painted pixels, keyboard
 * focus and the find bar.
 */
#include "AwaitTask.h"
#include "FileBytes.h"
#include "PanelFixture.h"
#include "ui/editors/ImageViewEditor.h"
#include "ui/editors/MEditor.h"
#include "ui/editors/MarkdownEditor.h"
#include "ui/editors/markup/MEditableText.h"
#include "ui/editors/TxtEditor.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FindBar.h"
#include "ui/theme/CustomColors.h"
#include "core/util/PathRelations.h"

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

// Test columns are stored and fetched by metatype, so a type must be declared here before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(std::optional<FileType>)
Q_DECLARE_METATYPE(MarkdownEditor::CloseChoice)

// The content panel in a window of its own colour, over a temporary workspace.
class TestContentPanel : public QObject {
    Q_OBJECT

    static inline const QColor kWindowColour{0xFF, 0x00, 0xFF};

    std::unique_ptr<PanelFixture> fixture;
    std::unique_ptr<QWidget> window;
    // Owned by window through its layout, so it is valid only between init and cleanup.
    ContentPanel *panel = nullptr;
    QString workspace;

    QString path(const QString &name) const { return workspace + u'/' + name; }
    QString viewName() const { return panel->currentView() ? panel->currentView()->objectName() : QString(); }
    QString emptyPanelText() const
    {
        // The fallback text tells a missing label apart from a label that is empty, which is what
        // clearContent is expected to leave.
        auto *label = panel->currentView()->findChild<QLabel *>(QStringLiteral("emptyPanelText"));
        return label ? label->text() : QStringLiteral("<no text>");
    }
    // The views the box holds that are not on their way out.
    int shownViews() const
    {
        int count = 0;
        // children() lists direct children only, so widgets inside a view are not counted, and the
        // cast drops layouts and other plain objects. A replaced view that still awaits deletion
        // is left out once it is hidden.
        for (QObject *child : panel->findChild<QWidget *>(QStringLiteral("contentBox"))->children())
            if (auto *widget = qobject_cast<QWidget *>(child); widget && widget->isVisible())
                ++count;
        return count;
    }

    // The object name of the widget with the keyboard focus; empty when none has it.
    static QString focusedName()
    {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }

private slots:
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        workspace = fixture->makeWorkspace(QStringLiteral("Desk"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // A real image under an upper-case extension, so the rows that use it also check that the
        // case of the extension does not matter.
        QVERIFY(picture.save(path(QStringLiteral("photo.PNG")), "PNG"));

        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, kWindowColour);
        window->setPalette(palette);
        auto *layout = new QHBoxLayout(window.get());
        // Without margins the panel fills the window, so any window colour seen in a grab comes
        // from places the panel leaves unpainted.
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new ContentPanel(fixture->files());
        layout->addWidget(panel);
        window->resize(600, 400);
        window->show();
        // Visibility, focus and the grabbed pixels all depend on the window really being shown.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The window goes first and takes the panel and its views with it, because the panel was
        // built on the fixture's FileManager.
        window.reset();
        fixture.reset();
    }

    void choosesTheViewByEffectiveType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<FileType>>("forced");
        QTest::addColumn<QString>("view");
        // The empty panel's text; unused for the editors.
        QTest::addColumn<QString>("text");
        // An empty value sends the row through loadContent, which goes by the extension; a set
        // value goes through loadContentAs and overrides the extension.
        const std::optional<FileType> none;
        const QString empty = QStringLiteral("emptyPanel");
        const QString unsupported = QStringLiteral("Unsupported/Unknown File Type: Unsupported");
        QTest::newRow("text") << "a.txt" << none << "txtEditor"
                              << "";
        QTest::newRow("image by upper-case extension") << "photo.PNG" << none << "imageViewEditor"
                                                       << "";
        QTest::newRow("image opened as text") << "photo.PNG" << std::optional(FileType::text) << "txtEditor"
                                              << "";
        QTest::newRow("text opened as image") << "a.txt" << std::optional(FileType::image) << "imageViewEditor"
                                              << "";
        // This row and several others name files that init does not ask for: the view is chosen
        // from the name. Note that .yml is unsupported while .yaml opens as a note stream.
        QTest::newRow("yml is unsupported") << "settings.yml" << none << empty << unsupported;
        QTest::newRow("no extension is unsupported") << "README" << none << empty << unsupported;
        QTest::newRow("text opened as unsupported")
            << "a.txt" << std::optional(FileType::unsupported) << empty << unsupported;
        QTest::newRow("markdown by upper-case extension") << "notes.MD" << none << "mEditor"
                                                          << "";
        QTest::newRow("note stream") << "stream.yaml" << none << "noteStreamEditor"
                                     << "";
        QTest::newRow("two-mode markdown") << "draft.test" << none << "markdownEditor"
                                           << "";
        QTest::newRow("video") << "clip.WebM" << none << "videoPlayerEditor"
                               << "";
        QTest::newRow("image opened as markdown") << "photo.PNG" << std::optional(FileType::markdown) << "mEditor"
                                                  << "";
    }
    void choosesTheViewByEffectiveType()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<FileType>, forced);
        QFETCH(QString, view);
        QFETCH(QString, text);
        if (forced)
            panel->loadContentAs(path(name), *forced);
        else
            panel->loadContent(path(name));
        QCOMPARE(viewName(), view);
        QVERIFY(panel->currentView()->isVisible());
        // The view being replaced must already be hidden when the load call returns, not merely on
        // its way to deletion.
        QCOMPARE(shownViews(), 1);
        if (view == QStringLiteral("emptyPanel")) {
            QCOMPARE(emptyPanelText(), text);
            // A column: 50 blank pixels, then the text.
            QCOMPARE(panel->currentView()->findChild<QLabel *>()->geometry().top(), ContentPanel::kEmptyPanelTopSpace);
        }
    }

    // A view belongs to a path and a type: the same pair keeps it, anything else replaces it.
    void sameFileAndTypeKeepTheViewOtherwiseItIsReplaced()
    {
        panel->loadContentAs(path(QStringLiteral("photo.PNG")), FileType::text);
        // A QPointer turns null when its widget is deleted, so the test can tell a kept view from
        // one that has been replaced and destroyed.
        QPointer<QWidget> asText = panel->currentView();
        QVERIFY(qobject_cast<TxtEditor *>(asText));
        panel->loadContentAs(path(QStringLiteral("photo.PNG")), FileType::text);
        QCOMPARE(panel->currentView(), asText.data());

        // A plain click on the same file opens it by its extension again.
        panel->loadContent(path(QStringLiteral("photo.PNG")));
        QPointer<QWidget> asImage = panel->currentView();
        QVERIFY(qobject_cast<ImageViewEditor *>(asImage));
        // Deletion may wait for the event loop, so it is polled for rather than expected straight
        // after the load.
        QTRY_VERIFY(!asText);
        panel->loadContent(path(QStringLiteral("photo.PNG")));
        QCOMPARE(panel->currentView(), asImage.data());
        // Open As with the type the extension gives is the same view.
        panel->loadContentAs(path(QStringLiteral("photo.PNG")), FileType::image);
        QCOMPARE(panel->currentView(), asImage.data());

        // Both files open in the same kind of editor, which shows that a different path alone is
        // enough to get a new view.
        panel->loadContent(path(QStringLiteral("a.txt")));
        QPointer<QWidget> first = panel->currentView();
        panel->loadContent(path(QStringLiteral("b.txt")));
        QVERIFY(panel->currentView() != first);
        QCOMPARE(qobject_cast<TxtEditor *>(panel->currentView())->file(), path(QStringLiteral("b.txt")));
        QTRY_VERIFY(!first);
        QCOMPARE(shownViews(), 1);
    }

    void subscribersHearOfEveryChangeAfterTheViewIsInPlace()
    {
        QStringList seen;
        // Reads the panel while the signal is being handled, so each entry records which file and
        // view were in place at that moment.
        connect(panel, &ContentPanel::contentChanged, this,
                [&] { seen << QFileInfo(panel->currentFile()).fileName() + u':' + viewName(); });

        panel->clearContent();
        panel->loadContent(path(QStringLiteral("a.txt")));
        panel->loadContent(path(QStringLiteral("a.txt")));
        panel->loadContentAs(path(QStringLiteral("a.txt")), FileType::image);
        panel->clearContent();

        // Five calls give five entries. Clearing a panel that is already empty and loading a.txt a
        // second time are both announced, although neither changes what is shown.
        QCOMPARE(seen, (QStringList{":emptyPanel", "a.txt:txtEditor", "a.txt:txtEditor", "a.txt:imageViewEditor",
                                    ":emptyPanel"}));
        QCOMPARE(emptyPanelText(), QString());
        QVERIFY(panel->currentFile().isEmpty());
        // The image type forced on a.txt just before must not outlive the clearing.
        QVERIFY(!panel->forcedFileType());
    }

    // Unsaved typing in the two-mode editor is asked about before another file replaces it.
    // Unsaved typing in an editor saved only on request is asked about before another file
    // replaces it.
    void anEditorWithUnsavedTypingIsAskedBeforeItGoes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("field");
        QTest::addColumn<MarkdownEditor::CloseChoice>("choice");
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<bool>("stays");
        const std::pair<const char *, const char *> editors[] = {{"doc.test", "markdownField"},
                                                                 {"doc.txt", "textField"}};
        // Two editors with three answers make six rows. After typing one character into "draft",
        // save leaves "draft!" on disk and lets the editor go, discard leaves "draft" and lets it
        // go, and cancel leaves "draft" and keeps it.
        for (const auto &[name, field] : editors) {
            QTest::addRow("%s, save", name)
                << name << field << MarkdownEditor::CloseChoice::save << QByteArray("draft!") << false;
            QTest::addRow("%s, discard", name)
                << name << field << MarkdownEditor::CloseChoice::discard << QByteArray("draft") << false;
            QTest::addRow("%s, cancel", name)
                << name << field << MarkdownEditor::CloseChoice::cancel << QByteArray("draft") << true;
        }
    }
    void anEditorWithUnsavedTypingIsAskedBeforeItGoes()
    {
        QFETCH(QString, name);
        QFETCH(QString, field);
        QFETCH(MarkdownEditor::CloseChoice, choice);
        QFETCH(QByteArray, onDisk);
        QFETCH(bool, stays);
        const QString openAfter = stays ? name : QStringLiteral("a.txt");
        const QString doc = path(name);
        // Written before the load, so the typed exclamation mark is the only difference between
        // the editor and the disk.
        writeBytes(doc, "draft");
        panel->loadContent(doc);
        QPointer<QWidget> view = panel->currentView();
        // Both kinds of editor share this interface, so one test body can set the question on
        // either of them.
        auto *editor = dynamic_cast<ExplicitSaveEditor *>(view.data());
        QVERIFY(editor);
        auto *textField = view->findChild<QPlainTextEdit *>(field);
        textField->setFocus();
        textField->moveCursor(QTextCursor::End);
        QTest::keyClicks(textField, QStringLiteral("!"));
        QVERIFY(panel->viewHasUnsavedChanges());

        int asked = 0;
        // Answers at once in place of the user and counts the calls, so that being asked twice for
        // one request would show.
        editor->setUnsavedQuestion(
            [&asked, choice](QWidget *, const QString &) -> QCoro::Task<MarkdownEditor::CloseChoice> {
                ++asked;
                co_return choice;
            });
        QStringList heard;
        // Connected after the first load, so only signals caused by the request for a.txt are
        // collected.
        connect(panel, &ContentPanel::contentChanged, this,
                [&] { heard << QFileInfo(panel->currentFile()).fileName(); });
        panel->loadContent(path(QStringLiteral("a.txt")));

        // Heard once for the request, once more when the answer has been carried out.
        QTRY_COMPARE(heard.size(), 2);
        // After a cancel the second signal names the old file again; otherwise it names a.txt.
        QCOMPARE(heard.last(), openAfter);
        QCOMPARE(QFileInfo(panel->currentFile()).fileName(), openAfter);
        QCOMPARE(asked, 1);
        QCOMPARE(contentOf(doc), onDisk);
        if (stays) {
            QCOMPARE(panel->currentView(), view.data());
            QCOMPARE(textField->toPlainText(), QStringLiteral("draft!"));
            QVERIFY(panel->viewHasUnsavedChanges());
        } else {
            QCOMPARE(qobject_cast<TxtEditor *>(panel->currentView())->file(), path(QStringLiteral("a.txt")));
            QTRY_VERIFY(!view);
            // Discarded typing is not written when the editor goes.
            QCOMPARE(contentOf(doc), onDisk);
        }
        QCOMPARE(shownViews(), 1);
    }

    // A file chosen while the view is being asked about its typing (as before a workspace
    // change) is shown once the answer has come.
    void aFileChosenWhileTheViewIsAskedIsShownAfterwards()
    {
        panel->loadContent(path(QStringLiteral("a.txt")));
        auto *editor = qobject_cast<TxtEditor *>(panel->currentView());
        auto *field = editor->findChild<QPlainTextEdit *>(QStringLiteral("textField"));
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("typed"));
        // The pause keeps the question open while the next file is requested. The lambda captures
        // nothing, so its coroutine does not depend on the lambda object while it is suspended.
        editor->setUnsavedQuestion([](QWidget *, const QString &) -> QCoro::Task<MarkdownEditor::CloseChoice> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            co_return MarkdownEditor::CloseChoice::discard;
        });
        // The task runs up to the pause and then returns here unfinished. The load that follows
        // must leave the editor in place until the answer is known.
        auto asking = panel->askToCloseView();
        panel->loadContent(path(QStringLiteral("b.txt")));
        QCOMPARE(qobject_cast<TxtEditor *>(panel->currentView()), editor);
        // Awaiting lets the event loop run the pause to its end. The result is true because the
        // answer was to discard, so the view may close.
        QVERIFY(awaitTask(std::move(asking)));
        QTRY_COMPARE(qobject_cast<TxtEditor *>(panel->currentView())->file(), path(QStringLiteral("b.txt")));
        QCOMPARE(shownViews(), 1);
    }

    // The open file renamed, moved with its folder or deleted: typing waiting for its save is
    // written before a move and follows the file; after a delete the view stays with its text,
    // and the deleted file stays deleted.
    void theOpenFileFollowsAMoveAndGoesWithADelete_data()
    {
        QTest::addColumn<QString>("changed"); // relative to the workspace
        QTest::addColumn<QString>("newPath"); // empty: deleted
        QTest::addColumn<QString>("openAfter");
        QTest::newRow("file renamed") << "notes/doc.md"
                                      << "notes/renamed.md"
                                      << "notes/renamed.md";
        // Moving notes to archive/notes must carry the open file along, to archive/notes/doc.md.
        QTest::newRow("folder moved") << "notes"
                                      << "archive/notes"
                                      << "archive/notes/doc.md";
        QTest::newRow("other file renamed") << "a.txt"
                                            << "c.txt"
                                            << "notes/doc.md";
        // The last column stays empty for deletes, since the test returns before it compares that
        // value.
        QTest::newRow("file deleted") << "notes/doc.md" << QString() << QString();
        QTest::newRow("folder deleted") << "notes" << QString() << QString();
    }
    void theOpenFileFollowsAMoveAndGoesWithADelete()
    {
        QFETCH(QString, changed);
        QFETCH(QString, newPath);
        QFETCH(QString, openAfter);
        QDir().mkpath(path(QStringLiteral("notes")));
        QDir().mkpath(path(QStringLiteral("archive")));
        writeBytes(path(QStringLiteral("notes/doc.md")), "# Doc\n");
        panel->loadContent(path(QStringLiteral("notes/doc.md")));
        QPointer<MEditor> editor = qobject_cast<MEditor *>(panel->currentView());
        QVERIFY(editor);
        auto *field = editor->findChild<MEditableText *>(QStringLiteral("markupField"));
        field->setFocus();
        // Typed keys need the field to hold the focus, which may arrive only after some events
        // have been handled.
        QTRY_VERIFY(field->hasFocus());
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, QStringLiteral("typed"));
        QVERIFY(editor->hasUnsavedChanges());

        const QString from = path(changed);
        if (newPath.isEmpty()) {
            // Set up before the delete, so that any message the FileManager asks for during or
            // after it is counted.
            QSignalSpy snackBars(&fixture->files(), &FileManager::snackBarRequested);
            awaitTask(fixture->files().deleteFileSynced(from, workspace, from));
            // Called once the file is gone, to tell the panel that this delete was expected.
            panel->forgetDeleted(from);
            QCOMPARE(panel->currentView(), editor.data());
            QVERIFY(editor->text().endsWith(QStringLiteral("typed")));
            // Past the panel's check for deletes by other programs: this one was ours.
            QTest::qWait(700);
            QCOMPARE(snackBars.count(), 0);
            QVERIFY(!QFileInfo::exists(path(QStringLiteral("notes/doc.md"))));
            // Deleting only the document leaves its folder standing; the other delete row removes
            // the folder as well.
            QCOMPARE(QFileInfo::exists(path(QStringLiteral("notes"))), changed != u"notes");
            return;
        }
        const QString to = path(newPath);
        // Passed as a function and not as a running task, so that moveKeepingOpenFile decides when
        // the move begins and can have the waiting text written first.
        std::function<QCoro::Task<QString>()> move = [this, from, to] {
            return fixture->files().moveFileEntity(from, to);
        };
        QVERIFY(awaitTask(moveKeepingOpenFile(panel, from, std::move(move))));
        QCOMPARE(panel->currentFile(), path(openAfter));
        QVERIFY(!QFileInfo::exists(from));
        // True for notes/doc.md itself and for the folder notes, false for a.txt, so only the row
        // that renames another file ends here.
        if (!isSameOrInside(path(QStringLiteral("notes/doc.md")), from)) {
            // A change elsewhere leaves the editor and its typing alone.
            QCOMPARE(panel->currentView(), editor.data());
            QVERIFY(editor->hasUnsavedChanges());
            return;
        }
        // Only the file is compared, not the pointer, so the panel may keep its editor or make a
        // new one.
        QCOMPARE(qobject_cast<MEditor *>(panel->currentView())->file(), path(openAfter));
        // The typed text was never saved by the test, so finding it here shows that it was written
        // along with the move.
        QCOMPARE(contentOf(path(openAfter)), QByteArray("# Doc\ntyped"));
        // Time for a late write that must not come: nothing is written back at the old place.
        QTest::qWait(50);
        QCOMPARE(QFileInfo::exists(from), false);
    }

    // A rounded box on containerColor1, 8 px in from the right, its corners clipping the view.
    void drawsARoundedClippedBoxWithARightMargin()
    {
        const QColor box = customColors().containerColor1;
        const QImage empty = window->grab().toImage();
        // The panel is a direct child of the window, so its geometry can be used as coordinates in
        // the grab.
        const QRect panelRect = panel->geometry();
        QCOMPARE(QColor(empty.pixel(panelRect.center())), box);
        // In a window 600 wide, right() is 599. Column 596 therefore lies in the 8 pixel margin
        // and shows the window, while column 589, checked next, lies inside the box.
        QCOMPARE(QColor(empty.pixel(panelRect.right() - 3, panelRect.center().y())), kWindowColour);
        QCOMPARE(QColor(empty.pixel(panelRect.right() - ContentPanel::kRightMargin - 2, panelRect.center().y())), box);
        // The outermost corner pixel lies outside the rounding, so the window shows through.
        QCOMPARE(QColor(empty.pixel(panelRect.topLeft())), kWindowColour);

        // The text editor fills its whole area; the box's corners still cut it.
        panel->loadContent(path(QStringLiteral("a.txt")));
        const QImage editing = window->grab().toImage();
        const QColor editor = customColors().containerColor;
        // If the two colours were equal, the checks below could not tell the editor from the box
        // behind it.
        QVERIFY(editor != box);
        QCOMPARE(QColor(editing.pixel(panelRect.left() + 20, panelRect.top() + 4)), editor);
        QCOMPARE(QColor(editing.pixel(panelRect.topLeft())), kWindowColour);
        // With right() at 599 this is column 591, the last one of the box. Its corner pixel is cut
        // away, but eight pixels further in and down, at column 583, the editor shows.
        const QPoint topRight(panelRect.right() - ContentPanel::kRightMargin, panelRect.top());
        QCOMPARE(QColor(editing.pixel(topRight)), kWindowColour);
        QCOMPARE(QColor(editing.pixel(topRight + QPoint(-8, 8))), editor);
    }

    // Opening a file and focusing the panel puts the caret in the view's text (the new-note field
    // of a note stream); Ctrl+F then finds in the text of the editors that show text, and does
    // nothing in the others.
    void caretAndFindInTheOpenFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caretField");
        QTest::addColumn<bool>("findable");
        QTest::newRow("markdown") << "notes.md"
                                  << "markupField" << true;
        QTest::newRow("text") << "notes.txt"
                              << "textField" << true;
        QTest::newRow("test") << "notes.test"
                              << "markdownField" << true;
        // Has a field for the caret but nothing to find in, so the two columns are independent of
        // each other.
        QTest::newRow("note stream") << "notes.yaml"
                                     << "newNoteField" << false;
        // The empty name skips the focus check, as an image has no text field.
        QTest::newRow("image") << "photo.PNG"
                               << "" << false;
    }
    void caretAndFindInTheOpenFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, caretField);
        QFETCH(bool, findable);
        // The picture was already written by init and must not be replaced with text.
        if (!name.startsWith(u"photo"))
            writeBytes(path(name), name.endsWith(u".yaml") ? QByteArray("- text: one\n")
                                                           : QByteArray("One two one\nthree ONE four"));
        // focusWidget() gives a widget only while one of the application's windows is active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        panel->loadContent(path(name));
        panel->focusEditor();
        if (!caretField.isEmpty())
            QTRY_COMPARE(focusedName(), caretField);
        QCOMPARE(panel->canFind(), findable);

        FindBar *bar = panel->findBar();
        // Sent to the window and not to a field, so the same step works whichever widget has the
        // focus.
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        if (!findable) {
            // Time for a bar that must not show.
            QTest::qWait(20);
            QVERIFY(!bar->isVisible());
            return;
        }
        QTRY_VERIFY(bar->isVisible());
        auto *findField = bar->findChild<QLineEdit *>(QStringLiteral("findField"));
        QCOMPARE(QApplication::focusWidget(), findField);
        auto *text = panel->currentView()->findChild<QPlainTextEdit *>(caretField);
        // Gives the selection as text@start. In the text written above, the three matches begin at
        // 0, 8 and 18, with the line break counted as one character at 11.
        const auto selected = [&] {
            const QTextCursor cursor = text->textCursor();
            return QStringLiteral("%1@%2").arg(cursor.selectedText()).arg(cursor.selectionStart());
        };
        const auto count = [&] { return bar->findChild<QLabel *>(QStringLiteral("findCount"))->text(); };
        // Case is ignored; Enter goes on, wrapping round; Shift+Enter and the buttons go either way.
        QTest::keyClicks(findField, QStringLiteral("one"));
        // The search runs while the word is still being typed, yet it must end on the first match:
        // another letter does not move on to the next one.
        QCOMPARE(count(), QStringLiteral("1 of 3"));
        QCOMPARE(selected(), QStringLiteral("One@0"));
        QTest::keyClick(findField, Qt::Key_Return);
        QCOMPARE(count(), QStringLiteral("2 of 3"));
        QCOMPARE(selected(), QStringLiteral("one@8"));
        // From the second match, two presses go to the third and wrap round to the first.
        // Shift+Enter then wraps backwards from the first to the third, at 18.
        QTest::keyClick(findField, Qt::Key_Return);
        QTest::keyClick(findField, Qt::Key_Return);
        QCOMPARE(count(), QStringLiteral("1 of 3"));
        QTest::keyClick(findField, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(selected(), QStringLiteral("ONE@18"));
        QTest::mouseClick(bar->findChild<QToolButton *>(QStringLiteral("findPrevious")), Qt::LeftButton);
        QCOMPARE(count(), QStringLiteral("2 of 3"));
        QTest::mouseClick(bar->findChild<QToolButton *>(QStringLiteral("findNext")), Qt::LeftButton);
        QCOMPARE(count(), QStringLiteral("3 of 3"));
        // The field now holds "onex", which occurs nowhere. Taking the letter off again must bring
        // back the third match, as the check after Escape shows.
        QTest::keyClicks(findField, QStringLiteral("x"));
        QCOMPARE(count(), QStringLiteral("No matches"));
        QTest::keyClick(findField, Qt::Key_Backspace);

        // Escape closes the bar and leaves the caret on the match, in the text.
        QTest::keyClick(findField, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), text);
        QCOMPARE(selected(), QStringLiteral("ONE@18"));
        // Searching only moves the selection, so the file keeps its exact bytes.
        QCOMPARE(contentOf(path(name)), QByteArray("One two one\nthree ONE four"));
    }
};

// Widgets, focus and grabs need a full QApplication, which this macro creates before it runs the
// slots.
QTEST_MAIN(TestContentPanel)
#include "tst_ContentPanel.moc"
