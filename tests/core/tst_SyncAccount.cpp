// The sync account against the real reference server: the saved login, the lists of both
// sides and the synced workspaces they make, and the actions that move a workspace.
#include "core/sync/SyncAccount.h"

#include "AwaitTask.h"
#include "CapturedOutput.h"
#include "FileBytes.h"
#include "ReferenceServer.h"
#include "SyncClient.h"
#include "core/util/Error.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

namespace {
const QString email = QStringLiteral("ann@example.org");
const QString password = QStringLiteral("correct horse");

// Creates the missing parent folders first, so a test can put a file into a workspace that does
// not exist yet on either side.
void write(const QString &path, const QByteArray &content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    writeBytes(path, content);
}
} // namespace

class TestSyncAccount : public QObject {
    Q_OBJECT
private:
    // A server of its own for each test, so what one test leaves there misleads no other.
    std::unique_ptr<QTemporaryDir> _data;
    std::unique_ptr<ReferenceServer> _server;
    // The id the server gives the test user, found by a separate login in init(). It is part of
    // the server's folder paths and of its request addresses.
    QString _repository;
    std::unique_ptr<SyncClient> _client;
    std::unique_ptr<SyncAccount> _account;

    // The workspace's folder on the server's own disk. Through it the tests place and inspect
    // files without going through the account they are testing.
    QString serverFolder(const QString &workspace) const
    {
        return _data->path() + "/repos/" + _repository + u'/' + workspace;
    }
    void logIn() { awaitTask(_account->logIn(_server->url(), email, password)); }

    // The status the server answers to a request made with token.
    int statusWith(const QString &token)
    {
        // A separate network manager with the token set by hand, so the answer does not depend on
        // whether the account is logged in at that moment.
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(_server->url() + "/api/" + _repository + "/workspaces"));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // With no reply in ten seconds the result is 0, which matches neither 200 nor 401, so the
        // comparison in the caller fails.
        if (!finished.wait(10000))
            return 0;
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

private slots:
    void init()
    {
        _data = std::make_unique<QTemporaryDir>();
        _server = std::make_unique<ReferenceServer>(_data->path());
        QVERIFY(_server->addUser(email, password.toUtf8()));
        QVERIFY(_server->start());
        // This login only fetches the repository id. It goes to the server directly, so the
        // account itself still starts logged out.
        _repository = _server->login(email, password).repositoryId;
        QVERIFY(!_repository.isEmpty());
        _client = std::make_unique<SyncClient>();
        _account = std::make_unique<SyncAccount>(*_client->config, _client->auth, _client->files, *_client->sync);
    }

    void cleanup()
    {
        // Reverse order of init(): the account was built from parts of the client, and the server
        // works in the data folder, so each goes before what it was built on.
        _account.reset();
        _client.reset();
        _server.reset();
        _data.reset();
    }

    void logInSavesTheAccountAndSyncsTheWorkspacesOnBothSides()
    {
        // Sets up one workspace for each case: Alpha only here, Beta on both sides, Remote only on
        // the server, and Site here but imported from a folder elsewhere.
        write(_client->workspace("Alpha") + "/a.md", "alpha");
        write(_client->workspace("Beta") + "/b.md", "beta");
        const QString imported = _client->documents.filePath("elsewhere/Site");
        write(imported + "/index.md", "site");
        _client->config->addWorkspacePath(QDir::toNativeSeparators(imported));
        write(serverFolder("Beta") + "/b.md", "beta");
        write(serverFolder("Remote") + "/r.md", "remote");
        // A list left from an earlier session is replaced by what both sides hold now.
        _client->config->setSyncedWorkspaces({"Alpha", "Gone"});
        QVERIFY(!_account->hasRepository());

        QSignalSpy account(_account.get(), &SyncAccount::accountChanged);
        logIn();
        QCOMPARE(account.count(), 1);
        const AppConfig stored = _client->config->getConfig();
        QCOMPARE(stored.email, email);
        QCOMPARE(stored.serverUrl, _server->url());
        QCOMPARE(stored.repoId, _repository);
        QVERIFY(!stored.token.isEmpty());
        QVERIFY(_account->hasRepository());
        const SyncAccount::SavedLogin saved = _account->savedLogin();
        QCOMPARE(saved.password, password);
        QCOMPARE(saved.email, email);

        // The configuration folder counts as a local workspace and Site appears under its folder
        // name, although it lies outside the application's folder.
        QCOMPARE(_account->localWorkspaces(), (QStringList{".config", "Alpha", "Beta", "Site"}));
        QCOMPARE(_account->serverWorkspaces().size(), 2);
        // Synced means present on both sides, and Beta alone is in both the local and the server
        // list.
        QCOMPARE(_account->syncedWorkspaces(), QStringList{"Beta"});
        QCOMPARE(_client->config->getSyncedWorkspaces(), QStringList{"Beta"});
        // The union of both sides in sorted order, with Beta listed once.
        QCOMPARE(_account->workspaces(), (QStringList{".config", "Alpha", "Beta", "Remote", "Site"}));
        QCOMPARE(_account->placeOf("Alpha"), SyncAccount::Place::local);
        QCOMPARE(_account->placeOf("Beta"), SyncAccount::Place::both);
        QCOMPARE(_account->placeOf("Remote"), SyncAccount::Place::server);
        QCOMPARE(_account->localFolder("Site"), QDir::toNativeSeparators(imported));
        QCOMPARE(_account->localFolder("Alpha"), _client->app() + "/Alpha");
        QVERIFY(_account->localFolder("Remote").isEmpty());
        QVERIFY(!_account->isBusy());
    }

    void refusedLoginSavesNothing()
    {
        // Stores a password and an address that differ from those tried below, so a refused login
        // that overwrote either would be noticed.
        _client->config->setAccountSettings(email, "old secret", "", "http://old.example.org", "");
        try {
            awaitTask(_account->logIn(_server->url(), email, "wrong password"));
            QFAIL("the login went through");
        } catch (const std::exception &error) {
            QCOMPARE(exceptionText(error), QStringLiteral("Exception: Invalid email or password"));
        }
        const AppConfig stored = _client->config->getConfig();
        QVERIFY(stored.token.isEmpty() && stored.repoId.isEmpty());
        QCOMPARE(stored.serverUrl, QStringLiteral("http://old.example.org"));
        QCOMPARE(_client->config->getDecryptedPassword(), QStringLiteral("old secret"));
        QVERIFY(!_account->hasRepository());
    }

    void logOutKeepsTheAddressAndForgetsTheServer()
    {
        write(serverFolder("Remote") + "/r.md", "remote");
        logIn();
        QCOMPARE(_account->serverWorkspaces(), QStringList{"Remote"});
        // Read before logging out, because logOut() clears the stored token and the test still
        // needs it to ask the server about that session.
        const QString token = _client->config->getConfig().token;
        // A second session of the same user, there to show that logging out ends one session and
        // not every session of the user.
        const QString otherSession = _server->login(email, password).token;
        // Establishes that the token works now, so the later 401 can be put down to the logout.
        QCOMPARE(statusWith(token), 200);
        CapturedOutput output;
        // Not awaited: the account's own state is checked right away, while the end of the session
        // on the server is polled for.
        _account->logOut();
        QVERIFY(!_client->auth.isLoggedIn());
        // The server ends that session, and only that one.
        QTRY_COMPARE(statusWith(token), 401);
        QCOMPARE(statusWith(otherSession), 200);
        QVERIFY(!output.soFar().contains(token));
        const AppConfig stored = _client->config->getConfig();
        QCOMPARE(stored.email, email);
        QCOMPARE(stored.serverUrl, _server->url());
        QVERIFY(stored.token.isEmpty() && stored.repoId.isEmpty());
        QVERIFY(_client->config->getDecryptedPassword().isEmpty());
        QVERIFY(_account->serverWorkspaces().isEmpty() && _account->syncedWorkspaces().isEmpty());
        QVERIFY(!_account->hasRepository());
        // A page opened now shows no workspace section and asks the server nothing.
        awaitTask(_account->reload());
        QVERIFY(_account->serverWorkspaces().isEmpty());
    }

    // Logging out never waits for the server: one that is gone is printed, and the account here is logged out all the same.
    void logOutWithoutTheServer()
    {
        logIn();
        const QString token = _client->config->getConfig().token;
        // Stopped after the login and before the logout, so the account has a session to end but
        // nobody to tell.
        _server->stop();
        CapturedOutput output;
        _account->logOut();
        QVERIFY(!_account->hasRepository());
        QVERIFY(_client->config->getConfig().token.isEmpty());
        QVERIFY(!_client->auth.isLoggedIn());
        // The failure is known only after logOut() has returned, so the message is waited for,
        // unlike the local state above.
        QTRY_VERIFY(output.soFar().contains("Logout on the server failed"));
        QVERIFY(!output.soFar().contains(token));
    }

    void uploadedWorkspaceIsSyncedUntilRemovedFromTheServer()
    {
        write(_client->workspace("Alpha") + "/notes/a.md", "alpha");
        logIn();
        // Created after the login, so the signals of the login's own listing are not counted.
        QSignalSpy changes(_account.get(), &SyncAccount::workspacesChanged);
        awaitTask(_account->upload("Alpha"));
        QVERIFY(changes.count() >= 2); // busy, then done
        // Looks at the server's disk, which shows that the content arrived and not just that the
        // account lists it.
        QCOMPARE(contentOf(serverFolder("Alpha") + "/notes/a.md"), QByteArray("alpha"));
        QCOMPARE(_account->placeOf("Alpha"), SyncAccount::Place::both);
        QVERIFY(_client->config->getSyncedWorkspaces().contains("Alpha"));

        awaitTask(_account->removeFromServer("Alpha"));
        QVERIFY(!QFileInfo::exists(serverFolder("Alpha")));
        QCOMPARE(_account->placeOf("Alpha"), SyncAccount::Place::local);
        // Removal from the server also takes the workspace off the stored list, whereas
        // forgetLocal() leaves it there.
        QVERIFY(!_client->config->getSyncedWorkspaces().contains("Alpha"));
        QVERIFY(!_account->syncedWorkspaces().contains("Alpha"));
        // The folder here stays.
        QVERIFY(QFile::exists(_client->app() + "/Alpha/notes/a.md"));
    }

    void downloadedWorkspaceBecomesLocalAndSynced()
    {
        write(serverFolder("Remote") + "/plan.md", "plan");
        logIn();
        awaitTask(_account->download("Remote"));
        QCOMPARE(contentOf(_client->app() + "/Remote/plan.md"), QByteArray("plan"));
        QCOMPARE(_account->placeOf("Remote"), SyncAccount::Place::both);
        QVERIFY(_account->syncedWorkspaces().contains("Remote"));
        QVERIFY(_client->config->getSyncedWorkspaces().contains("Remote"));

        // Its folder removed from this computer, it is on the server only; the stored list keeps it.
        _account->forgetLocal("Remote");
        // The test deletes no folder itself; the new place follows from the forgetLocal() call.
        QCOMPARE(_account->placeOf("Remote"), SyncAccount::Place::server);
        QVERIFY(_client->config->getSyncedWorkspaces().contains("Remote"));
    }

    void actionsFailWithWhyWhenLoggedOut()
    {
        // Alpha does exist here, so its upload fails for want of a login and not for want of a
        // folder.
        write(_client->workspace("Alpha") + "/a.md", "alpha");
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(_account->upload("Alpha")));
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(_account->download("Remote")));
        // A failed action has to end the busy state as well, or the account would go on looking
        // occupied.
        QVERIFY(!_account->isBusy());
        QVERIFY(_client->config->getSyncedWorkspaces().isEmpty());
    }
};

// Provides an application object without a GUI; its event loop is what the network replies and
// signal waits in these tests run on.
QTEST_GUILESS_MAIN(TestSyncAccount)
#include "tst_SyncAccount.moc"
