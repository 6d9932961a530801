#include "core/storage/AppConfigService.h"
#include "core/storage/WorkspaceRegistry.h"
#include "core/util/AtomicFile.h"

#include "AwaitTask.h"
#include "TemporaryTrash.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// A home folder of its own in a sandbox, its Documents folder holding the application folder,
// with the real file manager, configuration and registry over it, and a trash of its own.
struct HomeFixture {
    TemporaryTrash trash;
    QTemporaryDir sandbox;
    QByteArray oldHome = qgetenv("HOME");
    std::unique_ptr<FileManager> files;
    std::unique_ptr<AppConfigService> config;
    std::unique_ptr<WorkspaceRegistry> registry;

    HomeFixture()
    {
        QDir().mkpath(home() + "/Documents");
        qputenv("HOME", home().toUtf8());
        files = std::make_unique<FileManager>(home() + "/Documents");
        awaitTask(files->initialize());
        // As at every start, the application's own settings folder is there.
        QDir().mkpath(expand("%A/.config"));
        config = std::make_unique<AppConfigService>(*files);
        registry = std::make_unique<WorkspaceRegistry>(*files, *config);
    }
    ~HomeFixture() { qputenv("HOME", oldHome); }
    QString home() const { return sandbox.path() + "/user"; }
    // "%S", "%H", "%D" and "%A" stand for the sandbox, home, Documents and application folders.
    QString expand(QString path) const
    {
        return path.replace("%A", home() + "/Documents/nimbrel")
            .replace("%D", home() + "/Documents")
            .replace("%H", home())
            .replace("%S", sandbox.path());
    }
    // Makes the folders (expanded) and re-reads the application folder.
    void makeFolders(const QStringList &folders)
    {
        for (const QString &folder : folders)
            QDir().mkpath(expand(folder));
        files->fillWorkspaces();
    }
    void importAll(const QStringList &folders)
    {
        for (const QString &folder : folders)
            config->addWorkspacePath(QDir::toNativeSeparators(expand(folder)));
    }
    QStringList expanded(const QStringList &paths) const
    {
        QStringList result;
        for (const QString &path : paths)
            result << QDir::toNativeSeparators(expand(path));
        return result;
    }
    WorkspaceEntry entry(const QString &folder) const
    {
        const std::optional<WorkspaceEntry> listed = registry->entryOf(expand(folder));
        return listed ? *listed : WorkspaceEntry{expand(folder), QFileInfo(folder).fileName(), 0, {}};
    }
};

// The names in a folder, hidden ones included, sorted.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// "name@index" for an application-folder workspace, "name@index<imported path>" for an imported one.
QStringList described(const QList<WorkspaceEntry> &entries, const HomeFixture &f)
{
    QStringList result;
    for (const WorkspaceEntry &entry : entries) {
        QString text = entry.name + "@" + QString::number(entry.index);
        if (entry.isImported())
            text += "<" + QDir::fromNativeSeparators(entry.importedPath).replace(f.expand("%S"), "%S") + ">";
        result << text;
    }
    return result;
}
} // namespace

// The workspace list over real folders in a temporary Documents folder and a real config.json.
class TestWorkspaceRegistry : public QObject {
    Q_OBJECT

private slots:
    // The application folder's workspaces in the file manager's order, ".config" only when
    // shown, then the imported ones in the configuration's order, numbered as one list.
    void listShowsTheApplicationFolderThenTheImported_data()
    {
        QTest::addColumn<bool>("showConfigFiles");
        QTest::addColumn<QStringList>("imported");
        QTest::addColumn<QStringList>("tail"); // after the application folder's own
        QTest::newRow("settings hidden") << false << QStringList() << QStringList();
        QTest::newRow("settings shown") << true << QStringList() << QStringList();
        QTest::newRow("imported, in order")
            << false << QStringList{"%S/b", "%S/a"} << QStringList{"b@%N<%S/b>", "a@%N<%S/a>"};
    }
    void listShowsTheApplicationFolderThenTheImported()
    {
        QFETCH(bool, showConfigFiles);
        QFETCH(QStringList, imported);
        QFETCH(QStringList, tail);
        HomeFixture f;
        f.makeFolders({"%A/notes", "%A/work", "%S/a", "%S/b"});
        f.config->setShowConfigFiles(showConfigFiles);
        f.importAll(imported);

        // The application folder's own come in the file manager's order.
        QStringList expected;
        for (const QString &name : f.files->workspaceNames()) {
            if (showConfigFiles || name != ".config")
                expected << name + "@" + QString::number(expected.size());
        }
        QCOMPARE(expected.size(), showConfigFiles ? 3 : 2);
        for (QString item : tail)
            expected << item.replace("%N", QString::number(expected.size()));
        QCOMPARE(described(f.registry->list(), f), expected);
    }

    // The settings page lists every folder once: ".config" always, an imported folder that is
    // an application-folder workspace not again.
    void allFoldersListsEachFolderOnce()
    {
        HomeFixture f;
        f.makeFolders({"%A/notes", "%S/outside"});
        f.importAll({"%A/notes", "%S/outside", "%S/outside/"});
        QStringList folders = f.registry->allFolders();
        QCOMPARE(folders.size(), 3);
        QVERIFY(folders.contains(f.expand("%A/.config")));
        QVERIFY(folders.contains(f.expand("%A/notes")));
        QCOMPARE(folders.last(), f.expand("%S/outside"));
    }

    // An unreadable configuration lists the application folder's workspaces alone.
    void anUnreadableConfigurationListsTheApplicationFolderOnly()
    {
        HomeFixture f;
        f.makeFolders({"%A/notes", "%S/outside"});
        f.importAll({"%S/outside"});
        writeFileAtomically(f.config->configFile(), "{ not json");
        QCOMPARE(described(f.registry->list(), f), QStringList{"notes@0"});
        QVERIFY(!f.registry->showConfigFiles());
    }

    // A folder is imported once; one the list shows already (an application-folder workspace
    // among them) is not added. Only an addition tells the views.
    void importAddsAFolderOnce_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("changes");
        QTest::addColumn<QString>("entry");
        QTest::newRow("a new folder") << "%S/outside" << QStringList{"%S/outside"} << 1 << "outside@1<%S/outside>";
        QTest::newRow("written with a detour") << "%S/x/../outside/" << QStringList{"%S/outside"} << 1
                                               << "outside@1<%S/outside>";
        QTest::newRow("listed already") << "%S/listed" << QStringList{"%S/listed"} << 0 << "listed@1<%S/listed>";
        QTest::newRow("an application-folder workspace") << "%A/notes" << QStringList{"%S/listed"} << 0 << "notes@0";
    }
    void importAddsAFolderOnce()
    {
        QFETCH(QString, chosen);
        QFETCH(QStringList, stored);
        QFETCH(int, changes);
        QFETCH(QString, entry);
        HomeFixture f;
        f.makeFolders({"%A/notes", "%S/outside"});
        if (changes == 0)
            f.importAll({"%S/listed"});
        QSignalSpy changed(f.registry.get(), &WorkspaceRegistry::changed);

        const std::optional<WorkspaceEntry> imported = f.registry->import(f.expand(chosen));
        QVERIFY(imported);
        QCOMPARE(described({*imported}, f), QStringList{entry});
        QCOMPARE(f.config->getImportedWorkspacePaths(), f.expanded(stored));
        QCOMPARE(changed.size(), changes);
    }

    // The innermost listed workspace holds a path; a path outside every workspace has none.
    void holdingFindsTheInnermostWorkspace_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("holder"); // empty: none
        QTest::newRow("the workspace itself") << "%A/notes" << "%A/notes";
        QTest::newRow("a file in it") << "%A/notes/a.md" << "%A/notes";
        QTest::newRow("inside an imported folder within it") << "%A/notes/inner/b/c.md" << "%A/notes/inner";
        QTest::newRow("a sibling of similar name") << "%A/notes2/a.md" << "";
        QTest::newRow("outside") << "%S/elsewhere" << "";
    }
    void holdingFindsTheInnermostWorkspace()
    {
        QFETCH(QString, path);
        QFETCH(QString, holder);
        HomeFixture f;
        f.makeFolders({"%A/notes/inner", "%S/elsewhere"});
        f.importAll({"%A/notes/inner"});
        const std::optional<WorkspaceEntry> found = f.registry->holding(f.expand(path));
        QCOMPARE(found ? found->folder : QString(), holder.isEmpty() ? QString() : f.expand(holder));
    }

    // Only the application folder's own ".config" is the settings folder, and storing whether
    // it shows tells the views.
    void theSettingsFolderShowsWhenAsked()
    {
        HomeFixture f;
        f.makeFolders({"%S/other/.config"});
        f.importAll({"%S/other/.config"});
        QSignalSpy changed(f.registry.get(), &WorkspaceRegistry::changed);
        f.registry->setShowConfigFiles(true);
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.registry->showConfigFiles());
        QList<bool> settings;
        for (const WorkspaceEntry &entry : f.registry->list()) {
            if (entry.name == ".config")
                settings << f.registry->isSettingsFolder(entry);
        }
        QCOMPARE(settings, (QList<bool>{true, false}));
    }

    // A workspace whose loss would take the user's or the program's own files with it is never
    // renamed or deleted; any other goes to the trash.
    void workspacesHoldingTheUsersFilesAreRefused_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason"); // empty: allowed
        QTest::newRow("home") << "%H" << "it is your home folder";
        QTest::newRow("a folder holding home") << "%S" << "it holds your home folder";
        QTest::newRow("the root") << "/" << "it holds your home folder";
        QTest::newRow("home, written with a detour") << "%H/Projects/../" << "it is your home folder";
        QTest::newRow("Documents") << "%D" << "it is the Documents folder";
        QTest::newRow("the application folder") << "%A" << "it is the application folder";
        QTest::newRow("the application's settings") << "%A/.config" << "it holds the application's own settings";
        QTest::newRow("inside the settings") << "%A/.config/themes" << "it holds the application's own settings";
        QTest::newRow("a project in home") << "%H/Projects" << "";
        QTest::newRow("a workspace of the application folder") << "%A/notes" << "";
        QTest::newRow("a link to home: only the link goes") << "%H/Projects/home-link" << "";
    }
    void workspacesHoldingTheUsersFilesAreRefused()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        HomeFixture f;
        QDir().mkpath(f.expand("%H/Projects/inner"));
        QDir().mkpath(f.expand("%A/notes"));
        QDir().mkpath(f.expand("%A/.config/themes"));
        QVERIFY(QFile::link(f.home(), f.expand("%H/Projects/home-link")));
        const QString path = f.expand(folder);
        const QStringList homeBefore = namesIn(f.home());
        const WorkspaceEntry entry{path, QFileInfo(path).fileName(), 0, {}};

        QCOMPARE(f.registry->protectedReason(path), reason);
        if (!reason.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.registry->deleteFolder(path)));
            QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.registry->rename(entry, "renamed")));
            QVERIFY(QFileInfo(path).isDir());
            QCOMPARE(namesIn(f.home()), homeBefore);
            return;
        }
        awaitTask(f.registry->deleteFolder(path));
        QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
        QVERIFY(QFileInfo(f.home()).isDir());
        if (!folder.endsWith("link"))
            QVERIFY(QFileInfo(f.trash.trashed(QFileInfo(path).fileName())).isDir());
    }

    void renameWorkspace()
    {
        HomeFixture f;
        QDir().mkpath(f.expand("%A/notes/inner"));
        QSignalSpy moved(f.registry.get(), &WorkspaceRegistry::workspaceMoved);
        QCOMPARE(awaitTask(f.registry->rename(f.entry("%A/notes"), "papers")), f.expand("%A/papers"));
        QVERIFY(QFileInfo(f.expand("%A/papers/inner")).isDir());
        QVERIFY(!QFileInfo::exists(f.expand("%A/notes")));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.first(), (QVariantList{f.expand("%A/notes"), f.expand("%A/papers")}));
    }

    // A renamed imported workspace keeps its place in the list under its new path; where that
    // path is listed already, the old entry goes.
    void renamingAnImportedWorkspaceKeepsItsPlace_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("in the middle") << QStringList{"%S/a", "%S/old", "%S/b"} << QStringList{"%S/a", "%S/new", "%S/b"};
        QTest::newRow("its new path listed already")
            << QStringList{"%S/new", "%S/old", "%S/b"} << QStringList{"%S/new", "%S/b"};
    }
    void renamingAnImportedWorkspaceKeepsItsPlace()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        HomeFixture f;
        f.makeFolders({"%S/a", "%S/b", "%S/old/inside"});
        f.importAll(before);
        const WorkspaceEntry entry = f.entry("%S/old");
        QVERIFY(entry.isImported());

        QCOMPARE(awaitTask(f.registry->rename(entry, "new")), f.expand("%S/new"));
        QCOMPARE(f.config->getImportedWorkspacePaths(), f.expanded(after));
        QVERIFY(QFileInfo(f.expand("%S/new/inside")).isDir());
    }

    // A deleted workspace is no longer kept in step with the server; a folder that went
    // elsewhere meanwhile is deleted already.
    void deletingAWorkspaceStopsItsSync_data()
    {
        QTest::addColumn<bool>("goneBefore");
        QTest::newRow("on disk") << false;
        QTest::newRow("gone already") << true;
    }
    void deletingAWorkspaceStopsItsSync()
    {
        QFETCH(bool, goneBefore);
        HomeFixture f;
        f.makeFolders({"%A/notes/inner", "%A/other"});
        f.config->setSyncedWorkspaces({"notes", "other"});
        if (goneBefore)
            QDir(f.expand("%A/notes")).removeRecursively();

        awaitTask(f.registry->deleteFolder(f.expand("%A/notes")));
        QVERIFY(!QFileInfo::exists(f.expand("%A/notes")));
        QCOMPARE(QFileInfo(f.trash.trashed("notes")).isDir(), !goneBefore);
        QCOMPARE(f.config->getSyncedWorkspaces(), QStringList{"other"});
        QVERIFY(!f.registry->isSynced("notes"));
        QVERIFY(f.registry->isSynced("other"));
    }

    // Forgetting an imported workspace takes it off the list and leaves its folder alone.
    void forgettingAnImportedWorkspaceKeepsItsFolder()
    {
        HomeFixture f;
        f.makeFolders({"%S/a/file", "%S/b"});
        f.importAll({"%S/a", "%S/b"});
        QSignalSpy changed(f.registry.get(), &WorkspaceRegistry::changed);
        f.registry->forget(f.entry("%S/a"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.config->getImportedWorkspacePaths(), f.expanded({"%S/b"}));
        QVERIFY(QFileInfo(f.expand("%S/a/file")).isDir());
        QVERIFY(!f.registry->entryOf(f.expand("%S/a")));
    }

    // A new workspace is made in the application folder and listed at once.
    void createMakesAndListsTheWorkspace()
    {
        HomeFixture f;
        QSignalSpy changed(f.registry.get(), &WorkspaceRegistry::changed);
        QCOMPARE(awaitTask(f.registry->create("Work")), f.expand("%A/Work"));
        QVERIFY(QFileInfo(f.expand("%A/Work")).isDir());
        QVERIFY(f.registry->entryOf(f.expand("%A/Work")));
        QCOMPARE(changed.size(), 1);
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.registry->create("../escape")));
        QVERIFY(!QFileInfo::exists(f.expand("%D/escape")));
    }

    // A new picture replaces the workspace's earlier ones only once it is in place.
    void workspacePicture_data()
    {
        QTest::addColumn<QStringList>("before"); // files of .config; none: no .config
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("no .config yet") << QStringList() << "red.png" << QStringList{"workspace_image.png"};
        QTest::newRow("another kind replaces the earlier picture")
            << QStringList{"workspace_image.png"} << "blue.jpg" << QStringList{"workspace_image.jpg"};
        QTest::newRow("the same kind is replaced in place")
            << QStringList{"workspace_image.png"} << "green.png" << QStringList{"workspace_image.png"};
        QTest::newRow("other files stay")
            << QStringList{".workspace", "other.GIF", "workspace_image.bmp"} << "blue.JPG"
            << QStringList{".workspace", "other.GIF", "workspace_image.JPG"};
    }
    void workspacePicture()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, picked);
        QFETCH(QStringList, after);
        HomeFixture f;
        const QString ws = f.expand("%A/ws");
        f.makeFolders({ws});
        for (const QString &name : before)
            writeFileAtomically(ws + "/.config/" + name, "old " + name.toUtf8());
        const QString picture = f.expand("%A/outside/") + picked;
        writeFileAtomically(picture, "picture " + picked.toUtf8());

        awaitTask(f.registry->setImage(ws, picture));
        QCOMPARE(namesIn(ws + "/.config"), after);
        QCOMPARE(readWholeFile(ws + "/.config/workspace_image." + QFileInfo(picked).suffix()), readWholeFile(picture));
        QVERIFY(QFileInfo::exists(picture));
    }

    void aFailedPictureCopyKeepsTheOldOne_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::newRow("same kind") << "gone.png";
        QTest::newRow("another kind") << "gone.jpg";
    }
    void aFailedPictureCopyKeepsTheOldOne()
    {
        QFETCH(QString, picked);
        HomeFixture f;
        const QString ws = f.expand("%A/ws");
        writeFileAtomically(ws + "/.config/workspace_image.png", "old");
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.registry->setImage(ws, f.expand("%A/") + picked)));
        QCOMPARE(namesIn(ws + "/.config"), QStringList{"workspace_image.png"});
        QCOMPARE(readWholeFile(ws + "/.config/workspace_image.png"), QByteArray("old"));
    }

    void removeWorkspacePictures()
    {
        HomeFixture f;
        const QString ws = f.expand("%A/ws");
        f.makeFolders({ws});
        QCOMPARE(f.registry->removeImages(ws), 0); // no .config
        for (const char *name : {"workspace_image.png", "other.GIF", ".workspace", "notes.txt"})
            writeFileAtomically(ws + "/.config/" + QString::fromLatin1(name), "x");
        QCOMPARE(f.registry->removeImages(ws), 2);
        QCOMPARE(namesIn(ws + "/.config"), (QStringList{".workspace", "notes.txt"}));
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceRegistry)
#include "tst_WorkspaceRegistry.moc"
