// The local fingerprint of a real folder, the record of the last sync, and the comparison with
// the server's fingerprint.
#include "AwaitTask.h"
#include "CapturedOutput.h"
#include "FileBytes.h"
#include "core/sync/WorkspaceFingerprint.h"
#include "core/sync/WorkspaceHashData.h"
#include "core/util/IsoTime.h"

#include <QtTest>

namespace {
// Marks folders with a trailing slash, which entry.path itself lacks, so that one list of strings
// checks path, kind and order: the folder Notes shows as "Notes/".
QStringList pathsOf(const QList<MetadataEntry> &entries)
{
    QStringList paths;
    for (const MetadataEntry &entry : entries)
        paths << entry.path + (entry.isDirectory() ? QStringLiteral("/") : QString());
    return paths;
}

void setTime(const QString &path, const QDateTime &time)
{
    // setFileTime needs an open file. ReadWrite opens it without truncating, so the content and
    // size stay as they were.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}
} // namespace

// The entries the record of the last sync names.
QList<MetadataEntry> recordedEntries(const QString &folder)
{
    // read gives an empty optional when there is no record, and value() then throws, so call this
    // only after a record was written.
    return Fingerprint::decodeLocal(requiredString(WorkspaceHashData::read(folder).value(), "hash"));
}

// Each case works on a real folder of its own below _dir. The expected lists rely on makeTree,
// which makes a folder for a path ending in a slash and otherwise a file that contains its own
// path.
class TestWorkspaceFingerprint : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    int _count = 0;

    QString newWorkspace(const QStringList &paths = {})
    {
        const QString folder = _dir.filePath(QStringLiteral("Work%1").arg(++_count));
        // QVERIFY returns without a value, which only the lambda allows here. The path is returned
        // even if making the folder failed.
        [&] {
            QVERIFY(QDir().mkpath(folder));
            makeTree(folder, paths);
        }();
        return folder;
    }

private slots:
    void ignoresWhatTheRulesSay_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ignored");
        QTest::newRow("markdown") << "b.md" << false;
        QTest::newRow("temporary") << "a.tmp" << true;
        QTest::newRow("extension in any case") << "Readme.TMP" << true;
        QTest::newRow("swap file below a folder") << "Notes/.plan.md.swp" << true;
        QTest::newRow(".swo and .temp") << "x.swo" << true;
        QTest::newRow("only a leading dot: no extension") << ".tmp" << false;
        QTest::newRow("no extension") << ".DS_Store" << false;
        // The rule looks for .git inside the path as text, not for a folder of that name, so this
        // ordinary file is ignored too.
        QTest::newRow(".git anywhere in the path") << "notes.git.md" << true;
        QTest::newRow("below node_modules") << "web/node_modules/x/y.js" << true;
        QTest::newRow(".vscode folder") << ".vscode" << true;
        QTest::newRow(".idea inside a name") << "my.idea.txt" << true;
        // Only the record itself is ignored. The next two rows show that its folder and its
        // neighbours count.
        QTest::newRow("the record") << ".config/.workspace" << true;
        QTest::newRow("other files of .config") << ".config/workspace_image" << false;
        QTest::newRow(".config itself") << ".config" << false;
        // The extension rule looks at the end of the whole path, so a folder's extension does not
        // carry over to the files in it. In the next test old.tmp/a.md is therefore listed while
        // old.tmp/ is not.
        QTest::newRow("below a folder ignored by its extension") << "old.tmp/a.md" << false;
    }
    void ignoresWhatTheRulesSay()
    {
        QFETCH(QString, path);
        QFETCH(bool, ignored);
        QCOMPARE(WorkspaceFingerprint::shouldIgnorePath(path), ignored);
    }

    void collectsTheFolderSortedWithItsTimes()
    {
        const QString folder =
            newWorkspace({"b.md", "a.tmp", "Readme.TMP", "notes.git.md", ".DS_Store", "Notes/a.md", "Zeta.md",
                          "alpha.md", "Empty/", "node_modules/x/y.js", ".git/config", ".config/.workspace",
                          ".config/workspace_image", "old.tmp/a.md", QString::fromUtf8("Ünïcode ✓.md")});
        writeBytes(folder + "/b.md", QByteArray(1234, 'x'));
        // Has milliseconds on purpose: the comparison with the parsed time fails if they are lost
        // on the way.
        const QDateTime early(QDate(2001, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
        setTime(folder + "/Zeta.md", early);

        const QList<MetadataEntry> entries = awaitTask(WorkspaceFingerprint::collect(folder, true));
        // Sorted by character code, not by language: ".DS_Store" comes before ".config/" and
        // "Zeta.md" before "alpha.md", as capitals have lower codes. A folder stands directly
        // before its content.
        QCOMPARE(pathsOf(entries),
                 (QStringList{".DS_Store", ".config/", ".config/workspace_image", "Empty/", "Notes/", "Notes/a.md",
                              "Zeta.md", "alpha.md", "b.md", "old.tmp/a.md", QString::fromUtf8("Ünïcode ✓.md")}));
        for (const MetadataEntry &entry : entries) {
            const QFileInfo info(folder + u'/' + entry.path);
            QCOMPARE(entry.modified, MetadataEntry::modifiedText(info.lastModified()));
            QCOMPARE(entry.size, entry.isDirectory() ? 0 : info.size());
        }
        const auto zeta = std::find_if(entries.begin(), entries.end(), [](auto &e) { return e.path == "Zeta.md"; });
        // The loop above formats both sides with modifiedText, so it would miss a mistake made
        // there. Parsing the text back and comparing it with the time that was set does not. The
        // entry surely exists, since the list of paths was checked first.
        QCOMPARE(parseIsoTime(zeta->modified), early);
        QCOMPARE(std::find_if(entries.begin(), entries.end(), [](auto &e) { return e.path == "b.md"; })->size, qint64(1234));

        // Without sizes, as the fingerprint has them.
        for (const MetadataEntry &entry : awaitTask(WorkspaceFingerprint::collect(folder, false)))
            QCOMPARE(entry.size, 0);
        // A workspace without files is no failure: it has a fixed fingerprint.
        QCOMPARE(awaitTask(WorkspaceFingerprint::generate(newWorkspace())), QStringLiteral("W10="));
    }

    // A link to a folder is entered unless it leads back to a folder the walk is already inside.
    // So in.md appears below both Real and folder-link, while loop, which points to the top, is
    // listed in both places but not entered.
    void followsLinksOnce()
    {
        const QString folder = newWorkspace({"Real/in.md", "target.md"});
        QVERIFY(QFile::link(folder + "/target.md", folder + "/file-link.md"));
        QVERIFY(QFile::link(folder + "/Real", folder + "/folder-link"));
        // The target does not exist. The list below expects such a link as an entry of the folder
        // kind.
        QVERIFY(QFile::link(folder + "/nowhere", folder + "/broken"));
        QVERIFY(QFile::link(folder, folder + "/Real/loop")); // back to the top
        const QList<MetadataEntry> entries = WorkspaceFingerprint::collectNow(folder, true);
        QCOMPARE(pathsOf(entries),
                 (QStringList{"Real/", "Real/in.md", "Real/loop/", "broken/", "file-link.md", "folder-link/",
                              "folder-link/in.md", "folder-link/loop/", "target.md"}));
        // Index 4 is file-link.md, after Real/, Real/in.md, Real/loop/ and broken/.
        QCOMPARE(entries[4].size, QFileInfo(folder + "/target.md").size()); // the link's target
    }

    void missingFolderFails()
    {
        CapturedOutput output;
        try {
            awaitTask(WorkspaceFingerprint::generate(_dir.filePath("Gone")));
            QFAIL("no failure");
        } catch (const NimbrelError &error) {
            // The message names only the last part of the path, not where the folder lies.
            QCOMPARE(error.message(), QStringLiteral("Workspace directory not found: Gone"));
        }
        QCOMPARE(output.lines(), QStringList{"Error in generating workspace hash for Gone: "
                                             "Workspace directory not found: Gone"});
    }

    void recordHoldsTheEntriesOfItsMoment()
    {
        const QString folder = newWorkspace({"Notes/plan.md", "a.md"});
        const QList<MetadataEntry> before = WorkspaceFingerprint::collectNow(folder, false);
        QVERIFY(!WorkspaceHashData::read(folder));
        // One millisecond earlier, as slack for the comparison with the time in the record.
        const QDateTime start = QDateTime::currentDateTime().addMSecs(-1);
        {
            CapturedOutput output;
            awaitTask(WorkspaceFingerprint::writeLocalRecord(folder));
            QCOMPARE(output.lines(), QStringList{"Generated and saved workspace hash for " + QFileInfo(folder).fileName()});
        }
        // Compares the raw text, since parsing would hide a change in the order of the keys or
        // added spaces.
        const QByteArray text = contentOf(WorkspaceHashData::filePath(folder));
        QVERIFY2(text.startsWith("{\"hash\":\"") && text.contains("\",\"workspaceName\":\"" + QFileInfo(folder).fileName().toUtf8() +
                                                                  "\",\"generatedAt\":\"") &&
                     text.endsWith("\",\"version\":\"1.0\"}"),
                 text.constData());
        const OrderedJson record = *WorkspaceHashData::read(folder);
        // before was collected when .config did not exist. Writing the record creates that folder,
        // so the entries have to be collected ahead of it for this to match.
        QCOMPARE(requiredString(record, "hash"), Fingerprint::encodeLocal(before)); // without its own .config
        const QDateTime written = WorkspaceHashData::parseGeneratedAt(requiredString(record, "generatedAt"));
        QVERIFY(written >= start && written <= QDateTime::currentDateTime());
        QCOMPARE(recordedEntries(folder), before);

        // Later changes are not in it until the next record.
        writeBytes(folder + "/b.md", "new");
        QCOMPARE(recordedEntries(folder), before);
        // Now .config/ is listed, as the first record created it. The record inside it stays out
        // because it is ignored.
        awaitTask(WorkspaceFingerprint::writeLocalRecord(folder));
        QCOMPARE(pathsOf(recordedEntries(folder)),
                 (QStringList{".config/", "Notes/", "Notes/plan.md", "a.md", "b.md"}));
    }

    void failedRecordIsReportedAndChangesNothing()
    {
        const QString folder = newWorkspace({".config"}); // a file where the record's folder belongs
        CapturedOutput output;
        // The failure has to reach the caller as well as the output. The line printed does not
        // replace the exception.
        QVERIFY_THROWS_EXCEPTION(NimbrelError, awaitTask(WorkspaceFingerprint::writeLocalRecord(folder)));
        const QStringList lines = output.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("Error saving workspace hash for " + QFileInfo(folder).fileName() + ": "),
                 qPrintable(lines.first()));
        // makeTree wrote the path into the file, so this content shows that the file was neither
        // replaced nor overwritten.
        QCOMPARE(contentOf(folder + "/.config"), QByteArray(".config"));
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceFingerprint)
#include "tst_WorkspaceFingerprint.moc"
