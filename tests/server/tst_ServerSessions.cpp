// Sessions on the real server: logging out, listing and ending them from the command line, a
// password change, and logins under a flood of wrong ones from other addresses.
#include "ReferenceServer.h"
#include "ServerTestClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace {
const QString ann = QStringLiteral("ann@example.org");
const QByteArray annPassword = "pw-ann-1";

// Logins sent at once, each over its own connection from a chosen loopback address (all of
// 127.0.0.0/8 reaches the server on 127.0.0.1), and their answers.
class LoginBurst {
public:
    explicit LoginBurst(const QString &serverUrl) : _url(serverUrl) {}

    void send(const QString &from, const QString &email, const QByteArray &password)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(from));
        socket->connectToHost(_url.host(), quint16(_url.port()));
        socket->waitForConnected(5000);
        const QByteArray body =
            QJsonDocument(QJsonObject{{"email", email}, {"password", QString::fromUtf8(password)}, {"serverUrl", _url.toString()}})
                .toJson(QJsonDocument::Compact);
        socket->write("POST /api/auth/login HTTP/1.1\r\nHost: " + _url.authority().toLatin1() +
                      "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        _sockets.push_back(std::move(socket));
    }

    // The answer of the next login in the order sent: its status and token.
    std::pair<int, QString> next()
    {
        QTcpSocket &socket = *_sockets.at(_answered++);
        QByteArray answer;
        // The server closes each connection after its answer; the event loop runs meanwhile.
        const bool closed = QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            30000);
        answer += socket.readAll();
        if (!closed || !answer.startsWith("HTTP/1.1 "))
            return {0, {}};
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        return {answer.mid(9, 3).toInt(), QJsonDocument::fromJson(body).object().value("token").toString()};
    }

private:
    QUrl _url;
    std::vector<std::unique_ptr<QTcpSocket>> _sockets;
    qsizetype _answered = 0;
};
} // namespace

class TestServerSessions : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ReferenceServer> _server;
    ReferenceServer::Session _ann;

    int statusWith(const QString &token)
    {
        return ServerTestClient(_server->url()).send("GET", "/api/" + _ann.repositoryId + "/workspaces", token).status;
    }
    int command(const QStringList &arguments, const QByteArray &input = {}, QByteArray *output = nullptr)
    {
        return _server->runCommand(QStringList{arguments.first(), "--data-dir", _server->dataDir()} + arguments.mid(1),
                                   input, output);
    }
    // The handles that "tokens" lists for ann.
    QStringList handles()
    {
        QByteArray output;
        if (command({"tokens", "--email", ann}, {}, &output) != 0)
            return {"(failed)"};
        QStringList ids;
        for (const QString &line : QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts))
            ids << line.section('\t', 0, 0);
        return ids;
    }

private slots:
    void initTestCase() { QVERIFY2(!ReferenceServer::binary().isEmpty(), "NIMBREL_SERVER_BIN is not set"); }

    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        _server = std::make_unique<ReferenceServer>(_dir->filePath("data"));
        _ann = _server->startWithUser(ann, annPassword);
        QVERIFY(!_ann.token.isEmpty());
    }
    void cleanup()
    {
        _server.reset();
        _dir.reset();
    }

    void logoutEndsThatSessionOnly()
    {
        const auto other = _server->login(ann, annPassword);
        ServerTestClient http(_server->url());
        QCOMPARE(http.send("POST", "/api/auth/logout", _ann.token).status, 204);
        QCOMPARE(statusWith(_ann.token), 401);
        QCOMPARE(http.send("POST", "/api/auth/logout", _ann.token).status, 401);
        QCOMPARE(statusWith(other.token), 200);
        // Ended for good, not only in this process.
        _server->stop();
        QVERIFY(_server->start());
        QCOMPARE(statusWith(_ann.token), 401);
        QCOMPARE(statusWith(other.token), 200);
    }

    void logoutRefusals_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("token"); // "{ann}" stands for a valid one
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << QByteArray("POST") << QString() << 401;
        QTest::newRow("unknown token") << QByteArray("POST") << QString(64, 'a') << 401;
        QTest::newRow("GET") << QByteArray("GET") << "{ann}" << 405;
    }
    void logoutRefusals()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, token);
        QFETCH(int, status);
        ServerTestClient http(_server->url());
        QCOMPARE(http.send(method, "/api/auth/logout", token == "{ann}" ? _ann.token : token).status, status);
        QCOMPARE(statusWith(_ann.token), 200);
    }

    void sessionsAreListedAndEndedFromTheCommandLine()
    {
        const auto second = _server->login(ann, annPassword);
        const auto third = _server->login(ann, annPassword);
        QByteArray output;
        QCOMPARE(command({"tokens", "--email", ann}, {}, &output), 0);
        const QStringList lines = QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        static const QRegularExpression line(QStringLiteral("^[0-9a-f]{12}\t\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
        for (const QString &each : lines)
            QVERIFY2(line.match(each).hasMatch(), qPrintable(each));
        for (const QString &token : {_ann.token, second.token, third.token})
            QVERIFY(!output.contains(token.left(12).toUtf8()));

        // Which handle is whose is not shown: end them one at a time and watch which stops working.
        QCOMPARE(command({"revoke", "--email", ann, "--id", lines.first().left(12)}, {}, &output), 0);
        QCOMPARE(handles().size(), 2);
        QCOMPARE(statusWith(_ann.token) + statusWith(second.token) + statusWith(third.token), 200 + 200 + 401);

        QCOMPARE(command({"revoke", "--email", ann, "--all"}), 0);
        QVERIFY(handles().isEmpty());
        for (const QString &token : {_ann.token, second.token, third.token})
            QCOMPARE(statusWith(token), 401);
    }

    // The server writes the token file at every login while the command line writes it too.
    void aRevokeSurvivesLoginsMeanwhile()
    {
        LoginBurst burst(_server->url());
        for (int i = 0; i < 10; ++i)
            burst.send("127.0.0.1", ann, annPassword);
        QStringList tokens{burst.next().second};
        QCOMPARE(command({"revoke", "--email", ann, "--id", handles().first()}), 0); // not known which
        for (int i = 1; i < 10; ++i)
            tokens << burst.next().second;
        tokens << _ann.token;
        int working = 0;
        for (const QString &token : tokens)
            working += statusWith(token) == 200 ? 1 : 0;
        QCOMPARE(working, tokens.size() - 1);
        QCOMPARE(handles().size(), tokens.size() - 1);
    }

    void passwordChangeKeepsTheFilesAndEndsTheSessions()
    {
        ServerTestClient http(_server->url());
        const QString path = "Work/plan.md";
        QCOMPARE(http.upload("/api/" + _ann.repositoryId + "/files?device=windows", _ann.token, &path, "plan").status, 200);

        QByteArray output;
        QCOMPARE(command({"password", "--email", ann.toUpper()}, "new-secret\n", &output), 0);
        QVERIFY(!output.contains("new-secret"));
        QCOMPARE(statusWith(_ann.token), 401);
        QVERIFY(_server->login(ann, annPassword).token.isEmpty());
        const auto renewed = _server->login(ann, "new-secret");
        QVERIFY(!renewed.token.isEmpty());
        QCOMPARE(renewed.repositoryId, _ann.repositoryId);
        QCOMPARE(renewed.userId, _ann.userId);
        const HttpAnswer file = http.send("GET", "/api/" + renewed.repositoryId + "/files?path=Work/plan.md&device=windows",
                                          renewed.token);
        QCOMPARE(file.status, 200);
        QCOMPARE(file.body, QByteArray("plan"));
    }

    // Logins with the old password still being checked when it changes get no session that lasts.
    void aPasswordChangeEndsLoginsUnderWay()
    {
        _server->stop();
        QVERIFY(_server->start({"--login-workers", "1"})); // the checks queue up
        LoginBurst burst(_server->url());
        for (int i = 0; i < 8; ++i)
            burst.send("127.0.0.1", ann, annPassword);
        QStringList tokens{burst.next().second};
        QCOMPARE(command({"password", "--email", ann}, "new-secret\n"), 0);
        for (int i = 1; i < 8; ++i)
            tokens << burst.next().second;
        for (const QString &token : tokens)
            if (!token.isEmpty())
                QCOMPARE(statusWith(token), 401);
        QVERIFY(!_server->login(ann, "new-secret").token.isEmpty());
    }

    // Wrong passwords for one account from many other addresses: the addresses that failed wait
    // and still get in with the right password; the owner's address never waits for them.
    void floodOfWrongLoginsLocksNobodyOut()
    {
        LoginBurst flood(_server->url());
        for (int wave = 0; wave < 2; ++wave) {
            for (int i = 2; i < 12; ++i)
                flood.send(QStringLiteral("127.0.0.%1").arg(i), ann, "wrong");
            for (int i = 2; i < 12; ++i)
                QCOMPARE(flood.next().first, 401);
        }
        LoginBurst after(_server->url());
        after.send("127.0.0.1", ann, annPassword);
        after.send("127.0.0.2", ann, annPassword);
        after.send("127.0.0.2", "bob@example.org", "wrong");
        QCOMPARE(after.next().first, 200);
        QCOMPARE(after.next().first, 200);
        QCOMPARE(after.next().first, 401);
    }
};

QTEST_GUILESS_MAIN(TestServerSessions)
#include "tst_ServerSessions.moc"
