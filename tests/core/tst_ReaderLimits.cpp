/*
 * Two table-driven tests check that parseJson() and Gzip::decompress() accept input up to their
 * bound and refuse it beyond. Qt Test fills the rows from each _data slot, then runs the slot of
 * the same name once per row. Both bodies work alike: if the call returns, the row must lie within
 * the bound, and if it throws NimbrelError, the row must lie past it, so neither outcome can pass
 * unnoticed.
 */
#include "core/sync/Gzip.h"
#include "core/util/Json.h"

#include <QtTest>

// The bounds every reader of outside data keeps: how deep JSON may nest and how far gzip may
// inflate. Just inside a bound reads; one step past it is a clean error.
class TestReaderLimits : public QObject {
    Q_OBJECT
private slots:
    void jsonNestsToItsLimit_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("read");
        auto lists = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
        auto maps = [](int depth) {
            QByteArray text;
            for (int i = 1; i < depth; ++i)
                text += "{\"k\":";
            // The loop opens depth - 1 objects and "{}" is the innermost one, so depth 3 gives
            // {"k":{"k":{}}}.
            return text + "{}" + QByteArray(depth - 1, '}');
        };
        QTest::newRow("lists at the limit") << lists(kMaxJsonDepth) << true;
        QTest::newRow("lists past the limit") << lists(kMaxJsonDepth + 1) << false;
        QTest::newRow("maps at the limit") << maps(kMaxJsonDepth) << true;
        QTest::newRow("maps past the limit") << maps(kMaxJsonDepth + 1) << false;
        QTest::newRow("deep inside an object")
            << "{\"type\":\"file\",\"x\":" + lists(80000) + "}" << false;
        QTest::newRow("unclosed and deep") << QByteArray(80000, '[') << false;
    }
    void jsonNestsToItsLimit()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, read);
        try {
            const OrderedJson value = parseJson(json);
            QVERIFY2(read, "read past the limit");
            // Comparing bytes works because the rows hold no spaces and one key per object, just
            // as dump() writes them.
            QCOMPARE(QByteArray::fromStdString(value.dump()), json);
        } catch (const NimbrelError &error) {
            QVERIFY2(!read, qPrintable(error.message()));
            QVERIFY2(error.message().startsWith(u"FormatException: "), qPrintable(error.message()));
        }
    }

    void gzipInflatesToItsLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("limit");
        // A limit of 0 is still a real bound, and empty data fits it.
        QTest::newRow("empty") << qsizetype(0) << qsizetype(0);
        QTest::newRow("exactly the limit") << qsizetype(200000) << qsizetype(200000);
        QTest::newRow("one byte past") << qsizetype(200001) << qsizetype(200000);
        QTest::newRow("far past, from a small input") << qsizetype(20'000'000) << qsizetype(1'000'000);
    }
    void gzipInflatesToItsLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, limit);
        const QByteArray data(size, 'z');
        const QByteArray packed = Gzip::compress(data);
        try {
            QCOMPARE(Gzip::decompress(packed, limit), data);
            // Data returned whole from a row past the limit would satisfy the comparison above, so
            // this check is what fails it.
            QVERIFY2(size <= limit, "inflated past the limit");
        } catch (const NimbrelError &error) {
            QVERIFY2(size > limit, qPrintable(error.message()));
            QCOMPARE(error.message(), QStringLiteral("gzip data inflates to more than %1 bytes").arg(limit));
        }
    }
};

QTEST_GUILESS_MAIN(TestReaderLimits)
#include "tst_ReaderLimits.moc"
