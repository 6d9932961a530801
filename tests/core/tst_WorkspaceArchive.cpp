// Workspace archives made from real folders and read back with libzip.
#include "core/sync/WorkspaceArchive.h"

#include "AwaitTask.h"
#include "CapturedOutput.h"
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "PatternedBytes.h"
#include "TaskFailure.h"

#include <QtTest>

#include <ctime>
#include <sys/stat.h>
#include <zip.h>

namespace {
// Typed as qint64 so that products such as 9 * MiB (9437184) and the sizes built on them stay in
// 64 bits.
constexpr qint64 MiB = 1024 * 1024;

// One entry of an archive as a reader finds it.
struct StoredEntry {
    QString name; // as a strict reader decodes it: UTF-8 only where the entry says so
    QByteArray content;
    quint16 method = 0;
    quint8 system = 0;
    // For an entry whose system is Unix, the upper 16 bits hold the file's mode.
    zip_uint32_t attributes = 0;
    time_t modified = 0;
};

// Reads every entry of the ZIP file at path, checking the archive's consistency first.
void readZip(const QString &path, QList<StoredEntry> &entries)
{
    // QVERIFY and QCOMPARE leave a function with a plain return, so this one has to be void and
    // hand the entries back through its parameter. By default a failure ends only this function:
    // the caller goes on with the entries gathered so far.
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    QVERIFY2(archive, qPrintable(QStringLiteral("libzip error %1 opening %2").arg(error).arg(path)));
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        StoredEntry entry;
        // Strict decoding takes a name without the UTF-8 mark as CP437, so a non-ASCII name stored
        // without that mark comes out garbled and fails the comparison of names.
        entry.name = QString::fromUtf8(zip_get_name(archive, index, ZIP_FL_ENC_STRICT));
        zip_stat_t stat;
        zip_stat_init(&stat);
        QCOMPARE(zip_stat_index(archive, index, 0, &stat), 0);
        entry.method = stat.comp_method;
        entry.modified = stat.mtime;
        QCOMPARE(zip_file_get_external_attributes(archive, index, 0, &entry.system, &entry.attributes), 0);
        zip_file_t *file = zip_fopen_index(archive, index, 0);
        QVERIFY(file);
        // The buffer takes the size the archive declares, and the count of bytes read is compared
        // with it below, so an entry that yields less than it promises fails. An empty entry reads
        // 0 of 0 bytes.
        entry.content.resize(qsizetype(stat.size));
        const zip_int64_t read = zip_fread(file, entry.content.data(), stat.size);
        // Closed before the count is checked, because a failing QCOMPARE returns at once.
        zip_fclose(file);
        QCOMPARE(read, zip_int64_t(stat.size));
        entries << entry;
    }
    zip_close(archive);
}

// Keeps the order of the entries, so comparing the result with a list checks the order in the
// archive too.
QStringList namesOf(const QList<StoredEntry> &entries)
{
    QStringList names;
    for (const StoredEntry &entry : entries)
        names << entry.name;
    return names;
}

// Keeps the order of the records, which the tests compare along with the paths.
QStringList pathsOf(const QList<LargeFileRecord> &records)
{
    QStringList paths;
    for (const LargeFileRecord &record : records)
        paths << record.path;
    return paths;
}

// The archive folders left in the temporary folder.
QStringList archiveFolders()
{
    // Looks for files as well as folders, hidden ones included, so that anything left under this
    // prefix shows. The temporary folder is the private one set in initTestCase.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("workspace_zip_*")}, QDir::AllEntries | QDir::Hidden);
}

// A file of size bytes: patterned when it may go into an archive, sparse (no disk used) when it
// is too big to.
void makeFile(const QString &path, qint64 size)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // The pattern's seed follows from the size alone (11 bytes use seed 11, 300 bytes use 49), so
    // a test that knows an entry's size can build the expected content again without keeping it.
    if (size <= WorkspaceArchive::archiveLimit) {
        writeBytes(path, patternedBytes(size, int(size % 251)));
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.resize(size));
}
} // namespace

// Workspaces are made below one private folder and archives below another, so what a case leaves
// behind can be listed exactly. initTestCase has to redirect the temporary folder before the first
// archive is made, and cleanup empties it after each case. The checks for "nothing left" rely on
// both.
class TestWorkspaceArchive : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _systemTemp; // stands in for the system's temporary folder
    QTemporaryDir _workspaces;
    // Counts up over the whole run, so a workspace never shares its folder with that of an earlier
    // case or data row.
    int _count = 0;

    // A new folder "WorkN" with the files listed (see makeTree).
    QString newWorkspace(const QStringList &paths = {})
    {
        const QString folder = _workspaces.filePath(QStringLiteral("Work%1").arg(++_count));
        // The lambda gives QVERIFY a void function to return from, as it could not return from one
        // with a QString result. After a failure the path is still returned, and the test goes on
        // with it.
        [&] {
            QVERIFY(QDir().mkpath(folder));
            makeTree(folder, paths);
        }();
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_systemTemp.isValid());
        QVERIFY(_workspaces.isValid());
        // Archives go to the temporary folder of the moment; a private one shows what is left.
        qputenv("TMPDIR", QFile::encodeName(_systemTemp.path()));
        // Proves that Qt follows the variable on this platform. Otherwise archiveFolders would
        // search, and cleanup would delete from, the real temporary folder.
        QCOMPARE(QDir::tempPath(), _systemTemp.path());
    }

    // Qt Test calls this after each test function and each data row, also after a failed one, so
    // archives of one case cannot upset the check for leftovers in the next.
    void cleanup()
    {
        for (const QString &name : archiveFolders())
            QDir(QDir(QDir::tempPath()).filePath(name)).removeRecursively();
    }

    // Files go in, in path order, while the running total stays within the archive limit; the
    // others become records in the same order and do not count.
    void fillsTheArchiveUpToTheLimit_data()
    {
        QTest::addColumn<QList<qint64>>("sizes"); // of a.bin, b.bin, ... in that order
        QTest::addColumn<QStringList>("archived");
        QTest::addColumn<QStringList>("recorded");
        // 4 + 4 = 8 MiB fit into the limit of 9. With c.bin it would be 10, so that one becomes a
        // record.
        QTest::newRow("4, 4 and 2 MiB: the third is left out although small")
            << QList<qint64>{4 * MiB, 4 * MiB, 2 * MiB} << QStringList{"a.bin", "b.bin"} << QStringList{"c.bin"};
        // After a.bin 10 bytes are free. b.bin needs 11 and is recorded without using any of them,
        // c.bin fills them exactly, and the empty d.bin still fits into a full archive.
        QTest::newRow("a later file that still fits goes in")
            << QList<qint64>{9 * MiB - 10, 11, 10, 0} << QStringList{"a.bin", "c.bin", "d.bin"} << QStringList{"b.bin"};
        QTest::newRow("exactly the limit") << QList<qint64>{9 * MiB} << QStringList{"a.bin"} << QStringList{};
        QTest::newRow("one byte over the limit") << QList<qint64>{9 * MiB + 1} << QStringList{} << QStringList{"a.bin"};
        // 9961472 is 9.5 * MiB, the largest size that is not yet large by the size rule. It is
        // still over the 9 MiB limit, so a.bin is recorded and the whole limit remains for b.bin.
        QTest::newRow("not large by the size rule, but over the limit")
            << QList<qint64>{9961472, MiB} << QStringList{"b.bin"} << QStringList{"a.bin"};
        // One byte more than in the row above makes a.bin large by the rule. The outcome has to be
        // the same.
        QTest::newRow("large by the size rule")
            << QList<qint64>{9961473, 9 * MiB} << QStringList{"b.bin"} << QStringList{"a.bin"};
    }
    void fillsTheArchiveUpToTheLimit()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QStringList, archived);
        QFETCH(QStringList, recorded);
        const QString folder = newWorkspace();
        QHash<QString, qint64> sizeOf;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            // Index 0 gives a.bin, 1 gives b.bin and so on, so path order equals the order of the
            // sizes column. This holds for up to 26 files.
            const QString name = QChar(char16_t(u'a' + i)) + QStringLiteral(".bin");
            sizeOf.insert(name, sizes[i]);
            makeFile(folder + u'/' + name, sizes[i]);
        }

        const WorkspaceArchiveResult result = WorkspaceArchive::createNow(folder, QStringLiteral("Work"));

        QList<StoredEntry> entries;
        readZip(result.zipFile, entries);
        QCOMPARE(namesOf(entries), archived);
        // Compares with == rather than QCOMPARE so that a failure prints the entry's name.
        for (const StoredEntry &entry : entries)
            QVERIFY2(entry.content == patternedBytes(sizeOf[entry.name], int(sizeOf[entry.name] % 251)),
                     qPrintable(entry.name));
        QCOMPARE(pathsOf(result.largeFiles), recorded);
        for (const LargeFileRecord &record : result.largeFiles) {
            QCOMPARE(record.size, sizeOf[record.path]);
            QCOMPARE(record.localPath, folder + u'/' + record.path);
        }
        // Frees up to 9 MiB of patterned files per row now instead of when the fixture's folder is
        // removed at the end.
        QDir(folder).removeRecursively();
    }

    void keepsNamesBytesAndAttributes()
    {
        // The slash makes this a file in a folder, so both parts of the path carry non-ASCII
        // characters.
        const QString unicode = QString::fromUtf8("Ünïcode ✓/naïve 日本.md");
        const QString folder =
            newWorkspace({"Notes/plan.md", "empty.txt", ".config/workspace_image", ".config/.workspace", "draft.tmp",
                          "Readme.TMP", ".git/config", "notes.git.md", "node_modules/x.js", "Empty/", unicode});
        const QByteArray plan = patternedBytes(300 * 1024, 7);
        writeBytes(folder + "/Notes/plan.md", plan);
        writeBytes(folder + "/empty.txt", {});
        const QByteArray unicodeBytes = QString::fromUtf8("# Grüße\n").toUtf8();
        writeBytes(folder + u'/' + unicode, unicodeBytes);

        const time_t before = std::time(nullptr);
        const WorkspaceArchiveResult result =
            awaitTask(WorkspaceArchive::create(folder, QString::fromUtf8("Wörk space")));
        const time_t after = std::time(nullptr);

        const QFileInfo zip(result.zipFile);
        // The file is named after the workspace name passed in, not after the folder, which is
        // called WorkN.
        QCOMPARE(zip.fileName(), QString::fromUtf8("Wörk space.zip"));
        // archiveFolders searches for this same prefix. If the prefix changed in the code alone,
        // the tests for leftovers would pass without seeing anything.
        QVERIFY2(zip.dir().dirName().startsWith("workspace_zip_"), qPrintable(result.zipFile));
        QCOMPARE(zip.dir().absolutePath(), QDir(QDir::tempPath()).filePath(zip.dir().dirName()));
        QVERIFY(result.largeFiles.isEmpty());

        QList<StoredEntry> entries;
        readZip(result.zipFile, entries);
        // Ignored files and folders stay out; the names are relative, in path order.
        QCOMPARE(namesOf(entries), QStringList({".config/workspace_image", "Notes/plan.md", "empty.txt", unicode}));
        // In the order of the names above, which goes by character code: '.' before 'N' before 'e'
        // before 'Ü'. The first content equals its path because makeTree writes a file's path into
        // it and this file was not rewritten.
        const QList<QByteArray> contents = {".config/workspace_image", plan, {}, unicodeBytes};
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const StoredEntry &entry = entries[i];
            QCOMPARE(entry.content, contents[i]);
            QCOMPARE(entry.method, quint16(ZIP_CM_DEFLATE));
            // The mode read next has its meaning only if the entry says it was made on Unix.
            QCOMPARE(entry.system, quint8(ZIP_OPSYS_UNIX));
            const mode_t mode = entry.attributes >> 16;
            QVERIFY(S_ISREG(mode));
            // The mask drops the file type and keeps the permissions with the setuid, setgid and
            // sticky bits: 0100644 becomes 0644.
            QCOMPARE(mode & 07777, mode_t(0644));
            // ZIP times count in steps of two seconds.
            QVERIFY2(entry.modified >= before - 2 && entry.modified <= after + 1, qPrintable(entry.name));
        }
    }

    // Folders get no entries of their own, yet a ZIP file must exist: readZip fails if it cannot
    // be opened.
    void emptyFoldersGiveAnArchiveWithoutEntries()
    {
        const QString folder = newWorkspace({"A/", "B/C/"});
        const WorkspaceArchiveResult result = WorkspaceArchive::createNow(folder, QStringLiteral("Work"));
        QList<StoredEntry> entries;
        readZip(result.zipFile, entries);
        QVERIFY(entries.isEmpty());
        QVERIFY(result.largeFiles.isEmpty());
    }

    void printsEachDecision()
    {
        const QString folder = newWorkspace();
        // 3 * MiB / 2 is 1572864 bytes, printed as 1.50 MB. The size of b.bin is one byte over 9.5
        // * MiB and rounds to 9.50.
        makeFile(folder + "/a.md", 3 * MiB / 2);
        makeFile(folder + "/b.bin", 9961473);
        CapturedOutput output;
        const WorkspaceArchiveResult result = WorkspaceArchive::createNow(folder, QStringLiteral("Work"));
        const QStringList lines = output.lines();
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Added file to zip: a.md (1.50 MB)"));
        QCOMPARE(lines[1], QStringLiteral("Excluded large file from zip: b.bin (9.50 MB)"));
        // Only the start and end are compared, as the size of the compressed file is not fixed by
        // the test.
        QVERIFY2(lines[2].startsWith(QStringLiteral("Created zip file: %1 (").arg(result.zipFile)),
                 qPrintable(lines[2]));
        QVERIFY2(lines[2].endsWith(QStringLiteral(" MB)")), qPrintable(lines[2]));
        QCOMPARE(lines[3], QStringLiteral("Large files to upload separately: 1"));
    }

    void refusesAndLeavesNothing_data()
    {
        // The message column holds only the start of the expected text, since the folder's path
        // differs from run to run.
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("no workspace folder") << false << "Work"
                                             << "Workspace directory not found: ";
        QTest::newRow("empty name") << true << ""
                                    << "Not a valid workspace name: ";
        QTest::newRow("a name that climbs") << true << ".."
                                            << "Not a valid workspace name: ..";
        QTest::newRow("a name with a folder") << true << "../Work"
                                              << "Not a valid workspace name: ../Work";
        QTest::newRow("a drive") << true << "C:"
                                 << "Not a valid workspace name: C:";
    }
    void refusesAndLeavesNothing()
    {
        QFETCH(bool, folderExists);
        QFETCH(QString, name);
        QFETCH(QString, message);
        // Rows about names get a real folder with a file in it, so the name is the only reason
        // left to refuse.
        const QString folder = folderExists ? newWorkspace({"a.md"}) : _workspaces.filePath("missing");
        const QString failure = failureOf(WorkspaceArchive::create(folder, name));
        QVERIFY2(failure.startsWith(message), qPrintable(failure));
        QCOMPARE(archiveFolders(), QStringList());
    }

    void failedWriteLeavesNothing()
    {
        const QString folder = newWorkspace();
        QByteArray noise(MiB, Qt::Uninitialized); // does not compress below the limit set next
        // MiB / 4 = 262144 values of 32 bits cover the buffer exactly. The fixed seed gives the
        // same bytes on each run.
        QRandomGenerator(1).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        writeBytes(folder + "/a.bin", noise);
        QString failure;
        {
            // Set only after a.bin is written, which is itself far larger than 4096 bytes. The
            // block ends the limit's life before the checks below run.
            FileSizeLimit limit(4096);
            QVERIFY(limit.ok());
            try {
                // If this did not throw, failure would stay empty and the check of its start would
                // fail.
                WorkspaceArchive::createNow(folder, QStringLiteral("Work"));
            } catch (const NimbrelError &error) {
                failure = error.message();
            }
        }
        QVERIFY2(failure.startsWith(QStringLiteral("The ZIP archive could not be created: ")), qPrintable(failure));
        QCOMPARE(archiveFolders(), QStringList());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestWorkspaceArchive)
#include "tst_WorkspaceArchive.moc"
