/*
 * Checks how AppConfig is read and written as JSON and how its password is stored: padded to whole
 * 16-byte blocks, enciphered with AES-256-CTR and written as Base64. The openssl tool serves as
 * the outside reference, and storedFormOf makes damaged stored forms by enciphering bytes with
 * wrong padding. Tests with a _data slot run once per row. The key and IV are read once per
 * process, so the test for other values starts this same program again with --encrypt, which main
 * handles before any test is set up.
 */
#include "core/storage/AppConfig.h"
#include "core/util/Crypto.h"

#include "CapturedOutput.h"
#include "ChildProcess.h"

#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {
// These must equal the defaults built into the program, or the comparisons with openssl fail. The
// key has the 32 bytes AES-256 needs; the IV has 15, and the block handed to openssl gets a zero
// byte as its sixteenth, where counting starts.
const QByteArray kDefaultKey = "Tb6!wQ3%rH8&yU2*eS5+uI9=oP4-aD7~";
const QByteArray kDefaultIv = "Rz2%Gw6!Fq4&Jc8";

// Field order and spacing count, since toJsonString is compared with this byte for byte.
const QByteArray kDefaultLine =
    R"({"selectedTheme":"Dark","workspacePaths":[],"serverUrl":"","email":"","fileshash":"","repoId":"",)"
    R"("token":"","syncedWorkspaces":[],"showConfigFiles":false})";

// AES-256-CTR by the openssl command line tool: an independent reference for our cipher.
QByteArray opensslCtr(const QByteArray &key, const QByteArray &counterBlock, const QByteArray &data)
{
    ChildProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"enc", "-aes-256-ctr", "-nopad", "-K", QString::fromLatin1(key.toHex()), "-iv",
                   QString::fromLatin1(counterBlock.toHex())});
    if (!openssl.waitForStarted())
        return "openssl did not start";
    openssl.write(data);
    // openssl reads its input to the end; without this it would wait for more and not finish.
    openssl.closeWriteChannel();
    openssl.waitForFinished();
    return openssl.readAllStandardOutput();
}

QByteArray padded(const QByteArray &bytes)
{
    // n runs from 1 to 16, not from 0: 15 bytes get one byte of value 1, and 16 bytes get a whole
    // block of sixteen bytes of value 16. The last byte thus tells how many to remove.
    const int n = 16 - int(bytes.size() % 16);
    return bytes + QByteArray(n, char(n));
}

QString storedFormOf(const QByteArray &plainAfterDeciphering)
{
    // CTR is its own inverse: enciphering the wanted plain bytes gives a stored form that
    // deciphers to them.
    return QString::fromLatin1(
        Crypto::aes256Ctr(kDefaultKey, kDefaultIv, plainAfterDeciphering).toBase64());
}
} // namespace

class TestAppConfig : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the data slots and the tests, so the variables are gone before this
    // process first enciphers anything.
    void initTestCase()
    {
        // The key and IV are read once; these tests check the built-in defaults.
        qunsetenv("NIMBREL_PASSWORD_KEY");
        qunsetenv("NIMBREL_PASSWORD_IV");
    }

    void defaultRecordIsTheFixedLine()
    {
        QCOMPARE(AppConfig().toJsonString(), kDefaultLine);
        QCOMPARE(AppConfig::fromJsonString(kDefaultLine), AppConfig());
    }

    void readRules_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("rewritten"); // empty: the read must fail

        QTest::newRow("only selectedTheme") << QByteArray(R"({"selectedTheme":"Light"})")
                                            << QByteArray(kDefaultLine).replace("Dark", "Light");
        QTest::newRow("nulls take read defaults")
            << QByteArray(R"({"selectedTheme":"Dark","workspacePaths":null,"serverUrl":null,"email":null,)"
                          R"("fileshash":null,"repoId":null,"token":null,"syncedWorkspaces":null,"showConfigFiles":null})")
            << kDefaultLine;
        const QByteArray full =
            R"({"selectedTheme":"Wald","workspacePaths":["/home/u/Über","/srv/b"],"serverUrl":"http://127.0.0.1:8080",)"
            R"("email":"ä@example.org","fileshash":"abc=","repoId":"r1","token":"t","syncedWorkspaces":["Über"],)"
            R"("showConfigFiles":true})";
        QTest::newRow("every field kept, non-ASCII as is") << full << full;
        QTest::newRow("other order and unknown keys: fixed order on write")
            << QByteArray(R"({"extra":1,"showConfigFiles":true,"token":"t","selectedTheme":"Dark"})")
            << QByteArray(kDefaultLine).replace(R"("token":"")", R"("token":"t")").replace("false", "true");

        // selectedTheme is the one field that must be there: missing or null fails, while the row
        // of nulls above shows the others falling back to defaults.
        QTest::newRow("missing selectedTheme") << QByteArray(R"({"serverUrl":"x"})") << QByteArray();
        QTest::newRow("null selectedTheme") << QByteArray(R"({"selectedTheme":null})") << QByteArray();
        QTest::newRow("numeric selectedTheme") << QByteArray(R"({"selectedTheme":3})") << QByteArray();
        // Types are not converted: 8080 is not taken as "8080", nor the text "true" as true.
        QTest::newRow("numeric text field") << QByteArray(R"({"selectedTheme":"Dark","serverUrl":8080})") << QByteArray();
        QTest::newRow("text where a list belongs") << QByteArray(R"({"selectedTheme":"Dark","workspacePaths":"/a"})")
                                                   << QByteArray();
        QTest::newRow("number inside a list") << QByteArray(R"({"selectedTheme":"Dark","syncedWorkspaces":["a",1]})")
                                              << QByteArray();
        QTest::newRow("text where true/false belongs")
            << QByteArray(R"({"selectedTheme":"Dark","showConfigFiles":"true"})") << QByteArray();
        QTest::newRow("not JSON") << QByteArray(R"({"selectedTheme":"Dark",)") << QByteArray();
        QTest::newRow("empty file") << QByteArray() << QByteArray();
        QTest::newRow("a list, not an object") << QByteArray(R"(["Dark"])") << QByteArray();
    }
    void readRules()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, rewritten);
        if (rewritten.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(NimbrelError, AppConfig::fromJsonString(text));
            return;
        }
        QCOMPARE(AppConfig::fromJsonString(text).toJsonString(), rewritten);
    }

    // The stored length follows from the padding, then from Base64 with 4 characters for each 3
    // bytes begun. 41 ASCII characters pad to 48 bytes and give 64; the non-ASCII text has 25
    // UTF-8 bytes, which pad to 32 and give 44.
    void passwordMatchesOpensslAndRoundTrips_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("storedLength");
        QTest::newRow("one ASCII char") << "a" << 24;
        QTest::newRow("15 chars: one pad byte") << "abcdefghijklmno" << 24;
        QTest::newRow("16 chars: a whole pad block") << "abcdefghijklmnop" << 44;
        QTest::newRow("several counter blocks") << "correct horse battery staple, twice over!" << 64;
        QTest::newRow("non-ASCII") << QString::fromUtf8("Grüße 🔑 пароль") << 44;
    }
    void passwordMatchesOpensslAndRoundTrips()
    {
        QFETCH(QString, password);
        QFETCH(int, storedLength);
        const QString stored = AppConfig::encryptPassword(password);
        QCOMPARE(stored.size(), storedLength);
        const QByteArray expected = opensslCtr(kDefaultKey, kDefaultIv + QByteArray(1, '\0'), padded(password.toUtf8()));
        QCOMPARE(QByteArray::fromBase64(stored.toLatin1()).toHex(), expected.toHex());
        QCOMPARE(AppConfig::encryptPassword(password), stored); // every call starts from the first counter
        QCOMPARE(AppConfig::decryptPassword(stored), password);
    }

    // An empty password must skip the cipher, since padding would turn it into 16 bytes and 24
    // characters. Reading it back prints nothing, unlike an unreadable stored form.
    void emptyPasswordIsStoredEmpty()
    {
        QCOMPARE(AppConfig::encryptPassword(QString()), QString());
        CapturedOutput output;
        QCOMPARE(AppConfig::decryptPassword(QString()), QString());
        QCOMPARE(output.lines(), QStringList());
    }

    // The counter is one 128-bit big-endian number: the carry must run into the bytes before.
    void counterCarriesLikeOpenssl_data()
    {
        QTest::addColumn<QByteArray>("counterBlock");
        QTest::newRow("last byte wraps") << QByteArray::fromHex("000102030405060708090a0b0c0d0eff");
        QTest::newRow("carry over two bytes") << QByteArray::fromHex("00010203040506070809ffffffffffff");
        // The second block must start from 0001020304050608 followed by eight zero bytes; two
        // separate 64-bit halves would leave the 07 as it was.
        QTest::newRow("carry into the first 64 bits") << QByteArray::fromHex("0001020304050607ffffffffffffffff");
        QTest::newRow("whole block wraps") << QByteArray(16, char(0xff));
    }
    void counterCarriesLikeOpenssl()
    {
        QFETCH(QByteArray, counterBlock);
        // 4805 bytes take 301 blocks: more than 256, so the lowest counter byte wraps from any
        // start, and the last block holds only 5 bytes, which tests a cut key stream.
        QByteArray data(16 * 300 + 5, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7);
        QCOMPARE(Crypto::aes256Ctr(kDefaultKey, counterBlock, data).toHex(),
                 opensslCtr(kDefaultKey, counterBlock, data).toHex());
    }

    void unreadableStoredPassword_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not Base64") << "not base64!!";
        QTest::newRow("non-Latin-1 text") << QString::fromUtf8("ÄÖÜ€");
        QTest::newRow("3 bytes") << "QUJD";
        QTest::newRow("17 bytes") << QString::fromLatin1(QByteArray(17, 'x').toBase64());
        // Sixteen characters are stored as 44, the last being the = sign. Without it the 43 left
        // still hold all 32 bytes, yet the form must be refused.
        QTest::newRow("Base64 cut short") << AppConfig::encryptPassword("abcdefghijklmnop").chopped(1);
        // Valid pad bytes run from 1 to 16, so the 0 here and the 17 in the next row are just
        // outside.
        QTest::newRow("pad byte zero") << storedFormOf(QByteArray(16, '\0'));
        QTest::newRow("pad byte above 16") << storedFormOf(QByteArray(16, char(17)));
        // The last byte claims two pad bytes, but the one before it is 3 and not 2.
        QTest::newRow("pad bytes disagree") << storedFormOf(QByteArray("abcdefghijklmn") + char(3) + char(2));
    }
    void unreadableStoredPassword()
    {
        QFETCH(QString, stored);
        CapturedOutput output;
        QCOMPARE(AppConfig::decryptPassword(stored), QString());
        const QStringList lines = output.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("Decryption error: "), qPrintable(lines.first()));
    }

    void malformedUtf8BecomesReplacementCharacter()
    {
        // The padding is valid, so deciphering succeeds; the byte ff cannot occur in UTF-8 and
        // becomes one U+FFFD, not an error.
        const QString plain = AppConfig::decryptPassword(storedFormOf(padded("ok\xff")));
        QCOMPARE(plain, QString("ok") + QChar(0xFFFD));
    }

    // The key and IV are settings: a run with other values stores other ciphertext, and a key
    // of the wrong size stores nothing.
    void keyAndIvComeFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<bool>("usable");
        QTest::newRow("other key and IV") << QByteArray("0123456789abcdef0123456789ABCDEF")
                                          << QByteArray("zyxwvutsrqponml") << true;
        QTest::newRow("key of 31 bytes") << QByteArray("0123456789abcdef0123456789ABCDE")
                                         << QByteArray("zyxwvutsrqponml") << false;
        QTest::newRow("IV of 17 bytes") << QByteArray("0123456789abcdef0123456789ABCDEF")
                                        << QByteArray("zyxwvutsrqponmlkj") << false;
    }
    void keyAndIvComeFromTheEnvironment()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(bool, usable);
        const QString password = "secret password";
        ChildProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NIMBREL_PASSWORD_KEY", QString::fromLatin1(key));
        env.insert("NIMBREL_PASSWORD_IV", QString::fromLatin1(iv));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--encrypt", password});
        QVERIFY(child.waitForFinished());
        // A key or IV of the wrong size does not change the exit code; the failure shows only in
        // the printed lines.
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = QString::fromLatin1(child.readAllStandardOutput()).split('\n');
        QCOMPARE(lines.last(), QString()); // the output ends with a line break
        // The final line break leaves an empty last item, so the stored form is the one before it:
        // item 0 of 2 when usable, item 1 of 3 after an error line.
        const QString stored = lines.at(lines.size() - 2);
        if (!usable) {
            QCOMPARE(stored, QString());
            QCOMPARE(lines.size(), 3);
            QVERIFY2(lines.first().startsWith("Encryption error: "), qPrintable(lines.first()));
            // The message must not give away the password.
            QVERIFY(!lines.first().contains(password));
            return;
        }
        QCOMPARE(lines.size(), 2);
        QCOMPARE(QByteArray::fromBase64(stored.toLatin1()).toHex(),
                 opensslCtr(key, iv + QByteArray(1, '\0'), padded(password.toUtf8())).toHex());
        QVERIFY(stored != AppConfig::encryptPassword(password));
    }
};

// "--encrypt <password>" prints the stored form, so a test can check another key and IV in a
// process of its own.
int main(int argc, char **argv)
{
    // Handled ahead of the Qt Test set-up, so initTestCase does not clear the variables the parent
    // has set; other arguments go on to qExec.
    if (argc == 3 && std::strcmp(argv[1], "--encrypt") == 0) {
        std::puts(AppConfig::encryptPassword(QString::fromUtf8(argv[2])).toLatin1().constData());
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestAppConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppConfig.moc"
