/*
 * Drives the shared context-menu entry lists for files, folders and new items through a pop-up
 * menu and its dialogs, and checks what ends up on disk. QtTest calls init and cleanup around each
 * test function and each data row, so a row starts with a fresh workspace, window and zeroed
 * counters. A typical test builds a list with itemsFor or one of its helpers, picks an entry with
 * choose, waits for a dialog with openDialog and answers it. The callbacks handed to the lists
 * bump the shared counters changes, deletes and renames, which tell a finished operation from one
 * that was refused or cancelled. Work that may finish later is polled with the QTRY macros, while
 * things that must not happen get a short fixed wait first.
 */
#include "FileBytes.h"
#include "PanelFixture.h"
#include "ui/editors/NoteStreamEditor.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/PanelMenuHooks.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/widgets/BoolDialog.h"
#include "ui/widgets/CommonContextMenuItems.h"
#include "ui/widgets/ContextMenu.h"
#include "ui/widgets/FileSystemDialog.h"
#include "ui/widgets/FolderChoiceDialog.h"
#include "ui/widgets/NameClashDialog.h"
#include "ui/widgets/UnsavedChangesDialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// The shared entry lists run against real files in a temporary workspace, chosen with the
// pointer from the real pop-up menu, answering the real dialogs.
class TestContextMenu : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    // Parent of the panels and the root under which openDialog searches. Declared after the
    // fixture, so it is also destroyed before it, in the same order as in cleanup.
    std::unique_ptr<QWidget> window;
    ConnectedPanels panels;
    // Shortcut to panels.workspace, set in init. It does not own the panel and is valid only until
    // cleanup destroys the window.
    WorkspacePanel *panel = nullptr;
    QString workspace;
    // The three counters count callback runs, not files: a paste of three entries still adds one
    // to changes. They add up within a test, so a second operation is expected to bring the count
    // to 2.
    int changes = 0;
    int deletes = 0;
    int renames = 0;
    QList<QUrl> openedUrls;

    // An empty relative path gives the workspace folder with a trailing slash, which is how the
    // "new items" rows name the root.
    QString path(const QString &relative) const { return workspace + u'/' + relative; }

    // Every path below the workspace, relative, sorted, with its content for files.
    QStringList snapshot() const
    {
        // A folder gives just its relative path, a file gives "name=content". Comparing two
        // snapshots therefore reveals entries that were added, removed or renamed as well as files
        // whose content was overwritten.
        QStringList lines;
        // Hidden entries are included, so a dot file left behind by an operation would also break
        // a comparison.
        QDirIterator it(workspace, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            QString line = QDir(workspace).relativeFilePath(it.filePath());
            if (it.fileInfo().isFile()) {
                QFile file(it.filePath());
                file.open(QIODevice::ReadOnly);
                line += u'=' + QString::fromUtf8(file.readAll());
            }
            lines << line;
        }
        // QDirIterator promises no order, so without the sort two snapshots of the same tree could
        // differ.
        lines.sort();
        return lines;
    }

    // Global coordinates, because the menu is a window of its own and its position is later
    // compared with this point as it stands.
    QPoint menuPosition() const { return window->mapToGlobal(QPoint(40, 40)); }

    // Takes a path relative to the workspace: "docs/inner.txt" passes "inner.txt" as the display
    // name and the absolute path as the target. The callbacks capture this, and their order
    // matters, as the three have the same shape: change, delete, rename.
    QList<ContextMenuItem> fileItems(const QString &relative)
    {
        return CommonContextMenuItems::getFileOperationMenuItems(
            window.get(), panelMenuHooks(*panels.workspace, *panels.content), QFileInfo(relative).fileName(),
            path(relative), [this] { ++changes; }, [this] { ++deletes; }, [this] { ++renames; });
    }
    // The folder must be given without a trailing slash, since QFileInfo("docs/").fileName() is
    // empty and the delete label would lose its name.
    QList<ContextMenuItem> folderItems(const QString &relative)
    {
        return CommonContextMenuItems::getFolderOperationMenuItems(
            window.get(), panelMenuHooks(*panels.workspace, *panels.content), QFileInfo(relative).fileName(),
            path(relative), [this] { ++changes; }, [this] { ++deletes; }, [this] { ++renames; });
    }
    // Takes one callback, as nothing in this list deletes or renames, and expects the folder path
    // last, after the callback.
    QList<ContextMenuItem> newItems(const QString &relativeFolder)
    {
        return CommonContextMenuItems::getNewItemMenuItems(
            window.get(), panelMenuHooks(*panels.workspace, *panels.content), [this] { ++changes; },
            path(relativeFolder));
    }
    // Lets a data row pick its list by a word. Anything other than "file" or "folder" falls
    // through to the new-item list, for which the target is the folder to create in.
    QList<ContextMenuItem> itemsFor(const QString &menu, const QString &target)
    {
        if (menu == u"file")
            return fileItems(target);
        if (menu == u"folder")
            return folderItems(target);
        return newItems(target);
    }

    // Shows the menu and clicks the entry with the given label. It reports failure through its
    // result because QVERIFY can only leave a function that returns void; callers wrap the call in
    // QVERIFY, so a missing menu stops the test there.
    bool choose(const QList<ContextMenuItem> &items, const QString &label)
    {
        ContextMenu::show(window.get(), menuPosition(), items);
        // The wait runs the event loop, which gives the menu time to appear before an entry is
        // looked for.
        if (!QTest::qWaitFor([] { return shownContextMenu() != nullptr; }))
            return false;
        return chooseMenuEntry(label);
    }

    // Waits for an open dialog of the given type below the window, or returns null when the wait
    // runs out. Callers that use the result directly check it first, so a missing dialog fails the
    // test instead of crashing it.
    template <typename Dialog> Dialog *openDialog()
    {
        Dialog *dialog = nullptr;
        (void)QTest::qWaitFor([&] {
            // Looked up afresh on each poll: the dialog may not exist yet, and a closed one still
            // waiting for its deletion may be found before the next one opens. Testing isOpen
            // keeps such a leftover from being taken for the new question.
            dialog = window->findChild<Dialog *>();
            return dialog && dialog->isOpen();
        });
        // The state is read again here because the wait may have timed out with a closed dialog in
        // hand.
        return dialog && dialog->isOpen() ? dialog : nullptr;
    }

    // Types a name into the open name dialog and presses OK.
    bool answerName(const QString &name)
    {
        // The result only says that a dialog was there to answer. Whether the name was accepted is
        // for the caller to check, by way of the files, the counters or the snack bar.
        auto *dialog = openDialog<FileSystemDialog>();
        if (!dialog)
            return false;
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("nameField"));
        // Typing replaces a selection, so a name already in the field does not end up mixed with
        // the new one.
        field->selectAll();
        QTest::keyClicks(field, name);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        return true;
    }

public slots:
    // Stands in for the desktop when a test opens a file URL.
    void openUrl(const QUrl &url) { openedUrls << url; }

private slots:
    void initTestCase()
    {
        // No desktop session bus: the system file manager is reached the plain way.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    }

    // Runs before each test function and before each of its data rows. The test object itself
    // lives on between them, which is why everything a test may have changed is set again here.
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        // Names ending in a slash become empty folders. The fixture writes each file's own
        // absolute path into it as content, which the duplicate test relies on.
        workspace = fixture->makeWorkspace(QStringLiteral("home"),
                                           {QStringLiteral("bravo.md"), QStringLiteral("alpha.md"),
                                            QStringLiteral("report.txt"), QStringLiteral("docs/inner.txt"),
                                            QStringLiteral("empty/")});
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        panels = fixture->makePanels(window.get());
        panel = panels.workspace;
        panel->loadWorkSpaceFolders(workspace);
        window->show();
        // Keyboard input and focus checks need an active window, so a test does not start until
        // the window has become active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Zeroed last, once the workspace is loaded and the window is up, so that the counts start
        // from nothing for the row about to run.
        changes = deletes = renames = 0;
        openedUrls.clear();
    }

    // Also runs after a failed check has left a test early, and after tests that end with their
    // menu still showing. The menu is closed first because an open pop-up would otherwise still be
    // found by shownContextMenu in the next test.
    void cleanup()
    {
        if (QMenu *menu = shownContextMenu())
            menu->close();
        // The window takes the panels with it, so it must go while the fixture that made them
        // still exists.
        window.reset();
        fixture.reset();
    }

    // An empty label stands for a divider. The order is part of the check; note that "New folder"
    // and "New noteStream" change places between the new-item list and the file list.
    void menusListTheirEntriesInOrder_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("new items") << "new"
                                   << "" << QStringList{"New note", "New text file", "New noteStream", "New folder",
                                                        "",         "Paste"};
        // Nineteen lines counting the four dividers. Other tests here address them by position:
        // index 4 is the first divider and index 18 the delete entry, so an inserted entry means
        // changing those numbers too.
        QTest::newRow("file")
            << "file"
            << "bravo.md"
            << QStringList{"New note",        "New text file", "New folder", "New noteStream",        "", "Copy",
                           "Paste",           "Duplicate",     "Move",       "Show system location",  "", "Bookmark",
                           "Rename",          "Merge",         "",           "Protect with password", "", "Archive",
                           "Delete: bravo.md"};
        QTest::newRow("folder") << "folder"
                                << "docs" << QStringList{"Copy to clipboard",
                                                         "Paste",
                                                         "Duplicate",
                                                         "Move",
                                                         "Show system location",
                                                         "",
                                                         "Bookmark",
                                                         "Rename",
                                                         "",
                                                         "Protect with password",
                                                         "",
                                                         "Archive",
                                                         "Delete: docs"};
    }
    // Checks the list twice: as the builder returns it, then as the menu displays it. The first
    // comparison tells a wrong list apart from a menu that shows a correct list wrongly.
    void menusListTheirEntriesInOrder()
    {
        QFETCH(QString, menu);
        QFETCH(QString, target);
        QFETCH(QStringList, labels);
        const QList<ContextMenuItem> items = itemsFor(menu, target);
        QStringList shown;
        for (const ContextMenuItem &item : items)
            shown << item.label;
        // A divider carries an empty label, so the entry list can be compared with the expected
        // labels without treating dividers apart.
        QCOMPARE(shown, labels);

        // The shown menu has one line per entry, dividers as separators.
        ContextMenu::show(window.get(), menuPosition(), items);
        QTRY_VERIFY(shownContextMenu());
        QCOMPARE(menuLabels(shownContextMenu()), labels);
    }

    // What a right-click on a file row shows: the file's 19 lines, the caller's divider and
    // "Open As:", with 24 px lines, 1 px dividers and the container colour behind them.
    void fileMenuAsTheTreeShowsIt()
    {
        QList<ContextMenuItem> items = fileItems(QStringLiteral("bravo.md"));
        // Guards the positions used below: with 19 entries of its own, the added divider lands at
        // index 19 and "Open As:" at index 20, 21 lines in all.
        QCOMPARE(items.size(), 19);
        items << ContextMenuDivider() << ContextMenuItem{QStringLiteral("Open As:"), [] {}};
        const QPoint at = menuPosition();
        ContextMenu::show(window.get(), at, items);
        QTRY_VERIFY(shownContextMenu());
        QMenu *menu = shownContextMenu();
        QTRY_VERIFY(menu->isVisible());
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), 21);
        QVERIFY(actions.at(19)->isSeparator());
        QCOMPARE(actions.at(20)->text(), QStringLiteral("Open As:"));
        // The menu has to fit on the screen from this point, since a pop-up that does not fit is
        // moved and would no longer sit at the requested place.
        QCOMPARE(menu->pos(), at);

        for (QAction *action : actions)
            QCOMPARE(menu->actionGeometry(action).height(), action->isSeparator() ? 1 : 24);
        // The picture is read with widget coordinates, which match its pixels at a device pixel
        // ratio of 1.
        const QImage image = menu->grab().toImage();
        const QRect first = menu->actionGeometry(actions.first());
        // Sampled 4 px in from the right end of the first line at half its height, where the short
        // label "New note" does not reach, so the pixel shows bare background.
        QCOMPARE(QColor(image.pixel(first.right() - 4, first.center().y())), customColors().containerColor);
        // The text starts 16 px in from the menu's edge, after the 1 px border.
        int firstInk = -1;
        // Scans the first line column by column from the left, each column from top to bottom. The
        // break leaves the inner loop, and the outer one then stops because firstInk is no longer
        // negative. The first light pixel counts as text, which presumes light letters on a dark
        // container.
        for (int x = 0; x < first.width() && firstInk < 0; ++x)
            for (int y = first.top(); y <= first.bottom(); ++y)
                if (QColor(image.pixel(first.left() + x, y)).lightness() > 128) {
                    firstInk = x;
                    break;
                }
        // If no light pixel is found, firstInk stays -1 and fails the check. The 3 px above 16
        // leave room for the blank space in front of the letter itself.
        QVERIFY2(firstInk >= 16 && firstInk <= 19, qPrintable(QString::number(firstInk)));
        // A divider is a 1 px rule in on-surface at alpha 40 over the container colour.
        const QRect divider = menu->actionGeometry(actions.at(4));
        // The exact blend is not pinned down, only that the rule is visible yet faint. At alpha 40
        // of 255 a colour can shift by at most 255 * 40 / 255 = 40 steps of lightness, so the
        // limit of 60 passes such a rule and stops one drawn in a strong, opaque colour.
        const QColor rule = image.pixel(divider.center());
        QVERIFY(rule != customColors().containerColor);
        QVERIFY(qAbs(rule.lightness() - customColors().containerColor.lightness()) < 60);
        // Kept for looking at by eye; no check depends on the picture being written.
        menu->grab().save(QStringLiteral("/tmp/nimbrel-context-menu.png"));
    }

    // As a user does it: a right-click on the file's row in the workspace tree, "Duplicate", and
    // the copy shows in the tree.
    void duplicateFromTheWorkspaceTree()
    {
        // Gives the panel enough room for the file's row to be laid out, as the click position is
        // taken from the row's rectangle.
        panel->resize(300, 560);
        FileTreeView *tree = panel->body()->tree();
        const QString bravo = path(QStringLiteral("bravo.md"));
        // The model may still be filling after the workspace was loaded. Without this wait the
        // index could be invalid and the rectangle below empty.
        QTRY_VERIFY(tree->treeModel()->indexForPath(bravo).isValid());
        const QPoint at = tree->visualRect(tree->treeModel()->indexForPath(bravo)).center();
        // visualRect answers in viewport coordinates, so the event goes to the viewport rather
        // than the tree, with the same point translated for the global position.
        QContextMenuEvent right(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &right);
        QTRY_VERIFY(shownContextMenu());
        const QStringList labels = menuLabels(shownContextMenu());
        // The tree adds its own two lines, a divider and "Open As:", to the 19 of the file list:
        // 19 + 2 = 21.
        QCOMPARE(labels.size(), 21);
        QCOMPARE(labels.mid(19), (QStringList{QString(), QStringLiteral("Open As:")}));
        QCOMPARE(labels.at(18), QStringLiteral("Delete: bravo.md"));

        QVERIFY(chooseMenuEntry(QStringLiteral("Duplicate")));
        QTRY_VERIFY(QFileInfo::exists(path(QStringLiteral("bravo_copy.md"))));
        // A separate wait, since the copy being on disk does not mean that the tree has already
        // picked it up.
        QTRY_VERIFY(tree->treeModel()->indexForPath(path(QStringLiteral("bravo_copy.md"))).isValid());
    }

    // Calls the entry lists directly, without the tree, so that the callback can be counted. The
    // suffix goes before the extension for a file (bravo_copy.md) and at the end for a folder
    // (docs_copy).
    void duplicateCreatesCopyBesideTheFile()
    {
        QVERIFY(choose(fileItems(QStringLiteral("bravo.md")), QStringLiteral("Duplicate")));
        QTRY_VERIFY(QFileInfo::exists(path(QStringLiteral("bravo_copy.md"))));
        // Polled even though the copy exists already, because the callback may run after the file
        // has appeared.
        QTRY_COMPARE(changes, 1);
        QVERIFY(!shownContextMenu());
        QCOMPARE(panel->currentWorkspace(), workspace);
        QFile copy(path(QStringLiteral("bravo_copy.md")));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The fixture filled bravo.md with its own path, so the copy must still hold the path of
        // the original and not that of bravo_copy.md.
        QCOMPARE(copy.readAll(), path(QStringLiteral("bravo.md")).toUtf8());

        // A folder is duplicated with what it holds.
        QVERIFY(choose(folderItems(QStringLiteral("docs")), QStringLiteral("Duplicate")));
        QTRY_VERIFY(QFileInfo::exists(path(QStringLiteral("docs_copy/inner.txt"))));
        // The count goes on from the first duplicate, hence 2 and not 1.
        QTRY_COMPARE(changes, 2);
    }

    // Entries with no behaviour yet are greyed out: choosing them does nothing.
    void entriesWithoutActionAreGreyed_data()
    {
        // The greyed labels are listed in menu order, as the test compares the lists position by
        // position. The empty row says that the new-item list has no disabled entry.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("greyed");
        QTest::newRow("file") << "file" << QStringList{"Bookmark", "Merge", "Protect with password", "Archive"};
        QTest::newRow("folder") << "folder" << QStringList{"Bookmark", "Protect with password", "Archive"};
        QTest::newRow("new items") << "new" << QStringList{};
    }
    void entriesWithoutActionAreGreyed()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, greyed);
        const QString target = menu == u"file"     ? QStringLiteral("bravo.md")
                               : menu == u"folder" ? QStringLiteral("docs")
                                                   : QString();
        ContextMenu::show(window.get(), menuPosition(), itemsFor(menu, target));
        QTRY_VERIFY(shownContextMenu());
        QStringList disabled;
        // Separators are left out so that only entries with a label can enter the list.
        for (QAction *action : shownContextMenu()->actions())
            if (!action->isSeparator() && !action->isEnabled())
                disabled << action->text();
        QCOMPARE(disabled, greyed);
        shownContextMenu()->close();
        // Closing the menu without a choice must run no callback. One sum covers the three
        // counters, since they only count upwards and cannot cancel each other out.
        QCOMPARE(changes + deletes + renames, 0);
    }

    // "Move" asks for a folder of the workspace (never the moved folder or one inside it) and
    // moves the entry there.
    void moveAsksForATargetFolder_data()
    {
        // offered is the complete list in display order, with the workspace root first under its
        // folder name "home". An empty chosen means that the dialog is dismissed, and movedTo is
        // then the unchanged place of the file.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("movedTo");
        QTest::newRow("file into a folder") << "file"
                                            << "report.txt" << QStringList{"home", "docs", "empty"} << "docs"
                                            << "docs/report.txt";
        // The file's present folder, docs, is still offered. Only a moved folder is left out of
        // its own list, as the next row shows.
        QTest::newRow("file up to the root") << "file"
                                             << "docs/inner.txt" << QStringList{"home", "docs", "empty"} << "home"
                                             << "inner.txt";
        // Names a file inside the moved folder as the result, so the row also proves that the
        // content travels along.
        QTest::newRow("folder, not into itself") << "folder"
                                                 << "docs" << QStringList{"home", "empty"} << "empty"
                                                 << "empty/docs/inner.txt";
        QTest::newRow("cancelled") << "file"
                                   << "report.txt" << QStringList{"home", "docs", "empty"} << ""
                                   << "report.txt";
    }
    void moveAsksForATargetFolder()
    {
        QFETCH(QString, menu);
        QFETCH(QString, target);
        QFETCH(QStringList, offered);
        QFETCH(QString, chosen);
        QFETCH(QString, movedTo);
        QVERIFY(choose(itemsFor(menu, target), QStringLiteral("Move")));
        auto *dialog = openDialog<FolderChoiceDialog>();
        QVERIFY(dialog);
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("folderList"));
        QStringList shown;
        for (int row = 0; row < list->count(); ++row)
            shown << list->item(row)->text();
        // Besides checking what is offered, this guards the key loop further down, which could not
        // end if the chosen folder were not in the list.
        QCOMPARE(shown, offered);
        // (The offscreen platform leaves the window inactive once the menu has closed.)
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        if (chosen.isEmpty()) {
            QTest::keyClick(list, Qt::Key_Escape);
            // Waits for the dialog to be destroyed and not merely closed, so that whatever its
            // closing sets off has begun before the short wait.
            QTRY_VERIFY(!window->findChild<FolderChoiceDialog *>());
            // Time for a move that must not come.
            QTest::qWait(20);
            QVERIFY(QFileInfo::exists(path(movedTo)));
            QCOMPARE(changes, 0);
            return;
        }
        // With the keyboard, as the list has the focus: down to the folder, then Enter.
        QTRY_COMPARE(QApplication::focusWidget(), list);
        // Moves downwards only, so the list must start on a row at or above the chosen one. From
        // "home" one press reaches "docs", and a choice of "home" itself needs no press at all.
        while (list->currentItem()->text() != chosen)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(QFileInfo::exists(path(movedTo)));
        // Tells a move from a copy: the entry must have left its old place by the time it exists
        // at the new one.
        QVERIFY(!QFileInfo::exists(path(target)));
        QTRY_COMPARE(changes, 1);
    }

    // "Show system location" opens the folder holding the entry (no desktop file manager
    // answers on the bus here).
    void showSystemLocationOpensTheContainingFolder()
    {
        // Qt calls the handler by slot name through the meta-object, so openUrl has to remain a
        // slot with exactly this name. The handler applies to the whole process, which is why it
        // is removed again below.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        const QStringList before = snapshot();
        QVERIFY(choose(fileItems(QStringLiteral("docs/inner.txt")), QStringLiteral("Show system location")));
        QTRY_COMPARE(openedUrls, (QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("docs")))}));
        QVERIFY(choose(folderItems(QStringLiteral("docs")), QStringLiteral("Show system location")));
        QTRY_COMPARE(openedUrls.size(), 2);
        // For a folder the parent is opened, not the folder itself: docs lies directly in the
        // workspace, so the workspace is shown.
        QCOMPARE(openedUrls.last(), QUrl::fromLocalFile(workspace));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(snapshot(), before);
    }

    // Deleting asks first, starting on the answer that keeps the file, and moves it to the
    // trash; where there is no trash the user is asked again, told the delete is for good.
    void deleteAsksFirst_data()
    {
        // The number of answers is the number of questions expected. With a trash there is one;
        // without it a first "yes" leads to a second question, and the entry goes only if that one
        // gets a "yes" as well.
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("hasTrash");
        QTest::addColumn<QStringList>("answers"); // one per question, in order
        QTest::addColumn<bool>("deleted");
        QTest::newRow("file, yes") << "bravo.md" << true << QStringList{"yes"} << true;
        QTest::newRow("file, cancel") << "bravo.md" << true << QStringList{"cancel"} << false;
        QTest::newRow("file, dismissed") << "bravo.md" << true << QStringList{"escape"} << false;
        QTest::newRow("file, enter keeps it") << "bravo.md" << true << QStringList{"enter"} << false;
        // Tab moves the focus from the cancel button to the yes button, so Enter now confirms,
        // whereas Enter alone keeps the file.
        QTest::newRow("file, tab to yes and enter") << "bravo.md" << true << QStringList{"tab enter"} << true;
        QTest::newRow("folder with content, yes") << "docs" << true << QStringList{"yes"} << true;
        QTest::newRow("folder, cancel") << "docs" << true << QStringList{"cancel"} << false;
        QTest::newRow("no trash, deleted for good") << "docs" << false << QStringList{"yes", "yes"} << true;
        QTest::newRow("no trash, enter keeps it") << "bravo.md" << false << QStringList{"yes", "enter"} << false;
        QTest::newRow("no trash, cancel") << "bravo.md" << false << QStringList{"yes", "cancel"} << false;
    }
    void deleteAsksFirst()
    {
        QFETCH(QString, target);
        QFETCH(bool, hasTrash);
        QFETCH(QStringList, answers);
        QFETCH(bool, deleted);
        // Must happen before the entry is chosen, so that the delete already finds the trash
        // unavailable.
        if (!hasTrash)
            fixture->trash.block();
        // The kind of list is read from the disk, which spares the rows a menu column.
        const bool isFolder = QFileInfo(path(target)).isDir();
        const QList<ContextMenuItem> items = isFolder ? folderItems(target) : fileItems(target);
        QVERIFY(choose(items, QStringLiteral("Delete: ") + target));

        // Indexed by the number of the question: the first text belongs to the plain question, the
        // second to the one asked when there is no trash. A row may therefore list at most two
        // answers.
        const QStringList messages{QStringLiteral("It will be moved to the trash."),
                                   QStringLiteral("There is no trash for it here: it will be deleted permanently "
                                                  "and cannot be brought back.")};
        for (qsizetype question = 0; question < answers.size(); ++question) {
            // The dialog may be deleted while events run after an answer. QPointer then turns
            // null, where a plain pointer would dangle in the wait at the end of the loop.
            QPointer<BoolDialog> dialog = openDialog<BoolDialog>();
            QVERIFY(dialog);
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(),
                     QStringLiteral("delete \"%1\"?").arg(target));
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("messageLabel"))->text(), messages.at(question));
            // Nothing is gone while a question is open.
            QVERIFY(QFileInfo::exists(path(target)));
            const QString answer = answers.at(question);
            // The question starts on the answer that keeps the file. (The offscreen platform
            // leaves the window inactive once the menu has closed; a desktop gives it back.)
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
            // Polled because the focus may settle a little after the window has become active. The
            // keyboard answers below go to whichever widget has the focus, so they depend on this
            // as well.
            QTRY_COMPARE(QApplication::focusWidget(), dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")));
            if (answer == u"yes")
                QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
            else if (answer == u"cancel")
                QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
            else if (answer == u"escape")
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            else {
                // "tab enter" sends Tab and then Return, while "enter" skips the Tab and sends
                // Return to the cancel button.
                if (answer.startsWith(u"tab"))
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            }
            QTRY_VERIFY(!dialog || !dialog->isOpen());
        }

        // Catches a question beyond those listed in the row, since such a dialog would still be a
        // child of the window.
        QTRY_VERIFY(!window->findChild<BoolDialog *>());
        QTRY_COMPARE(QFileInfo::exists(path(target)), !deleted);
        // Time for a second delete that must not come.
        QTest::qWait(20);
        QCOMPARE(deletes, deleted ? 1 : 0);
        // Only a delete that had a trash leaves the entry there. A permanent delete must not, and
        // neither must a cancelled one.
        QCOMPARE(QFileInfo::exists(fixture->trash.trashed(target)), deleted && hasTrash);
        // A neighbour that is no row's target must survive, so a delete that reaches too far is
        // noticed.
        QCOMPARE(QFileInfo::exists(path(QStringLiteral("report.txt"))), true);
    }

    // error doubles as the switch between the two outcomes: empty means that the rename succeeds
    // and result is checked, otherwise it is the name the message must contain and result is not
    // used. The typed name has no extension, so "alpha" for bravo.md clashes with alpha.md.
    void rename_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::newRow("file keeps its type's extension") << "file"
                                                         << "report.txt"
                                                         << "summary"
                                                         << "summary.txt"
                                                         << "";
        QTest::newRow("folder") << "folder"
                                << "docs"
                                << "papers"
                                << "papers"
                                << "";
        QTest::newRow("file onto a taken name") << "file"
                                                << "bravo.md"
                                                << "alpha"
                                                << ""
                                                << "alpha.md";
        QTest::newRow("folder onto a taken name") << "folder"
                                                  << "empty"
                                                  << "docs"
                                                  << ""
                                                  << "docs";
    }
    void rename()
    {
        QFETCH(QString, menu);
        QFETCH(QString, target);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(QString, error);
        // The spy records from its creation on, so it has to exist before the entry is chosen.
        QSignalSpy snackBars(&fixture->files(), &FileManager::snackBarRequested);
        const QStringList before = snapshot();
        QVERIFY(choose(itemsFor(menu, target), QStringLiteral("Rename")));
        auto *dialog = openDialog<FileSystemDialog>();
        QVERIFY(dialog);
        // The type choice belongs to renaming files; a folder has no type to choose.
        QCOMPARE(dialog->hasFileTypeChoice(), menu == u"file");
        QVERIFY(answerName(typed));

        if (error.isEmpty()) {
            QTRY_VERIFY(QFileInfo::exists(path(result)));
            QVERIFY(!QFileInfo::exists(path(target)));
            // Checked along with the empty snack bar list below, so a rename that works but also
            // reports an error does not pass.
            QTRY_COMPARE(renames, 1);
            QCOMPARE(snackBars.count(), 0);
            return;
        }
        // Refused: a red snack bar names the taken path, and nothing is overwritten.
        QTRY_COMPARE(snackBars.count(), 1);
        // The signal carries the message first and the error flag second. Only the start of the
        // text and the taken name are checked, which leaves the wording between them free.
        const QString message = snackBars.at(0).at(0).toString();
        QVERIFY2(message.startsWith(QStringLiteral("Error renaming item: ")), qPrintable(message));
        QVERIFY2(message.contains(error), qPrintable(message));
        QCOMPARE(snackBars.at(0).at(1).toBool(), true);
        QCOMPARE(snapshot(), before);
        QCOMPARE(renames, 0);
    }

    // A trailing slash in created means that a folder is expected. The extension is added unless
    // the typed name already ends in it, whatever the case: "a.md" and "b.MD" stay as they are,
    // while "a.txt" as a note becomes "a.txt.md". In the file menu the new entry goes beside the
    // file.
    void newEntriesCreateInTheirFolder_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("created");
        QTest::newRow("note typed with .md gets it once") << "new"
                                                          << ""
                                                          << "New note"
                                                          << "Note name"
                                                          << "a.md"
                                                          << "a.md";
        QTest::newRow("note stream typed with .yaml gets it once") << "new"
                                                                   << ""
                                                                   << "New noteStream"
                                                                   << "NoteStream name"
                                                                   << "s.yaml"
                                                                   << "s.yaml";
        QTest::newRow("note typed with .MD gets no other") << "new"
                                                           << ""
                                                           << "New note"
                                                           << "Note name"
                                                           << "b.MD"
                                                           << "b.MD";
        QTest::newRow("note typed with another extension gets .md") << "new"
                                                                    << ""
                                                                    << "New note"
                                                                    << "Note name"
                                                                    << "a.txt"
                                                                    << "a.txt.md";
        QTest::newRow("noteStream gets .yaml") << "new"
                                               << "empty"
                                               << "New noteStream"
                                               << "NoteStream name"
                                               << "stream"
                                               << "empty/stream.yaml";
        QTest::newRow("folder") << "new"
                                << ""
                                << "New folder"
                                << "Folder Name"
                                << "ideas"
                                << "ideas/";
        QTest::newRow("text file gets .txt") << "new"
                                             << ""
                                             << "New text file"
                                             << "Text file name"
                                             << "plain"
                                             << "plain.txt";
        QTest::newRow("note beside a file") << "file"
                                            << "docs/inner.txt"
                                            << "New note"
                                            << "Note name"
                                            << "plan"
                                            << "docs/plan.md";
        QTest::newRow("folder beside a file") << "file"
                                              << "docs/inner.txt"
                                              << "New folder"
                                              << "Folder Name"
                                              << "sub"
                                              << "docs/sub/";
    }
    void newEntriesCreateInTheirFolder()
    {
        QFETCH(QString, menu);
        QFETCH(QString, target);
        QFETCH(QString, label);
        QFETCH(QString, title);
        QFETCH(QString, typed);
        QFETCH(QString, created);
        QVERIFY(choose(itemsFor(menu, target), label));
        auto *dialog = openDialog<FileSystemDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), title);
        // The chosen menu entry has already settled the type, so the dialog has no choice to
        // offer.
        QVERIFY(!dialog->hasFileTypeChoice());
        QVERIFY(answerName(typed));
        // The callback is awaited first; the new entry must be on disk by the time it has run, so
        // the checks after it need no polling.
        QTRY_COMPARE(changes, 1);
        const QFileInfo info(path(created));
        QVERIFY2(info.exists(), qPrintable(created));
        QCOMPARE(info.isDir(), created.endsWith(u'/'));
        // The one entry made: no doubled extension beside it.
        QVERIFY(!QFileInfo::exists(path(created) + QStringLiteral(".md")));
        // For a typed "a.md" these two lines look for "a.md.md" and "a.md.yaml", which would
        // appear if an extension were added without looking at the name.
        QVERIFY(!QFileInfo::exists(path(created) + QStringLiteral(".yaml")));
    }

    // A name that is taken is refused out loud; nothing is overwritten.
    void newEntryWithATakenNameSaysSo_data()
    {
        // typed is what goes into the field and taken the full name after the extension is added,
        // which is the name the message must use: "report" as a text file clashes with report.txt.
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("taken");
        QTest::newRow("note") << "New note"
                              << "alpha"
                              << "alpha.md";
        QTest::newRow("text file") << "New text file"
                                   << "report"
                                   << "report.txt";
        QTest::newRow("folder") << "New folder"
                                << "docs"
                                << "docs";
    }
    void newEntryWithATakenNameSaysSo()
    {
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(QString, taken);
        QSignalSpy snackBars(&fixture->files(), &FileManager::snackBarRequested);
        const QStringList before = snapshot();
        // The empty target stands for the workspace root, where the three taken names lie.
        QVERIFY(choose(newItems({}), label));
        QVERIFY(answerName(typed));
        QTRY_COMPARE(snackBars.count(), 1);
        // Compared as a whole, unlike the rename message, so a change of wording needs a change
        // here.
        QCOMPARE(snackBars.at(0).at(0).toString(), taken + QStringLiteral(" already exists in this folder"));
        QCOMPARE(snackBars.at(0).at(1).toBool(), true);
        // Proves that the existing entry kept its content and that no second one was made under
        // another name.
        QCOMPARE(snapshot(), before);
        QCOMPARE(changes, 0);
    }

    // Cancels without typing anything. The snapshot is compared only after the dialog is gone and
    // a short wait has passed, so a late creation would still be noticed.
    void cancelledDialogChangesNothing()
    {
        const QStringList before = snapshot();
        QVERIFY(choose(newItems({}), QStringLiteral("New note")));
        auto *dialog = openDialog<FileSystemDialog>();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        QTRY_VERIFY(!window->findChild<FileSystemDialog *>());
        // Time for a change that must not come.
        QTest::qWait(20);
        QCOMPARE(snapshot(), before);
        QCOMPARE(changes, 0);
    }

    // "Paste" on a file pastes into the file's folder; on a folder, into that folder.
    void pasteGoesToTheRightFolder()
    {
        // Copied once and pasted twice: the second paste shows that the first one did not use up
        // what was copied.
        QVERIFY(choose(fileItems(QStringLiteral("report.txt")), QStringLiteral("Copy")));
        QTRY_VERIFY(!shownContextMenu());
        // Copying must not make the panel switch to another workspace.
        QTRY_VERIFY(panel->currentWorkspace() == workspace);

        QVERIFY(choose(fileItems(QStringLiteral("docs/inner.txt")), QStringLiteral("Paste")));
        QTRY_VERIFY(QFileInfo::exists(path(QStringLiteral("docs/report.txt"))));
        QTRY_COMPARE(changes, 1);

        QVERIFY(choose(folderItems(QStringLiteral("empty")), QStringLiteral("Paste")));
        QTRY_VERIFY(QFileInfo::exists(path(QStringLiteral("empty/report.txt"))));
        QTRY_COMPARE(changes, 2);
        // A paste into the file's own folder would have taken this free name, so its absence shows
        // that neither paste went to the root.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("report_copy1.txt"))));
    }

    // A pasted entry whose name is taken by another entry is asked about: "Replace" puts the copy
    // in its place, "Keep both" gives the copy the next free paste name, "Skip" (or closing the
    // question) leaves it out. A paste into the entry's own folder takes the next free name
    // unasked, as there is nothing it could replace.
    void pasteOntoATakenNameAsks_data()
    {
        // Files appear in the expected lists as "name=content" and folders with a trailing slash.
        // The sources hold "new" and the target's entries "old", so the lists show which of the
        // two survived.
        QTest::addColumn<QStringList>("copied");  // below "from", or "to" for the target itself
        QTest::addColumn<QStringList>("answers"); // a button's object name, "+all" to apply it to all
        QTest::addColumn<QStringList>("after");   // the folder "to" afterwards
        const QStringList before{"a.md=old a", "b.md=old b", "d/", "d/old.txt=old"};
        QTest::newRow("replace") << QStringList{"from/a.md"} << QStringList{"replaceButton"}
                                 << QStringList{"a.md=new a", "b.md=old b", "d/", "d/old.txt=old"};
        QTest::newRow("keep both") << QStringList{"from/a.md"} << QStringList{"keepBothButton"}
                                   << QStringList{"a.md=old a", "a_copy1.md=new a", "b.md=old b", "d/",
                                                  "d/old.txt=old"};
        QTest::newRow("skip") << QStringList{"from/a.md"} << QStringList{"skipButton"} << before;
        QTest::newRow("closing the question skips") << QStringList{"from/a.md"} << QStringList{"escape"} << before;
        // The folder is exchanged as a unit and not merged: old.txt is gone and only new.txt
        // remains.
        QTest::newRow("a folder replaced whole") << QStringList{"from/d"} << QStringList{"replaceButton"}
                                                 << QStringList{"a.md=old a", "b.md=old b", "d/", "d/new.txt=new"};
        // Only a.md and b.md are taken. c.md is free and goes in without a question, so a single
        // answer is enough for three entries.
        QTest::newRow("two taken, one answer for all")
            << QStringList{"from/a.md", "from/b.md", "from/c.md"} << QStringList{"replaceButton+all"}
            << QStringList{"a.md=new a", "b.md=new b", "c.md=new c", "d/", "d/old.txt=old"};
        // The questions come in the order of the copied entries: a.md is skipped, then b.md is
        // kept beside the old one as b_copy1.md.
        QTest::newRow("two taken, asked each")
            << QStringList{"from/a.md", "from/b.md"} << QStringList{"skipButton", "keepBothButton"}
            << QStringList{"a.md=old a", "b.md=old b", "b_copy1.md=new b", "d/", "d/old.txt=old"};
        QTest::newRow("copied with the menu, keep both")
            << QStringList{"menu:from/a.md"} << QStringList{"keepBothButton"}
            << QStringList{"a.md=old a", "a_copy1.md=new a", "b.md=old b", "d/", "d/old.txt=old"};
        // The empty answer list means that the question loop does not run at all; a dialog that
        // opened anyway would keep the expected result from appearing.
        QTest::newRow("into its own folder, unasked")
            << QStringList{"to/a.md"} << QStringList{}
            << QStringList{"a.md=old a", "a_copy1.md=old a", "b.md=old b", "d/", "d/old.txt=old"};
    }
    void pasteOntoATakenNameAsks()
    {
        QFETCH(QStringList, copied);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, after);
        // Built here and not in init, as no other test needs these folders. The names under from
        // and to overlap on purpose, except for c.md.
        for (const auto &[file, bytes] : QList<std::pair<QString, QByteArray>>{{"from/a.md", "new a"},
                                                                               {"from/b.md", "new b"},
                                                                               {"from/c.md", "new c"},
                                                                               {"from/d/new.txt", "new"},
                                                                               {"to/a.md", "old a"},
                                                                               {"to/b.md", "old b"},
                                                                               {"to/d/old.txt", "old"}}) {
            // Creates the parent folders before the file is written. mkpath also succeeds when the
            // folder exists already, as it does from the second file of a folder on.
            QVERIFY(QDir().mkpath(QFileInfo(path(file)).path()));
            writeBytes(path(file), bytes);
        }
        // Only the first entry is looked at, because the menu copies one file at a time. mid(5)
        // cuts off the five characters of "menu:".
        if (copied.first().startsWith(u"menu:")) {
            // The program's own copy of one entry.
            QVERIFY(choose(fileItems(copied.first().mid(5)), QStringLiteral("Copy")));
            // Pasting before the clipboard holds the program's own entry would paste something
            // older, so the test waits for a piece of text that this entry contains.
            QTRY_VERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("\"type\":\"file\"")));
        } else {
            // Paths copied in the file manager: one per line.
            QStringList lines;
            for (const QString &entry : copied)
                lines << path(entry);
            QGuiApplication::clipboard()->setText(lines.join(u'\n'));
        }

        QVERIFY(choose(folderItems(QStringLiteral("to")), QStringLiteral("Paste")));
        for (const QString &answer : answers) {
            QPointer<NameClashDialog> dialog = openDialog<NameClashDialog>();
            QVERIFY(dialog);
            // Nothing is copied while the question is open.
            QCOMPARE(folderTree(path(QStringLiteral("to"))).filter(QStringLiteral("new")), QStringList());
            QString button = answer;
            if (button.endsWith(u"+all")) {
                // Drops the four characters of "+all", leaving the button's object name.
                button.chop(4);
                auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("applyToAllBox"));
                QVERIFY(box);
                // Clicks near the left edge at half the height, where the check mark is. A check
                // box reacts only over its mark and label, so the middle of a wide one could miss.
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
                QVERIFY(box->isChecked());
            }
            if (button == u"escape")
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
            QTRY_VERIFY(!dialog || !dialog->isOpen());
        }
        // The callback runs once per paste, however many entries it held, and also when the answer
        // was to skip them.
        QTRY_COMPARE(changes, 1);
        QVERIFY(!window->findChild<NameClashDialog *>());
        QCOMPARE(folderTree(path(QStringLiteral("to"))), after);
        // Pasting copies, so the source must still be there even after a "Replace".
        QCOMPARE(contentOf(path(QStringLiteral("from/a.md"))), QByteArray("new a"));
    }

    // Deleting the open file, or its folder, while its view holds typing not yet on disk asks
    // about the typing first, in place of the plain question: "Save" writes it into the file
    // the trash then keeps, "Discard" lets the file go as it was, "Cancel" keeps everything.
    // The view stays with its text after a delete, and nothing writes the file back.
    void deletingTheOpenFileWithTypingAsks_data()
    {
        // The three file names bring up three different editors. The cursor starts in front of the
        // text, so typing "typed" into "old" gives "typedold"; the stream file starts empty and
        // gets one note. In the cancel rows trashed is left empty and is not read.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QByteArray>("trashed");
        for (const char *name : {"notes.txt", "notes.test", "notes.yaml"}) {
            const QString file = QString::fromLatin1(name);
            const QByteArray typed = file.endsWith(u".yaml") ? "- \n  text: \"typed\"\n  icon: \"\"\n" : "typedold";
            const QByteArray old = file.endsWith(u".yaml") ? QByteArray() : "old";
            QTest::addRow("%s: save", name) << file << file << "saveButton" << true << typed;
            QTest::addRow("%s: discard", name) << file << file << "discardButton" << true << old;
            QTest::addRow("%s: cancel", name) << file << file << "cancelButton" << false << QByteArray();
        }
        // Here the target is the folder, while the typing belongs to a file inside it, so the
        // question must also come when the open file is only affected indirectly.
        QTest::newRow("folder of the open file: save") << "notes.txt"
                                                       << "box"
                                                       << "saveButton" << true << QByteArray("typedold");
    }
    void deletingTheOpenFileWithTypingAsks()
    {
        QFETCH(QString, file);
        QFETCH(QString, target);
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        QFETCH(QByteArray, trashed);
        const QString open = path(QStringLiteral("box/") + file);
        QVERIFY(QDir().mkpath(path(QStringLiteral("box"))));
        writeBytes(open, file.endsWith(u".yaml") ? QByteArray() : QByteArray("old"));
        ContentPanel *content = panels.content;
        content->setGeometry(200, 0, 500, 500);
        content->show();
        content->loadContent(open);
        const bool isStream = file.endsWith(u".yaml");
        QWidget *field = nullptr;
        // The assignment sits inside the polled condition so that view and field are looked up
        // again on each try until the editor has been built.
        QTRY_VERIFY((field = content->currentView()->findChild<QWidget *>(isStream ? QStringLiteral("newNoteField")
                                                                          : file.endsWith(u".test")
                                                                              ? QStringLiteral("markdownField")
                                                                              : QStringLiteral("textField"))));
        // The stream's field can exist before its notes have been read, so typing waits for the
        // loading to finish.
        if (auto *notes = qobject_cast<NoteStreamEditor *>(content->currentView()))
            QTRY_VERIFY(notes->isLoaded());
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("typed"));
        if (isStream)
            QTest::keyClick(field, Qt::Key_Return); // the note is made; its save waits 500 ms
        // Kept to compare with later: the same widget must still be shown after the answer, not a
        // new one with the same text.
        QPointer<QWidget> view = content->currentView();
        // Taken before the question, so it is the file without the typing; a cancelled delete must
        // leave plain files exactly like this.
        const QByteArray before = contentOf(open);

        const QString relative = target == u"box" ? QStringLiteral("box") : QStringLiteral("box/") + file;
        const QList<ContextMenuItem> items = target == u"box" ? folderItems(relative) : fileItems(relative);
        QVERIFY(choose(items, QStringLiteral("Delete: ") + target));
        QPointer<UnsavedChangesDialog> dialog = openDialog<UnsavedChangesDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(),
                 QStringLiteral("delete \"%1\"?").arg(target));
        QVERIFY(QFileInfo::exists(open));
        // It opens on the answer that keeps everything.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_COMPARE(QApplication::focusWidget(), dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")));
        QTest::mouseClick(dialog->findChild<QPushButton *>(answer), Qt::LeftButton);
        // Waits until the dialog is destroyed, which turns the QPointer null, so the fixed wait
        // below starts after the answer has been taken.
        QTRY_VERIFY(!dialog);
        // One question only: the plain one is not asked as well.
        QTest::qWait(700); // past the note stream's save delay and the panel's removal check
        QVERIFY(!window->findChild<BoolDialog *>());
        // After "Cancel" the editors differ: the stream's own 500 ms save has run within the 700
        // ms wait, while the other two keep the typing in the view and leave the file alone.
        if (!deleted) {
            // The typing goes on as before: a note stream saves it by itself.
            if (isStream)
                QVERIFY(contentOf(open).contains("typed"));
            else
                QCOMPARE(contentOf(open), before);
            QCOMPARE(deletes, 0);
            QCOMPARE(content->currentView(), view.data());
            return;
        }
        QCOMPARE(deletes, 1);
        QVERIFY(!QFileInfo::exists(path(target)));
        // The trash is addressed by the name of the deleted entry. For the folder row the file is
        // looked up inside it, which gives box/notes.txt.
        const QString inTrash = fixture->trash.trashed(target) + (target == u"box" ? u'/' + file : QString());
        QCOMPARE(contentOf(inTrash), trashed);
        // The view stays, with its text, and no other program is blamed.
        QCOMPARE(content->currentView(), view.data());
        // The panel still names the deleted path as its file, so the text on screen stays tied to
        // the place it came from.
        QCOMPARE(content->currentFile(), open);
        QVERIFY(!content->currentView()->findChild<QWidget *>(QStringLiteral("emptyPanel")));
    }
};

// Supplies a main function with a QApplication, which the widgets need, and runs the private
// slots. The moc file is included after it because the class is defined in this source file, so
// its meta-object code has to be compiled here, where the class is visible.
QTEST_MAIN(TestContextMenu)
#include "tst_ContextMenu.moc"
