/*
 * Sends the login, logout and ping requests through one SyncHttp and keeps the session token in
 * memory. login wraps _login, which does the exchange and stores the token only after a 200 reply
 * has been read in full. The type of an error tells callers what happened: a SyncError carries the
 * refusing status, or 0 when no answer came, while a JSON reply of the wrong shape travels as a
 * private type that login rewords. logout drops the local token first and then tells the server.
 */
#include "AuthService.h"

#include "core/sync/SyncProtocol.h"
#include "core/util/Log.h"
#include "core/util/ServiceLocator.h"

#include <QElapsedTimer>
#include <QUrl>

namespace {
// Thrown for a 200 reply whose JSON is not a login reply; replaced by a message for the user.
class MalformedReply : public NimbrelError {
public:
    using NimbrelError::NimbrelError;
};

// The listed statuses get fixed wording and the server's own text is dropped; other statuses quote
// it, so 503 with "busy" reads "Login failed: busy".
QString refusalMessage(int status, const QString &text)
{
    switch (status) {
    case 400:
        return QStringLiteral("Invalid credentials or request format");
    case 401:
        return QStringLiteral("Invalid email or password");
    case 404:
        return QStringLiteral("Login endpoint not found. Please check the server URL.");
    case 500:
        return QStringLiteral("Server error. Please try again later.");
    default:
        return QStringLiteral("Login failed: ") + text;
    }
}

// A refusing reply's text as it may be printed or shown: a session token in it is hidden.
QString shownText(const HttpReply &reply)
{
    try {
        // The reply is parsed and written out again, not edited as text, so hiding the value does
        // not depend on spacing or key order.
        OrderedJson json = parseJson(reply.body);
        if (json.is_object() && json.contains("token")) {
            json["token"] = "(hidden)";
            return QString::fromUtf8(dumpCompactJson(json));
        }
    } catch (const NimbrelError &) {
        // Not JSON: nothing to hide.
    }
    return reply.text();
}

const QString cannotConnect =
    QStringLiteral("Cannot connect to server. Please check the server URL and your internet connection.");
} // namespace

AuthService::AuthService(QObject *parent) : QObject(parent) {}

AuthService &AuthService::instance()
{
    // An AuthService must be registered before the first call. The assertion checks this in debug
    // builds only.
    auto *service = serviceLocator().get<AuthService>();
    Q_ASSERT(service);
    return *service;
}

bool AuthService::isCredentialRefusal(const std::exception &error)
{
    // The cast gives null for other error types, so a plain NimbrelError counts as no refusal, and
    // neither does a SyncError with status 0, 404 or 500.
    const auto *failure = dynamic_cast<const SyncError *>(&error);
    return failure && (failure->status() == 400 || failure->status() == 401);
}

QCoro::Task<LoginResponse> AuthService::login(QString email, QString password, QString serverUrl)
{
    const QString endpoint = serverUrl + QLatin1String(SyncProtocol::loginPath);
    logLine(QStringLiteral("Attempting login to: ") + endpoint);
    logLine(QStringLiteral("Email: ") + email);
    try {
        // Awaited inside the try block so that what _login throws reaches the handlers below.
        co_return co_await _login(email, password, serverUrl);
    } catch (const MalformedReply &error) {
        logLine(QStringLiteral("Login exception: ") + error.message());
        const QString text = error.message();
        const QString message = text.contains(QLatin1String("SocketException")) ||
                                        text.contains(QLatin1String("Connection refused")) ||
                                        text.contains(QLatin1String("Failed host lookup"))
                                    ? cannotConnect
                                    : QStringLiteral("Login failed: ") + text;
        logLine(QStringLiteral("Network error: ") + message);
        // Thrown as a plain NimbrelError, so the private type does not leave this file and
        // isCredentialRefusal answers false for it.
        throw NimbrelError(message);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Login exception: ") + errorText(error));
        // Rethrown as it is: a new exception would lose the SyncError type and the status that
        // isCredentialRefusal reads.
        throw;
    }
}

QCoro::Task<LoginResponse> AuthService::_login(QString email, QString password, QString serverUrl)
{
    // Appended as it is: a URL that ends in "/" gives a double slash.
    QNetworkRequest request{QUrl(serverUrl + QLatin1String(SyncProtocol::loginPath))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    const LoginRequest body{email, password, serverUrl};
    HttpReply reply;
    try {
        QCoro::Task<HttpReply> sending = _http.send(QByteArrayLiteral("POST"), request, dumpCompactJson(body.toJson()));
        reply = co_await sending;
    } catch (const SyncTimeout &error) {
        const QString message = QStringLiteral("The login timed out: ") + error.message();
        logLine(QStringLiteral("Network error: ") + message);
        // The type is kept and only the message changes, so callers can still tell a timeout from
        // other failures.
        throw SyncTimeout(message);
    } catch (const SyncError &error) {
        // No answer: say so in words the user can act on, keeping the client's own reason.
        const QString message = cannotConnect + QStringLiteral(" (") + error.message() + u')';
        logLine(QStringLiteral("Network error: ") + message);
        throw SyncError(message, 0);
    }
    logLine(QStringLiteral("Login response status: ") + QString::number(reply.status));
    // Only 200 counts as a login; even another success status such as 204 ends as an error here.
    if (reply.status != 200) {
        const QString text = shownText(reply);
        logLine(QStringLiteral("Login response body: ") + text);
        const QString message = refusalMessage(reply.status, text);
        logLine(QStringLiteral("Login failed with status %1: %2").arg(reply.status).arg(message));
        throw SyncError(message, reply.status);
    }
    const OrderedJson json = parseJson(reply.body); // a format error reaches the caller as it is
    LoginResponse response;
    try {
        // Valid JSON that lacks the expected form gets its own type, which lets login reword this
        // case and pass the others through.
        response = LoginResponse::fromJson(json);
    } catch (const NimbrelError &error) {
        throw MalformedReply(error.message());
    }
    // Set only after every check has passed, so a failed login leaves an earlier session's token
    // in place.
    _token = response.token;
    logLine(QStringLiteral("Login successful for user: ") + response.user.email);
    co_return response;
}

QCoro::Task<> AuthService::logout(QString serverUrl, QString token)
{
    // Done before the request is awaited, so isLoggedIn is already false while a slow server is
    // still answering. The request uses the token passed in, which this reset does not touch.
    endSession();
    if (serverUrl.isEmpty() || token.isEmpty())
        co_return;
    QNetworkRequest request{QUrl(serverUrl + QLatin1String(SyncProtocol::logoutPath))};
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    try {
        QCoro::Task<HttpReply> sending = _http.send(QByteArrayLiteral("POST"), request);
        const HttpReply reply = co_await sending;
        // 401: the session had ended already, which is what was asked.
        if (!reply.isSuccess() && reply.status != 401)
            logLine(QStringLiteral("Logout on the server failed with status %1").arg(reply.status));
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Logout on the server failed: ") + errorText(error));
    }
}

QCoro::Task<AuthService::PingAnswer> AuthService::ping(QString serverUrl)
{
    const QUrl url(serverUrl);
    // A valid QUrl is not enough: "example.org" parses as a relative path without a host, and
    // "localhost:8080" as a URL whose scheme is "localhost".
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"http" && url.scheme() != u"https"))
        throw NimbrelError(QStringLiteral("The server URL must start with http:// or https:// and name a host"));
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<HttpReply> sending = _http.send(QByteArrayLiteral("GET"), QNetworkRequest(url));
    const HttpReply reply = co_await sending;
    // Whatever status came back is an answer, so 404 or 500 is returned and not thrown. The time
    // runs from just before sending until the reply is complete.
    co_return PingAnswer{reply.status, clock.elapsed()};
}
