// Two computers with one account against the real reference server: what people write is never
// lost, deletes and renames stay, clocks decide nothing, and changes reach the server in order.
#include "core/sync/FileSyncService.h"

#include "AwaitTask.h"
#include "FileBytes.h"
#include "ReferenceServer.h"
#include "SyncClient.h"
#include "TaskFailure.h"
#include "core/sync/SyncJournal.h"

#include <QtTest>

namespace {
const QString email = QStringLiteral("bo@example.org");
const QString password = QStringLiteral("a long passphrase");
} // namespace

class TestSyncTwoHomes : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _data;
    std::unique_ptr<ReferenceServer> _server;
    int _workspaces = 0;

    // A computer logged in with the account, with one synced workspace open in its panel.
    struct Home {
        std::unique_ptr<SyncClient> client;
        QString name;
        QString folder;
        WorkspaceSyncReport sync() { return awaitTask(client->sync->syncWorkspace(name)); }
        FileManager &files() { return client->files; }
    };
    Home home(const QString &name, const QString &serverUrl = {})
    {
        Home home;
        home.client = std::make_unique<SyncClient>();
        home.client->logIn(serverUrl.isEmpty() ? _server->url() : serverUrl, email, password);
        home.client->config->setSyncedWorkspaces({name});
        home.name = name;
        home.folder = home.client->workspace(name);
        return home;
    }
    // A fresh workspace name for each test, so that they share the server but nothing else.
    QString fresh() { return QStringLiteral("W%1").arg(++_workspaces); }

    // Two homes in step on one file a.md holding "agreed".
    std::pair<Home, Home> agreedPair(const QString &name)
    {
        Home first = home(name);
        Home second = home(name);
        writeBytes(first.folder + "/a.md", "agreed");
        first.sync();
        second.sync();
        return {std::move(first), std::move(second)};
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<ReferenceServer>(_data.path());
        QVERIFY(_server->addUser(email, password.toUtf8()));
        QVERIFY(_server->start());
    }

    // A save made in the app over a file the other computer changed since keeps both texts.
    void aSaveNeverOverwritesTheOtherSide()
    {
        auto [first, second] = agreedPair(fresh());
        QCOMPARE(contentOf(second.folder + "/a.md"), QByteArray("agreed"));
        writeBytes(second.folder + "/a.md", "second's edit");
        second.sync();

        awaitTask(first.files().saveFile(first.folder + "/a.md", "first's edit"));
        first.sync();
        second.sync();

        const QStringList both{"first's edit", "second's edit"};
        QCOMPARE(texts(first.folder), both);
        QCOMPARE(texts(second.folder), both);
        QCOMPARE(contentOf(first.folder + "/a.md"), QByteArray("second's edit")); // the server's first
        QCOMPARE(folderTree(first.folder), folderTree(second.folder));
    }

    // Changes made back to back, without waiting, reach the server in the order they were made.
    void changesBackToBack_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("save then rename") << 0 << QStringList{"b.md=saved"};
        QTest::newRow("two saves") << 1 << QStringList{"a.md=second save"};
        QTest::newRow("delete then recreate") << 2 << QStringList{"a.md=made again"};
        QTest::newRow("new note, then rename") << 3 << QStringList{"a.md=agreed", "renamed.md="};
    }
    void changesBackToBack()
    {
        QFETCH(int, scenario);
        QFETCH(QStringList, expected);
        auto [first, second] = agreedPair(fresh());
        FileManager &files = first.files();
        const QString a = first.folder + "/a.md";
        switch (scenario) {
        case 0:
            awaitTask(files.saveFile(a, "saved"));
            awaitTask(files.renameFileEntity(a, "b.md"));
            break;
        case 1:
            awaitTask(files.saveFile(a, "first save"));
            awaitTask(files.saveFile(a, "second save"));
            break;
        case 2:
            awaitTask(files.deleteFileSynced(a, first.folder, a, FileManager::Removal::permanent));
            awaitTask(files.addNewfileWithin(first.folder, "a.md"));
            awaitTask(files.saveFile(a, "made again"));
            break;
        case 3:
            awaitTask(files.addNewfileWithin(first.folder, "new.md"));
            awaitTask(files.renameFileEntity(first.folder + "/new.md", "renamed.md"));
            break;
        }
        QVERIFY(first.sync().succeeded());
        QCOMPARE(folderTree(first.folder), expected);
        second.sync();
        QCOMPARE(folderTree(second.folder), expected);
        // Nothing comes back, nothing multiplies.
        QCOMPARE(transfers(first.sync()), 0);
        QCOMPARE(transfers(second.sync()), 0);
        QCOMPARE(folderTree(first.folder), expected);
    }

    // Deletes, renames and moves made outside the app travel, and stay.
    void deletesAndRenamesStay()
    {
        const QString name = fresh();
        Home first = home(name);
        Home second = home(name);
        writeBytes(first.folder + "/gone.md", "gone");
        writeBytes(first.folder + "/old name.md", "renamed");
        QVERIFY(QDir().mkpath(first.folder + "/Box"));
        writeBytes(first.folder + "/Box/moved.md", "moved");
        first.sync();
        second.sync();

        QVERIFY(QFile::remove(first.folder + "/gone.md"));
        QVERIFY(QFile::rename(first.folder + "/old name.md", first.folder + "/new name.md"));
        QVERIFY(QDir().mkpath(first.folder + "/Shelf"));
        QVERIFY(QFile::rename(first.folder + "/Box/moved.md", first.folder + "/Shelf/moved.md"));
        QVERIFY(first.sync().succeeded());
        QVERIFY(second.sync().succeeded());

        const QStringList expected{"Box/", "Shelf/", "Shelf/moved.md=moved", "new name.md=renamed"};
        QCOMPARE(folderTree(second.folder), expected);
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(transfers(first.sync()), 0);
            QCOMPARE(transfers(second.sync()), 0);
        }
        QCOMPARE(folderTree(first.folder), expected);
        QCOMPARE(folderTree(second.folder), expected);

        // Gone from the server's files too (it keeps the bytes among its versions).
        const QString serverPath = name + "/gone.md";
        QVERIFY(!QFileInfo::exists(_data.path() + "/repos/" + first.client->config->getConfig().repoId + "/" +
                                   serverPath));
    }

    // A delete on one side meets an edit on the other: the edit wins, on both.
    void anEditBeatsADelete()
    {
        auto [first, second] = agreedPair(fresh());
        QVERIFY(QFile::remove(first.folder + "/a.md"));
        writeBytes(second.folder + "/a.md", "still needed");
        second.sync();
        first.sync();
        QCOMPARE(folderTree(first.folder), QStringList{"a.md=still needed"});
        second.sync();
        QCOMPARE(folderTree(second.folder), QStringList{"a.md=still needed"});
    }

    // Two computers that never synced made different files of one name: both are kept.
    void aFirstSyncKeepsBothSameNamedFiles()
    {
        const QString name = fresh();
        Home first = home(name);
        Home second = home(name);
        writeBytes(first.folder + "/plan.md", "first's plan");
        writeBytes(second.folder + "/plan.md", "second's plan");
        first.sync();
        QCOMPARE(second.sync().conflicts, 1);
        first.sync();
        const QStringList both{"first's plan", "second's plan"};
        QCOMPARE(texts(first.folder), both);
        QCOMPARE(texts(second.folder), both);
    }

    // Times far off, or in a repeated daylight-saving hour, decide nothing and multiply nothing.
    void clocksDecideNothing_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("1970") << QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        QTest::newRow("2100") << QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("a repeated hour") << QDateTime::fromSecsSinceEpoch(1793516400, Qt::UTC); // 2026-11-01 01:00 PDT
    }
    void clocksDecideNothing()
    {
        QFETCH(QDateTime, time);
        const QString name = fresh();
        Home first = home(name);
        Home second = home(name);
        writeAt(first.folder + "/dated.md", "dated", time);
        QVERIFY(first.sync().succeeded());
        second.sync();
        QCOMPARE(contentOf(second.folder + "/dated.md"), QByteArray("dated"));

        writeAt(second.folder + "/dated.md", "edited later", time); // same time, new content
        second.sync();
        first.sync();
        QCOMPARE(contentOf(first.folder + "/dated.md"), QByteArray("edited later"));
        for (int round = 0; round < 4; ++round) {
            QCOMPARE(transfers(first.sync()), 0);
            QCOMPARE(transfers(second.sync()), 0);
        }
        QCOMPARE(folderTree(first.folder), QStringList{"dated.md=edited later"});
    }

    // A change made while the server is down waits, says so, and goes once it is back.
    void offlineChangesWaitAndGo()
    {
        QTemporaryDir data;
        ReferenceServer server(data.path());
        QVERIFY(server.addUser(email, password.toUtf8()));
        QVERIFY(server.start());
        Home first = home(QStringLiteral("Offline"), server.url());
        writeBytes(first.folder + "/a.md", "before");
        first.sync();

        server.stop();
        awaitTask(first.files().saveFile(first.folder + "/a.md", "written offline"));
        QTRY_COMPARE(first.client->sync->syncStatus(first.name).state, SyncStatus::State::offline);
        QCOMPARE(first.client->sync->syncStatus(first.name).text(), QStringLiteral("Offline — 1 change waiting"));

        QVERIFY(server.start());
        first.client->useServer(server.url());
        QTRY_COMPARE_WITH_TIMEOUT(first.client->sync->syncStatus(first.name).state, SyncStatus::State::synced, 20000);
        const QString repo = first.client->config->getConfig().repoId;
        QCOMPARE(contentOf(data.path() + "/repos/" + repo + "/Offline/a.md"), QByteArray("written offline"));
    }

    // Links are not followed up, and nothing from the server is written through one.
    void linksAreNeitherFollowedNorWrittenThrough()
    {
        QTemporaryDir outside;
        writeBytes(outside.path() + "/secret.md", "outside");
        const QString name = fresh();
        Home first = home(name);
        Home second = home(name);
        QVERIFY(QFile::link(outside.path() + "/secret.md", first.folder + "/link.md"));
        QVERIFY(QFile::link(outside.path(), first.folder + "/Linked"));
        QVERIFY(QDir().mkpath(second.folder + "/Linked"));
        writeBytes(second.folder + "/Linked/x.md", "from the other side");
        second.sync();

        failureOf(first.client->sync->syncWorkspace(name)); // the folder that is a link fails; the rest goes
        QCOMPARE(folderTree(outside.path()), QStringList{"secret.md=outside"});
        second.sync();
        QVERIFY(!QFileInfo::exists(second.folder + "/link.md"));
    }

    // A download a stopped program left half-received is cleared away, never synced or shown.
    void aHalfReceivedDownloadIsClearedAway()
    {
        Home first = home(fresh());
        QVERIFY(QDir().mkpath(first.folder + "/.config/sync-incoming"));
        writeBytes(first.folder + "/.config/sync-incoming/download-aB3xY9", "half of a fi");
        writeBytes(first.folder + "/a.md", "a");
        QVERIFY(first.sync().succeeded());
        QVERIFY(!QFileInfo::exists(first.folder + "/.config/sync-incoming/download-aB3xY9"));
        Home second = home(first.name);
        second.sync();
        QCOMPARE(folderTree(second.folder), QStringList{"a.md=a"});
        QVERIFY(!QFileInfo::exists(second.folder + "/.config/sync-incoming/download-aB3xY9"));
    }

    // The app's own ".config" is never a workspace to sync, whatever the account lists.
    void theAppsConfigIsNeverSynced()
    {
        SyncClient client;
        client.logIn(_server->url(), email, password);
        client.config->setSyncedWorkspaces({".config"});
        const QByteArray config = contentOf(client.app() + "/.config/config.json");
        QVERIFY(failureOf(client.sync->syncWorkspace(".config")).contains("reserved"));
        QVERIFY(failureOf(client.sync->downloadWorkspace(".config")).contains("Invalid workspace name"));
        QCOMPARE(awaitTask(client.sync->downloadMissingSyncedWorkspaces()), QStringList());
        QCOMPARE(contentOf(client.app() + "/.config/config.json"), config);
        QVERIFY(!QFileInfo::exists(client.app() + "/.config/sync.db"));
    }

    // What the journal holds: a change counts as agreed once it reached the server, and only then.
    void theJournalRecordsOnlyWhatReachedTheServer()
    {
        Home first = home(fresh());
        writeBytes(first.folder + "/kept.md", "kept");
        writeBytes(first.folder + "/bad\\name.md", "the server cannot store this name");
        QVERIFY(failureOf(first.client->sync->syncWorkspace(first.name)).contains("bad\\name.md"));
        // Said once: the next comparisons do not fail for it again.
        QVERIFY(first.sync().succeeded());
        // A single change recorded: the next comparison sends nothing again.
        awaitTask(first.files().saveFile(first.folder + "/kept.md", "kept, edited"));
        QCOMPARE(transfers(first.sync()), 0);
        auto journal = awaitTask(SyncJournal::open(first.folder));
        QCOMPARE(journal->row("kept.md").value_or(JournalRow{}).size, qint64(12));
        QVERIFY2(!journal->row("bad\\name.md"), "a failed item is not recorded as agreed");
    }
};

QTEST_GUILESS_MAIN(TestSyncTwoHomes)
#include "tst_SyncTwoHomes.moc"
