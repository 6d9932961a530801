/*
 * Drives the file tree the way a user does, with clicks, keys, drags and menus sent to its
 * viewport, and then checks the tree's rows, the neighbouring panels and the files on disk. Every
 * test gets a new store, window and set of panels from init, and most then call openRoot to create
 * files and list them. Listings, searches and moves finish later, so checks wait for the model to
 * be idle or poll. Folder clicks are timed by a clock the tests set by hand.
 */
#include "FileBytes.h"
#include "CapturedOutput.h"
#include "ThemeStoreFixture.h"
#include "ui/editors/NoteCardDelegate.h"
#include "ui/editors/NoteListView.h"
#include "ui/editors/NoteStreamEditor.h"
#include "ui/panels/BoardPanel.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeDrag.h"
#include "ui/panels/FileTreeDelegate.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/shell/PanelConnections.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/CustomColors.h"
#include "core/util/ServiceLocator.h"
#include "ui/widgets/ModalDialog.h"
#include "ui/widgets/NameClashDialog.h"

#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

// The file tree in a window beside the real workspace, board and content panels, connected to them
// as the root view connects its own trees, over a temporary Documents folder with the real file
// manager and configuration.
class TestFileTreeView : public QObject {
    Q_OBJECT

    std::unique_ptr<ThemeStoreFixture> store;
    // Refers to the themes in store, so cleanup drops it first.
    std::unique_ptr<AppTheme> appTheme;
    // Owns the four panels below, which become its children when init adds them to its layout.
    // Their plain pointers are valid from init until cleanup resets the window.
    std::unique_ptr<QWidget> window;
    WorkspacePanel *workspace = nullptr;
    BoardPanel *board = nullptr;
    ContentPanel *content = nullptr;
    FileTreeView *tree = nullptr;
    QString root;
    // The time in milliseconds that the tree reads through setClock. It stands still unless a test
    // moves it, so two clicks in a row count as simultaneous however slowly the test runs.
    qint64 now = 100000;

    // The shown rows, two blanks of indent per level; folders end with "/".
    QStringList rows(const QModelIndex &parent = {}, int depth = 0) const
    {
        QStringList lines;
        FileTreeModel *model = tree->treeModel();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const TreeNode *node = model->nodeAt(index);
            // Uses the display text, not the file name, so "bravo.md" appears here as "bravo".
            // Paths given to indexOf and click still need the full name.
            lines << QString(depth * 2, u' ') + index.data().toString() + (node->isFolder() ? "/" : "");
            // A collapsed folder's children are skipped even when the model has already listed
            // them, so the lines match what the view shows.
            if (node->isFolder() && tree->isExpanded(index))
                lines += rows(index, depth + 1);
        }
        return lines;
    }

    QModelIndex indexOf(const QString &relative) const
    {
        return tree->treeModel()->indexForPath(root + u'/' + relative);
    }
    // In viewport coordinates, which is why the mouse and drag events below are sent to the
    // viewport and not to the tree itself.
    QPoint centreOf(const QString &relative) const { return tree->visualRect(indexOf(relative)).center(); }

    void click(const QString &relative, Qt::KeyboardModifiers modifiers = {})
    {
        // An invalid index has an empty rectangle, and a click at its centre would hit some
        // unrelated spot. The failure prints the missing path instead.
        QVERIFY2(indexOf(relative).isValid(), qPrintable(relative));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, centreOf(relative));
    }

    bool waitIdle()
    {
        return QTest::qWaitFor([this] { return !tree->treeModel()->isBusy(); }, 5000);
    }

    void openRoot(const QStringList &paths)
    {
        // A path ending in "/" becomes a folder. Any other becomes a file whose text is its own
        // relative path, so a test can tell by the content which file ended up where.
        makeTree(root, paths);
        tree->setRootFolder(root);
        QVERIFY(waitIdle());
    }

    // Sends a whole in-window drag of entry onto the row target; returns whether the row took it.
    bool dropEntry(const QString &entry, bool isFolder, const QString &target)
    {
        // The events carry only a bare pointer to the data, so it has to live here until the drop
        // has been handled.
        std::unique_ptr<QMimeData> data(FileTreeDrag::mimeDataFor({root + u'/' + entry, isFolder}));
        const QPoint at = centreOf(target);
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &move);
        // A real drag never drops where the last move was refused, so the helper stops here as
        // well.
        if (!move.isAccepted())
            return false;
        // An accepted move with a different row marked as its target counts as a refusal too. A
        // test therefore cannot pass by dropping onto the wrong row.
        if (tree->dropTargetIndex() != indexOf(target))
            return false;
        QDropEvent drop(at, Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &drop);
        return drop.isAccepted();
    }

    QMenu *openMenu(const QString &relative)
    {
        const QPoint at = centreOf(relative);
        // The event needs both positions: the local one finds the row, the global one is a place
        // on the screen.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &event);
        // Children are listed in the order they were added, so the last menu is the newest. Menus
        // opened earlier may still be there.
        const auto menus = tree->findChildren<QMenu *>();
        return menus.isEmpty() ? nullptr : menus.last();
    }

    static QStringList labelsOf(QMenu *menu)
    {
        QStringList labels;
        for (QAction *action : menu->actions())
            labels << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return labels;
    }

    // The editable text field the open view shows, or null.
    QPlainTextEdit *shownTextField() const
    {
        QWidget *view = content->currentView();
        if (!view)
            return nullptr;
        // Passes over hidden and read-only fields, which a view may hold beside the one being
        // edited.
        for (QPlainTextEdit *field : view->findChildren<QPlainTextEdit *>())
            if (field->isVisible() && !field->isReadOnly())
                return field;
        return nullptr;
    }

    // Answers the open question about a taken name with the button named answer ("+all" ticks
    // "Apply to all" first; "escape" closes it); whileOpen runs before the answer.
    bool answerClash(const QString &answer, const std::function<void()> &whileOpen = {})
    {
        // A guarded pointer, because the dialog may be deleted once it is answered. It then reads
        // as null, which the last wait takes as closed.
        QPointer<NameClashDialog> dialog;
        if (!QTest::qWaitFor([&] {
                dialog = window->findChild<NameClashDialog *>();
                return dialog && dialog->isOpen();
            }))
            return false;
        if (whileOpen)
            whileOpen();
        if (answer == u"escape") {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            QString button = answer;
            if (button.endsWith(u"+all")) {
                // Cuts the four characters of "+all", so "keepBothButton+all" leaves the object
                // name "keepBothButton".
                button.chop(4);
                auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("applyToAllBox"));
                if (!box)
                    return false;
                // A check box reacts to clicks on its mark and label, not on the empty space
                // beside them. The click goes near the left edge, since the centre of a wide box
                // could miss; the check that follows proves it took effect.
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
                if (!box->isChecked())
                    return false;
            }
            auto *push = dialog->findChild<QPushButton *>(button);
            if (!push)
                return false;
            QTest::mouseClick(push, Qt::LeftButton);
        }
        return QTest::qWaitFor([&] { return !dialog || !dialog->isOpen(); });
    }

    // The object name of the widget with the keyboard focus; empty when none has it.
    static QString focusedName()
    {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }

private slots:
    void init()
    {
        store = std::make_unique<ThemeStoreFixture>();
        store->start();
        // The objects belong to the store, and each test makes a new store. They have to be
        // registered again here, before the panels are built.
        serviceLocator().registerInstance<FileManager>(store->files.get());
        serviceLocator().registerInstance<AppConfigService>(store->config.get());
        serviceLocator().registerInstance<ThemeService>(store->themes.get());
        appTheme = std::make_unique<AppTheme>(*store->themes);
        appTheme->apply();

        root = store->appFolder() + "/Work";
        QVERIFY(QDir().mkpath(root));
        window = std::make_unique<QWidget>();
        // The layout is given the window, so each widget added to it below becomes the window's
        // child and is deleted with it.
        auto *layout = new QHBoxLayout(window.get());
        workspace = new WorkspacePanel(*store->files, *store->config);
        board = new BoardPanel(*store->config);
        content = new ContentPanel(*store->files);
        tree = new FileTreeView(*store->config);
        connectPanels(*workspace, *board, *content);
        // Joins the tree to the panels by the same function the application uses, so a click here
        // travels the real way to the board and the content panel.
        connectTree(*tree, *workspace, *board, *content);
        tree->setClock([this] { return now; });
        layout->addWidget(workspace);
        layout->addWidget(board);
        layout->addWidget(tree, 1);
        layout->addWidget(content, 1);
        window->resize(900, 600);
        window->show();
        // Rows need a laid-out, exposed window before their rectangles can be used as places to
        // click.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        workspace->loadWorkSpaceFolders(root);
    }

    void cleanup()
    {
        // The order is the reverse of init. The panels hold references to the store's files and
        // configuration, so the window goes first and the store last.
        window.reset();
        appTheme.reset();
        store.reset();
    }

    void showsFoldersFirstThenFilesByCodeUnits()
    {
        // Capitals come before small letters in code units: "Z" is 0x5A and "a" is 0x61, so Zeta
        // precedes alpha and Charlie precedes bravo. A sort that ignored case would give alpha
        // first.
        openRoot({"bravo.md", "Charlie.txt", "alpha/", "Zeta/"});
        QCOMPARE(rows(), (QStringList{"Zeta/", "alpha/", "Charlie", "bravo"}));
    }

    void labelsAndNestedLevels()
    {
        // The names cover the label rule. "report.final.md" is cut at its first dot to "report",
        // while names that begin with a dot are shown whole. The folder .config is left out until
        // the setting is turned on.
        openRoot({"report.final.md", ".gitignore", ".env.local", "empty/", "doomed/x.md", "sub/.config/c.json",
                  "sub/plain.txt"});
        QCOMPARE(rows(), (QStringList{"doomed/", "empty/", "sub/", ".env.local", ".gitignore", "report"}));

        click("empty");
        QVERIFY(waitIdle());
        // Removed after the tree has listed it, so the row is still there to click and the listing
        // of that folder must fail.
        QVERIFY(QDir(root + "/doomed").removeRecursively());
        // Moves the clock well past the 300 ms click filter. Otherwise the next folder click would
        // be taken as part of the last one and ignored.
        now += 1000;
        click("doomed");
        now += 1000;
        click("sub");
        QVERIFY(waitIdle());
        // The failed listing appears as a row below the folder, with the system's reason in it,
        // and the folder stays expanded.
        const QString error =
            "Error: Cannot list " + QDir::toNativeSeparators(root) + "/doomed: No such file or directory";
        QCOMPARE(rows(), (QStringList{"doomed/", "  " + error, "empty/", "  (Empty folder)", "sub/", "  plain",
                                      ".env.local", ".gitignore", "report"}));

        // The .config folder shows at every level once "showConfigFiles" is on.
        store->config->setShowConfigFiles(true);
        // The reload also finds that "doomed" is gone, so its row and the error row vanish
        // together, while "empty" and "sub" stay expanded.
        tree->reload();
        QVERIFY(waitIdle());
        QCOMPARE(rows(), (QStringList{"empty/", "  (Empty folder)", "sub/", "  .config/", "  plain", ".env.local",
                                      ".gitignore", "report"}));
    }

    void folderClicksCloserThanTheFilterCountOnce_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("200 ms apart: one toggle") << 200 << false << true;
        QTest::newRow("299 ms apart: one toggle") << 299 << false << true;
        // 300 ms is the first gap that counts as a second click: the folder opens and closes
        // again. At 299 ms the second click is swallowed and the folder stays open.
        QTest::newRow("300 ms apart: two toggles") << 300 << false << false;
        QTest::newRow("double click: one toggle") << 0 << true << true;
    }
    void folderClicksCloserThanTheFilterCountOnce()
    {
        QFETCH(int, gap);
        QFETCH(bool, doubleClick);
        QFETCH(bool, expanded);
        openRoot({"alpha/inner.md"});
        click("alpha");
        now += gap;
        // The double click follows a plain click with the clock unmoved. Several presses reach the
        // row at the same time, and together they may toggle it only once.
        if (doubleClick)
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centreOf("alpha"));
        else
            click("alpha");
        QCOMPARE(tree->isExpanded(indexOf("alpha")), expanded);
        QVERIFY(waitIdle());
        QCOMPARE(rows(), expanded ? QStringList({"alpha/", "  inner"}) : QStringList({"alpha/"}));
    }

    void ctrlClickOpensAndClosesTheBoard()
    {
        openRoot({"alpha/", "notes.txt"});
        click("alpha", Qt::ControlModifier);
        QVERIFY(board->isVisible());
        QCOMPARE(board->boardFolder(), root + "/alpha");
        // Ctrl+click goes to the board alone; the folder's own expansion must not change.
        QVERIFY(!tree->isExpanded(indexOf("alpha")));

        // A file is opened first so that the last check means something: closing the board with
        // Ctrl+click must also empty the content panel.
        content->loadContent(root + "/notes.txt");
        now += 1000;
        click("alpha", Qt::ControlModifier);
        QVERIFY(!board->isVisible());
        QVERIFY(board->boardFolder().isEmpty());
        QVERIFY(content->currentFile().isEmpty());
    }

    // A tree nobody connected acts on no panel: it only says what the user did, and draws the
    // open file it is told of.
    void aTreeAloneOnlySaysWhatTheUserDid_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("expanded");
        // Each case names the one signal that must be sent. The other two must stay silent, and
        // only the plain click on a folder expands it.
        QTest::newRow("file row") << "notes.txt" << false << "fileActivated" << false;
        QTest::newRow("folder row") << "alpha" << false << "folderActivated" << true;
        QTest::newRow("Ctrl+click on a folder row") << "alpha" << true << "boardToggleRequested" << false;
    }
    void aTreeAloneOnlySaysWhatTheUserDid()
    {
        QFETCH(QString, row);
        QFETCH(bool, ctrl);
        QFETCH(QString, signal);
        QFETCH(bool, expanded);
        // Not done through openRoot, which would set the root of the connected tree. This test
        // must leave that one alone.
        makeTree(root, {"alpha/inner.md", "notes.txt"});
        // Never given to connectTree, so nothing listens to its signals except the spies.
        auto *alone = new FileTreeView(*store->config, window.get());
        window->layout()->addWidget(alone);
        alone->setRootFolder(root);
        QVERIFY(QTest::qWaitFor([alone] { return !alone->treeModel()->isBusy(); }, 5000));
        QSignalSpy files(alone, &FileTreeView::fileActivated);
        QSignalSpy folders(alone, &FileTreeView::folderActivated);
        QSignalSpy boards(alone, &FileTreeView::boardToggleRequested);
        const QMap<QString, QSignalSpy *> spies{
            {"fileActivated", &files}, {"folderActivated", &folders}, {"boardToggleRequested", &boards}};

        const QModelIndex index = alone->treeModel()->indexForPath(root + u'/' + row);
        // Laid out beside the other panels: the row is on screen.
        QTRY_VERIFY(alone->viewport()->rect().contains(alone->visualRect(index).center()));
        QTest::mouseClick(alone->viewport(), Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier,
                          alone->visualRect(index).center());
        for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
            // Exactly one signal for the expected name and none for the others, with the full path
            // of the row as its first argument.
            QCOMPARE(it.value()->count(), it.key() == signal ? 1 : 0);
            if (it.key() == signal)
                QCOMPARE(it.value()->first().first().toString(), root + u'/' + row);
        }
        QCOMPARE(alone->isExpanded(index), expanded);
        // With no connection, neither the content panel nor the board may have reacted to the
        // click.
        QVERIFY(content->currentFile().isEmpty());
        QVERIFY(!board->isVisible());

        const QModelIndex notes = alone->treeModel()->indexForPath(root + "/notes.txt");
        QVERIFY(!alone->isCurrentFile(*alone->treeModel()->nodeAt(notes)));
        // The path is written with a needless "/./". The row must still be found to be the open
        // file, so comparing the two strings as they stand would not do.
        alone->setOpenFile(root + "/./notes.txt");
        QVERIFY(alone->isCurrentFile(*alone->treeModel()->nodeAt(notes)));
    }

    void plainFolderClickSteersAnOpenBoard()
    {
        openRoot({"alpha/", "Zeta/z.md"});
        // The board is already open on alpha. A plain click then does two things: it expands Zeta
        // in the tree and moves the board to it, whereas with a closed board it only expands.
        board->loadBoardFolders(root + "/alpha");
        click("Zeta");
        QVERIFY(tree->isExpanded(indexOf("Zeta")));
        QCOMPARE(board->boardFolder(), root + "/Zeta");
        QVERIFY(board->isVisible());
    }

    void fileClickOpensTheFileAndMarksItsRow()
    {
        openRoot({"a.txt", "b.md"});
        const QColor fill = AppTheme::rowMark(AppTheme::Mark::selected, customColors().containerColor);
        const auto rowColour = [this](const QString &relative) {
            const QRect rect = tree->visualRect(indexOf(relative));
            // Reads one pixel near the row's left edge at half its height, where the fill shows
            // and the text does not reach.
            return QColor(tree->viewport()->grab().toImage().pixel(rect.left() + 4, rect.center().y()));
        };
        QVERIFY(rowColour("a.txt") != fill);

        board->loadBoardFolders(root);
        board->toggle(); // closed but still holding a folder
        click("a.txt");
        QCOMPARE(content->currentFile(), root + "/a.txt");
        // Opening a file clears the board's folder even though the board was already hidden, so
        // toggling it later cannot bring the old folder back.
        QVERIFY(board->boardFolder().isEmpty());
        QTRY_COMPARE(rowColour("a.txt"), fill);

        // This file is opened through the content panel and not by a click. The mark must follow
        // the open file, whoever opened it, and leave the earlier row.
        content->loadContent(root + "/b.md");
        QTRY_COMPARE(rowColour("b.md"), fill);
        QVERIFY(rowColour("a.txt") != fill);
    }

    // In both built-in themes the hovered row and the open file's row stand out from the
    // workspace panel and from each other.
    void hoveredAndOpenRowsShowInBothThemes_data()
    {
        QTest::addColumn<bool>("light");
        QTest::newRow("Dark") << false;
        QTest::newRow("Light") << true;
    }
    void hoveredAndOpenRowsShowInBothThemes()
    {
        QFETCH(bool, light);
        store->themes->setCurrentTheme(light ? ThemeModel::light() : ThemeModel::dark());
        makeTree(root, {"a.txt", "b.txt", "c.txt"});
        // The files were created after the workspace panel had loaded its folder, so it has to
        // read it again. This test looks at the panel's own tree, not the one init added to the
        // window.
        workspace->reloadWorkSpace();
        auto *panelTree = workspace->findChild<FileTreeView *>();
        QVERIFY(panelTree);
        QVERIFY(QTest::qWaitFor([&] { return !panelTree->treeModel()->isBusy(); }, 5000));
        const auto rowIndex = [&](const QString &name) {
            return panelTree->treeModel()->indexForPath(root + u'/' + name);
        };
        QTRY_VERIFY(rowIndex("c.txt").isValid());
        content->loadContent(root + "/a.txt");
        // From elsewhere first: a move to where the pointer already is makes no event.
        QTest::mouseMove(panelTree->viewport(), panelTree->visualRect(rowIndex("c.txt")).center());
        QTest::mouseMove(panelTree->viewport(), panelTree->visualRect(rowIndex("b.txt")).center());
        QTRY_COMPARE(panelTree->hoveredIndex(), rowIndex("b.txt"));

        // One picture of the whole panel holds the three rows in the same state: a.txt open, b.txt
        // hovered, c.txt plain. Pixels are looked up by mapping viewport points to the panel.
        const QImage shot = workspace->grab().toImage();
        const auto colourOf = [&](const QString &name) {
            const QRect row = panelTree->visualRect(rowIndex(name));
            return QColor(
                shot.pixel(panelTree->viewport()->mapTo(workspace, QPoint(row.left() + 4, row.center().y()))));
        };
        // The difference of two colours is the largest difference in any one channel. For example,
        // (30, 30, 30) and (36, 39, 30) are 9 apart.
        const auto apart = [](const QColor &a, const QColor &b) {
            return std::max(
                {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
        };
        const QColor plain = colourOf("c.txt");
        // A plain row has no fill of its own, so the panel's colour shows through. This gives the
        // base that the two marked rows are measured against.
        QCOMPARE(plain, customColors().containerColor);
        const QColor open = colourOf("a.txt");
        const QColor hovered = colourOf("b.txt");
        QVERIFY2(apart(hovered, plain) >= 8, qPrintable(hovered.name() + " on " + plain.name()));
        QVERIFY2(apart(open, plain) >= 8, qPrintable(open.name() + " on " + plain.name()));
        // The two marks may be closer to each other than to the panel, 4 steps against 8, but must
        // still be told apart.
        QVERIFY2(apart(open, hovered) >= 4, qPrintable(open.name() + " beside " + hovered.name()));
    }

    // The file-kind and folder icons are drawn in the icon colour of the theme applied now, after
    // any number of switches.
    void iconsTakeEachNewThemesTint()
    {
        openRoot({"notes/", "a.txt", "b.md"});
        const auto iconColours = [&] {
            QSet<QRgb> colours;
            const QImage shot = tree->viewport()->grab().toImage();
            for (const QString &name : {QStringLiteral("notes"), QStringLiteral("a.txt"), QStringLiteral("b.md")}) {
                const QRect row = tree->visualRect(indexOf(name));
                // A band 14 px high round the middle of the row, starting where the delegate draws
                // the icon. It leaves out the label, whose colours would confuse the search.
                const QRect icon(row.left() + FileTreeDelegate::kPaddingX, row.center().y() - 7,
                                 FileTreeDelegate::kIconSize, 14);
                // Collects each colour in the band, with the alpha bits set to full so that the
                // values compare equal to QColor::rgba() of an opaque tint.
                for (int y = icon.top(); y <= icon.bottom(); ++y)
                    for (int x = icon.left(); x <= icon.right(); ++x)
                        colours.insert(shot.pixel(x, y) | 0xFF000000u);
            }
            return colours;
        };
        // Red, green, then red again: going back to an earlier colour shows whether an icon drawn
        // for one theme is wrongly kept for the next.
        for (const QColor &tint : {QColor(0xC0, 0x30, 0x30), QColor(0x20, 0xB0, 0x40), QColor(0xC0, 0x30, 0x30)}) {
            ThemeModel theme = ThemeModel::dark();
            theme.name = tint.name();
            theme.iconColor = tint;
            store->themes->setCurrentTheme(theme);
            QTRY_VERIFY2(iconColours().contains(tint.rgba()), qPrintable(tint.name()));
        }
        // After the return to red, no pixel of the green theme's icons may remain.
        QVERIFY(!iconColours().contains(QColor(0x20, 0xB0, 0x40).rgba()));
    }

    void restingOnAFolderExpandsIt()
    {
        openRoot({"alpha/a.md", "beta/b.md", "c.txt"});
        // Found by its object name, so renaming the timer in the tree breaks this test.
        auto *timer = tree->findChild<QTimer *>("hoverExpandTimer");
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 800);

        // The times are the case: resting shorter than the timer's 800 ms expands nothing.
        QTest::mouseMove(tree->viewport(), centreOf("beta"));
        QVERIFY(timer->isActive());
        QTest::qWait(700);
        QTest::mouseMove(tree->viewport(), centreOf("c.txt")); // leaves after 700 ms
        QVERIFY(!timer->isActive());
        // Together with the 700 ms before, this makes 900 ms since the pointer reached beta. A
        // timer left running would have fired at 800 ms and expanded it.
        QTest::qWait(200);
        QVERIFY(!tree->isExpanded(indexOf("beta")));

        QTest::mouseMove(tree->viewport(), centreOf("alpha"));
        QTest::qWait(600);
        QVERIFY(!tree->isExpanded(indexOf("alpha")));
        // The wait has a generous limit, since the timer may fire late on a busy machine. The
        // check before it proves that the folder was not expanded early.
        QTRY_VERIFY_WITH_TIMEOUT(tree->isExpanded(indexOf("alpha")), 2000);
        QVERIFY(waitIdle());
        QCOMPARE(rows(), (QStringList{"alpha/", "  a", "beta/", "c"}));
    }

    void searchShowsMatchingBranchesExpanded()
    {
        openRoot({"Notes.md", "Archive/2019/old-note.txt", "Archive/other.txt", "Misc/readme.txt", "Empty/"});
        // Expanded before the search starts, to show later that a search does not lose the folders
        // the user had open.
        click("Misc");
        QVERIFY(waitIdle());

        tree->setSearchText("note");
        QVERIFY(waitIdle());
        // Branches with a match are shown open without any click, those without one are gone, and
        // upper and lower case are treated alike: "Notes" and "old-note" both match "note".
        QCOMPARE(rows(), (QStringList{"Archive/", "  2019/", "    old-note", "Notes"}));

        // A click on a folder while searching keeps it shown, and counts once the search ends.
        now += 1000;
        click("Archive");
        QVERIFY(tree->isExpanded(indexOf("Archive")));

        tree->setSearchText("");
        QVERIFY(waitIdle());
        // Misc is open as it was before the search, and Archive is open because of the click
        // during it. The folder 2019 had been opened by the search alone and is closed again.
        QCOMPARE(rows(), (QStringList{"Archive/", "  2019/", "  other", "Empty/", "Misc/", "  readme", "Notes"}));

        tree->setSearchText("nothing matches this");
        QVERIFY(waitIdle());
        // When nothing matches, a single row says so in place of an empty tree.
        QCOMPARE(rows(), QStringList{"No results"});
    }

    void searchFindsFilesByTheirText()
    {
        openRoot({"Notes.md", "trip/harbour.txt", "trip/lighthouse.md", "photo.png", "deep/er/stream.yaml"});
        writeBytes(root + "/Notes.md", "# Shopping\n  buy LIGHTHOUSE postcards  \n");
        writeBytes(root + "/trip/harbour.txt", "We saw the lighthouse at dusk");
        // The image holds the word as well, yet it must not appear among the results: its bytes
        // are not searched as text.
        writeBytes(root + "/photo.png", "lighthouse");
        writeBytes(root + "/deep/er/stream.yaml", "- text: \"lighthouse keeper\"\n");

        // Names first, then the files found by their text in path order, each with its line.
        tree->setSearchText("lighthouse");
        QVERIFY(waitIdle());
        QCOMPARE(rows(), (QStringList{"trip/", "  lighthouse", "Found in text", "Notes", "buy LIGHTHOUSE postcards",
                                      "deep/er/stream", "- text: \"lighthouse keeper\"", "trip/harbour",
                                      "We saw the lighthouse at dusk"}));
        FileTreeModel *model = tree->treeModel();
        const TreeNode *line = model->nodeAt(model->index(3, 0));
        // The match position refers to the line as shown, with the blanks at its ends removed. In
        // "buy LIGHTHOUSE postcards" the match starts at 4 and is 10 long, and it keeps the file's
        // own capitals.
        QCOMPARE(line->name.mid(line->matchStart, line->matchLength), QStringLiteral("LIGHTHOUSE"));
        QCOMPARE(model->index(2, 0).data(FileTreeModel::PathRole).toString(), root + "/Notes.md");
        tree->grab().save(QStringLiteral("/tmp/nimbrel-tree-content-search.png"));

        // A click on a matching line opens its file.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(model->index(7, 0)).center());
        // Row 7 is the line below "trip/harbour", which is row 6. A click on a line of text
        // therefore has to lead to the path of the file it came from.
        QTRY_COMPARE(content->currentFile(), root + "/trip/harbour.txt");

        // Each keystroke starts afresh: only the last text's hits are shown.
        tree->setSearchText("k");
        // No wait between the three texts, so the later ones arrive while an earlier search may
        // still be running.
        tree->setSearchText("kee");
        tree->setSearchText("keeper");
        QVERIFY(waitIdle());
        QCOMPARE(rows(), (QStringList{"Found in text", "deep/er/stream", "- text: \"lighthouse keeper\""}));
    }

    // A file found by its text opens at its match, clicked by its name or by its line: the
    // match selected, in view, far below the first screen.
    void searchHitOpensItsFileAtTheMatch_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("byLine");
        QTest::newRow("text file, by its line") << "deep/notes.txt" << true;
        QTest::newRow("Markdown file, by its name") << "deep/notes.md" << false;
        QTest::newRow(".test file, by its line") << "deep/notes.test" << true;
    }
    void searchHitOpensItsFileAtTheMatch()
    {
        QFETCH(QString, file);
        QFETCH(bool, byLine);
        QByteArray text;
        for (int line = 1; line <= 300; ++line)
            text += line == 250 ? QByteArray("  the Lighthouse keeper, lighthouse\n")
                                : "line " + QByteArray::number(line) + "\n";
        openRoot({file});
        // Overwrites the text makeTree wrote. The tree lists names only, so nothing has read the
        // file's content before the search starts.
        writeBytes(root + "/" + file, text);
        tree->setSearchText("lighthouse");
        QVERIFY(waitIdle());
        QCOMPARE(rows().mid(0, 2), (QStringList{"Found in text", "deep/notes"}));
        FileTreeModel *model = tree->treeModel();
        // Row 0 is the heading, row 1 the file's name and row 2 its matching line, and either of
        // the last two must lead to the match.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualRect(model->index(byLine ? 2 : 1, 0)).center());
        QTRY_COMPARE(content->currentFile(), root + "/" + file);

        QPlainTextEdit *field = nullptr;
        // The field is looked up afresh on each try, because the editor may be built after the
        // file counts as open and the selection set later still.
        QTRY_VERIFY((field = shownTextField()) && field->textCursor().hasSelection());
        QCOMPARE(field->textCursor().selectedText(), QStringLiteral("Lighthouse"));
        QCOMPARE(field->textCursor().blockNumber(), 249);
        QVERIFY(field->verticalScrollBar()->value() > 0);
        QVERIFY(field->viewport()->rect().contains(field->cursorRect()));
        // The editor must have the keyboard too, so the user can type at the match without another
        // click.
        QVERIFY(field->hasFocus());
    }

    // A note stream opens at the note that holds the text, its field open with the text selected.
    void searchHitOpensANoteStreamAtItsNote()
    {
        QByteArray yaml;
        // Sixty notes with the word only in the twelfth, which is row 11 of the list, counted from
        // 0.
        for (int note = 1; note <= 60; ++note)
            yaml += note == 12 ? QByteArray("- text: \"ask the Lighthouse keeper\"\n")
                               : "- text: \"note " + QByteArray::number(note) + "\"\n";
        openRoot({"stream.yaml"});
        writeBytes(root + "/stream.yaml", yaml);
        tree->setSearchText("lighthouse");
        QVERIFY(waitIdle());
        // Index 2 is the matching line below the heading and the file's name.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualRect(tree->treeModel()->index(2, 0)).center());
        QTRY_COMPARE(content->currentFile(), root + "/stream.yaml");
        auto *editor = qobject_cast<NoteStreamEditor *>(content->currentView());
        QVERIFY(editor);
        NoteTextField *field = nullptr;
        QTRY_VERIFY((field = editor->noteList()->cardDelegate()->openField()));
        QCOMPARE(editor->noteList()->cardDelegate()->openRow(), 11);
        QCOMPARE(field->textCursor().selectedText(), QStringLiteral("Lighthouse"));
        // The list must have scrolled to the note: part of the open field has to lie within the
        // visible area.
        QVERIFY(editor->noteList()->viewport()->rect().intersects(field->geometry()));
    }

    void newerSearchSupersedesAnOlderOne()
    {
        QStringList paths;
        // 40 folders with 50 files each make 2000 entries named "item", so the searches for "i"
        // and "it" have plenty to find and are likely to be still running when the next one
        // starts.
        for (int folder = 0; folder < 40; ++folder)
            for (int file = 0; file < 50; ++file)
                paths << QStringLiteral("f%1/item%2.txt").arg(folder).arg(file);
        paths << "f7/wanted.md";
        openRoot(paths);
        // Created after the first listing, so it counts only the trees that searches put in place.
        QSignalSpy replaced(tree->treeModel(), &FileTreeModel::treeReplaced);
        tree->setSearchText("i");
        tree->setSearchText("it");
        tree->setSearchText("wanted");
        QVERIFY(waitIdle());
        // Three searches but one replacement: the results of the first two are dropped and never
        // shown, not even for a moment.
        QCOMPARE(replaced.size(), 1);
        QCOMPARE(rows(), (QStringList{"f7/", "  wanted"}));
    }

    void reloadKeepsExpandedFoldersAndRows()
    {
        openRoot({"alpha/a.md", "Zeta/", "Charlie.txt", "bravo.md"});
        click("alpha");
        QVERIFY(waitIdle());
        // A persistent index follows its row through insertions and removals and turns invalid
        // when the row is removed or the model is reset. It shows that reload merges changes and
        // does not rebuild the tree.
        const QPersistentModelIndex zeta = indexOf("Zeta");

        makeTree(root, {"alpha/new.md", "delta/"});
        QVERIFY(QFile::remove(root + "/Charlie.txt"));
        tree->reload();
        QVERIFY(waitIdle());
        QCOMPARE(rows(), (QStringList{"Zeta/", "alpha/", "  a", "  new", "delta/", "bravo"}));
        QVERIFY(zeta.isValid()); // rows that stayed are the same rows
        QCOMPARE(zeta.row(), 0);
    }

    void dropsOfTreeRows_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("movedTo");
        QTest::addColumn<QString>("snackBar");
        QTest::newRow("file onto folder") << "a.md" << false << "box" << true << "box/a.md"
                                          << "";
        QTest::newRow("folder onto folder") << "alpha" << true << "box" << true << "box/alpha"
                                            << "";
        // A file dropped on another file goes to the folder that file is in, here "box".
        QTest::newRow("file onto file moves it beside") << "a.md" << false << "box/inside.txt" << true << "box/a.md"
                                                        << "";
        // The row takes the drop, but a folder is not moved beside a file: it stays where it is
        // and no message comes.
        QTest::newRow("folder onto file stays") << "alpha" << true << "b.txt" << true << "alpha"
                                                << "";
        QTest::newRow("folder onto itself refused") << "alpha" << true << "alpha" << false << "alpha"
                                                    << "";
        // Dropping a file on the folder it is already in is accepted and changes nothing. It must
        // not be reported as a taken name.
        QTest::newRow("file onto its own folder") << "box/inside.txt" << false << "box" << true << "box/inside.txt"
                                                  << "";
        // "box" already has a b.txt, so the move fails after the drop was accepted. The message
        // names an "item" for a drop on a folder row and a "file" for one on a file row.
        QTest::newRow("taken name refused") << "b.txt" << false << "box" << true << "b.txt"
                                            << "Error moving item: ";
        QTest::newRow("taken name refused on file row") << "b.txt" << false << "box/inside.txt" << true << "b.txt"
                                                        << "Error moving file: ";
        QTest::newRow("folder into its own child") << "box" << true << "box/deeper" << true << "box"
                                                   << "Error moving item: ";
    }
    void dropsOfTreeRows()
    {
        QFETCH(QString, entry);
        QFETCH(bool, isFolder);
        QFETCH(QString, target);
        QFETCH(bool, accepted);
        QFETCH(QString, movedTo);
        QFETCH(QString, snackBar);
        openRoot({"a.md", "b.txt", "alpha/x.md", "box/inside.txt", "box/b.txt", "box/deeper/"});
        // Expanded first, because inside.txt and deeper serve as drop targets and need visible
        // rows.
        click("box");
        QVERIFY(waitIdle());
        const QByteArray before = contentOf(root + u'/' + entry);
        // Connected before the drop, so a message sent during the drop itself is caught as well.
        QSignalSpy snackBars(store->files.get(), &FileManager::snackBarRequested);

        QCOMPARE(dropEntry(entry, isFolder, target), accepted);
        QVERIFY(waitIdle());
        QTRY_VERIFY(QFileInfo::exists(root + u'/' + movedTo));
        if (!isFolder)
            QCOMPARE(contentOf(root + u'/' + movedTo), before);
        // Where the entry was meant to move, the old path must be empty: a copy left behind would
        // fail here.
        if (movedTo != entry)
            QVERIFY(!QFileInfo::exists(root + u'/' + entry));
        if (snackBar.isEmpty()) {
            QCOMPARE(snackBars.size(), 0);
        } else {
            // A refused move must be reported exactly once. Only the start of the message is
            // compared, since the reason after it comes from elsewhere.
            QTRY_COMPARE(snackBars.size(), 1);
            QVERIFY2(snackBars[0][0].toString().startsWith(snackBar), qPrintable(snackBars[0][0].toString()));
            QCOMPARE(snackBars[0][1].toBool(), true);
            QCOMPARE(contentOf(root + "/box/b.txt"), QByteArray("box/b.txt")); // nothing overwritten
        }
        // After a move the tree shows the disk as it is, once the reload that follows the move
        // (after it reached the disk) has run.
        QTRY_COMPARE(indexOf(movedTo).isValid() || !tree->isExpanded(indexOf(QFileInfo(movedTo).path())), true);
        QVERIFY(waitIdle());
    }

    void filesDroppedFromTheSystemAreCopiedIntoTheRoot()
    {
        openRoot({"sub/deep/x.md", "keep.txt"});
        click("sub");
        QVERIFY(waitIdle());
        QTemporaryDir outside;
        makeTree(outside.path(), {"keep.txt", "photo.png", "folder/inner.txt"});

        auto data = std::make_unique<QMimeData>();
        // A folder, a new file and a file whose name is taken. The folder is passed over without a
        // question, the image is copied at once, and keep.txt has to be asked about.
        data->setUrls({QUrl::fromLocalFile(outside.path() + "/folder"),
                       QUrl::fromLocalFile(outside.path() + "/photo.png"),
                       QUrl::fromLocalFile(outside.path() + "/keep.txt")});
        const QPoint at = centreOf("sub/deep"); // a nested row lies inside its top-level row
        CapturedOutput output;
        // Files from outside are offered as a copy, unlike the tree's own rows, which dropEntry
        // offers as a move.
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &drop);
        QVERIFY(drop.isAccepted());

        // keep.txt is taken: the user is asked, and chooses to replace it.
        QVERIFY(answerClash("replaceButton"));
        QTRY_VERIFY(indexOf("photo.png").isValid());
        QVERIFY(waitIdle());
        // Exactly one line: a drop of three items is handled once, not once for each item.
        QCOMPARE(output.lines(), QStringList{"Root drop target triggered!"});
        QCOMPARE(contentOf(root + "/photo.png"), QByteArray("photo.png"));
        QCOMPARE(contentOf(root + "/keep.txt"), QByteArray("keep.txt"));
        QVERIFY(!QFileInfo::exists(root + "/folder"));
        // The drop lands on a row inside "sub", yet the files go to the root folder, whichever row
        // they are dropped on.
        QVERIFY(!QFileInfo::exists(root + "/sub/photo.png"));

        // Below the last row nothing takes the drop.
        QDragEnterEvent below(QPoint(10, tree->viewport()->height() - 2), Qt::CopyAction, data.get(), Qt::LeftButton,
                              {});
        // Two pixels above the bottom edge lies empty space, as the few rows do not fill the
        // viewport, and there the same data is refused on entry.
        QApplication::sendEvent(tree->viewport(), &below);
        QVERIFY(!below.isAccepted());
    }

    // A dropped file whose name is taken never replaces the file there unasked: each taken name
    // is asked about ("Apply to all" answers the rest), and closing the question skips it.
    void droppedFilesWithTakenNamesAsk_data()
    {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("answers"); // a button's object name, "+all" to apply it to all
        QTest::addColumn<QStringList>("after");   // the root folder afterwards
        const QStringList both{"a.txt", "b.txt"};
        QTest::newRow("replace") << QStringList{"a.txt"} << QStringList{"replaceButton"}
                                 << QStringList{"a (2).txt=a (2).txt", "a.txt=new a.txt", "b.txt=b.txt"};
        // "a (2).txt" is in the folder already, so the copy must try on and become "a (3).txt".
        // Each expected line reads "name=content", and the content "new a.txt" marks the dropped
        // file.
        QTest::newRow("keep both takes the next free number")
            << QStringList{"a.txt"} << QStringList{"keepBothButton"}
            << QStringList{"a (2).txt=a (2).txt", "a (3).txt=new a.txt", "a.txt=a.txt", "b.txt=b.txt"};
        QTest::newRow("skip") << QStringList{"a.txt"} << QStringList{"skipButton"}
                              << QStringList{"a (2).txt=a (2).txt", "a.txt=a.txt", "b.txt=b.txt"};
        QTest::newRow("closing the question skips") << QStringList{"a.txt"} << QStringList{"escape"}
                                                    << QStringList{"a (2).txt=a (2).txt", "a.txt=a.txt", "b.txt=b.txt"};
        // Questions come in the order of the dropped files: the first answer leaves a.txt as it
        // is, the second replaces b.txt.
        QTest::newRow("one answer each") << both << QStringList{"skipButton", "replaceButton"}
                                         << QStringList{"a (2).txt=a (2).txt", "a.txt=a.txt", "b.txt=new b.txt"};
        // One answer for two files, each with its own free number: a.txt becomes "a (3).txt" and
        // b.txt becomes "b (2).txt".
        QTest::newRow("keep both for all, asked once")
            << both << QStringList{"keepBothButton+all"}
            << QStringList{"a (2).txt=a (2).txt", "a (3).txt=new a.txt", "a.txt=a.txt", "b (2).txt=new b.txt",
                           "b.txt=b.txt"};
        // Two files are dropped but only one answer is given: c.txt is copied without a question,
        // and the one question that comes is about b.txt.
        QTest::newRow("a free name is not asked about")
            << QStringList{"c.txt", "b.txt"} << QStringList{"replaceButton"}
            << QStringList{"a (2).txt=a (2).txt", "a.txt=a.txt", "b.txt=new b.txt", "c.txt=new c.txt"};
    }
    void droppedFilesWithTakenNamesAsk()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, after);
        openRoot({"a.txt", "a (2).txt", "b.txt"});
        QTemporaryDir outside;
        QList<QUrl> urls;
        for (const QString &name : dropped) {
            // The "new " in front tells a dropped file's content from that of the file already
            // there, which holds its bare name.
            writeBytes(outside.path() + u'/' + name, "new " + name.toUtf8());
            urls << QUrl::fromLocalFile(outside.path() + u'/' + name);
        }
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        const QPoint at = centreOf("b.txt");
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &drop);
        QVERIFY(drop.isAccepted());

        // The dialogs come one after another, and answerClash waits for each. A question that
        // fails to appear makes it return false and fails the test.
        for (const QString &answer : answers) {
            // No taken name is written over while the question is open.
            QVERIFY(answerClash(answer, [&] {
                QCOMPARE(contentOf(root + "/a.txt"), QByteArray("a.txt"));
                QCOMPARE(contentOf(root + "/b.txt"), QByteArray("b.txt"));
            }));
        }
        // Polled, because copying may still be going on after the last question has closed. The
        // same comparison after the pause shows that nothing changed later.
        QTRY_COMPARE(folderTree(root), after);
        // Time for a question or a change that must not come.
        QTest::qWait(50);
        QVERIFY(!window->findChild<NameClashDialog *>());
        QCOMPARE(folderTree(root), after);
    }

    // A drop names a path to move, so only this window's own drags may move; data from anywhere
    // else carrying the same format is an outside drop: its files are copied, nothing is moved.
    void onlyThisWindowsDragsMoveEntries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("foreign data with the move format") << "foreign" << false;
        QTest::newRow("foreign data with file URLs too") << "foreign with URLs" << true;
        QTest::newRow("own drag of an entry deleted since") << "gone" << false;
    }
    void onlyThisWindowsDragsMoveEntries()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        openRoot({"box/", "gone.md"});
        QTemporaryDir outside;
        makeTree(outside.path(), {"secret.txt"});
        const QString secret = outside.path() + "/secret.txt";
        std::unique_ptr<QMimeData> data;
        if (kind == u"gone") {
            // Data made by the tree's own drag code, so it would count as this window's drag. It
            // must still be refused, because its file is deleted before the drop.
            data.reset(FileTreeDrag::mimeDataFor({root + "/gone.md", false}));
            QVERIFY(QFile::remove(root + "/gone.md"));
        } else {
            data = std::make_unique<QMimeData>();
            // Builds the private format by hand, "f" and a path, as another program could. Having
            // the right format must not be enough to get the file moved.
            data->setData(QString::fromLatin1(FileTreeDrag::kMimeType), "f" + secret.toUtf8());
            if (kind == u"foreign with URLs")
                data->setUrls({QUrl::fromLocalFile(secret)});
        }

        const QPoint at = centreOf("box");
        // Both actions are offered, so it is the tree that has to choose, and for outside files it
        // must choose to copy.
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &enter);
        // No row is marked as a target, for a mark would mean that the data was taken for a move.
        QVERIFY(!tree->dropTargetIndex().isValid());
        QDropEvent drop(at, Qt::MoveAction | Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(tree->viewport(), &drop);
        QCOMPARE(drop.isAccepted(), accepted);
        if (accepted) {
            QCOMPARE(drop.dropAction(), Qt::CopyAction);
            QTRY_COMPARE(contentOf(root + "/secret.txt"), QByteArray("secret.txt"));
        }
        QVERIFY(waitIdle());
        // Time for a move that must not come.
        QTest::qWait(50);
        // Holds in every case: the file outside must still be there with its content, whether it
        // was copied or refused.
        QCOMPARE(contentOf(secret), QByteArray("secret.txt"));
        QVERIFY(!QFileInfo::exists(root + "/box/secret.txt"));
        QVERIFY(!QFileInfo::exists(root + "/box/gone.md"));
    }

    void rowMenusEndWithOpenAs()
    {
        openRoot({"photo.png", "alpha/"});
        QMenu *menu = openMenu("photo.png");
        QVERIFY(menu);
        const QStringList labels = labelsOf(menu);
        // 21 entries with the dividers counted, so index 18 starts the last three. Adding an entry
        // to the file menu changes both numbers.
        QCOMPARE(labels.size(), 21);
        QCOMPARE(labels.mid(18), (QStringList{"Delete: photo.png", "---", "Open As:"}));
        // "Open As:" is an ordinary entry that opens a second menu, and the first one still exists
        // beside it. Hence two menus are expected, and the types are in the last.
        menu->actions().last()->trigger();
        QTRY_COMPARE(tree->findChildren<QMenu *>().size(), 2);
        QMenu *types = tree->findChildren<QMenu *>().last();
        QCOMPARE(labelsOf(types), (QStringList{"Markdown", "Text", "Yaml", "Image", "Test", "Video"}));
        // Entry 1 is "Text". The image must then open as text, with the forced type standing in
        // for the one its name would give.
        types->actions().at(1)->trigger();
        QTRY_COMPARE(content->currentFile(), root + "/photo.png");
        QCOMPARE(content->forcedFileType(), std::optional<FileType>(FileType::text));

        QMenu *folderMenu = openMenu("alpha");
        QVERIFY(folderMenu);
        const QStringList folderLabels = labelsOf(folderMenu);
        // The new-item entries with their "Paste", a divider, then the folder's own entries.
        QCOMPARE(folderLabels, (QStringList{"New note",
                                            "New text file",
                                            "New noteStream",
                                            "New folder",
                                            "---",
                                            "Paste",
                                            "---",
                                            "Copy to clipboard",
                                            "Paste",
                                            "Duplicate",
                                            "Move",
                                            "Show system location",
                                            "---",
                                            "Bookmark",
                                            "Rename",
                                            "---",
                                            "Protect with password",
                                            "---",
                                            "Archive",
                                            "Delete: alpha"}));
    }

    void holdingARowOpensItsMenuInsteadOfClicking()
    {
        openRoot({"a.txt"});
        // The button goes down and is not released, so only the holding time can bring up the
        // menu.
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, centreOf("a.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(!tree->findChildren<QMenu *>().isEmpty(), 2000);
        QCOMPARE(labelsOf(tree->findChildren<QMenu *>().last()).last(), QStringLiteral("Open As:"));
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, centreOf("a.txt"));
        // The release after the menu has opened must not count as a click, or the file would open
        // behind it.
        QVERIFY(content->currentFile().isEmpty());
    }

    // The keyboard walks the tree: the current row starts on the first row when the tree takes
    // the focus, and is framed while the tree has it.
    void keysMoveExpandAndCollapse_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("shown");
        // The tree starts on "alpha" with its folders closed. Both lists show labels, while the
        // expected current row is given as a path with its file ending.
        const QStringList collapsed{"alpha/", "beta/", "c", "d"};
        const QStringList alphaOpen{"alpha/", "  inner", "beta/", "c", "d"};
        QTest::newRow("start") << ""
                               << "alpha" << collapsed;
        QTest::newRow("down") << "Down Down"
                              << "c.txt" << collapsed;
        QTest::newRow("down and up") << "Down Down Down Up"
                                     << "c.txt" << collapsed;
        QTest::newRow("right expands") << "Right"
                                       << "alpha" << alphaOpen;
        // On a closed folder Right only expands it; on an open one it moves to the first child.
        // Left mirrors this: from a child it goes to the parent, on an open folder it closes it.
        QTest::newRow("right again enters") << "Right Right"
                                            << "alpha/inner.md" << alphaOpen;
        QTest::newRow("left goes to the parent") << "Right Right Left"
                                                 << "alpha" << alphaOpen;
        QTest::newRow("left collapses") << "Right Left"
                                        << "alpha" << collapsed;
        QTest::newRow("right on a file stays") << "Down Down Right"
                                               << "c.txt" << collapsed;
        QTest::newRow("enter on a folder expands") << "Return"
                                                   << "alpha" << alphaOpen;
    }
    void keysMoveExpandAndCollapse()
    {
        QFETCH(QString, keys);
        QFETCH(QString, current);
        QFETCH(QStringList, shown);
        openRoot({"alpha/inner.md", "beta/", "c.txt", "d.md"});
        // Key events and focus need the active window; being visible is not enough.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        tree->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(tree->hasFocus());
        const QMap<QString, Qt::Key> named{{"Down", Qt::Key_Down},
                                           {"Up", Qt::Key_Up},
                                           {"Right", Qt::Key_Right},
                                           {"Left", Qt::Key_Left},
                                           {"Return", Qt::Key_Return}};
        // SkipEmptyParts makes the empty text of the "start" case yield no key at all. Without it
        // there would be one empty key name to look up.
        for (const QString &key : keys.split(u' ', Qt::SkipEmptyParts)) {
            QTest::keyClick(tree, named.value(key));
            // Expanding starts a listing. In "Right Right" the second key can enter the folder
            // only once its first child has arrived.
            QVERIFY(waitIdle());
        }
        QCOMPARE(tree->currentIndex(), indexOf(current));
        QCOMPARE(rows(), shown);
        // Moving through the rows, and Enter on a folder, must not open any file.
        QVERIFY(content->currentFile().isEmpty());

        // The current row wears a ring in the accent colour, drawn only while the tree has the focus.
        const QRect row = tree->visualRect(tree->currentIndex());
        const QColor accent = tree->palette().color(QPalette::Highlight);
        // Looks at one pixel just inside the row's upper edge at mid width, where the ring's top
        // line runs.
        const auto ringShown = [&] {
            const QImage image = tree->viewport()->grab().toImage();
            return QColor(image.pixel(row.center().x(), row.top() + 1)) == accent;
        };
        QVERIFY(ringShown());
        tree->clearFocus();
        QVERIFY(!ringShown());
    }

    // Enter on a file opens it with the caret in its editor, where typing goes into the file.
    void enterOpensTheFileWithTheCaretInIt()
    {
        openRoot({"a/", "notes.txt"});
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        tree->setFocus(Qt::TabFocusReason);
        // Focus made the first row, "a/", current, so one step down reaches notes.txt.
        QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Return);
        QTRY_COMPARE(content->currentFile(), root + "/notes.txt");
        auto *field = content->currentView()->findChild<QPlainTextEdit *>();
        // Waits until the focus has really moved, for the typing that follows goes to whichever
        // widget has it.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(QApplication::focusWidget(), "typed ");
        QVERIFY(field->toPlainText().startsWith("typed "));
        QCOMPARE(content->currentFile(), root + "/notes.txt");
    }

    // F2, Delete, the menu key and Shift+F10 act on the current row with the existing dialogs
    // and menu; the delete question keeps the file on a stray Enter.
    void keysOnTheCurrentRow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expect");
        QTest::newRow("F2 renames") << int(Qt::Key_F2) << 0 << "rename";
        QTest::newRow("F2, same name kept") << int(Qt::Key_F2) << 0 << "same name";
        QTest::newRow("Delete asks, Enter keeps") << int(Qt::Key_Delete) << 0 << "delete";
        QTest::newRow("menu key") << int(Qt::Key_Menu) << 0 << "menu";
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "menu";
    }
    void keysOnTheCurrentRow()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expect);
        openRoot({"a/", "b.txt"});
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        tree->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(tree->currentIndex(), indexOf("b.txt"));
        // The key and its modifiers come as plain numbers, since the data table has integer
        // columns, and are turned back into Qt's types here.
        QTest::keyClick(tree, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        if (expect == u"menu") {
            QTRY_VERIFY(!tree->findChildren<QMenu *>().isEmpty());
            QMenu *menu = tree->findChildren<QMenu *>().last();
            QCOMPARE(labelsOf(menu).last(), QStringLiteral("Open As:"));
            // The menu opens directly below the row, so the point one pixel above its corner must
            // still belong to the row. For keys the place comes from the row, not from the mouse
            // pointer.
            QVERIFY(tree->visualRect(indexOf("b.txt"))
                        .contains(tree->viewport()->mapFromGlobal(menu->pos()) - QPoint(0, 1)));
            // Closed before the test returns, so that an open popup does not hold the keyboard
            // when the window is taken down.
            menu->close();
            return;
        }
        ModalDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<ModalDialog *>()) && dialog->isOpen());
        // The dialog is inside this window, and its fields can get the focus only while the window
        // is active.
        window->activateWindow();
        if (expect == u"same name") {
            // Enter on the name as it stands changes nothing and reports no error.
            QSignalSpy snackBars(store->files.get(), &FileManager::snackBarRequested);
            auto *field = dialog->findChild<QLineEdit *>("nameField");
            QTRY_COMPARE(QApplication::focusWidget(), field);
            QTest::keyClick(field, Qt::Key_Return);
            QTRY_VERIFY(!window->findChild<ModalDialog *>());
            // Time for an error that must not come.
            QTest::qWait(200);
            QCOMPARE(snackBars.size(), 0);
            QVERIFY(QFileInfo::exists(root + "/b.txt"));
        } else if (expect == u"rename") {
            auto *field = dialog->findChild<QLineEdit *>("nameField");
            QTRY_COMPARE(QApplication::focusWidget(), field);
            // The field offers the name without its ending. Typing "renamed" therefore gives
            // renamed.txt: the ending is added again on the way to the disk.
            QCOMPARE(field->text(), QStringLiteral("b"));
            field->selectAll();
            QTest::keyClicks(field, "renamed");
            QTest::keyClick(field, Qt::Key_Return);
            QTRY_VERIFY(QFileInfo::exists(root + "/renamed.txt"));
            QVERIFY(!QFileInfo::exists(root + "/b.txt"));
            QTRY_VERIFY(indexOf("renamed.txt").isValid());
        } else {
            // The question opens with the focus on Cancel. That is why a stray Enter closes it and
            // leaves b.txt in place.
            QTRY_COMPARE(focusedName(), QStringLiteral("cancelButton"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_VERIFY(!window->findChild<ModalDialog *>());
            QVERIFY(QFileInfo::exists(root + "/b.txt"));
        }
    }

    // The folder a new note goes to follows the current row.
    void currentFolderFollowsTheCurrentRow_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("folder");
        QTest::newRow("none: the root") << ""
                                        << "";
        QTest::newRow("a folder: itself") << "docs"
                                          << "/docs";
        QTest::newRow("a file: its folder") << "docs/inner.txt"
                                            << "/docs";
        QTest::newRow("a file at the top: the root") << "top.md"
                                                     << "";
    }
    void currentFolderFollowsTheCurrentRow()
    {
        QFETCH(QString, current);
        QFETCH(QString, folder);
        openRoot({"docs/inner.txt", "top.md"});
        // A focused tree makes its first row current; without the focus there may be none.
        tree->clearFocus();
        // An invalid index means no current row, which is the first case: the root has to be
        // returned.
        tree->setCurrentIndex({});
        if (!current.isEmpty()) {
            if (current.contains(u'/')) {
                // A nested file has a row only after its folder has been expanded and listed;
                // before that its index would be invalid.
                tree->setExpanded(indexOf("docs"), true);
                QVERIFY(waitIdle());
            }
            tree->setCurrentIndex(indexOf(current));
        }
        // The expected folder is given relative to the root, so an empty text stands for the root
        // itself.
        QCOMPARE(tree->currentFolder(), root + folder);
    }
};

QTEST_MAIN(TestFileTreeView)
#include "tst_FileTreeView.moc"
