/*
 * Copies files and folders onto names that are already taken and checks the folder tree that
 * results, then asks for free numbered names. Before each test the same small tree is built anew,
 * with sources under "from" and entries of the same names under "to". Files made by makeTree hold
 * their own relative path as content, so "a.txt=from/a.txt" shows where a file came from. The
 * copies run as tasks whose failure is turned into a text, empty on success.
 */
#include "core/storage/EntryCopy.h"
#include "core/util/Error.h"

#include "TaskFailure.h"
#include "FileBytes.h"

#include <QtTest>

#include <unistd.h>

// Copies into a folder where the name may be taken, on real files in a temporary folder.
class TestEntryCopy : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString path(const QString &relative) const { return dir->path() + u'/' + relative; }

private slots:
    void init()
    {
        // QtTest calls init before each test and each data row. Assigning the new folder deletes
        // the previous one, so no row sees what another left behind.
        dir = std::make_unique<QTemporaryDir>();
        makeTree(dir->path(), {"from/a.txt", "from/d/in.txt", "from/d/sub/deep.txt", "to/a.txt", "to/d/old.txt",
                               "to/d/sub/old.txt"});
        writeBytes(path("to/a.txt"), "old a");
    }

    // What was at the target goes whole, and only the copy is there afterwards, whatever the
    // kinds; no part file is left beside it.
    void replacingPutsTheCopyInPlaceOfWhatWasThere_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("after"); // the folder "to"
        QTest::newRow("file over file") << "from/a.txt" << "to/a.txt"
                                        << QStringList{"a.txt=from/a.txt", "d/", "d/old.txt=to/d/old.txt", "d/sub/",
                                                       "d/sub/old.txt=to/d/sub/old.txt"};
        // The folders are not merged: old.txt and sub/old.txt are gone afterwards, although "sub"
        // exists on both sides.
        QTest::newRow("folder over folder")
            << "from/d" << "to/d"
            << QStringList{"a.txt=old a", "d/", "d/in.txt=from/d/in.txt", "d/sub/", "d/sub/deep.txt=from/d/sub/deep.txt"};
        QTest::newRow("file over folder") << "from/a.txt" << "to/d" << QStringList{"a.txt=old a", "d=from/a.txt"};
        QTest::newRow("folder over file")
            << "from/d" << "to/a.txt"
            << QStringList{"a.txt/", "a.txt/in.txt=from/d/in.txt", "a.txt/sub/", "a.txt/sub/deep.txt=from/d/sub/deep.txt",
                           "d/", "d/old.txt=to/d/old.txt", "d/sub/", "d/sub/old.txt=to/d/sub/old.txt"};
    }
    void replacingPutsTheCopyInPlaceOfWhatWasThere()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QStringList, after);
        // The kind is read from the source, since the target is of the other kind in two of the
        // rows.
        const bool isDirectory = QFileInfo(path(source)).isDir();
        const QString error = failureOf(EntryCopy::copyInBackground(path(source), path(target), isDirectory, true));
        QCOMPARE(error, QString());
        QCOMPARE(folderTree(path("to")), after);
        // The source must still be there, which tells a copy from a move.
        QVERIFY(folderTree(path("from")).contains("a.txt=from/a.txt"));
    }

    // A copy that fails halfway leaves the entry it was to replace as it was, and no part file.
    void aFailedReplaceKeepsTheOldEntry()
    {
        // Permission bits don't stop root, so the copy would succeed and there would be no failure
        // to look at.
        if (geteuid() == 0)
            QSKIP("root reads every file");
        // The unreadable file lies one level down in the folder, so other parts of it may already
        // be copied when the failure comes.
        QFile unreadable(path("from/d/sub/deep.txt"));
        QVERIFY(unreadable.setPermissions(QFileDevice::WriteOwner));
        const QStringList before = folderTree(path("to"));
        const QString error = failureOf(EntryCopy::copyInBackground(path("from/d"), path("to/d"), true, true));
        QVERIFY2(!error.isEmpty(), "the copy should fail");
        QCOMPARE(folderTree(path("to")), before);
        QVERIFY(unreadable.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // Replacing a folder with an entry inside it would delete the source with the target.
    void anEntryCannotReplaceAFolderHoldingIt()
    {
        const QString error = failureOf(EntryCopy::copyInBackground(path("to/d/old.txt"), path("to/d"), false, true));
        QVERIFY(!error.isEmpty());
        QCOMPARE(contentOf(path("to/d/old.txt")), QByteArray("to/d/old.txt"));
    }

    void numberedNamesSkipTakenOnes_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("free");
        QTest::newRow("free as it is") << QStringList{} << "n.md" << "n.md";
        // The unnumbered name counts as the first, so numbering starts at 2. With 2 and 3 taken as
        // well, the next row gets 4.
        QTest::newRow("first number is 2") << QStringList{"n.md"} << "n.md" << "n (2).md";
        QTest::newRow("numbers taken") << QStringList{"n.md", "n (2).md", "n (3).md"} << "n.md" << "n (4).md";
        // The number goes before the last extension only: "a.tar" + " (2)" + ".gz". A name whose
        // only dot is the leading one has no extension, so its number goes at the end.
        QTest::newRow("the last dot splits") << QStringList{"a.tar.gz"} << "a.tar.gz" << "a.tar (2).gz";
        QTest::newRow("a leading dot is the name") << QStringList{".gitignore"} << ".gitignore" << ".gitignore (2)";
        QTest::newRow("a folder takes a name too") << QStringList{"box/"} << "box" << "box (2)";
    }
    void numberedNamesSkipTakenOnes()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, name);
        QFETCH(QString, free);
        makeTree(path("n"), taken);
        // The first row has nothing to create, so the folder is made here in any case; mkpath also
        // succeeds when it already exists.
        QVERIFY(QDir().mkpath(path("n")));
        QCOMPARE(EntryCopy::numberedFreePath(path("n"), name), path("n/") + free);
    }
};

QTEST_GUILESS_MAIN(TestEntryCopy)
#include "tst_EntryCopy.moc"
