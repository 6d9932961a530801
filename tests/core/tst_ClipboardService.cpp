/*
 * Checks both directions of the file clipboard: what copying an entry puts there as JSON, and how
 * texts from this or other programs are read back. The tests work on the application's real
 * clipboard, which they share, so each one sets its content before reading. Expected values are
 * compact JSON texts, which makes key order and escaping part of the check. Files are created in
 * temporary folders, while the texts to be read mostly name paths that need not exist.
 */
#include "core/storage/ClipboardService.h"
#include "core/util/AtomicFile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
void setClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

// Turns a missing result into the word "none", so that one data column can hold both outcomes.
QByteArray dumped(const std::optional<OrderedJson> &json)
{
    return json ? dumpCompactJson(*json) : QByteArray("none");
}

// Lists the keys in the order in which the JSON object holds them, so a test can check the order
// as well as the names.
QStringList keysOf(const OrderedJson &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}
} // namespace

class TestClipboardService : public QObject {
    Q_OBJECT
private slots:
    void copyFileWritesTheOneEntryForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDirectory");
        QTest::newRow("file with a non-ASCII name") << QString::fromUtf8("Grüße.md") << false;
        QTest::newRow("folder") << "docs" << true;
    }
    void copyFileWritesTheOneEntryForm()
    {
        QFETCH(QString, name);
        QFETCH(bool, isDirectory);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The folder is given a child, so the null size expected below holds for a folder with
        // content, not just for an empty one. mkpath creates both levels at once.
        if (isDirectory)
            QVERIFY(QDir().mkpath(path + "/inner"));
        else
            writeFileAtomically(path, "12345");

        ClipboardService clipboard;
        clipboard.copyFile(path);
        const QString text = QGuiApplication::clipboard()->text();
        const OrderedJson entry = parseJson(text.toUtf8());
        // Parsing and dumping again must give the same bytes, which rules out extra spaces, line
        // breaks or text around the object.
        QCOMPARE(dumpCompactJson(entry), text.toUtf8()); // compact, nothing else around it
        QCOMPARE(keysOf(entry), QStringList({"type", "path", "name", "isDirectory", "size", "modified"}));
        QCOMPARE(QString::fromStdString(entry["type"].get<std::string>()), QString("file"));
        QCOMPARE(QString::fromStdString(entry["path"].get<std::string>()), QDir::toNativeSeparators(path));
        QCOMPARE(QString::fromStdString(entry["name"].get<std::string>()), name);
        QCOMPARE(entry["isDirectory"].get<bool>(), isDirectory);
        // A folder has the key "size" with the value null; it is not left out. For the file it is
        // the 5 bytes of "12345".
        if (isDirectory)
            QVERIFY(entry["size"].is_null());
        else
            QCOMPARE(entry["size"].get<qint64>(), 5);
        const QString modified = QString::fromStdString(entry["modified"].get<std::string>());
        // Allows three or six digits after the point, since a freshly written file can have any
        // time stamp.
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$").match(modified).hasMatch(),
                 qPrintable(modified));
        // The first 23 characters are the date, the time and three digits of the fraction, as in
        // 2026-03-01T14:05:09.250. Further digits are cut off because QDateTime counts in
        // milliseconds. The text has no zone and is read as local time.
        QCOMPARE(QDateTime::fromString(modified.left(23), Qt::ISODateWithMs), QFileInfo(path).lastModified());

        // What was copied reads back as one entry.
        QVERIFY(clipboard.hasFileData());
        const QList<OrderedJson> entries = clipboard.getMultipleFilesData();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first(), entry);
    }

    // The file system's time to the microsecond: milliseconds always, the microseconds after
    // them only when they are not zero; what lies below a microsecond is cut.
    void modifiedKeepsMicroseconds_data()
    {
        // The value is the fraction of the second: 250123999 ns make 250123 whole microseconds,
        // and the remaining 999 ns are dropped, not rounded up. 7000 ns are 7 microseconds, which
        // need leading zeros to become .000007.
        QTest::addColumn<int>("nanoseconds"); // after 2026-03-01T14:05:09 local time
        QTest::addColumn<QString>("expected");
        QTest::newRow("milliseconds only") << 250000000 << "2026-03-01T14:05:09.250";
        QTest::newRow("microseconds") << 250123000 << "2026-03-01T14:05:09.250123";
        QTest::newRow("below a microsecond is cut") << 250123999 << "2026-03-01T14:05:09.250123";
        QTest::newRow("microseconds without milliseconds") << 7000 << "2026-03-01T14:05:09.000007";
        QTest::newRow("a whole second") << 0 << "2026-03-01T14:05:09.000";
    }
    void modifiedKeepsMicroseconds()
    {
        QFETCH(int, nanoseconds);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("a.md");
        writeFileAtomically(path, "x");
        // Built from local time, because the expected text is local too; the test thus gives the
        // same result in every time zone.
        const qint64 seconds = QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9)).toSecsSinceEpoch();
        // The first element is the access time and the second the modification time. utimensat is
        // called directly because Qt's setFileTime takes a QDateTime, which cannot hold
        // microseconds.
        const timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

        const OrderedJson entry = parseJson(ClipboardService::entryJson(path));
        QCOMPARE(QString::fromStdString(entry["modified"].get<std::string>()), expected);
    }

    void copyingAMissingEntryFailsAndKeepsTheClipboard()
    {
        // A known text goes in first, so that the last check can tell whether the failed copy
        // touched the clipboard.
        setClipboard("kept");
        ClipboardService clipboard;
        try {
            clipboard.copyFile("/no/such/entry.txt");
            QFAIL("copying a missing entry succeeded");
        } catch (const NimbrelError &error) {
            QVERIFY2(error.message().startsWith("Failed to copy file to clipboard: "), qPrintable(error.message()));
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("kept"));
    }

    // The rows cover three groups: the service's own JSON, which is returned as it is; plain text
    // with paths, which is wrapped as "system_files"; and everything else, which yields nothing.
    void readsTheClipboardForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<QByteArray>("data"); // getFileData, compact, or "none"
        QTest::addColumn<int>("entries");

        const QByteArray one = "{\"type\":\"file\",\"path\":\"/w/a.md\",\"name\":\"a.md\",\"isDirectory\":false,"
                               "\"size\":3,\"modified\":\"2026-03-01T14:05:09.250\"}";
        QTest::newRow("one entry") << QString(one) << true << one << 1;
        const QByteArray two = "{\"type\":\"multiple_files\",\"files\":[{\"path\":\"/a\",\"name\":\"a\"},"
                               "{\"path\":\"/b\",\"name\":\"b\",\"isDirectory\":true}]}";
        QTest::newRow("several entries") << QString(two) << true << two << 2;
        // The type alone decides whether there is file data. A "files" value that is not a list
        // counts as no entries and is no error.
        const QByteArray noList = "{\"type\":\"multiple_files\",\"files\":{}}";
        QTest::newRow("several entries without a list") << QString(noList) << true << noList << 0;
        QTest::newRow("JSON of another type") << "{\"type\":\"note\",\"text\":\"hi there\"}" << false
                                              << QByteArray("none") << 0;
        // A JSON list does not count as file data, although the string in it looks like a path.
        QTest::newRow("JSON list") << "[\"/a\"]" << false << QByteArray("none") << 0;

        const QByteArray onePath = "{\"type\":\"system_files\",\"files\":[{\"path\":\"C:\\\\Users\\\\me\\\\a.txt\","
                                   "\"name\":\"a.txt\",\"isDirectory\":false}]}";
        // The web address is skipped even though it contains a backslash. The name is cut at the
        // last backslash, so Windows paths work on other systems too.
        QTest::newRow("drive path and web address") << "C:\\Users\\me\\a.txt\r\nhttps://example.org/a\\b" << true
                                                    << onePath << 1;
        QTest::newRow("relative path with a backslash")
            << "docs\\a.txt" << true
            << QByteArray("{\"type\":\"system_files\",\"files\":[{\"path\":\"docs\\\\a.txt\",\"name\":\"a.txt\","
                          "\"isDirectory\":false}]}")
            << 1;
        // Contains the separator but no name, so it does not count as a path.
        QTest::newRow("a single backslash") << "\\" << false << QByteArray("none") << 0;
        // The backslashes are escaped twice, once for C++ and once for JSON: the two at the start
        // of the path are four in this literal and eight in the expected one.
        QTest::newRow("network path")
            << "\\\\server\\share\\f.txt" << true
            << QByteArray("{\"type\":\"system_files\",\"files\":[{\"path\":\"\\\\\\\\server\\\\share\\\\f.txt\","
                          "\"name\":\"f.txt\",\"isDirectory\":false}]}")
            << 1;
        QTest::newRow("POSIX paths, trimmed, blank lines and CR runs skipped")
            << "  /home/u/notes.md  \r\n\r\n\n\t/srv/b\n" << true
            << QByteArray("{\"type\":\"system_files\",\"files\":[{\"path\":\"/home/u/notes.md\",\"name\":\"notes.md\","
                          "\"isDirectory\":false},{\"path\":\"/srv/b\",\"name\":\"b\",\"isDirectory\":false}]}")
            << 2;
        // The scheme is removed and the percent code decoded, so %20 becomes a space in both path
        // and name.
        QTest::newRow("file URI")
            << "file:///tmp/a%20b.txt" << true
            << QByteArray("{\"type\":\"system_files\",\"files\":[{\"path\":\"/tmp/a b.txt\",\"name\":\"a b.txt\","
                          "\"isDirectory\":false}]}")
            << 1;
        QTest::newRow("web and ftp addresses only") << "http://a\\b\nhttps://x/y\nftp://h/z" << false
                                                    << QByteArray("none") << 0;
        QTest::newRow("plain words") << "hello world" << false << QByteArray("none") << 0;
        QTest::newRow("empty") << "" << false << QByteArray("none") << 0;
    }
    void readsTheClipboardForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, hasData);
        QFETCH(QByteArray, data);
        QFETCH(int, entries);
        setClipboard(text);
        ClipboardService clipboard;
        QCOMPARE(clipboard.hasFileData(), hasData);
        QCOMPARE(dumped(clipboard.getFileData()), data);
        QCOMPARE(clipboard.getMultipleFilesData().size(), entries);
        // The expected value is derived from the data column: only plain text with paths is
        // wrapped as "system_files". For the JSON forms the result must be false, although they
        // hold file data.
        QCOMPARE(ClipboardService::containsFilePaths(text), data.contains("system_files"));
    }

    // hasFileData looks no further than the type and says yes. Reading the list then fails as a
    // whole on "/b"; the good first entry is not returned alone.
    void anEntryThatIsNotAnObjectFails()
    {
        setClipboard("{\"type\":\"multiple_files\",\"files\":[{\"path\":\"/a\",\"name\":\"a\"},\"/b\"]}");
        ClipboardService clipboard;
        QVERIFY(clipboard.hasFileData());
        QVERIFY_THROWS_EXCEPTION(NimbrelError, clipboard.getMultipleFilesData());
    }
};

// The clipboard belongs to QGuiApplication, so this test needs the main function with a GUI
// application and cannot use the GUI-less one.
QTEST_MAIN(TestClipboardService)
#include "tst_ClipboardService.moc"
