// The user commands of nimbrel-server and their effect on a running server.
#include "ReferenceServer.h"
#include "ServerTestClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Each test makes its own temporary folder and ReferenceServer, so no account or session carries
// over to the next. What a command did is checked by its exit code and output, by the JSON files
// in the data folder, and by logins and requests to the server.
class TestServerCli : public QObject {
    Q_OBJECT
private slots:
    // When initTestCase fails, Qt Test runs none of the other tests, so a missing binary is
    // reported once and not as a failure in each of them.
    void initTestCase() { QVERIFY2(!ReferenceServer::binary().isEmpty(), "NIMBREL_SERVER_BIN is not set"); }

    void addedUserIsStoredWithAHashOnly()
    {
        QTemporaryDir dir;
        ReferenceServer server(dir.filePath("data"));
        QByteArray output;
        // The input ends in CRLF and holds a non-ASCII letter; the logins at the end show which of
        // these bytes became the password.
        QCOMPARE(server.runCommand({"add-user", "--data-dir", server.dataDir(), "--email", "ann@example.org",
                                    "--name", "Ann Lee"},
                                   "s3cret-Pässword\r\n", &output),
                 0);
        QVERIFY(server.addUser("bob@example.org", "other"));

        QCOMPARE(server.runCommand({"list-users", "--data-dir", server.dataDir()}, {}, &output), 0);
        // Skipping empty pieces drops the one after the last line break, so the size is the number
        // of users.
        const QStringList lines = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("1\tann@example.org\tAnn Lee\t"));
        // Bob was added without a name, which the list shows as a dash.
        QVERIFY(lines[1].startsWith("2\tbob@example.org\t-\t"));

        QFile file(dir.filePath("data/users.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        // Searches for the ASCII start of the password only, so the check does not depend on how
        // the file would write the ä.
        QVERIFY(!stored.contains("s3cret"));
        // Keeps only the two read bits that must be off: mode 0600 leaves nothing, while 0640
        // would leave ReadGroup and fail.
        QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        const QJsonArray users = QJsonDocument::fromJson(stored).object().value("users").toArray();
        const QJsonObject hash = users.at(0).toObject().value("password").toObject();
        // toInt() gives 0 for a missing or non-numeric value, so a hash stored without its
        // iteration count fails here too.
        QVERIFY(hash.value("iterations").toInt() >= 200000);
        QCOMPARE(QByteArray::fromBase64(hash.value("salt").toString().toLatin1()).size(), 16);
        // Salts must differ between accounts, or equal passwords would be stored as equal hashes.
        QVERIFY(hash.value("salt") != users.at(1).toObject().value("password").toObject().value("salt"));

        // The password is the line as typed, without its line break.
        QVERIFY(server.start());
        QVERIFY(!server.login("ann@example.org", QString::fromUtf8("s3cret-Pässword")).token.isEmpty());
        // An empty token means the login was refused. This shows that the line break was removed
        // when the password was stored, and that login does not strip one itself.
        QVERIFY(server.login("ann@example.org", QString::fromUtf8("s3cret-Pässword\r\n")).token.isEmpty());
    }

    void refusedCommands_data()
    {
        QTest::addColumn<QStringList>("arguments"); // {dir} stands for the data folder
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("same e-mail in other case")
            << QStringList{"add-user", "--data-dir", "{dir}", "--email", "ANN@example.org"} << QByteArray("x\n");
        QTest::newRow("empty password") << QStringList{"add-user", "--data-dir", "{dir}", "--email", "new@example.org"}
                                        << QByteArray("\n");
        // Here the input ends without any line, unlike the row above, where there is a line but it
        // is empty.
        QTest::newRow("no password at all")
            << QStringList{"add-user", "--data-dir", "{dir}", "--email", "new@example.org"} << QByteArray();
        QTest::newRow("not an e-mail") << QStringList{"add-user", "--data-dir", "{dir}", "--email", "nobody"}
                                       << QByteArray("x\n");
        // A usable password is still given as input, so the option alone must cause the refusal.
        QTest::newRow("password on the command line")
            << QStringList{"add-user", "--data-dir", "{dir}", "--email", "new@example.org", "--password", "x"}
            << QByteArray("x\n");
        QTest::newRow("no e-mail") << QStringList{"add-user", "--data-dir", "{dir}"} << QByteArray("x\n");
        QTest::newRow("remove unknown") << QStringList{"remove-user", "--data-dir", "{dir}", "--email", "eve@x.org"}
                                        << QByteArray();
        QTest::newRow("no data folder") << QStringList{"list-users"} << QByteArray();
        QTest::newRow("password of unknown user")
            << QStringList{"password", "--data-dir", "{dir}", "--email", "eve@x.org"} << QByteArray("x\n");
        QTest::newRow("empty new password")
            << QStringList{"password", "--data-dir", "{dir}", "--email", "ann@example.org"} << QByteArray("\n");
        QTest::newRow("sessions of unknown user")
            << QStringList{"tokens", "--data-dir", "{dir}", "--email", "eve@x.org"} << QByteArray();
        QTest::newRow("revoke names no session")
            << QStringList{"revoke", "--data-dir", "{dir}", "--email", "ann@example.org"} << QByteArray();
        // The two ways to choose sessions exclude each other; the next row gives the same handle
        // alone, which fails because no session has it.
        QTest::newRow("revoke one and all")
            << QStringList{"revoke", "--data-dir", "{dir}", "--email", "ann@example.org", "--id", "0123456789ab", "--all"}
            << QByteArray();
        QTest::newRow("revoke unknown handle")
            << QStringList{"revoke", "--data-dir", "{dir}", "--email", "ann@example.org", "--id", "0123456789ab"}
            << QByteArray();
        QTest::newRow("unknown command") << QStringList{"drop-all", "--data-dir", "{dir}"} << QByteArray();
        // The serve rows must fail on their arguments and exit instead of starting to listen.
        QTest::newRow("bad listen address")
            << QStringList{"serve", "--data-dir", "{dir}", "--listen", "localhost"} << QByteArray();
        QTest::newRow("bad body limit")
            << QStringList{"serve", "--data-dir", "{dir}", "--max-body-size", "-5"} << QByteArray();
        QTest::newRow("no idle time")
            << QStringList{"serve", "--data-dir", "{dir}", "--idle-timeout", "0"} << QByteArray();
        // Times are plain numbers: 30s must not be read as 30.
        QTest::newRow("header time not a number")
            << QStringList{"serve", "--data-dir", "{dir}", "--header-timeout", "30s"} << QByteArray();
        QTest::newRow("no connections allowed")
            << QStringList{"serve", "--data-dir", "{dir}", "--max-connections-per-address", "0"} << QByteArray();
        QTest::newRow("versions kept no days")
            << QStringList{"serve", "--data-dir", "{dir}", "--keep-versions-days", "0"} << QByteArray();
        // The number of days has an upper bound as well as the lower one tested above.
        QTest::newRow("versions kept for ever")
            << QStringList{"serve", "--data-dir", "{dir}", "--keep-versions-days", "99999999"} << QByteArray();
    }
    void refusedCommands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QTemporaryDir dir;
        ReferenceServer server(dir.filePath("data"));
        QVERIFY(server.addUser("ann@example.org", "first"));
        // Taken after Ann is added, so her account is part of the expected state. The snapshot
        // compares names and file sizes and leaves out tokens.json, so a change that keeps a
        // file's size would not show.
        const QStringList before = folderSnapshot(dir.path());
        // The rows are built before this run's temporary folder exists, so its path is filled in
        // here.
        arguments.replaceInStrings("{dir}", server.dataDir());
        QVERIFY(server.runCommand(arguments, input) != 0);
        QCOMPARE(folderSnapshot(dir.path()), before);
    }

    void removedUserLosesAccessAtOnce()
    {
        QTemporaryDir dir;
        ReferenceServer server(dir.filePath("data"));
        QVERIFY(server.addUser("ann@example.org", "pw-ann"));
        QVERIFY(server.addUser("bob@example.org", "pw-bob"));
        QVERIFY(server.start());
        const auto ann = server.login("ann@example.org", "pw-ann");
        const auto bob = server.login("bob@example.org", "pw-bob");
        ServerTestClient http(server.url());
        // Shows that the token works before the removal, so the 401 below is due to the removal
        // alone. The server is not restarted in between.
        QCOMPARE(http.send("GET", "/api/" + ann.repositoryId + "/workspaces", ann.token).status, 200);

        QCOMPARE(server.runCommand({"remove-user", "--data-dir", server.dataDir(), "--email", "ann@example.org"}), 0);
        QCOMPARE(http.send("GET", "/api/" + ann.repositoryId + "/workspaces", ann.token).status, 401);
        // Its sessions are ended in the file too, not only refused while the account is missing.
        QFile tokens(dir.filePath("data/tokens.json"));
        QVERIFY(tokens.open(QIODevice::ReadOnly));
        const QJsonArray sessions = QJsonDocument::fromJson(tokens.readAll()).object().value("tokens").toArray();
        // Both users had logged in, so of two sessions only Bob's may be left.
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions.first().toObject().value("userId").toInteger(), bob.userId);
        QVERIFY(server.login("ann@example.org", "pw-ann").token.isEmpty());
        QCOMPARE(http.send("GET", "/api/" + bob.repositoryId + "/workspaces", bob.token).status, 200);

        // A user added while the server runs can log in without a restart, and gets a new repository.
        QVERIFY(server.addUser("ann@example.org", "pw-new"));
        const auto again = server.login("ann@example.org", "pw-new");
        // Checked first, because a failed login could also have a differing repository id and let
        // the next check pass for the wrong reason.
        QVERIFY(!again.token.isEmpty());
        // The same e-mail address must not lead back to the removed account's repository.
        QVERIFY(again.repositoryId != ann.repositoryId);
    }

    void tokensSurviveARestart()
    {
        QTemporaryDir dir;
        ReferenceServer server(dir.filePath("data"));
        QVERIFY(server.addUser("ann@example.org", "pw"));
        QVERIFY(server.start());
        const auto ann = server.login("ann@example.org", "pw");
        // The token was issued before the stop, so the second server process can know it only from
        // the data folder.
        server.stop();
        QVERIFY(server.start());
        ServerTestClient http(server.url());
        QCOMPARE(http.send("GET", "/api/" + ann.repositoryId + "/workspaces", ann.token).status, 200);
        QFile tokens(dir.filePath("data/tokens.json"));
        QVERIFY(tokens.open(QIODevice::ReadOnly));
        QVERIFY(!tokens.readAll().contains(ann.token.toUtf8())); // only its hash is kept
    }
};

// Starts a QCoreApplication without a GUI, which the network classes and the event loop in
// ServerTestClient need.
QTEST_GUILESS_MAIN(TestServerCli)
#include "tst_ServerCli.moc"
