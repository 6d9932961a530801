/*
 * Drives the file operations of FileManager on real folders and checks three results: the tree on
 * disk, the messages for the user and the calls to the sync client. A plain fixture gives an
 * initialised manager with a trash of its own; a second one adds a synced workspace and a recorder
 * in place of the sync client. The operations are coroutines, run to their end by awaitTask, which
 * also passes on their exceptions. The sync tests need the configuration service in the shared
 * service locator, where the fixture keeps it registered for just as long as it lives.
 */
#include "core/storage/AppConfigService.h"
#include "core/storage/ClipboardService.h"
#include "core/storage/FileManager.h"
#include "core/storage/WorkspaceSync.h"
#include "core/storage/WorkspaceRegistry.h"
#include "core/util/AtomicFile.h"
#include "core/util/Detached.h"
#include "core/util/ServiceLocator.h"

#include "AwaitTask.h"
#include "CapturedOutput.h"
#include "TemporaryTrash.h"

#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <QtTest>

#include <functional>
#include <unistd.h>

namespace {
// 9.5 x 1,048,576: the largest file that still goes over HTTP.
constexpr qint64 kLargestHttpUpload = 9961472;

// A Documents folder with an initialised FileManager, and a trash of its own.
struct Fixture {
    // Members are built in this order and destroyed in reverse. The trash is therefore in place
    // before the FileManager exists, and the Documents folder, whose path the manager is given,
    // outlives it.
    TemporaryTrash trash;
    QTemporaryDir documents;
    FileManager files{documents.path()};

    Fixture() { awaitTask(files.initialize()); }
    QString app() const { return documents.path() + "/nimbrel"; }
    // Creates a file (and its missing folders) below the application folder; yields its path.
    QString make(const QString &relative, const QByteArray &content = "x") const
    {
        // The default content is one byte long, which agrees with the size of 1 that oneEntry
        // writes for files.
        const QString path = app() + "/" + relative;
        writeFileAtomically(path, content);
        return path;
    }
    QString makeFolder(const QString &relative) const
    {
        const QString path = app() + "/" + relative;
        QDir().mkpath(path);
        return path;
    }
};

// Every entry below a folder, folders marked with a trailing "/" and files with their content.
QStringList tree(const QString &folder)
{
    QStringList entries;
    // Without the Hidden flag, entries such as .config would be missing from the result. Links to
    // folders are not followed, so a link cannot make the walk endless.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Paths are relative to the folder, so the trees of two different folders can be compared
        // directly, as is done for docs and docs_copy.
        const QString relative = QDir(folder).relativeFilePath(path);
        entries << (it.fileInfo().isDir() ? relative + "/" : relative + "=" + QString::fromUtf8(readWholeFile(path)));
    }
    // QDirIterator promises no order, so the entries are sorted; expected lists have to be written
    // in code unit order, where "." comes before capitals and capitals before small letters.
    entries.sort();
    return entries;
}

// The one-entry clipboard form as this program writes it.
QString oneEntry(const QString &path, bool isDirectory = false)
{
    const QString name = path.section('/', -1);
    // The arg() call with several values fills all places in a single pass, so a percent sign
    // inside the path is not taken for another place. The paste test relies on this: its "%S"
    // stays in the text until the source folder is known. Folders get a size of null.
    return QString("{\"type\":\"file\",\"path\":\"%1\",\"name\":\"%2\",\"isDirectory\":%3,\"size\":%4,"
                   "\"modified\":\"2026-03-01T14:05:09.250\"}")
        .arg(path, name, isDirectory ? "true" : "false", isDirectory ? "null" : "1");
}

QString multipleFiles(const QStringList &entries)
{
    return "{\"type\":\"multiple_files\",\"files\":[" + entries.join(",") + "]}";
}

// The sync client seen from the file operations: records the calls it is asked to start.
class RecordingSync : public WorkspaceSync {
public:
    bool session = true;
    // Each call becomes one line with the method name, its path or paths and the workspace, in
    // order of arrival. Comparing the whole list therefore also finds calls that are doubled,
    // additional or out of order.
    QStringList calls;

    bool hasSession() const override { return session; }
    void createDirectory(const QString &path, const QString &ws) override { calls << "createDirectory " + path + " " + ws; }
    void uploadFile(const QString &path, const QString &ws) override { calls << "uploadFile " + path + " " + ws; }
    void uploadFileWithWebSocket(const QString &path, const QString &ws) override
    {
        calls << "uploadFileWithWebSocket " + path + " " + ws;
    }
    void renameFile(const QString &from, const QString &to, const QString &ws) override
    {
        calls << "renameFile " + from + " " + to + " " + ws;
    }
    void deleteFile(const QString &path, const QString &ws) override { calls << "deleteFile " + path + " " + ws; }
    void deleteDirectory(const QString &path, const QString &ws) override
    {
        calls << "deleteDirectory " + path + " " + ws;
    }
};

// A workspace "Wsp" open in the panel and listed as synced, with the configuration service
// registered where the file operations look for it.
struct SyncedFixture : Fixture {
    // The service holds on to the FileManager of the base class, which is built before it and
    // destroyed after it.
    AppConfigService config{files};
    RecordingSync sync;
    QString workspace;

    SyncedFixture()
    {
        workspace = makeFolder("Wsp");
        // Workspaces are listed as synced by folder name, not by path.
        config.setSyncedWorkspaces({"Wsp"});
        serviceLocator().registerInstance<AppConfigService>(&config);
        files.setWorkspaceSync(&sync);
    }
    // The locator was given the address of a member. The destructor body runs before the members
    // are destroyed, so the entry is gone before it could point to a dead object, and the next
    // fixture can register its own.
    ~SyncedFixture() { serviceLocator().unregister<AppConfigService>(&config); }
    QString sized(const QString &relative, qint64 size) const
    {
        const QString path = make(relative, {});
        QFile file(path);
        // resize extends the empty file without any data being passed, so the sizes around 9.5 MiB
        // need no buffer in memory.
        file.resize(size);
        return path;
    }
};

using FixtureAction = std::function<void(SyncedFixture &)>;

// The names in a folder, hidden ones included, sorted.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

struct Snack {
    QString message;
    bool isError = false;
};

// The snack bars an operation asked for.
QList<Snack> snacks(QSignalSpy &spy)
{
    QList<Snack> result;
    for (const QList<QVariant> &call : spy)
        result.append({call.at(0).toString(), call.at(1).toBool()});
    // Clearing the spy makes each call return only the messages since the previous one. Tests that
    // run two operations in a row depend on it.
    spy.clear();
    return result;
}
} // namespace

// This lets a function be stored in a test data column. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace above.
Q_DECLARE_METATYPE(FixtureAction)

class TestFileManager : public QObject {
    Q_OBJECT
private slots:
    void initializeCreatesTheApplicationFolder()
    {
        QTemporaryDir root;
        const QString documents = root.path() + "/not/yet/there";
        // Building the manager creates nothing on disk. Until initialize has run, asking for the
        // root path throws, while listing the workspaces just yields an empty list.
        FileManager files(documents);
        QVERIFY_THROWS_EXCEPTION(NimbrelError, files.getWorkSpaceRootPath());
        files.fillWorkspaces(); // before the application folder is known: nothing to list
        QCOMPARE(files.workspaceNames(), QStringList());
        // The Documents folder and both of its parents are missing as well, so the whole chain of
        // folders has to be made here.
        awaitTask(files.initialize());
        QVERIFY(files.isInitialized());
        QVERIFY(QFileInfo(documents + "/nimbrel").isDir());
        QCOMPARE(files.getWorkSpaceRootPath(), documents + "/nimbrel");
        QCOMPARE(files.appFolder(), documents + "/nimbrel");
        QCOMPARE(files.workspaceNames(), QStringList());

        // Later calls do nothing, even when the folder has gone meanwhile.
        QVERIFY(QDir(documents + "/nimbrel").removeRecursively());
        awaitTask(files.initialize());
        QVERIFY(!QFileInfo::exists(documents + "/nimbrel"));
    }

    void initializeFailsWhenTheFolderCannotBeMade_data()
    {
        QTest::addColumn<QString>("blocker"); // a file where a folder is needed
        QTest::newRow("Documents is a file") << "";
        QTest::newRow("nimbrel is a file") << "/nimbrel";
    }
    void initializeFailsWhenTheFolderCannotBeMade()
    {
        QFETCH(QString, blocker);
        QTemporaryDir root;
        const QString documents = root.path() + "/Documents";
        // With an empty blocker, Documents itself becomes the file, so its folder may be made only
        // when the blocker lies inside it.
        if (!blocker.isEmpty())
            QVERIFY(QDir().mkpath(documents));
        writeFileAtomically(documents + blocker, "a file");
        FileManager files(documents);
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(files.initialize()));
        // A failed attempt must not leave the manager marked as initialised: later calls to
        // initialize do nothing once it is, and the second try below would then have no effect.
        QVERIFY(!files.isInitialized());

        // Once the obstacle is gone, a second try succeeds.
        QVERIFY(QFile::remove(documents + blocker));
        awaitTask(files.initialize());
        QVERIFY(files.isInitialized());
        QVERIFY(QFileInfo(documents + "/nimbrel").isDir());
    }

    void workspacesAreTheSubfoldersOnly()
    {
        Fixture f;
        // A hidden folder counts as a workspace like the others; the files and the link to a file
        // made below do not.
        f.makeFolder(".config/themes");
        f.makeFolder("alpha");
        f.makeFolder(QString::fromUtf8("Beta é"));
        f.make("notes.txt");
        f.make(".hidden-file");
        QVERIFY(QFile::link(f.app() + "/notes.txt", f.app() + "/link-to-file"));
        f.files.fillWorkspaces();

        QStringList names = f.files.workspaceNames();
        QCOMPARE(f.files.workspaces().size(), names.size());
        // The two lists run in parallel: entry i of one is the full path for the name at i in the
        // other. This is checked before names is sorted, which would break the pairing.
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(f.files.workspaces().at(i), f.app() + "/" + names.at(i));
        names.sort();
        QCOMPARE(names, QStringList({".config", QString::fromUtf8("Beta é"), "alpha"}));

        // The general refresh lists again and says so.
        QSignalSpy changed(&f.files, &FileManager::workspacesChanged);
        // The folder is made behind the manager's back, so it can appear only if openAppFolder
        // reads the disk again.
        f.makeFolder("gamma");
        awaitTask(f.files.openAppFolder());
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.files.workspaceNames().contains("gamma"));
    }

    void listsOfAFolder()
    {
        Fixture f;
        const QString ws = f.makeFolder("ws");
        f.make("ws/a.md");
        f.make("ws/.hidden");
        f.make("ws/sub/deep.txt");
        const auto names = [](const QFileInfoList &list) {
            QStringList result;
            for (const QFileInfo &info : list)
                result << info.fileName();
            result.sort();
            return result;
        };
        // Both lists cover direct entries only, hidden ones included, so deep.txt is in neither.
        QCOMPARE(names(FileManager::getFilesWithin(ws)), QStringList({".hidden", "a.md"}));
        QCOMPARE(names(FileManager::getAllWithin(ws)), QStringList({".hidden", "a.md", "sub"}));

        // An empty string stands for "no such folder", whether only .config is missing or the
        // folder asked about is missing itself.
        QCOMPARE(FileManager::getConfigFolder(ws), QString());
        f.makeFolder("ws/.config");
        QCOMPARE(FileManager::getConfigFolder(ws), ws + "/.config");
        QCOMPARE(FileManager::getConfigFolder(f.app() + "/missing"), QString());
    }

    void folderSize()
    {
        Fixture f;
        f.make("ws/a.bin", QByteArray(1000, 'a'));
        f.make("ws/.hidden", QByteArray(20, 'h'));
        f.make("ws/sub/deeper/b.bin", QByteArray(3, 'b'));
        f.makeFolder("ws/empty");
        // Hidden and nested files count and folders add nothing: 1000 + 20 + 3 = 1023.
        QCOMPARE(awaitTask(FileManager::getFolderSize(f.app() + "/ws")), 1023);
        QCOMPARE(awaitTask(FileManager::getFolderSize(f.app() + "/ws/empty")), 0);

        CapturedOutput output;
        // A missing folder yields 0 and one logged line instead of an exception. That differs from
        // a folder that exists but holds an unreadable one, which throws in
        // folderWalkReportsAnUnreadableFolder.
        QCOMPARE(awaitTask(FileManager::getFolderSize(f.app() + "/missing")), 0);
        const QStringList lines = output.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("Error calculating folder size for " +
                                          QDir::toNativeSeparators(f.app() + "/missing") + ": "),
                 qPrintable(lines.first()));
    }

    void lastModifiedIsTheLatestFileBelow()
    {
        Fixture f;
        const QDateTime base(QDate(2026, 1, 10), QTime(9, 30));
        const auto stamp = [](const QString &path, const QDateTime &time) {
            QFile file(path);
            // The file time can be set only on an open file, and ReadWrite opens it without
            // cutting its content.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        };
        stamp(f.make("ws/a.md"), base);
        // The latest time belongs to a hidden file two levels down. The file stamped after it gets
        // an earlier time, so neither the order of writing nor the depth decides, only the
        // greatest value.
        stamp(f.make("ws/sub/deeper/.hidden"), base.addSecs(7200));
        stamp(f.make("ws/sub/b.md"), base.addSecs(3600));
        // A link is not followed: the newer file it points to lives elsewhere.
        stamp(f.make("elsewhere/new.md"), base.addDays(30));
        QVERIFY(QFile::link(f.app() + "/elsewhere/new.md", f.app() + "/ws/link.md"));
        QCOMPARE(awaitTask(FileManager::getLastModified(f.app() + "/ws")), base.addSecs(7200));

        // Folders hold no time of their own: without a file it is the start of the epoch.
        const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0);
        f.makeFolder("bare/sub");
        QCOMPARE(awaitTask(FileManager::getLastModified(f.app() + "/bare")), epoch);
        CapturedOutput output;
        QCOMPARE(awaitTask(FileManager::getLastModified(f.app() + "/missing")), epoch);
    }

    void specialCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("special");
        QTest::newRow("letters, digits, blank, hyphen, dot") << "my notes-2.md" << false;
        QTest::newRow("underscore and leading dot") << ".config_old" << false;
        // An empty name has no special characters, so this check alone doesn't refuse it; the test
        // of refused names below has a row for it.
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slash") << "a/b" << true;
        QTest::newRow("backslash") << "a\\b" << true;
        QTest::newRow("colon") << "c:d" << true;
        // Only ASCII letters and digits pass. Qt's own tests for letters and numbers would accept
        // this character and the digit in the next row.
        QTest::newRow("letter outside ASCII") << QString::fromUtf8("café") << true;
        QTest::newRow("digit outside ASCII") << QString::fromUtf8("٣") << true;
        QTest::newRow("tab") << "a\tb" << true;
        QTest::newRow("emoji") << QString::fromUtf8("🙂") << true;
    }
    void specialCharacters()
    {
        QFETCH(QString, name);
        QFETCH(bool, special);
        QCOMPARE(FileManager::hasSpecialCharacters(name), special);
    }

    void namesThatLeaveTheFolderAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "..";
        QTest::newRow("itself") << ".";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("climbing") << "../outside";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
    }
    void namesThatLeaveTheFolderAreRefused()
    {
        QFETCH(QString, name);
        Fixture f;
        // The folder lies two levels below the application folder, so that "..", "../outside" and
        // the like would still end up inside the Documents folder, where the comparison of trees
        // sees any change.
        const QString ws = f.makeFolder("ws/inner");
        const QString file = f.make("ws/inner/file.txt", "keep");
        const QStringList before = tree(f.documents.path());

        // The four operations that take a bare name must all refuse it. They share one snapshot,
        // so a change made by any of them shows at the end.
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.files.addNewWorkspaceFolder(name)));
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.files.addNewFolderWithin(ws, name)));
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.files.addNewfileWithin(ws, name)));
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.files.renameFileEntity(file, name)));
        QCOMPARE(tree(f.documents.path()), before);
    }

    void createOperations()
    {
        Fixture f;
        awaitTask(f.files.addNewWorkspaceFolder("Work"));
        const QString ws = f.app() + "/Work";
        QVERIFY(QFileInfo(ws).isDir());
        // The content written here shows whether asking again for the existing workspace, or for
        // the existing file, replaces anything.
        f.make("Work/keep.txt", "kept");
        awaitTask(f.files.addNewWorkspaceFolder("Work")); // already there: nothing happens
        awaitTask(f.files.addNewFolderWithin(ws, "sub"));
        awaitTask(f.files.addNewFolderWithin(ws, "sub"));
        awaitTask(f.files.addNewfileWithin(ws, "new.md"));
        awaitTask(f.files.addNewfileWithin(ws, "keep.txt")); // an existing file is left as it is
        QCOMPARE(tree(ws), QStringList({"keep.txt=kept", "new.md=", "sub/"}));

        // Missing parents and a name taken by the other kind of entry reach the caller.
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.files.addNewFolderWithin(ws + "/missing", "x")));
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.files.addNewfileWithin(ws + "/missing", "x.md")));
        // A name taken by the same kind of entry was accepted silently above, but the other kind
        // is an error: keep.txt is a file where a folder is wanted, and sub a folder where a file
        // is wanted.
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.files.addNewFolderWithin(ws, "keep.txt")));
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.files.addNewfileWithin(ws, "sub")));
        QCOMPARE(tree(ws), QStringList({"keep.txt=kept", "new.md=", "sub/"}));
    }

    void renameAndMove()
    {
        Fixture f;
        const QString ws = f.makeFolder("ws");
        f.make("ws/a.md", "A");
        f.make("ws/docs/inner.txt", "I");
        f.makeFolder("ws/target");

        // A rename takes just the new name and a move takes the full target path. Both yield the
        // path at which the entry is found afterwards.
        QCOMPARE(awaitTask(f.files.renameFileEntity(ws + "/a.md", "b.md")), ws + "/b.md");
        QCOMPARE(awaitTask(f.files.renameFileEntity(ws + "/docs", "papers")), ws + "/papers");
        QCOMPARE(awaitTask(f.files.moveFileEntity(ws + "/b.md", ws + "/target/b.md")), ws + "/target/b.md");
        QCOMPARE(awaitTask(f.files.moveFileEntity(ws + "/papers", ws + "/target/papers")),
                 ws + "/target/papers");
        QCOMPARE(tree(ws), QStringList({"target/", "target/b.md=A", "target/papers/", "target/papers/inner.txt=I"}));

        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.files.renameFileEntity(ws + "/gone.md", "x.md")));
        // A move doesn't create the missing target folder; it throws and leaves the file where it
        // was.
        QVERIFY_THROWS_EXCEPTION(NimbrelError,
                                 awaitTask(f.files.moveFileEntity(ws + "/target/b.md", ws + "/missing/b.md")));
        QCOMPARE(tree(ws), QStringList({"target/", "target/b.md=A", "target/papers/", "target/papers/inner.txt=I"}));
    }

    // POSIX rename replaces an existing file or empty folder without a word; ours must not.
    void renameOrMoveOntoATakenNameIsRefused_data()
    {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("taken");
        QTest::newRow("file onto file") << "a.md" << "b.md";
        QTest::newRow("folder onto empty folder") << "full" << "empty";
        // In this row and the next the POSIX call would fail by itself because the kinds differ.
        // The caller must get the same kind of error as in the rows where it would have replaced
        // the entry.
        QTest::newRow("file onto folder") << "a.md" << "empty";
        QTest::newRow("folder onto file") << "full" << "b.md";
    }
    void renameOrMoveOntoATakenNameIsRefused()
    {
        QFETCH(QString, entity);
        QFETCH(QString, taken);
        Fixture f;
        const QString ws = f.makeFolder("ws");
        f.make("ws/a.md", "A");
        f.make("ws/b.md", "B");
        f.make("ws/full/in.txt", "I");
        f.makeFolder("ws/empty");
        const QStringList before = tree(ws);
        // Both operations run on the same tree, with a single comparison at the end covering them.
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.files.renameFileEntity(ws + "/" + entity, taken)));
        QVERIFY_THROWS_EXCEPTION(NimbrelError,
                                 awaitTask(f.files.moveFileEntity(ws + "/" + entity, ws + "/" + taken)));
        QCOMPARE(tree(ws), before);
    }

    void saveReplacesTheWholeContent()
    {
        Fixture f;
        // The old text is longer than the new one, so writing over it without cutting the file
        // would leave the old ending behind.
        const QString file = f.make("ws/n.md", "a much longer old content");
        awaitTask(f.files.saveFile(file, QString::fromUtf8("Grüße ✓")));
        QCOMPARE(readWholeFile(file), QString::fromUtf8("Grüße ✓").toUtf8());
        // Comparing the folder as a whole also shows that no temporary file stays beside the saved
        // one.
        QCOMPARE(tree(f.app() + "/ws"), QStringList({QString::fromUtf8("n.md=Grüße ✓")}));
    }

    void deleteRemovesFilesAndWholeFolders()
    {
        Fixture f;
        const QString ws = f.makeFolder("ws");
        f.make("ws/a.md");
        f.make("ws/docs/sub/x.txt");
        f.make("ws/docs/.hidden");
        // The entry is given twice: as a full path to delete, and relative to the workspace, which
        // is the form the sync client gets. Without a fourth argument the entry goes to the trash.
        awaitTask(f.files.deleteFileSynced(ws + "/docs", ws, "docs"));
        awaitTask(f.files.deleteFileSynced(ws + "/a.md", ws, "a.md"));
        QCOMPARE(tree(ws), QStringList());
        // Deleting an entry that is already gone is an error, not a success with nothing to do.
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(f.files.deleteFileSynced(ws + "/a.md", ws, "a.md")));
    }

    // Deleted entries land in the desktop's trash whole; only a delete for good skips it.
    void deleteGoesToTheTrash_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("toTrash");
        QTest::addColumn<QStringList>("trashedTree"); // for a folder; a file holds "alpha"
        const QStringList docs{".hidden=h", "sub/", "sub/x.txt=x"};
        QTest::newRow("file to the trash") << "a.md" << true << QStringList();
        QTest::newRow("folder with everything in it to the trash") << "docs" << true << docs;
        QTest::newRow("file for good") << "a.md" << false << QStringList();
        QTest::newRow("folder for good") << "docs" << false << docs;
    }
    void deleteGoesToTheTrash()
    {
        QFETCH(QString, entry);
        QFETCH(bool, toTrash);
        QFETCH(QStringList, trashedTree);
        Fixture f;
        const QString ws = f.makeFolder("ws");
        f.make("ws/a.md", "alpha");
        f.make("ws/docs/sub/x.txt", "x");
        f.make("ws/docs/.hidden", "h");
        awaitTask(f.files.deleteFileSynced(ws + "/" + entry, ws, entry,
                                           toTrash ? FileManager::Removal::toTrash : FileManager::Removal::permanent));

        QVERIFY(!QFileInfo::exists(ws + "/" + entry));
        QCOMPARE(namesIn(ws).size(), 1); // the other entry stays
        const QString trashed = f.trash.trashed(entry);
        // This checks both directions: an entry sent to the trash must be there, and one deleted
        // for good must not be.
        QCOMPARE(QFileInfo::exists(trashed), toTrash);
        if (toTrash && QFileInfo(trashed).isDir())
            QCOMPARE(tree(trashed), trashedTree);
        else if (toTrash)
            QCOMPARE(readWholeFile(trashed), QByteArray("alpha"));
    }

    // Where the desktop has no trash, a delete to the trash changes nothing and says so; the
    // server hears only of a delete that happened.
    void withoutATrashNothingIsDeletedUntilAskedForGood_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("syncCall");
        QTest::newRow("file") << "a.md" << "deleteFile a.md Wsp";
        QTest::newRow("folder") << "dir" << "deleteDirectory dir Wsp";
    }
    void withoutATrashNothingIsDeletedUntilAskedForGood()
    {
        QFETCH(QString, entry);
        QFETCH(QString, syncCall);
        SyncedFixture f;
        f.make("Wsp/a.md");
        f.make("Wsp/dir/in.md");
        f.trash.block();
        const QString path = f.workspace + "/" + entry;

        // The removal kind is left at its default, the trash, which has just been blocked. The
        // failure has a type of its own, so a caller can tell it from other errors and ask whether
        // to delete for good.
        QVERIFY_THROWS_EXCEPTION(TrashUnavailableError, awaitTask(f.files.deleteFileSynced(path, f.workspace, entry)));
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(f.sync.calls, QStringList());

        awaitTask(f.files.deleteFileSynced(path, f.workspace, entry, FileManager::Removal::permanent));
        QVERIFY(!QFileInfo::exists(path));
        // Exactly one call in all: the refused attempt added none, and the delete for good reports
        // the relative path, not the full one.
        QCOMPARE(f.sync.calls, QStringList{syncCall});
    }

    // A folder below that cannot be listed makes the size or the time unknown, not smaller or
    // older.
    void folderWalkReportsAnUnreadableFolder_data()
    {
        QTest::addColumn<bool>("times");
        QTest::addColumn<QString>("logged");
        QTest::newRow("size") << false << "Error calculating folder size for ";
        QTest::newRow("last modified") << true << "Error reading modification times for ";
    }
    void folderWalkReportsAnUnreadableFolder()
    {
        QFETCH(bool, times);
        QFETCH(QString, logged);
        // Root can list a folder without any permission bits, so the failure could not be brought
        // about.
        if (geteuid() == 0)
            QSKIP("Every folder can be read by root");
        Fixture f;
        f.make("ws/a.bin", QByteArray(10, 'a'));
        const QString locked = f.makeFolder("ws/locked");
        f.make("ws/locked/b.bin", QByteArray(5, 'b'));
        // With no permissions left, the folder can be seen in its parent but not listed.
        QVERIFY(QFile::setPermissions(locked, {}));
        CapturedOutput output;
        // The exception is caught by hand because its text is checked too: it has to name the
        // locked folder, not the folder the walk began with.
        try {
            if (times)
                awaitTask(FileManager::getLastModified(f.app() + "/ws"));
            else
                awaitTask(FileManager::getFolderSize(f.app() + "/ws"));
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFAIL("an unreadable folder was passed over");
        } catch (const NimbrelError &error) {
            // The permissions are given back on both ways out of the try block, because the
            // temporary folder could not be removed completely otherwise.
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY2(error.message().contains(QDir::toNativeSeparators(locked)), qPrintable(error.message()));
        }
        // value(0) yields an empty string when nothing was logged, so the check then fails instead
        // of reading past the end of the list.
        QVERIFY(output.lines().value(0).startsWith(logged));
    }

    void duplicateTakesTheNextFreeName_data()
    {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QStringList>("present"); // other entries already in the folder
        QTest::addColumn<QString>("copy");
        QTest::newRow("first copy") << "a.txt" << QStringList() << "a_copy.txt";
        // The first copy has no number and the second gets 1, so the names run a_copy, a_copy1,
        // a_copy2. The lowest free one is taken, as the row with the gap shows.
        QTest::newRow("second copy") << "a.txt" << QStringList({"a_copy.txt"}) << "a_copy1.txt";
        QTest::newRow("gap is filled") << "a.txt" << QStringList({"a_copy.txt", "a_copy2.txt"}) << "a_copy1.txt";
        QTest::newRow("taken by a folder") << "a.txt" << QStringList({"a_copy.txt/"}) << "a_copy1.txt";
        QTest::newRow("leading dot only: no extension") << ".gitignore" << QStringList() << ".gitignore_copy";
        QTest::newRow("last dot splits") << "archive.tar.gz" << QStringList() << "archive.tar_copy.gz";
        QTest::newRow("no extension") << "README" << QStringList({"README_copy"}) << "README_copy1";
    }
    void duplicateTakesTheNextFreeName()
    {
        QFETCH(QString, entity);
        QFETCH(QStringList, present);
        QFETCH(QString, copy);
        Fixture f;
        const QString ws = f.makeFolder("ws");
        // A trailing slash in the row asks for a folder, as in "a_copy.txt/"; without it a file is
        // made. The casts only drop the returned paths. The content "other" tells these files from
        // the copy.
        for (const QString &name : present)
            name.endsWith('/') ? (void)f.makeFolder("ws/" + name) : (void)f.make("ws/" + name, "other");
        f.make("ws/" + entity, "original");
        QSignalSpy spy(&f.files, &FileManager::snackBarRequested);
        awaitTask(f.files.duplicateFile(ws + "/" + entity));
        const QList<Snack> shown = snacks(spy);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().message, "File duplicated: " + copy);
        QCOMPARE(shown.first().isError, false);
        QCOMPARE(readWholeFile(ws + "/" + copy), QByteArray("original"));
        QCOMPARE(readWholeFile(ws + "/" + entity), QByteArray("original"));
    }

    void duplicateCopiesAFolderWithEverythingInIt()
    {
        Fixture f;
        const QString ws = f.makeFolder("ws");
        f.make("ws/docs/a.md", "A");
        f.make("ws/docs/.hidden", "H");
        // The length is given because the content begins with a zero byte, at which a plain C
        // string would already end.
        f.make("ws/docs/sub/deep/b.bin", QByteArray("\0\1\2", 3));
        f.makeFolder("ws/docs/empty");
        QSignalSpy spy(&f.files, &FileManager::snackBarRequested);
        awaitTask(f.files.duplicateFile(ws + "/docs"));
        QCOMPARE(snacks(spy).first().message, QString("File duplicated: docs_copy"));
        QCOMPARE(tree(ws + "/docs_copy"), tree(ws + "/docs"));
        // The six entries are .hidden, a.md, empty/, sub/, sub/deep/ and the file in it. The count
        // keeps the comparison above from passing with two trees that are both empty or
        // incomplete.
        QCOMPARE(tree(ws + "/docs_copy").size(), 6);
    }

    void duplicateOfAMissingEntryReportsTheFailure()
    {
        Fixture f;
        QSignalSpy spy(&f.files, &FileManager::snackBarRequested);
        // Unlike renaming or deleting, duplicating doesn't throw: the failure ends in one error
        // message, and awaitTask returns normally.
        awaitTask(f.files.duplicateFile(f.app() + "/gone.md"));
        const QList<Snack> shown = snacks(spy);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().message.startsWith("Failed to duplicate file: "), qPrintable(shown.first().message));
        QVERIFY(shown.first().isError);
    }

    void snackBarWithoutAWindowIsAConsoleLine()
    {
        Fixture f;
        f.make("a.txt");
        // No spy is set up here, since the message is printed only while nobody is connected to
        // the signal. With a spy connected, as in pasteOfAFolderIntoItselfIsRefused, the snack bar
        // adds no line to the output.
        CapturedOutput output;
        awaitTask(f.files.duplicateFile(f.app() + "/a.txt"));
        QCOMPARE(output.lines(), QStringList({"SnackBar: File duplicated: a_copy.txt"}));
    }

    void paste_data()
    {
        QTest::addColumn<QString>("clipboard"); // "%S" stands for the source folder
        QTest::addColumn<QString>("message");   // ending in ": " means any cause may follow
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QStringList>("pasted"); // the target folder afterwards

        const QString notes = oneEntry("%S/notes.md");
        const QString docs = oneEntry("%S/docs", true);
        const QStringList docsTree({"docs/", "docs/.hidden=H", "docs/a.txt=A", "docs/sub/", "docs/sub/b.txt=B"});
        const QString missing = "{\"path\":\"%S/gone.md\",\"name\":\"gone.md\",\"isDirectory\":false}";

        QTest::newRow("one file") << notes << "Successfully pasted 1 file(s)" << false << QStringList({"notes.md=N"});
        QTest::newRow("one folder") << docs << "Successfully pasted 1 file(s)" << false << docsTree;
        // As long as at least one entry was pasted, the result is not an error; the failures only
        // appear as a count in the message.
        QTest::newRow("two entries, one missing")
            << multipleFiles({notes, missing}) << "Successfully pasted 1 file(s) (1 failed)" << false
            << QStringList({"notes.md=N"});
        // Without isDirectory the kind has to come from the disk, so the folder is still pasted
        // with everything in it.
        QTest::newRow("folder entry without isDirectory")
            << multipleFiles({"{\"path\":\"%S/docs\",\"name\":\"docs\"}"}) << "Successfully pasted 1 file(s)" << false
            << docsTree;
        // Plain paths are accepted one to a line, with either kind of line ending and a trailing
        // newline.
        QTest::newRow("paths copied in another program")
            << "%S/docs\r\n%S/notes.md\n" << "Successfully pasted 2 file(s)" << false
            << docsTree + QStringList({"notes.md=N"});
        QTest::newRow("every entry missing") << multipleFiles({missing, missing}) << "Failed to paste any files"
                                             << true << QStringList();
        QTest::newRow("empty clipboard") << "" << "No file data in clipboard" << true << QStringList();
        QTest::newRow("plain words") << "hello" << "No file data in clipboard" << true << QStringList();
        // The text is recognised as clipboard data of the right type but has no list to work on,
        // which gives a different message from text that isn't file data at all.
        QTest::newRow("no list of entries")
            << "{\"type\":\"multiple_files\",\"files\":null}" << "No valid file data in clipboard" << true
            << QStringList();
        // The malformed entry makes the whole paste fail. Nothing is copied, not even notes.md,
        // although it comes first and is valid, so the entries must be read before the first copy
        // starts.
        QTest::newRow("an entry that is not an object")
            << multipleFiles({notes, "\"%S/notes.md\""}) << "Failed to paste files: " << true << QStringList();
    }
    void paste()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, message);
        QFETCH(bool, isError);
        QFETCH(QStringList, pasted);
        Fixture f;
        const QString source = f.makeFolder("src");
        f.make("src/notes.md", "N");
        f.make("src/docs/a.txt", "A");
        f.make("src/docs/.hidden", "H");
        f.make("src/docs/sub/b.txt", "B");
        const QString target = f.makeFolder("target");
        // The source folder exists only now, with the fixture, so its path is filled in here. The
        // text goes through the real application clipboard, from which the manager reads it.
        QGuiApplication::clipboard()->setText(QString(clipboard).replace("%S", source));

        QSignalSpy spy(&f.files, &FileManager::snackBarRequested);
        awaitTask(f.files.pasteFilesFromClipboard(target));
        const QList<Snack> shown = snacks(spy);
        QCOMPARE(shown.size(), 1);
        if (message.endsWith(": "))
            QVERIFY2(shown.first().message.startsWith(message), qPrintable(shown.first().message));
        else
            QCOMPARE(shown.first().message, message);
        QCOMPARE(shown.first().isError, isError);
        QCOMPARE(tree(target), pasted);
    }

    void pasteAgainTakesTheNextFreeName()
    {
        Fixture f;
        f.make("src/notes.md", "N");
        const QString target = f.makeFolder("target");
        ClipboardService clipboard;
        f.files.setClipboardService(&clipboard);
        awaitTask(f.files.copyFileToClipboard(f.app() + "/src/notes.md"));
        for (int i = 0; i < 3; ++i)
            awaitTask(f.files.pasteFilesFromClipboard(target));
        // The first paste keeps the name and the next ones are numbered from 1. Duplicating
        // differs here: its first copy is named "_copy" without a number.
        QCOMPARE(tree(target), QStringList({"notes.md=N", "notes_copy1.md=N", "notes_copy2.md=N"}));
    }

    // A folder pasted into itself or below itself would copy its own copy again and again.
    void pasteOfAFolderIntoItselfIsRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("into itself") << "docs";
        QTest::newRow("into a subfolder") << "docs/sub";
    }
    void pasteOfAFolderIntoItselfIsRefused()
    {
        QFETCH(QString, target);
        Fixture f;
        f.make("docs/a.txt", "A");
        f.make("docs/sub/b.txt", "B");
        // This name begins with "docs" but is not below that folder, so a plain comparison of how
        // the paths start would wrongly refuse it.
        f.makeFolder("docs-other");
        const QStringList before = tree(f.app());
        QGuiApplication::clipboard()->setText(oneEntry(f.app() + "/docs", true));
        QSignalSpy spy(&f.files, &FileManager::snackBarRequested);
        CapturedOutput output;
        awaitTask(f.files.pasteFilesFromClipboard(f.app() + "/" + target));
        // The output is read before the second paste, so it can hold lines of the refused one
        // only. The message for the user is the general one; the reason is in this line.
        const QStringList lines = output.lines();
        const QList<Snack> shown = snacks(spy);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().message, QString("Failed to paste any files"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("Error pasting file: "), qPrintable(lines.first()));
        QCOMPARE(tree(f.app()), before);

        // A sibling whose name merely starts the same is not inside.
        awaitTask(f.files.pasteFilesFromClipboard(f.app() + "/docs-other"));
        // The clipboard still holds the same folder. The earlier message was cleared when it was
        // read, so the first one here belongs to this paste.
        QCOMPARE(snacks(spy).first().message, QString("Successfully pasted 1 file(s)"));
        QCOMPARE(tree(f.app() + "/docs-other"), QStringList({"docs/", "docs/a.txt=A", "docs/sub/", "docs/sub/b.txt=B"}));
    }

    void copyToClipboard()
    {
        Fixture f;
        const QString file = f.make("ws/a.md", "abc");
        QSignalSpy spy(&f.files, &FileManager::snackBarRequested);
        awaitTask(f.files.copyFileToClipboard(file));
        QList<Snack> shown = snacks(spy);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().message, QString("File copied to clipboard: a.md"));
        QCOMPARE(shown.first().isError, false);
        const OrderedJson entry = parseJson(QGuiApplication::clipboard()->text().toUtf8());
        // The path is written with the separators of the platform, whatever form the caller used.
        QCOMPARE(QString::fromStdString(entry["path"].get<std::string>()), QDir::toNativeSeparators(file));

        awaitTask(f.files.copyFileToClipboard(f.app() + "/ws/gone.md"));
        shown = snacks(spy);
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().isError);
        QVERIFY2(shown.first().message.startsWith("Failed to copy file to clipboard: "), qPrintable(shown.first().message));
        // The cause is placed behind the prefix and must not bring the same prefix with it, which
        // would show the words twice.
        QCOMPARE(shown.first().message.count("Failed to copy"), 1);
    }

    void changesReachTheSyncClient_data()
    {
        // The data rows are built before any fixture exists, so each row stores a function that is
        // later run on a fixture made for that row alone.
        QTest::addColumn<FixtureAction>("action");
        QTest::addColumn<QStringList>("calls"); // "%W" stands for the workspace folder

        QTest::newRow("new folder") << FixtureAction([](SyncedFixture &f) {
            awaitTask(f.files.addNewFolderWithin(f.workspace, "n"));
        }) << QStringList({"createDirectory %W/n Wsp"});
        QTest::newRow("new file") << FixtureAction([](SyncedFixture &f) {
            awaitTask(f.files.addNewfileWithin(f.workspace, "n.md"));
        }) << QStringList({"uploadFile %W/n.md Wsp"});
        QTest::newRow("rename") << FixtureAction([](SyncedFixture &f) {
            // make writes straight to the disk and not through the manager, so preparing the file
            // adds no call and only the rename is expected.
            awaitTask(f.files.renameFileEntity(f.make("Wsp/a.md"), "b.md"));
        }) << QStringList({"renameFile %W/a.md %W/b.md Wsp"});
        QTest::newRow("move") << FixtureAction([](SyncedFixture &f) {
            f.makeFolder("Wsp/dir");
            awaitTask(f.files.moveFileEntity(f.make("Wsp/a.md"), f.workspace + "/dir/a.md"));
        }) << QStringList({"renameFile %W/a.md %W/dir/a.md Wsp"});
        QTest::newRow("save") << FixtureAction([](SyncedFixture &f) {
            awaitTask(f.files.saveFile(f.workspace + "/s.md", "text"));
        }) << QStringList({"uploadFile %W/s.md Wsp"});
        QTest::newRow("delete folder") << FixtureAction([](SyncedFixture &f) {
            // The folder is made directly on the disk as well. The call carries the path relative
            // to the workspace, while creating, uploading and renaming pass full paths.
            f.makeFolder("Wsp/dir");
            awaitTask(f.files.deleteFileSynced(f.workspace + "/dir", f.workspace, "dir"));
        }) << QStringList({"deleteDirectory dir Wsp"});
        QTest::newRow("delete file") << FixtureAction([](SyncedFixture &f) {
            awaitTask(f.files.deleteFileSynced(f.make("Wsp/a.md"), f.workspace, "a.md"));
        }) << QStringList({"deleteFile a.md Wsp"});
        // The picture comes from outside the workspace. Setting it creates .config through the
        // manager, and that folder is all the sync client hears of; no upload of the picture is
        // expected.
        QTest::newRow("workspace picture: its new .config folder") << FixtureAction([](SyncedFixture &f) {
            WorkspaceRegistry registry(f.files, f.config);
            awaitTask(registry.setImage(f.workspace, f.make("outside/p.png")));
        }) << QStringList({"createDirectory %W/.config Wsp"});
        // One call names the new folder; the file copied inside it gets no call of its own.
        QTest::newRow("duplicate folder: the folder only") << FixtureAction([](SyncedFixture &f) {
            f.make("Wsp/dir/in.md");
            awaitTask(f.files.duplicateFile(f.workspace + "/dir"));
        }) << QStringList({"createDirectory %W/dir_copy Wsp"});
        // This is the last size that still goes the ordinary way: the limit of 9,961,472 bytes is
        // included, and the next row goes one byte beyond it.
        QTest::newRow("duplicate of 9.5 MiB goes over HTTP") << FixtureAction([](SyncedFixture &f) {
            awaitTask(f.files.duplicateFile(f.sized("Wsp/big.bin", kLargestHttpUpload)));
        }) << QStringList({"uploadFile %W/big_copy.bin Wsp"});
        QTest::newRow("duplicate of one byte more goes over the WebSocket") << FixtureAction([](SyncedFixture &f) {
            awaitTask(f.files.duplicateFile(f.sized("Wsp/big.bin", kLargestHttpUpload + 1)));
        }) << QStringList({"uploadFileWithWebSocket %W/big_copy.bin Wsp"});
        QTest::newRow("paste by size and kind") << FixtureAction([](SyncedFixture &f) {
            const QString big = f.sized("outside/big.bin", kLargestHttpUpload + 1);
            const QString small = f.sized("outside/small.bin", kLargestHttpUpload);
            f.make("outside/dir/in.md");
            // The calls are expected in the order of these paths, with the route chosen for each
            // entry separately. The sources lie in a folder that isn't synced, so only the targets
            // matter.
            QGuiApplication::clipboard()->setText(big + "\n" + small + "\n" + f.app() + "/outside/dir");
            awaitTask(f.files.pasteFilesFromClipboard(f.workspace));
        }) << QStringList({"uploadFileWithWebSocket %W/big.bin Wsp", "uploadFile %W/small.bin Wsp",
                           "createDirectory %W/dir Wsp"});
    }
    void changesReachTheSyncClient()
    {
        QFETCH(FixtureAction, action);
        QFETCH(QStringList, calls);
        SyncedFixture f;
        action(f);
        // The list is compared as soon as the action ends, so a call must have reached the client
        // by the time the task of the operation completes.
        QCOMPARE(f.sync.calls, calls.replaceInStrings("%W", f.workspace));
    }

    // The changed entry's own workspace decides, whichever workspace the window shows: "Wsp" is
    // synced in every row, and a change elsewhere never goes to it.
    void changesGoToTheWorkspaceHoldingThem_data()
    {
        QTest::addColumn<FixtureAction>("action");
        QTest::addColumn<QStringList>("calls"); // "%D" stands for the Documents folder

        const auto import = [](SyncedFixture &f, const QString &folder) {
            QDir().mkpath(folder);
            // An imported workspace is registered by its full path but marked as synced by its
            // last path component, so a folder ending in "elsewhere/Proj" is synced as "Proj".
            f.config.addWorkspacePath(QDir::toNativeSeparators(folder));
            f.config.addSyncedWorkspace(QFileInfo(folder).fileName());
        };
        // The file lies two levels down, yet the call names "Other": the workspace is the folder
        // directly below the application folder, not the one that holds the file.
        QTest::newRow("another workspace of the application folder") << FixtureAction([](SyncedFixture &f) {
            f.config.setSyncedWorkspaces({"Wsp", "Other"});
            awaitTask(f.files.saveFile(f.make("Other/deep/a.md"), "text"));
        }) << QStringList({"uploadFile %D/nimbrel/Other/deep/a.md Other"});
        QTest::newRow("another workspace, not synced") << FixtureAction([](SyncedFixture &f) {
            awaitTask(f.files.saveFile(f.make("Other/a.md"), "text"));
        }) << QStringList();
        // Both workspaces are synced, and the file comes from "Wsp". The call goes to "Other", so
        // the target of the paste decides and not its source.
        QTest::newRow("paste into another workspace") << FixtureAction([](SyncedFixture &f) {
            f.config.setSyncedWorkspaces({"Wsp", "Other"});
            QGuiApplication::clipboard()->setText(f.make("Wsp/a.md"));
            awaitTask(f.files.pasteFilesFromClipboard(f.makeFolder("Other")));
        }) << QStringList({"uploadFile %D/nimbrel/Other/a.md Other"});
        // The helper is captured by copy, because the local variable is gone by the time the row
        // is run.
        QTest::newRow("imported workspace") << FixtureAction([import](SyncedFixture &f) {
            import(f, f.documents.path() + "/elsewhere/Proj");
            awaitTask(f.files.addNewFolderWithin(f.documents.path() + "/elsewhere/Proj", "n"));
            awaitTask(f.files.renameFileEntity(f.documents.path() + "/elsewhere/Proj/n", "m"));
        }) << QStringList({"createDirectory %D/elsewhere/Proj/n Proj",
                           "renameFile %D/elsewhere/Proj/n %D/elsewhere/Proj/m Proj"});
        // The file is below two synced workspaces at once. The inner one gets the call, and "Wsp"
        // gets none.
        QTest::newRow("imported workspace inside a workspace") << FixtureAction([import](SyncedFixture &f) {
            import(f, f.app() + "/Wsp/Inner");
            awaitTask(f.files.saveFile(f.app() + "/Wsp/Inner/a.md", "text"));
        }) << QStringList({"uploadFile %D/nimbrel/Wsp/Inner/a.md Inner"});
        // "Project" starts with the letters of the imported "Proj" but is a different folder, so
        // paths have to be compared by whole components.
        QTest::newRow("beside an imported workspace, its name a prefix") << FixtureAction([import](SyncedFixture &f) {
            import(f, f.documents.path() + "/elsewhere/Proj");
            QDir().mkpath(f.documents.path() + "/elsewhere/Project");
            awaitTask(f.files.addNewFolderWithin(f.documents.path() + "/elsewhere/Project", "n"));
        }) << QStringList();
        QTest::newRow("outside every workspace") << FixtureAction([](SyncedFixture &f) {
            QDir().mkpath(f.documents.path() + "/loose");
            awaitTask(f.files.saveFile(f.documents.path() + "/loose/a.md", "text"));
            // A file directly in the application folder belongs to no workspace either, because
            // workspaces are the folders below it.
            awaitTask(f.files.addNewfileWithin(f.app(), "beside-the-workspaces.md"));
        }) << QStringList();
    }
    void changesGoToTheWorkspaceHoldingThem()
    {
        QFETCH(FixtureAction, action);
        QFETCH(QStringList, calls);
        SyncedFixture f;
        action(f);
        QCOMPARE(f.sync.calls, calls.replaceInStrings("%D", f.documents.path()));
    }

    // The user saves and at once renames or deletes: the second change is started before the
    // save has reached the disk, and both reach the disk and the sync client in their order.
    void aSaveStaysBeforeTheChangeThatFollowsIt_data()
    {
        QTest::addColumn<bool>("deletes");
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("rename") << false << QStringList({"b.md=saved"})
                                << QStringList({"uploadFile %W/a.md Wsp", "renameFile %W/a.md %W/b.md Wsp"});
        QTest::newRow("delete") << true << QStringList()
                                << QStringList({"uploadFile %W/a.md Wsp", "deleteFile a.md Wsp"});
    }
    void aSaveStaysBeforeTheChangeThatFollowsIt()
    {
        QFETCH(bool, deletes);
        QFETCH(QStringList, onDisk);
        QFETCH(QStringList, calls);
        SyncedFixture f;
        const QString file = f.make("Wsp/a.md", "old");
        // A save large enough to be still on its way when the next change starts.
        QCoro::Task<> saving = f.files.saveFile(file, QString(4 << 20, u'x'));
        QCoro::Task<> resaving = f.files.saveFile(file, "saved");
        // Both branches need the same type. A rename yields the new path, so withoutResult turns
        // it into a task without a value, like the delete.
        QCoro::Task<> changing =
            deletes ? f.files.deleteFileSynced(file, f.workspace, "a.md", FileManager::Removal::permanent)
                    : withoutResult(f.files.renameFileEntity(file, "b.md"));
        // The change started last is awaited first, so the right order can't come from the order
        // of waiting and has to be kept by the manager.
        awaitTask(std::move(changing));
        awaitTask(std::move(saving));
        awaitTask(std::move(resaving));
        // After the rename, b.md holds the text of the second save, not the long one. After the
        // delete the folder is empty, so neither save may bring the file back.
        QCOMPARE(tree(f.workspace), onDisk);
        // Two saves were started, so a second upload comes before the calls listed in the row.
        calls.prepend("uploadFile %W/a.md Wsp");
        QCOMPARE(f.sync.calls, calls.replaceInStrings("%W", f.workspace));
    }

    void nothingIsSentUnlessTheSyncRuleHolds_data()
    {
        QTest::addColumn<FixtureAction>("breakRule");
        QTest::newRow("nobody logged in") << FixtureAction([](SyncedFixture &f) { f.sync.session = false; });
        // The small "wsp" shows that names are compared with regard to case: it must not count as
        // the workspace "Wsp".
        QTest::newRow("workspace not synced")
            << FixtureAction([](SyncedFixture &f) { f.config.setSyncedWorkspaces({"Other", "wsp"}); });
        // A lone brace is not valid JSON. The broken configuration must only stop the sending; the
        // file operations below still have to succeed.
        QTest::newRow("unreadable configuration")
            << FixtureAction([](SyncedFixture &f) { writeFileAtomically(f.config.configFile(), "{"); });
    }
    void nothingIsSentUnlessTheSyncRuleHolds()
    {
        QFETCH(FixtureAction, breakRule);
        SyncedFixture f;
        breakRule(f);
        const QString file = f.make("Wsp/a.md", "old");
        awaitTask(f.files.saveFile(file, "new"));
        awaitTask(f.files.addNewFolderWithin(f.workspace, "dir"));
        awaitTask(f.files.duplicateFile(file));
        awaitTask(f.files.deleteFileSynced(file, f.workspace, "a.md"));
        QCOMPARE(f.sync.calls, QStringList());
        // The copy holds "new", so the save reached the disk before the duplicate was made, and
        // a.md is gone through the delete.
        QCOMPARE(tree(f.workspace), QStringList({"a_copy.md=new", "dir/"})); // the local changes happened
    }
};

// Unlike the guiless main of the other tests, this one sets up a GUI application, which the
// clipboard tests need.
QTEST_MAIN(TestFileManager)
#include "tst_FileManager.moc"
