// The REST client against the real reference server (the bytes checked in its data folder), and
// against canned answers for what that server never does: odd statuses, short downloads.
#include "core/sync/FileSyncService.h"

#include "AwaitTask.h"
#include "CannedHttpServer.h"
#include "CapturedOutput.h"
#include "FileBytes.h"
#include "ReferenceServer.h"
#include "SyncClient.h"
#include "TaskFailure.h"
#include "ZipOf.h"
#include "core/sync/MetadataEntry.h"

#include <QtTest>

#include <functional>

namespace {
// The system the client runs on, as its requests name it.
#ifdef Q_OS_WIN
const QByteArray device = "windows";
#else
// Every platform other than Windows expects this value, macOS included. The tests compare it with
// the `device` parameter of the requests the client sends.
const QByteArray device = "linux";
#endif
// One account serves the whole run: initTestCase registers it once, and each test logs in with it
// through a fresh SyncClient.
const QString email = QStringLiteral("ann@example.org");
const QString password = QStringLiteral("correct horse");

using Action = std::function<void(SyncClient &, const QString &workspace)>;
} // namespace

// Each test builds its own SyncClient, but they all share one reference server with one account
// and one data folder. Whatever a test uploads stays there for the tests after it, so a test that
// writes to the reference server needs a workspace name of its own. "Work" is used only with a
// CannedHttpServer or where nothing is sent, so it can repeat. Tests on canned answers still log
// in at the reference server first, to get a repository id and a token.
class TestFileSyncService : public QObject {
    Q_OBJECT
private:
    // Declared before the server that works in it: members are destroyed in reverse order, so the
    // folder outlives the server.
    QTemporaryDir _data;
    std::unique_ptr<ReferenceServer> _server;

    // Builds the path at which the reference server keeps a workspace on disk, such as
    // `<data>/repos/<repoId>/Upload`. The repository id is read from the client's settings, so the
    // client has to be logged in before this is called.
    QString onServer(const SyncClient &client, const QString &workspaceName) const
    {
        return _data.path() + "/repos/" + client.config->getConfig().repoId + "/" + workspaceName;
    }

private slots:
    // QtTest runs this once before the other tests, and a failed check here keeps them from
    // running.
    void initTestCase()
    {
        _server = std::make_unique<ReferenceServer>(_data.path());
        QVERIFY(_server->addUser(email, password.toUtf8()));
        QVERIFY(_server->start());
    }

    // `local` lists what is created on disk before the action, and `server` is the tree expected
    // in the server's folder afterwards. Directories end in "/" and files read "path=content". A
    // file made by makeTree holds its own relative path as content, which is why an untouched
    // upload shows up as "keep.md=keep.md".
    void operationsReachTheServer_data()
    {
        QTest::addColumn<QString>("workspaceName");
        QTest::addColumn<QStringList>("local");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QStringList>("server");

        // Only Docs/New is asked for, yet the server has to show the parent Docs as well.
        QTest::newRow("create directory")
            << "Create" << QStringList{"Docs/New/"} << Action([](SyncClient &c, const QString &ws) {
                   awaitTask(c.sync->createDirectory(ws + "/Docs/New", "Create"));
               })
            << QStringList{"Docs/", "Docs/New/"};
        // The space, &, =, +, #, % and the non-ASCII letter would each change or be lost if the
        // name were put into a request unescaped or decoded twice. The stored name must match
        // character for character.
        QTest::newRow("upload, name needing escapes")
            << "Upload" << QStringList{"Notes/a & b=c+d #1 ü%.md"} << Action([](SyncClient &c, const QString &ws) {
                   awaitTask(c.sync->uploadFile(ws + "/Notes/a & b=c+d #1 ü%.md", "Upload"));
               })
            << QStringList{"Notes/", "Notes/a & b=c+d #1 ü%.md=Notes/a & b=c+d #1 ü%.md"};
        // The file is uploaded first so the server has something to rename, then renamed on disk
        // before the service is told. The result "b.md=a.md" shows the old bytes under the new
        // name.
        QTest::newRow("rename") << "Rename" << QStringList{"a.md"} << Action([](SyncClient &c, const QString &ws) {
            awaitTask(c.sync->uploadFile(ws + "/a.md", "Rename"));
            QVERIFY(QFile::rename(ws + "/a.md", ws + "/b.md"));
            awaitTask(c.sync->renameFile(ws + "/a.md", ws + "/b.md", "Rename"));
        }) << QStringList{"b.md=a.md"};
        // The second file is there to show that deleting one file leaves its neighbour alone.
        QTest::newRow("delete file") << "DeleteFile" << QStringList{"a.md", "b.md"}
                                     << Action([](SyncClient &c, const QString &ws) {
                                            awaitTask(c.sync->uploadFile(ws + "/a.md", "DeleteFile"));
                                            awaitTask(c.sync->uploadFile(ws + "/b.md", "DeleteFile"));
                                            awaitTask(c.sync->deleteFile(ws + "/a.md", "DeleteFile"));
                                        })
                                     << QStringList{"b.md=b.md"};
        // The directory is not empty, so its content must go with it, while the file beside it
        // stays.
        QTest::newRow("delete directory")
            << "DeleteDir" << QStringList{"keep.md", "dir/x.md"} << Action([](SyncClient &c, const QString &ws) {
                   awaitTask(c.sync->uploadFile(ws + "/keep.md", "DeleteDir"));
                   awaitTask(c.sync->uploadFile(ws + "/dir/x.md", "DeleteDir"));
                   awaitTask(c.sync->deleteDirectory(ws + "/dir", "DeleteDir"));
               })
            << QStringList{"keep.md=keep.md"};
        QTest::newRow("a file outside the workspace is not sent")
            << "Outside" << QStringList{"in.md"} << Action([](SyncClient &c, const QString &ws) {
                   // This file lies in the documents folder but not in the workspace folder, so
                   // the upload must be refused on its path.
                   makeTree(c.documents.path(), {"elsewhere/deep/far.md"});
                   QVERIFY(failureOf(c.sync->uploadFile(c.documents.path() + "/elsewhere/deep/far.md", "Outside"))
                               .contains("is not inside the workspace"));
                   // A valid upload follows, so the server's tree has one known entry and anything
                   // sent by the refused call would stand out beside it.
                   awaitTask(c.sync->uploadFile(ws + "/in.md", "Outside"));
               })
            << QStringList{"in.md=in.md"};
        // This row needs no local files, because the archive is built in a scratch folder. That
        // folder is removed when the lambda ends, so the upload has to be awaited inside it.
        QTest::newRow("workspace archive") << "Archived" << QStringList{} << Action([](SyncClient &c, const QString &) {
            QTemporaryDir scratch;
            QVERIFY(!zipOf({{"a.md", "A"}, {"in/b.md", "B"}}, scratch.path()).isEmpty());
            awaitTask(c.sync->uploadWorkspaceArchive("Archived", scratch.filePath("made.zip")));
        }) << QStringList{"a.md=A", "in/", "in/b.md=B"};
    }
    // Runs one row: log in, lay out the local files, perform the action, then read the server's
    // folder directly from disk. Checking the disk rather than asking the client keeps a client
    // error from hiding itself.
    void operationsReachTheServer()
    {
        QFETCH(QString, workspaceName);
        QFETCH(QStringList, local);
        QFETCH(Action, action);
        QFETCH(QStringList, server);
        SyncClient client;
        client.logIn(_server->url(), email, password);
        const QString ws = client.workspace(workspaceName);
        makeTree(ws, local);
        // Attached after the login and the setup, so it records only what the action causes.
        QSignalSpy reached(client.sync.get(), &FileSyncService::changeReachedServer);

        // A QVERIFY that fails inside the action returns from the lambda only. The comparisons
        // below still run, and the test is already marked as failed.
        action(client, ws);

        QCOMPARE(folderTree(onServer(client, workspaceName)), server);
        // The rows do not demand a signal; where one was sent, the last must carry the workspace's
        // name.
        if (!reached.isEmpty())
            QCOMPARE(reached.last().first().toString(), workspaceName);
    }

    // A workspace may live outside the application's folder if its path is registered. The test
    // follows the lookup from name to path through three cases: registered only, present in both
    // places, and unknown.
    void importedWorkspacesMapTheirPaths()
    {
        SyncClient client;
        client.logIn(_server->url(), email, password);
        QTemporaryDir elsewhere;
        const QString imported = elsewhere.path() + "/Imported";
        makeTree(imported, {"in/side.md"});
        // Without this registration the service has no way to tell that the folder outside belongs
        // to a workspace named "Imported".
        client.config->addWorkspacePath(imported);
        awaitTask(client.sync->uploadFile(imported + "/in/side.md", "Imported"));
        QCOMPARE(folderTree(onServer(client, "Imported")), QStringList({"in/", "in/side.md=in/side.md"}));
        QCOMPARE(awaitTask(client.sync->getWorkspaceDirectory("Imported")), std::optional<QString>(imported));
        // Called for its effect, not its result: from here on a workspace of the same name also
        // exists in the application's folder, and the lookup must prefer it to the registered
        // path.
        client.workspace("Imported");
        QCOMPARE(awaitTask(client.sync->getWorkspaceDirectory("Imported")),
                 std::optional<QString>(client.app() + "/Imported"));
        // An unknown name gives an empty optional, not a failure.
        QCOMPARE(awaitTask(client.sync->getWorkspaceDirectory("Nowhere")), std::nullopt);
    }

    void workspacesAreListedAndDeleted()
    {
        SyncClient client;
        client.logIn(_server->url(), email, password);
        // Creating a directory inside each workspace is enough to make the workspace itself appear
        // on the server.
        for (const QString name : {"Listed One", "Listed Two"}) {
            QVERIFY(QDir().mkpath(client.workspace(name) + "/a"));
            awaitTask(client.sync->createDirectory(client.workspace(name) + "/a", name));
        }
        QStringList names = awaitTask(client.sync->fetchServerWorkspaces());
        QVERIFY(names.contains("Listed One") && names.contains("Listed Two"));

        // Set up after the directories were created, so their signals are not counted and the list
        // must stay empty through the deletion.
        QSignalSpy reached(client.sync.get(), &FileSyncService::changeReachedServer);
        awaitTask(client.sync->deleteServerWorkspace("Listed One"));
        names = awaitTask(client.sync->fetchServerWorkspaces());
        QVERIFY(!names.contains("Listed One") && names.contains("Listed Two"));
        QVERIFY(!QFileInfo::exists(onServer(client, "Listed One")));
        QVERIFY2(reached.isEmpty(), "deleting a whole workspace leaves its fingerprint alone");
    }

    // Uploads one file and decodes the fingerprint the server computes, to show that the server's
    // format and Fingerprint::decodeServer agree on path and size.
    void theServerFingerprintDescribesItsFiles()
    {
        SyncClient client;
        client.logIn(_server->url(), email, password);
        const QString ws = client.workspace("Printed");
        makeTree(ws, {"p.md"});
        awaitTask(client.sync->uploadFile(ws + "/p.md", "Printed"));
        const std::optional<QString> fingerprint = awaitTask(client.sync->getServerWorkspaceHash("Printed"));
        QVERIFY(fingerprint);
        const QList<MetadataEntry> entries = Fingerprint::decodeServer(*fingerprint);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().path, QString("p.md"));
        // makeTree wrote the file's own path into it, and "p.md" is 4 bytes long.
        QCOMPARE(entries.first().size, 4);
        // A workspace the server does not know yields an empty optional rather than a failed task.
        QCOMPARE(awaitTask(client.sync->getServerWorkspaceHash("Never Made")), std::nullopt);
    }

    // Logged in but without a stored repository id: each operation refuses before any request.
    void nothingIsSentWithoutARepository_data()
    {
        // The changing operations and the download fail with a message, whereas the listing and
        // the fingerprint come back empty. Callers of those two therefore cannot tell a refusal
        // from an empty answer.
        QTest::addColumn<Action>("action");
        QTest::newRow("create directory") << Action([](SyncClient &c, const QString &ws) {
            QCOMPARE(failureOf(c.sync->createDirectory(ws + "/d", "Work")),
                     QString("Not logged in or no repository name"));
        });
        QTest::newRow("upload") << Action([](SyncClient &c, const QString &ws) {
            QCOMPARE(failureOf(c.sync->uploadFile(ws + "/a.md", "Work")),
                     QString("Not logged in or no repository name"));
        });
        QTest::newRow("rename") << Action([](SyncClient &c, const QString &ws) {
            QCOMPARE(failureOf(c.sync->renameFile(ws + "/a.md", ws + "/b.md", "Work")),
                     QString("Not logged in or no repository name"));
        });
        QTest::newRow("delete") << Action([](SyncClient &c, const QString &ws) {
            QCOMPARE(failureOf(c.sync->deleteFile(ws + "/a.md", "Work")),
                     QString("Not logged in or no repository name"));
        });
        QTest::newRow("download") << Action([](SyncClient &c, const QString &) {
            QCOMPARE(failureOf(c.sync->downloadFile("a.md", "Work")), QString("Not logged in or no repository name"));
        });
        QTest::newRow("list") << Action([](SyncClient &c, const QString &) {
            QCOMPARE(awaitTask(c.sync->fetchServerWorkspaces()), QStringList());
        });
        QTest::newRow("fingerprint") << Action([](SyncClient &c, const QString &) {
            QCOMPARE(awaitTask(c.sync->getServerWorkspaceHash("Work")), std::nullopt);
        });
    }
    void nothingIsSentWithoutARepository()
    {
        QFETCH(Action, action);
        // The peer would answer any request with success and records what it receives, so an empty
        // record proves that nothing was sent.
        CannedHttpServer peer(CannedHttpServer::answer(200, "[]"));
        SyncClient client;
        client.logIn(_server->url(), email, password);
        // Must follow the login, because it replaces the settings the login stored and points the
        // client at the peer.
        client.config->setAccountSettings(email, password, "", peer.url(), "token");
        const QString ws = client.workspace("Work");
        // The file exists, so a refused upload cannot be put down to a missing file.
        makeTree(ws, {"a.md"});
        action(client, ws);
        QVERIFY(peer.requests().isEmpty());
    }

    // An empty `failure` stands for success. Otherwise it is the exact message the task must fail
    // with, including the body the server sent.
    void answersOutside2xxFail_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure");
        QTest::newRow("204 succeeds") << CannedHttpServer::answer(204, "") << QString();
        QTest::newRow("404") << CannedHttpServer::answer(404, "no such folder", "text/plain")
                             << "Server returned 404: no such folder";
        // The Location points to another port. If the client followed it, the failure would
        // describe that connection and not the 302 with its body "moved".
        QTest::newRow("302 is not followed")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 5\r\n\r\nmoved")
            << "Server returned 302: moved";
        // With an empty answer the peer stays silent. The "2 seconds" in the message must match
        // the timeout set in the test below.
        QTest::newRow("silence times out")
            << QByteArray() << "The server did not respond for 2 seconds; the request was stopped";
    }
    void answersOutside2xxFail()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        CannedHttpServer peer(answer);
        SyncClient client;
        // The login needs the reference server for a genuine token and repository id. Only then is
        // the client turned to the peer, which has just the one canned answer to give.
        const LoginResponse login = client.logIn(_server->url(), email, password);
        client.useServer(peer.url());
        client.sync->setTimeout(std::chrono::seconds(2));
        const QString ws = client.workspace("Work");
        QSignalSpy reached(client.sync.get(), &FileSyncService::changeReachedServer);
        // Created after the login, so the captured lines belong to the steps below.
        CapturedOutput output;

        QVERIFY(QDir().mkpath(ws + "/Docs"));
        QCOMPARE(failureOf(client.sync->createDirectory(ws + "/Docs", "Work")), failure);

        const QStringList lines = output.lines();
        // One signal for a success, none for a failure: a change that the server turned down must
        // not be announced.
        QCOMPARE(reached.size(), failure.isEmpty() ? 1 : 0);
        if (!failure.isEmpty())
            QVERIFY2(lines.contains("Error in create directory Work/Docs: " + failure), qPrintable(lines.join('\n')));
        // Exactly one request also shows that a failed call is not repeated and a redirect is not
        // followed.
        QCOMPARE(peer.requests().size(), 1);
        const QByteArray request = peer.requests().first();
        // The whole request line is compared, so the order of the parameters and the unescaped
        // slash in `Work/Docs` are part of what is checked.
        QVERIFY2(request.startsWith("POST /api/" + login.user.repositoryId.toUtf8() +
                                    "/folder?folderPath=Work/Docs&device=" + device + " HTTP/1.1\r\n"),
                 request.constData());
        QVERIFY(request.contains("\r\nAuthorization: Bearer " + login.token.toUtf8() + "\r\n"));
        // The body is an empty JSON array that directly follows the blank line after the headers.
        QVERIFY(request.endsWith("\r\n\r\n[]"));
        QVERIFY2(!lines.join('\n').contains(login.token), "the token never reaches a printed line");
    }

    // The upload has to carry the file's modification time, not the time of sending. The file gets
    // a fixed time with milliseconds, and the raw multipart request is searched for it.
    void uploadSendsTheFilesOwnTime()
    {
        CannedHttpServer peer(CannedHttpServer::answer(200, "{}"));
        SyncClient client;
        const LoginResponse login = client.logIn(_server->url(), email, password);
        client.useServer(peer.url());
        const QString ws = client.workspace("Work");
        writeBytes(ws + "/a.md", "bytes");
        const QDateTime modified = QDateTime::fromString("2026-03-01T14:05:09.250Z", Qt::ISODateWithMs);
        {
            // setFileTime needs an open file, and ReadWrite opens it without truncating the bytes.
            // The enclosing block closes it before the upload reads it.
            QFile file(ws + "/a.md");
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        awaitTask(client.sync->uploadFile(ws + "/a.md", "Work"));
        // value(0) gives an empty array if no request arrived, so the next check fails with a
        // message instead of reading past the end of the list.
        const QByteArray request = peer.requests().value(0);
        QVERIFY2(request.startsWith("POST /api/" + login.user.repositoryId.toUtf8() + "/files?device=" + device + ' '),
                 request.constData());
        QVERIFY(request.contains("name=\"path\"\r\n\r\nWork/a.md\r\n"));
        // The milliseconds and the UTC mark must survive; a time cut to whole seconds would not
        // match.
        QVERIFY(request.contains("name=\"modified\"\r\n\r\n2026-03-01T14:05:09.250Z\r\n"));
        QVERIFY(request.contains("name=\"file\"; filename=\"a.md\""));
        QVERIFY(request.contains("\r\n\r\nbytes\r\n"));
    }

    // `modified` is the text handed to downloadFile, and `instant` is the moment the written file
    // must show. An invalid `instant` means that the time of the uploaded file is expected
    // instead.
    void downloadTakesTheServersTime_data()
    {
        QTest::addColumn<QString>("modified");
        QTest::addColumn<QDateTime>("instant");
        QTest::newRow("UTC") << "2025-06-07T08:09:10.500Z"
                             << QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10, 500), Qt::UTC);
        // 10:09:10.500 at +02:00 is 08:09:10.500 in UTC, the same instant as in the row above.
        QTest::newRow("offset") << "2025-06-07T10:09:10.500+02:00"
                                << QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10, 500), Qt::UTC);
        // The expected instant depends on the time zone of the machine running the test, so it is
        // built as local time and not as UTC.
        QTest::newRow("no zone is local time")
            << "2025-06-07T08:09:10.500" << QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10, 500), Qt::LocalTime);
        QTest::newRow("none given: the listing's") << "" << QDateTime();
    }
    void downloadTakesTheServersTime()
    {
        QFETCH(QString, modified);
        QFETCH(QDateTime, instant);
        SyncClient client;
        client.logIn(_server->url(), email, password);
        // A workspace of its own per row: the server keeps what earlier rows sent.
        const QString name = QStringLiteral("Download %1").arg(qHash(QString(QTest::currentDataTag())));
        const QString ws = client.workspace(name);
        makeTree(ws, {"sub/d.md"});
        // Replaces the small content from makeTree, which is still needed to create the `sub`
        // folder.
        writeBytes(ws + "/sub/d.md", QByteArray(200000, 'd'));
        // Noted before the upload and before the folder is removed, since the local file is gone
        // when the comparison needs its time.
        const QDateTime written = QFileInfo(ws + "/sub/d.md").lastModified();
        awaitTask(client.sync->uploadFile(ws + "/sub/d.md", name));
        // The local copy is deleted and an empty workspace made again, so the bytes compared below
        // can only come from the download, which also has to create `sub`.
        QVERIFY(QDir(ws).removeRecursively());
        client.workspace(name);

        awaitTask(client.sync->downloadFile("sub/d.md", name, modified));

        QCOMPARE(contentOf(ws + "/sub/d.md"), QByteArray(200000, 'd'));
        const QDateTime time = QFileInfo(ws + "/sub/d.md").lastModified();
        // Without a time from the caller, the server's listing gives the file's own.
        QCOMPARE(time.toMSecsSinceEpoch(), (instant.isValid() ? instant : written).toMSecsSinceEpoch());
    }

    // `failure` is only the beginning of the message, because the text after "before its end: " is
    // not fixed here.
    void aFailedDownloadLeavesTheOldFile_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure");
        // The answer announces 100 bytes but carries 13, so the connection ends before the
        // promised length is reached.
        QTest::newRow("short body") << CannedHttpServer::answer(200, "new but short", "application/octet-stream", 100)
                                    << "The answer broke off before its end: ";
        QTest::newRow("404") << CannedHttpServer::answer(404, "gone", "text/plain") << "Server returned 404: gone";
    }
    void aFailedDownloadLeavesTheOldFile()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        CannedHttpServer peer(answer);
        SyncClient client;
        client.logIn(_server->url(), email, password);
        client.useServer(peer.url());
        const QString ws = client.workspace("Work");
        makeTree(ws, {"keep/old.md"});

        const QString error = failureOf(client.sync->downloadFile("keep/old.md", "Work"));

        QVERIFY2(error.startsWith(failure), qPrintable(error));
        // The whole tree is compared: the old file must keep its bytes, and no extra entry may
        // appear beside it.
        QCOMPARE(folderTree(ws), QStringList({"keep/", "keep/old.md=keep/old.md"}));
    }

    // Each path must be refused on every platform, so the drive and backslash rows apply on Linux
    // too. In "a/../../evil.md" the first ".." only undoes "a" and the second leaves the
    // workspace, so looking at the start of the path is not enough.
    void pathsFromTheServerStayInside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << "../evil.md";
        QTest::newRow("deep parent") << "a/../../evil.md";
        QTest::newRow("absolute") << "/tmp/evil.md";
        QTest::newRow("drive") << "C:/evil.md";
        QTest::newRow("backslash") << "..\\evil.md";
        QTest::newRow("empty") << "";
    }
    void pathsFromTheServerStayInside()
    {
        QFETCH(QString, path);
        // The peer would deliver a file with success, so only the client's own check stands
        // between the path and the disk.
        CannedHttpServer peer(CannedHttpServer::answer(200, "evil", "application/octet-stream"));
        SyncClient client;
        client.logIn(_server->url(), email, password);
        client.useServer(peer.url());
        client.workspace("Work");
        // Covers the documents folder and not just the workspace, so a file written beside the
        // workspace there would be noticed too.
        const QStringList before = folderTree(client.documents.path());

        QVERIFY(failureOf(client.sync->downloadFile(path, "Work")).startsWith("Refused the path"));

        QCOMPARE(folderTree(client.documents.path()), before);
        // The path is refused before the server is asked, not after the answer has arrived.
        QVERIFY(peer.requests().isEmpty());
    }

    // The file operations hand each change to the service while the sync rule holds.
    void fileOperationsAreMirrored_data()
    {
        QTest::addColumn<bool>("synced");
        QTest::newRow("synced workspace") << true;
        QTest::newRow("workspace not synced") << false;
    }
    void fileOperationsAreMirrored()
    {
        QFETCH(bool, synced);
        SyncClient client;
        client.logIn(_server->url(), email, password);
        const QString name = synced ? "Mirrored" : "Unmirrored";
        const QString ws = client.workspace(name);
        // The unsynced case names another workspace instead of leaving the list empty, so the rule
        // has to compare names and not merely find a list.
        client.config->setSyncedWorkspaces(synced ? QStringList{name} : QStringList{"Other"});
        QSignalSpy reached(client.sync.get(), &FileSyncService::changeReachedServer);
        int expected = 0;
        // Each change is awaited as a person's next click would be: after the last one arrived.
        const auto step = [&](const std::function<void()> &change) {
            change();
            if (!synced)
                return;
            ++expected;
            // On a timeout this leaves the lambda only and the later steps still run; the final
            // count below is checked again.
            QTRY_COMPARE_WITH_TIMEOUT(reached.size(), expected, 30000);
        };

        step([&] { awaitTask(client.files.addNewFolderWithin(ws, "docs")); });
        step([&] { awaitTask(client.files.addNewfileWithin(ws + "/docs", "a.md")); });
        step([&] { awaitTask(client.files.saveFile(ws + "/docs/a.md", "hello")); });
        step([&] { awaitTask(client.files.renameFileEntity(ws + "/docs/a.md", "b.md")); });
        // The copy is named b_copy.md, which the next step relies on. That step moves it to
        // another folder under a new name, and this too must count as one change.
        step([&] { awaitTask(client.files.duplicateFile(ws + "/docs/b.md")); });
        step([&] { awaitTask(client.files.moveFileEntity(ws + "/docs/b_copy.md", ws + "/c.md")); });
        step([&] { awaitTask(client.files.addNewFolderWithin(ws, "gone")); });
        // Removes the folder made in the step before; the next step removes c.md. Of the nine
        // steps, only docs/b.md with the saved text "hello" is left.
        step([&] { awaitTask(client.files.deleteFileSynced(ws + "/gone", ws, ws + "/gone")); });
        step([&] { awaitTask(client.files.deleteFileSynced(ws + "/c.md", ws, ws + "/c.md")); });

        const QStringList local{"docs/", "docs/b.md=hello"};
        QCOMPARE(folderTree(ws), local);
        awaitTask(client.sync->fetchServerWorkspaces()); // one more round trip for anything late
        // For the unsynced workspace nothing may have been stored, so the server's tree must be
        // empty although the local one is not.
        QCOMPARE(folderTree(onServer(client, name)), synced ? local : QStringList());
        // Checked after the extra round trip, so a surplus signal that came late is counted: nine
        // are expected when synced, none otherwise.
        QCOMPARE(reached.size(), expected);
    }
};

// Runs the tests with a QCoreApplication, which gives the network code an event loop without
// needing a display. The class with Q_OBJECT is declared in this source, so its moc output has to
// be included below.
QTEST_GUILESS_MAIN(TestFileSyncService)
#include "tst_FileSyncService.moc"
