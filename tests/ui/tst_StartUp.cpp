/*
 * Runs the built program as a child process inside a temporary home folder, then judges it by its
 * exit, its printed output and the files it leaves. The binary's path comes from NIMBREL_APP_BIN,
 * and init stops a test when that is missing. One temporary home serves the whole run, so init
 * empties it before each test. A test then plants any file it needs before starting the program,
 * because the checks are about what start-up does with what it finds.
 */
#include "core/theme/ThemeModel.h"
#include "core/util/AtomicFile.h"

#include "ChildProcess.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// The real program started as a new user would, with a home folder of its own.
class TestStartUp : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QString documents() const { return home.path() + QStringLiteral("/Documents"); }
    QString configFolder() const { return documents() + QStringLiteral("/nimbrel/.config"); }
    QString configFile() const { return configFolder() + QStringLiteral("/config.json"); }

    // Starts the app; it quits by itself after drawing its first frame.
    std::unique_ptr<QProcess> startApp(bool exitAfterFirstFrame = true)
    {
        auto process = std::make_unique<ChildProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        // Qt on Linux looks under this folder for a user-dirs.dirs file that can move Documents.
        // Keeping it inside the temporary home stops the developer's own settings from sending the
        // program somewhere other than documents().
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (exitAfterFirstFrame)
            env.insert(QStringLiteral("NIMBREL_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
        process->setProcessEnvironment(env);
        // Error output joins standard output, so one readAll() finds a message whichever stream
        // carried it.
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(qEnvironmentVariable("NIMBREL_APP_BIN"), {});
        return process;
    }

    void runToFirstFrame()
    {
        auto app = startApp();
        // This is also false when the program could not be started at all, so a wrong
        // NIMBREL_APP_BIN ends here too.
        QVERIFY2(app->waitForFinished(60000), "the app did not draw its first frame");
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
    }

private slots:
    void init()
    {
        QVERIFY(!qEnvironmentVariable("NIMBREL_APP_BIN").isEmpty());
        QVERIFY(home.isValid());
        // Removing the contents takes the folder itself away as well, hence the mkpath that
        // follows.
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
    }

    void firstStartWritesDefaultsAndBuiltInThemes()
    {
        runToFirstFrame();
        // Compared byte for byte: a new setting, another key order or added spacing in the written
        // file needs a change here.
        QCOMPARE(readWholeFile(configFile()),
                 QByteArray(R"({"selectedTheme":"Dark","workspacePaths":[],"serverUrl":"","email":"","fileshash":"",)"
                            R"("repoId":"","token":"","syncedWorkspaces":[],"showConfigFiles":false})"));
        QCOMPARE(readWholeFile(configFolder() + QStringLiteral("/themes/Dark/theme.json")),
                 ThemeModel::dark().toJsonString());
        QCOMPARE(readWholeFile(configFolder() + QStringLiteral("/themes/Light/theme.json")),
                 ThemeModel::light().toJsonString());
        // The application folder holds only the program's own configuration folder.
        QCOMPARE(QDir(documents() + QStringLiteral("/nimbrel"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral(".config")});
    }

    void unreadableConfigIsKeptAndDefaultsUsed_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The first two rows ask for Light, so finding Dark afterwards shows that the damaged
        // file's choice was not used.
        QTest::newRow("not JSON") << QByteArray("{\"selectedTheme\":\"Light\",");
        QTest::newRow("wrong type") << QByteArray(R"({"selectedTheme":"Light","showConfigFiles":"yes"})");
        QTest::newRow("no selected theme") << QByteArray(R"({"email":"a@b.c"})");
    }
    void unreadableConfigIsKeptAndDefaultsUsed()
    {
        QFETCH(QByteArray, content);
        writeFileAtomically(configFile(), content);
        runToFirstFrame();
        const QStringList backups =
            QDir(configFolder()).entryList({QStringLiteral("config.json.corrupt-*")}, QDir::Files);
        // Checked before first() below, which needs a list that is not empty.
        QCOMPARE(backups.size(), 1);
        QCOMPARE(readWholeFile(configFolder() + u'/' + backups.first()), content);
        QVERIFY(readWholeFile(configFile()).startsWith(R"({"selectedTheme":"Dark",)"));
    }

    // A file where start-up needs a folder: the app must end in a window that names the step,
    // the path and the error, never run on without one.
    void blockedThemesEndInAFailureWindow_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QString>("failedPath");
        QTest::newRow("themes folder") << QStringLiteral("themes") << QStringLiteral("themes");
        // The path reported can be the parent of the blocked one: here themes/Dark is the file,
        // yet the message must name themes.
        QTest::newRow("built-in theme folder") << QStringLiteral("themes/Dark") << QStringLiteral("themes");
        QTest::newRow("configuration folder") << QString() << QStringLiteral("themes");
    }
    void blockedThemesEndInAFailureWindow()
    {
        QFETCH(QString, blocked);
        QFETCH(QString, failedPath);
        const QString blocker = blocked.isEmpty() ? configFolder() : configFolder() + u'/' + blocked;
        writeFileAtomically(blocker, "not a folder");

        auto app = startApp();
        QVERIFY2(app->waitForFinished(30000), "the app neither showed a window nor exited");
        const QString output = QString::fromUtf8(app->readAll());
        // Exit code 0 is the first frame of a window drawn; without one the exit code is not 0.
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
        const QString where = QDir::toNativeSeparators(configFolder() + u'/' + failedPath);
        QVERIFY2(output.contains(QStringLiteral("Start-up failed: Preparing the themes at %1: ").arg(where)),
                 qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("Cannot create directory: ")), qPrintable(output));
        // The file in the way may be the user's, so start-up must not delete or replace it.
        QCOMPARE(readWholeFile(blocker), QByteArray("not a folder"));
    }

    void documentsThatIsAFileShowsTheStorageScreen()
    {
        writeFileAtomically(documents(), "not a folder");
        auto app = startApp(false);
        QVERIFY(app->waitForStarted());
        QByteArray output;
        // Each readAll() empties the buffer and the macro evaluates this repeatedly, so the pieces
        // are gathered in output; the text may also arrive split between two reads.
        QTRY_VERIFY_WITH_TIMEOUT((output += app->readAll()).contains("Storage unavailable"), 30000);
        app->kill();
        // Once the process has ended it can no longer touch the file checked below.
        app->waitForFinished();
        QVERIFY(QFileInfo(documents()).isFile());
        QCOMPARE(readWholeFile(documents()), QByteArray("not a folder"));
    }
};

QTEST_GUILESS_MAIN(TestStartUp)
#include "tst_StartUp.moc"
