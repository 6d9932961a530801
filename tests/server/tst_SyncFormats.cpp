// The sync formats that the client and the server share: fingerprints, gzip, path rules, sizes.
#include "core/sync/Gzip.h"
#include "core/sync/MetadataEntry.h"
#include "core/sync/SyncPaths.h"
#include "core/sync/SyncProtocol.h"
#include "core/storage/WorkspaceSync.h"
#include "core/util/Error.h"

#include <QtTest>

namespace {
// The parameter order differs from the order of the aggregate's fields: modified comes before size
// in the braces but after it in the call. The version is not set here, so entries that carry one
// have to come from parsed JSON.
MetadataEntry entry(const QString &path, const QString &type = MetadataEntry::fileType, qint64 size = 0,
                    const QString &modified = QStringLiteral("2024-03-05T14:07:09.120"))
{
    return MetadataEntry{path, type, modified, size};
}
} // namespace

// Checks the formats as exact bytes and as round trips. Qt Test runs the private slots as tests; a
// slot ending in _data fills a table, and the slot of the same name runs once for each row,
// fetching its columns by name. A column name must therefore be spelled alike in both slots. The
// slots share no state, so they can run in any order or alone.
class TestSyncFormats : public QObject {
    Q_OBJECT
private slots:
    // The expected JSON is spelled out byte for byte instead of being built with a JSON library,
    // so a change in key order, spacing or escaping shows up here.
    void localFingerprintMatchesTheWrittenForm_data()
    {
        QTest::addColumn<QList<MetadataEntry>>("entries");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty workspace") << QList<MetadataEntry>{} << QByteArray("[]");
        // The size of 99 is given on purpose: it must not appear in the expected text.
        QTest::newRow("one file, keys in ordinal order")
            << QList<MetadataEntry>{entry("a.md", MetadataEntry::fileType, 99)}
            << QByteArray("[{\"modified\":\"2024-03-05T14:07:09.120\",\"path\":\"a.md\",\"type\":\"file\"}]");
        // The entries go in unsorted. Order follows character codes, N (0x4E), Z (0x5A), a (0x61),
        // not the alphabet regardless of case; "Notes" precedes "Notes/a.md" because a prefix
        // sorts before the longer text.
        QTest::newRow("upper case sorts first, folder before its files")
            << QList<MetadataEntry>{entry("alpha.md"), entry("Notes/a.md"), entry("Zeta.md"),
                                    entry("Notes", MetadataEntry::directoryType)}
            << QByteArray("[{\"modified\":\"2024-03-05T14:07:09.120\",\"path\":\"Notes\",\"type\":\"directory\"},"
                          "{\"modified\":\"2024-03-05T14:07:09.120\",\"path\":\"Notes/a.md\",\"type\":\"file\"},"
                          "{\"modified\":\"2024-03-05T14:07:09.120\",\"path\":\"Zeta.md\",\"type\":\"file\"},"
                          "{\"modified\":\"2024-03-05T14:07:09.120\",\"path\":\"alpha.md\",\"type\":\"file\"}]");
        QTest::newRow("escapes only quote, backslash and controls")
            << QList<MetadataEntry>{entry(QString::fromUtf8("é \"q\" \\ \x01\t.md"))}
            << QByteArray("[{\"modified\":\"2024-03-05T14:07:09.120\",\"path\":\"") +
                   QByteArray("\xc3\xa9 \\\"q\\\" \\\\ \\u0001\\t.md") + QByteArray("\",\"type\":\"file\"}]");
    }
    void localFingerprintMatchesTheWrittenForm()
    {
        QFETCH(QList<MetadataEntry>, entries);
        QFETCH(QByteArray, json);
        const QString fingerprint = Fingerprint::encodeLocal(entries);
        // Comparing after undoing the Base64 makes a failure show readable JSON.
        QCOMPARE(QByteArray::fromBase64(fingerprint.toLatin1()), json);
        // Encoding sorts, so the decoded list comes back in path order and has to be compared with
        // a sorted copy, not with the row's own order.
        QList<MetadataEntry> sorted = entries;
        Fingerprint::sortByPath(sorted);
        for (MetadataEntry &each : sorted)
            each.size = 0; // the local form carries no sizes
        QCOMPARE(Fingerprint::decodeLocal(fingerprint), sorted);
    }

    // An empty list still encodes as the JSON array "[]", whose Base64 is "W10=", and not as an
    // empty string.
    void emptyWorkspaceFingerprint() { QCOMPARE(Fingerprint::encodeLocal({}), QStringLiteral("W10=")); }

    void serverFingerprintRoundTripsWithSizes()
    {
        // Ten billion does not fit in 32 bits, so a size narrowed anywhere on the way would come
        // back changed.
        const QList<MetadataEntry> entries{entry("b.bin", MetadataEntry::fileType, 10'000'000'000),
                                           entry("a", MetadataEntry::directoryType),
                                           entry(QString::fromUtf8("a/ü.md"), MetadataEntry::fileType, 3)};
        const QString fingerprint = Fingerprint::encodeServer(entries);
        // Undoes the layers by hand, Base64 first and gzip second, to look at the JSON between
        // them.
        const QByteArray json = Gzip::decompress(QByteArray::fromBase64(fingerprint.toLatin1()));
        // Unlike the local form, this one has a size key, between path and type, and a directory
        // carries it too, as 0.
        QVERIFY(json.startsWith("[{\"modified\":\"2024-03-05T14:07:09.120\",\"path\":\"a\",\"size\":0,\"type\":\"directory\"}"));
        const QList<MetadataEntry> decoded = Fingerprint::decodeServer(fingerprint);
        QCOMPARE(decoded.size(), 3);
        QCOMPARE(decoded.at(0).path, QStringLiteral("a"));
        QCOMPARE(decoded.at(1).path, QString::fromUtf8("a/ü.md"));
        QCOMPARE(decoded.at(2).size, 10'000'000'000);
    }

    void serverFingerprintFromAnotherGzipWriter()
    {
        // Written by a different gzip implementation (header with zero time, OS byte 3).
        const QString fingerprint = QStringLiteral(
            "H4sIAAAAAAACA4uuVsrNT8lMy0xNUbJSMjIwMtE1MNY1MA0xNLEyMLcysNQzNDJQ0lEqSCzJACpI1MtNAfKKM6tSlayMdZRKKguADKW0"
            "zJxUpdpYABXvP19NAAAA");
        // Only the decoded entries are compared, since gzip writers may produce different bytes
        // for the same data. The inner parentheses keep the commas in the braces from splitting
        // the macro's arguments.
        QCOMPARE(Fingerprint::decodeServer(fingerprint),
                 (QList<MetadataEntry>{entry("a.md", MetadataEntry::fileType, 3)}));
    }

    void entriesAreReadLeniently_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("modified");
        QTest::newRow("size missing is 0") << QByteArray("[{\"path\":\"a\",\"type\":\"file\",\"modified\":\"m\"}]")
                                           << "file" << qint64(0) << "m";
        // The unknown type falls back to file, while the size beside it is still read.
        QTest::newRow("unknown type is a file") << QByteArray("[{\"path\":\"a\",\"type\":\"link\",\"size\":5}]") << "file"
                                                << qint64(5) << "";
        QTest::newRow("extra keys ignored") << QByteArray("[{\"path\":\"a\",\"type\":\"directory\",\"hash\":\"x\"}]")
                                            << "directory" << qint64(0) << "";
        // The inner "path" must not replace the outer one, and the inner size, which is text, must
        // not raise the integer error: a skipped value is skipped whole.
        QTest::newRow("nested extra values ignored")
            << QByteArray("[{\"extra\":{\"path\":\"b\",\"list\":[1,{\"size\":\"x\"}]},\"path\":\"a\",\"size\":7}]") << "file"
            << qint64(7) << "";
        // A null counts as an absent key, whereas a value of the wrong kind, such as a number for
        // the version, is refused.
        QTest::newRow("nulls are missing values")
            << QByteArray("[{\"path\":\"a\",\"type\":null,\"size\":null,\"modified\":null,\"version\":null}]") << "file"
            << qint64(0) << "";
    }

    // The error column holds the start of the message, not all of it, so the row for cut-off input
    // can leave the parser's details open.
    void malformedEntriesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        QTest::newRow("not an array") << QByteArray("{\"path\":\"a\"}") << "Expected a JSON array of entries";
        QTest::newRow("a number") << QByteArray("5") << "Expected a JSON array of entries";
        QTest::newRow("an entry that is no object") << QByteArray("[\"a\"]") << "Expected a JSON object";
        QTest::newRow("an entry that is a list") << QByteArray("[[]]") << "Expected a JSON object";
        QTest::newRow("no path") << QByteArray("[{\"type\":\"file\"}]") << "\"path\" must be text";
        QTest::newRow("a path of another kind") << QByteArray("[{\"path\":[\"a\"]}]") << "\"path\" must be text";
        QTest::newRow("a size of text") << QByteArray("[{\"path\":\"a\",\"size\":\"5\"}]") << "\"size\" must be an integer";
        QTest::newRow("a fractional size") << QByteArray("[{\"path\":\"a\",\"size\":1.5}]") << "\"size\" must be an integer";
        QTest::newRow("a version that is a number") << QByteArray("[{\"path\":\"a\",\"version\":5}]")
                                                    << "\"version\" must be text";
        // The 80 brackets sit inside the outer array and the entry object, which makes 82 levels
        // against a limit of 64. The key "x" is an ignored one, so the limit holds for skipped
        // values too.
        QTest::newRow("nested too deep") << "[{\"path\":\"a\",\"x\":" + QByteArray(80, '[') + QByteArray(80, ']') + "}]"
                                         << "FormatException: JSON nests deeper than 64 levels";
        QTest::newRow("cut short") << QByteArray("[{\"path\":\"a\"") << "FormatException: ";
    }
    void malformedEntriesAreRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        try {
            Fingerprint::fromJsonArray(json);
            QFAIL("no failure");
        } catch (const NimbrelError &failure) {
            QVERIFY2(failure.message().startsWith(error), qPrintable(failure.message()));
        }
    }

    void versionsAreRead()
    {
        const QList<MetadataEntry> entries =
            Fingerprint::fromJsonArray(R"([{"path":"a","version":"ab12"},{"path":"b","type":"directory"}])");
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].version, QStringLiteral("ab12"));
        QCOMPARE(entries[1].type, MetadataEntry::directoryType);
        // This holds for a null and for an empty string alike, because QString treats the two as
        // equal.
        QCOMPARE(entries[1].version, QString());
    }
    void entriesAreReadLeniently()
    {
        QFETCH(QByteArray, json);
        const QList<MetadataEntry> entries = Fingerprint::fromJsonArray(json);
        QFETCH(QString, type);
        QFETCH(qint64, size);
        QFETCH(QString, modified);
        // A failed QCOMPARE leaves the function, so first() below is not reached with an empty
        // list.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().path, QStringLiteral("a"));
        QCOMPARE(entries.first().type, type);
        QCOMPARE(entries.first().size, size);
        QCOMPARE(entries.first().modified, modified);
    }

    void badFingerprintsAreErrors_data()
    {
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<bool>("server");
        QTest::newRow("local: not Base64") << "@@@" << false;
        // The Base64 itself is valid here, so the refusal has to come from the JSON step.
        QTest::newRow("local: not JSON") << QString::fromLatin1(QByteArray("[{").toBase64()) << false;
        // The byte 0xFF cannot occur in UTF-8; the JSON around it is well formed.
        QTest::newRow("local: malformed UTF-8")
            << QString::fromLatin1(QByteArray("[{\"path\":\"\xff\"}]").toBase64()) << false;
        QTest::newRow("local: object, not array") << QString::fromLatin1(QByteArray("{}").toBase64()) << false;
        QTest::newRow("local: entry without path") << QString::fromLatin1(QByteArray("[{}]").toBase64()) << false;
        QTest::newRow("local: size not an integer")
            << QString::fromLatin1(QByteArray("[{\"path\":\"a\",\"size\":1.5}]").toBase64()) << false;
        // The same text is a valid local fingerprint, that of an empty workspace, so the two forms
        // are not interchangeable.
        QTest::newRow("server: plain Base64 JSON, not gzip") << QStringLiteral("W10=") << true;
        // A gzip stream ends with a 4-byte checksum and a 4-byte length. Dropping four bytes
        // removes just the length, so a stream must be refused even when its compressed data is
        // complete.
        QTest::newRow("server: truncated gzip")
            << QString::fromLatin1(Gzip::compress("[]").chopped(4).toBase64()) << true;
    }
    void badFingerprintsAreErrors()
    {
        QFETCH(QString, fingerprint);
        QFETCH(bool, server);
        QVERIFY_THROWS_EXCEPTION(NimbrelError, server ? Fingerprint::decodeServer(fingerprint)
                                                      : Fingerprint::decodeLocal(fingerprint));
    }

    void modifiedTextIsLocalTimeWithMilliseconds()
    {
        const QDateTime time(QDate(2024, 3, 5), QTime(14, 7, 9, 120), Qt::LocalTime);
        QCOMPARE(MetadataEntry::modifiedText(time), QStringLiteral("2024-03-05T14:07:09.120"));
        // The same instant given in UTC must yield the local text, so the conversion happens
        // inside modifiedText.
        QCOMPARE(MetadataEntry::modifiedText(time.toUTC()), QStringLiteral("2024-03-05T14:07:09.120"));
    }

    void modifiedTextsOfFileTimes_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::newRow("epoch") << qint64(0);
        // Negative times need rounding down: -1 is millisecond 999 of the second before the epoch,
        // not millisecond -1 of second 0.
        QTest::newRow("a millisecond before the epoch") << qint64(-1);
        // 400 days and 1001 ms before the epoch: the last -1001 ms split into -2 s and +999 ms.
        // The LL suffix matters, as the product exceeds 32 bits.
        QTest::newRow("before 1970, mid-second") << qint64(-86'400'000LL * 400 - 1001);
        // Rounding the milliseconds instead of cutting them would carry into the next second.
        QTest::newRow("last millisecond of a second") << qint64(1'765'807'389'999);
        QTest::newRow("summer") << qint64(1'720'000'000'120);
        // The seconds exceed a signed 32-bit count, and the 7 ms must be padded to ".007".
        QTest::newRow("year 2100") << qint64(4'102'444'800'007);
    }
    void modifiedTextsOfFileTimes()
    {
        QFETCH(qint64, msecs);
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(msecs);
        // Qt's own formatting serves as the reference for the overload that takes milliseconds.
        QCOMPARE(MetadataEntry::modifiedText(msecs), time.toLocalTime().toString("yyyy-MM-ddTHH:mm:ss.zzz"));
        const QString utc = MetadataEntry::modifiedUtcText(time);
        QCOMPARE(utc, time.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "Z");
        // Both texts name the file's instant.
        QCOMPARE((MetadataEntry{"a", "file", MetadataEntry::modifiedText(msecs), 0}.modifiedInstant()), time);
        QCOMPARE((MetadataEntry{"a", "file", utc, 0}.modifiedInstant()), time);
    }

    void gzipRoundTripsLargeData()
    {
        QByteArray data;
        // The largest product, 199999 * 7919 = 1583792081, still fits in an int. The digits add up
        // to a little over a megabyte.
        for (int i = 0; i < 200000; ++i)
            data += QByteArray::number(i * 7919 % 1000003);
        QCOMPARE(Gzip::decompress(Gzip::compress(data)), data);
        QCOMPARE(Gzip::decompress(Gzip::compress(QByteArray())), QByteArray());
    }

    void pathRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("nested") << "Work/Notes/2024/plan.md" << true;
        QTest::newRow("workspace only") << "Work" << true;
        // Only a component that is exactly "." or ".." is refused; dots within a longer name are
        // allowed.
        QTest::newRow("dots inside names") << "Work/..a/b..md/.config/.workspace" << true;
        QTest::newRow("spaces, & and unicode") << QString::fromUtf8("Work/a & b/ü =.md") << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("parent component") << "Work/../other" << false;
        QTest::newRow("parent at start") << "../x.md" << false;
        QTest::newRow("only parent") << ".." << false;
        QTest::newRow("dot component") << "Work/./a" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("trailing slash") << "Work/" << false;
        QTest::newRow("double slash") << "Work//a" << false;
        // There is no forward slash here, so a check that split on "/" alone would see one
        // harmless-looking name.
        QTest::newRow("backslash parent") << "Work\\..\\x" << false;
        QTest::newRow("drive letter") << "C:/Windows" << false;
        QTest::newRow("drive without slash") << "c:x" << false;
        QTest::newRow("drive inside") << "Work/D:/x" << false;
        // Joined from pieces because converting a C string to QString stops at the first NUL.
        QTest::newRow("NUL") << QStringLiteral("Work/a") + QChar(0) + QStringLiteral(".md") << false;
    }
    void pathRules()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QCOMPARE(SyncPaths::isSafe(path), safe);
        // A safe name is a safe path of a single component: "Work" passes, "Work/a & b/ü =.md"
        // does not. Refused paths are not put to isSafeName here.
        if (safe)
            QCOMPARE(SyncPaths::isSafeName(path), !path.contains('/'));
    }

    void largeFilesStartAboveNineAndAHalfMebibytes()
    {
        // 9.5 * 1048576 = 9961472, and a file of exactly that size is not yet large; one byte more
        // is.
        QVERIFY(!WorkspaceSync::isLargeFile(9961472));
        QVERIFY(WorkspaceSync::isLargeFile(9961473));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSyncFormats)
#include "tst_SyncFormats.moc"
