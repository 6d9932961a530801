/*
 * Checks that closing the main window and building a new one over the same fixture brings back the
 * workspace, open file, expanded folders and window geometry. The fixture outlives the windows, so
 * whatever comes back has passed through the session file under its application folder. The tests
 * leave a session with the helpers, call restart(), or close and destroy the window themselves to
 * change files on disk before start(). Folder loading is asynchronous, so the helpers wait for the
 * tree to be idle before they go on.
 */
#include "AwaitTask.h"
#include "FileBytes.h"
#include "PanelFixture.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/LiveFolders.h"
#include "ui/panels/SideRail.h"
#include "ui/panels/WorkspaceButton.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/shell/Nimbrel.h"
#include "ui/shell/SessionKeeper.h"
#include "core/storage/SessionState.h"

#include <QLineEdit>
#include <QtTest>

#include <algorithm>

// A restart: the real window is closed and destroyed, and a new one made over the same
// application folder brings the session back.
class TestSessionRestore : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    // Built from objects the fixture owns, so it is declared after the fixture and destroyed
    // before it.
    std::unique_ptr<Nimbrel> root;
    QString workspace;

    QString path(const QString &relative) const { return workspace + u'/' + relative; }
    WorkspacePanel *panel() const { return root->workspacePanel(); }
    FileTreeView *tree() const { return panel()->body()->tree(); }
    ContentPanel *content() const { return root->findChild<ContentPanel *>(); }
    QString sessionFile() const { return SessionState::filePath(fixture->files().appFolder()); }

    QSet<QString> expanded() const { return tree()->expandedFolders(); }

    // Starts the window as start-up does: the session first, then shown.
    void start(bool restore = true)
    {
        // restore is false for the first window of a test, which then starts without reading a
        // session.
        root = std::make_unique<Nimbrel>(fixture->files(), fixture->config(), fixture->sync(), fixture->workspaces(),
                                         *fixture->appTheme);
        if (restore)
            root->restoreSession();
        // Qt sets this attribute on an explicit resize, so it tells whether the session brought a
        // size. Without one the window gets 900 x 600, which the corrupt-session test relies on.
        if (!root->testAttribute(Qt::WA_Resized))
            root->resize(900, 600);
        root->show();
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    }

    void restart(bool restore = true)
    {
        // The window is closed before it is destroyed, so that the code run on closing gets its
        // turn, as when a user quits.
        QVERIFY(root->close());
        root.reset();
        start(restore);
    }

    void openWorkspace()
    {
        auto *buttons = serviceLocator().get<SideRailButtonList>();
        const QList<WorkspaceEntry> entries = fixture->workspaces().list();
        // Folders are compared in cleaned form, because the stored text may spell the same path
        // differently.
        const auto entry = std::find_if(entries.begin(), entries.end(), [this](const WorkspaceEntry &e) {
            return QDir::cleanPath(e.folder) == workspace;
        });
        QVERIFY(entry != entries.end());
        awaitTask(buttons->openWorkspace(*entry));
        QTRY_VERIFY(!tree()->treeModel()->isBusy());
    }

    void expand(const QString &relative)
    {
        // A folder has an index only once its parent is loaded, so "plans" must be expanded before
        // "plans/old". The wait at the end makes the children available for the next call.
        const QModelIndex index = tree()->treeModel()->indexForPath(path(relative));
        QVERIFY2(index.isValid(), qPrintable(relative));
        tree()->setExpanded(index, true);
        QTRY_VERIFY(!tree()->treeModel()->isBusy());
    }

    // The session a user leaves: a workspace with two nested folders open, a file, a resized
    // window and a wider panel.
    void leaveASession()
    {
        openWorkspace();
        expand("plans");
        expand("plans/old");
        content()->loadContent(path("plans/old/idea.md"));
        panel()->setPanelWidth(333);
        root->resize(1010, 650);
    }

private slots:
    void init()
    {
        fixture = std::make_unique<PanelFixture>();
        // A second workspace is made below, so bringing back the right one takes more than picking
        // the sole entry.
        workspace = QDir::cleanPath(fixture->makeWorkspace(
            QStringLiteral("Desk"), {"plans/old/idea.md", "plans/now.md", "other/x.txt", "top.txt"}));
        fixture->makeWorkspace(QStringLiteral("Second"), {"a.txt"});
        awaitTask(fixture->files().openAppFolder());
        start(false);
    }
    void cleanup()
    {
        // The window goes first, since it was built from the fixture's objects.
        root.reset();
        fixture.reset();
    }

    void aRestartShowsTheSameWorkspaceFileFoldersAndWindow()
    {
        leaveASession();
        restart();
        QCOMPARE(root->size(), QSize(1010, 650));
        QCOMPARE(panel()->panelWidth(), 333.0);
        QCOMPARE(panel()->width(), 333);
        QCOMPARE(QDir::cleanPath(panel()->currentWorkspace()), workspace);
        auto *buttons = serviceLocator().get<SideRailButtonList>();
        // The index is optional and is checked here before the next line dereferences it.
        QVERIFY(buttons->activeIndex());
        QCOMPARE(QDir::cleanPath(buttons->entries().at(*buttons->activeIndex()).folder), workspace);
        QCOMPARE(content()->currentFile(), path("plans/old/idea.md"));
        QCOMPARE(content()->currentView()->objectName(), QStringLiteral("mEditor"));
        // Folders open again as they are loaded, so this one waits while the checks above hold as
        // soon as the window is shown.
        QTRY_COMPARE(expanded(), (QSet<QString>{path("plans"), path("plans/old")}));

        // Unchanged, it comes back the same once more.
        restart();
        QTRY_COMPARE(expanded(), (QSet<QString>{path("plans"), path("plans/old")}));
        QCOMPARE(content()->currentFile(), path("plans/old/idea.md"));
        QCOMPARE(root->size(), QSize(1010, 650));
    }

    void changesAreWrittenOnceTheySettle()
    {
        openWorkspace();
        expand("other");
        // Nothing closes the window here, so the file can appear only because the change itself
        // was saved.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sessionFile()), 2000);
        QTRY_COMPARE(SessionState::read(sessionFile()).expandedFolders, QStringList{path("other")});
        QCOMPARE(SessionState::read(sessionFile()).workspace, workspace);
        // The window goes away without being closed (a crash would lose only the last moment).
        content()->loadContent(path("top.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(SessionState::read(sessionFile()).openFile, path("top.txt"), 2000);
    }

    // A search shows hits in place of folders; the folders open before it still come back.
    void aSearchLeavesTheExpansionAlone()
    {
        openWorkspace();
        expand("other");
        // The expansion has to be on disk before the search begins; the session written while hits
        // are shown must then not replace it.
        QTRY_COMPARE_WITH_TIMEOUT(SessionState::read(sessionFile()).expandedFolders, QStringList{path("other")}, 2000);
        panel()->toggleSearch();
        QTest::keyClicks(root->findChild<QLineEdit *>(QStringLiteral("searchField")), "x");
        QTRY_VERIFY(!tree()->treeModel()->isBusy());
        restart();
        QTRY_COMPARE(expanded(), QSet<QString>{path("other")});
    }

    // The paths are relative to the workspace. An empty "removed" means the workspace folder
    // itself, and an empty "fileBack" means that no file is open.
    void whatIsGoneIsSkipped_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<bool>("workspaceBack");
        QTest::addColumn<QString>("fileBack");
        QTest::addColumn<QStringList>("expandedBack");
        QTest::newRow("open file") << "plans/old/idea.md" << true << "" << QStringList{"plans", "plans/old"};
        QTest::newRow("expanded folder") << "plans/old" << true << "" << QStringList{"plans"};
        QTest::newRow("workspace") << "" << false << "" << QStringList{};
    }
    void whatIsGoneIsSkipped()
    {
        QFETCH(QString, removed);
        QFETCH(bool, workspaceBack);
        QFETCH(QString, fileBack);
        QFETCH(QStringList, expandedBack);
        leaveASession();
        QVERIFY(root->close());
        root.reset();
        // The suffix decides between deleting a single file and a whole folder tree.
        if (removed.endsWith(u".md"))
            QVERIFY(QFile::remove(path(removed)));
        else
            QVERIFY(QDir(path(removed)).removeRecursively());
        // The application folder is opened again after the removal and before the window is built,
        // in the same order as in init().
        awaitTask(fixture->files().openAppFolder());

        start();
        // The window size returns in all rows, even when the workspace does not.
        QCOMPARE(root->size(), QSize(1010, 650));
        QCOMPARE(panel()->currentWorkspace().isEmpty(), !workspaceBack);
        QCOMPARE(content()->currentFile(), fileBack.isEmpty() ? QString() : path(fileBack));
        QSet<QString> expectedFolders;
        for (const QString &folder : expandedBack)
            expectedFolders.insert(path(folder));
        if (workspaceBack) {
            QTRY_COMPARE(expanded(), expectedFolders);
            // The vanished folder must not stay in the list of folders still waiting to be
            // expanded.
            QTRY_VERIFY(tree()->liveFolders()->pendingExpansion().isEmpty());
        }
    }

    void aCorruptSessionIsSetAsideAndTheWindowStartsPlain()
    {
        // Closing comes before the damage is done, so that a session saved on closing cannot
        // overwrite the broken text.
        QVERIFY(root->close());
        root.reset();
        QDir().mkpath(QFileInfo(sessionFile()).absolutePath());
        writeBytes(sessionFile(), "{\"workspace\": [");
        start();
        QVERIFY(panel()->currentWorkspace().isEmpty());
        // The fallback size from start() shows that nothing was restored.
        QCOMPARE(root->size(), QSize(900, 600));
        const QStringList aside = QFileInfo(sessionFile()).dir().entryList({QStringLiteral("session.json.corrupt-*")});
        QCOMPARE(aside.size(), 1);
    }

    void aMaximizedWindowComesBackMaximizedWithItsNormalSize()
    {
        // This is the size to be remembered; the larger one the window has while maximized must
        // not take its place.
        root->resize(800, 500);
        root->showMaximized();
        QTRY_VERIFY(root->isMaximized());
        restart();
        QVERIFY(root->isMaximized());
        // Leaving the maximized state reveals the normal size that came with the session.
        root->showNormal();
        QTRY_COMPARE(root->size(), QSize(800, 500));
    }
};

QTEST_MAIN(TestSessionRestore)
#include "tst_SessionRestore.moc"
