#include "FileBytes.h"
#include "ThemeStoreFixture.h"
#include "editors/MarkdownEditor.h"
#include "panels/BoardPanel.h"
#include "panels/ContentPanel.h"
#include "panels/FileTreeModel.h"
#include "panels/FileTreeView.h"
#include "panels/WorkspacePanel.h"
#include "shell/AutoLoginNotice.h"
#include "shell/Nimbrel.h"
#include "shell/SnackBarHost.h"
#include "theme/AppTheme.h"
#include "util/ServiceLocator.h"
#include "widgets/PanelDivider.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// The root view over a real theme store in a temporary Documents folder.
class TestNimbrel : public QObject {
    Q_OBJECT

    std::unique_ptr<ThemeStoreFixture> store;
    std::unique_ptr<AppTheme> appTheme;

    std::unique_ptr<Nimbrel> makeRoot()
    {
        auto root = std::make_unique<Nimbrel>(*store->files, *appTheme);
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
    }

    void cleanup()
    {
        appTheme.reset();
        store.reset();
    }

    void paintsTheThemeBackgroundAndFollowsThemeChanges()
    {
        auto root = makeRoot();
        // The top margin above the panel row shows the window's own background.
        QCOMPARE(QColor(pixel(*root, {400, 3})), QColor(0xFF191919));
        store->themes->setCurrentTheme(ThemeModel::light());
        QCOMPARE(QColor(pixel(*root, {400, 3})), QColor(0xFFF2F2F2));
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
    // (narrower, then hidden) before the open editor's title is cut, then the workspace panel down
    // to its minimum; widened again, both come back.
    void narrowWindowGivesTheEditorTitleRoom()
    {
        auto root = makeRoot();
        QCOMPARE(root->minimumSize(), Nimbrel::kMinimumSize);
        const QString folder = store->appFolder() + QStringLiteral("/Desk");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/notes")));
        const QString doc = folder + QStringLiteral("/notes/a-rather-long-name.test");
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
        for (int width = 1200; width >= Nimbrel::kMinimumSize.width(); width -= 20) {
            root->resize(width, 600);
            QTRY_COMPARE(root->width(), width);
            QTRY_COMPARE(content->geometry().right() + 1, width);
            QApplication::processEvents();
            const QString at = QStringLiteral("at %1 px").arg(width);
            QVERIFY2(board->width() == 0 || board->width() >= BoardPanel::kNarrowestWidth, qPrintable(at));
            // The board goes first, the panel only once the board is gone.
            QVERIFY2(board->width() <= lastBoard && panel->width() <= lastPanel, qPrintable(at));
            QVERIFY2(panel->width() == lastPanel || board->width() == 0, qPrintable(at));
            QVERIFY2(panel->width() >= WorkspacePanel::kMinimumWidth, qPrintable(at));
            if (panel->width() > WorkspacePanel::kMinimumWidth)
                QTRY_VERIFY2(titleWhole(), qPrintable(at));
            QTRY_VERIFY2(content->width() >= ContentPanel::kMinimumWidth, qPrintable(at));
            // Side by side, nothing over anything else.
            QVERIFY2(panel->geometry().right() < (board->width() ? board->geometry().left() : content->geometry().left()),
                     qPrintable(at));
            lastBoard = board->width();
            lastPanel = panel->width();
        }
        QCOMPARE(board->width(), 0);
        QCOMPARE(panel->width(), int(WorkspacePanel::kMinimumWidth));
        QVERIFY(board->isVisible());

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
        QCOMPARE(text->text(), QStringLiteral("Failed to login with stored credentials:\n\nException: Invalid email or password"));
        QCOMPARE(root->findChild<QLabel *>(QStringLiteral("autoLoginTitle"))->text(), QStringLiteral("Auto-Login Failed"));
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
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("snackBarText"))->text(), QStringLiteral("File duplicated: a_copy.txt"));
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
        QTest::qWait(50);
        QVERIFY(root->isVisible());
        QVERIFY(content->viewHasUnsavedChanges());

        answer(QStringLiteral("discardButton"));
        QTRY_VERIFY(!root->isVisible());
        QCOMPARE(contentOf(doc), QByteArray("draft"));
        root.reset();
        QCOMPARE(contentOf(doc), QByteArray("draft"));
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
        // A rebuilt rail's buttons show on the next turn of the event loop; Tab passes hidden ones by.
        QTRY_VERIFY([&] {
            auto *button = root->findChild<QWidget *>(QStringLiteral("workspaceButton"));
            return button && button->isVisible();
        }());
        QVERIFY(tabUntil([](QWidget *w) { return w->objectName() == u"workspaceButton"; }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        WorkspacePanel *panel = root->workspacePanel();
        QTRY_COMPARE(panel->currentWorkspace(), workspace);
        FileTreeView *tree = panel->body()->tree();
        QVERIFY(tabUntil([tree](QWidget *w) { return w == tree; }));
        QTRY_VERIFY(tree->treeModel()->indexForPath(workspace + QStringLiteral("/plan.md")).isValid());
        QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Return);

        auto *content = root->findChild<ContentPanel *>();
        QTRY_COMPARE(content->currentFile(), workspace + QStringLiteral("/plan.md"));
        QTRY_VERIFY(qobject_cast<QPlainTextEdit *>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" draft"));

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

        QTRY_VERIFY(QApplication::focusWidget());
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
        QTest::newRow("no current row: the workspace") << "" << "plan" << "plan.md";
        QTest::newRow("a folder") << "docs" << "plan" << "docs/plan.md";
        QTest::newRow("a file's folder") << "docs/old.md" << "plan" << "docs/plan.md";
        QTest::newRow("a taken name") << "docs" << "old" << "";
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
