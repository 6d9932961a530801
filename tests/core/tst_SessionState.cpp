/*
 * Writes sessions to a temporary directory and reads them back, then checks what read() makes of a
 * missing or damaged file. Both yield an empty session, but a damaged file is also renamed with
 * its bytes kept, and one line is printed about it. The tests share the directory, and cleanup()
 * empties its .config folder between them.
 */
#include "FileBytes.h"
#include "CapturedOutput.h"
#include "core/storage/SessionState.h"

#include <QTemporaryDir>
#include <QtTest>

// The session file: written and read back, and read defensively.
class TestSessionState : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString file() const { return SessionState::filePath(dir.path()); }

    // The accented file name and the fractional width would reveal a loss of encoding or precision
    // on the way through the file.
    static SessionState sample()
    {
        SessionState state;
        state.workspace = QStringLiteral("/docs/nimbrel/Desk");
        state.openFile = QStringLiteral("/docs/nimbrel/Desk/plans/é.md");
        state.expandedFolders = {QStringLiteral("/docs/nimbrel/Desk/plans"), QStringLiteral("/docs/nimbrel/Desk/plans/old")};
        state.windowGeometry = QRect(40, 30, 1000, 700);
        state.maximized = true;
        state.panelWidth = 321.5;
        return state;
    }

    QStringList asideFiles() const
    {
        return QDir(dir.path() + QStringLiteral("/.config")).entryList({QStringLiteral("session.json.corrupt-*")});
    }

private slots:
    // Runs after each data row too. A copy set aside by one row would otherwise be counted again
    // by asideFiles() in the next.
    void cleanup() { QDir(dir.path() + QStringLiteral("/.config")).removeRecursively(); }

    void writtenSessionReadsBackTheSame()
    {
        sample().write(file());
        QCOMPARE(SessionState::read(file()), sample());
        // A session with nothing open reads back empty.
        SessionState empty;
        // Written over the sample, so a value left from the earlier session would show up in the
        // comparison.
        empty.write(file());
        QCOMPARE(SessionState::read(file()), empty);
    }

    void missingFileIsAnEmptySession()
    {
        QCOMPARE(SessionState::read(file()), SessionState());
        // Reading must not create the file as a side effect.
        QVERIFY(!QFile::exists(file()));
    }

    void unreadableFileIsKeptAsideAndIgnored_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"workspace\":");
        QTest::newRow("not an object") << QByteArray("[1,2]");
        QTest::newRow("wrong type") << QByteArray("{\"workspace\":5}");
        QTest::newRow("bad window") << QByteArray("{\"window\":{\"x\":\"left\"}}");
        QTest::newRow("bad width") << QByteArray("{\"panelWidth\":\"wide\"}");
        // The length is given because the data begins with a zero byte, where a plain C string
        // would end.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3);
    }
    void unreadableFileIsKeptAsideAndIgnored()
    {
        QFETCH(QByteArray, content);
        QDir().mkpath(QFileInfo(file()).absolutePath());
        writeBytes(file(), content);
        CapturedOutput output;
        QCOMPARE(SessionState::read(file()), SessionState());
        const QStringList lines = output.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QStringLiteral("Unreadable session file: ")));
        QVERIFY(!QFile::exists(file()));
        const QStringList aside = asideFiles();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(contentOf(dir.path() + QStringLiteral("/.config/") + aside.first()), content);
    }
};

QTEST_GUILESS_MAIN(TestSessionState)
#include "tst_SessionState.moc"
