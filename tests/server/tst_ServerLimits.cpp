// The reference server's defences on the connection itself, probed with raw sockets: strict
// request heads, answers decided from the head alone, time-outs, the per-address connection
// cap, bounded memory under large unauthenticated bodies, and log lines no client can forge.
#include "FileBytes.h"
#include "ReferenceServer.h"
#include "ServerTestClient.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtTest>

namespace {
const QString email = QStringLiteral("ann@example.org");
const QByteArray password = "correct horse battery";
// Passed to the server at start and reused to compute waits, so changing either constant moves the
// tests along with it. The fixed pauses do not follow: the 1000 ms watch in rawRequests and the
// 1000 ms pauses in slowButSteadyUploadIsNotCut must stay well below idleTimeout, or the server
// would cut connections those tests expect to live.
constexpr int headerTimeout = 2; // seconds, as the test server is started
constexpr int idleTimeout = 3;

// What came back on one raw connection: the first final status, and whether the server closed it.
struct Exchange {
    // Stays 0 when no final status line was read, which is how stalledConnectionsAreClosed
    // expresses a close without an answer.
    int status = 0;
    // True for any state other than connected when await ends, so a connection that never came up
    // also reads as closed, with status 0.
    bool closed = false;
    QByteArray response;
};

// A raw connection to the test server that writes exactly what it is given.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        _socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        _socket.waitForConnected(5000);
    }
    QTcpSocket &socket() { return _socket; }

    // Writes bytes in pieces of pieceSize (all at once for 0), each in its own write and read.
    void send(const QByteArray &bytes, int pieceSize = 0)
    {
        // For pieceSize 0 the step is the whole size, and at least 1 so that the step is never
        // zero. With pieces, each costs 20 ms: 100 pieces take 2 s, as long as headerTimeout, so a
        // head sent in pieces of 7 has to stay well under 700 bytes.
        const qsizetype step = pieceSize > 0 ? pieceSize : qMax<qsizetype>(bytes.size(), 1);
        for (qsizetype i = 0; i < bytes.size(); i += step) {
            _socket.write(bytes.mid(i, step));
            _socket.waitForBytesWritten(5000);
            // Apart in time, so that the server reads each piece on its own.
            if (pieceSize > 0)
                QTest::qWait(20);
        }
    }

    // Reads until the server closes the connection or waitMs pass.
    Exchange await(int waitMs)
    {
        // The loop ends only on a close or at the deadline, not when an answer is complete. On a
        // connection the server keeps alive, await therefore spends the whole of waitMs, and
        // callers choose that time accordingly.
        QDeadlineTimer deadline(waitMs);
        while (!deadline.hasExpired() && _socket.state() == QAbstractSocket::ConnectedState) {
            // At least 1 ms is passed, because a negative timeout would make waitForReadyRead wait
            // without limit. The blocking wait drives the socket by itself, so no event loop has
            // to run here.
            _socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
            _response += _socket.readAll();
        }
        // Bytes that arrived together with the close are still in the socket's buffer after the
        // state has changed, and the loop does not run at all if the connection was already gone.
        // This last read collects them in both cases.
        _response += _socket.readAll();
        Exchange result;
        result.response = _response;
        result.closed = _socket.state() != QAbstractSocket::ConnectedState;
        // Interim 100 answers are cut off the front, so "100 Continue" followed by 401 gives 401.
        // If the blank line of an interim answer has not arrived, indexOf gives -1, three bytes
        // are cut, the rest no longer starts with "HTTP/1.1" and the status stays 0.
        QByteArray rest = _response;
        while (rest.startsWith("HTTP/1.1 100"))
            rest = rest.mid(rest.indexOf("\r\n\r\n") + 4);
        if (rest.startsWith("HTTP/1.1 "))
            result.status = rest.mid(9, 3).toInt();
        return result;
    }

private:
    QTcpSocket _socket;
    // Grows over the life of the connection and is not reset by await. After a second request the
    // result still holds the first answer in front, and its status is still the first one's.
    QByteArray _response;
};

// The boundary B has to match the one uploadHead announces, and the content must not contain a
// line break followed by --B. The binary content used below meets this because each byte is 7 more
// than the last, so 13 is never followed by 10.
QByteArray uploadForm(const QByteArray &path, const QByteArray &content)
{
    return "--B\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\n" + path +
           "\r\n--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n" + content +
           "\r\n--B--\r\n";
}

// Sizes are written in hexadecimal, as chunked framing demands: 20000 bytes in chunks of 4000
// become five chunks headed "fa0", then the closing "0". An empty body gives just the closing
// chunk. chunkSize must be positive, or the loop would not advance.
QByteArray chunked(const QByteArray &body, qsizetype chunkSize)
{
    QByteArray framed;
    for (qsizetype i = 0; i < body.size(); i += chunkSize) {
        const QByteArray piece = body.mid(i, chunkSize);
        framed += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return framed + "0\r\n\r\n";
}

// VmHWM is the peak resident size that Linux keeps for a process. It does not fall when memory is
// freed, so the difference of two readings shows a short spike in between as well. Returns -1 when
// the process has no readable status or the line is absent.
qint64 peakMemoryKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
} // namespace

class TestServerLimits : public QObject {
    Q_OBJECT
private:
    // Declared before _server, so it is destroyed after it: the server object goes first and the
    // folder it writes to is removed last.
    QTemporaryDir _dir;
    std::unique_ptr<ReferenceServer> _server;
    ReferenceServer::Session _ann;

    quint16 port() const { return quint16(QUrl(_server->url()).port()); }
    QByteArray api(const QByteArray &rest) const { return "/api/" + _ann.repositoryId.toUtf8() + rest; }
    // Ends with its own line break, so it can be placed among other headers. The caller still adds
    // the blank line that ends the head.
    QByteArray bearer() const { return "Authorization: Bearer " + _ann.token.toUtf8() + "\r\n"; }
    // The length is that of the whole multipart form, not of the file content. A negative one
    // selects chunked framing, and the body then has to go through chunked().
    QByteArray uploadHead(qsizetype length) const
    {
        return "POST " + api("/files?device=windows") + " HTTP/1.1\r\nHost: x\r\n" + bearer() +
               "Content-Type: multipart/form-data; boundary=B\r\n" +
               (length < 0 ? QByteArray("Transfer-Encoding: chunked\r\n")
                           : "Content-Length: " + QByteArray::number(length) + "\r\n") +
               "\r\n";
    }
    QByteArray stored(const QString &serverPath) const
    {
        return contentOf(_dir.filePath("data/repos/" + _ann.repositoryId + "/" + serverPath));
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the test functions, so a missing binary is
        // reported once here instead of as a failure in each of them.
        QVERIFY2(!ReferenceServer::binary().isEmpty(), "NIMBREL_SERVER_BIN is not set");
        _server = std::make_unique<ReferenceServer>(_dir.filePath("data"));
        QVERIFY(_server->addUser(email, password));
        QVERIFY(_server->start(
            {"--header-timeout", QString::number(headerTimeout), "--idle-timeout", QString::number(idleTimeout)}));
        _ann = _server->login(email, QString::fromUtf8(password));
        QVERIFY(!_ann.token.isEmpty());
    }

    void rawRequests_data()
    {
        QTest::addColumn<QByteArray>(
            "request"); // {api} and {auth} stand for the repository's path and the token header
        QTest::addColumn<int>("pieceSize");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("closed");
        // Stops before the blank line so that rows can append further headers. Since {auth} ends
        // in a line break, the " folded" row starts a new line with a space, which is the old
        // continuation form of a header.
        const QByteArray workspaces = "GET {api}/workspaces HTTP/1.1\r\nHost: x\r\n{auth}";
        QTest::newRow("kept alive") << workspaces + "\r\n" << 0 << 200 << false;
        QTest::newRow("kept alive, head in pieces") << workspaces + "\r\n" << 7 << 200 << false;
        QTest::newRow("Connection: close") << workspaces + "Connection: close\r\n\r\n" << 0 << 200 << true;
        QTest::newRow("HTTP/1.0") << QByteArray("GET {api}/workspaces HTTP/1.0\r\n{auth}\r\n") << 0 << 200 << true;
        QTest::newRow("HTTP/1.0 keep-alive")
            << QByteArray("GET {api}/workspaces HTTP/1.0\r\nConnection: keep-alive\r\n{auth}\r\n") << 0 << 200 << false;
        QTest::newRow("garbage line") << QByteArray("HELLO\r\n\r\n") << 0 << 400 << true;
        // The explicit 6 is needed because the bytes include a zero: built from the literal alone,
        // the array would end before it, after four bytes.
        QTest::newRow("binary garbage, no line end") << QByteArray("\x16\x03\x01\x02\x00\x01", 6) << 0 << 400 << true;
        QTest::newRow("unknown version") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 0 << 400 << true;
        QTest::newRow("control character in target") << QByteArray("GET /a\rb HTTP/1.1\r\nHost: x\r\n\r\n") << 0 << 400 << true;
        QTest::newRow("unknown method") << QByteArray("BREW / HTTP/1.1\r\nHost: x\r\n\r\n") << 0 << 501 << true;
        QTest::newRow("folded header") << workspaces + " folded\r\n\r\n" << 0 << 400 << true;
        QTest::newRow("two equal lengths")
            << QByteArray("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}") << 0
            << 400 << true;
        QTest::newRow("two different lengths")
            << QByteArray("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 30\r\n\r\n{}") << 0
            << 400 << true;
        // The two framings end the body at different places. Content-Length 7 covers exactly
        // "2\r\n{}\r\n" and would leave "0\r\n\r\n" to be read as the next request, while chunked
        // framing takes all twelve bytes.
        QTest::newRow("length and chunked")
            << QByteArray("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 7\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "2\r\n{}\r\n0\r\n\r\n")
            << 0 << 400 << true;
        QTest::newRow("signed length") << QByteArray("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: +2\r\n\r\n{}")
                                       << 0 << 400 << true;
        QTest::newRow("other transfer coding")
            << QByteArray("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n") << 0
            << 400 << true;
        // The head is 70036 bytes. In pieces of 8192, the first eight carry exactly 65536, so the
        // ninth takes it past 64 KiB; that row checks that the size is counted across reads and
        // not per read.
        const QByteArray bigHeader = "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(70000, 'a') + "\r\n\r\n";
        QTest::newRow("header over 64 KiB in one read") << bigHeader << 0 << 431 << true;
        QTest::newRow("header over 64 KiB in many reads") << bigHeader << 8192 << 431 << true;
        QTest::newRow("login body over the limit, announced")
            << QByteArray(
                   "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n")
            << 0 << 413 << true;
        // Nothing in this head tells the size, so the server can only refuse after counting what
        // arrives. The row before it announces 100000 bytes and sends none, so there the answer
        // must come from the head.
        QTest::newRow("login body over the limit, chunked")
            << "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                   chunked(QByteArray(20000, ' '), 4000)
            << 0 << 413 << true;
        QTest::newRow("upload without token, 200 MB announced")
            << QByteArray("POST {api}/files HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B\r\n"
                          "Content-Length: 200000000\r\n\r\n--B\r\n")
            << 0 << 401 << true;
        QTest::newRow("upload without token, chunked")
            << QByteArray("POST {api}/files HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n4\r\n--B\r\n")
            << 0 << 401 << true;
        QTest::newRow("body without token on another route")
            << QByteArray("POST {api}/folder?folderPath=W/x HTTP/1.1\r\nHost: x\r\nContent-Length: 5000000\r\n\r\nxxxx") << 0
            << 401 << true;
    }
    void rawRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, pieceSize);
        QFETCH(int, status);
        QFETCH(bool, closed);
        // replace changes request itself, so the same text, with its placeholders filled in, is
        // available again for the second request below.
        request.replace("{api}", api("")).replace("{auth}", bearer());
        RawClient client(port());
        client.send(request, pieceSize);
        // An open connection is watched for a while, well inside the idle time.
        const Exchange exchange = client.await(closed ? 10000 : 1000);
        QVERIFY2(exchange.status == status, exchange.response.left(300).constData());
        QCOMPARE(exchange.closed, closed);
        if (!closed) { // still serving on the same connection
            // Turns the blank line at the end of the head into one more header and a new blank
            // line. This works because the rows that stay open have no body, so the sequence
            // occurs once.
            client.send(request.replace("\r\n\r\n", "\r\nConnection: close\r\n\r\n"));
            const Exchange second = client.await(10000);
            QVERIFY(second.closed);
            // The response begins with the first answer, so the search starts at 1 to find a
            // second status line behind it. Checking the status field would only see the first
            // answer again.
            QVERIFY(second.response.indexOf("HTTP/1.1 200", 1) > 0);
        }
    }

    void uploadsStreamWhateverTheFraming_data()
    {
        QTest::addColumn<bool>("isChunked");
        QTest::addColumn<int>("pieceSize");
        QTest::newRow("length, head in one read") << false << 0;
        QTest::newRow("length, head in pieces") << false << 50;
        QTest::newRow("chunked, head in pieces") << true << 50;
    }
    void uploadsStreamWhateverTheFraming()
    {
        QFETCH(bool, isChunked);
        QFETCH(int, pieceSize);
        // Since 7 and 256 have no common factor, the content runs through all 256 byte values,
        // including zeros and line breaks, which text handling on the way to the disk would
        // damage.
        QByteArray content;
        for (int i = 0; i < 300000; ++i)
            content += char(i * 7);
        // Each row gets a file of its own, for example "Framing/length__head_in_one_read.bin", so
        // the comparison at the end cannot succeed on a file stored by an earlier row.
        const QByteArray path =
            "Framing/" + QByteArray(QTest::currentDataTag()).replace(' ', '_').replace(',', '_') + ".bin";
        const QByteArray form = uploadForm(path, content);
        const QByteArray head = uploadHead(isChunked ? -1 : form.size());
        RawClient client(port());
        client.send(head, pieceSize);
        client.send(isChunked ? chunked(form, 70000) : form);
        // A second request on the same connection is read from where the body ended.
        client.send("GET " + api("/workspaces") + " HTTP/1.1\r\nHost: x\r\n" + bearer() + "Connection: close\r\n\r\n");
        const Exchange exchange = client.await(20000);
        QVERIFY2(exchange.response.startsWith("HTTP/1.1 200"), exchange.response.constData());
        QVERIFY2(exchange.response.indexOf("HTTP/1.1 200", 1) > 0, exchange.response.constData());
        QVERIFY(exchange.response.contains("Framing"));
        QVERIFY(exchange.closed);
        QCOMPARE(stored(QString::fromUtf8(path)), content);
    }

    void malformedChunksAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("size not hex") << QByteArray("zz\r\nab\r\n0\r\n\r\n");
        QTest::newRow("chunk longer than its size") << QByteArray("2\r\nabc\r\n0\r\n\r\n");
        // No line end ever comes, so the server has to give up on the length of the line. Waiting
        // for the end would lead to a time-out instead of the 400 expected here.
        QTest::newRow("endless size line") << QByteArray(300000, '1');
    }
    void malformedChunksAreRefused()
    {
        QFETCH(QByteArray, body);
        RawClient client(port());
        // The head carries ann's valid token, so the refusal has to come from the chunk framing
        // and not from a missing login.
        client.send(uploadHead(-1) + body);
        const Exchange exchange = client.await(10000);
        QCOMPARE(exchange.status, 400);
        QVERIFY(exchange.closed);
    }

    void stalledConnectionsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status"); // 0: closed without an answer
        QTest::newRow("nothing sent") << QByteArray() << 0;
        QTest::newRow("head never finished") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << 408;
        QTest::newRow("body stalls") << QByteArray("POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{")
                                     << 408;
        QTest::newRow("idle after an answer") << QByteArray("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n") << 404;
    }
    void stalledConnectionsAreClosed()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        RawClient client(port());
        client.send(request);
        // Waits for both limits plus 5 s of slack, 10 s in all, because each row may run into
        // either limit. For the idle row the status is that of the 404 answered before the
        // silence.
        const Exchange exchange = client.await((headerTimeout + idleTimeout) * 1000 + 5000);
        QVERIFY(exchange.closed);
        QCOMPARE(exchange.status, status);
    }

    void slowButSteadyUploadIsNotCut()
    {
        // Longer than both time limits in total, with a pause shorter than the idle time.
        const QByteArray content(40000, 'z');
        const QByteArray form = uploadForm("Slow/steady.bin", content);
        RawClient client(port());
        client.send(uploadHead(form.size()));
        // The added 1 rounds up, so the form of a little over 40000 bytes goes out in six pieces
        // and not seven. Six pauses of 1 s exceed the 2 + 3 s of both limits together.
        const qsizetype piece = form.size() / 6 + 1;
        for (qsizetype i = 0; i < form.size(); i += piece) {
            client.send(form.mid(i, piece));
            // The pause is the case: slow, yet never idle as long as the idle limit.
            QTest::qWait(1000);
        }
        const Exchange exchange = client.await(10000);
        QVERIFY2(exchange.status == 200, exchange.response.constData());
        QCOMPARE(stored("Slow/steady.bin"), content);
    }

    void webSocketChannelIsNotIdle()
    {
        QWebSocket socket;
        socket.open(QUrl("ws://127.0.0.1:" + QString::number(port()) + "/ws/file-transfer?token=" + _ann.token));
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, 5000);
        // Quiet past both time limits: a channel is not cut for them.
        QTest::qWait((headerTimeout + idleTimeout + 1) * 1000);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QString reply;
        // Connected only after the quiet period, so a message sent when the channel opened does
        // not count as the reply. Any text satisfies the check, since the point is that the
        // channel still answers.
        connect(&socket, &QWebSocket::textMessageReceived, this, [&](const QString &text) { reply = text; });
        socket.sendTextMessage(R"({"type":"START_DOWNLOAD","path":"Slow/steady.bin"})");
        QTRY_VERIFY_WITH_TIMEOUT(!reply.isEmpty(), 5000);
    }

    void connectionsPerAddressAreCapped()
    {
        QTemporaryDir dir;
        // A server of its own, so the cap of 3 does not hinder the other tests. It needs no user
        // because the requests go to a path answered with 404 without a login.
        ReferenceServer server(dir.filePath("data"));
        QVERIFY(server.start({"--max-connections-per-address", "3"}));
        const quint16 capped = quint16(QUrl(server.url()).port());
        std::vector<std::unique_ptr<RawClient>> open;
        for (int i = 0; i < 3; ++i) {
            open.push_back(std::make_unique<RawClient>(capped));
            open.back()->send("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n");
            // await runs its full 500 ms here because the connection stays open, and it has to
            // stay open to keep its place under the cap.
            QCOMPARE(open.back()->await(500).status, 404);
        }
        // Sends nothing: the refusal is expected on connecting, before any request.
        RawClient over(capped);
        const Exchange refused = over.await(5000);
        QCOMPARE(refused.status, 503);
        QVERIFY(refused.closed);

        open.front()->socket().disconnectFromHost();
        // The server notices the closed connection only after a while, so the attempt is repeated.
        // Each client is destroyed at the end of its attempt and so does not hold the freed place
        // itself.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                RawClient next(capped);
                next.send("GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
                return next.await(2000).status == 404;
            }(),
            5000);
    }

    void largeUnauthenticatedBodiesKeepMemoryFlat()
    {
        const qint64 before = peakMemoryKb(_server->processId());
        QVERIFY(before > 0);
        const QByteArray formType = "Content-Type: multipart/form-data; boundary=B\r\n";
        // BEBC200 is 200000000 in hexadecimal, so the chunked heads announce one chunk as large as
        // the bodies with a length. The last head carries a token and must be refused like those
        // without one.
        const QList<QByteArray> heads{
            "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 200000000\r\n\r\n",
            "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
            "BEBC200\r\n",
            "POST " + api("/files") + " HTTP/1.1\r\nHost: x\r\n" + formType + "Content-Length: 200000000\r\n\r\n",
            "POST " + api("/files") + " HTTP/1.1\r\nHost: x\r\n" + formType + "Transfer-Encoding: chunked\r\n\r\nBEBC200\r\n",
            "POST " + api("/workspaces/W") + " HTTP/1.1\r\nHost: x\r\n" + formType + "Content-Length: 200000000\r\n\r\n",
            "POST " + api("/files") + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer 00ff\r\n" + formType +
                "Content-Length: 200000000\r\n\r\n",
        };
        std::vector<std::unique_ptr<RawClient>> clients;
        for (const QByteArray &head : heads) {
            clients.push_back(std::make_unique<RawClient>(port()));
            clients.back()->socket().write(head);
        }
        // Each writes 200 MB, or as much as the server takes before it closes the connection.
        const QByteArray block(1024 * 1024, 'x');
        std::vector<qint64> sent(clients.size(), 0);
        std::vector<QByteArray> answers(clients.size());
        QDeadlineTimer deadline(60000);
        bool writing = true;
        while (writing && !deadline.hasExpired()) {
            writing = false;
            for (size_t i = 0; i < clients.size(); ++i) {
                QTcpSocket &socket = clients[i]->socket();
                answers[i] += socket.readAll();
                if (sent[i] >= 200000000 || socket.state() != QAbstractSocket::ConnectedState)
                    continue;
                writing = true;
                // Keeps less than 5 MB queued per client. Without this bound write would accept
                // everything into the local buffer, and sent would reach 200 MB however little the
                // server had taken, which would defeat the check on sent below.
                if (socket.bytesToWrite() < 4 * block.size())
                    sent[i] += socket.write(block);
            }
            // A turn of the event loop lets the sockets move what was written.
            QTest::qWait(1);
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            const Exchange exchange = clients[i]->await(10000);
            QVERIFY(exchange.closed);
            // The answer, when it was read before the connection broke under the writes.
            answers[i] += exchange.response;
            // An empty answer is accepted because a connection reset during the writes can discard
            // an answer before it is read. Bytes read in the loop above come first, as readAll has
            // already taken them from the socket.
            QVERIFY2(answers[i].isEmpty() || answers[i].startsWith("HTTP/1.1 401") ||
                         answers[i].startsWith("HTTP/1.1 413"),
                     answers[i].constData());
            QVERIFY2(sent[i] < 200000000, "the server read a whole refused body");
        }
        const qint64 after = peakMemoryKb(_server->processId());
        qInfo("peak memory grew by %lld MB", (after - before) / 1024);
        // The limit is 150 MB, below the size of a single body, so holding even one of the six
        // completely in memory would fail the check.
        QVERIFY2(after - before < 150 * 1024, QByteArray::number((after - before) / 1024) + " MB more");
        QVERIFY(_server->isRunning());
    }

    void logLinesCannotBeForged()
    {
        RawClient raw(port());
        raw.send("GET /a\r\nFORGED 1 HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(raw.await(10000).closed);
        RawClient webSocket(port());
        // The line breaks are percent-encoded, so they do not disturb the request itself. They
        // would appear only if the decoded path were written to the log as it is.
        webSocket.send(
            "GET /ws/file-transfer%0D%0AFORGED%0A2?token=00ff HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        webSocket.await(2000);
        QWebSocket channel;
        channel.open(QUrl("ws://127.0.0.1:" + QString::number(port()) + "/ws/file-transfer?token=" + _ann.token));
        QTRY_COMPARE_WITH_TIMEOUT(channel.state(), QAbstractSocket::ConnectedState, 5000);
        QString reply;
        connect(&channel, &QWebSocket::textMessageReceived, this, [&](const QString &text) { reply = text; });
        // Marks the end of the log so far, so that the wait below looks for a "WS " line written
        // after this message and not for one from an earlier channel.
        const qsizetype logged = _server->output().size();
        // toJson escapes the control characters, so the message is valid JSON and the server meets
        // the raw characters only after parsing it.
        channel.sendTextMessage(
            QJsonDocument(
                QJsonObject{{"type", "START_UPLOAD"}, {"path", "W/a\nFORGED 3\r\x1b[2J\x7f.bin"}, {"totalSize", 1}})
                .toJson(QJsonDocument::Compact));
        QTRY_VERIFY_WITH_TIMEOUT(!reply.isEmpty(), 5000);
        // The session logs its line before it answers.
        QTRY_VERIFY(_server->output().mid(logged).contains("WS "));
        const QByteArray log = _server->output();
        for (const QByteArray &line : log.split('\n')) {
            QVERIFY2(!line.startsWith("FORGED"), log.constData());
            QVERIFY2(!line.contains('\r') && !line.contains('\x1b') && !line.contains('\x7f'), line.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_ServerLimits.moc"
