// The server's transport under attack shapes, over raw sockets from several loopback addresses:
// pipelined downloads kept apart, strict heads, the chunked desync, unmasked WebSocket frames,
// descriptor exhaustion, channel sessions counted only while open, channels closed with their
// user, forwarded addresses from trusted proxies only, secrets kept out of the log, metrics and
// TLS.
#include "FileBytes.h"
#include "PatternedBytes.h"
#include "ReferenceServer.h"
#include "ServerTestClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

#include <sys/resource.h>

namespace {
// The curl test spells this address and password out again inside a JSON literal, so a change here
// must be made there too.
const QString email = QStringLiteral("ann@example.org");
const QByteArray password = "correct horse battery";
// Serves twice: initTestCase passes it to the server, and strictHeads reads for half of it, 2 *
// 1000 / 2 = 1000 ms. Raising it also slows each strictHeads row whose connection stays open,
// because such a read runs to its deadline.
constexpr int headerTimeout = 2; // seconds, as the shared test server is started

// A raw connection from a chosen loopback address that writes exactly what it is given.
class RawClient {
public:
    // A failed connection is not reported here. It shows later as connected() being false, or as
    // an empty read that statusOf turns into 0.
    explicit RawClient(quint16 port, const QString &from = QStringLiteral("127.0.0.1"))
    {
        // The bind has to come before connectToHost, since it fixes the source address the server
        // sees. No port is given, so the system picks a free one.
        _socket.bind(QHostAddress(from));
        _socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        _socket.waitForConnected(5000);
    }
    QTcpSocket &socket() { return _socket; }
    // The socket notices a close by the server only while it is being waited on or the event loop
    // runs, so ask this after a read.
    bool connected() const { return _socket.state() == QAbstractSocket::ConnectedState; }

    void send(const QByteArray &bytes)
    {
        _socket.write(bytes);
        _socket.waitForBytesWritten(5000);
    }
    // Reads until the server closes the connection, size bytes arrived or waitMs pass.
    QByteArray read(int waitMs, qsizetype size = -1)
    {
        // What is returned is everything received since the connection opened, not just the bytes
        // of this call, and size counts from the same start. A caller that wants only newer bytes
        // has to cut off the length it saw before.
        QDeadlineTimer deadline(waitMs);
        while (!deadline.hasExpired() && connected() && (size < 0 || _received.size() < size)) {
            // At least 1 ms is asked for, because the deadline can run out between the loop's
            // check and this call.
            _socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
            _received += _socket.readAll();
        }
        // Collects what is still buffered when the loop ends or is never entered, such as an
        // answer that arrived together with the close.
        _received += _socket.readAll();
        return _received;
    }

private:
    QTcpSocket _socket;
    QByteArray _received;
};

// Takes the three digits after the nine characters of "HTTP/1.1 ", so "HTTP/1.1 404 Not Found"
// gives 404. Twelve received bytes are therefore enough, which is why many callers read with a
// size of 12. Anything else, an empty response included, gives 0.
int statusOf(const QByteArray &response)
{
    return response.startsWith("HTTP/1.1 ") ? response.mid(9, 3).toInt() : 0;
}

// The answers in a stream of pipelined responses, each its status and body (by Content-Length).
QList<std::pair<int, QByteArray>> splitAnswers(QByteArray stream)
{
    QList<std::pair<int, QByteArray>> answers;
    while (!stream.isEmpty()) {
        const qsizetype end = stream.indexOf("\r\n\r\n");
        // A tail without a complete head is dropped, so a truncated stream yields fewer answers
        // and fails the caller's count.
        if (end < 0)
            break;
        // Lower case makes the header search below independent of how the server writes the name.
        // The blank line is left out of the head.
        const QByteArray head = stream.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        // The name with its colon is 15 characters long, so the value runs from at + 15 to the
        // next CRLF. If it is the last header, no CRLF follows, the computed length turns negative
        // and mid takes the rest of the head. Without the header the body counts as empty.
        const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        answers.append({statusOf(stream), stream.mid(end + 4, length)});
        // Moves past the head, its four-byte end and the body. If the body was cut short, this
        // lands beyond the end and leaves an empty stream, which ends the loop.
        stream = stream.mid(end + 4 + length);
    }
    return answers;
}

// The frame a client would send, masked or (against the protocol) not.
QByteArray textFrame(const QByteArray &payload, bool masked)
{
    QByteArray frame;
    // 0x81 is the final-fragment bit together with opcode 1, a text message in a single frame.
    frame += char(0x81);
    // The high bit announces a mask and the low seven bits hold the length, where 126 and 127
    // would announce a longer length field. The 23 bytes of {"type":"NO_SUCH_TYPE"} give 0x17
    // unmasked and 0x97 masked.
    frame += char((masked ? 0x80 : 0) | payload.size()); // payloads here stay under 126 bytes
    if (!masked)
        return frame + payload;
    // A fixed key is enough, because the receiver reads it from the frame and applies the same
    // XOR, byte i with key byte i % 4.
    const QByteArray key("\x12\x34\x56\x78", 4);
    frame += key;
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame += char(payload[i] ^ key[i % 4]);
    return frame;
}

// The token travels in the query, not in an Authorization header. After the 101 answer the same
// socket carries frames, so the caller goes on with textFrame on it.
QByteArray upgradeRequest(const QString &token)
{
    return "GET /ws/file-transfer?token=" + token.toUtf8() +
           " HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// A channel opened with Qt's client, and whether the server's greeting came.
struct Channel {
    QWebSocket socket;
    bool greeted = false;
    bool closed = false;

    // Returns true once the greeting came, and false if the channel closed first or five seconds
    // passed. The handlers capture this, so the Channel must stay where it is while its socket
    // lives.
    bool open(const QString &serverUrl, const QString &token)
    {
        // Both handlers are connected before the socket opens, so neither the greeting nor an
        // early close can be missed.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            greeted = greeted || text.contains(QLatin1String("\"type\":\"connected\""));
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        QUrl url(serverUrl);
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/ws/file-transfer"));
        url.setQuery(QStringLiteral("token=") + token);
        socket.open(url);
        QDeadlineTimer deadline(5000);
        // QTest::qWait runs the event loop, without which the socket would make no progress and
        // neither flag could change.
        while (!greeted && !closed && !deadline.hasExpired())
            QTest::qWait(5);
        return greeted;
    }
};

QByteArray runOrFail(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Keeps error output apart from the result, since the curl login's output is parsed as JSON.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    // A program that cannot be started also ends up here, because waitForFinished then returns
    // false. Callers recognise failure by the "FAILED" prefix.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return "FAILED: " + process.readAllStandardError();
    return process.readAllStandardOutput();
}
} // namespace

// Most tests share one server and one logged-in user, both set up by initTestCase, while tests
// that need special options or limits start a server of their own in a temporary directory. Qt
// Test runs the slots in the order of their declaration, so whatever a test leaves in the shared
// repository or the server's output is there for the later ones.
class TestServerTransport : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    // Declared after _dir so that it is destroyed first, and the server is gone before its data
    // directory is removed.
    std::unique_ptr<ReferenceServer> _server;
    // Logged in once for all tests, so no test may end this session. The one that logs out or
    // removes a user creates its own.
    ReferenceServer::Session _ann;

    quint16 port() const { return quint16(QUrl(_server->url()).port()); }
    QByteArray api(const QByteArray &rest) const { return "/api/" + _ann.repositoryId.toUtf8() + rest; }
    QByteArray bearer() const { return "Authorization: Bearer " + _ann.token.toUtf8() + "\r\n"; }
    // bearer() brings its own CRLF, so the last one here is the empty line that ends the head.
    // There is no Connection header, so HTTP/1.1 keeps the connection open, which pipelining
    // needs.
    QByteArray get(const QByteArray &target) const { return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + bearer() + "\r\n"; }

private slots:
    void initTestCase()
    {
        QVERIFY2(!ReferenceServer::binary().isEmpty(), "NIMBREL_SERVER_BIN is not set");
        // The test holds many connections at once.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // A process may raise its soft limit up to the hard one without privileges. The descriptor
        // test alone opens 25 * 60 = 1500 sockets on this side.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        _server = std::make_unique<ReferenceServer>(_dir.filePath("data"));
        QVERIFY(_server->addUser(email, password));
        QVERIFY(_server->start({"--header-timeout", QString::number(headerTimeout)}));
        _ann = _server->login(email, QString::fromUtf8(password));
        QVERIFY(!_ann.token.isEmpty());
    }

    void pipelinedDownloadsStayApart()
    {
        // Each over a MiB, so that an answer streamed in blocks would meet the next one mid-body.
        const QByteArray first = patternedBytes(1536 * 1024, 3);
        // The 17 extra bytes give the two bodies different lengths, so swapped answers cannot
        // pass.
        const QByteArray second = patternedBytes(1536 * 1024 + 17, 11);
        ServerTestClient client(_server->url());
        const QString a = QStringLiteral("Big/first.bin"), b = QStringLiteral("Big/second.bin");
        QCOMPARE(client.upload(api("/files"), _ann.token, &a, first).status, 200);
        QCOMPARE(client.upload(api("/files"), _ann.token, &b, second).status, 200);

        RawClient raw(port());
        // All three requests are written without waiting for an answer, the short one last, so it
        // could overtake the downloads if the server did not keep the order.
        raw.send(get(api("/files?path=Big/first.bin")) + get(api("/files?path=Big/second.bin")) +
                 get(api("/workspaces")));
        // The bodies make 1572864 + 1572881 = 3145745 bytes, and the 600 on top allow for the
        // three heads and the short last body. Without a size the read would last the full 20
        // seconds, as the connection stays open.
        const QByteArray stream = raw.read(20000, first.size() + second.size() + 600);
        const auto answers = splitAnswers(stream);
        QCOMPARE(answers.size(), 3);
        QCOMPARE(answers[0].first, 200);
        QVERIFY(answers[0].second == first);
        QCOMPARE(answers[1].first, 200);
        QVERIFY(answers[1].second == second);
        QCOMPARE(answers[2].first, 200);
        // Holds only while Big is the sole workspace in this repository, so an earlier test must
        // not upload to another one.
        QCOMPARE(answers[2].second, QByteArray(R"([{"name":"Big"}])"));
        QVERIFY(raw.connected());
    }

    void strictHeads_data()
    {
        QTest::addColumn<QByteArray>("request"); // {api} and {auth} stand for the repository's path and the token header
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("closed");
        QTest::newRow("bare LF line ends")
            << QByteArray("GET {api}/workspaces HTTP/1.1\nHost: x\n{auth}\n") << 400 << true;
        // Only the empty line that ends the head has a bare LF here, since {auth} brings its own
        // CRLF.
        QTest::newRow("bare LF after CRLF lines")
            << QByteArray("GET {api}/workspaces HTTP/1.1\r\nHost: x\r\n{auth}\n") << 400 << true;
        QTest::newRow("absolute-form target")
            << QByteArray("GET http://x{api}/workspaces HTTP/1.1\r\nHost: x\r\n{auth}\r\n") << 200 << false;
        // The 404 comes from a file that was not uploaded. The row also covers an upper-case
        // scheme and a port in the target.
        QTest::newRow("absolute-form target with query")
            << QByteArray("GET HTTP://x:8080{api}/files?path=Big/nothing.bin HTTP/1.1\r\nHost: x:8080\r\n{auth}\r\n")
            << 404 << false;
        QTest::newRow("authority-form target") << QByteArray("GET x:80 HTTP/1.1\r\nHost: x\r\n\r\n") << 400 << true;
        QTest::newRow("no Host") << QByteArray("GET {api}/workspaces HTTP/1.1\r\n{auth}\r\n") << 400 << true;
        QTest::newRow("two Hosts")
            << QByteArray("GET {api}/workspaces HTTP/1.1\r\nHost: x\r\nHost: y\r\n{auth}\r\n") << 400 << true;
        // HTTP/1.0 does not require Host and closes after the answer by default, hence 200 and
        // closed. statusOf still expects the answer itself to say HTTP/1.1.
        QTest::newRow("HTTP/1.0 without Host") << QByteArray("GET {api}/workspaces HTTP/1.0\r\n{auth}\r\n") << 200 << true;
    }
    void strictHeads()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(bool, closed);
        request.replace("{api}", api("")).replace("{auth}", bearer());
        RawClient raw(port());
        raw.send(request);
        // Well inside the head time-out: a refusal comes at once, not when the server gives up.
        const QByteArray response = raw.read(headerTimeout * 1000 / 2);
        QCOMPARE(statusOf(response), status);
        QCOMPARE(!raw.connected(), closed);
    }

    void chunkedDesyncIsAnsweredOnce()
    {
        // A chunk size that is no number, followed by what would be a second request.
        RawClient raw(port());
        raw.send("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                 "Transfer-Encoding: chunked\r\n\r\nzz\r\n" +
                 get(api("/workspaces")));
        // Read without a size, so that a second answer sent before the close would be seen and
        // counted.
        const QByteArray response = raw.read(5000);
        QCOMPARE(statusOf(response), 400);
        QCOMPARE(response.count("HTTP/1.1 "), 1);
        QVERIFY(!raw.connected());
    }

    void tokensInAnyQueryFormStayOutOfTheLog_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("token") << QByteArray("token=SECRET");
        QTest::newRow("upper case") << QByteArray("TOKEN=SECRET");
        QTest::newRow("mixed case, second pair") << QByteArray("a=1&Token=SECRET");
        // %74 is the letter t, so the name reads as token only after decoding.
        QTest::newRow("encoded name") << QByteArray("%74oken=SECRET");
        QTest::newRow("password") << QByteArray("Password=SECRET");
    }
    void tokensInAnyQueryFormStayOutOfTheLog()
    {
        QFETCH(QByteArray, query);
        // A new value for each row, so a match in the accumulated output belongs to this row.
        const QByteArray secret = "s3cr3t" + QByteArray::number(QRandomGenerator::global()->generate());
        query.replace("SECRET", secret);
        RawClient raw(port());
        raw.send(get(api("/workspaces?") + query));
        QCOMPARE(statusOf(raw.read(5000, 12)), 200);
        // Shows that requests with a query are logged up to the question mark; otherwise the
        // missing secret below would prove nothing.
        QTRY_VERIFY(_server->output().contains(api("/workspaces?")));
        QVERIFY(!_server->output().contains(secret));
    }

    void unmaskedClientFramesCloseTheChannel_data()
    {
        QTest::addColumn<bool>("masked");
        QTest::newRow("masked: answered") << true;
        QTest::newRow("unmasked: closed") << false;
    }
    void unmaskedClientFramesCloseTheChannel()
    {
        QFETCH(bool, masked);
        RawClient raw(port());
        raw.send(upgradeRequest(_ann.token));
        QByteArray greeting;
        // The macro may evaluate this several times. That does no harm, because read keeps what
        // earlier calls received.
        QTRY_VERIFY((greeting = raw.read(100)).contains("\"type\":\"connected\""));
        QVERIFY(greeting.startsWith("HTTP/1.1 101"));
        const qsizetype before = greeting.size();
        raw.send(textFrame(R"({"type":"NO_SUCH_TYPE"})", masked));
        // Skips the handshake and greeting, leaving only what followed the frame. In the masked
        // row the connection stays open, so this takes the full three seconds.
        const QByteArray after = raw.read(3000).mid(before);
        if (masked) {
            QVERIFY2(after.contains("Unknown message type"), after.constData());
            QVERIFY(raw.connected());
        } else {
            QVERIFY(!after.contains("Unknown message type"));
            // 0x88 is the final-fragment bit with opcode 8, close. As the first byte after the
            // greeting, it shows that nothing was answered before it.
            QVERIFY2(after.startsWith("\x88"), after.toHex().constData()); // a close frame, then the end
            QVERIFY(!raw.connected());
        }
    }

    void closedChannelsStopCountingAgainstTheAddress()
    {
        // More than the 64 connections one address may hold, one after another.
        for (int i = 0; i < 70; ++i) {
            Channel channel;
            QVERIFY2(channel.open(_server->url(), _ann.token), qPrintable(QString::number(i)));
            channel.socket.close();
            QTRY_VERIFY(channel.closed);
        }
        RawClient raw(port());
        raw.send(get(api("/workspaces")));
        QCOMPARE(statusOf(raw.read(5000, 12)), 200);
    }

    void channelsCloseWithTheirSession_data()
    {
        QTest::addColumn<QString>("ending"); // how the channel's session ends
        QTest::newRow("user removed") << QStringLiteral("remove-user");
        QTest::newRow("logged out") << QStringLiteral("logout");
    }
    void channelsCloseWithTheirSession()
    {
        QFETCH(QString, ending);
        const QString bob = QStringLiteral("bob-%1@example.org").arg(ending);
        QVERIFY(_server->addUser(bob, "bob's password"));
        const ReferenceServer::Session session = _server->login(bob, "bob's password");
        Channel channel;
        QVERIFY(channel.open(_server->url(), session.token));
        if (ending == QLatin1String("remove-user")) {
            // The command is given the data directory, not the server's address, while the server
            // keeps running on that same directory.
            QCOMPARE(_server->runCommand({"remove-user", "--data-dir", _server->dataDir(), "--email", bob}), 0);
        } else {
            RawClient raw(port());
            raw.send("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + session.token.toUtf8() +
                     "\r\n\r\n");
            QCOMPARE(statusOf(raw.read(5000, 12)), 204);
        }
        QTRY_VERIFY_WITH_TIMEOUT(channel.closed, 1000);
        // 1008 is the WebSocket close code for a policy violation, which tells this ending from a
        // normal close or a lost connection.
        QCOMPARE(int(channel.socket.closeCode()), 1008);
    }

    void forwardedAddressesCountOnlyFromTrustedProxies_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("sameClient"); // every request names the same forwarded client
        QTest::addColumn<bool>("limited");
        QTest::newRow("proxy, many clients") << QStringLiteral("127.0.0.9") << false << false;
        QTest::newRow("proxy, one client") << QStringLiteral("127.0.0.9") << true << true;
        QTest::newRow("untrusted peer naming many clients") << QStringLiteral("127.0.0.10") << false << true;
    }
    void forwardedAddressesCountOnlyFromTrustedProxies()
    {
        QFETCH(QString, from);
        QFETCH(bool, sameClient);
        QFETCH(bool, limited);
        QTemporaryDir dir;
        ReferenceServer server(dir.filePath("data"));
        QVERIFY(server.start({"--trusted-proxy", "127.0.0.9/32", "--trusted-proxy", "10.0.0.0/8",
                              "--max-requests-per-second-per-address", "5"}));
        const quint16 limitedPort = quint16(QUrl(server.url()).port());
        int refused = 0;
        for (int i = 0; i < 30; ++i) {
            RawClient raw(limitedPort, from);
            const QByteArray client = sameClient ? "192.0.2.1" : "192.0.2." + QByteArray::number(i + 1);
            // The proxy's own hop (10.1.1.1) is trusted too, so the client is the address left of it.
            raw.send("GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Forwarded-For: 198.51.100.7, " +
                     client + ", 10.1.1.1\r\n\r\n");
            const int status = statusOf(raw.read(3000));
            QVERIFY(status == 404 || status == 429);
            refused += status == 429;
        }
        // Only whether anything was refused is compared, since the exact number depends on how the
        // 30 requests fall into seconds.
        QCOMPARE(refused > 0, limited);
        if (limited)
            QTRY_VERIFY(server.output().contains("Refused: request rate of"));
    }

    void descriptorExhaustionLeavesHonestClientsServed()
    {
        QTemporaryDir dir;
        ReferenceServer server(dir.filePath("data"));
        QVERIFY(server.addUser(email, password));
        // Below the 1500 connections opened further down, and set before start so that the server
        // runs under it.
        server.setDescriptorLimit(1024);
        QVERIFY(server.start());
        const quint16 limitedPort = quint16(QUrl(server.url()).port());
        // 60 idle connections from each of 25 addresses: more than the process may open.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        // 60 per address stays under the 64 one address may hold, so it is the total that presses
        // on the server, not any single address.
        for (int address = 0; address < 25; ++address) {
            for (int i = 0; i < 60; ++i) {
                auto socket = std::make_unique<QTcpSocket>();
                socket->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(address + 1)));
                socket->connectToHost(QStringLiteral("127.0.0.1"), limitedPort);
                idle.push_back(std::move(socket));
            }
        }
        // The results are ignored on purpose, because the server may turn some of these
        // connections away. The wait only gives each attempt time to get through.
        for (auto &socket : idle)
            socket->waitForConnected(100);
        QTest::qWait(500);
        QVERIFY2(server.isRunning(), server.output().right(2000).constData());
        const ReferenceServer::Session session = server.login(email, QString::fromUtf8(password));
        QVERIFY(!session.token.isEmpty());
        RawClient raw(limitedPort, QStringLiteral("127.0.2.1"));
        raw.send("GET /api/" + session.repositoryId.toUtf8() + "/workspaces HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                 session.token.toUtf8() + "\r\n\r\n");
        QCOMPARE(statusOf(raw.read(5000, 12)), 200);
        QVERIFY(server.isRunning());
        QVERIFY(!server.output().contains("Too many open files"));
    }

    void metricsAreServedOnTheirOwnAddress()
    {
        QTemporaryDir dir;
        ReferenceServer server(dir.filePath("data"));
        QVERIFY(server.start({"--metrics-listen", "127.0.0.1:0"}));
        // Port 0 lets the system choose, so the real port has to be taken from the line the server
        // prints.
        const QRegularExpression line(QStringLiteral("metrics on http://127\\.0\\.0\\.1:(\\d+)/metrics"));
        QTRY_VERIFY(line.match(QString::fromUtf8(server.output())).hasMatch());
        const quint16 metricsPort = quint16(line.match(QString::fromUtf8(server.output())).captured(1).toUInt());
        const quint16 mainPort = quint16(QUrl(server.url()).port());
        for (int i = 0; i < 3; ++i) {
            RawClient raw(mainPort);
            raw.send("GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            QCOMPARE(statusOf(raw.read(3000)), 404);
        }
        RawClient onMain(mainPort);
        onMain.send("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        QCOMPARE(statusOf(onMain.read(3000)), 404);

        RawClient raw(metricsPort);
        raw.send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
        const QByteArray response = raw.read(3000);
        QCOMPARE(statusOf(response), 200);
        QVERIFY(response.contains("Content-Type: text/plain; version=0.0.4"));
        // The four are the three requests for /nothing and the one for /metrics on the main port,
        // all answered 404.
        QVERIFY2(response.contains("nimbrel_http_requests_total{code=\"4xx\"} 4"), response.constData());
        // The trailing spaces make sure that the whole metric name matches, followed by its value.
        // The +Inf bucket counts every timed request, and its 4 shows that the request on the
        // metrics port is not among them.
        for (const char *name : {"nimbrel_http_errors_total ", "nimbrel_http_request_duration_seconds_bucket{le=\"+Inf\"} 4",
                                 "nimbrel_open_connections ", "nimbrel_channel_sessions 0", "nimbrel_received_bytes_total ",
                                 "nimbrel_sent_bytes_total "})
            QVERIFY2(response.contains(name), name);
    }

    void curlUploadsAndDownloadsOverTls()
    {
        QTemporaryDir dir;
        const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
        // curl checks the address in the URL against the certificate, hence the IP entry in
        // subjectAltName. With -nodes the key is stored without a passphrase, so the server can
        // load it unattended.
        QVERIFY(!runOrFail("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                       "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"})
                     .startsWith("FAILED"));
        ReferenceServer server(dir.filePath("data"));
        QVERIFY(server.addUser(email, password));
        QVERIFY(server.start({"--tls-cert", cert, "--tls-key", key}));
        QVERIFY(server.url().startsWith("https://"));
        // --fail turns an HTTP error status into a non-zero exit code, which runOrFail needs to
        // notice it. --cacert makes curl accept the self-signed certificate while still verifying
        // it.
        const QStringList curl{"--silent", "--show-error", "--fail", "--cacert", cert};
        const QByteArray login = runOrFail(
            "curl", curl + QStringList{"-H", "Content-Type: application/json", "--data",
                                       R"({"email":"ann@example.org","password":"correct horse battery"})",
                                       server.url() + "/api/auth/login"});
        // If curl failed, the text is no JSON, the object is empty and so is the token. The check
        // below then prints curl's error.
        const QJsonObject session = QJsonDocument::fromJson(login).object();
        const QString token = session.value("token").toString();
        const QString repository = session.value("user").toObject().value("repositoryId").toString();
        QVERIFY2(!token.isEmpty(), login.constData());

        // 3145733 bytes, an odd number, so the transfer cannot end on an even block boundary.
        const QByteArray content = patternedBytes(3 * 1024 * 1024 + 5, 7);
        writeBytes(dir.filePath("local.bin"), content);
        const QStringList auth{"-H", "Authorization: Bearer " + token};
        const QByteArray uploaded =
            runOrFail("curl", curl + auth + QStringList{"-F", "path=Tls/file.bin", "-F", "file=@" + dir.filePath("local.bin"),
                                                        server.url() + "/api/" + repository + "/files"});
        QVERIFY2(uploaded.contains("File uploaded"), uploaded.constData());
        QCOMPARE(contentOf(dir.filePath("data/repos/" + repository + "/Tls/file.bin")), content);
        // The body goes to back.bin, so standard output says nothing about the content and only
        // the failure prefix is checked here.
        const QByteArray downloaded = runOrFail(
            "curl", curl + auth + QStringList{"-o", dir.filePath("back.bin"), server.url() + "/api/" + repository + "/files?path=Tls/file.bin"});
        QVERIFY2(!downloaded.startsWith("FAILED"), downloaded.constData());
        QCOMPARE(contentOf(dir.filePath("back.bin")), content);
    }
};

// Provides the event loop that the sockets and processes need without requiring a display.
QTEST_GUILESS_MAIN(TestServerTransport)
#include "tst_ServerTransport.moc"
