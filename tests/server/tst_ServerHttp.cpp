// The reference server over real HTTP: login, every REST endpoint, refusals, archives, limits.
#include "ReferenceServer.h"
#include "ServerTestClient.h"
#include "ZipOf.h"
#include "core/sync/MetadataEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

namespace {
// These credentials are written out a second time inside the JSON bodies of loginAnswers_data, so
// a change here has to be made there as well. The log test also searches the server's output for
// both passwords.
const QString annEmail = QStringLiteral("ann@example.org");
const QByteArray annPassword = "correct horse battery";
const QString bobEmail = QStringLiteral("bob@example.org");
const QByteArray bobPassword = "bob's own";

// Returns the bytes 0 to 255 in order, repeated; allByteValues(300) gives 76,800 bytes. The run
// holds NUL, CR, LF and bytes that are not valid UTF-8, so a text conversion or a stop at NUL on
// the way shows up as a difference.
QByteArray allByteValues(int repeat)
{
    QByteArray data;
    for (int r = 0; r < repeat; ++r)
        for (int i = 0; i < 256; ++i)
            data += char(i);
    return data;
}

} // namespace

// One server and one client are set up in initTestCase and shared by the tests, so files stored by
// one test are still there for the next. Tests therefore work in workspaces of their own (Up,
// Life, Print, Zipped and so on), and a new test should do the same. Results are checked twice
// where it matters: through the server's answer and by looking at its data folder on disk.
// Refusals are checked by comparing a folder snapshot from before the request with one from after
// it. Only oversizedBodiesAreRefused starts a second server.
class TestServerHttp : public QObject {
    Q_OBJECT
private:
    // Declared before the server and the client because members are destroyed in reverse order:
    // both are gone before the folder with the server's data is removed.
    QTemporaryDir _dir;
    QTemporaryDir _scratch; // archives are made here, outside the watched folder
    std::unique_ptr<ReferenceServer> _server;
    std::unique_ptr<ServerTestClient> _http;
    // Both sessions are filled once in initTestCase and stay in use for the whole run. Ann's
    // repository receives the files; Bob's has to stay empty, as workspaceListIsEmptyForNewUser
    // depends on it.
    ReferenceServer::Session _ann;
    ReferenceServer::Session _bob;

    QString dataDir() const { return _dir.filePath("data"); }
    // Maps a server path to its place on disk, relying on the layout
    // data/repos/<repositoryId>/<server path>. "Life/b.md" becomes <data>/repos/<id>/Life/b.md,
    // and an empty path gives the repository's root.
    QString repoPath(const QString &serverPath = {}) const
    {
        return dataDir() + "/repos/" + _ann.repositoryId + (serverPath.isEmpty() ? "" : "/" + serverPath);
    }
    // The rest is appended as it is, so it must begin with a slash, and the caller encodes any
    // value that needs it.
    QString api(const QString &rest) const { return "/api/" + _ann.repositoryId + rest; }
    // Downloads from Ann's repository. On a refusal the returned bytes are the error answer's
    // body, so pass status wherever the difference matters, for instance with an empty file.
    QByteArray fetch(const QString &serverPath, int *status = nullptr)
    {
        const HttpAnswer answer =
            _http->send("GET", api("/files?path=" + ServerTestClient::encode(serverPath) + "&device=windows"), _ann.token);
        if (status)
            *status = answer.status;
        return answer.body;
    }
    // The path travels in the form, not in the URL, which is why no encoding is done here. Archive
    // uploads pass a null path instead, as their URL names the workspace.
    int put(const QString &serverPath, const QByteArray &content)
    {
        return _http->upload(api("/files?device=windows"), _ann.token, &serverPath, content).status;
    }

private slots:
    // Users are added before the server starts, and logins come after it. If a check fails here,
    // Qt Test runs none of the test functions, so they can count on both sessions being valid.
    void initTestCase()
    {
        QVERIFY2(!ReferenceServer::binary().isEmpty(), "NIMBREL_SERVER_BIN is not set");
        QVERIFY(_dir.isValid());
        // The data lies one level below _dir, which leaves room around it: a file written beside
        // the data folder still appears in a snapshot of _dir.
        _server = std::make_unique<ReferenceServer>(dataDir());
        QVERIFY(_server->addUser(annEmail, annPassword, "Ann"));
        // Bob gets no display name on purpose: loginReplyHoldsTokenAndUser expects a null name for
        // him.
        QVERIFY(_server->addUser(bobEmail, bobPassword));
        QVERIFY(_server->start());
        _http = std::make_unique<ServerTestClient>(_server->url());
        _ann = _server->login(annEmail, annPassword);
        _bob = _server->login(bobEmail, bobPassword);
        QVERIFY(!_ann.token.isEmpty());
        QVERIFY(!_bob.token.isEmpty());
        // The 403 rows further down would prove nothing if both users shared a repository.
        QVERIFY(_ann.repositoryId != _bob.repositoryId);
    }

    // A well-formed body with credentials that don't match gives 401; a body from which no e-mail
    // and password text can be read gives 400.
    void loginAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // The extra serverUrl field must not disturb the login.
        QTest::newRow("right password") << QByteArray("{\"email\":\"ann@example.org\",\"password\":\"correct horse battery\",\"serverUrl\":\"x\"}") << 200;
        QTest::newRow("e-mail in other case") << QByteArray("{\"email\":\"Ann@Example.org\",\"password\":\"correct horse battery\"}") << 200;
        // This is the beginning of the right password, so a comparison that stops at the shorter
        // text would let it through.
        QTest::newRow("wrong password") << QByteArray("{\"email\":\"ann@example.org\",\"password\":\"correct horse\"}") << 401;
        QTest::newRow("other user's password") << QByteArray("{\"email\":\"ann@example.org\",\"password\":\"bob's own\"}") << 401;
        QTest::newRow("unknown e-mail") << QByteArray("{\"email\":\"eve@example.org\",\"password\":\"correct horse battery\"}") << 401;
        QTest::newRow("not JSON") << QByteArray("email=ann") << 400;
        QTest::newRow("password missing") << QByteArray("{\"email\":\"ann@example.org\"}") << 400;
        QTest::newRow("password not text") << QByteArray("{\"email\":\"ann@example.org\",\"password\":1}") << 400;
    }
    // The empty third argument is the token: a login has none to send yet.
    void loginAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const HttpAnswer answer = _http->send("POST", "/api/auth/login", {}, body, "application/json");
        QCOMPARE(answer.status, status);
        if (status == 401) // the same answer whichever half was wrong
            QCOMPARE(answer.body, QByteArray("{\"message\":\"Invalid email or password\"}"));
    }

    // Uses Bob because his missing name shows how the reply presents an absent value.
    void loginReplyHoldsTokenAndUser()
    {
        const HttpAnswer answer = _http->send(
            "POST", "/api/auth/login", {},
            QJsonDocument(QJsonObject{{"email", bobEmail}, {"password", QString::fromUtf8(bobPassword)}}).toJson(),
            "application/json");
        QCOMPARE(answer.status, 200);
        const QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
        const QString token = reply.value("token").toString();
        // Exactly 64 lower-case hex digits, which is room for 32 bytes.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch());
        QVERIFY(token != _bob.token); // every login gets its own token, and the older one stays valid
        const QJsonObject user = reply.value("user").toObject();
        // QJsonObject::keys() is sorted, so this list is alphabetical whatever order the server
        // sends. Comparing the whole list also catches a field too many.
        QCOMPARE(user.keys(), (QStringList{"email", "id", "name", "repositoryId"}));
        QCOMPARE(user.value("email").toString(), bobEmail);
        QVERIFY(user.value("id").isDouble());
        // isNull() is true only for a JSON null. A missing key would be undefined and fail here.
        QVERIFY(user.value("name").isNull());
        QCOMPARE(user.value("repositoryId").toString(), _bob.repositoryId);
        for (const QString &each : {token, _bob.token})
            QCOMPARE(_http->send("GET", "/api/" + _bob.repositoryId + "/workspaces", each).status, 200);
    }

    // One row per endpoint. The placeholder stays in the path so that the test can put in either
    // Ann's repository or one that doesn't exist.
    void requestsNeedTokenAndOwnRepository_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path"); // {repo} stands for Ann's repository
        QTest::newRow("create folder") << QByteArray("POST") << "/api/{repo}/folder?folderPath=W/x&device=windows";
        QTest::newRow("rename") << QByteArray("PUT") << "/api/{repo}/files?oldPath=W/a&newPath=W/b&device=windows";
        QTest::newRow("delete file") << QByteArray("DELETE") << "/api/{repo}/files?path=W/a&device=windows";
        QTest::newRow("delete folder") << QByteArray("DELETE") << "/api/{repo}/directories?path=W&device=windows";
        QTest::newRow("list workspaces") << QByteArray("GET") << "/api/{repo}/workspaces";
        QTest::newRow("fetch file") << QByteArray("GET") << "/api/{repo}/files?path=W/a&device=windows";
        QTest::newRow("upload file") << QByteArray("POST") << "/api/{repo}/files?device=windows";
        QTest::newRow("upload archive") << QByteArray("POST") << "/api/{repo}/workspaces/W";
        // Expected to give 401 and 403 like the others, not 404: the token and the repository are
        // judged before the resource is looked up.
        QTest::newRow("unknown resource") << QByteArray("GET") << "/api/{repo}/nothing";
        // Has no {repo}, so the test leaves out the 403 checks. Here the token alone selects the
        // repository.
        QTest::newRow("fingerprint") << QByteArray("GET") << "/api/workspaces/by-name?name=W";
    }
    // Sends each request with no token, a made-up one and a nearly right one, then with valid
    // tokens on a repository that isn't the caller's. The snapshots around it show that no refused
    // request changed the data folder.
    void requestsNeedTokenAndOwnRepository()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        const QStringList before = folderSnapshot(dataDir());
        const QString annPath = QString(path).replace("{repo}", _ann.repositoryId);
        QCOMPARE(_http->send(method, annPath, {}).status, 401);
        QCOMPARE(_http->send(method, annPath, "0123abcd").status, 401);
        // The real token with one character added, which a comparison by prefix would accept.
        QCOMPARE(_http->send(method, annPath, _ann.token + "0").status, 401);
        if (path.contains("{repo}")) {
            QCOMPARE(_http->send(method, annPath, _bob.token).status, 403);
            // A repository that doesn't exist gets the same 403 as another user's, so the status
            // doesn't tell which ids are in use.
            QCOMPARE(_http->send(method, QString(path).replace("{repo}", "no-such-repo"), _ann.token).status, 403);
        }
        QCOMPARE(folderSnapshot(dataDir()), before);
    }

    // A known path with the wrong method gives 405, an unknown path 404. The transfer channel
    // gives 400 to a plain GET that doesn't ask for an upgrade.
    void unknownRoutesAndMethods_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("GET login") << QByteArray("GET") << "/api/auth/login" << 405;
        QTest::newRow("no such path") << QByteArray("GET") << "/nothing/here" << 404;
        QTest::newRow("PATCH files") << QByteArray("PATCH") << "/api/{repo}/files?path=W/a" << 405;
        QTest::newRow("GET folder") << QByteArray("GET") << "/api/{repo}/folder?folderPath=W" << 405;
        QTest::newRow("channel without upgrade") << QByteArray("GET") << "/ws/file-transfer?token={token}" << 400;
    }
    void unknownRoutesAndMethods()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        // Both replacements work on the fetched copy in place; a path without placeholders passes
        // through unchanged.
        path.replace("{repo}", _ann.repositoryId).replace("{token}", _ann.token);
        QCOMPARE(_http->send(method, path, _ann.token).status, status);
    }

    // Each row is a file name or a content that could be damaged on the way in or out.
    void uploadedFileDownloadsByteForByte_data()
    {
        QTest::addColumn<QString>("serverPath");
        QTest::addColumn<QByteArray>("content");
        // The folders a/b/c don't exist yet, so the upload has to create them.
        QTest::newRow("every byte value, nested folders") << "Up/a/b/c/bytes.bin" << allByteValues(300);
        // These characters have a meaning of their own in a URL, so the file is found again only
        // if the name is escaped once by the client and unescaped once by the server.
        QTest::newRow("name with & = + # % and space") << "Up/a & b=c+d#e%f g.md" << QByteArray("odd name");
        QTest::newRow("non-ASCII name") << QString::fromUtf8("Up/Übung/日本.md") << QByteArray("unicode");
        QTest::newRow("empty file") << "Up/empty.txt" << QByteArray();
        // Multipart data ends at CRLF, two dashes and the real boundary. A parser that stops at
        // just any CRLF with two dashes would cut this content short.
        QTest::newRow("CRLF and boundary-like content") << "Up/tricky.txt" << QByteArray("\r\n--boundary\r\n\r\n--");
    }
    void uploadedFileDownloadsByteForByte()
    {
        QFETCH(QString, serverPath);
        QFETCH(QByteArray, content);
        QCOMPARE(put(serverPath, content), 200);
        int status = 0;
        // This call also fills status, so it has to come before the check of status.
        QCOMPARE(fetch(serverPath, &status), content);
        QCOMPARE(status, 200);
        // Reading the stored file directly shows that it is kept as plain bytes under its own
        // name, not in a form that only the server can turn back.
        QFile stored(repoPath(serverPath));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), content);
        // A second upload replaces the whole content.
        QCOMPARE(put(serverPath, "v2"), 200);
        // In the first row 76,800 bytes shrink to 2, so a file that was overwritten without being
        // cut would still show its old tail.
        QCOMPARE(fetch(serverPath), QByteArray("v2"));
    }

    // Clients name the system they run on; the server serves each the same.
    void eitherDeviceIsServed_data()
    {
        QTest::addColumn<QString>("device");
        QTest::newRow("Windows") << "windows";
        QTest::newRow("Linux") << "linux";
    }
    // Takes one file through its whole life with the given device name: create a folder, upload,
    // fetch, rename, delete the file, delete the workspace. The steps build on each other.
    void eitherDeviceIsServed()
    {
        QFETCH(QString, device);
        // A workspace for each device keeps the rows from meeting each other's files.
        const QString workspace = "Devices-" + device;
        const QString file = workspace + "/Docs/a.md";
        const QString query = "&device=" + device;
        QCOMPARE(_http->send("POST", api("/folder?folderPath=" + workspace + "/Docs" + query), _ann.token, "[]",
                             "application/json")
                     .status,
                 201);
        QCOMPARE(_http->upload(api("/files?device=" + device), _ann.token, &file, "alpha").status, 200);
        const HttpAnswer fetched = _http->send("GET", api("/files?path=" + ServerTestClient::encode(file) + query), _ann.token);
        QCOMPARE(fetched.status, 200);
        QCOMPARE(fetched.body, QByteArray("alpha"));
        // The paths go in unencoded, which works because they hold only letters, dashes, dots and
        // slashes.
        QCOMPARE(_http->send("PUT", api("/files?oldPath=" + file + "&newPath=" + workspace + "/b.md" + query), _ann.token)
                     .status,
                 200);
        QCOMPARE(_http->send("DELETE", api("/files?path=" + workspace + "/b.md" + query), _ann.token).status, 200);
        QCOMPARE(_http->send("DELETE", api("/directories?path=" + workspace + query), _ann.token).status, 200);
        QVERIFY(!QFileInfo::exists(repoPath(workspace)));
    }

    // The steps form one story in which each needs the state left by the one before, so a step
    // can't be moved or dropped without checking those after it.
    void folderRenameAndDeleteLifecycle()
    {
        // Returns the status alone. Only POST carries a body, an empty JSON array; the other
        // methods send neither body nor content type.
        const auto send = [&](const QByteArray &method, const QString &rest) {
            return _http->send(method, api(rest), _ann.token, method == "POST" ? "[]" : "",
                               method == "POST" ? "application/json" : "")
                .status;
        };
        // Life and Docs don't exist yet either: the one call creates the whole chain.
        QCOMPARE(send("POST", "/folder?folderPath=Life/Docs/Empty&device=windows"), 201);
        QVERIFY(QFileInfo(repoPath("Life/Docs/Empty")).isDir());
        QCOMPARE(send("POST", "/folder?folderPath=Life/Docs/Empty&device=windows"), 201); // already there is fine
        QCOMPARE(put("Life/Docs/a.md", "alpha"), 200);
        QCOMPARE(send("POST", "/folder?folderPath=Life/Docs/a.md&device=windows"), 409); // a file is in the way

        QCOMPARE(send("PUT", "/files?oldPath=Life/Docs/a.md&newPath=Life/b.md&device=windows"), 200);
        QCOMPARE(fetch("Life/b.md"), QByteArray("alpha"));
        int status = 0;
        fetch("Life/Docs/a.md", &status);
        QCOMPARE(status, 404);
        // Folders are renamed through the same /files endpoint as files. Docs is still there at
        // this point, because moving its only file away left the Empty folder in it.
        QCOMPARE(send("PUT", "/files?oldPath=Life/Docs&newPath=Life/Papers&device=windows"), 200);
        QVERIFY(QFileInfo(repoPath("Life/Papers/Empty")).isDir());
        QCOMPARE(send("PUT", "/files?oldPath=Life/missing&newPath=Life/x&device=windows"), 404);
        // A folder can't move into itself. This is a bad request (400), unlike the missing source
        // above (404).
        QCOMPARE(send("PUT", "/files?oldPath=Life/Papers&newPath=Life/Papers/Inner&device=windows"), 400);

        QCOMPARE(send("DELETE", "/files?path=Life/b.md&device=windows"), 200);
        // Deleting twice is not silently accepted: the second call finds nothing and says so.
        QCOMPARE(send("DELETE", "/files?path=Life/b.md&device=windows"), 404);
        QCOMPARE(send("DELETE", "/files?path=Life/Papers&device=windows"), 400); // a folder, not a file
        QCOMPARE(send("DELETE", "/directories?path=Life/Papers&device=windows"), 200);
        QVERIFY(!QFileInfo::exists(repoPath("Life/Papers")));
        QCOMPARE(send("DELETE", "/directories?path=Life/Papers&device=windows"), 404);

        // Asks the server anew at each call. The checks use contains() because workspaces of other
        // tests stand in the same list.
        const auto workspaceNames = [&] {
            QStringList names;
            const HttpAnswer answer = _http->send("GET", api("/workspaces"), _ann.token);
            for (const QJsonValue &item : QJsonDocument::fromJson(answer.body).array())
                names << item.toObject().value("name").toString();
            return names;
        };
        QVERIFY(workspaceNames().contains("Life"));
        QCOMPARE(send("DELETE", "/directories?path=Life&device=windows"), 200); // the whole workspace
        QVERIFY(!workspaceNames().contains("Life"));
        QVERIFY(!QFileInfo::exists(repoPath("Life")));
    }

    // The body must be an empty JSON array, not null or an empty answer.
    void workspaceListIsEmptyForNewUser()
    {
        const HttpAnswer answer = _http->send("GET", "/api/" + _bob.repositoryId + "/workspaces", _bob.token);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("[]"));
    }

    // Builds a small workspace, decodes its fingerprint and compares path, type, size and time of
    // each entry with what was stored.
    void fingerprintDescribesTheWorkspace()
    {
        QCOMPARE(put("Print/Notes/a.md", "12345"), 200);
        QCOMPARE(put("Print/Zeta.md", ""), 200);
        QCOMPARE(put("Print/alpha.md", "xy"), 200);
        QCOMPARE(_http->send("POST", api("/folder?folderPath=Print/Empty&device=windows"), _ann.token, "[]").status, 201);

        // The URL names no repository; the server finds it by the token. That is why the same name
        // gives Bob a 404 below.
        const HttpAnswer answer = _http->send("GET", "/api/workspaces/by-name?name=Print", _ann.token);
        QCOMPARE(answer.status, 200);
        const QList<MetadataEntry> entries = Fingerprint::decodeServer(QString::fromLatin1(answer.body));
        QStringList described;
        for (const MetadataEntry &entry : entries) {
            described << QStringLiteral("%1 %2 %3").arg(entry.path, entry.type).arg(entry.size);
            const QFileInfo stored(repoPath("Print/" + entry.path));
            // The expected time is read from the file on disk, so the check doesn't depend on when
            // the test runs.
            QCOMPARE(entry.modified, MetadataEntry::modifiedUtcText(stored.lastModified()));
            QVERIFY(entry.modified.endsWith(u'Z'));
        }
        // The order is part of the check: a folder comes before its contents, and capitals sort
        // before small letters, so Zeta.md precedes alpha.md. Folders are listed with size 0, and
        // an empty folder is listed too.
        QCOMPARE(described, (QStringList{"Empty directory 0", "Notes directory 0", "Notes/a.md file 5",
                                         "Zeta.md file 0", "alpha.md file 2"}));

        QCOMPARE(_http->send("GET", "/api/workspaces/by-name?name=Nowhere", _ann.token).status, 404);
        // Another user has no such workspace.
        QCOMPARE(_http->send("GET", "/api/workspaces/by-name?name=Print", _bob.token).status, 404);
    }

    // The accepted rows except "before 1970" and "not sent" write the same instant in different
    // ways, so they share one expected time.
    void uploadKeepsTheClientsFileTime_data()
    {
        QTest::addColumn<QByteArray>("modified"); // the form field; empty: not sent
        QTest::addColumn<QDateTime>("time");      // the stored file's time; invalid: the time of arrival
        QTest::addColumn<int>("status");
        const QDateTime time(QDate(2026, 12, 15), QTime(14, 3, 9, 120), Qt::UTC);
        QTest::newRow("UTC") << QByteArray("2026-12-15T14:03:09.120Z") << time << 200;
        // 15:03:09.120 at one hour ahead of UTC is 14:03:09.120 UTC, the instant of the row above.
        QTest::newRow("with an offset") << QByteArray("2026-12-15T15:03:09.120+01:00") << time << 200;
        // The text is made from this machine's time zone, which the server started by the test is
        // expected to share; it carries no zone suffix.
        QTest::newRow("no zone: the server's local time")
            << time.toLocalTime().toString(Qt::ISODateWithMs).toLatin1() << time << 200;
        // Cut, not rounded: .120999 becomes .120, where rounding would give .121.
        QTest::newRow("microseconds are cut") << QByteArray("2026-12-15T14:03:09.120999Z") << time << 200;
        // Times before 1970 are negative counts from the epoch, where a fraction such as .500 is
        // easily rounded the wrong way.
        QTest::newRow("before 1970") << QByteArray("1969-07-20T20:17:40.500Z")
                                     << QDateTime(QDate(1969, 7, 20), QTime(20, 17, 40, 500), Qt::UTC) << 200;
        QTest::newRow("not sent") << QByteArray() << QDateTime() << 200;
        QTest::newRow("not a time") << QByteArray("yesterday") << QDateTime() << 400;
        // Has the shape of a time but names no real month, so checking the pattern alone isn't
        // enough.
        QTest::newRow("month 13") << QByteArray("2026-13-15T14:03:09.120Z") << QDateTime() << 400;
    }
    void uploadKeepsTheClientsFileTime()
    {
        QFETCH(QByteArray, modified);
        QFETCH(QDateTime, time);
        QFETCH(int, status);
        // The row's name becomes the file name, so each row starts without a stored file. The
        // refused rows rely on that when they check that none exists.
        const QString serverPath = "Times/" + QString::fromLatin1(QTest::currentDataTag()) + ".md";
        const QList<std::pair<QByteArray, QByteArray>> fields{{"modified", modified}};
        // One second of slack, since a file system may record times more coarsely than the clock
        // used here.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        // An empty value means an empty list of fields: the field is left out altogether rather
        // than sent with no text.
        const HttpAnswer answer = _http->upload(api("/files?device=windows"), _ann.token, &serverPath, "text",
                                                "f.md", modified.isEmpty() ? decltype(fields){} : fields);
        QCOMPARE(answer.status, status);
        const QFileInfo stored(repoPath(serverPath));
        if (status != 200) {
            QVERIFY(!stored.exists());
            // The refusal has to name the field that was wrong.
            QVERIFY(answer.body.contains("modified"));
            return;
        }
        // QDateTime compares instants, so a file time given in local time equals the expected UTC
        // time.
        if (time.isValid())
            QCOMPARE(stored.lastModified(), time);
        else
            QVERIFY(stored.lastModified() >= before && stored.lastModified() <= QDateTime::currentDateTimeUtc());

        // The fingerprint names that instant in UTC.
        const HttpAnswer fingerprint = _http->send("GET", "/api/workspaces/by-name?name=Times", _ann.token);
        QCOMPARE(fingerprint.status, 200);
        // Drops the six characters of "Times/", since fingerprint paths start below the workspace:
        // "Times/UTC.md" is listed as "UTC.md".
        const QString name = serverPath.mid(6);
        // Without this flag the loop would pass when the file isn't listed at all.
        bool found = false;
        for (const MetadataEntry &entry : Fingerprint::decodeServer(QString::fromLatin1(fingerprint.body)))
            if (entry.path == name) {
                found = true;
                QCOMPARE(entry.modified, MetadataEntry::modifiedUtcText(stored.lastModified()));
            }
        QVERIFY(found);
    }

    // Crosses seven places that take a path with eight bad paths, which makes 56 rows such as
    // "renameTo: parent". Four more rows cover the fingerprint and the archive, which take a
    // workspace name.
    void unsafePathsAreRefusedAndWriteNothing_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("path");
        const QStringList places{"upload", "folder", "renameFrom", "renameTo", "fetch", "deleteFile", "deleteFolder"};
        // In "Safe/../../escape.md" the first ".." only returns to the repository's root and the
        // second one leaves it. The NUL row matters because system calls end a name at NUL and
        // would see "Safe/escape".
        const QList<std::pair<const char *, QString>> paths{
            {"parent", "../escape.md"},
            {"parent inside", "Safe/../../escape.md"},
            {"absolute", "/tmp/escape.md"},
            {"drive letter", "C:/escape.md"},
            {"empty component", "Safe//escape.md"},
            {"NUL", QStringLiteral("Safe/escape") + QChar(0) + QStringLiteral(".md")},
            {"backslash parent", "Safe\\..\\..\\escape.md"},
            {"empty", ""},
        };
        for (const QString &place : places)
            for (const auto &[name, path] : paths)
                QTest::addRow("%s: %s", qPrintable(place), name) << place << path;
        QTest::newRow("fingerprint: parent") << "fingerprint" << "..";
        QTest::newRow("fingerprint: nested") << "fingerprint" << "Safe/escape";
        // Encoded by hand: a client must not fold these away before they reach the server.
        QTest::newRow("archive: parent") << "archive" << "%2E%2E";
        // Decodes to "Safe/../..": a slash that appears only after decoding must not turn one name
        // into several folders.
        QTest::newRow("archive: slash inside") << "archive" << "Safe%2F..%2F..";
    }
    void unsafePathsAreRefusedAndWriteNothing()
    {
        QFETCH(QString, where);
        QFETCH(QString, path);
        // Stored before the snapshot is taken. It gives the renameTo rows a real source and makes
        // sure that the Safe folder exists for the paths that pass through it.
        QCOMPARE(put("Safe/existing.md", "keep"), 200);
        // Takes all of _dir and not only the data folder, so that a file written beside the data
        // folder is noticed.
        const QStringList before = folderSnapshot(_dir.path());
        const QString value = ServerTestClient::encode(path);
        HttpAnswer answer;
        // The upload sends the bad path in its form, so it uses the raw path; the branches that
        // put it in a query use the encoded value.
        if (where == "upload")
            answer = _http->upload(api("/files?device=windows"), _ann.token, &path, "evil");
        else if (where == "folder")
            answer = _http->send("POST", api("/folder?folderPath=" + value + "&device=windows"), _ann.token, "[]");
        else if (where == "renameFrom")
            answer = _http->send("PUT", api("/files?oldPath=" + value + "&newPath=Safe/moved.md"), _ann.token);
        else if (where == "renameTo")
            answer = _http->send("PUT", api("/files?oldPath=Safe/existing.md&newPath=" + value), _ann.token);
        else if (where == "fetch")
            answer = _http->send("GET", api("/files?path=" + value), _ann.token);
        else if (where == "deleteFile")
            answer = _http->send("DELETE", api("/files?path=" + value), _ann.token);
        else if (where == "deleteFolder")
            answer = _http->send("DELETE", api("/directories?path=" + value), _ann.token);
        else if (where == "fingerprint")
            answer = _http->send("GET", "/api/workspaces/by-name?name=" + value, _ann.token);
        else if (where == "archive") {
            // Made in the scratch folder, because a file made under _dir would itself change the
            // snapshot.
            const QByteArray zip = zipOf({{"a.md", "a"}}, _scratch.path());
            const QByteArray body = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.zip\"\r\n\r\n" +
                                    zip + "\r\n--B--\r\n";
            // Written out by hand so that the escapes arrive exactly as given in the row. Only the
            // status is known afterwards, which is all the check needs.
            answer.status = _http->raw("POST " + api("/workspaces/" + path).toUtf8() +
                                       " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + _ann.token.toUtf8() +
                                       "\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
                                       QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
        QCOMPARE(answer.status, 400);
        QCOMPARE(folderSnapshot(_dir.path()), before);
        QCOMPARE(fetch("Safe/existing.md"), QByteArray("keep"));
    }

    // Unpacking adds to a workspace and doesn't replace it: the file stored beforehand must still
    // be there afterwards.
    void archiveIsUnpackedIntoTheWorkspace()
    {
        QCOMPARE(put("Zipped/kept.md", "not in the archive"), 200);
        // A name ending in a slash is a folder entry. "Notes/" comes after a file inside it, so
        // the folder already exists by the time its own entry is reached.
        const QByteArray zip = zipOf({{"a.md", "first"},
                                      {"Notes/2024/plan.md", allByteValues(100)},
                                      {"Empty/", {}},
                                      {"Notes/", {}},
                                      {"empty.txt", {}}},
                                     _scratch.path());
        const HttpAnswer answer = _http->upload(api("/workspaces/Zipped"), _ann.token, nullptr, zip, "Zipped.zip");
        QCOMPARE(answer.status, 200);
        QCOMPARE(fetch("Zipped/a.md"), QByteArray("first"));
        QCOMPARE(fetch("Zipped/Notes/2024/plan.md"), allByteValues(100));
        int status = 0;
        QCOMPARE(fetch("Zipped/empty.txt", &status), QByteArray());
        QCOMPARE(status, 200);
        QVERIFY(QFileInfo(repoPath("Zipped/Empty")).isDir());
        QCOMPARE(fetch("Zipped/kept.md"), QByteArray("not in the archive"));
        // Checked without waiting, so the temporary files must be gone by the time the answer
        // arrives.
        QVERIFY(QDir(dataDir() + "/tmp").isEmpty());
    }

    // Each row is the name of one bad entry; the empty name stands for data that is no archive at
    // all.
    void badArchivesAreRefusedWhole_data()
    {
        QTest::addColumn<QByteArray>("badEntry");
        QTest::newRow("parent") << QByteArray("../evil.md");
        // "a/.." leads back to the workspace and the next ".." steps out of it, so looking only at
        // the start of a name isn't enough.
        QTest::newRow("parent deeper") << QByteArray("a/../../evil.md");
        QTest::newRow("absolute") << QByteArray("/tmp/evil.md");
        QTest::newRow("drive") << QByteArray("C:/evil.md");
        QTest::newRow("backslashes") << QByteArray("a\\..\\..\\evil.md");
        QTest::newRow("parent folder entry") << QByteArray("../evil/");
        QTest::newRow("not an archive") << QByteArray();
    }
    // One bad entry refuses the whole archive. Since the good entry comes first, the names have to
    // be checked before anything is written, or everything written has to be undone.
    void badArchivesAreRefusedWhole()
    {
        QFETCH(QByteArray, badEntry);
        const QStringList before = folderSnapshot(_dir.path());
        // A harmless entry comes first: it must not be written either.
        const QByteArray zip = badEntry.isEmpty()
                                   ? QByteArray("PK\x03\x04 this is not really a zip file")
                                   : zipOf({{"good.md", "good"}, {badEntry, "evil"}}, _scratch.path());
        // The text used for the "not an archive" row begins with the signature of a real zip file,
        // so looking at the first bytes doesn't settle it.
        const HttpAnswer answer = _http->upload(api("/workspaces/Slip"), _ann.token, nullptr, zip, "Slip.zip");
        QCOMPARE(answer.status, 400);
        QCOMPARE(folderSnapshot(_dir.path()), before);
        QVERIFY(!QFileInfo::exists(repoPath("Slip")));
        // This place lies outside _dir, where the snapshot can't see it.
        QVERIFY(!QFileInfo::exists("/tmp/evil.md"));
    }

    // Each body lacks one thing that an upload needs: the right type, a boundary, the path, the
    // file, or the closing delimiter.
    void malformedUploadsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not multipart") << QByteArray("application/json") << QByteArray("{}");
        QTest::newRow("multipart without boundary") << QByteArray("multipart/form-data") << QByteArray("x");
        QTest::newRow("no path field")
            << QByteArray("multipart/form-data; boundary=B")
            << QByteArray("--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n\r\nx\r\n--B--\r\n");
        QTest::newRow("no file part")
            << QByteArray("multipart/form-data; boundary=B")
            << QByteArray("--B\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\nW/a.md\r\n--B--\r\n");
        // Path and file are both present, but the body ends inside the file part without the
        // closing "--B--". The file must not be stored as if it were complete.
        QTest::newRow("unterminated")
            << QByteArray("multipart/form-data; boundary=B")
            << QByteArray("--B\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\nW/a.md\r\n--B\r\n"
                          "Content-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n\r\nxx");
    }
    void malformedUploadsAreRefused()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        const QStringList before = folderSnapshot(dataDir());
        QCOMPARE(_http->send("POST", api("/files?device=windows"), _ann.token, body, contentType).status, 400);
        QCOMPARE(folderSnapshot(dataDir()), before);
        QCOMPARE(_http->send("GET", api("/workspaces"), _ann.token).status, 200); // still serving
    }

    // Announces 5,000,000 bytes, sends a little over 1,000,000 and drops the connection, so the
    // server is left waiting in the middle of the file part.
    void brokenUploadLeavesNoFile()
    {
        const QByteArray start = "--B\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\nBroken/big.bin\r\n--B\r\n"
                                 "Content-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n\r\n";
        QTcpSocket socket;
        socket.connectToHost(QUrl(_server->url()).host(), quint16(QUrl(_server->url()).port()));
        QVERIFY(socket.waitForConnected(5000));
        socket.write("POST " + api("/files?device=windows").toUtf8() + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                     _ann.token.toUtf8() + "\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: 5000000\r\n\r\n" +
                     start + QByteArray(1000000, 'x'));
        // This returns once some of the data is written. The wait that follows runs the event
        // loop, which sends more of what is still buffered.
        QVERIFY(socket.waitForBytesWritten(5000));
        // Time for the server to begin storing the part, which shows nowhere while it comes in.
        QTest::qWait(200);
        // abort() closes at once and discards unsent data, whereas disconnectFromHost() would
        // first try to send it.
        socket.abort();
        // Time for the server to see the connection gone before the checks below.
        QTest::qWait(200);
        QCOMPARE(_http->send("GET", api("/workspaces"), _ann.token).status, 200);
        QVERIFY(!QFileInfo::exists(repoPath("Broken/big.bin")));
        // The workspace folder must not appear either, so it may not be left behind by an upload
        // that never finished.
        QVERIFY(!QFileInfo::exists(repoPath("Broken")));
        // Retried for a while, because the server cleans up in its own time after the connection
        // is lost.
        QTRY_VERIFY(QDir(dataDir() + "/tmp").isEmpty()); // the part received so far is gone too
    }

    // With an announced length the server can refuse from the head. With chunks there is no total,
    // so it has to count while it reads.
    void oversizedBodiesAreRefused_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("announced length") << false;
        QTest::newRow("chunked, no length") << true;
    }
    void oversizedBodiesAreRefused()
    {
        QFETCH(bool, chunked);
        QTemporaryDir dir;
        // A server of its own, since the low limit would hamper the tests on the shared one. Its
        // repository id differs too, so api() and repoPath() don't apply here.
        ReferenceServer small(dir.filePath("data"));
        QVERIFY(small.addUser(annEmail, annPassword));
        QVERIFY(small.start({"--max-body-size", "100000"}));
        const ReferenceServer::Session session = small.login(annEmail, annPassword);
        const QString target = "/api/" + session.repositoryId + "/files?device=windows";

        const QByteArray head = "--B\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\nW/big.bin\r\n--B\r\n"
                                "Content-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n\r\n";
        // 150,000 bytes of content plus the form around it, well over the limit of 100,000.
        const QByteArray body = head + QByteArray(150000, 'x') + "\r\n--B--\r\n";
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", quint16(QUrl(small.url()).port()));
        QVERIFY(socket.waitForConnected(5000));
        QByteArray request = "POST " + target.toUtf8() + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                             session.token.toUtf8() + "\r\nContent-Type: multipart/form-data; boundary=B\r\n";
        if (chunked) {
            request += "Transfer-Encoding: chunked\r\n\r\n";
            // Cuts the body into ten chunks, nine full ones and a shorter last one. Each is
            // preceded by its size in hex, so 16384 is sent as "4000"; the line breaks around a
            // chunk aren't counted.
            for (qsizetype i = 0; i < body.size(); i += 16384) {
                const QByteArray piece = body.mid(i, 16384);
                request += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            // A chunk of size zero marks the end of the body.
            request += "0\r\n\r\n";
        } else {
            request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        }
        socket.write(request);
        QByteArray response;
        // The answer may come in pieces, so each try appends what has arrived until the blank line
        // after the headers is there.
        QTRY_VERIFY_WITH_TIMEOUT((response += socket.readAll()).contains("\r\n\r\n"), 10000);
        QVERIFY2(response.startsWith("HTTP/1.1 413"), response.constData());
        QVERIFY(!QFileInfo::exists(dir.filePath("data/repos/" + session.repositoryId + "/W/big.bin")));

        // The same server takes 50,000 bytes, which shows that the refusal came from the limit and
        // not from the account or the target, and that the server goes on working.
        ServerTestClient client(small.url());
        const QString path = "W/small.bin";
        QCOMPARE(client.upload(target, session.token, &path, QByteArray(50000, 'y')).status, 200);
    }

    // The counterpart of the chunked refusal: within the limit, a body without an announced length
    // is stored completely.
    void chunkedUploadIsAccepted()
    {
        const QByteArray body = "--B\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\nChunked/a.bin\r\n--B\r\n"
                                "Content-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n\r\n" +
                                allByteValues(40) + "\r\n--B--\r\n";
        QByteArray request = "POST " + api("/files?device=windows").toUtf8() +
                             " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + _ann.token.toUtf8() +
                             "\r\nContent-Type: multipart/form-data; boundary=B\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Chunks of 1000 bytes ("3e8" in hex) split the 10,240 bytes of content at places
        // unrelated to the form's structure. qMin gives the last chunk its true, smaller size.
        for (qsizetype i = 0; i < body.size(); i += 1000)
            request += QByteArray::number(qMin<qsizetype>(1000, body.size() - i), 16) + "\r\n" + body.mid(i, 1000) + "\r\n";
        request += "0\r\n\r\n";
        QCOMPARE(_http->raw(request), 200);
        QCOMPARE(fetch("Chunked/a.bin"), allByteValues(40));
    }

    // Columns hold the words "ann" and "bob" instead of real values; the test turns them into the
    // session's token and repository id.
    void uploadIsRefusedBeforeItsBodyIsSent_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("repository");
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << "" << "ann" << 401;
        QTest::newRow("other user's repository") << "bob" << "ann" << 403;
    }
    void uploadIsRefusedBeforeItsBodyIsSent()
    {
        QFETCH(QString, token);
        QFETCH(QString, repository);
        QFETCH(int, status);
        const QString repo = repository == "ann" ? _ann.repositoryId : _bob.repositoryId;
        // A word other than "bob" gives an empty token, and the request then has no Authorization
        // header at all.
        const QString bearer = token == "bob" ? _bob.token : QString();
        // 200 MB announced, none sent: the answer must come from the head alone.
        QCOMPARE(_http->raw("POST /api/" + repo.toUtf8() + "/files?device=windows HTTP/1.1\r\nHost: x\r\n" +
                            (bearer.isEmpty() ? QByteArray() : "Authorization: Bearer " + bearer.toUtf8() + "\r\n") +
                            "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: 200000000\r\n"
                            "Expect: 100-continue\r\n\r\n"),
                 status);
    }

    // Makes two requests of its own, then reads everything the server has printed. The tokens and
    // passwords to look for were used in earlier requests, in headers, a query and login bodies.
    void logHasOneLinePerRequestAndNoSecrets()
    {
        QCOMPARE(_http->send("GET", api("/workspaces"), _ann.token).status, 200);
        QCOMPARE(_http->send("GET", "/ws/file-transfer?token=" + _ann.token, _ann.token).status, 400);
        // The output comes from another process and may lag behind the answer, so this waits for
        // the line of the later request before the log is read. The token in the query must appear
        // as ***.
        QTRY_VERIFY(_server->output().contains("GET /ws/file-transfer?token=*** 400 "));
        const QByteArray log = _server->output();
        for (const QByteArray &secret : {_ann.token.toUtf8(), _bob.token.toUtf8(), annPassword, bobPassword})
            QVERIFY(!log.contains(secret));
        const QString text = QString::fromUtf8(log);
        // With MultilineOption ^ and $ match at each line, so the whole line has to fit: method,
        // path, status and a time with one decimal, such as "200 1.4 ms".
        QVERIFY(QRegularExpression("^GET /api/" + _ann.repositoryId + "/workspaces 200 \\d+\\.\\d ms$",
                                   QRegularExpression::MultilineOption)
                    .match(text)
                    .hasMatch());
        // This line comes from the wrong-password rows of loginAnswers, so that test has to run
        // before this one, against the same server.
        QVERIFY(text.contains(QRegularExpression("^POST /api/auth/login 401 ", QRegularExpression::MultilineOption)));
        QVERIFY(text.contains(QRegularExpression("^GET /ws/file-transfer\\?token=\\*\\*\\* 400 ",
                                                 QRegularExpression::MultilineOption)));
    }
};

// Runs the tests under QCoreApplication, which gives sockets and waits an event loop without
// needing a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestServerHttp)
#include "tst_ServerHttp.moc"
