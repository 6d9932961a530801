#include "FuzzReaders.h"

#include <QDir>
#include <QtTest>

#include <stdexcept>

// Every input that once hung, crashed or broke a promise of a reader of outside data, replayed
// through the same reader its fuzz program runs: each must end, read or cleanly refused.
// The inputs live in tests/data/fuzz-regressions/<reader>/, one file each.
class TestFuzzRegressions : public QObject {
    Q_OBJECT
private slots:
    void everyInputEnds_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("file");
        const QString root = QFINDTESTDATA("data/fuzz-regressions");
        QVERIFY(!root.isEmpty());
        int rows = 0;
        for (const QFileInfo &folder : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            for (const QFileInfo &input : QDir(folder.filePath()).entryInfoList(QDir::Files, QDir::Name)) {
                QTest::addRow("%s/%s", qPrintable(folder.fileName()), qPrintable(input.fileName()))
                    << folder.fileName() << input.filePath();
                ++rows;
            }
        }
        QVERIFY(rows > 0);
    }
    void everyInputEnds()
    {
        QFETCH(QString, reader);
        QFETCH(QString, file);
        QFile input(file);
        QVERIFY(input.open(QIODevice::ReadOnly));
        const QByteArray bytes = input.readAll();
        try {
            FuzzReaders::byName(reader).read(bytes);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Streams the app reads without a fault, which the fuzz program's round trip once refused: an
    // empty list writes empty text, and the editor reads empty text as an empty stream.
    void noteStreamsThatRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty list") << QByteArray("[]\n");
        QTest::newRow("empty text") << QByteArray();
        QTest::newRow("one note") << QByteArray("- text: \"a\"\n  icon: \"\"\n");
    }
    void noteStreamsThatRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        try {
            FuzzReaders::byName(QStringLiteral("noteStream")).read(bytes);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "tst_FuzzRegressions.moc"
