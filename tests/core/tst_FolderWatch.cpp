/*
 * Drives FolderWatch against a real temporary tree and records its foldersChanged signals with a
 * spy. Each test gives the watch its folders, attaches the spy, changes the disk and then lets the
 * event loop run until reports arrive or a quiet period has passed. One temporary folder is shared
 * by all tests, so it is refilled before each test and emptied after it.
 */
#include "DiskChange.h"
#include "FileBytes.h"
#include "core/storage/FolderWatch.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using FolderSet = QSet<QString>;
// Lets a QVariant hold the set, which is how the spy keeps signal arguments and how reported()
// takes them out again.
Q_DECLARE_METATYPE(FolderSet)

// The folder watch over real folders changed by the test.
class TestFolderWatch : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString &relative) const { return dir.path() + u'/' + relative; }

    // Every folder reported since the spy was made.
    static FolderSet reported(const QSignalSpy &spy)
    {
        // The union hides how many signals came: a report of a and a later one of b give the same
        // set as one report of both. Tests that care about the number check spy.count() as well.
        FolderSet folders;
        for (const QList<QVariant> &signal : spy)
            folders.unite(signal.at(0).value<FolderSet>());
        return folders;
    }

private slots:
    void initTestCase() { qRegisterMetaType<FolderSet>(); }

    void init()
    {
        QVERIFY(dir.isValid());
        makeTree(dir.path(), {"a/", "a/inner/", "b/", "a/old.txt"});
    }
    // The folder is made again at the same path because dir lives as long as the test object, and
    // the next init() needs it to exist.
    void cleanup() { QVERIFY(QDir(dir.path()).removeRecursively()); QVERIFY(QDir().mkpath(dir.path())); }

    void reportsChangesInWatchedFoldersOnly_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("reportedFolder");
        QTest::newRow("file added") << "add a/new.txt" << "a";
        QTest::newRow("file removed") << "remove a/old.txt" << "a";
        QTest::newRow("file renamed") << "rename a/old.txt a/renamed.txt" << "a";
        QTest::newRow("folder added") << "mkdir a/made" << "a";
        QTest::newRow("folder removed") << "rmdir a/inner" << "a";
        QTest::newRow("in the other folder") << "add b/x.md" << "b";
    }
    void reportsChangesInWatchedFoldersOnly()
    {
        QFETCH(QString, change);
        QFETCH(QString, reportedFolder);
        FolderWatch watch;
        watch.setFolders({path("a"), path("b")});
        QSignalSpy spy(&watch, &FolderWatch::foldersChanged);

        applyDiskChange(dir.path(), change);

        // Retried while events are processed, since reports come later than the change. The union
        // only grows, so a wrong folder reported before the match can never drop out and the
        // comparison fails.
        QTRY_COMPARE(reported(spy), FolderSet{path(reportedFolder)});
    }

    void subfoldersAndUnwatchedFoldersAreNotReported()
    {
        FolderWatch watch;
        watch.setFolders({path("a")});
        QSignalSpy spy(&watch, &FolderWatch::foldersChanged);
        // This changes the entries of a/inner, not those of a itself, so watching a must stay
        // silent.
        writeBytes(path("a/inner/deep.txt"), "x");
        writeBytes(path("b/other.txt"), "x");
        // Past the quiet period: a report that must not come.
        QTest::qWait(FolderWatch::kCoalesceMs * 3);
        QCOMPARE(spy.count(), 0);

        // Dropped from the set: no longer reported.
        watch.setFolders({path("b")});
        writeBytes(path("a/later.txt"), "x");
        // Past the quiet period: a report that must not come.
        QTest::qWait(FolderWatch::kCoalesceMs * 3);
        QCOMPARE(spy.count(), 0);
    }

    void aBurstComesAsOneReport()
    {
        FolderWatch watch;
        watch.setFolders({path("a"), path("b")});
        QSignalSpy spy(&watch, &FolderWatch::foldersChanged);
        // Odd numbers go to a and even ones to b: f1.txt lands in a, f0.txt in b, 25 files each.
        // The single report therefore has to name both folders.
        for (int i = 0; i < 50; ++i)
            writeBytes(path(QStringLiteral("%1/f%2.txt").arg(i % 2 ? "a" : "b").arg(i)), "x");
        QTRY_VERIFY(spy.count() >= 1);
        // Past another quiet period: a second report that must not come.
        QTest::qWait(FolderWatch::kCoalesceMs * 2);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(reported(spy), (FolderSet{path("a"), path("b")}));
    }

    void aFolderMadeAgainIsFollowed()
    {
        FolderWatch watch;
        watch.setFolders({path("b")});
        QSignalSpy spy(&watch, &FolderWatch::foldersChanged);
        // The watched folder itself disappears here and comes back under the same path, without a
        // second setFolders() call.
        QVERIFY(QDir(path("b")).removeRecursively());
        QVERIFY(QDir().mkpath(path("b")));
        QTRY_VERIFY(spy.count() >= 1);
        // The making's own reports all come before the spy is cleared.
        QTest::qWait(FolderWatch::kCoalesceMs * 2);
        spy.clear();
        // The spy is empty by now, so a report of b can only stem from a change in the folder that
        // was made again.
        writeBytes(path("b/back.txt"), "x");
        QTRY_COMPARE(reported(spy), FolderSet{path("b")});
    }
};

QTEST_GUILESS_MAIN(TestFolderWatch)
#include "tst_FolderWatch.moc"
