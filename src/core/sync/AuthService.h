#pragma once

#include "core/sync/LoginModels.h"
#include "core/sync/SyncHttp.h"

#include <QCoroTask>
#include <QObject>
#include <optional>

// Logs the user in to the sync server and holds the session token of the last successful login
// for the rest of the process. It stores nothing: its callers keep the account in config.json.
class AuthService : public QObject {
    Q_OBJECT
public:
    explicit AuthService(QObject *parent = nullptr);
    // The process-wide instance registered in the service locator.
    static AuthService &instance();

    // Throws NimbrelError with a message for the user; a SyncError carries the refusing status
    // (0 when no answer came). Never prints the password or the token.
    QCoro::Task<LoginResponse> login(QString email, QString password, QString serverUrl);
    bool isLoggedIn() const { return _token.has_value(); }

    // What a server answered to a plain request, and how fast.
    struct PingAnswer {
        int status = 0;
        qint64 milliseconds = 0;
    };
    // Asks the server at serverUrl (http or https) whether it answers. Throws NimbrelError when
    // the URL is not one, or nothing answered in time.
    QCoro::Task<PingAnswer> ping(QString serverUrl);
    // Forgets the session the server no longer honours; the stored account stays, so the next
    // sync logs in again with it.
    void endSession() { _token.reset(); }
    // Asks the server at serverUrl to end the session of token, and forgets it here. Best effort:
    // a server that cannot be reached or refuses is only printed (never the token), never thrown.
    QCoro::Task<> logout(QString serverUrl, QString token);

    // Whether a failed login means that the server refused the credentials themselves, as
    // opposed to a server that could not be reached or answered nonsense.
    static bool isCredentialRefusal(const std::exception &error);

    void setTimeout(std::chrono::milliseconds timeout) { _http.setTimeout(timeout); }

private:
    QCoro::Task<LoginResponse> _login(QString email, QString password, QString serverUrl);

    std::optional<QString> _token;
    SyncHttp _http;
};
