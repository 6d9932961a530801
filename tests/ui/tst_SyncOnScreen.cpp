// What the window says about sync, in the real window against the real reference server: the
// header's chip as the server goes away and comes back or refuses a change, the snack bars that
// name a change that did not reach the server, and the tree after a conflict.
#include "AwaitTask.h"
#include "FileBytes.h"
#include "PanelFixture.h"
#include "ReferenceServer.h"
#include "SyncClient.h"
#include "ui/panels/FileTreeModel.h"
#include "ui/panels/FileTreeView.h"
#include "ui/panels/WorkspacePanel.h"
#include "ui/panels/WorkspaceSyncStatus.h"
#include "ui/shell/Nimbrel.h"
#include "core/storage/FileManager.h"
#include "core/sync/AuthService.h"
#include "core/sync/FileSyncService.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
const QString email = QStringLiteral("ann@example.org");
const QString password = QStringLiteral("correct horse");
const QString garden = QStringLiteral("Garden");
constexpr int kRetryWaitMs = 30000; // the queue tries again after 1, 2, 4, ... seconds
} // namespace

class TestSyncOnScreen : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> _data;
    std::unique_ptr<ReferenceServer> _server;
    std::unique_ptr<PanelFixture> _fixture;
    std::unique_ptr<AuthService> _auth;
    std::unique_ptr<FileSyncService> _sync;
    std::unique_ptr<Nimbrel> _root;
    std::unique_ptr<QSignalSpy> _snacks;
    QString _folder;

    SyncStatusChip *chip() const { return _root->findChild<SyncStatusChip *>(QStringLiteral("syncStatusChip")); }

    // The messages of the snack bars asked for so far that are errors (red).
    QStringList redSnacks() const
    {
        QStringList messages;
        for (const QList<QVariant> &snack : *_snacks)
            if (snack.at(1).toBool())
                messages << snack.at(0).toString();
        return messages;
    }

    // The server (with extra options), the app logged in to it, and the synced workspace Garden
    // holding the given files, sent whole and open in the window.
    void startApp(const QStringList &files, const QStringList &serverOptions = {})
    {
        _data = std::make_unique<QTemporaryDir>();
        _server = std::make_unique<ReferenceServer>(_data->path());
        QVERIFY(_server->addUser(email, password.toUtf8()));
        QVERIFY(_server->start(serverOptions));
        _fixture = std::make_unique<PanelFixture>();
        _auth = std::make_unique<AuthService>();
        _sync = std::make_unique<FileSyncService>(_fixture->config(), *_auth, _fixture->files());
        serviceLocator().registerInstance<AuthService>(_auth.get());
        serviceLocator().registerInstance<FileSyncService>(_sync.get());
        _fixture->files().setWorkspaceSync(&_sync->workspaceSync());
        const LoginResponse login = awaitTask(_auth->login(email, password, _server->url()));
        _fixture->config().setAccountSettings(email, password, login.user.repositoryId, _server->url(), login.token);

        _folder = _fixture->makeWorkspace(garden, files);
        _fixture->config().addSyncedWorkspace(garden);
        awaitTask(_sync->syncWorkspace(garden));

        _root = std::make_unique<Nimbrel>(_fixture->files(), _fixture->config(), *_sync, _fixture->workspaces(),
                                          *_fixture->appTheme);
        _root->resize(1100, 700);
        _root->show();
        QVERIFY(QTest::qWaitForWindowExposed(_root.get()));
        _root->workspacePanel()->loadWorkSpaceFolders(_folder);
        _snacks = std::make_unique<QSignalSpy>(&_fixture->files(), &FileManager::snackBarRequested);
        QTRY_COMPARE(chip()->text(), QStringLiteral("Synced"));
        QCOMPARE(chip()->colour(), WorkspaceSyncStatus::kGreen);
    }

    void save(const QString &name, const QByteArray &text)
    {
        awaitTask(_fixture->files().saveFile(_folder + u'/' + name, QString::fromUtf8(text)));
    }

    QString onServer(const QString &name) const
    {
        const QString repo = _fixture->config().getConfig().repoId;
        return _data->path() + QStringLiteral("/repos/") + repo + u'/' + garden + u'/' + name;
    }

private slots:
    void cleanup()
    {
        _snacks.reset();
        _root.reset();
        serviceLocator().unregister<AuthService>(_auth.get());
        serviceLocator().unregister<FileSyncService>(_sync.get());
        if (_fixture)
            _fixture->files().setWorkspaceSync(nullptr);
        _sync.reset();
        _auth.reset();
        _fixture.reset();
        _server.reset();
        _data.reset();
    }

    // Saves made while the server is away wait, counted on an amber chip, with one message for
    // the lot; when it is back they go and the chip turns green.
    void offlineSavesWaitAndGoWhenTheServerIsBack()
    {
        startApp({QStringLiteral("notes.md")});
        _server->stop();

        save(QStringLiteral("notes.md"), "written offline");
        QTRY_COMPARE_WITH_TIMEOUT(chip()->text(), QStringLiteral("Offline — 1 change waiting"), kRetryWaitMs);
        QCOMPARE(chip()->colour(), WorkspaceSyncStatus::kAmber);
        save(QStringLiteral("ideas.md"), "also offline");
        QTRY_COMPARE_WITH_TIMEOUT(chip()->text(), QStringLiteral("Offline — 2 changes waiting"), kRetryWaitMs);
        QVERIFY(chip()->toolTip().startsWith(QStringLiteral("The server cannot be reached")));
        // Retries keep it offline; nothing claims a change was lost, and one message says it all.
        QCOMPARE(redSnacks(),
                 QStringList{QStringLiteral("Garden is offline: changes are kept and sent when the server is back")});
        // The panel's usual width has room for the whole of it.
        QTRY_COMPARE(chip()->shownText(), chip()->text());
        window()->grab().save(QStringLiteral("/tmp/nimbrel-chip-offline.png"));

        QVERIFY(_server->start());
        AppConfig stored = _fixture->config().getConfig();
        stored.serverUrl = _server->url(); // a new port
        _fixture->config().saveConfig(stored);
        QTRY_COMPARE_WITH_TIMEOUT(chip()->text(), QStringLiteral("Synced"), kRetryWaitMs);
        QCOMPARE(chip()->colour(), WorkspaceSyncStatus::kGreen);
        QCOMPARE(contentOf(onServer(QStringLiteral("notes.md"))), QByteArray("written offline"));
        QCOMPARE(contentOf(onServer(QStringLiteral("ideas.md"))), QByteArray("also offline"));
        QCOMPARE(redSnacks().size(), 1);
    }

    // A change the server refuses for good turns the chip red and names the file; the next
    // change that gets through turns it green again.
    void refusedChangeIsNamedAndFails()
    {
        startApp({QStringLiteral("notes.md")}, {QStringLiteral("--user-quota"), QStringLiteral("4096")});
        save(QStringLiteral("big.md"), QByteArray(20000, 'x'));
        QTRY_VERIFY_WITH_TIMEOUT(chip()->text().startsWith(QStringLiteral("Sync failed: ")), kRetryWaitMs);
        QCOMPARE(chip()->colour(), WorkspaceSyncStatus::kRed);
        QCOMPARE(chip()->toolTip(), chip()->text());
        const QStringList red = redSnacks();
        QCOMPARE(red.size(), 1);
        QVERIFY2(red.first().startsWith(QStringLiteral("big.md was not synced: ")), qPrintable(red.first()));
        QVERIFY(red.first().size() > QStringLiteral("big.md was not synced: ").size());
        QVERIFY(!QFileInfo::exists(onServer(QStringLiteral("big.md"))));

        save(QStringLiteral("notes.md"), "small");
        QTRY_COMPARE_WITH_TIMEOUT(chip()->text(), QStringLiteral("Synced"), kRetryWaitMs);
        QCOMPARE(contentOf(onServer(QStringLiteral("notes.md"))), QByteArray("small"));
    }

    // A save that lands once another workspace is open (an editor's delayed save, a paste that
    // took its time) goes to the workspace holding the file, not to the one on screen.
    void aSaveGoesToItsOwnWorkspaceWhileAnotherIsOpen()
    {
        startApp({QStringLiteral("notes.md")});
        const QString shed = _fixture->makeWorkspace(QStringLiteral("Shed"), {QStringLiteral("tools.md")});
        _fixture->config().addSyncedWorkspace(QStringLiteral("Shed"));
        awaitTask(_sync->syncWorkspace(QStringLiteral("Shed")));
        _root->workspacePanel()->loadWorkSpaceFolders(shed);
        QTRY_COMPARE(chip()->text(), QStringLiteral("Synced"));

        save(QStringLiteral("notes.md"), "written while Shed is open");
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(onServer(QStringLiteral("notes.md"))),
                                  QByteArray("written while Shed is open"), kRetryWaitMs);
        awaitTask(_sync->waitUntilSettled(garden));
        const QString shedOnServer =
            _data->path() + QStringLiteral("/repos/") + _fixture->config().getConfig().repoId + QStringLiteral("/Shed");
        QCOMPARE(QDir(shedOnServer).entryList(QDir::Files), QStringList{QStringLiteral("tools.md")});
        QVERIFY(redSnacks().isEmpty());
    }

    // One save that meets an edit made on another computer: both versions are kept, and the
    // tree shows the copy.
    void conflictCopyShowsInTheTree()
    {
        startApp({QStringLiteral("plan.md")});
        {
            SyncClient elsewhere;
            serviceLocator().registerInstance<AppConfigService>(&_fixture->config());
            elsewhere.logIn(_server->url(), email, password);
            elsewhere.config->setSyncedWorkspaces({garden});
            awaitTask(elsewhere.sync->downloadWorkspace(garden));
            awaitTask(elsewhere.files.saveFile(elsewhere.app() + u'/' + garden + QStringLiteral("/plan.md"),
                                               QStringLiteral("edited elsewhere")));
            awaitTask(elsewhere.sync->syncWorkspace(garden));
            QCOMPARE(contentOf(onServer(QStringLiteral("plan.md"))), QByteArray("edited elsewhere"));
        }
        serviceLocator().registerInstance<AppConfigService>(&_fixture->config());

        save(QStringLiteral("plan.md"), "edited here");
        QTRY_COMPARE_WITH_TIMEOUT(QDir(_folder).entryList({QStringLiteral("plan (conflict *).md")}, QDir::Files).size(),
                                  1, kRetryWaitMs);
        const QString copy =
            _folder + u'/' + QDir(_folder).entryList({QStringLiteral("plan (conflict *).md")}, QDir::Files).first();
        FileTreeModel *model = _root->workspacePanel()->body()->tree()->treeModel();
        QTRY_VERIFY_WITH_TIMEOUT(model->indexForPath(copy).isValid(), 5000);
        QVERIFY(model->indexForPath(_folder + QStringLiteral("/plan.md")).isValid());
        QTRY_COMPARE_WITH_TIMEOUT(chip()->text(), QStringLiteral("Synced"), kRetryWaitMs);
        QCOMPARE(contentOf(copy), QByteArray("edited here"));
    }

private:
    QWidget *window() const { return _root.get(); }
};

QTEST_MAIN(TestSyncOnScreen)
#include "tst_SyncOnScreen.moc"
