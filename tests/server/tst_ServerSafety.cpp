// The reference server's storage and login safety, against the real binary: links in the data
// folder, whole-or-nothing archives, quotas, file modes, over-long names, login limits and work
// kept off the event loop; and token expiry by the token store's own clock.
#include "ReferenceServer.h"
#include "ServerTestClient.h"
#include "TokenStore.h"
#include "ZipOf.h"
#include "core/sync/MetadataEntry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

#include <sys/stat.h>

namespace {
const QString annEmail = QStringLiteral("ann@example.org");
const QByteArray annPassword = "correct horse battery";
const QString bobEmail = QStringLiteral("bob@example.org");
const QByteArray bobPassword = "bob's own";

// One request on its own connection, from a chosen local address, its answer read as it comes;
// finished answers are numbered in the order they arrived.
class Exchange {
public:
    Exchange(const QString &serverUrl, const QByteArray &request, int *finishCounter = nullptr,
             const QHostAddress &from = QHostAddress::LocalHost)
        : _counter(finishCounter)
    {
        const QUrl url(serverUrl);
        _socket.bind(from, 0);
        // The handler captures this, so an Exchange must stay where it was built, and lists of
        // them hold pointers. The order is taken once, when the answer first becomes complete;
        // without a counter it stays 0.
        QObject::connect(&_socket, &QTcpSocket::readyRead, [this] {
            _response += _socket.readAll();
            if (_order == 0 && complete() && _counter)
                _order = ++*_counter;
        });
        _socket.connectToHost(url.host(), quint16(url.port()));
        // The socket is still connecting, so the request is buffered and the constructor returns
        // at once. Nothing is sent until the event loop runs, in wait or in a qWait of the test.
        _socket.write(request);
    }

    // The answer is complete when the bytes after the blank line reach the announced length. With
    // the blank line at offset 100 and a length of 20, that is from 124 bytes on. Without a
    // content-length header the length reads as 0, and the end of the head is enough.
    bool complete() const
    {
        const qsizetype end = _response.indexOf("\r\n\r\n");
        return end >= 0 && _response.size() - (end + 4) >= header("content-length").toLongLong();
    }
    // qWait runs the event loop, which delivers readyRead to this and to other open exchanges.
    // Waiting for one therefore lets the others progress and receive their order too.
    bool wait(int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        while (!complete() && !deadline.hasExpired())
            QTest::qWait(5);
        return complete();
    }
    int status() const { return _response.startsWith("HTTP/1.1 ") ? _response.mid(9, 3).toInt() : 0; }
    // Meaningful only once complete() holds; before the blank line has arrived the offset would
    // point into the head.
    QByteArray body() const { return _response.mid(_response.indexOf("\r\n\r\n") + 4); }
    // Splits at line feeds and trims, which also removes the carriage returns. The value starts
    // after the first colon, so later colons stay part of it. The first match wins, and an absent
    // header gives an empty value.
    QByteArray header(const QByteArray &name) const
    {
        const QList<QByteArray> lines = _response.left(_response.indexOf("\r\n\r\n")).split('\n');
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    // The place of this answer among the finished ones, 0 while it is not finished.
    int order() const { return _order; }

private:
    QTcpSocket _socket;
    QByteArray _response;
    // Belongs to the test and must outlive the exchange, which is why tests declare the counter
    // before the exchanges that use it.
    int *_counter;
    int _order = 0;
};

QByteArray loginRequest(const QString &email, const QByteArray &password)
{
    const QByteArray body =
        QJsonDocument(QJsonObject{{"email", email}, {"password", QString::fromUtf8(password)}}).toJson(QJsonDocument::Compact);
    return "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The target goes into the request line as it is, so the caller has to percent-encode it where
// needed.
QByteArray getRequest(const QString &target, const QString &token)
{
    return "GET " + target.toUtf8() + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.toUtf8() + "\r\n\r\n";
}

QByteArray uploadRequest(const QString &target, const QString &token, const QByteArray &zip)
{
    const QByteArray body =
        "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"w.zip\"\r\n\r\n" + zip + "\r\n--B--\r\n";
    return "POST " + target.toUtf8() + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token.toUtf8() +
           "\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// A server of its own with ann and bob, logged in.
struct Served {
    // The order of members matters: server is built from dir, and on destruction it goes before
    // the folder it works in.
    QTemporaryDir dir;
    ReferenceServer server{dir.filePath("data")};
    ReferenceServer::Session ann;
    ReferenceServer::Session bob;
    // Created in start, because the address of the server is known only once it runs.
    std::unique_ptr<ServerTestClient> http;

    // Returns a bool because the QVERIFY macros can only return from a void function; the test
    // wraps the call in QVERIFY. Both users are added before the server starts, and the logins
    // need it running.
    bool start(const QStringList &arguments)
    {
        if (!server.addUser(annEmail, annPassword) || !server.addUser(bobEmail, bobPassword) || !server.start(arguments))
            return false;
        http = std::make_unique<ServerTestClient>(server.url());
        ann = server.login(annEmail, QString::fromUtf8(annPassword));
        bob = server.login(bobEmail, QString::fromUtf8(bobPassword));
        return !ann.token.isEmpty() && !bob.token.isEmpty();
    }
    QString dataDir() const { return server.dataDir(); }
    QString repoPath(const QString &serverPath = {}) const
    {
        return dataDir() + "/repos/" + ann.repositoryId + (serverPath.isEmpty() ? "" : "/" + serverPath);
    }
    QString api(const QString &rest) const { return "/api/" + ann.repositoryId + rest; }
    int put(const QString &serverPath, const QByteArray &content)
    {
        // The path travels as a form field and is passed unencoded, while fetch puts it into the
        // URL and has to encode it. putArchive passes no path, since the workspace is named in its
        // URL.
        return http->upload(api("/files?device=windows"), ann.token, &serverPath, content).status;
    }
    HttpAnswer fetch(const QString &serverPath)
    {
        return http->send("GET", api("/files?path=" + ServerTestClient::encode(serverPath)), ann.token);
    }
    HttpAnswer putArchive(const QString &workspace, const QByteArray &zip)
    {
        return http->upload(api("/workspaces/" + workspace), ann.token, nullptr, zip, workspace + ".zip");
    }
};

// A missing or unreadable file gives a marker and not an empty array, so a deleted file differs
// from an emptied one in the comparisons and snapshots.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

class TestServerSafety : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _scratch; // archives are made here
    QTemporaryDir _outside; // what links planted in the data folder point to
    // Shared by most tests and not reset between them, so each uses its own workspace names. Links
    // planted by the first tests stay in its data folder, and later tests that walk the folder
    // have to expect them.
    Served _main;

    QStringList outsideSnapshot() const
    {
        QStringList items = folderSnapshot(_outside.path());
        // The contents of both files are added to the listing, so a file overwritten through a
        // link shows up even if its name has not changed.
        for (const QString &name : {QStringLiteral("secret.txt"), QStringLiteral("inner/deep.txt")})
            items << name + ": " + QString::fromUtf8(readAll(_outside.filePath(name)));
        return items;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!ReferenceServer::binary().isEmpty(), "NIMBREL_SERVER_BIN is not set");
        QVERIFY(_scratch.isValid() && _outside.isValid());
        // The archive limits are small so that refusedArchiveLeavesTheWorkspaceAsItWas can exceed
        // them with little data. The login limits are far above what the tests use, so the wrong
        // passwords in passwordChecksLeaveOtherRequestsServed get 401 and not 429.
        QVERIFY(_main.start({"--max-archive-entries", "20", "--max-archive-size", "3000000", "--max-archive-ratio", "50",
                             "--max-failed-logins-per-address", "1000", "--max-failed-logins-per-account", "1000"}));
        QVERIFY(QDir().mkpath(_outside.filePath("inner")));
        QFile secret(_outside.filePath("secret.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("secret") == 6);
        secret.close();
        QFile deep(_outside.filePath("inner/deep.txt"));
        QVERIFY(deep.open(QIODevice::WriteOnly) && deep.write("deep") == 4);
    }

    void plantedLinksAreNeverFollowed_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("fetch a linked file") << "fetch" << "W/file-link" << "";
        QTest::newRow("fetch through a linked folder") << "fetch" << "W/folder-link/secret.txt" << "";
        QTest::newRow("fetch from a linked workspace") << "fetch" << "Linked/secret.txt" << "";
        QTest::newRow("upload over a linked file") << "upload" << "W/file-link" << "";
        QTest::newRow("upload through a linked folder") << "upload" << "W/folder-link/new.txt" << "";
        QTest::newRow("upload into a linked workspace") << "upload" << "Linked/inner/deep.txt" << "";
        QTest::newRow("rename a linked file") << "rename" << "W/file-link" << "W/moved";
        QTest::newRow("rename out of a linked folder") << "rename" << "W/folder-link/secret.txt" << "W/stolen.txt";
        QTest::newRow("rename into a linked folder") << "rename" << "W/plain.md" << "W/folder-link/secret.txt";
        QTest::newRow("delete through a linked folder") << "deleteFile" << "W/folder-link/secret.txt" << "";
        QTest::newRow("delete a linked folder") << "deleteFolder" << "W/folder-link" << "";
        QTest::newRow("delete a linked workspace") << "deleteFolder" << "Linked" << "";
        QTest::newRow("folder inside a linked folder") << "folder" << "W/folder-link/made" << "";
        QTest::newRow("archive through a linked folder") << "archive" << "W" << "folder-link/evil.txt";
        QTest::newRow("archive into a linked workspace") << "archive" << "Linked" << "evil.txt";
    }
    void plantedLinksAreNeverFollowed()
    {
        QFETCH(QString, action);
        QFETCH(QString, first);
        QFETCH(QString, second);
        // Stored anew for each row, which also creates W before links are placed in it. The check
        // near the end then shows that the row did not move or change it.
        QCOMPARE(_main.put("W/plain.md", "plain"), 200);
        // An empty target makes filePath return the outside folder itself. The links stay from row
        // to row and are created only when absent.
        for (const auto &[link, target] : {std::pair{QStringLiteral("W/file-link"), QStringLiteral("secret.txt")},
                                           std::pair{QStringLiteral("W/folder-link"), QString()},
                                           std::pair{QStringLiteral("Linked"), QString()}})
            if (!QFileInfo(_main.repoPath(link)).isSymLink())
                QVERIFY(QFile::link(_outside.filePath(target), _main.repoPath(link)));
        // Taken after the links are planted and before the action, so any difference afterwards
        // comes from the request.
        const QStringList outside = outsideSnapshot();

        HttpAnswer answer;
        // Encoded for use in query strings. The upload and fetch branches take the plain path, as
        // they send it as a form field or encode it themselves.
        const QString value = ServerTestClient::encode(first);
        if (action == "fetch")
            answer = _main.fetch(first);
        else if (action == "upload")
            answer = _main.http->upload(_main.api("/files?device=windows"), _main.ann.token, &first, "overwritten");
        else if (action == "rename")
            answer = _main.http->send("PUT", _main.api("/files?oldPath=" + value + "&newPath=" + ServerTestClient::encode(second)),
                                      _main.ann.token);
        else if (action == "deleteFile")
            answer = _main.http->send("DELETE", _main.api("/files?path=" + value), _main.ann.token);
        else if (action == "deleteFolder")
            answer = _main.http->send("DELETE", _main.api("/directories?path=" + value), _main.ann.token);
        else if (action == "folder")
            answer = _main.http->send("POST", _main.api("/folder?folderPath=" + value), _main.ann.token, "[]");
        else if (action == "archive")
            answer = _main.putArchive(first, zipOf({{"fine.txt", "fine"}, {second.toUtf8(), "evil"}}, _scratch.path()));

        QCOMPARE(answer.status, 409);
        // Guards against file contents in the answer. As some requested paths contain "secret" or
        // "deep" themselves, an answer that quotes such a path in full would fail here too.
        QVERIFY2(!answer.body.contains("secret") && !answer.body.contains("deep"), answer.body);
        QVERIFY2(answer.body.contains("symbolic link"), answer.body);
        QCOMPARE(outsideSnapshot(), outside);
        QCOMPARE(readAll(_main.repoPath("W/plain.md")), QByteArray("plain"));
        // The link itself must survive, also in the row that asks to delete it as a folder.
        QVERIFY(QFileInfo(_main.repoPath("W/folder-link")).isSymLink());
    }

    void listingsLeaveLinksOut()
    {
        QCOMPARE(_main.put("Listed/real.md", "real"), 200);
        QVERIFY(QFile::link(_outside.filePath("secret.txt"), _main.repoPath("Listed/file-link")));
        QVERIFY(QFile::link(_outside.path(), _main.repoPath("Listed/folder-link")));
        QVERIFY(QFile::link(_outside.path(), _main.repoPath("ListedLink")));

        const HttpAnswer print = _main.http->send("GET", "/api/workspaces/by-name?name=Listed", _main.ann.token);
        QCOMPARE(print.status, 200);
        QStringList paths;
        for (const MetadataEntry &entry : Fingerprint::decodeServer(QString::fromLatin1(print.body)))
            paths << entry.path;
        // Exact equality, so neither link may appear in the fingerprint, not even as an entry
        // without content.
        QCOMPARE(paths, QStringList{"real.md"});
        const HttpAnswer list = _main.http->send("GET", _main.api("/workspaces"), _main.ann.token);
        QCOMPARE(list.status, 200);
        // The quotes belong to the search: without them ListedLink would satisfy this check as
        // well.
        QVERIFY(list.body.contains("\"Listed\""));
        QVERIFY(!list.body.contains("ListedLink"));
        QCOMPARE(_main.http->send("GET", "/api/workspaces/by-name?name=ListedLink", _main.ann.token).status, 409);
    }

    void recoveryAtStartRemovesLinksNotTheirTargets()
    {
        Served served;
        QVERIFY(served.start({}));
        // The link has to be planted while the server is down, because the removal under test
        // happens when it starts.
        served.server.stop();
        const QString tmp = served.dataDir() + "/tmp";
        QVERIFY(QFile::link(_outside.path(), tmp + "/left-link"));
        QVERIFY(served.server.start());
        // Hidden and System widen the filter to entries QDir leaves out by default, among them
        // links whose target is gone.
        QVERIFY(QDir(tmp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden));
        served.server.stop();
        // The whole temporary folder a link: the link goes, a real folder takes its place.
        QVERIFY(QDir(tmp).removeRecursively());
        QVERIFY(QFile::link(_outside.path(), tmp));
        const QStringList outside = outsideSnapshot();
        QVERIFY(served.server.start());
        QCOMPARE(outsideSnapshot(), outside);
        // isDir follows links and would be true for a link to a folder, so the second test is what
        // proves that a real folder has taken its place.
        QVERIFY(QFileInfo(tmp).isDir() && !QFileInfo(tmp).isSymLink());
    }

    void refusedArchiveLeavesTheWorkspaceAsItWas_data()
    {
        // Names are partly codes for the test body: an empty one becomes many0, many1 and so on,
        // "big:N" a file of N zero bytes, and "lie" an entry whose size is patched. The others
        // become entries with "new " and their name as content.
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Statuses follow the kind of fault: 409 for a clash with what is stored, 400 for an
        // archive wrong in itself, 413 for a limit passed. Most rows start with a valid a.md, so
        // an archive unpacked halfway would show as a changed Keep/a.md.
        QTest::newRow("file where a folder is") << QList<QByteArray>{"a.md", "b"} << 409 << "A folder exists at Keep/b";
        QTest::newRow("folder where a file is") << QList<QByteArray>{"a.md", "a.md/x.md"} << 400 << "as a file and as a folder";
        QTest::newRow("under an existing file") << QList<QByteArray>{"a.md", "c.md/x.md"} << 409 << "A file stands where";
        QTest::newRow("folder entry on a file") << QList<QByteArray>{"a.md", "c.md/"} << 409 << "A file stands where";
        QTest::newRow("one name twice") << QList<QByteArray>{"a.md", "dupA.md", "dupB.md"} << 400 << "Not a ZIP archive";
        // One more than the 20 entries the server was started with.
        QTest::newRow("too many entries") << QList<QByteArray>(21, "") << 413 << "21 entries";
        QTest::newRow("too big") << QList<QByteArray>{"a.md", "big:3000001"} << 413 << "unpacks to more than";
        // Stays under the size limit of 3000000, so only the ratio can refuse it. At 50 to 1 the
        // packed data would need 40000 bytes, and a run of zeros deflates to far less.
        QTest::newRow("expands too much") << QList<QByteArray>{"a.md", "big:2000000"} << 413 << "expands more than 50";
        QTest::newRow("name too long") << QList<QByteArray>{"a.md", QByteArray(256, 'n')} << 400 << "longer than 255 bytes";
        // The empty message matches any answer, so this row checks the status and the untouched
        // data only.
        QTest::newRow("declared size lies") << QList<QByteArray>{"a.md", "lie"} << 400 << "";
    }
    void refusedArchiveLeavesTheWorkspaceAsItWas()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(int, status);
        QFETCH(QString, message);
        // Restores the starting state for each row: a.md and c.md as files and b as a folder,
        // which the conflict rows rely on.
        QCOMPARE(_main.put("Keep/a.md", "old a"), 200);
        QCOMPARE(_main.put("Keep/b/inner.md", "old inner"), 200);
        QCOMPARE(_main.put("Keep/c.md", "old c"), 200);
        QList<std::pair<QByteArray, QByteArray>> entries;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QByteArray &name = names[i];
            if (name.isEmpty())
                entries.append({"many" + QByteArray::number(i), "x"});
            else if (name.startsWith("big:"))
                entries.append({"big.bin", QByteArray(name.mid(4).toInt(), '\0')});
            else if (name == "lie")
                entries.append({"lie.txt", QByteArray("the real content")}); // stored, its declared size patched below
            else
                entries.append({name, "new " + name});
        }
        QByteArray zip = zipOf(entries, _scratch.path());
        // Both names have the same length, so the sizes and offsets stored in the archive remain
        // right. The name occurs in the local header and in the central directory, and both are
        // replaced.
        zip.replace("dupB.md", "dupA.md"); // libzip itself never writes one name twice
        if (names.contains("lie")) {
            // Both headers of the last entry claim 4 bytes fewer than it holds.
            for (const QByteArray &signature : {QByteArray("PK\x01\x02", 4), QByteArray("PK\x03\x04", 4)}) {
                const qsizetype header = zip.lastIndexOf(signature);
                // In a ZIP file the unpacked size lies 24 bytes into a central directory record
                // and 22 bytes into a local header. The content has 16 bytes, so both headers end
                // up claiming 12. lastIndexOf finds the right headers because "lie" is the last
                // entry of its row.
                const int field = signature[2] == 1 ? 24 : 22;
                quint32 size = qFromLittleEndian<quint32>(zip.constData() + header + field);
                qToLittleEndian<quint32>(size - 4, zip.data() + header + field);
            }
        }
        // Covers the whole data folder and not just the workspace, so leftovers of a refused
        // archive anywhere in it would show in the comparison.
        const QStringList before = folderSnapshot(_main.dataDir());
        const HttpAnswer answer = _main.putArchive("Keep", zip);
        QCOMPARE(answer.status, status);
        QVERIFY2(QString::fromUtf8(answer.body).contains(message), answer.body);
        QCOMPARE(folderSnapshot(_main.dataDir()), before);
        QCOMPARE(_main.fetch("Keep/a.md").body, QByteArray("old a"));
        QCOMPARE(_main.fetch("Keep/b/inner.md").body, QByteArray("old inner"));
        QVERIFY(QDir(_main.dataDir() + "/tmp").isEmpty());
    }

    void overLongNamesAnswer400_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        const QString longName(256, u'n');
        // Thirty names of 200 characters with 29 slashes make 6029 characters. Each name is within
        // 255 bytes, so only the limit on the whole path can refuse it.
        const QString deep = QStringList(30, QString(200, u'd')).join(u'/');
        const QString twoByte = QString(128, QChar(0xe9)); // 256 bytes in UTF-8
        // With two-byte characters 255 cannot be met exactly, so 254 is the longest name that
        // fits. Together with the row of 128 characters it shows that bytes are counted and not
        // characters.
        const QString fits = QString(127, QChar(0xe9));   // 254
        for (const QString &action : {QStringLiteral("upload"), QStringLiteral("folder"), QStringLiteral("renameTo")}) {
            QTest::addRow("%s: 256-byte name", qPrintable(action)) << action << "Long/" + longName << 400;
            QTest::addRow("%s: 256 bytes in 128 characters", qPrintable(action)) << action << "Long/" + twoByte << 400;
            QTest::addRow("%s: path over 4 KiB", qPrintable(action)) << action << "Long/" + deep << 400;
            // The name that fits goes into a folder named after the action, because the three
            // actions would otherwise create a file and a folder at the same path.
            QTest::addRow("%s: 254-byte name", qPrintable(action))
                << action << "Long/" + action + "/" + fits << (action == "folder" ? 201 : 200);
        }
        QTest::newRow("fetch: 256-byte name") << "fetch" << "Long/" + longName << 400;
        QTest::newRow("fetch: path over 4 KiB") << "fetch" << "Long/" + deep << 400;
    }
    void overLongNamesAnswer400()
    {
        QFETCH(QString, action);
        QFETCH(QString, path);
        QFETCH(int, status);
        QCOMPARE(_main.put("Long/source.md", "source"), 200);
        const QString value = ServerTestClient::encode(path);
        HttpAnswer answer;
        if (action == "upload")
            answer = _main.http->upload(_main.api("/files?device=windows"), _main.ann.token, &path, "x");
        else if (action == "folder")
            answer = _main.http->send("POST", _main.api("/folder?folderPath=" + value), _main.ann.token, "[]");
        else if (action == "renameTo")
            answer = _main.http->send("PUT", _main.api("/files?oldPath=Long/source.md&newPath=" + value), _main.ann.token);
        else
            answer = _main.fetch(path);
        QCOMPARE(answer.status, status);
        if (status == 400)
            QVERIFY2(answer.body.contains("longer than 255 bytes") || answer.body.contains("too long"), answer.body);
        if (action == "renameTo" && status == 200)
            QCOMPARE(_main.put("Long/source.md", "source"), 200);
    }

    void quotaLimitsUploadsAndArchives()
    {
        Served served;
        QVERIFY(served.start({"--user-quota", "1000"}));
        // Uses 600 of the 1000 bytes, so the second upload of 600 would make 1200 and is refused
        // with 507.
        QCOMPARE(served.put("Q/a.bin", QByteArray(600, 'a')), 200);
        const QString second = QStringLiteral("Q/b.bin");
        const HttpAnswer over =
            served.http->upload(served.api("/files?device=windows"), served.ann.token, &second, QByteArray(600, 'b'));
        QCOMPARE(over.status, 507);
        QVERIFY2(over.body.contains("quota"), over.body);
        QVERIFY(!QFileInfo::exists(served.repoPath("Q/b.bin")));
        // A file replaced frees its own bytes.
        QCOMPARE(served.put("Q/a.bin", QByteArray(900, 'c')), 200);
        const QStringList before = folderSnapshot(served.dataDir());
        const HttpAnswer archive =
            served.putArchive("Q", zipOf({{"small.txt", "s"}, {"more.bin", QByteArray(200, 'm')}}, _scratch.path()));
        QCOMPARE(archive.status, 507);
        QCOMPARE(folderSnapshot(served.dataDir()), before);
        // The transfer channel refuses such an upload at its start.
        QWebSocket channel;
        QUrl channelUrl(served.server.url());
        channelUrl.setScheme("ws");
        channelUrl.setPath("/ws/file-transfer");
        channelUrl.setQuery("token=" + served.ann.token);
        QStringList messages;
        // Connected before the channel opens so that the greeting is counted as well; the wait for
        // two messages below depends on it.
        connect(&channel, &QWebSocket::textMessageReceived, this, [&](const QString &text) { messages << text; });
        channel.open(channelUrl);
        QTRY_VERIFY(channel.state() == QAbstractSocket::ConnectedState);
        // Announces 600 bytes on top of the 900 in use and sends none of them, so the refusal can
        // rest only on the announced size.
        channel.sendTextMessage(R"({"type":"START_UPLOAD","path":"Q/c.bin","totalSize":600})");
        QTRY_VERIFY(messages.size() >= 2); // "connected" first
        QVERIFY2(messages.last().contains("\"error\"") && messages.last().contains("quota"), qPrintable(messages.last()));
        // Another user has a quota of their own.
        QCOMPARE(served.http->upload("/api/" + served.bob.repositoryId + "/files", served.bob.token, &second,
                                     QByteArray(600, 'b')).status,
                 200);
    }

    void storedFilesAndFoldersAreTheServersOwn()
    {
        // An upload, an archive and a folder request each create entries in their own way, so the
        // walk below sees the modes that all three produce.
        QCOMPARE(_main.put("Modes/a/b.md", "b"), 200);
        QCOMPARE(_main.putArchive("ModesZip", zipOf({{"x/y.md", "y"}, {"z/", {}}}, _scratch.path())).status, 200);
        QCOMPARE(_main.http->send("POST", _main.api("/folder?folderPath=Modes/made"), _main.ann.token, "[]").status, 201);
        int seen = 0;
        QDirIterator it(_main.dataDir(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        // The iterator does not return the folder it starts from, so the data folder is added by
        // hand.
        QStringList paths{_main.dataDir()};
        while (it.hasNext())
            paths << it.next();
        for (const QString &path : paths) {
            struct stat info;
            // lstat describes the link itself. stat would follow a planted link and judge the mode
            // of its target outside the data folder.
            QVERIFY(::lstat(QFile::encodeName(path).constData(), &info) == 0);
            if (S_ISLNK(info.st_mode))
                continue; // planted by the link tests
            // The mask 077 covers the rights of group and others: 0600 and 0700 pass, 0644 fails
            // because 044 remains.
            QVERIFY2((info.st_mode & 077) == 0, qPrintable(path + QString(" mode %1").arg(info.st_mode & 0777, 0, 8)));
            ++seen;
        }
        // Guards against a walk that finds next to nothing, in which case the loop would pass
        // without checking much.
        QVERIFY(seen > 10);
    }

    void failedLoginsAreDelayedPerAccountAndCappedPerAddress()
    {
        Served served;
        // The limits are small enough to reach by hand, and the window of 60 s is meant to span
        // the whole sequence, delays included. The steps depend on each other, since each failure
        // counts towards those after it.
        QVERIFY(served.start({"--max-failed-logins-per-address", "4", "--max-failed-logins-per-account", "3",
                              "--failed-login-window", "60"}));
        struct Step {
            const char *from;
            QString email;
            QByteArray password;
            int status;
        };
        const QList<Step> steps{
            // An unknown account is treated exactly as a known one: past three failures the
            // address waits, past four it is refused.
            {"127.0.0.2", "eve@example.org", "guess", 401},
            {"127.0.0.2", "eve@example.org", "guess", 401},
            {"127.0.0.2", "eve@example.org", "guess", 401},
            {"127.0.0.2", "eve@example.org", "guess", 401},
            {"127.0.0.2", "eve@example.org", "guess", 429},
            {"127.0.0.3", annEmail, "guess", 401},
            {"127.0.0.3", annEmail, "guess", 401},
            {"127.0.0.3", annEmail, "guess", 401},
            // Nobody can lock the account: its password gets in from an address that never
            // failed, and (after a delay) from the one that did.
            {"127.0.0.4", annEmail, annPassword, 200},
            {"127.0.0.3", annEmail, annPassword, 200},
            // A login that succeeds does not count against its address.
            {"127.0.0.3", bobEmail, bobPassword, 200},
            {"127.0.0.3", "zed@example.org", "guess", 401},
            // The address has used its four.
            {"127.0.0.3", bobEmail, bobPassword, 429},
            {"127.0.0.5", bobEmail, bobPassword, 200},
        };
        QByteArray lockedAnswer;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step &step = steps[i];
            Exchange exchange(served.server.url(), loginRequest(step.email, step.password), nullptr,
                              QHostAddress(QString::fromLatin1(step.from)));
            // The default wait of 60 s leaves room for the delay the server puts before an answer.
            QVERIFY(exchange.wait());
            QVERIFY2(exchange.status() == step.status, qPrintable(QString("step %1: %2").arg(i).arg(exchange.status())));
            if (step.status != 429)
                continue;
            const int retryAfter = exchange.header("retry-after").toInt();
            QVERIFY2(retryAfter >= 1 && retryAfter <= 60, exchange.header("retry-after"));
            QByteArray body = exchange.body();
            // The seconds left may differ between refusals, so they are replaced before comparing.
            // The first refusal concerns an unknown account and the second a known one, and their
            // texts must then be equal.
            body.replace(QByteArray::number(retryAfter), "N");
            if (lockedAnswer.isEmpty())
                lockedAnswer = body;
            QCOMPARE(body, lockedAnswer); // the same whether the account exists
        }
        // The refusals hold only against logins: ann's token keeps working.
        QCOMPARE(served.http->send("GET", served.api("/workspaces"), served.ann.token).status, 200);
    }

    void passwordChecksLeaveOtherRequestsServed()
    {
        // Six checks queue on two workers; a request sent after them is answered before most.
        int finished = 0;
        // Held by pointer because the handler of each exchange points back to it. The counter is
        // declared first and so outlives them.
        std::vector<std::unique_ptr<Exchange>> logins;
        for (int i = 0; i < 6; ++i)
            logins.push_back(std::make_unique<Exchange>(_main.server.url(), loginRequest(bobEmail, "wrong"), &finished));
        // Lets the event loop connect and send the logins. Without it they would still be buffered
        // when the other request is made, and that request would not come after them.
        QTest::qWait(20);
        Exchange other(_main.server.url(), getRequest(_main.api("/workspaces"), _main.ann.token), &finished);
        QVERIFY(other.wait());
        for (const auto &login : logins)
            QVERIFY(login->wait());
        QCOMPARE(other.status(), 200);
        for (const auto &login : logins)
            QCOMPARE(login->status(), 401);
        // Third place at the latest: up to two password checks, the ones already running, may
        // finish first. If the checks blocked the event loop, the request would come in behind
        // more of them.
        QVERIFY2(other.order() <= 3, qPrintable(QString::number(other.order())));
    }

    void archiveUnpacksWhileOthersAreServed()
    {
        Served served;
        // The zeros shrink by a factor of about a thousand, so the ratio limit has to be raised
        // for the archive to be accepted at all.
        QVERIFY(served.start({"--max-archive-ratio", "100000"}));
        const QByteArray zip = zipOf({{"zeros.bin", QByteArray(160 * 1024 * 1024, '\0')}}, _scratch.path());
        int finished = 0;
        Exchange archive(served.server.url(), uploadRequest(served.api("/workspaces/Big"), served.ann.token, zip),
                         &finished);
        // Waits for a folder in the temporary area and ignores plain files there, so that the
        // other request goes out only once the archive is being worked on. Asked earlier, it could
        // be answered before any unpacking and prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(served.dataDir() + "/tmp").isEmpty(QDir::Dirs | QDir::NoDotAndDotDot), 30000);
        Exchange other(served.server.url(), getRequest("/api/" + served.bob.repositoryId + "/workspaces", served.bob.token),
                       &finished);
        QVERIFY(other.wait());
        QVERIFY(archive.wait(120000));
        QCOMPARE(other.status(), 200);
        QCOMPARE(archive.status(), 200);
        // Place 1 means bob's request was answered while the archive was still pending; status 200
        // alone would also hold if it had waited behind it.
        QCOMPARE(other.order(), 1);
        QCOMPARE(QFileInfo(served.repoPath("Big/zeros.bin")).size(), 160 * 1024 * 1024);
    }

    void tokensExpireByTheirClock()
    {
        QTemporaryDir dir;
        QDateTime now = QDateTime::fromString("2026-03-01T12:00:00Z", Qt::ISODate);
        // The clock is a function that reads now by reference, so changing the variable moves time
        // for the store without any waiting. Both stores below share it.
        TokenStore tokens(dir.path(), 30, [&] { return now; });
        tokens.load();
        const QString token = tokens.issue(7);
        // One second before the 30 days are over the token still counts. One second later, at
        // exactly 30 days, it no longer does, so the end itself is outside the valid time.
        now = now.addDays(30).addSecs(-1);
        QCOMPARE(tokens.userOf(token), std::optional<qint64>(7));
        // A store that reads the file later keeps it while it is valid.
        TokenStore reread(dir.path(), 30, [&] { return now; });
        reread.load();
        QCOMPARE(reread.userOf(token), std::optional<qint64>(7));
        now = now.addSecs(1);
        QCOMPARE(tokens.userOf(token), std::nullopt);
        // This store loaded the token while it was valid, so the expiry has to be checked on each
        // lookup and not just when the file is read.
        QCOMPARE(reread.userOf(token), std::nullopt);
        // Expired tokens are dropped from the file at the next save.
        const QString later = tokens.issue(8);
        QVERIFY(!readAll(dir.filePath("tokens.json")).contains("\"userId\":7"));
        QCOMPARE(tokens.userOf(later), std::optional<qint64>(8));
    }
};

QTEST_GUILESS_MAIN(TestServerSafety)
#include "tst_ServerSafety.moc"
