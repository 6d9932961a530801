// The file-transfer channel against the real reference server and against a small hostile one.
#include "ChannelFixture.h"
#include "FileBytes.h"
#include "ReferenceServer.h"
#include "TaskFailure.h"
#include "core/sync/SyncHttp.h"
#include "core/util/ContentHash.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

#include <sys/resource.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {
const QString email = QStringLiteral("ann@example.org");
const QByteArray password = "channel pass";
const QString goodPath = QStringLiteral("W/good.bin");
// More than one 64 KiB frame: the bytes go out as 65536 and then 4464.
const qint64 goodSize = 70000;

// A channel server that answers each request with a script the test chose: "T <json>" sends a
// text message ("{path}" becomes the requested path), "B <n>" sends n bytes in 64 KiB frames,
// "CLOSE" ends the connection. Downloads of goodPath are always served properly. An upload's
// script runs once all its announced bytes have come.
class HostileServer : public QObject {
public:
    // Read when a request is answered, not when the client connects, so it has to be set before
    // the transfer starts.
    QStringList script;
    // The text messages of the client in order of arrival, so a test can look at the request it
    // caused.
    QList<QJsonObject> received;
    // Starts again from 0 with each START_UPLOAD.
    qint64 uploadedBytes = 0;

    HostileServer() : _server(QStringLiteral("hostile"), QWebSocketServer::NonSecureMode)
    {
        // Port 0 lets the system choose a free port; url() reads back which one it was.
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket *socket = _server.nextPendingConnection();
            // The socket becomes a child of this object and is deleted with it.
            socket->setParent(this);
            socket->sendTextMessage(R"({"type":"connected"})");
            connect(socket, &QWebSocket::textMessageReceived, this,
                    [this, socket](const QString &text) { _onText(socket, text); });
            connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &data) {
                uploadedBytes += data.size();
                // Equality makes the script run once, with the frame that completes the announced
                // size. With 300000 bytes announced, nothing is answered while the sum is still
                // below that.
                if (uploadedBytes == _announced)
                    _run(socket, script, _path);
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }

private:
    void _onText(QWebSocket *socket, const QString &text)
    {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        received << message;
        // Binary frames carry no path, so the path of the latest request is kept for the answer to
        // an upload. A request arriving in the middle of an upload would replace it.
        _path = message.value("path").toString();
        if (message.value("type") == "START_UPLOAD") {
            uploadedBytes = 0;
            _announced = message.value("totalSize").toInteger();
            // An empty upload has no bytes whose arrival could start the script, so it is answered
            // at once.
            if (_announced == 0)
                _run(socket, script, _path);
        } else if (_path == goodPath) {
            // The three steps of a complete download. The size is filled in here, "{path}" only in
            // _run.
            _run(socket,
                 {QStringLiteral(R"(T {"type":"DOWNLOAD_READY","path":"{path}","totalSize":%1,)"
                                 R"("modified":"2020-01-02T03:04:05.000Z"})")
                      .arg(goodSize),
                  QStringLiteral("B %1").arg(goodSize), R"(T {"type":"DOWNLOAD_COMPLETE","path":"{path}"})"},
                 _path);
        } else {
            _run(socket, script, _path);
        }
    }

    static void _run(QWebSocket *socket, const QStringList &steps, const QString &path)
    {
        // The step is a copy, so filling in the path leaves the script as it was for the next
        // request.
        for (QString step : steps) {
            step.replace("{path}", path);
            if (step.startsWith("T ")) {
                socket->sendTextMessage(step.mid(2));
            } else if (step.startsWith("B ")) {
                // Made with patternedBytes' default pattern, so a test can build the same bytes
                // again and compare.
                const QByteArray bytes = patternedBytes(step.mid(2).toLongLong());
                // "B 100000" goes out as frames of 65536 and 34464 bytes; mid() shortens the last
                // one by itself.
                for (qsizetype at = 0; at < bytes.size(); at += 65536)
                    socket->sendBinaryMessage(bytes.mid(at, 65536));
            } else if (step == "CLOSE") {
                socket->close();
            }
        }
    }

    QWebSocketServer _server;
    QString _path;
    // No sum of bytes equals -1, so binary data that comes before any START_UPLOAD starts no
    // script.
    qint64 _announced = -1;
};

// The service pointed at a hostile server that answers with script, and quick to give up on silence.
struct HostileChannel {
    // The script is in place before the fixture learns the address, so no request can meet an
    // empty one by accident. The short limits keep the rows about silence from waiting long.
    explicit HostileChannel(const QStringList &script)
    {
        server.script = script;
        fixture.pointAt(server.url(), QStringLiteral("token"));
        fixture.service->setSilenceLimits(500ms, 500ms);
    }
    // Declared before the fixture and therefore destroyed after it: the server outlives the
    // service that talks to it.
    HostileServer server;
    ChannelFixture fixture;
};

// Hidden entries are included, so a temporary file left behind by a transfer shows up in the
// comparison even if its name starts with a dot.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}
} // namespace

class TestWebSocketFileService : public QObject {
    Q_OBJECT
private:
    // Declared before the server, so the folder is removed only after the server object that keeps
    // its data there is gone. One server and one account serve all tests, which is why the tests
    // must keep their server paths apart.
    QTemporaryDir _dir;
    std::unique_ptr<ReferenceServer> _server;
    ReferenceServer::Session _session;

    // Where the server keeps a file on disk. Reading it there checks an upload without relying on
    // the download code.
    QString stored(const QString &serverPath) const
    {
        return _dir.filePath("data/repos/" + _session.repositoryId + "/" + serverPath);
    }

private slots:
    // Runs once before the other tests; if it fails, QTest skips them all.
    void initTestCase()
    {
        QVERIFY2(!ReferenceServer::binary().isEmpty(), "NIMBREL_SERVER_BIN is not set");
        _server = std::make_unique<ReferenceServer>(_dir.filePath("data"));
        _session = _server->startWithUser(email, password);
        QVERIFY(!_session.token.isEmpty());
    }

    void filesCrossTheChannelByteForByte_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        // 65537 bytes leave a second frame with a single byte in it.
        QTest::newRow("one byte over a frame") << qint64(65537);
        // The extra 123 bytes keep the size off a multiple of the frame size, so the last frame is
        // a short one.
        QTest::newRow("12 MB") << qint64(12 * 1024 * 1024 + 123);
    }
    void filesCrossTheChannelByteForByte()
    {
        QFETCH(qint64, size);
        ChannelFixture fixture;
        fixture.pointAt(_server->url(), _session.token);
        const QString serverPath = QStringLiteral("Work/Big/file-%1.bin").arg(size);
        const QByteArray content = patternedBytes(size, 7);
        writeBytes(fixture.local("sent.bin"), content);

        const ChannelTransferResult up = awaitTask(fixture.service->uploadFile(fixture.local("sent.bin"), serverPath));
        QCOMPARE(up.path, serverPath);
        QCOMPARE(up.size, size);
        QVERIFY(contentOf(stored(serverPath)) == content);

        // The download replaces what was there.
        writeBytes(fixture.local("received.bin"), "old content");
        const ChannelTransferResult down =
            awaitTask(fixture.service->downloadFile(serverPath, fixture.local("received.bin")));
        QCOMPARE(down.size, size);
        QVERIFY(contentOf(fixture.local("received.bin")) == content);
        // The exact list of names also shows that neither direction left a partial file behind.
        QCOMPARE(entriesOf(fixture.local("")), (QStringList{"received.bin", "sent.bin"}));
        // Finished transfers have to take their cards with them.
        QVERIFY(fixture.progress.transfers().isEmpty());
    }

    void versionsCrossWithTheFiles()
    {
        ChannelFixture fixture;
        fixture.pointAt(_server->url(), _session.token);
        const QByteArray content = patternedBytes(200000, 3);
        // A file's version is the hash of its content, so it can be worked out here without asking
        // the server.
        const QString version = ContentHash::of(content);
        writeBytes(fixture.local("sent.bin"), content);

        const ChannelTransferResult up = awaitTask(fixture.service->uploadFile(fixture.local("sent.bin"), "V/a.bin"));
        QCOMPARE(up.version, version);
        QCOMPARE(up.sha256, version);
        // The third argument is the version the client expects; here it matches, so the file is
        // delivered.
        const ChannelTransferResult down =
            awaitTask(fixture.service->downloadFile("V/a.bin", fixture.local("back.bin"), version));
        QCOMPARE(down.version, version);
        QCOMPARE(down.sha256, version);
        QVERIFY(contentOf(fixture.local("back.bin")) == content);

        // The server has moved on from what this client expects: the old file stays.
        writeBytes(fixture.local("back.bin"), "old");
        try {
            awaitTask(fixture.service->downloadFile("V/a.bin", fixture.local("back.bin"), ContentHash::of("other")));
            QFAIL("the download should have failed");
        } catch (const SyncError &error) {
            // 412 is the HTTP status for a failed precondition.
            QCOMPARE(error.status(), 412);
        }
        QCOMPARE(contentOf(fixture.local("back.bin")), QByteArray("old"));
        // The refusal concerns one file; the channel stays open for others.
        QVERIFY(fixture.service->isConnected());
    }

    // The rows pair what is stored with what the upload demands: a certain version through
    // ifMatch, or nothing at all through ifNoneMatch. An ifMatch for a file that does not exist
    // fails just like one for another version.
    void preconditionsOfAnUpload_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("ifMatch"); // "{current}": the stored file's version
        QTest::addColumn<bool>("ifNoneMatch");
        QTest::addColumn<int>("status"); // 0: stored
        QTest::newRow("at the version it names") << true << "{current}" << false << 0;
        QTest::newRow("at another version") << true << ContentHash::of("other") << false << 412;
        QTest::newRow("a version of a file that is gone") << false << ContentHash::of("other") << false << 412;
        QTest::newRow("nothing there, as asked") << false << QString() << true << 0;
        QTest::newRow("something there") << true << QString() << true << 412;
    }
    void preconditionsOfAnUpload()
    {
        QFETCH(bool, existing);
        QFETCH(QString, ifMatch);
        QFETCH(bool, ifNoneMatch);
        QFETCH(int, status);
        ChannelFixture fixture;
        fixture.pointAt(_server->url(), _session.token);
        // The row's name is part of the path, so each row starts with a place no other row has
        // written to.
        const QString serverPath = QStringLiteral("Pre/%1.bin").arg(QTest::currentDataTag());
        const QByteArray old = "old content";
        if (existing) {
            writeBytes(fixture.local("old.bin"), old);
            awaitTask(fixture.service->uploadFile(fixture.local("old.bin"), serverPath));
        }
        // Big enough that the refusal at the start comes while frames are still going out.
        const QByteArray content = patternedBytes(12 * 1024 * 1024, 5);
        writeBytes(fixture.local("new.bin"), content);
        // Only "{current}" is replaced, by the hash of the old content; the other rows' texts pass
        // through unchanged.
        const ChannelUpload options{ifMatch.replace("{current}", ContentHash::of(old)), ifNoneMatch};

        // 0 means that no SyncError came. An exception of another type is not caught here and
        // cannot pass for a refusal.
        int got = 0;
        try {
            awaitTask(fixture.service->uploadFile(fixture.local("new.bin"), serverPath, options));
        } catch (const SyncError &error) {
            got = error.status();
        }
        QCOMPARE(got, status);
        // A success must have stored the new bytes, a refusal must have kept the old ones, and a
        // refusal with nothing there before must not have created a file.
        if (status == 0)
            QVERIFY(contentOf(stored(serverPath)) == content);
        else if (existing)
            QCOMPARE(contentOf(stored(serverPath)), old);
        else
            QVERIFY(!QFile::exists(stored(serverPath)));
        QVERIFY(fixture.progress.transfers().isEmpty());
        // What was sent before the refusal was heard does not disturb the channel.
        writeBytes(fixture.local("next.bin"), "next");
        // Uses the same channel as the upload above, right after its outcome is known.
        awaitTask(fixture.service->uploadFile(fixture.local("next.bin"), "Pre/next.bin"));
        QCOMPARE(contentOf(stored("Pre/next.bin")), QByteArray("next"));
    }

    void fileChangedWhileSentIsSentAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("rewritten in place once") << "in place" << true;
        QTest::newRow("replaced by another file once") << "replaced" << true;
        QTest::newRow("rewritten all the time") << "always" << false;
    }
    // Changes the local file while it is on its way. One change must end with the new content on
    // the server, endless changes with a failure and the old content still stored.
    void fileChangedWhileSentIsSentAgain()
    {
        QFETCH(QString, change);
        QFETCH(bool, arrives);
        ChannelFixture fixture;
        fixture.pointAt(_server->url(), _session.token);
        const QString serverPath = QStringLiteral("Changed/%1.bin").arg(QTest::currentDataTag());
        const QString local = fixture.local("moving.bin");
        writeBytes(fixture.local("old.bin"), "old content");
        awaitTask(fixture.service->uploadFile(fixture.local("old.bin"), serverPath));
        const qint64 size = 12 * 1024 * 1024; // several turns of the send loop
        const QByteArray first = patternedBytes(size, 1);
        const QByteArray second = patternedBytes(size, 2);
        writeBytes(local, first);

        int rewrites = 0;
        const auto rewrite = [&] {
            ++rewrites;
            if (change == "replaced") {
                // The new file is written beside the old one and renamed over it. A sender that
                // has the old file open goes on reading the old bytes, so the change can be seen
                // only by looking at the path again.
                writeBytes(local + ".new", second);
                QVERIFY(std::rename(qPrintable(local + ".new"), qPrintable(local)) == 0);
            } else {
                QFile file(local); // same size, new bytes, in the file being read
                // ReadWrite does not cut the file off, so its size stays the same during the
                // rewrite and cannot give the change away.
                QVERIFY(file.open(QIODevice::ReadWrite));
                // The first rewrite writes second, the next one first, and so on, so the content
                // differs each time. After a single rewrite it is second, which is what the rows
                // that arrive expect.
                file.write(rewrites % 2 ? second : first);
            }
        };
        QTimer always;
        if (change == "always") {
            QObject::connect(&always, &QTimer::timeout, rewrite);
            // An interval of 0 fires on every turn of the event loop, so no attempt to send gets a
            // quiet file.
            always.start(0);
        } else {
            // Once, between frames: when the card first shows part of the file sent.
            QObject::connect(&fixture.progress, &TransferProgress::changed, [&](const QString &id) {
                const auto card = fixture.progress.find(id);
                // The counter keeps this to one rewrite. Done strictly between 0 and total means
                // some bytes have gone out and others are still to come; the check for the card
                // covers an id that is no longer in the model.
                if (rewrites == 0 && card && card->done > 0 && card->done < card->total)
                    rewrite();
            });
        }

        const QString failure = failureOf(fixture.service->uploadFile(local, serverPath));
        always.stop();
        // Without a rewrite the upload would have been an ordinary one and the row would prove
        // nothing.
        QVERIFY(rewrites > 0);
        if (arrives) {
            QCOMPARE(failure, QString());
            QVERIFY(contentOf(stored(serverPath)) == second);
        } else {
            QVERIFY2(failure.contains("kept changing while it was sent"), qPrintable(failure));
            QCOMPARE(contentOf(stored(serverPath)), QByteArray("old content"));
        }
        // The server clears its temporary files in its own time, so the check is repeated until it
        // holds or QTest's time limit runs out.
        QTRY_VERIFY(QDir(_dir.filePath("data/tmp")).isEmpty());
    }

    void refusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("withUrl");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("serverPath");
        QTest::addColumn<QString>("failure");
        // Replaced below by the session's token, which is not known to these rows; "00ff" has no
        // marker and is sent as it is.
        const QString ok = QStringLiteral("{token}");
        const QString notLoggedIn = QStringLiteral("Not logged in or no server URL configured");
        QTest::newRow("not logged in") << false << true << ok << "W/a.bin" << notLoggedIn;
        QTest::newRow("no server URL") << true << false << ok << "W/a.bin" << notLoggedIn;
        QTest::newRow("token refused") << true << true << "00ff" << "W/a.bin" << "401";
        QTest::newRow("path climbing out") << true << true << ok << "W/../a.bin" << "Invalid server path";
        QTest::newRow("absolute path") << true << true << ok << "/W/a.bin" << "Invalid server path";
    }
    // Both directions are tried with the same bad setting, and both must fail with the same text.
    void refusedBeforeAnythingIsSent()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, withUrl);
        QFETCH(QString, token);
        QFETCH(QString, serverPath);
        QFETCH(QString, failure);
        ChannelFixture fixture;
        fixture.loggedIn = loggedIn;
        fixture.pointAt(withUrl ? _server->url() : QString(), token.replace("{token}", _session.token));
        writeBytes(fixture.local("a.bin"), "content");
        writeBytes(fixture.local("b.bin"), "old");

        const QString upload = failureOf(fixture.service->uploadFile(fixture.local("a.bin"), serverPath));
        QVERIFY2(upload.contains(failure), qPrintable(upload));
        const QString download = failureOf(fixture.service->downloadFile(serverPath, fixture.local("b.bin")));
        QVERIFY2(download.contains(failure), qPrintable(download));
        // The local target of the refused download keeps its content.
        QCOMPARE(contentOf(fixture.local("b.bin")), QByteArray("old"));
        // This holds only as long as no other test uploads to W/a.bin on the shared server.
        QVERIFY(!QFile::exists(stored("W/a.bin")));
        QVERIFY(fixture.progress.transfers().isEmpty());
    }

    void missingLocalFileIsNamed()
    {
        ChannelFixture fixture;
        fixture.pointAt(_server->url(), _session.token);
        // Compared in full: the message has to name the local path, not the server's.
        QCOMPARE(failureOf(fixture.service->uploadFile(fixture.local("gone.bin"), "W/gone.bin")),
                 "File does not exist: " + fixture.local("gone.bin"));
        QVERIFY(fixture.progress.transfers().isEmpty());
    }

    void serverRefusalEndsOnlyThatTransfer()
    {
        ChannelFixture fixture;
        fixture.pointAt(_server->url(), _session.token);
        writeBytes(fixture.local("target.bin"), "old");

        // No test stores W/missing.bin, so the server has to refuse it.
        const QString failure = failureOf(fixture.service->downloadFile("W/missing.bin", fixture.local("target.bin")));
        QVERIFY2(failure.startsWith("WebSocket error: "), qPrintable(failure));
        QCOMPARE(contentOf(fixture.local("target.bin")), QByteArray("old"));
        QVERIFY(fixture.service->isConnected());

        // The channel that carried the refusal now carries an upload and a download, the latter
        // into the very file that was spared before.
        writeBytes(fixture.local("small.bin"), "small");
        awaitTask(fixture.service->uploadFile(fixture.local("small.bin"), "W/small.bin"));
        awaitTask(fixture.service->downloadFile("W/small.bin", fixture.local("target.bin")));
        QCOMPARE(contentOf(fixture.local("target.bin")), QByteArray("small"));
    }

    void downloadThatCannotBeWrittenLeavesTheOldFile_data()
    {
        QTest::addColumn<qint64>("limit"); // the most bytes this process may write into a file
        QTest::newRow("part way") << qint64(1024 * 1024);
        // 3145728 - 1000 = 3144728, so all but the last 1000 bytes still fit.
        QTest::newRow("in the last frame") << qint64(3 * 1024 * 1024 - 1000);
    }
    void downloadThatCannotBeWrittenLeavesTheOldFile()
    {
        QFETCH(qint64, limit);
        ChannelFixture fixture;
        fixture.pointAt(_server->url(), _session.token);
        const QByteArray content = patternedBytes(3 * 1024 * 1024, 5);
        // Written before the limit is set, because the limit holds for every file this process
        // writes and would stop this one too.
        writeBytes(fixture.local("sent.bin"), content);
        awaitTask(fixture.service->uploadFile(fixture.local("sent.bin"), "W/limited.bin"));
        writeBytes(fixture.local("target.bin"), "old content");

        // A write past the limit fails with EFBIG (the signal it would raise is ignored).
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
        // restored without special rights.
        rlimit limited = previous;
        limited.rlim_cur = rlim_t(limit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The text is kept and checked later: a failing check returns at once and would leave the
        // limit in force for the tests that follow.
        const QString failure = failureOf(fixture.service->downloadFile("W/limited.bin", fixture.local("target.bin")));
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        // Only the start is compared, since the reason after the colon is the system's wording.
        QVERIFY2(failure.startsWith("Cannot write " + QDir::toNativeSeparators(fixture.local("target.bin")) + ": "),
                 qPrintable(failure));
        QCOMPARE(contentOf(fixture.local("target.bin")), QByteArray("old content"));
        // The partly written file must be gone as well.
        QCOMPARE(entriesOf(fixture.local("")), (QStringList{"sent.bin", "target.bin"}));
        QVERIFY(fixture.progress.transfers().isEmpty());

        // The rest of the failed download's frames go nowhere; the channel serves the next one.
        awaitTask(fixture.service->downloadFile("W/limited.bin", fixture.local("target.bin")));
        QVERIFY(contentOf(fixture.local("target.bin")) == content);
    }

    void brokenDownloadLeavesTheOldFile_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("stillConnected");
        // The size is filled in with arg() for each row; "{path}" is left for the server, which
        // knows what was requested.
        const QString ready = R"(T {"type":"DOWNLOAD_READY","path":"{path}","totalSize":%1})";
        const QString complete = R"(T {"type":"DOWNLOAD_COMPLETE","path":"{path}"})";
        QTest::newRow("fewer bytes than announced")
            << QStringList{ready.arg(200000), "B 100000", complete}
            << "Download of W/file.bin ended after 100000 of 200000 bytes" << true;
        QTest::newRow("more bytes than announced")
            << QStringList{ready.arg(1000), "B 2000", complete}
            << "Download of W/file.bin sent more than the announced 1000 bytes" << true;
        QTest::newRow("complete without ready")
            << QStringList{complete} << "Download buffer not found for W/file.bin" << true;
        // No DOWNLOAD_COMPLETE follows, so only the silence limit of 500 ms can end the wait.
        QTest::newRow("server goes silent")
            << QStringList{ready.arg(200000), "B 100000"} << "Download timeout for W/file.bin" << true;
        // The one row in which the connection itself is lost.
        QTest::newRow("server closes mid-transfer")
            << QStringList{ready.arg(200000), "B 100000", "CLOSE"} << "WebSocket disconnected" << false;
        QTest::newRow("cancelled")
            << QStringList{ready.arg(200000), "B 100000", R"(T {"type":"TRANSFER_CANCELLED","message":"Bye"})"}
            << "Transfer cancelled: Bye" << true;
        // The answer names a path the client did not ask for, one that leads out of its folder.
        QTest::newRow("path climbing out")
            << QStringList{R"(T {"type":"DOWNLOAD_READY","path":"../outside.bin","totalSize":10})", "B 10",
                           R"(T {"type":"DOWNLOAD_COMPLETE","path":"../outside.bin"})"}
            << "Error parsing WebSocket message: Invalid path \"../outside.bin\"" << true;
        // The number of bytes is right here, so only the hash can show that they are the wrong
        // ones.
        QTest::newRow("bytes not of the announced version")
            << QStringList{QStringLiteral(R"(T {"type":"DOWNLOAD_READY","path":"{path}","totalSize":1000,"version":"%1"})")
                               .arg(ContentHash::of("other")),
                           "B 1000", complete}
            << "The bytes of W/file.bin do not hash to the version the server announced" << true;
        // The expected text stops at the colon, as the rest depends on the parser; the test
        // compares beginnings for this reason.
        QTest::newRow("not JSON") << QStringList{"T {oops"} << "Error parsing WebSocket message: " << true;
        QTest::newRow("fractional percentage")
            << QStringList{ready.arg(10),
                           R"(T {"type":"DOWNLOAD_PROGRESS","path":"{path}","sentSize":1,"totalSize":10,"percentage":12.5})"}
            << "Error parsing WebSocket message: \"percentage\" must be a whole number" << true;
        QTest::newRow("time that is none")
            << QStringList{R"(T {"type":"DOWNLOAD_READY","path":"{path}","totalSize":10,"modified":"soon"})"}
            << "Error parsing WebSocket message: " << true;
    }
    void brokenDownloadLeavesTheOldFile()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, failure);
        QFETCH(bool, stillConnected);
        HostileChannel hostile(script);
        ChannelFixture &fixture = hostile.fixture;
        // The target lies one level down, so that a file written to "../outside.bin" would land in
        // the fixture's own folder, where it can be noticed.
        const QString folder = fixture.local("inside");
        QDir().mkpath(folder);
        writeBytes(folder + "/file.bin", "old content");

        const QString got = failureOf(fixture.service->downloadFile("W/file.bin", folder + "/file.bin"));
        QVERIFY2(got.startsWith(failure), qPrintable(got));
        QCOMPARE(contentOf(folder + "/file.bin"), QByteArray("old content"));
        QCOMPARE(entriesOf(folder), QStringList{"file.bin"});
        // Nothing may have appeared beside the folder either.
        QCOMPARE(entriesOf(fixture.local("")), QStringList{"inside"});
        QCOMPARE(fixture.service->isConnected(), stillConnected);
        QVERIFY(fixture.progress.transfers().isEmpty());

        // The channel (or a new one) serves the next download, and the file takes the server's time.
        QTest::qWait(100); // what is left of the broken answer arrives first
        awaitTask(fixture.service->downloadFile(goodPath, folder + "/good.bin"));
        QVERIFY(contentOf(folder + "/good.bin") == patternedBytes(goodSize));
        // The time the hostile server gives for goodPath, compared in UTC so that the machine's
        // time zone does not matter.
        QCOMPARE(QFileInfo(folder + "/good.bin").lastModified().toUTC(),
                 QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
    }

    void ringAndSilenceDueTogetherEndTheWaitOnce()
    {
        // A finished upload rings for the waiting download, then the loop stalls past the
        // download's silence limit: the ring and the time-out come due in the same turn of the
        // event loop. The download must fail once with its time-out, and nothing may touch its
        // wait after that wait has ended.
        HostileChannel hostile({R"(T {"type":"UPLOAD_COMPLETE","path":"{path}"})"});
        ChannelFixture &fixture = hostile.fixture;
        // Shorter than the 600 ms stall below, so the limit has passed by the time the event loop
        // runs again.
        fixture.service->setSilenceLimits(300ms, 300ms);
        // Connecting first keeps the time it takes out of the race between the two transfers.
        awaitTask(fixture.service->connectChannel());
        writeBytes(fixture.local("up.bin"), patternedBytes(1000));
        QObject::connect(&fixture.progress, &TransferProgress::removed, [](const QString &id) {
            // The handler runs in the same thread as the event loop, so sleeping in it holds up
            // timers and messages alike. Only the upload's card triggers it.
            if (id.startsWith("upload_"))
                QThread::msleep(600);
        });

        // A QCoro task starts running at once, so the download is already waiting while the upload
        // goes through. The server does answer its request, but with an UPLOAD_COMPLETE, which
        // completes no download.
        QCoro::Task<ChannelTransferResult> download =
            fixture.service->downloadFile("W/silent.bin", fixture.local("silent.bin"));
        awaitTask(fixture.service->uploadFile(fixture.local("up.bin"), "W/up.bin"));
        // A task can be moved but not copied, so it is handed over here and not used again.
        QCOMPARE(failureOf(std::move(download)), "Download timeout for W/silent.bin");
        QTest::qWait(50); // whatever was still queued for the wait runs now
        QVERIFY(!QFile::exists(fixture.local("silent.bin")));
        QVERIFY(fixture.progress.transfers().isEmpty());
    }

    void brokenUploadFails_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("stillConnected");
        // With an empty script the server takes all the bytes and says nothing, so the silence
        // limit has to end the upload.
        QTest::newRow("never confirmed") << QStringList{} << "Upload timeout for W/up.bin" << true;
        QTest::newRow("refused with its path")
            << QStringList{R"(T {"type":"error","message":"Disk full","path":"{path}"})"} << "WebSocket error: Disk full"
            << true;
        // An error without a path cannot be tied to one transfer, so it is expected to end the
        // whole connection.
        QTest::newRow("error naming nothing")
            << QStringList{R"(T {"type":"error","message":"Broken"})"} << "WebSocket error: Broken" << false;
        // An empty failure text stands for success, which lets the good case run through the same
        // checks.
        QTest::newRow("confirmed") << QStringList{R"(T {"type":"UPLOAD_COMPLETE","path":"{path}"})"} << QString()
                                   << true;
    }
    void brokenUploadFails()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, failure);
        QFETCH(bool, stillConnected);
        HostileChannel hostile(script);
        ChannelFixture &fixture = hostile.fixture;
        const QByteArray content = patternedBytes(300000);
        writeBytes(fixture.local("up.bin"), content);
        // The 250 milliseconds show whether the time crosses the channel with its fraction.
        const QDateTime modified(QDate(2021, 5, 6), QTime(7, 8, 9, 250), Qt::UTC);
        {
            // The block closes the file before the upload opens it.
            QFile file(fixture.local("up.bin"));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }

        const QString got = failureOf(fixture.service->uploadFile(fixture.local("up.bin"), "W/up.bin"));
        QCOMPARE(got, failure);
        QCOMPARE(fixture.service->isConnected(), stillConnected);
        QVERIFY(fixture.progress.transfers().isEmpty());
        // The server answers only after the last byte, so the full size must have arrived in every
        // row, the refused ones too.
        QCOMPARE(hostile.server.uploadedBytes, qint64(content.size()));
        // value(0) gives an empty object if nothing was received, so the checks below fail instead
        // of reading past the list.
        const QJsonObject start = hostile.server.received.value(0);
        // QJsonObject returns its keys sorted. The exact list also shows that an upload without
        // preconditions sends no fields for them.
        QCOMPARE(start.keys(), (QStringList{"devicePlatform", "modified", "path", "totalSize", "type"}));
        QCOMPARE(start.value("type").toString(), "START_UPLOAD");
        QCOMPARE(start.value("totalSize").toInteger(), qint64(content.size()));
        // UTC with three digits of milliseconds, whatever the local time zone.
        QCOMPARE(start.value("modified").toString(), "2021-05-06T07:08:09.250Z");
        // The system the client runs on.
#ifdef Q_OS_WIN
        QCOMPARE(start.value("devicePlatform").toString(), "WINDOWS");
#else
        QCOMPARE(start.value("devicePlatform").toString(), "LINUX");
#endif
    }
};

QTEST_GUILESS_MAIN(TestWebSocketFileService)
#include "tst_WebSocketFileService.moc"
