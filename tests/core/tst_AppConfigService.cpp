/*
 * Runs the configuration service against real files in a temporary folder and checks the bytes on
 * disk as well as the parsed result. Every test builds its own Fixture, so no file or state passes
 * from one test to the next. The usual path is to place a text with write, call the service, then
 * compare content, modification time and folder listing. Data-driven tests carry the call under
 * test as a ConfigAction, and their expected texts mostly come from withField, which edits one
 * value of the default line. Failure tests also check that the old file survives unchanged.
 */
#include "core/storage/AppConfigService.h"
#include "core/storage/FileManager.h"
#include "core/util/AtomicFile.h"

#include "AwaitTask.h"
#include "CapturedOutput.h"

#include <QCoroTask>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using ConfigAction = std::function<void(AppConfigService &)>;
// Lets QFETCH and addColumn carry the std::function in a QVariant. The macro specialises a Qt
// template, so it has to stay at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(ConfigAction)

namespace {
// The exact text expected for a default AppConfig. Comparisons are byte for byte, so key order and
// the absence of spaces count; a new setting needs its key added here in the place where the
// service writes it.
const QByteArray kDefaultLine =
    "{\"selectedTheme\":\"Dark\",\"workspacePaths\":[],\"serverUrl\":\"\",\"email\":\"\",\"fileshash\":\"\",\"repoId\":\"\","
    "\"token\":\"\",\"syncedWorkspaces\":[],\"showConfigFiles\":false}";

// Has whole seconds only, so a file system with coarse time stamps gives it back unchanged. A real
// write stamps the current time, which can then be told from this one.
const QDateTime kLongAgo(QDate(2001, 2, 3), QTime(4, 5, 6));

// A Documents folder with an initialised FileManager and its configuration service.
struct Fixture {
    // The order of the members matters: files is built from the path of documents, and destruction
    // runs backwards, so the folder is removed last.
    QTemporaryDir documents;
    FileManager files{documents.path()};
    std::unique_ptr<AppConfigService> service;

    Fixture()
    {
        // The service is held by pointer so that it can be created after initialize has been
        // awaited; as a plain member it would be constructed before this body runs.
        awaitTask(files.initialize());
        service = std::make_unique<AppConfigService>(files);
    }
    QString path() const { return service->configFile(); }
    QByteArray content() const { return readWholeFile(path()); }
    // Puts a text in place without going through the service, so invalid content is possible too.
    // It returns void because the QVERIFY macros leave the function with a bare return.
    void write(const QByteArray &text) const
    {
        writeFileAtomically(path(), text);
        // The time is set after the write, which would otherwise stamp the current time over it.
        // setFileTime needs an open file, and ReadWrite opens it without truncating the text just
        // written.
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(kLongAgo, QFileDevice::FileModificationTime));
    }
    QDateTime modified() const { return QFileInfo(path()).fileTime(QFileDevice::FileModificationTime); }
    // Includes hidden entries, so a leftover temporary file shows up even when its name starts
    // with a dot.
    QStringList configFolder() const
    {
        return QDir(QFileInfo(path()).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// Gives the default line with the value of one key exchanged. The key must occur in kDefaultLine,
// and the value is raw JSON, quotes included: withField("showConfigFiles", "true") finds the
// position after the colon, runs to the closing brace and swaps "false" for "true".
QByteArray withField(const char *key, const QByteArray &value)
{
    QByteArray line = kDefaultLine;
    const QByteArray needle = "\"" + QByteArray(key) + "\":";
    const qsizetype start = line.indexOf(needle) + needle.size();
    qsizetype end = start;
    // A value ends at the next comma or closing brace. A list is jumped over in one step: for "[]"
    // the step is 2, which lands on the comma behind it. This is enough because no string in the
    // default line contains a comma or a brace.
    while (line[end] != ',' && line[end] != '}')
        end += line[end] == '[' ? line.indexOf(']', end) - end + 1 : 1;
    return line.replace(start, end - start, value);
}
} // namespace

class TestAppConfigService : public QObject {
    Q_OBJECT
private slots:
    void firstReadCreatesTheDefaultFile()
    {
        Fixture f;
        QCOMPARE(f.path(), f.documents.path() + "/nimbrel/.config/config.json");
        QVERIFY(!QFile::exists(f.path()));

        // Capturing begins after the fixture is built, so only what the read itself prints is
        // compared.
        CapturedOutput output;
        QCOMPARE(f.service->getConfig(), AppConfig());
        const QStringList lines = output.lines();
        QCOMPARE(f.content(), kDefaultLine);
        const QString shown = QDir::toNativeSeparators(f.path());
        // Both lines name the path of config.json, with native separators, and the directory line
        // comes first.
        QCOMPARE(lines, QStringList({"Created directory: " + shown, "Wrote config to file: " + shown}));

        // Nothing is cached: a change made outside shows at the next read.
        writeFileAtomically(f.path(), "{\"selectedTheme\":\"Light\"}");
        QCOMPARE(f.service->getConfig().selectedTheme, QString("Light"));
    }

    // Each row gives the file text beforehand, the call, and the complete text expected
    // afterwards, so a setter that disturbs another key fails too.
    void settersRewriteTheWholeFile_data()
    {
        QTest::addColumn<QByteArray>("before"); // empty: no file yet
        QTest::addColumn<ConfigAction>("action");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("theme, no file yet")
            << QByteArray() << ConfigAction([](AppConfigService &s) { s.setSelectedTheme("Light"); })
            << withField("selectedTheme", "\"Light\"");
        // A file may lack every key but selectedTheme; the missing ones take their defaults and
        // are written out by the next setter.
        QTest::newRow("theme, file with only the theme: all nine keys written")
            << QByteArray("{\"selectedTheme\":\"Dark\"}")
            << ConfigAction([](AppConfigService &s) { s.setSelectedTheme("Wald"); })
            << withField("selectedTheme", "\"Wald\"");
        QTest::newRow("workspace paths appended in order")
            << QByteArray() << ConfigAction([](AppConfigService &s) {
                   s.addWorkspacePath("/srv/b");
                   s.addWorkspacePath("/home/ä");
               })
            << withField("workspacePaths", "[\"/srv/b\",\"/home/ä\"]");
        // Removal drops every match, not just the first: from /a, /b, /a only /b is left.
        QTest::newRow("workspace path removed everywhere")
            << withField("workspacePaths", "[\"/a\",\"/b\",\"/a\"]")
            << ConfigAction([](AppConfigService &s) { s.removeWorkspacePath("/a"); })
            << withField("workspacePaths", "[\"/b\"]");
        QTest::newRow("synced workspaces replaced")
            << withField("syncedWorkspaces", "[\"old\"]")
            << ConfigAction([](AppConfigService &s) { s.setSyncedWorkspaces({"x", "y"}); })
            << withField("syncedWorkspaces", "[\"x\",\"y\"]");
        QTest::newRow("synced workspace added")
            << withField("syncedWorkspaces", "[\"x\"]")
            << ConfigAction([](AppConfigService &s) { s.addSyncedWorkspace("y"); })
            << withField("syncedWorkspaces", "[\"x\",\"y\"]");
        QTest::newRow("synced workspace removed")
            << withField("syncedWorkspaces", "[\"x\",\"y\"]")
            << ConfigAction([](AppConfigService &s) { s.removeSyncedWorkspace("x"); })
            << withField("syncedWorkspaces", "[\"y\"]");
        QTest::newRow("show config files")
            << QByteArray() << ConfigAction([](AppConfigService &s) { s.setShowConfigFiles(true); })
            << withField("showConfigFiles", "true");
        // Five empty arguments blank email, fileshash, repoId, serverUrl and token. An empty
        // password is therefore stored as an empty fileshash, while the theme and the synced
        // workspace "w" stay.
        QTest::newRow("log-out clears the account, keeps the rest")
            << QByteArray("{\"selectedTheme\":\"Light\",\"serverUrl\":\"http://s\",\"email\":\"e\",\"fileshash\":\"abc=\","
                          "\"repoId\":\"r\",\"token\":\"t\",\"syncedWorkspaces\":[\"w\"]}")
            << ConfigAction([](AppConfigService &s) { s.setAccountSettings("", "", "", "", ""); })
            << withField("selectedTheme", "\"Light\"").replace("\"syncedWorkspaces\":[]", "\"syncedWorkspaces\":[\"w\"]");
    }
    void settersRewriteTheWholeFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(ConfigAction, action);
        QFETCH(QByteArray, after);
        Fixture f;
        // An empty text means that no file is placed, so the setter has to start from the
        // defaults.
        if (!before.isEmpty())
            f.write(before);
        action(*f.service);
        QCOMPARE(f.content(), after);
        // The write must leave nothing beside config.json, such as a temporary file.
        QCOMPARE(f.configFolder(), QStringList({"config.json"}));
    }

    void accountPasswordIsStoredEnciphered()
    {
        Fixture f;
        const QString password = QString::fromUtf8("pässwörd-42");
        const QString token = "tok-SECRET-123";
        CapturedOutput output;
        // The arguments run email, password, repository id, server URL, token. All are strings, so
        // swapping two of them would compile; the checks below would catch it.
        f.service->setAccountSettings("u@example.org", password, "repo-7", "http://127.0.0.1:9", token);
        const QStringList lines = output.lines();

        const AppConfig config = f.service->getConfig();
        QCOMPARE(config.email, QString("u@example.org"));
        QCOMPARE(config.repoId, QString("repo-7"));
        QCOMPARE(config.serverUrl, QString("http://127.0.0.1:9"));
        QCOMPARE(config.token, token);
        // This comparison holds only while encryptPassword gives the same text for the same input.
        // A change that adds a random part would need another check here.
        QCOMPARE(config.fileshash, AppConfig::encryptPassword(password));
        // Compared as UTF-8 because the file is UTF-8; the umlauts make sure that the way back
        // through getDecryptedPassword keeps non-ASCII characters.
        QVERIFY(!f.content().contains(password.toUtf8()));
        QCOMPARE(f.service->getDecryptedPassword(), password);
        for (const QString &line : lines)
            QVERIFY2(!line.contains(password) && !line.contains(token), qPrintable(line));
    }

    void unchangedListsWriteNothing_data()
    {
        QTest::addColumn<ConfigAction>("action");
        QTest::addColumn<bool>("writes");
        QTest::newRow("add a listed workspace path")
            << ConfigAction([](AppConfigService &s) { s.addWorkspacePath("/a"); }) << false;
        QTest::newRow("add a listed synced workspace")
            << ConfigAction([](AppConfigService &s) { s.addSyncedWorkspace("w"); }) << false;
        QTest::newRow("remove an unlisted synced workspace")
            << ConfigAction([](AppConfigService &s) { s.removeSyncedWorkspace("nope"); }) << false;
        // The exception among the four: removing a workspace path writes even when nothing
        // matched. The text stays the same, so only the time stamp and the log line reveal it.
        QTest::newRow("remove an unlisted workspace path rewrites the same text")
            << ConfigAction([](AppConfigService &s) { s.removeWorkspacePath("/nope"); }) << true;
    }
    void unchangedListsWriteNothing()
    {
        QFETCH(ConfigAction, action);
        QFETCH(bool, writes);
        Fixture f;
        const QByteArray before = withField("workspacePaths", "[\"/a\"]").replace("\"syncedWorkspaces\":[]",
                                                                                  "\"syncedWorkspaces\":[\"w\"]");
        f.write(before);
        // Makes sure that the old time really took hold; otherwise the later check for a write
        // would prove nothing.
        QCOMPARE(f.modified(), kLongAgo);
        CapturedOutput output;
        action(*f.service);
        const QStringList lines = output.lines();
        QCOMPARE(f.content(), before);
        QCOMPARE(f.modified() != kLongAgo, writes);
        QCOMPARE(lines.filter("Wrote config to file: ").size(), writes ? 1 : 0);
    }

    // Three ways to be unreadable: JSON cut off in the middle, valid JSON without the one required
    // key, and a list setting that holds an object.
    void unreadableFileFailsAndIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not JSON") << QByteArray("{\"selectedTheme\":\"Da");
        QTest::newRow("no selectedTheme") << QByteArray("{\"serverUrl\":\"http://s\"}");
        QTest::newRow("wrong type") << QByteArray("{\"selectedTheme\":\"Dark\",\"workspacePaths\":{}}");
    }
    void unreadableFileFailsAndIsLeftAlone()
    {
        QFETCH(QByteArray, text);
        Fixture f;
        f.write(text);
        QVERIFY_THROWS_EXCEPTION(NimbrelError, f.service->getConfig());
        // The setters read the file before they write it, so they fail at the read. Starting from
        // defaults instead would overwrite whatever the user still has in the file.
        QVERIFY_THROWS_EXCEPTION(NimbrelError, f.service->setSelectedTheme("Light"));
        QVERIFY_THROWS_EXCEPTION(NimbrelError, f.service->addSyncedWorkspace("w"));
        QCOMPARE(f.content(), text);
        QCOMPARE(f.modified(), kLongAgo);
        QCOMPARE(f.configFolder(), QStringList({"config.json"}));
    }

    // An empty result means that nothing had to be done; otherwise the bad file is kept under a
    // new name, a default file takes its place and the result is a message for the user.
    void recoveryKeepsTheUnreadableFile()
    {
        Fixture f;
        QCOMPARE(f.service->recoverUnreadableConfig(), QString()); // no file: nothing to recover
        QVERIFY(!QFile::exists(f.path()));

        f.write(kDefaultLine);
        QCOMPARE(f.service->recoverUnreadableConfig(), QString()); // a good file is not touched
        QCOMPARE(f.modified(), kLongAgo);

        // Two recoveries within the same second keep both bad files.
        QStringList messages;
        // The second text is valid JSON with a number as the theme, so recovery covers wrong types
        // as well as broken syntax. Writing it replaces the default file that the first recovery
        // made.
        for (const QByteArray &bad : {QByteArray("garbage one"), QByteArray("{\"selectedTheme\":7}")}) {
            f.write(bad);
            messages << f.service->recoverUnreadableConfig();
        }
        QCOMPARE(f.content(), kDefaultLine);
        QCOMPARE(f.service->getConfig(), AppConfig());

        QStringList backups = f.configFolder();
        backups.removeOne("config.json");
        QCOMPARE(backups.size(), 2);
        QStringList kept;
        for (const QString &name : backups) {
            // The optional number at the end is for a name that is already taken, as happens when
            // both recoveries share one time stamp.
            QVERIFY2(QRegularExpression("^config\\.json\\.corrupt-\\d{8}-\\d{6}(-\\d+)?$").match(name).hasMatch(),
                     qPrintable(name));
            kept << QString::fromUtf8(readWholeFile(QFileInfo(f.path()).absolutePath() + "/" + name));
        }
        // Sorted because the order of the folder listing says nothing about which file was kept
        // first; "g" sorts before "{".
        kept.sort();
        QCOMPARE(kept, QStringList({"garbage one", "{\"selectedTheme\":7}"}));
        for (const QString &message : messages) {
            QVERIFY(!message.isEmpty());
            QVERIFY2(message.contains(".corrupt-"), qPrintable(message)); // tells the user where the old file is
        }
    }

    void failedWriteFailsAndKeepsTheOldFile()
    {
        Fixture f;
        f.write(kDefaultLine);
        // A file size limit makes the write itself fail, even for root.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit oldLimit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
        rlimit small = oldLimit;
        // The default file has 154 bytes and fits, while a theme of 300 characters makes the text
        // 450 bytes, so the write breaks off partway. Only the soft limit is lowered, so it can be
        // raised again without privileges.
        small.rlim_cur = 200;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool threw = false;
        // Caught by hand, not with a QtTest macro, so that the limit and the signal handler are
        // restored before any check can return early. Both apply to the whole process and would
        // upset later tests.
        try {
            f.service->setSelectedTheme(QString(300, u'x'));
        } catch (const NimbrelError &) {
            threw = true;
        }
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(threw);
        QCOMPARE(f.content(), kDefaultLine);
        QCOMPARE(f.configFolder(), QStringList({"config.json"})); // no temporary file left behind
    }

    void uncreatableFolderFails()
    {
        Fixture f;
        // .config is a file, so config.json cannot be made.
        writeFileAtomically(f.documents.path() + "/nimbrel/.config", "not a folder");
        // Even a read fails here, because reading without a file has to create the default one
        // first.
        QVERIFY_THROWS_EXCEPTION(NimbrelError, f.service->getConfig());
        QVERIFY_THROWS_EXCEPTION(NimbrelError, f.service->setShowConfigFiles(true));
        // The file that stands in the way keeps its content; it is not replaced by a folder.
        QCOMPARE(readWholeFile(f.documents.path() + "/nimbrel/.config"), QByteArray("not a folder"));
    }
};

QTEST_GUILESS_MAIN(TestAppConfigService)
#include "tst_AppConfigService.moc"
