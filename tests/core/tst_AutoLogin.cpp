// The automatic login with the stored account, against the real reference server: what it keeps
// in config.json after each outcome, and the retry of a session that the network interrupted.
#include "core/sync/AutoLogin.h"

#include "AwaitTask.h"
#include "CannedHttpServer.h"
#include "CapturedOutput.h"
#include "ReferenceServer.h"
#include "SyncClient.h"

#include <QtTest>

namespace {
const QString email = QStringLiteral("ann@example.org");
const QString password = QStringLiteral("correct horse");
} // namespace

class TestAutoLogin : public QObject {
    Q_OBJECT
private:
    // Has to outlive the server, which works in this folder; members are destroyed in reverse
    // order of declaration.
    QTemporaryDir _data;
    std::unique_ptr<ReferenceServer> _server;

private slots:
    void initTestCase()
    {
        _server = std::make_unique<ReferenceServer>(_data.path());
        QVERIFY(_server->addUser(email, password.toUtf8()));
        QVERIFY(_server->start());
    }

    // An empty notice stands for success, where attempt returns no message. The last column
    // separates a refusal, after which the stored password is useless, from a network failure,
    // after which it may still be right.
    void storedAccountAfterEachOutcome_data()
    {
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("keepsCredentials");
        QTest::newRow("success") << password << false << QString() << true;
        QTest::newRow("refused: credentials cleared")
            << "wrong" << false << "Exception: Invalid email or password" << false;
        // The expected notice is only the beginning of the message, as the real one goes on with
        // the reason for the failed connection.
        QTest::newRow("server down: credentials kept")
            << password << true
            << "Exception: Cannot connect to server. Please check the server URL and your internet connection." << true;
    }
    void storedAccountAfterEachOutcome()
    {
        QFETCH(QString, storedPassword);
        QFETCH(bool, serverDown);
        QFETCH(QString, notice);
        QFETCH(bool, keepsCredentials);
        SyncClient client;
        const QString url = serverDown ? CannedHttpServer::deadUrl() : _server->url();
        // "old-repo" and "old-token" are markers that show afterwards whether the attempt
        // replaced, kept or cleared the stored values.
        client.config->setAccountSettings(email, storedPassword, "old-repo", url, "old-token");

        const std::optional<QString> message = awaitTask(AutoLogin::attempt(*client.config, client.auth));

        const AppConfig config = client.config->getConfig();
        QCOMPARE(message.has_value(), !notice.isEmpty());
        if (message)
            QVERIFY2(message->startsWith(notice), qPrintable(*message));
        // The address and the server URL stay in every case, also after a refusal; just the
        // password, repository id and token may be cleared.
        QCOMPARE(config.email, email);
        QCOMPARE(config.serverUrl, url);
        QCOMPARE(client.auth.isLoggedIn(), notice.isEmpty());
        if (!keepsCredentials) {
            QCOMPARE(config.fileshash, QString());
            QCOMPARE(config.repoId, QString());
            QCOMPARE(config.token, QString());
        } else {
            QCOMPARE(client.config->getDecryptedPassword(), storedPassword);
            QVERIFY(!config.repoId.isEmpty() && !config.token.isEmpty());
            // Both kept cases have a token, but it is a new one only after a successful login.
            // With the server down it must still be "old-token".
            QCOMPARE(config.token != "old-token", notice.isEmpty());
        }
    }

    // Each row leaves out one of the three values that a login needs and fills in the other two.
    void nothingIsTriedWithoutAFullAccount_data()
    {
        QTest::addColumn<QString>("storedEmail");
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<QString>("storedUrl");
        QTest::newRow("no e-mail") << "" << password << "http://127.0.0.1:1";
        QTest::newRow("no password") << email << ""
                                     << "http://127.0.0.1:1";
        QTest::newRow("no server") << email << password << "";
    }
    void nothingIsTriedWithoutAFullAccount()
    {
        QFETCH(QString, storedEmail);
        QFETCH(QString, storedPassword);
        QFETCH(QString, storedUrl);
        SyncClient client;
        client.config->setAccountSettings(storedEmail, storedPassword, "", storedUrl, "");
        CapturedOutput output;
        QCOMPARE(awaitTask(AutoLogin::attempt(*client.config, client.auth)), std::nullopt);
        // A successful login returns no message either, so the empty result alone would not prove
        // that nothing was tried. The missing log line does.
        QVERIFY(!output.lines().join('\n').contains("auto-login", Qt::CaseInsensitive));
    }

    // Offline at start, online later: the next change that reaches for the server logs in again.
    void aSyncAfterANetworkFailureLogsInAgain()
    {
        SyncClient client;
        const QString ws = client.workspace("Resumed");
        client.config->setSyncedWorkspaces({"Resumed"});
        // The stored server refuses connections, so the attempt below fails for a network reason
        // and keeps the account. That failure is what allows a later retry.
        client.config->setAccountSettings(email, password, "stale-repo", CannedHttpServer::deadUrl(), "stale-token");
        QVERIFY(awaitTask(AutoLogin::attempt(*client.config, client.auth)).has_value());

        client.useServer(_server->url()); // the network is back
        // The spy must be connected before the first change, or an early signal would be missed
        // and the count would never reach 2.
        QSignalSpy reached(client.sync.get(), &FileSyncService::changeReachedServer);
        // Two changes in a row, so that the one made while the login may still be running is
        // covered as well; neither may be lost.
        awaitTask(client.files.addNewFolderWithin(ws, "docs"));
        awaitTask(client.files.addNewFolderWithin(ws, "more"));

        // The upload and the login before it run in the background, so the test keeps the event
        // loop going until both signals arrive, for at most 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(reached.size(), 2, 30000);
        QVERIFY(client.auth.isLoggedIn());
        const AppConfig config = client.config->getConfig();
        QVERIFY(config.token != "stale-token");
        // Looks on the server's own disk, under the repository id now in config.json. The folder
        // is found only if the login replaced "stale-repo" with the id of the real account.
        QVERIFY(QFileInfo(_data.path() + "/repos/" + config.repoId + "/Resumed/docs").isDir());
        QVERIFY(QFileInfo(_data.path() + "/repos/" + config.repoId + "/Resumed/more").isDir());
    }

    void aLogOutIsNotUndone()
    {
        SyncClient client;
        client.config->setAccountSettings(email, password, "", _server->url(), "");
        // A complete stored account is not enough for a retry. No login has failed on this auth
        // object, so a sync must not open a session by itself.
        QVERIFY(!AutoLogin::awaitsRetry(client.config->getConfig(), client.auth));
        QVERIFY(!client.sync->workspaceSync().hasSession());
    }
};

QTEST_GUILESS_MAIN(TestAutoLogin)
#include "tst_AutoLogin.moc"
