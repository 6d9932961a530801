/*
 * Runs the program's main window over a temporary workspace, changes the disk behind its back and
 * checks that the workspace tree and the board tree catch up. init() builds the fixture, then the
 * window on top of it, and picks the panel and tree out of the window; each test then starts with
 * openWorkspace(). Two kinds of waiting are used: waitIdle() for loading that the test itself
 * started, and polling with a limit of 2 seconds for changes that the window has to notice alone.
 */
#include "AwaitTask.h"
#include "DiskChange.h"
#include "FileBytes.h"
#include "PanelFixture.h"
#include "ui/panels/BoardPanel.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/LiveFolders.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/shell/Nimbrel.h"

#include <QScrollBar>
#include <QtTest>

// The trees of the real window follow what other programs do to the shown folders: a real
// workspace folder changed by the test while the window shows it.
class TestLiveFolders : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    // Built from objects of the fixture, so it has to be destroyed before the fixture.
    std::unique_ptr<Nimbrel> root;
    QString workspace;
    // This and the tree belong to the window; init() fetches them anew for each row.
    WorkspacePanel *panel = nullptr;
    FileTreeView *tree = nullptr;

    QString path(const QString &relative) const { return workspace + u'/' + relative; }

    // The rows a tree shows, two blanks of indent per level; folders end with "/".
    static QStringList rows(FileTreeView *view, const QModelIndex &parent = {}, int depth = 0)
    {
        // Goes depth first and enters only expanded folders, so a collapsed folder gives a single
        // line. An open "notes" holding plan.md gives "notes/" and "  plan", as the tree shows
        // file names without their suffix.
        QStringList lines;
        FileTreeModel *model = view->treeModel();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const TreeNode *node = model->nodeAt(index);
            lines << QString(depth * 2, u' ') + index.data().toString() + (node->isFolder() ? "/" : "");
            if (node->isFolder() && view->isExpanded(index))
                lines += rows(view, index, depth + 1);
        }
        return lines;
    }

    static bool waitIdle(FileTreeView *view)
    {
        // Runs the event loop while it polls, which lets the loading finish; false after 5
        // seconds.
        return QTest::qWaitFor([view] { return !view->treeModel()->isBusy(); }, 5000);
    }

    void expand(const QString &relative)
    {
        // The folder must already be a row of the tree, so an outer folder is opened before one
        // inside it.
        const QModelIndex index = tree->treeModel()->indexForPath(path(relative));
        QVERIFY2(index.isValid(), qPrintable(relative));
        // Opening a folder may start loading its rows, so the tree has to be idle again before
        // anyone reads them.
        tree->setExpanded(index, true);
        QVERIFY(waitIdle(tree));
    }

    void openWorkspace(const QStringList &entries)
    {
        // Entries ending with "/" become folders, the others files.
        workspace = fixture->makeWorkspace(QStringLiteral("Desk"), entries);
        panel->loadWorkSpaceFolders(workspace);
        QVERIFY(waitIdle(tree));
    }

private slots:
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        root = std::make_unique<Nimbrel>(fixture->files(), fixture->config(), fixture->sync(), fixture->workspaces(),
                                         *fixture->appTheme);
        root->resize(1000, 640);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        panel = root->workspacePanel();
        tree = panel->body()->tree();
    }
    void cleanup()
    {
        // The window holds on to the fixture's objects, so it is taken down first.
        root.reset();
        fixture.reset();
    }

    void changesByOtherProgramsShowWithoutAClick_data()
    {
        // One word for the action, then paths relative to the workspace. The expected rows have
        // folders before files and each group by name, so a new "b" comes after "notes/" with its
        // content but before "top".
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("file copied into an open folder")
            << "add notes/new.md" << QStringList{"notes/", "  deep/", "  new", "  plan", "top"};
        QTest::newRow("file added at the top") << "add b.txt" << QStringList{"notes/", "  deep/", "  plan", "b", "top"};
        QTest::newRow("file removed") << "remove notes/plan.md" << QStringList{"notes/", "  deep/", "top"};
        QTest::newRow("file renamed") << "rename top.txt zz.txt" << QStringList{"notes/", "  deep/", "  plan", "zz"};
        QTest::newRow("folder made") << "mkdir notes/made"
                                     << QStringList{"notes/", "  deep/", "  made/", "  plan", "top"};
        // The folder is open when it disappears, so its inner rows must go along with it.
        QTest::newRow("open folder removed") << "rmdir notes" << QStringList{"top"};
    }
    void changesByOtherProgramsShowWithoutAClick()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        openWorkspace({"notes/deep/", "notes/plan.md", "top.txt"});
        expand("notes");
        // Pins down the starting rows, so that the later comparison can only be met by the change
        // on disk.
        QCOMPARE(rows(tree), (QStringList{"notes/", "  deep/", "  plan", "top"}));

        applyDiskChange(workspace, change);

        QTRY_COMPARE_WITH_TIMEOUT(rows(tree), expected, 2000);
    }

    void theBoardFollowsItsFolderToo()
    {
        openWorkspace({"notes/plan.md"});
        auto *board = root->findChild<BoardPanel *>();
        board->loadBoardFolders(path("notes"));
        QVERIFY(waitIdle(board->tree()));
        QCOMPARE(rows(board->tree()), QStringList{"plan"});
        // Written straight to disk, not through the board, which has to notice the file by itself.
        writeBytes(path("notes/idea.txt"), "x");
        QTRY_COMPARE_WITH_TIMEOUT(rows(board->tree()), (QStringList{"idea", "plan"}), 2000);
        // The workspace tree shows notes collapsed: nothing to change there.
        QCOMPARE(rows(tree), QStringList{"notes/"});
    }

    void onlyShownFoldersAreWatched()
    {
        openWorkspace({"notes/deep/", "other/", ".config/"});
        // With all folders collapsed only the workspace itself is watched; "other" stays out to
        // the end because it is never opened.
        QCOMPARE(tree->liveFolders()->watchedFolders(), QSet<QString>{workspace});
        expand("notes");
        expand("notes/deep");
        QTRY_COMPARE(tree->liveFolders()->watchedFolders(),
                     (QSet<QString>{workspace, path("notes"), path("notes/deep")}));
        // Collapsing the outer folder must also end the watch on "notes/deep", which is no longer
        // visible though it was opened itself.
        tree->collapse(tree->treeModel()->indexForPath(path("notes")));
        QTRY_COMPARE(tree->liveFolders()->watchedFolders(), QSet<QString>{workspace});

        // A workspace's ".config", which the program rewrites, is never watched, even shown.
        fixture->config().setShowConfigFiles(true);
        // The test reloads the tree after changing the setting, so that ".config" becomes a row
        // that expand() can find.
        tree->reload();
        QVERIFY(waitIdle(tree));
        expand(".config");
        // Time for a watch that must not be set.
        QTest::qWait(50);
        // Compared once, after the pause: polling would pass at the first look and miss a watch
        // set late.
        QCOMPARE(tree->liveFolders()->watchedFolders(), QSet<QString>{workspace});
    }

    void anEmptyWorkspaceShowsItsFirstFile()
    {
        openWorkspace({});
        QCOMPARE(panel->body()->state(), WorkspaceBody::State::emptyFolder);
        writeBytes(path("first.md"), "x");
        QTRY_COMPARE_WITH_TIMEOUT(panel->body()->state(), WorkspaceBody::State::tree, 2000);
        // Polled apart from the state, as the body may switch to the tree before its rows have
        // arrived.
        QTRY_COMPARE(rows(tree), QStringList{"first"});
        QVERIFY(QFile::remove(path("first.md")));
        QTRY_COMPARE_WITH_TIMEOUT(panel->body()->state(), WorkspaceBody::State::emptyFolder, 2000);
    }

    // Holds the row at the top edge by its path and its pixel offset, then adds files that sort
    // before it and expects both to be unchanged.
    void theRowsInViewStayInPlace()
    {
        QStringList entries;
        for (int i = 0; i < 80; ++i)
            entries << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        openWorkspace(entries);
        QScrollBar *scroll = tree->verticalScrollBar();
        // The 80 rows must not fit into the view; without a scroll range there would be no place
        // to keep.
        QVERIFY(scroll->maximum() > 0);
        scroll->setValue(scroll->maximum() / 2);
        // The row under the top edge may be cut by it, so its top can be negative; that exact
        // offset is compared later.
        const QModelIndex topBefore = tree->indexAt(QPoint(tree->viewport()->width() / 2, 0));
        const QString topPath = topBefore.data(FileTreeModel::PathRole).toString();
        const int topY = tree->visualRect(topBefore).top();

        // Rows come in above the ones in view.
        for (int i = 0; i < 5; ++i)
            writeBytes(path(QStringLiteral("a%1.txt").arg(i)), "x");
        // 80 files named f000 to f079 plus a0 to a4, which sort before them, make 85 rows.
        QTRY_COMPARE_WITH_TIMEOUT(tree->treeModel()->rowCount(), 85, 2000);
        QVERIFY(waitIdle(tree));
        // Looked up afresh, since a plain model index is not valid across changes of the model;
        // the path tells whether it is the same file.
        const QModelIndex topAfter = tree->indexAt(QPoint(tree->viewport()->width() / 2, 0));
        QCOMPARE(topAfter.data(FileTreeModel::PathRole).toString(), topPath);
        QCOMPARE(tree->visualRect(topAfter).top(), topY);
    }
};

QTEST_MAIN(TestLiveFolders)
#include "tst_LiveFolders.moc"
