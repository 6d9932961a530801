/*
 * Checks how the fingerprint record of a workspace is read back and how its time text is turned
 * into a QDateTime. QtTest calls init() before each test function and data row, so each gets a new
 * folder path in the shared workspace field. Tests that need a record then place it with
 * writeRecord() and read it through getWorkspaceHashData(). The time tests call parseGeneratedAt()
 * directly and touch no file.
 */
#include "CapturedOutput.h"
#include "core/sync/WorkspaceHashData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Reading the fingerprint file of a workspace folder, and the time it records.
class TestWorkspaceHashData : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString workspace;

    void writeRecord(const QByteArray &content)
    {
        // QFile does not create parent folders, so .config has to exist before the open.
        QDir().mkpath(workspace + QStringLiteral("/.config"));
        QFile file(WorkspaceHashData::filePath(workspace));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes may sit in QFile's buffer until the local object closes at the end of this
        // helper, which is before a test reads the record.
        file.write(content);
    }

private slots:
    void init()
    {
        // A new random name per row keeps a record written by one row from being found by the
        // next. The blank in the name also exercises paths with spaces.
        workspace = dir.path() + QStringLiteral("/Work ") + QString::number(QRandomGenerator::global()->generate());
        QVERIFY(QDir().mkpath(workspace));
    }

    void filePathIsInTheConfigFolder()
    {
        QCOMPARE(WorkspaceHashData::filePath(QStringLiteral("/d/nimbrel/Work")),
                 QStringLiteral("/d/nimbrel/Work/.config/.workspace"));
    }

    void readsTheJsonObjectAsWritten()
    {
        // The keys are not in alphabetical order: a sorting JSON type would put generatedAt first
        // and fail the comparison. The name "Work" also differs from the folder's, which ends in a
        // number.
        const QByteArray record = R"({"hash":"W10=","workspaceName":"Work","generatedAt":"2024-03-05T14:07:09.120456","version":"1.0"})";
        writeRecord(record);
        const std::optional<OrderedJson> data = getWorkspaceHashData(workspace);
        QVERIFY(data);
        // Keys keep their order and values are untouched.
        QCOMPARE(dumpCompactJson(*data), record);
    }

    void olderFormIsReadAsLegacy_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("hash");
        QTest::newRow("bare fingerprint with line break") << QByteArray("W3sibW9kaWZpZWQiOiIyMDI0In1d\n")
                                                          << "W3sibW9kaWZpZWQiOiIyMDI0In1d";
        // Only the outer blanks go. The quotes stay in the hash, because text that is not an
        // object is taken raw.
        QTest::newRow("JSON that is not an object") << QByteArray(" \"abc\" ") << "\"abc\"";
        QTest::newRow("empty file") << QByteArray() << "";
    }
    void olderFormIsReadAsLegacy()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, hash);
        writeRecord(content);
        const std::optional<OrderedJson> data = getWorkspaceHashData(workspace);
        QVERIFY(data);
        OrderedJson expected = OrderedJson::object();
        expected["hash"] = hash.toStdString();
        // A bare fingerprint carries no name, so the folder's own name fills in. The keys are
        // added in the order expected of the reader, since the dumps are compared as text.
        expected["workspaceName"] = QFileInfo(workspace).fileName().toStdString();
        expected["generatedAt"] = "unknown";
        expected["version"] = "legacy";
        QCOMPARE(dumpCompactJson(*data), dumpCompactJson(expected));
    }

    void noneWithoutARecord()
    {
        QVERIFY(!getWorkspaceHashData(workspace));
        QVERIFY(!getWorkspaceHashData(workspace + QStringLiteral("/missing")));
        QVERIFY(!getWorkspaceHashData(QString()));
    }

    void unreadableRecordIsNoneWithAConsoleLine()
    {
        // A folder in the file's place cannot be read as text.
        QVERIFY(QDir().mkpath(WorkspaceHashData::filePath(workspace)));
        // The capture has to exist before the read, or the console line would be missed.
        CapturedOutput output;
        QVERIFY(!getWorkspaceHashData(workspace));
        const QStringList lines = output.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("Error reading workspace hash data for %1: ")
                                              .arg(QFileInfo(workspace).fileName())),
                 qPrintable(lines.first()));
    }

    void parsesGeneratedAt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("time");
        const QDate day(2024, 3, 5);
        QTest::newRow("milliseconds") << "2024-03-05T14:07:09.120" << QDateTime(day, QTime(14, 7, 9, 120));
        // Rounding would give 121 ms here; cutting gives 120.
        QTest::newRow("microseconds are cut") << "2024-03-05T14:07:09.120999" << QDateTime(day, QTime(14, 7, 9, 120));
        QTest::newRow("no fraction") << "2024-03-05T14:07:09" << QDateTime(day, QTime(14, 7, 9));
        // The digits are a decimal fraction: ".5" means 500 ms, not 5.
        QTest::newRow("one digit of fraction") << "2024-03-05T14:07:09.5" << QDateTime(day, QTime(14, 7, 9, 500));
        // The expected value is converted at run time, so the row holds in whatever time zone the
        // machine uses.
        QTest::newRow("UTC becomes local")
            << "2024-03-05T14:07:09.000Z" << QDateTime(day, QTime(14, 7, 9), Qt::UTC).toLocalTime();
    }
    void parsesGeneratedAt()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, time);
        QCOMPARE(WorkspaceHashData::parseGeneratedAt(text), time);
    }

    void refusesTextsThatAreNoTime_data()
    {
        QTest::addColumn<QString>("text");
        // This is the generatedAt text of a legacy record, so callers passing one on must expect
        // the exception.
        QTest::newRow("legacy marker") << "unknown";
        QTest::newRow("empty") << "";
        QTest::newRow("month 13") << "2024-13-05T14:07:09.120";
        QTest::newRow("date only with garbage") << "2024-03-05Tnoon";
    }
    void refusesTextsThatAreNoTime()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(NimbrelError, WorkspaceHashData::parseGeneratedAt(text));
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceHashData)
#include "tst_WorkspaceHashData.moc"
