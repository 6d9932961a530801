// Whole workspaces kept in step: two client homes with one account against the real reference
// server, and a hostile server for what the reference server never sends.
#include "core/sync/FileSyncService.h"

#include "AwaitTask.h"
#include "CannedHttpServer.h"
#include "FileBytes.h"
#include "PatternedBytes.h"
#include "ReferenceServer.h"
#include "SyncClient.h"
#include "TaskFailure.h"
#include "core/sync/Gzip.h"
#include "core/sync/MetadataEntry.h"
#include "core/sync/SyncProtocol.h"

#include <QtTest>

#include <ctime>

namespace {
// initTestCase registers this account on the shared server and home() logs in with it, so all
// clients made by home() belong to one user. A test that starts a server of its own has to
// register the account there too.
const QString email = QStringLiteral("ann@example.org");
const QString password = QStringLiteral("correct horse");
const QString plans = QStringLiteral("Plans");

// A larger argument gives an older time: minutesAgo(20) is 1200 seconds back, before
// minutesAgo(10).
QDateTime minutesAgo(int minutes)
{
    return QDateTime::currentDateTime().addSecs(-60 * minutes);
}

// A server's compressed fingerprint of entries given as path and type.
QByteArray serverFingerprint(const QList<std::pair<QString, QString>> &entries)
{
    QList<MetadataEntry> list;
    for (const auto &[path, type] : entries)
        list << MetadataEntry{path, type, QStringLiteral("2026-12-15T10:00:00.000Z"), 5};
    return Fingerprint::encodeServer(list).toLatin1();
}
} // namespace

// All tests but twoHomesConverge use the one shared server, so what a test uploads stays there for
// those after it; bothSidesEditedKeepsBothTexts and expiredSessionIsRenewed both upload to Plans.
// Exact upload counts hold only for a workspace new to its server, hence the new server for each
// row in twoHomesConverge and the separate name Large.
class TestWorkspaceSync : public QObject {
    Q_OBJECT
private:
    // Declared before _server because members are destroyed in reverse order: the server goes
    // first, its data folder after it.
    QTemporaryDir _data;
    std::unique_ptr<ReferenceServer> _server;

    // A client logged in to the reference server with the workspace in its synced list.
    std::unique_ptr<SyncClient> home(const QString &serverUrl)
    {
        auto client = std::make_unique<SyncClient>();
        client->logIn(serverUrl, email, password);
        // This only names the workspace. A test calls workspace() to make the folder, or leaves
        // that out so that the client has to fetch it.
        client->config->setSyncedWorkspaces({plans});
        return client;
    }

private slots:
    void initTestCase()
    {
        // The client lives on the US west coast; the servers below pick their own zones.
        qputenv("TZ", "America/Los_Angeles");
        tzset();
        _server = std::make_unique<ReferenceServer>(_data.path());
        QVERIFY(_server->addUser(email, password.toUtf8()));
        QVERIFY(_server->start());
    }

    void cleanupTestCase()
    {
        // A dropped client's queue waiting to try again sees within a retry step that its service
        // is gone, and ends; the program must not end before it.
        QTest::qWait(500);
    }

    // The first zone is the one initTestCase gives the client. Kiritimati is at UTC+14, so its
    // clock is 21 or 22 hours ahead of Los Angeles, depending on daylight saving; a local time
    // sent without its offset would be that far wrong.
    void twoHomesConverge_data()
    {
        QTest::addColumn<QString>("serverZone");
        QTest::newRow("server in the client's zone") << "America/Los_Angeles";
        QTest::newRow("server fourteen hours ahead") << "Pacific/Kiritimati";
    }
    void twoHomesConverge()
    {
        QFETCH(QString, serverZone);
        QTemporaryDir data;
        ReferenceServer server(data.path());
        server.setTimeZone(serverZone);
        QVERIFY(server.addUser(email, password.toUtf8()));
        QVERIFY(server.start());

        // The first home makes the workspace; its first sync sends all of it.
        auto first = home(server.url());
        const QString mine = first->workspace(plans);
        writeAt(mine + "/a.md", "first draft", minutesAgo(30));
        writeAt(mine + "/Notes/b.md", "notes", minutesAgo(20));
        QDir().mkpath(mine + "/Empty");
        const WorkspaceSyncReport sent = awaitTask(first->sync->syncWorkspace(plans));
        // Folders count as items just like files, even the empty one: three folders and two files
        // make five.
        QCOMPARE(sent.uploaded, 5); // .config, Empty, Notes, Notes/b.md, a.md
        QCOMPARE(sent.downloaded, 0);

        // The second home, with the same account, fetches the synced workspace it lacks.
        auto second = home(server.url());
        QCOMPARE(awaitTask(second->sync->downloadMissingSyncedWorkspaces()), QStringList{plans});
        const QString theirs = second->app() + "/" + plans;
        QCOMPARE(folderTree(theirs), folderTree(mine));
        // The time has gone up to the server and down again, so a zone misread on either way would
        // show here as a shift of hours.
        QCOMPARE(QFileInfo(theirs + "/a.md").lastModified(), QFileInfo(mine + "/a.md").lastModified());

        // An edit saved in the second reaches the first on its next sync.
        writeAt(theirs + "/a.md", "second draft", minutesAgo(5));
        QCOMPARE(awaitTask(second->sync->syncWorkspace(plans)).uploaded, 1);
        const WorkspaceSyncReport fetched = awaitTask(first->sync->syncWorkspace(plans));
        QCOMPARE(fetched.downloaded, 1);
        QCOMPARE(transfers(fetched), 1);
        QCOMPARE(contentOf(mine + "/a.md"), QByteArray("second draft"));

        // With nothing changed, further syncs move nothing, on either side.
        QCOMPARE(transfers(awaitTask(first->sync->syncWorkspace(plans))), 0);
        QCOMPARE(transfers(awaitTask(second->sync->syncWorkspace(plans))), 0);
        // The first home is asked once more after the second, since an upload by the second would
        // only show now.
        QCOMPARE(transfers(awaitTask(first->sync->syncWorkspace(plans))), 0);
        QCOMPARE(folderTree(theirs), folderTree(mine));
    }

    void bothSidesEditedKeepsBothTexts()
    {
        auto first = home(_server->url());
        auto second = home(_server->url());
        const QString mine = first->workspace(plans);
        writeAt(mine + "/plan.md", "agreed", minutesAgo(60));
        awaitTask(first->sync->syncWorkspace(plans));
        awaitTask(second->sync->downloadWorkspace(plans));
        const QString theirs = second->app() + "/" + plans;

        // Both edits are later than the agreed text of sixty minutes ago, and the second home's is
        // the later of the two. A rule that let the newest time win would give it the name plan.md
        // and fail the check on that file below.
        writeAt(mine + "/plan.md", "edited in the first", minutesAgo(20));
        writeAt(theirs + "/plan.md", "edited in the second", minutesAgo(10));
        QCOMPARE(awaitTask(first->sync->syncWorkspace(plans)).conflicts, 0); // the server had not changed
        // Both the server's copy and the local file have changed since this home last agreed with
        // the server, and that makes the conflict.
        QCOMPARE(awaitTask(second->sync->syncWorkspace(plans)).conflicts, 1);
        awaitTask(first->sync->syncWorkspace(plans));

        const QStringList both{"edited in the first", "edited in the second"};
        QCOMPARE(texts(mine), both);
        QCOMPARE(texts(theirs), both);
        QCOMPARE(folderTree(theirs), folderTree(mine));
        // The edit that reached the server first keeps the name, whatever the clocks say; the
        // other stands beside it.
        QCOMPARE(contentOf(mine + "/plan.md"), QByteArray("edited in the first"));
        // The copy reached this home through the sync before; a count of one shows that fetching
        // it made no further copy.
        const QStringList copies = QDir(mine).entryList({"plan (conflict *).md"}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(transfers(awaitTask(second->sync->syncWorkspace(plans))), 0);
    }

    void largeFileTakesTheChannel()
    {
        auto first = home(_server->url());
        auto second = home(_server->url());
        const QString mine = first->workspace(QStringLiteral("Large"));
        // Replaces the list home() set, for the first home only: the second fetches the workspace
        // by name and runs no sync here.
        first->config->setSyncedWorkspaces({QStringLiteral("Large")});
        const QByteArray big = patternedBytes(12 * 1024 * 1024, 7);
        writeAt(mine + "/film.bin", big, minutesAgo(10));
        // A spy records only signals sent after it was made, so it has to stand before the sync.
        QSignalSpy cards(&first->progress, &TransferProgress::added);

        QCOMPARE(awaitTask(first->sync->syncWorkspace(QStringLiteral("Large"))).uploaded, 2); // and .config
        // Two items go up but only one card is added: the .config folder gets none.
        QCOMPARE(cards.size(), 1);

        QSignalSpy downloads(&second->progress, &TransferProgress::added);
        QVERIFY(awaitTask(second->sync->downloadWorkspace(QStringLiteral("Large"))).succeeded());
        QCOMPARE(downloads.size(), 1);
        QVERIFY(contentOf(second->app() + "/Large/film.bin") == big);
        QCOMPARE(QFileInfo(second->app() + "/Large/film.bin").lastModified(),
                 QFileInfo(mine + "/film.bin").lastModified());
    }

    void archiveUploadKeepsTheFilesTimes()
    {
        auto first = home(_server->url());
        auto second = home(_server->url());
        const QString mine = first->workspace(QStringLiteral("Packed"));
        first->config->setSyncedWorkspaces({QStringLiteral("Packed")});
        second->config->setSyncedWorkspaces({QStringLiteral("Packed")});
        writeAt(mine + "/a.md", "a", minutesAgo(40));
        writeAt(mine + "/Notes/b.md", "b", minutesAgo(30));
        // One byte over the threshold, so the archive also carries a file from that side of it,
        // whose time must survive like those of the two notes.
        writeAt(mine + "/big.bin", patternedBytes(WorkspaceSync::largeFileThreshold + 1, 3), minutesAgo(20));

        awaitTask(first->sync->uploadWorkspaceAsZip(QStringLiteral("Packed")));
        awaitTask(second->sync->downloadWorkspace(QStringLiteral("Packed")));
        QCOMPARE(folderTree(second->app() + "/Packed"), folderTree(mine));

        // The server kept every file's own time: no file moves again, in either direction.
        const WorkspaceSyncReport next = awaitTask(first->sync->syncWorkspace(QStringLiteral("Packed")));
        // Uploads are left open for this first sync after the archive; the two syncs that follow
        // must move nothing at all.
        QCOMPARE(next.downloaded, 0);
        QCOMPARE(next.conflicts, 0);
        QCOMPARE(transfers(awaitTask(second->sync->syncWorkspace(QStringLiteral("Packed")))), 0);
        QCOMPARE(transfers(awaitTask(first->sync->syncWorkspace(QStringLiteral("Packed")))), 0);
    }

    void expiredSessionIsRenewed()
    {
        auto client = home(_server->url());
        writeAt(client->workspace(plans) + "/a.md", "a", minutesAgo(1));
        AppConfig stored = client->config->getConfig();
        // Only the token is replaced in this copy of the settings, so the account that logIn
        // stored stays and can log in again.
        stored.token = QStringLiteral("expired");
        client->config->saveConfig(stored);

        // The stored account logs in again; the sync goes through.
        QVERIFY(awaitTask(client->sync->syncWorkspace(plans)).succeeded());
        // Plans may already hold files from an earlier test, so success is checked and no counts
        // are; the changed token shows the renewal.
        QVERIFY(client->config->getConfig().token != QLatin1String("expired"));
    }

    // The checks are the same for each row on any platform, so a drive letter or a backslash is
    // refused even where it could be part of a plain file name. The path in/../../escape.md enters
    // a folder, returns to the workspace and then leaves it, ending where ../escape.md does
    // without starting with two dots.
    void hostileServerWritesNothingOutside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << "../escape.md";
        QTest::newRow("deep parent") << "in/../../escape.md";
        QTest::newRow("absolute") << "/tmp/escape.md";
        QTest::newRow("drive") << "C:/escape.md";
        QTest::newRow("backslashes") << "..\\escape.md";
    }
    void hostileServerWritesNothingOutside()
    {
        QFETCH(QString, path);
        auto client = home(_server->url());
        const QString workspace = client->workspace(plans);
        // The bad entry stands beside a good one to show that only the one item is refused: ok.md
        // must still arrive.
        const QByteArray fingerprint =
            serverFingerprint({{path, MetadataEntry::fileType}, {QStringLiteral("ok.md"), MetadataEntry::fileType}});
        // The handler refers to fingerprint, which is declared earlier and so outlives the server.
        // Requests for anything else get the body "owned", which a file written to a refused path
        // would hold.
        CannedHttpServer hostile([&](const QByteArray &request) {
            if (request.contains("/api/workspaces/by-name"))
                return CannedHttpServer::answer(200, fingerprint, "text/plain");
            return CannedHttpServer::answer(200, "owned", "application/octet-stream");
        });
        // Switched only now, because home() needs a server that can answer its login.
        client->useServer(hostile.url());
        // Taken over the whole documents folder and not just the workspace, so that a file landing
        // one level up counts as a change.
        const QStringList before = folderTree(client->documents.path());

        const QString failure = failureOf(client->sync->syncWorkspace(plans));
        QVERIFY2(failure.contains(QStringLiteral("1 item could not be synced")), qPrintable(failure));
        // syncWorkspace tells of the bad entry by failing, downloadWorkspace by a list in its
        // report; both are tried against the same answers.
        QCOMPARE(awaitTask(client->sync->downloadWorkspace(plans)).failures.size(), 1);

        // Only the safe entry arrived, inside the workspace.
        QStringList expected = before;
        expected << "nimbrel/Plans/ok.md=owned";
        expected.sort();
        QCOMPARE(folderTree(client->documents.path()), expected);
        // These two places lie outside the documents folder, where the folderTree comparison
        // cannot see them.
        QVERIFY(!QFile::exists("/tmp/escape.md"));
        QVERIFY(!QFile::exists(QDir::rootPath() + "escape.md"));
    }

    // Each row gets one step further than the last: the first is no base64, the second unpacks to
    // an object instead of an array, the third is an array whose entry lacks its path.
    void malformedAnswersChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("fingerprint");
        QTest::addColumn<QString>("message");
        QTest::newRow("not base64 gzip") << QByteArray("%%%") << "cannot be read";
        QTest::newRow("not an array of entries")
            << Gzip::compress(R"({"path": "a.md"})").toBase64() << "cannot be read";
        QTest::newRow("an entry without a path")
            << Gzip::compress(R"([{"type": "file"}])").toBase64() << "cannot be read";
    }
    void malformedAnswersChangeNothing()
    {
        QFETCH(QByteArray, fingerprint);
        QFETCH(QString, message);
        auto client = home(_server->url());
        writeAt(client->workspace(plans) + "/keep.md", "mine", minutesAgo(1));
        CannedHttpServer hostile(CannedHttpServer::answer(200, fingerprint, "text/plain"));
        client->useServer(hostile.url());
        const QStringList before = folderTree(client->documents.path());

        const QString failure = failureOf(client->sync->syncWorkspace(plans));
        QVERIFY2(failure.contains(message), qPrintable(failure));
        QCOMPARE(folderTree(client->documents.path()), before);
        QCOMPARE(hostile.requests().size(), 1); // nothing was sent after the bad answer
    }

    void serverDownChangesNothing()
    {
        auto client = home(_server->url());
        writeAt(client->workspace(plans) + "/keep.md", "mine", minutesAgo(1));
        client->useServer(CannedHttpServer::deadUrl());
        const QStringList before = folderTree(client->documents.path());
        QVERIFY(!failureOf(client->sync->syncWorkspace(plans)).isEmpty());
        QCOMPARE(folderTree(client->documents.path()), before);
        // The mark of a running sync has to be cleared after a failure too, or the workspace would
        // go on looking busy.
        QVERIFY(!client->sync->isSyncing(plans));
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceSync)
#include "tst_WorkspaceSync.moc"
