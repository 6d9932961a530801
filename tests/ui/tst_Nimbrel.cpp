#include "FileBytes.h"
#include "ThemeStoreFixture.h"
#include "ui/editors/MarkdownEditor.h"
#include "ui/panels/BoardPanel.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/SideRailDialogs.h"
#include "ui/panels/SideRail.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/shell/AutoLoginNotice.h"
#include "ui/shell/Nimbrel.h"
#include "ui/widgets/SnackBarHost.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/ThemeFade.h"
#include "core/sync/AuthService.h"
#include "core/sync/FileSyncService.h"
#include "core/util/ServiceLocator.h"
#include "ui/widgets/ModalDialog.h"
#include "ui/widgets/PanelDivider.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>

#include <algorithm>

// The root view over a real theme store in a temporary Documents folder.
class TestNimbrel : public QObject {
    Q_OBJECT

    std::unique_ptr<ThemeStoreFixture> store;
    std::unique_ptr<AppTheme> appTheme;
    AuthService auth;
    std::unique_ptr<FileSyncService> sync;

    std::unique_ptr<Nimbrel> makeRoot()
    {
        auto root = std::make_unique<Nimbrel>(*store->files, *store->config, *sync, *store->workspaces, *appTheme);
        root->resize(1200, 700);
        root->show();
        if (!QTest::qWaitForWindowExposed(root.get()))
            qWarning("root window not exposed");
        return root;
    }

    static QRgb pixel(QWidget &widget, QPoint point) { return widget.grab().toImage().pixel(point); }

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
        serviceLocator().registerInstance<FileManager>(store->files.get());
        serviceLocator().registerInstance<AppConfigService>(store->config.get());
        serviceLocator().registerInstance<ThemeService>(store->themes.get());
        appTheme = std::make_unique<AppTheme>(*store->themes);
        appTheme->apply();
        sync = std::make_unique<FileSyncService>(*store->config, auth, *store->files);
    }

    void cleanup()
    {
        sync.reset();
        appTheme.reset();
        store.reset();
    }

    // A theme change blends the old look into the new over 200 ms, each pixel in a straight
    // line; the fade's clock is held still to look at it halfway.
    void themeChangesBlendIntoTheWindow()
    {
        auto root = makeRoot();
        // The top margin above the panel row shows the window's own background.
        QCOMPARE(QColor(pixel(*root, {400, 3})), QColor(0xFF191919));
        store->themes->setCurrentTheme(ThemeModel::light());
        ThemeFade *fade = ThemeFade::of(root.get());
        QVERIFY(fade);
        QVERIFY(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(fade->animation()->duration(), 200);
        fade->animation()->pause();
        fade->animation()->setCurrentTime(100);
        const QColor halfway(pixel(*root, {400, 3}));
        QVERIFY2(qAbs(halfway.red() - (0x19 + 0xF2) / 2) <= 2 && halfway.red() == halfway.blue(),
                 qPrintable(halfway.name()));
        fade->animation()->setCurrentTime(150);
        QVERIFY(QColor(pixel(*root, {400, 3})).red() > halfway.red());

        fade->animation()->resume();
        QTRY_VERIFY(!ThemeFade::of(root.get()));
        QCOMPARE(QColor(pixel(*root, {400, 3})), QColor(0xFFF2F2F2));
    }

    // The side rail is see-through: the theme's picture shows between and below its buttons,
    // as around the panels.
    void theBackgroundPictureShowsThroughTheSideRail()
    {
        const QString picture = store->documents.filePath("sky.png");
        QImage sky(8, 8, QImage::Format_ARGB32);
        sky.fill(qRgb(30, 120, 160));
        QVERIFY(sky.save(picture));
        ThemeModel model = ThemeModel::dark();
        model.name = QStringLiteral("Sky");
        // Lighter than the picture everywhere: darken mode leaves the picture as it is.
        model.background = QColor(200, 200, 200);
        QCoro::waitFor(store->themes->setBackgroundImage(model, picture));
        store->themes->setCurrentTheme(QCoro::waitFor(store->themes->loadTheme("Sky")));
        auto root = makeRoot();
        auto *rail = root->findChild<SideRail *>();
        QVERIFY(rail);
        const QImage shot = root->grab().toImage();
        const int middle = rail->geometry().center().x();
        QCOMPARE(QColor(shot.pixel(400, 3)), QColor(30, 120, 160));
        for (int y : {rail->height() / 2, rail->height() - 100})
            QCOMPARE(QColor(shot.pixel(rail->mapTo(root.get(), QPoint(middle - rail->x(), y)))), QColor(30, 120, 160));
    }

    void dividerDragResizesWorkspacePanel_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("width");
        QTest::newRow("narrower within bounds") << -30 << 220;
        QTest::newRow("wider within bounds") << 120 << 370;
        QTest::newRow("clamped at 200") << -100 << 200;
        QTest::newRow("clamped at 500") << 400 << 500;
    }
    void dividerDragResizesWorkspacePanel()
    {
        QFETCH(int, dx);
        QFETCH(int, width);
        auto root = makeRoot();
        auto *panel = root->findChild<WorkspacePanel *>();
        auto *divider = root->findChild<PanelDivider *>();
        QVERIFY(panel && divider);
        QCOMPARE(panel->width(), 250);
        const QPoint start = divider->mapToGlobal(QPoint(divider->width() / 2, divider->height() / 2));
        QTest::mousePress(divider, Qt::LeftButton, {}, divider->mapFromGlobal(start));
        // The pointer moves in steps, as in a real drag, while the divider follows the panel's edge.
        const int steps = 4;
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(divider, divider->mapFromGlobal(start + QPoint(dx * i / steps, 0)));
            QApplication::processEvents();
        }
        QTest::mouseRelease(divider, Qt::LeftButton, {}, divider->mapFromGlobal(start + QPoint(dx, 0)));
        QTRY_COMPARE(panel->width(), width);
        QCOMPARE(panel->panelWidth(), double(width));
    }

    // The window gets no smaller than where its panels fit. As it narrows, the board gives way
    // (narrower, then hidden) before the open editor's title is cut, then the workspace panel,
    // below its divider minimum where the title needs it; widened again, both come back. Where no
    // window manager holds the window at its minimum size it gets narrower still, and the title
    // stays whole until the panel is as narrow as it gets.
    void narrowWindowGivesTheEditorTitleRoom_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow(".test editor") << "a-rather-long-name.test";
        QTest::newRow("Markdown editor, centred title") << "Board notes.md";
    }
    void narrowWindowGivesTheEditorTitleRoom()
    {
        QFETCH(QString, fileName);
        auto root = makeRoot();
        QCOMPARE(root->minimumSize(), Nimbrel::kMinimumSize);
        const QString folder = store->appFolder() + QStringLiteral("/Desk");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/notes")));
        const QString doc = folder + QStringLiteral("/notes/") + fileName;
        writeBytes(doc, "x");
        auto *panel = root->findChild<WorkspacePanel *>();
        auto *board = root->findChild<BoardPanel *>();
        auto *content = root->findChild<ContentPanel *>();
        panel->loadWorkSpaceFolders(folder);
        board->loadBoardFolders(folder + QStringLiteral("/notes"));
        content->loadContent(doc);
        auto *title = content->currentView()->findChild<QLabel *>(QStringLiteral("editorTitle"));
        QVERIFY(title);
        QTRY_COMPARE(board->width(), BoardPanel::kOpenWidth);

        const auto titleWhole = [&] { return title->width() >= title->sizeHint().width(); };
        int lastBoard = board->width();
        int lastPanel = panel->width();
        for (int width = 1200; width >= 480; width -= 20) {
            if (width < Nimbrel::kMinimumSize.width())
                root->setMinimumSize(0, 0); // as an X server without a window manager allows
            root->resize(width, 600);
            QTRY_COMPARE(root->width(), width);
            QTRY_COMPARE(content->geometry().right() + 1, width);
            QApplication::processEvents();
            const QString at = QStringLiteral("at %1 px").arg(width);
            QVERIFY2(board->width() == 0 || board->width() >= BoardPanel::kNarrowestWidth, qPrintable(at));
            // The board goes first, the panel only once the board is gone.
            QVERIFY2(board->width() <= lastBoard && panel->width() <= lastPanel, qPrintable(at));
            QVERIFY2(panel->width() == lastPanel || board->width() == 0, qPrintable(at));
            QVERIFY2(panel->width() >= WorkspacePanel::kNarrowestWidth, qPrintable(at));
            if (width >= Nimbrel::kMinimumSize.width() || panel->width() > WorkspacePanel::kNarrowestWidth)
                QTRY_VERIFY2(titleWhole(), qPrintable(at));
            if (width >= Nimbrel::kMinimumSize.width())
                QTRY_VERIFY2(content->width() >= ContentPanel::kMinimumWidth, qPrintable(at));
            // Side by side, nothing over anything else.
            QVERIFY2(panel->geometry().right() <
                         (board->width() ? board->geometry().left() : content->geometry().left()),
                     qPrintable(at));
            lastBoard = board->width();
            lastPanel = panel->width();
        }
        QCOMPARE(board->width(), 0);
        QVERIFY(board->isVisible());
        title->grab().save(QStringLiteral("/tmp/nimbrel-title-at-480.png"));

        root->resize(1200, 700);
        QTRY_COMPARE(board->width(), BoardPanel::kOpenWidth);
        QTRY_COMPARE(panel->width(), 250);
        QTRY_VERIFY(titleWhole());
    }

    void autoLoginNoticeShowsTheErrorUntilContinue()
    {
        auto root = makeRoot();
        root->showAutoLoginError(QStringLiteral("Exception: Invalid email or password"));
        QVERIFY(root->isShowingAutoLoginError());
        auto *text = root->findChild<QLabel *>(QStringLiteral("autoLoginText"));
        QVERIFY(text && text->isVisible());
        QCOMPARE(text->text(),
                 QStringLiteral("Failed to login with stored credentials:\n\nException: Invalid email or password"));
        QCOMPARE(root->findChild<QLabel *>(QStringLiteral("autoLoginTitle"))->text(),
                 QStringLiteral("Auto-Login Failed"));
        // The notice darkens and blocks the panels.
        QCOMPARE(QColor(pixel(*root, {400, 3})).lightness() < QColor(0xFF191919).lightness(), true);

        QTest::mouseClick(root->findChild<QPushButton *>(QStringLiteral("autoLoginContinue")), Qt::LeftButton);
        QVERIFY(!root->isShowingAutoLoginError());
        QTRY_VERIFY(!root->findChild<QWidget *>(QStringLiteral("autoLoginNotice")));
    }

    void noNoticeWithoutAutoLoginError()
    {
        auto root = makeRoot();
        QVERIFY(!root->isShowingAutoLoginError());
        QVERIFY(!root->findChild<QWidget *>(QStringLiteral("autoLoginNotice")));
    }

    void fileManagerMessagesBecomeSnackBars_data()
    {
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("success is green") << false << SnackBarHost::successColor();
        QTest::newRow("error is red") << true << SnackBarHost::errorColor();
    }
    void fileManagerMessagesBecomeSnackBars()
    {
        QFETCH(bool, isError);
        QFETCH(QColor, colour);
        auto root = makeRoot();
        store->files->showSnackBar(QStringLiteral("File duplicated: a_copy.txt"), isError);
        QWidget *bar = root->snackBars().currentBar();
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("snackBarText"))->text(),
                 QStringLiteral("File duplicated: a_copy.txt"));
        QCOMPARE(QColor(bar->grab().toImage().pixel(bar->width() / 2, 3)), colour);
        QVERIFY(bar->geometry().bottom() < root->height() && root->rect().contains(bar->geometry()));
    }

    void snackBarLeavesAfterItsTime()
    {
        auto root = makeRoot();
        root->snackBars().show(QStringLiteral("File saved!"), false, 50);
        QVERIFY(root->snackBars().currentBar());
        QTRY_VERIFY(!root->snackBars().currentBar());
    }

    // Closing the window asks about unsaved typing first, with the real dialog.
    void closingTheWindowAsksAboutUnsavedTyping()
    {
        auto root = makeRoot();
        const QString doc = store->appFolder() + QStringLiteral("/doc.test");
        writeBytes(doc, "draft");
        auto *content = root->findChild<ContentPanel *>();
        content->loadContent(doc);
        auto *field = content->currentView()->findChild<QPlainTextEdit *>(QStringLiteral("markdownField"));
        field->setFocus();
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, QStringLiteral("!"));

        const auto answer = [&](const QString &button) {
            QVERIFY(!root->close());
            QPushButton *choice = nullptr;
            QTRY_VERIFY((choice = root->findChild<QPushButton *>(button)) && choice->isVisible());
            QTest::mouseClick(choice, Qt::LeftButton);
        };
        answer(QStringLiteral("cancelButton"));
        // Time for a close that must not come.
        QTest::qWait(50);
        QVERIFY(root->isVisible());
        QVERIFY(content->viewHasUnsavedChanges());

        answer(QStringLiteral("discardButton"));
        QTRY_VERIFY(!root->isVisible());
        QCOMPARE(contentOf(doc), QByteArray("draft"));
        root.reset();
        QCOMPARE(contentOf(doc), QByteArray("draft"));
    }

    // A first start has no workspace: the content panel tells what one is, how to add one and
    // where the data lives, in the theme's colours, until one is created; it is back once none
    // is open.
    void welcomeScreenShowsUntilAWorkspaceIsOpen()
    {
        auto root = makeRoot();
        auto *content = root->findChild<ContentPanel *>();
        QTRY_VERIFY(content->currentView() && content->currentView()->isVisible());
        QWidget *welcome = content->currentView();
        QCOMPARE(welcome->objectName(), QStringLiteral("welcomeScreen"));
        QCOMPARE(welcome->findChild<QLabel *>(QStringLiteral("welcomeTitle"))->text(),
                 QStringLiteral("Welcome to Nimbrel"));
        const QString text = welcome->findChild<QLabel *>(QStringLiteral("welcomeText"))->text();
        QVERIFY(text.contains(QStringLiteral("folder on this computer")));
        QVERIFY(text.contains(QStringLiteral("round button")));
        QVERIFY(text.contains(QStringLiteral("Press +")));
        auto *dataFolder = welcome->findChild<QLabel *>(QStringLiteral("welcomeDataFolder"));
        QCOMPARE(dataFolder->text(), QDir::toNativeSeparators(store->appFolder()));

        // The folder stands on the window's background, and follows a change of theme.
        const QPoint inside(3, dataFolder->height() / 2);
        QCOMPARE(QColor(pixel(*dataFolder, inside)), QColor(0xFF191919));
        store->themes->setCurrentTheme(ThemeModel::light());
        QCOMPARE(QColor(pixel(*dataFolder, inside)), QColor(0xFFF2F2F2));
        QCOMPARE(welcome->findChild<QLabel *>(QStringLiteral("welcomeTitle"))->palette().color(QPalette::WindowText),
                 ThemeModel::light().textPrimary);

        // Its button leads to the rail's choice of a new or an imported workspace.
        QTest::mouseClick(welcome->findChild<QPushButton *>(QStringLiteral("welcomeAddButton")), Qt::LeftButton);
        AddWorkspaceDialog *choice = nullptr;
        QTRY_VERIFY((choice = root->findChild<AddWorkspaceDialog *>()) && choice->isOpen());
        QTest::mouseClick(choice->findChild<QAbstractButton *>(QStringLiteral("newWorkspaceTile")), Qt::LeftButton);
        NewWorkspaceDialog *naming = nullptr;
        QTRY_VERIFY((naming = root->findChild<NewWorkspaceDialog *>()) && naming->isOpen());
        auto *field = naming->findChild<QLineEdit *>(QStringLiteral("nameField"));
        QTest::keyClicks(field, QStringLiteral("Journal"));
        QTest::keyClick(field, Qt::Key_Return);

        QTRY_COMPARE(root->workspacePanel()->currentWorkspace(), store->appFolder() + QStringLiteral("/Journal"));
        QTRY_COMPARE(content->currentView()->objectName(), QStringLiteral("emptyPanel"));
        QVERIFY(!content->findChild<QWidget *>(QStringLiteral("welcomeScreen")) ||
                !content->findChild<QWidget *>(QStringLiteral("welcomeScreen"))->isVisible());

        root->workspacePanel()->emptyWorkSpaceFolders();
        QTRY_COMPARE(content->currentView()->objectName(), QStringLiteral("welcomeScreen"));
    }

    void workspaceListIsRefreshedAfterTheFirstFrame()
    {
        QSignalSpy refreshed(store->files.get(), &FileManager::workspacesChanged);
        QDir(store->appFolder()).mkdir(QStringLiteral("notes"));
        auto root = makeRoot();
        QTRY_COMPARE(refreshed.count(), 1);
        QVERIFY(store->files->workspaceNames().contains(QStringLiteral("notes")));
    }

    // With the keyboard alone: Tab to the workspace's button and open it, Tab to the tree, down
    // to a file, Enter, type, Shift+Tab back to the tree, F2 to rename, Ctrl+Q to quit.
    void keyboardAloneOpensTypesRenamesAndQuits()
    {
        const QString workspace = store->appFolder() + QStringLiteral("/notes");
        makeTree(workspace, {QStringLiteral("ideas/"), QStringLiteral("plan.md")});
        writeBytes(workspace + QStringLiteral("/plan.md"), "first");
        auto root = makeRoot();
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
        const auto tabUntil = [&](const std::function<bool(QWidget *)> &reached, Qt::Key key = Qt::Key_Tab) {
            for (int step = 0; step < 30; ++step) {
                if (QApplication::focusWidget() && reached(QApplication::focusWidget()))
                    return true;
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : root.get(), key);
            }
            return false;
        };
        // Shown, not only made: a rebuilt rail shows its new buttons on the next turn of the loop,
        // and Tab passes over hidden ones.
        QTRY_VERIFY(root->findChild<QWidget *>(QStringLiteral("workspaceButton")) &&
                    root->findChild<QWidget *>(QStringLiteral("workspaceButton"))->isVisible());
        QVERIFY(tabUntil([](QWidget *w) { return w->objectName() == u"workspaceButton"; }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        WorkspacePanel *panel = root->workspacePanel();
        QTRY_COMPARE(panel->currentWorkspace(), workspace);
        FileTreeView *tree = panel->body()->tree();
        // The tree shows its rows before it takes the focus, which makes its first row current
        // only when there is one: "ideas", then Down to "plan.md".
        QTRY_VERIFY(tree->isVisible() && !tree->treeModel()->isBusy() &&
                    tree->treeModel()->indexForPath(workspace + QStringLiteral("/plan.md")).isValid());
        QVERIFY(tabUntil([tree](QWidget *w) { return w == tree; }));
        QTest::keyClick(tree, Qt::Key_Down);
        QTRY_COMPARE(tree->currentIndex().data(FileTreeModel::PathRole).toString(),
                     workspace + QStringLiteral("/plan.md"));
        QTest::keyClick(tree, Qt::Key_Return);

        auto *content = root->findChild<ContentPanel *>();
        QTRY_COMPARE(content->currentFile(), workspace + QStringLiteral("/plan.md"));
        // Typed into the file's text once it is read, not into the field before.
        QPlainTextEdit *text = nullptr;
        QTRY_VERIFY((text = qobject_cast<QPlainTextEdit *>(QApplication::focusWidget())) &&
                    text->toPlainText() == u"first");
        QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(text, QStringLiteral(" draft"));

        QVERIFY(tabUntil([tree](QWidget *w) { return w == tree; }, Qt::Key_Backtab));
        QTest::keyClick(tree, Qt::Key_F2);
        QLineEdit *name = nullptr;
        QTRY_VERIFY((name = qobject_cast<QLineEdit *>(QApplication::focusWidget())) &&
                    name->objectName() == u"nameField");
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("agenda"));
        QTest::keyClick(name, Qt::Key_Return);
        // The typing went to disk before the rename, and the editor followed the file.
        QTRY_COMPARE(content->currentFile(), workspace + QStringLiteral("/agenda.md"));
        QCOMPARE(contentOf(workspace + QStringLiteral("/agenda.md")), QByteArray("first draft"));
        QVERIFY(!QFileInfo::exists(workspace + QStringLiteral("/plan.md")));

        // The name's dialog keeps the window's shortcuts while it is open: Ctrl+Q once it is gone.
        QTRY_VERIFY(QApplication::focusWidget() && [&] {
            const auto dialogs = root->findChildren<ModalDialog *>();
            return std::none_of(dialogs.cbegin(), dialogs.cend(), [](ModalDialog *d) { return d->isOpen(); });
        }());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!root->isVisible());
    }

    // Ctrl+N asks for a note's name and makes it in the tree's current folder, then opens it with
    // the caret in it; a taken name is refused out loud.
    void ctrlNMakesANoteInTheCurrentFolder_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("created");
        QTest::newRow("no current row: the workspace") << ""
                                                       << "plan"
                                                       << "plan.md";
        QTest::newRow("a folder") << "docs"
                                  << "plan"
                                  << "docs/plan.md";
        QTest::newRow("a file's folder") << "docs/old.md"
                                         << "plan"
                                         << "docs/plan.md";
        QTest::newRow("a taken name") << "docs"
                                      << "old"
                                      << "";
    }
    void ctrlNMakesANoteInTheCurrentFolder()
    {
        QFETCH(QString, current);
        QFETCH(QString, typed);
        QFETCH(QString, created);
        const QString workspace = store->appFolder() + QStringLiteral("/w");
        makeTree(workspace, {QStringLiteral("docs/old.md")});
        auto root = makeRoot();
        QVERIFY(QTest::qWaitForWindowActive(root.get()));
        WorkspacePanel *panel = root->workspacePanel();
        panel->loadWorkSpaceFolders(workspace);
        FileTreeView *tree = panel->body()->tree();
        QTRY_VERIFY(tree->treeModel()->indexForPath(workspace + QStringLiteral("/docs")).isValid());
        if (!current.isEmpty()) {
            tree->setExpanded(tree->treeModel()->indexForPath(workspace + QStringLiteral("/docs")), true);
            QTRY_VERIFY(tree->treeModel()->indexForPath(workspace + u'/' + current).isValid());
            tree->setCurrentIndex(tree->treeModel()->indexForPath(workspace + u'/' + current));
        }
        // Without a current row the keys come from elsewhere: the tree taking the focus would
        // make its first row current.
        QWidget *typing = current.isEmpty() ? static_cast<QWidget *>(panel) : tree;
        typing->setFocus();
        QSignalSpy snackBars(store->files.get(), &FileManager::snackBarRequested);
        QTest::keyClick(typing, Qt::Key_N, Qt::ControlModifier);
        QLineEdit *name = nullptr;
        QTRY_VERIFY((name = qobject_cast<QLineEdit *>(QApplication::focusWidget())) &&
                    name->objectName() == u"nameField");
        QTest::keyClicks(name, typed);
        QTest::keyClick(name, Qt::Key_Return);

        auto *content = root->findChild<ContentPanel *>();
        if (created.isEmpty()) {
            QTRY_COMPARE(snackBars.count(), 1);
            QCOMPARE(snackBars.at(0).at(0).toString(), QStringLiteral("old.md already exists in this folder"));
            QVERIFY(content->currentFile().isEmpty());
            return;
        }
        const QString file = workspace + u'/' + created;
        QTRY_VERIFY(QFileInfo::exists(file));
        QTRY_COMPARE(content->currentFile(), file);
        QTRY_COMPARE(focusedName(), QStringLiteral("markupField"));
        QTRY_VERIFY(tree->treeModel()->indexForPath(file).isValid());
    }
};

QTEST_MAIN(TestNimbrel)
#include "tst_Nimbrel.moc"
