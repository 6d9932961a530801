/*
 * Logs in again from the account kept in the configuration, and tells whether such a login is
 * still due. A successful attempt writes the new token and repository id back through the
 * configuration service; a failed one empties the stored secrets or leaves them, depending on
 * whether AuthService reads the error as a refusal. awaitsRetry looks at the same stored fields
 * and at the token and repository id too, so an attempt that cleared them also ends the retries.
 */
#include "AutoLogin.h"

#include "core/storage/AppConfigService.h"
#include "core/sync/AuthService.h"
#include "core/util/Error.h"
#include "core/util/Log.h"

namespace AutoLogin {

QCoro::Task<std::optional<QString>> attempt(AppConfigService &configService, AuthService &auth)
{
    QString email;
    QString serverUrl;
    try {
        const AppConfig config = configService.getConfig();
        if (config.email.isEmpty() || config.fileshash.isEmpty() || config.serverUrl.isEmpty())
            co_return std::nullopt;
        email = config.email;
        serverUrl = config.serverUrl;
        logLine(QStringLiteral("Attempting auto-login with stored credentials..."));
        QCoro::Task<LoginResponse> login = auth.login(email, configService.getDecryptedPassword(), serverUrl);
        const LoginResponse response = co_await login;
        configService.setAccountSettings(email, configService.getDecryptedPassword(), response.user.repositoryId,
                                         serverUrl, response.token);
        logLine(QStringLiteral("Auto-login successful"));
        co_return std::nullopt;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Auto-login failed: ") + errorText(error));
        if (!AuthService::isCredentialRefusal(error)) {
            logLine(QStringLiteral("Kept the stored credentials to try again at the next sync or start"));
            co_return exceptionText(error);
        }
        // Clearing has a try of its own, so a configuration that cannot be written is only logged
        // and the caller still gets the text of the login failure.
        try {
            configService.setAccountSettings(email, QString(), QString(), serverUrl, QString());
            logLine(QStringLiteral("Cleared invalid credentials"));
        } catch (const std::exception &clearing) {
            logLine(QStringLiteral("Error clearing credentials: ") + errorText(clearing));
        }
        co_return exceptionText(error);
    }
}

bool awaitsRetry(const AppConfig &config, const AuthService &auth)
{
    return !auth.isLoggedIn() && !config.email.isEmpty() && !config.fileshash.isEmpty() &&
           !config.serverUrl.isEmpty() && !config.repoId.isEmpty() && !config.token.isEmpty();
}

} // namespace AutoLogin
