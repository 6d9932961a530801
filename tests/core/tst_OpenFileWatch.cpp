#include "FileBytes.h"
#include "core/storage/OpenFileWatch.h"
#include "core/util/AtomicFile.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

// The open file's watch over a real file changed by the test, by "another program" (plain
// writes, renames over it, deletion) and by this process's own atomic saves.
class TestOpenFileWatch : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString file;
    std::unique_ptr<OpenFileWatch> watch;
    std::unique_ptr<QSignalSpy> changed;
    std::unique_ptr<QSignalSpy> removed;

    // Long enough for a change to have been seen and checked: for what must not be reported.
    static void settle() { QTest::qWait(OpenFileWatch::kCoalesceMs * 4); }

private slots:
    void init()
    {
        file = dir.path() + QStringLiteral("/note.md");
        writeBytes(file, "first");
        watch = std::make_unique<OpenFileWatch>();
        changed = std::make_unique<QSignalSpy>(watch.get(), &OpenFileWatch::changedOnDisk);
        removed = std::make_unique<QSignalSpy>(watch.get(), &OpenFileWatch::removedOnDisk);
        watch->setFile(file);
        QTRY_VERIFY(watch->knowsContent());
    }
    void cleanup()
    {
        watch.reset();
        QFile::remove(file);
    }

    void anotherProgramsChangeIsReportedWithItsContent_data()
    {
        QTest::addColumn<bool>("throughRename");
        QTest::newRow("written in place") << false;
        QTest::newRow("renamed over the file") << true;
    }
    void anotherProgramsChangeIsReportedWithItsContent()
    {
        QFETCH(bool, throughRename);
        if (throughRename) {
            // As most editors save: a new file renamed over the old one in one step.
            writeBytes(file + ".tmp", "second");
            QCOMPARE(std::rename(QFile::encodeName(file + ".tmp").constData(), QFile::encodeName(file).constData()), 0);
        } else {
            writeBytes(file, "second");
        }
        QTRY_COMPARE(changed->count(), 1);
        QCOMPARE(changed->at(0).at(0).toByteArray(), QByteArray("second"));
        QCOMPARE(removed->count(), 0);

        // The watch goes on after a rename replaced the file.
        writeBytes(file, "third");
        QTRY_COMPARE(changed->count(), 2);
        QCOMPARE(changed->at(1).at(0).toByteArray(), QByteArray("third"));
    }

    void ourOwnSaveAndUnchangedContentAreNotReported()
    {
        writeFileAtomically(file, "saved by us");
        settle();
        writeBytes(file, "saved by us"); // touched again, same bytes
        settle();
        QCOMPARE(changed->count(), 0);

        // Another program writing right after our save still counts.
        writeFileAtomically(file, "ours again");
        writeBytes(file, "theirs");
        QTRY_COMPARE(changed->count(), 1);
        QCOMPARE(changed->at(0).at(0).toByteArray(), QByteArray("theirs"));
    }

    void deletionIsReportedOnceAndAReturnIsAChange()
    {
        QVERIFY(QFile::remove(file));
        QTRY_COMPARE(removed->count(), 1);
        settle();
        QCOMPARE(removed->count(), 1);
        QCOMPARE(changed->count(), 0);

        writeBytes(file, "back");
        QTRY_COMPARE(changed->count(), 1);
        QCOMPARE(changed->at(0).at(0).toByteArray(), QByteArray("back"));
    }

    void anotherFileIsNotFollowed()
    {
        const QString other = dir.path() + QStringLiteral("/other.md");
        writeBytes(other, "a");
        watch->setFile(other);
        QTRY_VERIFY(watch->knowsContent());
        writeBytes(file, "changed while another is open");
        settle();
        QCOMPARE(changed->count(), 0);
        watch->setFile({});
        writeBytes(other, "b");
        settle();
        QCOMPARE(changed->count(), 0);
        QFile::remove(other);
    }
};

QTEST_GUILESS_MAIN(TestOpenFileWatch)
#include "tst_OpenFileWatch.moc"
