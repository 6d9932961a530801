#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class AppConfigService;
class AuthService;
struct AppConfig;

// The login with the account stored in config.json, made at start without the user.
namespace AutoLogin {

// Logs in with the stored e-mail, the deciphered password and the server URL when all three are
// stored, and stores the new token and repository id. Never fails: yields the text to show the
// user when the login failed, none when it succeeded or no account is stored. The stored
// password, repository id and token are cleared only when the server refused the credentials;
// after any other failure (no network, server down) they are kept so that a later sync or start
// tries again.
QCoro::Task<std::optional<QString>> attempt(AppConfigService &configService, AuthService &auth);

// Whether a stored session waits for a new login: an account with password, repository id and
// token is stored, but this process holds no session (the login at start could not reach the
// server). A log-out empties the token, so it never qualifies.
bool awaitsRetry(const AppConfig &config, const AuthService &auth);

} // namespace AutoLogin
