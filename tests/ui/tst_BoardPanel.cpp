#include "PanelFixture.h"
#include "ui/panels/BoardPanel.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/shell/Nimbrel.h"

#include <QLabel>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>

// The board panel in the real root window over a temporary Documents folder: opened and closed
// from the workspace tree, following folder rows, listing again with the workspace.
class TestBoardPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    std::unique_ptr<Nimbrel> root;
    WorkspacePanel *workspace = nullptr;
    BoardPanel *board = nullptr;
    ContentPanel *content = nullptr;
    QString folder;
    qint64 clock = 1000000;

    FileTreeView *workspaceTree() const { return workspace->body()->tree(); }

    static bool idle(FileTreeView *tree)
    {
        return QTest::qWaitFor([tree] { return !tree->treeModel()->isBusy(); }, 5000);
    }

    // Clicks a row of a tree, well after the last click so the click filter lets it through.
    bool click(FileTreeView *tree, const QString &relative, Qt::KeyboardModifiers modifiers = {})
    {
        if (!QTest::qWaitFor([&] { return tree->treeModel()->indexForPath(folder + u'/' + relative).isValid(); }, 5000))
            return false;
        clock += 1000;
        const QModelIndex index = tree->treeModel()->indexForPath(folder + u'/' + relative);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, tree->visualRect(index).center());
        return true;
    }

private slots:
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        folder = fixture->makeWorkspace(QStringLiteral("Studio"),
                                        {QStringLiteral("projects/plan.md"), QStringLiteral("projects/drafts/idea.txt"),
                                         QStringLiteral("music/song.txt"), QStringLiteral("readme.txt")});
        root = std::make_unique<Nimbrel>(fixture->files(), fixture->config(), fixture->sync(), fixture->workspaces(),
                                         *fixture->appTheme);
        root->resize(1000, 600);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
        workspace = root->workspacePanel();
        board = root->findChild<BoardPanel *>();
        content = root->findChild<ContentPanel *>();
        QVERIFY(workspace && board && content);
        workspace->loadWorkSpaceFolders(folder);
        workspaceTree()->setClock([this] { return clock; });
        board->tree()->setClock([this] { return clock; });
        QVERIFY(idle(workspaceTree()));
    }

    void cleanup()
    {
        root.reset();
        fixture.reset();
    }

    // The width runs 0 to 200 over 300 ms along an ease-in-out curve, and back.
    void widthAnimates()
    {
        QCOMPARE(board->width(), 0);
        board->toggle();
        QVERIFY(board->isVisible());
        QVariantAnimation *animation = board->widthAnimation();
        QCOMPARE(animation->duration(), 300);
        animation->pause();
        animation->setCurrentTime(0);
        QCOMPARE(board->width(), 0);
        animation->setCurrentTime(75);
        QVERIFY2(board->width() > 0 && board->width() < 50, qPrintable(QString::number(board->width())));
        animation->setCurrentTime(150);
        QCOMPARE(board->width(), 100);
        animation->setCurrentTime(225);
        QVERIFY2(board->width() > 150 && board->width() < 200, qPrintable(QString::number(board->width())));

        // Closing half way runs back from there, over the half that was run.
        board->toggle();
        QVERIFY(!board->isVisible());
        QCOMPARE(board->widthAnimation()->duration(), 225);
        QTRY_COMPARE(board->width(), 0);

        board->toggle();
        QTRY_COMPARE(board->width(), 200);
        QTRY_COMPARE(board->animationProgress(), 1.0);
        board->toggle();
        QTRY_COMPARE(board->width(), 0);
    }

    // Ctrl+click on a folder row opens the board on it; Ctrl+click again closes it and empties
    // the content panel.
    void ctrlClickOpensAndClosesTheBoard()
    {
        QSignalSpy changes(board, &BoardPanel::boardChanged);
        QVERIFY(click(workspaceTree(), QStringLiteral("projects"), Qt::ControlModifier));
        QVERIFY(board->isVisible());
        QCOMPARE(board->boardFolder(), folder + QStringLiteral("/projects"));
        QTRY_COMPARE(board->width(), 200);
        QCOMPARE(board->findChild<QLabel *>(QStringLiteral("boardName"))->text(), QStringLiteral("projects"));
        QCOMPARE(board->tree()->rootFolder(), folder + QStringLiteral("/projects"));
        QVERIFY(idle(board->tree()));
        QTRY_VERIFY(board->tree()->treeModel()->indexForPath(folder + QStringLiteral("/projects/plan.md")).isValid());
        // The folder row was neither expanded nor collapsed.
        QVERIFY(!workspaceTree()->isExpanded(
            workspaceTree()->treeModel()->indexForPath(folder + QStringLiteral("/projects"))));
        root->grab().save(QStringLiteral("/tmp/nimbrel-board-open.png"));

        // A file opened from the board stays open while the board is open.
        QVERIFY(click(board->tree(), QStringLiteral("projects/plan.md")));
        QCOMPARE(content->currentFile(), folder + QStringLiteral("/projects/plan.md"));
        QVERIFY(board->isVisible());

        QVERIFY(click(workspaceTree(), QStringLiteral("projects"), Qt::ControlModifier));
        QVERIFY(!board->isVisible());
        QCOMPARE(board->boardFolder(), QString());
        QCOMPARE(content->currentFile(), QString());
        QTRY_COMPARE(board->width(), 0);
        QVERIFY(changes.count() >= 2);
    }

    // With the board open, a plain click on a folder row, in either tree, shows that folder.
    void boardFollowsFolderClicks()
    {
        QVERIFY(click(workspaceTree(), QStringLiteral("projects"), Qt::ControlModifier));
        QVERIFY(click(workspaceTree(), QStringLiteral("music")));
        QCOMPARE(board->boardFolder(), folder + QStringLiteral("/music"));
        QCOMPARE(board->findChild<QLabel *>(QStringLiteral("boardName"))->text(), QStringLiteral("music"));
        QTRY_VERIFY(board->tree()->treeModel()->indexForPath(folder + QStringLiteral("/music/song.txt")).isValid());

        QVERIFY(click(workspaceTree(), QStringLiteral("projects")));
        QVERIFY(click(board->tree(), QStringLiteral("projects/drafts")));
        QCOMPARE(board->boardFolder(), folder + QStringLiteral("/projects/drafts"));
        QTRY_VERIFY(
            board->tree()->treeModel()->indexForPath(folder + QStringLiteral("/projects/drafts/idea.txt")).isValid());
        QVERIFY(board->isVisible());
    }

    void closingEmptiesTheContentPanelWhateverIsOpen()
    {
        board->loadBoardFolders(folder + QStringLiteral("/music"));
        content->loadContent(folder + QStringLiteral("/readme.txt"));
        board->emptyBoardFolders();
        QCOMPARE(content->currentFile(), QString());
        QVERIFY(!board->isVisible());
        QCOMPARE(board->findChild<QLabel *>(QStringLiteral("boardName"))->text(), QString());
        QVERIFY(!board->tree()->isVisible());
    }

    // Layout: a 50 px header on the container colour, a 1 px divider, the tree 8 px in.
    void layout()
    {
        board->loadBoardFolders(folder + QStringLiteral("/projects"));
        QTRY_COMPARE(board->width(), 200);
        QWidget *header = board->findChild<QWidget *>(QStringLiteral("boardHeader"));
        QWidget *divider = board->findChild<QWidget *>(QStringLiteral("boardDivider"));
        QWidget *body = board->findChild<QWidget *>(QStringLiteral("boardBody"));
        QCOMPARE(header->height(), 50);
        QCOMPARE(divider->height(), 1);
        QCOMPARE(divider->y(), 50);
        QCOMPARE(body->y(), 51);
        QCOMPARE(board->tree()->geometry(), body->rect().adjusted(8, 8, -8, -8));
        const QImage image = board->grab().toImage();
        QCOMPARE(image.pixelColor(4, 4), customColors().containerColor);
        QCOMPARE(image.pixelColor(4, body->y() + body->height() - 3), customColors().containerColor);
        QLabel *name = board->findChild<QLabel *>(QStringLiteral("boardName"));
        QCOMPARE(name->alignment(), Qt::AlignCenter);
    }

    // A file operation anywhere asks the workspace panel to list again; the board lists too.
    void boardListsAgainWithTheWorkspace()
    {
        board->loadBoardFolders(folder + QStringLiteral("/music"));
        QVERIFY(idle(board->tree()));
        PanelFixture::make(folder + QStringLiteral("/music/new.txt"));
        workspace->reloadWorkSpace();
        QTRY_VERIFY(board->tree()->treeModel()->indexForPath(folder + QStringLiteral("/music/new.txt")).isValid());
    }
};

QTEST_MAIN(TestBoardPanel)
#include "tst_BoardPanel.moc"
