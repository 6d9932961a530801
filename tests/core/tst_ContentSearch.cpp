/*
 * Runs the content search on small real folders and compares the hits as text. Most tests go
 * through one helper that collects the hits under a lock, renders each as a single string and
 * sorts them, so expectations don't depend on the order in which files are reached. The cancel
 * test calls the search function directly, and the last two watch the signals of the job object
 * while the event loop runs. Each test has a temporary folder of its own, so nothing carries over
 * between them.
 */
#include "FileBytes.h"
#include "core/storage/ContentSearch.h"
#include "core/storage/ContentSearchJob.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <mutex>
#include <unistd.h>

namespace {
// One hit as text: "path:line:text" with the match in [brackets].
QString render(const ContentHit &hit)
{
    QString line = hit.line;
    // The closing bracket goes in first, because an insert at the later position leaves matchStart
    // valid. For "the harbour" with start 4 and length 7, "]" goes in at 11 and then "[" at 4.
    line.insert(hit.matchStart + hit.matchLength, u']');
    line.insert(hit.matchStart, u'[');
    return QStringLiteral("%1:%2:%3").arg(hit.relativePath).arg(hit.lineNumber).arg(line);
}

QStringList search(const QString &root, const QString &text, ContentSearch::Options options = {})
{
    std::mutex mutex;
    QStringList hits;
    // The lock allows the callback to be called from several threads at once. Outside the callback
    // the list is touched only after searchFiles has returned.
    const bool complete = ContentSearch::searchFiles(root, text, options, [&](ContentHit hit) {
        const std::lock_guard lock(mutex);
        hits << render(hit);
    });
    // The marker keeps a search that ended early from passing as a complete one, even where no
    // hits are expected.
    if (!complete)
        hits << QStringLiteral("(cancelled)");
    hits.sort();
    return hits;
}

// Files of a small workspace: name -> bytes.
void writeFiles(const QString &root, const QList<QPair<QString, QByteArray>> &files)
{
    for (const auto &[name, bytes] : files) {
        // A failed check returns from this helper only: the calling test is marked as failed but
        // runs on.
        QVERIFY(QDir().mkpath(QFileInfo(root + u'/' + name).path()));
        writeBytes(root + u'/' + name, bytes);
    }
}
} // namespace

class TestContentSearch : public QObject {
    Q_OBJECT

private slots:
    void findsTheFirstMatchingLineOfEachFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // The second line of diary.txt has blanks around it and a carriage return. The hit shows
        // it trimmed, so the match must be counted from the trimmed text: 14 here, not 17.
        QTest::newRow("a word inside notes of every searched kind")
            << "harbour"
            << QStringList{"diary.txt:2:Walked to the [harbour].", "ideas.test:1:# [Harbour] plans",
                           "notes/trip.md:3:- the [HARBOUR] at dawn", "stream.yaml:2:- text: \"rain over the [harbour]\""};
        QTest::newRow("case-insensitive ASCII, anchored on a rare letter")
            << "PLANS" << QStringList{"ideas.test:1:# Harbour [plans]"};
        QTest::newRow("the first of several matches, with its line number")
            << "dawn" << QStringList{"notes/trip.md:3:- the HARBOUR at [dawn]"};
        QTest::newRow("accented text folded, in decoded text")
            << "CAFÉ" << QStringList{"unicode.md:2:Le [café] était fermé"};
        // The match begins at character 14 but at byte 16, since two accented letters before it
        // take two bytes each in UTF-8. A byte offset would put the brackets in the wrong place.
        QTest::newRow("a needle at the very end of a file")
            << "fermé" << QStringList{"unicode.md:2:Le café était [fermé]"};
        QTest::newRow("greek folded") << "ΣΟΦΙΑ" << QStringList{"unicode.md:3:[σοφια] και γνώση"};
        // The wave is two UTF-16 code units, so the match length has to be 2 for the brackets to
        // enclose it.
        QTest::newRow("emoji") << "🌊" << QStringList{"diary.txt:3:Waves [🌊] all day"};
        QTest::newRow("spaces inside the needle") << "to the h" << QStringList{"diary.txt:2:Walked [to the h]arbour."};
        QTest::newRow("nothing matches") << "zeppelin" << QStringList{};
        // Pictures, unknown kinds and binary text files are left out whatever they hold.
        QTest::newRow("only searchable, non-binary files") << "secret" << QStringList{};
    }
    void findsTheFirstMatchingLineOfEachFile()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        // The length 14 is given for blob.txt because a plain C string would end at the zero byte,
        // leaving a file that is no longer binary.
        writeFiles(dir.path(), {
                                   {"diary.txt", "Monday\n   Walked to the harbour.   \r\nWaves 🌊 all day\n"},
                                   {"notes/trip.md", "# Trip\n\n- the HARBOUR at dawn\n- dawn again\n"},
                                   {"stream.yaml", "notes:\n- text: \"rain over the harbour\"\n"},
                                   {"ideas.test", "# Harbour plans"},
                                   {"unicode.md", "Titre\nLe café était fermé\nσοφια και γνώση\n"},
                                   {"photo.png", "harbour secret"},
                                   {"data.json", "harbour secret"},
                                   {"blob.txt", QByteArray("harbour\0secret", 14)},
                               });
        QCOMPARE(search(dir.path(), text), expected);
    }

    void sensitivityAndNameOptions()
    {
        QTemporaryDir dir;
        writeFiles(dir.path(), {{"a.md", "Budget 2026"}, {"b.md", "budget cuts"}, {"budget.md", "budget"}});
        ContentSearch::Options exact;
        exact.sensitivity = Qt::CaseSensitive;
        QCOMPARE(search(dir.path(), "Budget", exact), QStringList{"a.md:1:[Budget] 2026"});
        QCOMPARE(search(dir.path(), "budget"), (QStringList{"a.md:1:[Budget] 2026", "b.md:1:[budget] cuts",
                                                            "budget.md:1:[budget]"}));
        ContentSearch::Options namesElsewhere;
        // The content of budget.md matches too, but its name holds the text, so it is dropped. The
        // needle is in capitals, so the name is compared without regard to case as well.
        namesElsewhere.skipNameMatches = true;
        QCOMPARE(search(dir.path(), "BUDGET", namesElsewhere),
                 (QStringList{"a.md:1:[Budget] 2026", "b.md:1:[budget] cuts"}));
        ContentSearch::Options few;
        // Three files match. Which two are reported is left open, and a search that stops at its
        // limit still counts as complete, or the marker would make three entries.
        few.maxHits = 2;
        QCOMPARE(search(dir.path(), "budget", few).size(), 2);
    }

    void longLinesAreCutAroundTheMatch()
    {
        QTemporaryDir dir;
        const QByteArray before(300, 'a');
        const QByteArray after(300, 'b');
        writeFiles(dir.path(), {{"long.txt", before + " needle " + after}, {"start.txt", "needle " + after}});
        const QStringList hits = search(dir.path(), "needle");
        QCOMPARE(hits.size(), 2);
        // The cut keeps 40 characters before the match and 160 in all, ellipses not counted: 39 +
        // 1 + 6 + 1 + 113. A match at the start leaves its unused room to the text behind it: 6 +
        // 1 + 153.
        QCOMPARE(hits.at(0), "long.txt:1:…" + QString(39, u'a') + " [needle] " + QString(113, u'b') + "…");
        QCOMPARE(hits.at(1), "start.txt:1:[needle] " + QString(153, u'b') + "…");
    }

    void skipsConfigFoldersLargeFilesAndLinkedFolders()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/w";
        writeFiles(root, {{".config/notes.md", "tide"}, {"big.txt", QByteArray(2048, 'x') + "tide"}, {"ok.md", "tide"}});
        // The link leads back to the root, so a search that followed linked folders would meet
        // ok.md again and again. The link to a file, made next, is searched under its own name.
        QVERIFY(QFile::link(root, root + "/loop"));
        QVERIFY(QFile::link(root + "/ok.md", root + "/linked.md"));
        ContentSearch::Options options;
        options.maxFileSize = 1024;
        QCOMPARE(search(root, "tide", options), (QStringList{"linked.md:1:[tide]", "ok.md:1:[tide]"}));
        options.showConfigFiles = true;
        options.maxFileSize = 4096;
        QCOMPARE(search(root, "tide", options),
                 (QStringList{".config/notes.md:1:[tide]", "big.txt:1:" + QString(2048, u'x').right(40).prepend(u'…') + "[tide]",
                              "linked.md:1:[tide]", "ok.md:1:[tide]"}));
        // An unreadable root holds nothing.
        QCOMPARE(search(dir.path() + "/gone", "tide"), QStringList{});
    }

    void cancelStopsTheSearch()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 200; ++i)
            writeFiles(dir.path(), {{QStringLiteral("f%1/n.md").arg(i), "word"}});
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        std::atomic<int> seen = 0;
        const bool complete = ContentSearch::searchFiles(dir.path(), "word", {}, [&](ContentHit) {
            // The atomic increment gives each call its own number, so exactly one call sets the
            // flag. Calls already under way may still arrive, hence the loose upper bound below
            // instead of exactly 3.
            if (++seen == 3)
                cancel->store(true);
        }, cancel);
        QVERIFY(!complete);
        QVERIFY(seen < 200);
    }

    void jobHandsOverEveryHitInSmallBatches()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 100; ++i)
            writeFiles(dir.path(), {{QStringLiteral("n%1.md").arg(i), "a word here"}});
        // No start call is needed: building the job sets the search going. The total of 100 holds
        // only if no batch is emitted before the spies are connected.
        ContentSearchJob job(dir.path(), "word", {});
        QSignalSpy batches(&job, &ContentSearchJob::hitsFound);
        QSignalSpy finished(&job, &ContentSearchJob::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);
        QVERIFY(job.isFinished());
        int total = 0;
        for (const QList<QVariant> &batch : batches) {
            const auto hits = batch.at(0).value<QList<ContentHit>>();
            QVERIFY(hits.size() <= ContentSearchJob::kBatchSize);
            total += int(hits.size());
        }
        QCOMPARE(total, 100);
    }

    void deletedJobLeavesTheSearchToWindDown()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 300; ++i)
            writeFiles(dir.path(), {{QStringLiteral("n%1.md").arg(i), "word"}});
        auto job = std::make_unique<ContentSearchJob>(dir.path(), "word", ContentSearch::Options{});
        QSignalSpy batches(job.get(), &ContentSearchJob::hitsFound);
        // The job goes before the event loop has run, so a batch already queued for it must be
        // dropped, not delivered during the wait.
        job.reset();
        // Time for a batch that must not come.
        QTest::qWait(100);
        QCOMPARE(batches.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestContentSearch)
#include "tst_ContentSearch.moc"
