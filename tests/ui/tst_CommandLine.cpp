/*
 * Starts the built application as a child process and checks what it prints, how it exits and
 * which workspaces it saves. Every child gets an environment whose home, configuration and runtime
 * folders lie in two temporary directories shared by the whole run. The option rows wait for the
 * process to end, while the hand-over test keeps a first process alive and lets a second one pass
 * it a path. Slots run in the order they are declared, and the option rows must come first: they
 * require that no application folder exists in that home yet.
 */
#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"

#include "ChildProcess.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The real program started from the shell, with a home and a runtime folder of its own.
class TestCommandLine : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    QTemporaryDir runtime;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    std::unique_ptr<QProcess> startApp(const QStringList &arguments, const QString &workingFolder = {})
    {
        auto process = std::make_unique<ChildProcess>();
        process->setProcessEnvironment(environment());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setWorkingDirectory(workingFolder);
        process->start(qEnvironmentVariable("NIMBREL_APP_BIN"), arguments);
        return process;
    }

    // Everything the process printed so far waits in output; true once it holds text.
    static bool waitForOutput(QProcess &process, QByteArray &output, const QByteArray &text)
    {
        // The caller's buffer keeps growing across calls, so a later wait also matches text that
        // had already been read by an earlier one.
        return QTest::qWaitFor(
            [&] {
                output += process.readAll();
                return output.contains(text);
            },
            60000);
    }

    // Builds a new FileManager and service on each call, so a polling caller does not look at
    // state kept from an earlier read.
    QStringList importedWorkspaces()
    {
        FileManager files(home.path() + QStringLiteral("/Documents"));
        QCoro::waitFor(files.initialize());
        return AppConfigService(files).getImportedWorkspacePaths();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("NIMBREL_APP_BIN").isEmpty());
        QVERIFY(home.isValid() && runtime.isValid());
        // The XDG rules want the runtime folder open to its owner alone, which is mode 0700.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void printsAndExits_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");
        // Anchored at both ends, so a line before or after the version fails the row; the help
        // pattern fixes only the first line.
        QTest::newRow("version") << QStringLiteral("--version") << QStringLiteral("^Nimbrel \\d+\\.\\d+\\.\\d+\n$");
        QTest::newRow("help") << QStringLiteral("--help")
                              << QStringLiteral("^Usage: \\S+ \\[options\\] \\[PATH\\.\\.\\.\\]\n");
    }
    void printsAndExits()
    {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        // No display at all: the text needs none.
        auto app = std::make_unique<ChildProcess>();
        QProcessEnvironment env = environment();
        // Takes back the offscreen platform set by environment() as well as any display inherited
        // from the system.
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        app->setProcessEnvironment(env);
        app->start(qEnvironmentVariable("NIMBREL_APP_BIN"), {option});
        QVERIFY(app->waitForFinished(30000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
        const QString output = QString::fromUtf8(app->readAll());
        QVERIFY2(QRegularExpression(expected).match(output).hasMatch(), qPrintable(output));
        // Printing its text starts nothing: not even the application folder is made.
        QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/Documents/nimbrel")));
    }

    void aLaterStartHandsItsPathToTheRunningWindow()
    {
        QTemporaryDir outside;
        const QString today = outside.path() + QStringLiteral("/some/folder/today.md");
        const QString archive = outside.path() + QStringLiteral("/archive");
        QDir().mkpath(QFileInfo(today).path());
        QDir().mkpath(archive);
        QFile file(today);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# Today\n");
        file.close();

        // Waiting for this message makes sure the first process is up and has taken its path
        // before the second one starts.
        auto first = startApp({today});
        QByteArray firstOutput;
        QVERIFY2(waitForOutput(*first, firstOutput, "Opening " + today.toUtf8()), firstOutput.constData());

        // A path relative to the later start's own working folder.
        auto later = startApp({QStringLiteral("archive")}, outside.path());
        QVERIFY(later->waitForFinished(30000));
        QCOMPARE(later->exitCode(), 0);

        QVERIFY2(waitForOutput(*first, firstOutput, "Opening " + archive.toUtf8()), firstOutput.constData());
        QCOMPARE(first->state(), QProcess::Running);
        // A file adds its parent folder and a folder adds itself, in the order opened. The list
        // may be saved after the message is printed, so it is polled.
        QTRY_COMPARE_WITH_TIMEOUT(importedWorkspaces(), (QStringList{QFileInfo(today).path(), archive}), 30000);
        first->kill();
        first->waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
