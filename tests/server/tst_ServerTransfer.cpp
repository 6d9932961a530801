// The file-transfer channel of the reference server over a real WebSocket connection.
#include "PatternedBytes.h"
#include "ReferenceServer.h"
#include "ServerTestClient.h"
#include "core/util/ContentHash.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QtTest>

#include <optional>

namespace {
const QString email = QStringLiteral("ann@example.org");
const QByteArray password = "transfer pass";

// One channel: every frame received, in order, as "T" + JSON text or "B" + bytes.
class Channel : public QObject {
public:
    // Which half is filled depends on binary: message for text, data for bytes. Text that is not a
    // JSON object leaves message empty, so it matches no type in waitFor().
    struct Frame {
        bool binary = false;
        QJsonObject message;
        QByteArray data;
    };
    // Grows at the end and is never cut, so an index stays valid while more frames arrive. Tests
    // note frames.size() before they send and search from there, which keeps answers to earlier
    // messages out of the result.
    QList<Frame> frames;
    QWebSocket socket;

private:
    // Set on a disconnect or a socket error and never cleared, so a Channel serves one connection;
    // another try needs a new object.
    bool _ended = false;

public:

    // True once the connection stands; false on a refusal, an error or after 5 s. The token always
    // goes into the query, so an empty one is sent as "token=" and not left out.
    bool open(const QString &serverUrl, const QString &token)
    {
        // The handlers are connected before socket.open(), so the greeting the server sends right
        // after the handshake is recorded too.
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            frames << Frame{false, QJsonDocument::fromJson(text.toUtf8()).object(), {}};
        });
        connect(&socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray &data) { frames << Frame{true, {}, data}; });
        connect(&socket, &QWebSocket::disconnected, this, [this] { _ended = true; });
        connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] { _ended = true; });
        QUrl url(serverUrl);
        url.setScheme("ws");
        url.setPath("/ws/file-transfer");
        // Encoded so that a character such as "&" or "#" in a token cannot end the value early.
        url.setQuery("token=" + QUrl::toPercentEncoding(token));
        socket.open(url);
        // Waiting runs the event loop, which is what lets the handlers above fire. Watching _ended
        // as well makes a refused handshake return at once instead of using up the 5 s.
        return QTest::qWaitFor([&] { return _ended || socket.state() == QAbstractSocket::ConnectedState; }, 5000) &&
               !_ended;
    }

    void send(const QJsonObject &message)
    {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    // The server has handled every frame sent so far: it answers a ping only after them.
    bool serverHasRead()
    {
        // The spy must exist before the ping goes out, or a pong could pass unseen. False means no
        // pong came within 10 s.
        QSignalSpy pong(&socket, &QWebSocket::pong);
        socket.ping();
        return pong.wait(10000);
    }

    // Index of the first text message of that type at or after from, waiting for it; -1 on time-out.
    qsizetype waitFor(const QString &type, qsizetype from = 0, int timeoutMs = 10000)
    {
        // Frames that have already arrived are found without waiting. To show that a message does
        // not come, callers pass a short timeoutMs and expect -1, which costs that whole time; to
        // find a second message of the same type they pass the last index + 1.
        qsizetype found = -1;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = from; i < frames.size(); ++i)
                    if (!frames[i].binary && frames[i].message.value("type").toString() == type) {
                        found = i;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return found;
    }

    // extra: further keys of START_UPLOAD.
    QJsonObject upload(const QString &path, const QByteArray &content, const QJsonObject &extra = {})
    {
        // Taken before anything is sent, so the UPLOAD_COMPLETE of an earlier upload on this
        // channel is not mistaken for this one's.
        const qsizetype from = frames.size();
        QJsonObject start{{"type", "START_UPLOAD"}, {"path", path}, {"totalSize", content.size()}, {"devicePlatform", "WINDOWS"}};
        // Inserted after the defaults, and insert() replaces a key that exists: {"devicePlatform",
        // "LINUX"} in extra takes the place of "WINDOWS".
        for (auto it = extra.begin(); it != extra.end(); ++it)
            start.insert(it.key(), it.value());
        send(start);
        // Sends without waiting for UPLOAD_READY. 70000 bytes go as frames of 65536 and 4464;
        // empty content sends no frame at all. No UPLOAD_END follows, so the upload has to
        // complete on reaching totalSize.
        for (qsizetype i = 0; i < content.size(); i += 65536)
            socket.sendBinaryMessage(content.mid(i, 65536));
        // Failure messages are not looked for: an upload that is refused returns an empty object
        // after the full 10 s. Callers therefore test isEmpty() or compare a key of the answer.
        const qsizetype done = waitFor("UPLOAD_COMPLETE", from);
        return done < 0 ? QJsonObject() : frames[done].message;
    }
};
} // namespace

// Runs one server with one logged-in user for all the tests, which talk to it through Channels of
// their own and then look at the server's data folder directly. Since the stored files outlive a
// test, the tests keep to different folders in the repository; a new test should pick a fresh one
// too.
class TestServerTransfer : public QObject {
    Q_OBJECT
private:
    // Declared before _server so that it is destroyed after it: the folder must outlive the server
    // that writes to it.
    QTemporaryDir _dir;
    std::unique_ptr<ReferenceServer> _server;
    ReferenceServer::Session _session;

    // The place on disk of a file in the user's repository, so that results can be checked without
    // asking the server.
    QString stored(const QString &serverPath) const
    {
        return _dir.filePath("data/repos/" + _session.repositoryId + "/" + serverPath);
    }
    // The marker keeps a file that is missing or cannot be opened apart from an empty one, which
    // gives an empty array.
    QByteArray storedBytes(const QString &serverPath) const
    {
        QFile file(stored(serverPath));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private slots:
    // The steps build on each other: the login needs both the user and a running server. If one of
    // them fails, Qt Test runs none of the tests.
    void initTestCase()
    {
        QVERIFY2(!ReferenceServer::binary().isEmpty(), "NIMBREL_SERVER_BIN is not set");
        _server = std::make_unique<ReferenceServer>(_dir.filePath("data"));
        QVERIFY(_server->addUser(email, password));
        QVERIFY(_server->start());
        _session = _server->login(email, password);
        QVERIFY(!_session.token.isEmpty());
    }

    void badTokenIsRefusedAtTheHandshake_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("no token") << "";
        QTest::newRow("empty token") << "?token=";
        QTest::newRow("wrong token") << "?token=00ff";
        // A valid token given twice is refused as well; "{token}" is filled in by the test.
        QTest::newRow("token twice") << "?token={token}&token={token}";
    }
    void badTokenIsRefusedAtTheHandshake()
    {
        QFETCH(QString, query);
        query.replace("{token}", _session.token);
        ServerTestClient http(_server->url());
        // Written by hand because Channel::open() always sends exactly one token key and so cannot
        // express a missing or a doubled one.
        const QByteArray handshake = "GET /ws/file-transfer" + query.toUtf8() +
                                     " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        QCOMPARE(http.raw(handshake), 401);

        Channel channel;
        // The same refusal as a real WebSocket client sees it: open() has to report failure. The
        // first row sends "token=" here, the others "token=00ff".
        QVERIFY(!channel.open(_server->url(), query.isEmpty() ? QString() : "00ff"));
    }

    void goodTokenOpensTheChannel()
    {
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));
        // The greeting comes unasked, before the client has sent any message. The list is compared
        // in order, so a new feature or a changed order fails here.
        const qsizetype hello = channel.waitFor("connected");
        QVERIFY(hello >= 0);
        QCOMPARE(channel.frames[hello].message.value("features").toVariant().toStringList(),
                 (QStringList{"versions", "uploadEnd"}));
    }

    void hashedUploadEnds_data()
    {
        // The value steers both what is sent and how it ends: "early" cuts the content, "cancel"
        // replaces the end message, "wrong" changes the hash.
        QTest::addColumn<QString>("end"); // "good", "wrong" hash, "cancel", "early" (before the last byte)
        QTest::addColumn<int>("status");  // of UPLOAD_FAILED; 0: UPLOAD_COMPLETE; -1: no answer
        QTest::newRow("hash of the bytes") << "good" << 0;
        QTest::newRow("hash of other bytes") << "wrong" << 400;
        QTest::newRow("cancelled") << "cancel" << -1;
        QTest::newRow("end before the last byte") << "early" << 400;
    }
    // Uploads over an existing file and ends the upload in the way the row names. Only the good
    // end may replace the file; after the others the old bytes must still be there and no
    // temporary file may remain.
    void hashedUploadEnds()
    {
        QFETCH(QString, end);
        QFETCH(int, status);
        const QString path = QStringLiteral("Hashed/%1.bin").arg(QTest::currentDataTag());
        const QByteArray content = patternedBytes(150000, 9);
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));
        // Puts a file in place first, so that a failed upload can be seen to have left it alone.
        QVERIFY(!channel.upload(path, "old").isEmpty());
        // Taken after the first upload, whose UPLOAD_COMPLETE would otherwise count as this one's.
        const qsizetype from = channel.frames.size();
        // With hashFollows the upload is not finished by its last byte; it stays open until
        // UPLOAD_END brings the hash or UPLOAD_CANCEL drops it.
        channel.send({{"type", "START_UPLOAD"}, {"path", path}, {"totalSize", content.size()}, {"hashFollows", true}});
        // The "early" row sends 65536 of the announced 150000 bytes, then an end with the hash of
        // the whole content.
        const QByteArray sent = end == "early" ? content.left(65536) : content;
        for (qsizetype i = 0; i < sent.size(); i += 65536)
            channel.socket.sendBinaryMessage(sent.mid(i, 65536));
        if (end == "cancel")
            channel.send({{"type", "UPLOAD_CANCEL"}, {"path", path}});
        else
            channel.send({{"type", "UPLOAD_END"}, {"path", path},
                          {"sha256", ContentHash::of(end == "wrong" ? QByteArray("other") : content)}});

        // The answer that is due gets 10 s, one that must not come only 300 ms. For status 400
        // this line waits the 300 ms and the next up to 10 s; for a cancel (-1) both waits are
        // short and both must find nothing.
        const qsizetype complete = channel.waitFor("UPLOAD_COMPLETE", from, status == 0 ? 10000 : 300);
        const qsizetype failed = channel.waitFor("UPLOAD_FAILED", from, status > 0 ? 10000 : 300);
        QCOMPARE(complete >= 0, status == 0);
        QCOMPARE(failed >= 0, status > 0);
        if (complete >= 0)
            QCOMPARE(channel.frames[complete].message.value("version").toString(), ContentHash::of(content));
        if (failed >= 0) {
            QCOMPARE(channel.frames[failed].message.value("status").toInt(), status);
            QCOMPARE(channel.frames[failed].message.value("path").toString(), path);
        }
        // A failed or cancelled upload is reported through UPLOAD_FAILED or not at all, never by a
        // general "error" in addition.
        QVERIFY(channel.waitFor("error", from, 100) < 0);
        QVERIFY(storedBytes(path) == (status == 0 ? content : QByteArray("old")));
        // Retried, since the temporary file may go slightly later than the answer arrives.
        QTRY_VERIFY(QDir(_dir.filePath("data/tmp")).isEmpty());
    }

    // An upload based on an outdated version must fail once, at its start, and leave the stored
    // file as it is. The second half covers ifNoneMatch.
    void staleUploadIsRefusedAtItsStart()
    {
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));
        QVERIFY(!channel.upload("Stale/a.bin", "current").isEmpty());
        const qsizetype from = channel.frames.size();
        // The client sends its frames and end before it hears; they go nowhere, with no error.
        const QByteArray content = patternedBytes(200000);
        // ifMatch names the version the client believes it is replacing. The stored file is
        // "current", so the hash of "older" cannot match.
        channel.send({{"type", "START_UPLOAD"}, {"path", "Stale/a.bin"}, {"totalSize", content.size()},
                      {"hashFollows", true}, {"ifMatch", ContentHash::of("older")}});
        for (qsizetype i = 0; i < content.size(); i += 65536)
            channel.socket.sendBinaryMessage(content.mid(i, 65536));
        channel.send({{"type", "UPLOAD_END"}, {"path", "Stale/a.bin"}, {"sha256", ContentHash::of(content)}});
        const qsizetype failed = channel.waitFor("UPLOAD_FAILED", from);
        QVERIFY(failed >= 0);
        QCOMPARE(channel.frames[failed].message.value("status").toInt(), 412);
        // The refusal names the version that is in place now, not the one the client sent.
        QCOMPARE(channel.frames[failed].message.value("version").toString(), ContentHash::of("current"));
        // The search starts behind the first failure: the UPLOAD_END of an upload already refused
        // must not bring a second one.
        QVERIFY(channel.waitFor("UPLOAD_FAILED", failed + 1, 300) < 0);
        QVERIFY(channel.waitFor("error", from, 100) < 0);
        QCOMPARE(storedBytes("Stale/a.bin"), QByteArray("current"));

        // "Nothing may be there": refused where a file is, placed where none is.
        const qsizetype next = channel.frames.size();
        // Only the start is sent, without the announced byte, so the refusal has to come from the
        // start message alone.
        channel.send({{"type", "START_UPLOAD"}, {"path", "Stale/a.bin"}, {"totalSize", 1}, {"ifNoneMatch", "*"}});
        QVERIFY(channel.waitFor("UPLOAD_FAILED", next) >= 0);
        const QJsonObject placed = channel.upload("Stale/new.bin", "n", {{"ifNoneMatch", "*"}});
        QCOMPARE(placed.value("version").toString(), ContentHash::of("n"));
    }

    void channelAndHttpUploadsWithTheSameIfMatchLetOneThrough()
    {
        // Both check the same version and replace the same file; only one may find it unchanged.
        const QString path = QStringLiteral("Race/f.bin");
        ServerTestClient http(_server->url());
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));
        // 1048576 bytes, which is 16 full frames over the channel.
        constexpr qint64 size = 1 << 20;
        QByteArray base = patternedBytes(size, 1);
        QVERIFY(!channel.upload(path, base).isEmpty());
        // The channel's end leads (negative) or follows the HTTP upload by a delay that sweeps
        // over the time either takes; none: it follows the HTTP upload's answer.
        const QList<std::optional<int>> delaysMs{-20, -5, -2, 0, 0, 2, 5, 20, std::nullopt, std::nullopt};
        // Ten rounds on the same file. In each, a channel upload and an HTTP upload name the same
        // base version, and the winner's bytes become the base of the next round.
        for (int round = 0; round < delaysMs.size(); ++round) {
            // The second arguments differ, 10 to 19 here, 30 to 39 for HTTP and 1 for the first
            // base, because the stored bytes must show which upload won.
            const QByteArray overChannel = patternedBytes(size, 10 + round);
            const QByteArray overHttp = patternedBytes(size, 30 + round);
            const qsizetype from = channel.frames.size();
            channel.send({{"type", "START_UPLOAD"}, {"path", path}, {"totalSize", overChannel.size()},
                          {"hashFollows", true}, {"ifMatch", ContentHash::of(base)}});
            for (qsizetype i = 0; i < overChannel.size(); i += 65536)
                channel.socket.sendBinaryMessage(overChannel.mid(i, 65536));
            // Index of this round's first frame of that type, or -1. A negative received accepts
            // any size; otherwise receivedSize must equal it. It does not wait, so it is called
            // inside QTRY_VERIFY.
            const auto answered = [&](const char *type, qint64 received) {
                for (qsizetype i = from; i < channel.frames.size(); ++i) {
                    const QJsonObject &message = channel.frames[i].message;
                    if (message.value("type").toString() == QLatin1String(type) &&
                        (received < 0 || message.value("receivedSize").toInteger() == received))
                        return i;
                }
                return qsizetype(-1);
            };
            // Once the server reports all 1048576 bytes, the transfer time of the channel upload
            // no longer blurs the race: the small end message decides when it finishes.
            QTRY_VERIFY(answered("UPLOAD_PROGRESS", overChannel.size()) >= 0); // only the end is left
            const std::optional<int> delay = delaysMs[round];
            const auto sendEnd = [&] {
                channel.send({{"type", "UPLOAD_END"}, {"path", path}, {"sha256", ContentHash::of(overChannel)}});
            };
            // The order of the two ends and the time between them is what each round is about.
            if (delay && *delay < 0) {
                // A delay of -20 sends the end, waits 20 ms and then starts the HTTP upload.
                sendEnd();
                QTest::qWait(-*delay);
            }
            // Only starts the request; the answer is collected by finish() below, so the channel's
            // end can be sent while the upload is still running.
            QNetworkReply *reply = http.startUpload("/api/" + _session.repositoryId + "/files", _session.token, &path,
                                                    overHttp, "f", {}, {{"If-Match", ContentHash::of(base).toUtf8()}});
            // A delay of 5 gives the HTTP upload a lead of 5 ms; 0 sends the end right behind it.
            // qWait() runs the event loop, so the request makes progress meanwhile.
            if (delay && *delay >= 0) {
                QTest::qWait(*delay);
                sendEnd();
            }
            const HttpAnswer answer = ServerTestClient::finish(reply);
            // Without a delay the HTTP upload has been answered already. If it replaced the file,
            // the channel's ifMatch is out of date by now and its end must fail.
            if (!delay)
                sendEnd();
            QTRY_VERIFY(answered("UPLOAD_COMPLETE", -1) >= 0 || answered("UPLOAD_FAILED", -1) >= 0);
            const bool channelWon = answered("UPLOAD_COMPLETE", -1) >= 0;
            // Exactly one may win: a completed channel upload demands 412 over HTTP, a failed one
            // demands 200. Two successes would mean that one silently overwrote the other.
            QCOMPARE(answer.status, channelWon ? 412 : 200);
            if (!channelWon) {
                const QJsonObject failed = channel.frames[answered("UPLOAD_FAILED", -1)].message;
                QCOMPARE(failed.value("status").toInt(), 412);
                // The loser is told the winner's version, not the base that both started from.
                QCOMPARE(failed.value("version").toString(), ContentHash::of(overHttp));
            }
            // The next round's ifMatch is the hash of this, so it has to be what is really stored;
            // the check below makes sure of that.
            base = channelWon ? overChannel : overHttp;
            QVERIFY(storedBytes(path) == base);
        }
    }

    // The version in DOWNLOAD_READY is the content hash, the same value that ifMatch takes in an
    // upload, so a client can pass it back later.
    void downloadNamesTheVersionItSends()
    {
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));
        const QByteArray content = patternedBytes(100000, 4);
        QVERIFY(!channel.upload("Ver/d.bin", content).isEmpty());
        const qsizetype from = channel.frames.size();
        channel.send({{"type", "START_DOWNLOAD"}, {"path", "Ver/d.bin"}});
        const qsizetype ready = channel.waitFor("DOWNLOAD_READY", from);
        QVERIFY(ready >= 0);
        QCOMPARE(channel.frames[ready].message.value("version").toString(), ContentHash::of(content));
    }

    void uploadThenDownloadByteForByte_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qint64>>("frameSizes"); // of the download; empty: not checked
        QTest::newRow("empty") << qint64(0) << QList<qint64>{};
        QTest::newRow("one byte") << qint64(1) << QList<qint64>{1};
        // This row and the next pin the edge: 65536 bytes must come as one frame with no empty one
        // after it, and 65537 as 65536 + 1.
        QTest::newRow("exactly one frame") << qint64(65536) << QList<qint64>{65536};
        QTest::newRow("one byte over a frame") << qint64(65537) << QList<qint64>{65536, 1};
        QTest::newRow("3 MB, paced by the socket") << qint64(3'000'000) << QList<qint64>{};
    }
    void uploadThenDownloadByteForByte()
    {
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, frameSizes);
        const QString path = QStringLiteral("Big/file-%1.bin").arg(size);
        const QByteArray content = patternedBytes(size);
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));

        // For the empty row no binary frame is sent, so the server must complete the upload from
        // its start message alone.
        const QJsonObject complete = channel.upload(path, content);
        QCOMPARE(complete.value("path").toString(), path);
        QVERIFY(!complete.value("message").toString().isEmpty());
        // Searching from 0 is enough, as the channel is new and has carried one upload.
        const qsizetype ready = channel.waitFor("UPLOAD_READY");
        QVERIFY(ready >= 0);
        QCOMPARE(channel.frames[ready].message.value("totalSize").toInteger(), size);
        QVERIFY(storedBytes(path) == content);

        const qsizetype from = channel.frames.size();
        channel.send({{"type", "START_DOWNLOAD"}, {"path", path}, {"devicePlatform", "WINDOWS"}});
        // Waits for the end first; DOWNLOAD_READY must have arrived by then, and its index must be
        // the lower one.
        const qsizetype done = channel.waitFor("DOWNLOAD_COMPLETE", from, 30000);
        QVERIFY(done >= 0);
        QCOMPARE(channel.frames[done].message.value("path").toString(), path);
        const qsizetype downloadReady = channel.waitFor("DOWNLOAD_READY", from);
        QVERIFY(downloadReady >= 0 && downloadReady < done);
        QCOMPARE(channel.frames[downloadReady].message.value("path").toString(), path);
        QCOMPARE(channel.frames[downloadReady].message.value("totalSize").toInteger(), size);
        QByteArray received;
        QList<qint64> sizes;
        // Counts only bytes between DOWNLOAD_READY and DOWNLOAD_COMPLETE. A frame outside that
        // span would be missing from received and fail the comparison.
        for (qsizetype i = downloadReady; i < done; ++i)
            if (channel.frames[i].binary) {
                received += channel.frames[i].data;
                sizes << channel.frames[i].data.size();
            }
        QVERIFY(received == content);
        for (qint64 each : sizes)
            QVERIFY(each <= 65536);
        if (!frameSizes.isEmpty())
            QCOMPARE(sizes, frameSizes);
    }

    // Clients name the system they run on; the server serves each the same.
    void eitherPlatformIsServed_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("Windows") << "WINDOWS";
        QTest::newRow("Linux") << "LINUX";
    }
    void eitherPlatformIsServed()
    {
        QFETCH(QString, platform);
        const QString path = "Platforms/" + platform + ".bin";
        const QByteArray content = patternedBytes(70000);
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));
        // The platform given as extra replaces the default one of upload().
        QCOMPARE(channel.upload(path, content, {{"devicePlatform", platform}}).value("path").toString(), path);
        QVERIFY(storedBytes(path) == content);
        const qsizetype from = channel.frames.size();
        channel.send({{"type", "START_DOWNLOAD"}, {"path", path}, {"devicePlatform", platform}});
        const qsizetype done = channel.waitFor("DOWNLOAD_COMPLETE", from, 30000);
        QVERIFY(done >= 0);
        QByteArray received;
        for (qsizetype i = from; i < done; ++i)
            if (channel.frames[i].binary)
                received += channel.frames[i].data;
        QVERIFY(received == content);
    }

    void uploadKeepsTheClientsFileTime()
    {
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));
        const QByteArray content = patternedBytes(200000);
        // The same instant as the text sent below: 09:03:09.120 at -05:00 is 14:03:09.120 in UTC.
        // The milliseconds have to survive too.
        const QDateTime time(QDate(2026, 12, 15), QTime(14, 3, 9, 120), Qt::UTC);
        QVERIFY(!channel.upload("Times/kept.bin", content, {{"modified", "2026-12-15T09:03:09.120-05:00"}}).isEmpty());
        QCOMPARE(QFileInfo(stored("Times/kept.bin")).lastModified(), time);
        QVERIFY(storedBytes("Times/kept.bin") == content);

        // Without "modified" the file carries the time it arrived. The second taken off leaves
        // room for a file time slightly behind the clock.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QVERIFY(!channel.upload("Times/arrived.bin", content).isEmpty());
        QVERIFY(QFileInfo(stored("Times/arrived.bin")).lastModified() >= before);
    }

    void downloadsFollowOneAnother()
    {
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));
        const QByteArray first = patternedBytes(300000);
        const QByteArray second = QByteArray(200000, 'z');
        QVERIFY(!channel.upload("Two/first.bin", first).isEmpty());
        QVERIFY(!channel.upload("Two/second.bin", second).isEmpty());

        const qsizetype from = channel.frames.size();
        // Both requests go out without waiting for the first download, so the server has to queue
        // the second.
        channel.send({{"type", "START_DOWNLOAD"}, {"path", "Two/first.bin"}});
        channel.send({{"type", "START_DOWNLOAD"}, {"path", "Two/second.bin"}});
        // Looks for the second completion behind the first; -1 if either is missing.
        const qsizetype secondDone = [&] {
            const qsizetype firstDone = channel.waitFor("DOWNLOAD_COMPLETE", from);
            return firstDone < 0 ? -1 : channel.waitFor("DOWNLOAD_COMPLETE", firstDone + 1);
        }();
        QVERIFY(secondDone >= 0);
        // Bytes of one download are never interleaved with those of the other.
        QList<QByteArray> downloads{{}};
        QStringList order;
        // Bytes go to the last buffer, and a DOWNLOAD_COMPLETE closes it by adding a new one. Two
        // downloads thus leave three buffers, the third empty. Mixed frames would put bytes in the
        // wrong buffer and fail the comparisons below.
        for (qsizetype i = from; i <= secondDone; ++i) {
            const auto &frame = channel.frames[i];
            if (frame.binary) {
                downloads.last() += frame.data;
            } else if (frame.message.value("type") == "DOWNLOAD_COMPLETE") {
                order << frame.message.value("path").toString();
                downloads << QByteArray();
            }
        }
        QCOMPARE(order, (QStringList{"Two/first.bin", "Two/second.bin"}));
        QVERIFY(downloads[0] == first);
        QVERIFY(downloads[1] == second);
    }

    // A connection lost after 131072 of 500000 bytes must leave neither a file nor a temporary one
    // behind.
    void brokenUploadLeavesNoFile()
    {
        {
            Channel channel;
            QVERIFY(channel.open(_server->url(), _session.token));
            channel.send({{"type", "START_UPLOAD"}, {"path", "Broken/half.bin"}, {"totalSize", 500000}});
            channel.socket.sendBinaryMessage(patternedBytes(65536));
            channel.socket.sendBinaryMessage(patternedBytes(65536));
            QVERIFY(channel.waitFor("UPLOAD_READY") >= 0);
            // Without this the connection could be cut before the server had read the frames, and
            // the test would pass with hardly any upload to clean up.
            QVERIFY(channel.serverHasRead());
            // Drops the connection at once, with no closing handshake, as a crash or a lost
            // network would.
            channel.socket.abort();
        }
        // Retried because the server learns of the lost connection in its own time.
        QTRY_VERIFY(QDir(_dir.filePath("data/tmp")).isEmpty());
        QVERIFY(!QFileInfo::exists(stored("Broken/half.bin")));
        Channel next; // the server goes on serving
        QVERIFY(next.open(_server->url(), _session.token));
        QCOMPARE(next.upload("Broken/whole.bin", "ok").value("path").toString(), QStringLiteral("Broken/whole.bin"));
    }

    void malformedMessagesGetAnErrorAndTheChannelStays_data()
    {
        // Where a row is about something other than the path, the path is a harmless "Bad/x", so
        // that the error can only come from the part the row names.
        QTest::addColumn<QByteArray>("frame"); // text unless it starts with "binary:"
        QTest::newRow("not JSON") << QByteArray("{not json");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("type not text") << QByteArray("{\"type\":5}");
        QTest::newRow("unknown type") << QByteArray("{\"type\":\"DELETE_EVERYTHING\",\"path\":\"Bad/x\"}");
        QTest::newRow("upload outside") << QByteArray("{\"type\":\"START_UPLOAD\",\"path\":\"../x.bin\",\"totalSize\":1}");
        QTest::newRow("upload absolute") << QByteArray("{\"type\":\"START_UPLOAD\",\"path\":\"/tmp/x\",\"totalSize\":1}");
        QTest::newRow("upload drive") << QByteArray("{\"type\":\"START_UPLOAD\",\"path\":\"C:/x\",\"totalSize\":1}");
        QTest::newRow("upload NUL") << QByteArray("{\"type\":\"START_UPLOAD\",\"path\":\"Bad/a\\u0000b\",\"totalSize\":1}");
        QTest::newRow("upload without size") << QByteArray("{\"type\":\"START_UPLOAD\",\"path\":\"Bad/x\"}");
        QTest::newRow("upload negative size") << QByteArray("{\"type\":\"START_UPLOAD\",\"path\":\"Bad/x\",\"totalSize\":-1}");
        QTest::newRow("upload fractional size") << QByteArray("{\"type\":\"START_UPLOAD\",\"path\":\"Bad/x\",\"totalSize\":1.5}");
        QTest::newRow("upload time not a time")
            << QByteArray("{\"type\":\"START_UPLOAD\",\"path\":\"Bad/x\",\"totalSize\":1,\"modified\":\"soon\"}");
        QTest::newRow("upload time not text")
            << QByteArray("{\"type\":\"START_UPLOAD\",\"path\":\"Bad/x\",\"totalSize\":1,\"modified\":5}");
        QTest::newRow("download outside") << QByteArray("{\"type\":\"START_DOWNLOAD\",\"path\":\"a/../../users.json\"}");
        QTest::newRow("download missing") << QByteArray("{\"type\":\"START_DOWNLOAD\",\"path\":\"Bad/none.bin\"}");
        // "Big" is the folder that uploadThenDownloadByteForByte, which runs earlier, leaves in
        // the repository.
        QTest::newRow("download a folder") << QByteArray("{\"type\":\"START_DOWNLOAD\",\"path\":\"Big\"}");
        QTest::newRow("binary without upload") << QByteArray("binary:abc");
    }
    void malformedMessagesGetAnErrorAndTheChannelStays()
    {
        QFETCH(QByteArray, frame);
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));
        QVERIFY(channel.waitFor("connected") >= 0);
        // Covers the whole temporary folder, the server's own data included, so a stray file
        // outside the repository would show as well. It has to be taken before the frame is sent.
        const QStringList before = folderSnapshot(_dir.path());
        if (frame.startsWith("binary:"))
            channel.socket.sendBinaryMessage(frame.mid(7));
        else
            channel.socket.sendTextMessage(QString::fromUtf8(frame));
        const qsizetype error = channel.waitFor("error");
        QVERIFY(error >= 0);
        QVERIFY(!channel.frames[error].message.value("message").toString().isEmpty());
        QCOMPARE(folderSnapshot(_dir.path()), before);
        // The same channel must still take a proper upload after the error.
        QCOMPARE(channel.upload("Bad/after.bin", "fine").value("path").toString(), QStringLiteral("Bad/after.bin"));
    }

    // Announces 10 bytes and sends 20 in one frame. The surplus must not be cut off to make a
    // valid file: the whole upload is dropped.
    void moreBytesThanAnnouncedDiscardsTheUpload()
    {
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));
        channel.send({{"type", "START_UPLOAD"}, {"path", "Over/x.bin"}, {"totalSize", 10}});
        channel.socket.sendBinaryMessage(QByteArray(20, 'x'));
        QVERIFY(channel.waitFor("error") >= 0);
        QVERIFY(channel.waitFor("UPLOAD_COMPLETE", 0, 300) < 0);
        QVERIFY(!QFileInfo::exists(stored("Over/x.bin")));
        QTRY_VERIFY(QDir(_dir.filePath("data/tmp")).isEmpty());
    }

    void unfinishedUploadGivesWayToTheNextOne()
    {
        // A client that gave up waiting starts its next upload; that one must not fail.
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));
        channel.send({{"type", "START_UPLOAD"}, {"path", "Gave/up.bin"}, {"totalSize", 100000}});
        channel.socket.sendBinaryMessage(QByteArray(65536, 'a'));
        // The first upload still lacks 34464 of its 100000 bytes. The new START_UPLOAD must end it
        // quietly, or these bytes would be counted towards the wrong file.
        QCOMPARE(channel.upload("Gave/next.bin", "next").value("path").toString(), QStringLiteral("Gave/next.bin"));
        QCOMPARE(channel.waitFor("error", 0, 200), qsizetype(-1));
        QCOMPARE(storedBytes("Gave/next.bin"), QByteArray("next"));
        QVERIFY(!QFileInfo::exists(stored("Gave/up.bin")));
    }

    void uploadsReplaceTheFileOnlyWhenComplete()
    {
        Channel channel;
        QVERIFY(channel.open(_server->url(), _session.token));
        QVERIFY(!channel.upload("Swap/a.bin", "old content").isEmpty());
        channel.send({{"type", "START_UPLOAD"}, {"path", "Swap/a.bin"}, {"totalSize", 100000}});
        channel.socket.sendBinaryMessage(QByteArray(65536, 'n'));
        // Makes sure the first 65536 bytes have been handled; otherwise the old content could be
        // there merely because nothing had arrived yet.
        QVERIFY(channel.serverHasRead());
        QCOMPARE(storedBytes("Swap/a.bin"), QByteArray("old content")); // half an upload shows nowhere
        // The missing 34464 bytes. They bring the count to totalSize, which finishes an upload
        // without hashFollows.
        channel.socket.sendBinaryMessage(QByteArray(100000 - 65536, 'n'));
        const qsizetype complete = channel.waitFor("UPLOAD_COMPLETE", 0);
        QVERIFY(complete >= 0);
        QTRY_COMPARE(storedBytes("Swap/a.bin"), QByteArray(100000, 'n'));
    }
};

// Runs the tests under a QCoreApplication: the sockets need an event loop but no display.
QTEST_GUILESS_MAIN(TestServerTransfer)
#include "tst_ServerTransfer.moc"
