// The server's multipart/form-data reader.
#include "Multipart.h"
#include "core/util/Error.h"

#include <QtTest>

// Each _data slot fills a table, and the slot of the same name without the suffix runs once for
// every row. Whole bodies go through Multipart::parse and the same rows go through MultipartReader
// piece by piece, so both ways of reading are held to one set of expected parts. The boundary is
// XyZ throughout.
class TestMultipart : public QObject {
    Q_OBJECT
private slots:
    void boundaryOfContentType_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("boundary");
        QTest::newRow("plain") << QByteArray("multipart/form-data; boundary=abc") << QByteArray("abc");
        // The media type matches in any case, and a quoted boundary may hold a space and a
        // semicolon: the semicolon in "a b;c" does not end the value, and the quotes are dropped.
        QTest::newRow("quoted, upper-case type")
            << QByteArray("Multipart/Form-Data; charset=utf-8; boundary=\"a b;c\"") << QByteArray("a b;c");
        // A type that is not form-data, or one without a boundary, gives an empty result instead
        // of an exception.
        QTest::newRow("not form-data") << QByteArray("multipart/mixed; boundary=abc") << QByteArray();
        QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray();
    }
    void boundaryOfContentType()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, boundary);
        QCOMPARE(Multipart::boundaryOf(contentType), boundary);
    }

    void readsParts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("fileNames");
        QTest::addColumn<QList<QByteArray>>("data");
        // The file's data holds a line break of its own. Only a CRLF followed by --XyZ ends a
        // part, so all 6 bytes of ab, CRLF, cd come back.
        QTest::newRow("field and file, as Qt writes them")
            << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\nWork/a.md\r\n"
                          "--XyZ\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Disposition: form-data; name=\"file\"; filename=\"a.md\"\r\nContent-Length: 6\r\n\r\n"
                          "ab\r\ncd\r\n--XyZ--\r\n")
            << QStringList{"path", "file"} << QStringList{"", "a.md"}
            << QList<QByteArray>{"Work/a.md", "ab\r\ncd"};
        // Neither --XyZ inside the data is a delimiter: the first runs on with other text, the
        // second follows a bare line feed. Text before the first delimiter and after the closing
        // one is dropped.
        QTest::newRow("preamble, epilogue, boundary-like data")
            << QByteArray("ignored\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x\"\r\n\r\n"
                          "--XyZ in the middle\n--XyZ\r\n--XyZ--\r\nepilogue")
            << QStringList{"file"} << QStringList{"x"} << QList<QByteArray>{"--XyZ in the middle\n--XyZ"};
        // The CRLF before the closing delimiter belongs to the delimiter, so the data is empty.
        // The body may also end without a line break.
        QTest::newRow("empty file and escaped quotes")
            << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a \\\"b\\\".md\"\r\n\r\n"
                          "\r\n--XyZ--")
            << QStringList{"file"} << QStringList{"a \"b\".md"} << QList<QByteArray>{""};
        QTest::newRow("no parts") << QByteArray("--XyZ--\r\n") << QStringList{} << QStringList{}
                                  << QList<QByteArray>{};
        QByteArray longest;
        QStringList names;
        QList<QByteArray> values;
        // This is the accepted side of the limits: 64 parts and names of 256 bytes pass, while
        // refusesMalformedBodies has 65 and 257. Names repeat after 26 parts, so parts 0 and 26
        // share one; both must be kept, in order, with their own values.
        for (int i = 0; i < 64; ++i) {
            names << QString(256, QLatin1Char('a' + i % 26));
            values << QByteArray::number(i);
            longest += "--XyZ\r\nContent-Disposition: form-data; name=\"" + names.last().toLatin1() + "\"\r\n\r\n" +
                       values.last() + "\r\n";
        }
        QTest::newRow("64 parts with the longest names") << longest + "--XyZ--" << names << QStringList(64, QString())
                                                         << values;
    }
    void readsParts()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        QFETCH(QStringList, fileNames);
        QFETCH(QList<QByteArray>, data);
        const QList<MultipartPart> parts = Multipart::parse(body, "XyZ");
        // Must come before the loop, which indexes the expected lists by the number of parts read.
        QCOMPARE(parts.size(), names.size());
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QCOMPARE(parts[i].name, names[i]);
            QCOMPARE(parts[i].fileName, fileNames[i]);
            // An empty expected file name means the part has no filename parameter, so this table
            // cannot describe a part sent with filename="".
            QCOMPARE(parts[i].hasFileName, !fileNames[i].isEmpty());
            QCOMPARE(parts[i].data, data[i]);
        }
    }

    // A body arrives in pieces of any size: a delimiter or header split across pieces must not matter.
    void readsBodiesFedInPieces_data() { readsParts_data(); }
    void readsBodiesFedInPieces()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        QFETCH(QList<QByteArray>, data);
        // Pieces of one byte split every delimiter and header at each position. Each size gets a
        // new reader, as a reader carries state from one feed to the next.
        for (qsizetype piece : {1, 2, 3, 7, 64}) {
            QStringList seenNames;
            QList<QByteArray> seenData;
            int ends = 0;
            MultipartReader reader("XyZ");
            // Opens an empty buffer for each part, which onPartData then extends; a part without
            // data still leaves its empty entry to compare.
            reader.onPartBegin = [&](const MultipartReader::PartHeader &header) {
                seenNames << header.name;
                seenData << QByteArray();
            };
            reader.onPartData = [&](QByteArrayView bytes) { seenData.last().append(bytes.data(), bytes.size()); };
            reader.onPartEnd = [&] { ++ends; };
            // sliced() needs a range inside the body, so the last piece is cut short: 10 bytes in
            // pieces of 7 are fed as 7 and 3.
            for (qsizetype i = 0; i < body.size(); i += piece)
                reader.feed(QByteArrayView(body).sliced(i, qMin(piece, body.size() - i)));
            reader.finish();
            QCOMPARE(seenNames, names);
            QCOMPARE(seenData, data);
            QCOMPARE(ends, names.size());
        }
    }

    void refusesMalformedBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no boundary at all") << QByteArray("hello");
        QTest::newRow("no closing boundary")
            << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\ndata without end");
        QTest::newRow("headers never end") << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"f\"");
        QTest::newRow("part without disposition") << QByteArray("--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--");
        QTest::newRow("part without headers") << QByteArray("--XyZ\r\n\r\nx\r\n--XyZ--");
        QTest::newRow("garbage after delimiter") << QByteArray("--XyZgarbage\r\n\r\nx\r\n--XyZ--");
        QTest::newRow("field name of 257 bytes")
            << "--XyZ\r\nContent-Disposition: form-data; name=\"" + QByteArray(257, 'n') + "\"\r\n\r\nx\r\n--XyZ--";
        QTest::newRow("file name of 1025 bytes")
            << "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + QByteArray(1025, 'n') +
                   "\"\r\n\r\nx\r\n--XyZ--";
        // One part more than the limit. The parts are empty, so it is their number and not their
        // size that gets the body refused.
        QByteArray manyParts;
        for (int i = 0; i < 65; ++i)
            manyParts += "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n\r\n";
        QTest::newRow("65 empty parts") << manyParts + "--XyZ--";
    }
    void refusesMalformedBodies()
    {
        QFETCH(QByteArray, body);
        QVERIFY_THROWS_EXCEPTION(NimbrelError, Multipart::parse(body, "XyZ"));
    }
};

QTEST_GUILESS_MAIN(TestMultipart)
#include "tst_Multipart.moc"
