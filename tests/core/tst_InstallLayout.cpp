/*
 * Installs the built program once into a temporary stage and then inspects the result. The install
 * in initTestCase() comes first, and the other tests only read what it left under usr(): files
 * present, icon sizes, desktop metadata and a start of the program. Outside programs go through
 * run(), which hands back their output for the failure message and their exit code through a
 * pointer.
 */
#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The install rules run on the real build into a staging folder, as a packager would, and the
// desktop's own validators judge what they lay out.
class TestInstallLayout : public QObject {
    Q_OBJECT

    QTemporaryDir stage;
    QString usr() const { return stage.path() + QStringLiteral("/usr"); }

    // Standard error is merged into the returned text, so a failing check can show the program's
    // own complaint. A crash gives -1, because the exit code of a crashed process means nothing
    // and might be 0.
    static QString run(const QString &program, const QStringList &arguments, int *exitCode,
                       const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        ChildProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(120000))
            return QStringLiteral("did not finish");
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromUtf8(process.readAll());
    }

private slots:
    void initTestCase()
    {
        const QString build = qEnvironmentVariable("NIMBREL_BUILD_DIR");
        // Without the build folder there is nothing to install. A failure in initTestCase() makes
        // Qt Test skip the remaining tests, so none of them looks at an empty stage.
        QVERIFY(!build.isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of the prefix: with --prefix /usr, bin/nimbrel lands in
        // <stage>/usr/bin/nimbrel. The system's own /usr is not touched, and usr() points at the
        // staged one.
        env.insert(QStringLiteral("DESTDIR"), stage.path());
        int exitCode = 0;
        const QString output =
            run(QStringLiteral("cmake"), {QStringLiteral("--install"), build, QStringLiteral("--prefix"), QStringLiteral("/usr")},
                &exitCode, env);
        QVERIFY2(exitCode == 0, qPrintable(output));
    }

    void laysOutEveryPart_data()
    {
        QTest::addColumn<QString>("path");
        // Paths are relative to usr(), and each also serves as the name of its row.
        for (const char *path : {"bin/nimbrel", "bin/nimbrel-server", "share/nimbrel/openmoji/2705.svg",
                                 "share/applications/org.nimbrel.Nimbrel.desktop",
                                 "share/metainfo/org.nimbrel.Nimbrel.metainfo.xml",
                                 "share/icons/hicolor/scalable/apps/org.nimbrel.Nimbrel.svg",
                                 "share/icons/hicolor/16x16/apps/org.nimbrel.Nimbrel.png",
                                 "share/icons/hicolor/48x48/apps/org.nimbrel.Nimbrel.png",
                                 "share/icons/hicolor/256x256/apps/org.nimbrel.Nimbrel.png",
                                 "lib/systemd/system/nimbrel-server.service", "share/doc/nimbrel/copyright"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }
    void laysOutEveryPart()
    {
        QFETCH(QString, path);
        // isFile() also turns down a folder that happens to have the expected name.
        QVERIFY2(QFileInfo(usr() + u'/' + path).isFile(), qPrintable(path));
    }

    void iconsHaveTheirSize_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
            QTest::addRow("%d", size) << size;
    }
    void iconsHaveTheirSize()
    {
        QFETCH(int, size);
        // arg() replaces both %1 markers, so 48 gives the folder 48x48. A missing or unreadable
        // file yields a null image of size 0x0, which fails the size check before any pixel is
        // read.
        const QImage icon(usr() + QStringLiteral("/share/icons/hicolor/%1x%1/apps/org.nimbrel.Nimbrel.png").arg(size));
        QCOMPARE(icon.size(), QSize(size, size));
        // Drawn, not blank: the centre lies on the picture.
        QVERIFY(qAlpha(icon.pixel(size / 2, size / 2)) > 0);
    }

    void validatorsAcceptTheDesktopFiles_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("arguments");
        // The file to judge has to be the last argument in each row, relative to usr(); the test
        // turns exactly that one into a full path.
        QTest::newRow("desktop entry") << QStringLiteral("desktop-file-validate")
                                       << QStringList{QStringLiteral("share/applications/org.nimbrel.Nimbrel.desktop")};
        QTest::newRow("metainfo") << QStringLiteral("appstreamcli")
                                  << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                 QStringLiteral("share/metainfo/org.nimbrel.Nimbrel.metainfo.xml")};
    }
    void validatorsAcceptTheDesktopFiles()
    {
        QFETCH(QString, validator);
        QFETCH(QStringList, arguments);
        // Empty when the validator is not on the PATH; the test then fails rather than being
        // skipped.
        const QString program = QStandardPaths::findExecutable(validator);
        QVERIFY2(!program.isEmpty(), "scripts/setup installs the validators");
        arguments.last() = usr() + u'/' + arguments.last();
        int exitCode = 0;
        const QString output = run(program, arguments, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
    }

    void desktopEntryOpensNotesAndTexts()
    {
        QFile entry(usr() + QStringLiteral("/share/applications/org.nimbrel.Nimbrel.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        for (const char *type : {"text/markdown", "text/plain", "application/yaml"})
            QVERIFY2(text.contains(QLatin1String(type)), type);
        // The line breaks on both sides make this match a whole line, so a different key ending in
        // Exec or extra arguments after %F do not pass.
        QVERIFY(text.contains(QStringLiteral("\nExec=nimbrel %F\n")));
    }

    void installedProgramRuns()
    {
        int exitCode = 0;
        // Runs the staged program, not one found on the PATH. As both output channels are merged,
        // a warning printed ahead of the version would also fail the check on the first word.
        const QString output = run(usr() + QStringLiteral("/bin/nimbrel"), {QStringLiteral("--version")}, &exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY2(output.startsWith(QStringLiteral("Nimbrel ")), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestInstallLayout)
#include "tst_InstallLayout.moc"
