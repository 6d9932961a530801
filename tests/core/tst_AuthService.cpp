// Logging in against the real reference server, and against canned answers for the replies it
// never gives.
#include "core/sync/AuthService.h"

#include "AwaitTask.h"
#include "CannedHttpServer.h"
#include "CapturedOutput.h"
#include "ReferenceServer.h"
#include "TaskFailure.h"

#include <QtTest>

namespace {
// The space and the umlaut in the password make the tests cover its encoding on the way to the
// server and in the stored account.
const QString email = QStringLiteral("ann@example.org");
const QString password = QStringLiteral("s3cret pässword");
} // namespace

class TestAuthService : public QObject {
    Q_OBJECT
private:
    // Declared before the server so that it is destroyed after it: the folder must outlast the
    // process of the server that keeps its data there.
    QTemporaryDir _data;
    std::unique_ptr<ReferenceServer> _server;

private slots:
    // Runs once before all tests, so those that use the real server share it and its single user.
    // If a check fails here, QtTest skips the tests.
    void initTestCase()
    {
        _server = std::make_unique<ReferenceServer>(_data.path());
        QVERIFY(_server->addUser(email, password.toUtf8(), "Ann"));
        QVERIFY(_server->start());
    }

    void loginYieldsTheAccountAndPrintsNoSecret()
    {
        AuthService auth;
        QVERIFY(!auth.isLoggedIn());
        CapturedOutput output;
        const LoginResponse response = awaitTask(auth.login(email, password, _server->url()));
        const QStringList lines = output.lines();

        QVERIFY(auth.isLoggedIn());
        QVERIFY(!response.token.isEmpty());
        QCOMPARE(response.user.email, email);
        QCOMPARE(response.user.name, std::optional<QString>("Ann"));
        QVERIFY(!response.user.repositoryId.isEmpty());
        // The whole output is compared, so any further line printed during a login fails the test.
        // The two checks after it name the secrets that must not appear, even if the expected
        // lines change.
        QCOMPARE(lines, QStringList({"Attempting login to: " + _server->url() + "/api/auth/login", "Email: " + email,
                                     "Login response status: 200", "Login successful for user: " + email}));
        QVERIFY(!lines.join('\n').contains(password));
        QVERIFY(!lines.join('\n').contains(response.token));
    }

    // The rows fall into three groups. Statuses 400, 401, 404 and 500 have fixed texts that ignore
    // the body, other statuses show the body after "Login failed: ", and a 200 whose content
    // cannot be used names the offending field.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("400") << CannedHttpServer::answer(400, "{}") << "Invalid credentials or request format";
        QTest::newRow("401") << CannedHttpServer::answer(401, "{}") << "Invalid email or password";
        QTest::newRow("404") << CannedHttpServer::answer(404, "nope")
                             << "Login endpoint not found. Please check the server URL.";
        QTest::newRow("500") << CannedHttpServer::answer(500, "boom") << "Server error. Please try again later.";
        QTest::newRow("503 is not 500") << CannedHttpServer::answer(503, "busy", "text/plain") << "Login failed: busy";
        QTest::newRow("403") << CannedHttpServer::answer(403, "no", "text/plain") << "Login failed: no";
        // Only 200 counts as success. As the body becomes part of the message, the value of the
        // token has to be masked there.
        QTest::newRow("201 with a token hides the token")
            << CannedHttpServer::answer(201, R"({"token":"T0KEN","user":{}})")
            << R"x(Login failed: {"token":"(hidden)","user":{}})x";
        // The body is empty, so nothing follows the prefix. Had the client followed the Location
        // header, a connection failure would be reported instead.
        QTest::newRow("redirect is not followed")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n")
            << "Login failed: ";
        // The id arrives as "7" in quotes; it is refused and not converted.
        QTest::newRow("id as text") << CannedHttpServer::answer(
                                           200, R"({"token":"T0KEN","user":{"email":"a","id":"7","repositoryId":"r"}})")
                                    << R"(Login failed: "id" must be an integer)";
        QTest::newRow("no repository id")
            << CannedHttpServer::answer(200, R"({"token":"T0KEN","user":{"email":"a","id":7}})")
            << R"(Login failed: "repositoryId" must be text)";
    }
    void refusals()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        CannedHttpServer peer(answer);
        AuthService auth;
        CapturedOutput output;
        QCOMPARE(failureOf(auth.login(email, password, peer.url())), message);
        const QString printed = output.lines().join('\n');
        // This matters most for the rows with status 200: a token was received, but a reply that
        // is only partly usable must not open a session.
        QVERIFY(!auth.isLoggedIn());
        QVERIFY(!printed.contains("T0KEN"));
        QVERIFY(!printed.contains(password));
    }

    void theRequestIsTheLoginBody()
    {
        // The answer does not matter here; a refusal just ends the call quickly, and the test
        // looks at the request that the server recorded.
        CannedHttpServer peer(CannedHttpServer::answer(401, "{}"));
        AuthService auth;
        failureOf(auth.login(email, password, peer.url() + "/"));
        QCOMPARE(peer.requests().size(), 1);
        const QByteArray request = peer.requests().first();
        // The HTTP client folds the double slash of a URL that ends in "/", so the login still lands.
        QVERIFY2(request.startsWith("POST /api/auth/login HTTP/1.1\r\n"), request.constData());
        QVERIFY(request.contains("\r\nContent-Type: application/json; charset=utf-8\r\n"));
        // The body is compared as raw text, so the key order counts, and the umlaut must be sent
        // as UTF-8. The serverUrl keeps its trailing slash although the request path has been
        // cleaned of the double one.
        QVERIFY(request.endsWith(
            QString(R"({"email":"%1","password":"%2","serverUrl":"%3/"})").arg(email, password, peer.url()).toUtf8()));
    }

    // Both rows expect the same text, so the answer does not reveal whether the address or the
    // password was wrong.
    void refusedCredentialsAreTold_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("secret");
        QTest::newRow("wrong password") << email << "wrong";
        QTest::newRow("unknown user") << "bob@example.org" << password;
    }
    void refusedCredentialsAreTold()
    {
        QFETCH(QString, user);
        QFETCH(QString, secret);
        AuthService auth;
        // Opens a session first, which the refused login below must leave alone.
        awaitTask(auth.login(email, password, _server->url()));
        try {
            awaitTask(auth.login(user, secret, _server->url()));
            // QFAIL records the failure and returns from the test, so it does not end up in the
            // catch block below.
            QFAIL("the login went through");
        } catch (const std::exception &error) {
            QCOMPARE(errorText(error), QString("Invalid email or password"));
            QVERIFY(AuthService::isCredentialRefusal(error));
        }
        QVERIFY2(auth.isLoggedIn(), "a failed login keeps the earlier session");
    }

    void noAnswerIsAClearNetworkFailure()
    {
        AuthService auth;
        try {
            awaitTask(auth.login(email, password, CannedHttpServer::deadUrl()));
            QFAIL("the login went through");
        } catch (const std::exception &error) {
            // Only the beginning is compared, since the rest of the bracket is the system's own
            // wording.
            QVERIFY2(errorText(error).startsWith("Cannot connect to server. Please check the server URL and your "
                                                 "internet connection. (Connection refused"),
                     qPrintable(errorText(error)));
            // Being unreachable says nothing about the password. Callers can use this difference
            // to decide whether stored credentials are still good.
            QVERIFY(!AuthService::isCredentialRefusal(error));
        }
    }

    void aSilentServerTimesOut()
    {
        // With an empty answer the server accepts the request and stays silent. The braces are
        // needed: with QByteArray() the line would declare a function, not an object.
        CannedHttpServer silent(QByteArray{});
        AuthService auth;
        // Keeps the test short; the same value returns in the message as 0.3 seconds.
        auth.setTimeout(std::chrono::milliseconds(300));
        try {
            awaitTask(auth.login(email, password, silent.url()));
            QFAIL("the login went through");
        } catch (const std::exception &error) {
            QCOMPARE(
                errorText(error),
                QString("The login timed out: The server did not respond for 0.3 seconds; the request was stopped"));
            QVERIFY(!AuthService::isCredentialRefusal(error));
        }
    }
};

QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_AuthService.moc"
