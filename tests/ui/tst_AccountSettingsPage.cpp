// The account and sync page in the real window, against the real reference server: the form,
// the login and logout, and the workspace table's actions.
#include "ui/settings/AccountSettingsPage.h"

#include "AwaitTask.h"
#include "CannedHttpServer.h"
#include "CapturedOutput.h"
#include "DrawnContrast.h"
#include "FileBytes.h"
#include "PanelFixture.h"
#include "ReferenceServer.h"
#include "ui/shell/Nimbrel.h"
#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/sync/AuthService.h"
#include "core/sync/FileSyncService.h"
#include "core/sync/SyncAccount.h"
#include "core/util/Detached.h"
#include "ui/widgets/BoolDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QtTest>

namespace {
// The one user known to the server: added in initTestCase and typed into the form by the tests.
const QString email = QStringLiteral("ann@example.org");
const QString password = QStringLiteral("correct horse");

// A server slow to answer: holds every connection until released, then passes it on to the
// real one.
class HoldingProxy : public QObject {
public:
    // The target URL must carry an explicit port, as only the port is kept; the connections go to
    // the local host.
    explicit HoldingProxy(const QString &target) : _port(quint16(QUrl(target).port()))
    {
        // Port 0 lets the system choose a free port, which url() then reads back from the
        // listener.
        _listener.listen(QHostAddress::LocalHost, 0);
        connect(&_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = _listener.nextPendingConnection()) {
                // The proxy takes the socket over from the listener. While it is held nobody reads
                // from it, so the request waits in its buffer until pass().
                client->setParent(this);
                if (_held)
                    _waiting << client;
                else
                    pass(client);
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_listener.serverPort()); }
    qsizetype waiting() const { return _waiting.size(); }
    void release()
    {
        _held = false;
        // The list is emptied before the first socket is passed on, and with _held already false a
        // connection that comes later goes straight through.
        for (QTcpSocket *client : std::exchange(_waiting, {}))
            pass(client);
    }

private:
    // Joins the client to a new connection to the real server and copies bytes both ways as they
    // arrive. The upstream socket is a child of the client, so the two are destroyed together.
    void pass(QTcpSocket *client)
    {
        auto *upstream = new QTcpSocket(client);
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        // When either side closes, the other is closed too, after the bytes still waiting in it
        // are written. Without this the remaining side would stay open.
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        // This has to come before the write below: it opens the socket, which then buffers what is
        // written until the connection stands.
        upstream->connectToHost(QHostAddress::LocalHost, _port);
        // What the client sent while it was held.
        upstream->write(client->readAll());
    }

    QTcpServer _listener;
    quint16 _port;
    bool _held = true;
    QList<QTcpSocket *> _waiting;
};
} // namespace

// One server with its data folder serves the whole run, while init() and cleanup() build and tear
// down the program's services and window around each test and each data row. What a test puts on
// the server, such as the Alpha workspace, is therefore still there for the tests after it, but
// the local folders and the configuration start fresh.
class TestAccountSettingsPage : public QObject {
    Q_OBJECT
private:
    // Declared before the server, so it is destroyed after it: the process is stopped before its
    // folder is removed.
    QTemporaryDir _data;
    std::unique_ptr<ReferenceServer> _server;
    std::unique_ptr<PanelFixture> _fixture;
    std::unique_ptr<AuthService> _auth;
    std::unique_ptr<FileSyncService> _sync;
    std::unique_ptr<SyncAccount> _account;
    std::unique_ptr<Nimbrel> _root;
    // The page belongs to the root window; the QPointer turns null when the window, or a test,
    // deletes it.
    QPointer<AccountSettingsPage> _page;
    std::unique_ptr<QSignalSpy> _snacks;

    // Searches all descendants of the page by object name. The result is nullptr when there is no
    // such widget, and showPage() must have run first.
    template <typename T> T *child(const QString &name) const { return _page->findChild<T *>(name); }

    // Finds a table row by its workspaceName property, or nullptr. After an action that changes
    // the table, ask again instead of keeping the old pointer.
    QWidget *row(const QString &name) const
    {
        for (QWidget *row : _page->findChildren<QWidget *>(QStringLiteral("workspaceRow")))
            if (row->property("workspaceName").toString() == name)
                return row;
        return nullptr;
    }

    // Lays the page over the whole root window and raises it above its siblings, so that it is the
    // page that is seen. The folder removal it is given is the root window's own.
    void showPage()
    {
        _page = new AccountSettingsPage(*_account, *_auth, _fixture->files(),
                                        std::bind_front(&Nimbrel::removeWorkspaceFolder, _root.get()), _root.get());
        _page->setGeometry(_root->rect());
        _page->show();
        _page->raise();
    }

    // Types into the fields with key events, as a user would. Each field is cleared first, because
    // a second call in the same test would otherwise append to the old text; an empty argument
    // leaves its field blank.
    void fillForm(const QString &url, const QString &mail, const QString &secret)
    {
        for (const auto &[name, text] :
             {std::pair{QStringLiteral("serverUrlField"), url}, std::pair{QStringLiteral("emailField"), mail},
              std::pair{QStringLiteral("passwordField"), secret}}) {
            auto *field = child<QLineEdit>(name);
            field->clear();
            QTest::keyClicks(field, text);
        }
    }

    // The text of the newest snack bar request since init(), or an empty string when there was
    // none.
    QString lastSnack() const { return _snacks->isEmpty() ? QString() : _snacks->last().first().toString(); }

    // Needs a page shown by showPage(). The success message alone is not enough to go on: the
    // tests read the table's rows right after this, so it also waits until the workspace lists are
    // loaded.
    void logIn()
    {
        fillForm(_server->url(), email, password);
        QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton);
        QTRY_COMPARE(lastSnack(), QStringLiteral("Settings saved and login successful"));
        QTRY_VERIFY(!_page->isLoadingWorkspaces());
    }

private slots:
    // Runs once, before all tests. When the user can't be added or the server doesn't start, Qt
    // Test runs none of them.
    void initTestCase()
    {
        _server = std::make_unique<ReferenceServer>(_data.path());
        QVERIFY(_server->addUser(email, password.toUtf8()));
        QVERIFY(_server->start());
    }

    void init()
    {
        _fixture = std::make_unique<PanelFixture>();
        // The fixture has an AuthService and a sync client of its own; the tests use this separate
        // pair, which the account, the root window and the service locator share.
        _auth = std::make_unique<AuthService>();
        _sync = std::make_unique<FileSyncService>(_fixture->config(), *_auth, _fixture->files());
        serviceLocator().registerInstance<AuthService>(_auth.get());
        serviceLocator().registerInstance<FileSyncService>(_sync.get());
        _account = std::make_unique<SyncAccount>(_fixture->config(), *_auth, _fixture->files(), *_sync);
        serviceLocator().registerInstance<SyncAccount>(_account.get());
        // Points the file operations at this sync client; cleanup() has to take the pointer back
        // before the client is destroyed.
        _fixture->files().setWorkspaceSync(&_sync->workspaceSync());
        _root = std::make_unique<Nimbrel>(_fixture->files(), _fixture->config(), *_sync, _fixture->workspaces(),
                                          *_fixture->appTheme);
        _root->resize(1100, 800);
        _root->show();
        QVERIFY(QTest::qWaitForWindowExposed(_root.get()));
        // Made last, so messages from building and showing the window are not counted.
        _snacks = std::make_unique<QSignalSpy>(&_fixture->files(), &FileManager::snackBarRequested);
    }

    // Takes down in the reverse order of init(), and runs after a failed test too. The window goes
    // first, since it and its page refer to the services. The services leave the locator while
    // they still exist, the account goes before the sync client and login service it was built on,
    // and the fixture with the files and configuration goes last.
    void cleanup()
    {
        _snacks.reset();
        _root.reset();
        serviceLocator().unregister<AuthService>(_auth.get());
        serviceLocator().unregister<FileSyncService>(_sync.get());
        serviceLocator().unregister<SyncAccount>(_account.get());
        _account.reset();
        _fixture->files().setWorkspaceSync(nullptr);
        _sync.reset();
        _auth.reset();
        _fixture.reset();
    }

    // The short password has five characters, one below the minimum of six. An empty URL has two
    // meanings here, which the test tells apart by the expected message.
    void refusedFormSendsNothing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("message");
        QTest::newRow("no URL") << "" << email << password << "Please enter a server URL";
        QTest::newRow("no @") << "http://127.0.0.1:1"
                              << "ann.example.org" << password << "Please enter a valid email";
        QTest::newRow("short password") << "http://127.0.0.1:1" << email << "12345"
                                        << "Password must be at least 6 characters";
        QTest::newRow("wrong password") << "" << email << "wrong password"
                                        << "Login failed: Exception: Invalid email or password";
    }
    void refusedFormSendsNothing()
    {
        QFETCH(QString, url);
        QFETCH(QString, mail);
        QFETCH(QString, secret);
        QFETCH(QString, message);
        showPage();
        // The row that expects "Login failed" gets the running server's URL, as its form is valid
        // and the refusal has to come from a login attempt. The "no URL" row keeps its field
        // blank.
        fillForm(url.isEmpty() && message.startsWith("Login") ? _server->url() : url, mail, secret);
        QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton);
        QTRY_COMPARE(lastSnack(), message);
        QTRY_VERIFY(!_page->isLoading());
        // A refused login must leave no trace of a session: no token, no repository and no
        // workspace table.
        QVERIFY(_fixture->config().getConfig().token.isEmpty());
        QVERIFY(_fixture->config().getConfig().repoId.isEmpty());
        QVERIFY(!child<QWidget>("workspaceSection")->isVisible());
    }

    void loginThenUploadMakesAWorkspaceSynced()
    {
        // Made before the page is shown and logged in, so that the lists loaded at login contain
        // it.
        _fixture->makeWorkspace(QStringLiteral("Alpha"), {"notes.md"});
        showPage();
        logIn();

        // The account is stored, the password enciphered.
        const AppConfig stored = _fixture->config().getConfig();
        QCOMPARE(stored.email, email);
        QCOMPARE(stored.serverUrl, _server->url());
        QVERIFY(!stored.token.isEmpty() && !stored.repoId.isEmpty());
        // The typed password must not appear anywhere in the configuration file, yet the service
        // must be able to give it back unchanged.
        QVERIFY(!contentOf(_fixture->config().configFile()).contains(password.toUtf8()));
        QCOMPARE(_fixture->config().getDecryptedPassword(), password);

        QTRY_VERIFY(child<QWidget>("workspaceSection")->isVisible());
        QWidget *alpha = row(QStringLiteral("Alpha"));
        QVERIFY(alpha);
        QVERIFY(alpha->findChild<QLabel *>() != nullptr);
        QVERIFY(_account->localWorkspaces().contains("Alpha"));
        QTest::mouseClick(alpha->findChild<QToolButton *>("uploadButton"), Qt::LeftButton);
        // An upload waits for the disk at both ends, which a busy machine can make slow.
        QTRY_COMPARE_WITH_TIMEOUT(lastSnack(), QStringLiteral("Workspace uploaded successfully: Alpha"), 30000);
        // The row is looked up anew on each try, until it offers a sync button; that is how the
        // table shows that the workspace is now synced.
        QTRY_VERIFY(row(QStringLiteral("Alpha")) &&
                    row(QStringLiteral("Alpha"))->findChild<QToolButton *>("syncButton"));
        QVERIFY(_fixture->config().getSyncedWorkspaces().contains("Alpha"));
        // The server keeps the file under repos, the repository id and the workspace name. Calling
        // makeWorkspace without entries changes nothing in the existing folder and just returns
        // its path.
        QCOMPARE(contentOf(_data.path() + "/repos/" + stored.repoId + "/Alpha/notes.md"),
                 contentOf(_fixture->makeWorkspace("Alpha") + "/notes.md"));

        // Its sync button reports the outcome.
        QTest::mouseClick(row(QStringLiteral("Alpha"))->findChild<QToolButton *>("syncButton"), Qt::LeftButton);
        // The upload message was the last one until now, so this text can only come from the click
        // above.
        QTRY_COMPARE(lastSnack(), QStringLiteral("Workspace synced successfully: Alpha"));
    }

    void logoutForgetsTheSession()
    {
        showPage();
        logIn();
        QTest::mouseClick(child<QPushButton>("logoutButton"), Qt::LeftButton);
        // Compared at once, without waiting: the message, the cleared password and the forgotten
        // session must all be in place when the click returns, whether or not the server has
        // answered.
        QCOMPARE(lastSnack(), QStringLiteral("Logged out successfully"));
        QVERIFY(child<QLineEdit>("passwordField")->text().isEmpty());
        QCOMPARE(child<QLineEdit>("emailField")->text(), email);
        const AppConfig stored = _fixture->config().getConfig();
        QVERIFY(stored.token.isEmpty() && stored.repoId.isEmpty());
        // The address outlives the logout, in the form and in the configuration, while token and
        // repository id are cleared.
        QCOMPARE(stored.email, email);
        QVERIFY(!child<QWidget>("workspaceSection")->isVisible());
        QVERIFY(!_auth->isLoggedIn());
        // The server ends the session too; its answer reaches the app before the test moves on.
        QTRY_VERIFY(_server->output().contains("POST /api/auth/logout 204"));
    }

    void pingAsksTheServer()
    {
        showPage();
        fillForm(_server->url(), email, password);
        QTest::mouseClick(child<QPushButton>("pingButton"), Qt::LeftButton);
        // Only the first line of the message is fixed; the text after the line break is left open,
        // and is printed when the check fails.
        QTRY_VERIFY2(lastSnack().startsWith("Server is reachable\n"), qPrintable(lastSnack()));
        // The first ping must be over before the second click.
        QTRY_VERIFY(!_page->isPinging());
        fillForm(CannedHttpServer::deadUrl() + "/sync", email, password);
        QTest::mouseClick(child<QPushButton>("pingButton"), Qt::LeftButton);
        QTRY_VERIFY2(lastSnack().startsWith("Server is not reachable\n"), qPrintable(lastSnack()));
    }

    // Holds the login at the proxy, deletes the page while the request is under way, then lets the
    // answer through. The login has to be carried by the account, not by the page.
    void closingThePageDuringALoginIsSafe()
    {
        HoldingProxy slow(_server->url());
        showPage();
        fillForm(slow.url(), email, password);
        // Both spies watch the account, because the page will be gone when the signals come.
        QSignalSpy saved(_account.get(), &SyncAccount::accountChanged);
        QSignalSpy lists(_account.get(), &SyncAccount::workspacesChanged);
        QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton);
        // Once the proxy holds the connection the login is truly under way, so the deletion below
        // falls in the middle of it.
        QTRY_COMPARE(slow.waiting(), 1);
        QVERIFY(_page->isLoading());
        // As closing the settings does, while the server has not answered yet.
        delete _page;
        // Counted after the page is gone, so that any later message shows up as a difference.
        const qsizetype snacks = _snacks->count();
        CapturedOutput output;
        slow.release();

        // The login still goes through, and the account is saved with no page to show it.
        QTRY_COMPARE(saved.count(), 1);
        // The login is followed by loading the lists; waiting for that to end too lets a late
        // failure show before the checks below.
        QTRY_VERIFY(lists.count() >= 2 && !_account->isBusy());
        // Time for a snack bar or an error line that must not come.
        QTest::qWait(100);
        // The proxy's address is stored, not the real server's, because it is what the form held.
        QCOMPARE(_fixture->config().getConfig().serverUrl, slow.url());
        QVERIFY(!_fixture->config().getConfig().token.isEmpty());
        QCOMPARE(_snacks->count(), snacks);
        for (const QString &line : output.lines())
            QVERIFY2(!line.startsWith("Unhandled error"), qPrintable(line));
    }

    void configFolderRowCannotBeActedOn()
    {
        _fixture->makeWorkspace(QStringLiteral("Work"));
        showPage();
        logIn();
        QWidget *config = row(QStringLiteral(".config"));
        QVERIFY(config);
        const QList<QToolButton *> buttons = config->findChildren<QToolButton *>();
        // With no buttons the loop below would check nothing and still pass.
        QVERIFY(!buttons.isEmpty());
        for (QToolButton *button : buttons) {
            QVERIFY(!button->isEnabled());
            QVERIFY(button->toolTip().startsWith("Cannot "));
        }

        // They look it: dimmed beside the same button of a local workspace, and the pointer over
        // them changes nothing.
        auto *disabled = config->findChild<QToolButton *>(QStringLiteral("moreButton"));
        // An ordinary workspace gives the enabled button to compare with, drawn in the same table
        // and style.
        auto *enabled = row(QStringLiteral("Work"))->findChild<QToolButton *>(QStringLiteral("moreButton"));
        QVERIFY(enabled && enabled->isEnabled());
        // Once the table has settled into its layout.
        QSize size;
        // The lambda runs on each try and passes only when both buttons have the size seen on the
        // try before. The first try always fails, as size is still empty: if it sees 24x24 it
        // stores that, and the second passes if both buttons are still 24x24.
        QTRY_VERIFY([&] {
            const bool settled = !size.isEmpty() && disabled->size() == size && enabled->size() == size;
            size = disabled->size();
            return settled;
        }());
        const auto ink = [](QToolButton *button) { return drawnContrast(button->grab().toImage(), button->rect()); };
        // Compares only the contrast above 1, and the disabled button must have less than half of
        // it. With 7 for the enabled button, half of 6 is 3, so the disabled one must stay below
        // 4.
        QVERIFY2(ink(disabled) - 1 < (ink(enabled) - 1) / 2,
                 qPrintable(QStringLiteral("%1 beside %2").arg(ink(disabled)).arg(ink(enabled))));
        // Taken before the pointer moves; the picture after the move must be identical to it.
        const QImage resting = disabled->grab().toImage();
        QTest::mouseMove(disabled, disabled->rect().center());
        // Time for a hover look that must not show.
        QTest::qWait(50);
        QCOMPARE(disabled->grab().toImage(), resting);
    }

    void removeLocalAsksAndNamesTheFolder()
    {
        const QString folder = _fixture->makeWorkspace(QStringLiteral("Work"), {"keep.md"});
        _fixture->makeWorkspace(QStringLiteral("Work2"), {"other.md"});
        showPage();
        logIn();
        // Started detached because the removal waits for an answer to its question, and it is this
        // test that has to find the dialog and give it.
        runDetached(_page->removeLocalWorkspace(QStringLiteral("Work")), QStringLiteral("test"));
        BoolDialog *question = nullptr;
        // The dialog is looked for under the root window, and the assignment inside the check
        // keeps the pointer once it appears.
        QTRY_VERIFY((question = _root->findChild<BoolDialog *>()) != nullptr);
        QStringList texts;
        for (QLabel *label : question->findChildren<QLabel *>())
            texts << label->text();
        // The question must show the full path in the platform's notation, so the user sees which
        // folder is meant.
        QVERIFY2(texts.join(' ').contains(QDir::toNativeSeparators(folder)), qPrintable(texts.join(' ')));
        QTest::mouseClick(question->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
        // Time for a removal that must not come.
        QTest::qWait(100);
        // After Cancel both the file on disk and the account's list of local workspaces must be as
        // before.
        QVERIFY(QFile::exists(folder + "/keep.md"));
        QVERIFY(_account->localWorkspaces().contains("Work"));
    }

    void serverOnlyWorkspaceDownloads()
    {
        // Another computer put it there.
        const QString repo = [&] {
            // Logs in directly over HTTP, past the program, just to learn the repository id that
            // names the user's folder on the server.
            auto session = _server->login(email, password);
            return session.repositoryId;
        }();
        QVERIFY(!repo.isEmpty());
        // Written straight into the server's data folder, and before the page logs in, so that the
        // list fetched at login already names Remote.
        PanelFixture::make(_data.path() + "/repos/" + repo + "/Remote/plan.md");
        showPage();
        logIn();
        QWidget *remote = row(QStringLiteral("Remote"));
        QVERIFY(remote);
        QTest::mouseClick(remote->findChild<QToolButton *>("downloadButton"), Qt::LeftButton);
        QTRY_COMPARE(lastSnack(), QStringLiteral("Workspace downloaded successfully: Remote"));
        QVERIFY(QFile::exists(_fixture->files().appFolder() + "/Remote/plan.md"));
        // A download also makes the workspace a synced one, as an upload does.
        QVERIFY(_fixture->config().getSyncedWorkspaces().contains("Remote"));
    }
};

// Provides main() with a QApplication and runs the private slots in the order they are declared.
QTEST_MAIN(TestAccountSettingsPage)
#include "tst_AccountSettingsPage.moc"
