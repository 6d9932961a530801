/*
 * Passes paths to openFromShell on a real root view and checks which workspace becomes active,
 * what the content panel shows and which folders end up imported. Each data row gets a new fixture
 * and root, while the outside folder is shared and emptied in between. Rows name their paths
 * relative to one of two bases, and the test creates them on disk before opening them. Refused
 * paths must give one snack bar message and leave the imports and the side rail untouched.
 */
#include "PanelFixture.h"
#include "ui/editors/MEditor.h"
#include "ui/panels/ContentPanel.h"
#include "ui/panels/SideRail.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/shell/Nimbrel.h"
#include "ui/shell/OpenFromShell.h"

#include <QCoroTask>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

// Paths named on the command line, opened in the real root view over a temporary Documents
// folder and a folder outside it.
class TestOpenFromShell : public QObject {
    Q_OBJECT

    std::unique_ptr<PanelFixture> fixture;
    // Built from the fixture's objects, so it must be destroyed before the fixture; cleanup()
    // keeps that order.
    std::unique_ptr<Nimbrel> root;
    // One folder for the whole run, so what a row creates here has to be removed before the next.
    QTemporaryDir outside;

    // Only "app" selects the application folder; any other word means the outside folder.
    QString base(const QString &where) const { return where == u"app" ? fixture->store.appFolder() : outside.path(); }

    // Runs the event loop until the coroutine finishes, so a test can check the outcome on its
    // next line.
    bool open(const QString &path) const { return QCoro::waitFor(openFromShell(root.get(), path)); }

    // This and content() look the widget up on each call and need a live root; the references must
    // not be kept past cleanup().
    SideRailButtonList &rail() const { return *root->findChild<SideRail *>()->buttonList(); }
    ContentPanel &content() const { return *root->findChild<ContentPanel *>(); }

    // Empty when no entry is active, which never equals an expected workspace folder.
    QString activeFolder() const
    {
        const std::optional<int> index = rail().activeIndex();
        return index ? rail().entries().at(*index).folder : QString();
    }

    // A markdown editor is asked directly, any other view through its child named "textField".
    // With neither, the result is empty and the comparison fails.
    QString shownText() const
    {
        if (auto *markdown = qobject_cast<MEditor *>(content().currentView()))
            return markdown->text();
        if (auto *text = content().currentView()->findChild<QPlainTextEdit *>(QStringLiteral("textField")))
            return text->toPlainText();
        return {};
    }

private slots:
    void init()
    {
        QVERIFY(outside.isValid());
        fixture = std::make_unique<PanelFixture>();
        root = std::make_unique<Nimbrel>(fixture->files(), fixture->config(), fixture->sync(), fixture->workspaces(),
                                         *fixture->appTheme);
        root->resize(1000, 700);
        root->show();
        // Being exposed is enough here, as these tests send no keys and need no focus.
        QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    }

    void cleanup()
    {
        root.reset();
        fixture.reset();
        // This removes the folder itself as well, so it is made again at the same path for the
        // next row.
        QDir(outside.path()).removeRecursively();
        QDir().mkpath(outside.path());
    }

    void opensInItsWorkspace_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("imported");  // a folder listed as imported beforehand
        QTest::addColumn<QString>("path");      // made (a file unless it ends in "/"), then opened
        QTest::addColumn<QString>("workspace"); // the workspace that opens
        QTest::addColumn<bool>("importsIt");    // whether opening adds it to the imported ones

        QTest::newRow("file in a workspace of the application folder") << "app"
                                                                       << ""
                                                                       << "Notes/some/folder/today.md"
                                                                       << "Notes" << false;
        // With no workspace above the file, its direct parent is imported: "some/folder", not
        // "some".
        QTest::newRow("file outside: its folder is imported") << "outside"
                                                              << ""
                                                              << "some/folder/today.md"
                                                              << "some/folder" << true;
        // The imported "project" wins over the file's own parent "project/docs", so nothing new is
        // imported.
        QTest::newRow("text file inside an imported workspace") << "outside"
                                                                << "project"
                                                                << "project/docs/plan.txt"
                                                                << "project" << false;
        // The folder itself becomes the workspace, not its parent.
        QTest::newRow("folder outside becomes a workspace") << "outside"
                                                            << ""
                                                            << "archive/"
                                                            << "archive" << true;
        QTest::newRow("folder inside a workspace opens that workspace") << "app"
                                                                        << ""
                                                                        << "Notes/inner/"
                                                                        << "Notes" << false;
        QTest::newRow("folder inside an imported workspace opens that workspace") << "outside"
                                                                                  << "project"
                                                                                  << "project/inner/"
                                                                                  << "project" << false;
    }
    void opensInItsWorkspace()
    {
        QFETCH(QString, where);
        QFETCH(QString, imported);
        QFETCH(QString, path);
        QFETCH(QString, workspace);
        QFETCH(bool, importsIt);

        const QString full = base(where) + u'/' + path;
        PanelFixture::make(full);
        if (!imported.isEmpty()) {
            QDir().mkpath(base(where) + u'/' + imported);
            fixture->config().addWorkspacePath(QDir::toNativeSeparators(base(where) + u'/' + imported));
        }
        // Read after the preparation above, so that only what opening adds shows up as a
        // difference.
        const QStringList importedBefore = fixture->config().getImportedWorkspacePaths();

        // cleanPath drops the trailing slash that marks a folder in the rows, so "archive/" is
        // opened as "archive".
        QVERIFY(open(QDir::cleanPath(full)));

        const QString workspaceFolder = base(where) + u'/' + workspace;
        QCOMPARE(activeFolder(), workspaceFolder);
        QCOMPARE(root->workspacePanel()->currentWorkspace(), workspaceFolder);
        // A new import is expected at the end of the list, written with native separators, while
        // the rail and the panel use forward slashes.
        const QStringList expectedImports =
            importsIt ? importedBefore + QStringList{QDir::toNativeSeparators(workspaceFolder)} : importedBefore;
        QCOMPARE(fixture->config().getImportedWorkspacePaths(), expectedImports);

        // Opening a folder shows no file, so the checks of the file's text do not apply.
        if (path.endsWith(u'/')) {
            QVERIFY(content().currentFile().isEmpty());
            return;
        }
        // The file's own text, as its editor shows it.
        QCOMPARE(content().currentFile(), QDir::cleanPath(full));
        // The fixture fills the file with its own full path, which is why the path is the expected
        // text. The editor may show it a little after open() returns.
        QTRY_COMPARE(shownText(), full);
    }

    // Opening the file imports "journal"; opening that folder itself must then find it in the list
    // and leave one entry.
    void opensAgainWithoutImportingTwice()
    {
        const QString file = outside.path() + QStringLiteral("/journal/today.md");
        PanelFixture::make(file);
        QVERIFY(open(file));
        QVERIFY(open(outside.path() + QStringLiteral("/journal")));
        QCOMPARE(fixture->config().getImportedWorkspacePaths(),
                 QStringList{QDir::toNativeSeparators(outside.path() + QStringLiteral("/journal"))});
    }

    // Qt Test calls this before init(), when there is no fixture yet, so the rows hold
    // placeholders that the test replaces.
    void refusesWhatCannotBeAWorkspace_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QStringLiteral("{outside}/gone.md") << QStringLiteral("it does not exist");
        QTest::newRow("file in the Documents folder")
            << QStringLiteral("{documents}/loose.md") << QStringLiteral("it is the Documents folder");
        QTest::newRow("the application folder")
            << QStringLiteral("{app}") << QStringLiteral("it is the application folder");
    }
    void refusesWhatCannotBeAWorkspace()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        path.replace(QStringLiteral("{outside}"), outside.path())
            .replace(QStringLiteral("{documents}"), fixture->store.documents.path())
            .replace(QStringLiteral("{app}"), fixture->store.appFolder());
        // Only "loose.md" is created: "gone.md" has to stay missing, and the application folder
        // row names no file.
        if (path.endsWith(QStringLiteral(".md")) && !path.contains(QStringLiteral("gone")))
            PanelFixture::make(path);
        // Set up just before opening, so the single message counted below comes from the refusal.
        QSignalSpy snackBars(&fixture->files(), &FileManager::snackBarRequested);

        QVERIFY(!open(path));

        QCOMPARE(snackBars.size(), 1);
        // Both values go into one arg() call, so a percent sign inside the path is not taken for a
        // placeholder.
        QCOMPARE(snackBars.first().at(0).toString(),
                 QStringLiteral("Cannot open %1: %2").arg(QDir::toNativeSeparators(path), message));
        QCOMPARE(snackBars.first().at(1).toBool(), true);
        // A refusal must leave no trace: no folder imported and no workspace made active.
        QVERIFY(fixture->config().getImportedWorkspacePaths().isEmpty());
        QVERIFY(!rail().activeIndex());
    }
};

QTEST_MAIN(TestOpenFromShell)
#include "tst_OpenFromShell.moc"
