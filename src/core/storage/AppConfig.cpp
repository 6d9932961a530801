/*
 * Turns the settings record into JSON and back, and encodes the account password for storage. The
 * password functions are static and leave the record alone, so the caller puts their result into
 * fileshash. Both directions share one key and one IV, taken from the environment or from built-in
 * defaults.
 */
#include "AppConfig.h"

#include "core/util/Crypto.h"
#include "core/util/Log.h"

namespace {
// Password key and IV are settings; these defaults read passwords stored by earlier versions.
QByteArray setting(const char *name, const char *fallback)
{
    // A variable that is unset and one that is set to nothing both give an empty array, so both
    // lead to the fallback.
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? QByteArray(fallback) : value;
}

const QByteArray &passwordKey()
{
    // Read once, on first use, so a later change of the variable has no effect in this process. A
    // stored password needs the key and IV it was encrypted with.
    static const QByteArray key = setting("NIMBREL_PASSWORD_KEY", "Tb6!wQ3%rH8&yU2*eS5+uI9=oP4-aD7~");
    return key;
}

const QByteArray &passwordIv()
{
    static const QByteArray iv = setting("NIMBREL_PASSWORD_IV", "Rz2%Gw6!Fq4&Jc8");
    return iv;
}
} // namespace

OrderedJson AppConfig::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["selectedTheme"] = toStdString(selectedTheme);
    json["workspacePaths"] = stringListToJson(workspacePaths);
    json["serverUrl"] = toStdString(serverUrl);
    json["email"] = toStdString(email);
    json["fileshash"] = toStdString(fileshash);
    json["repoId"] = toStdString(repoId);
    json["token"] = toStdString(token);
    json["syncedWorkspaces"] = stringListToJson(syncedWorkspaces);
    json["showConfigFiles"] = showConfigFiles;
    return json;
}

QByteArray AppConfig::toJsonString() const
{
    return dumpCompactJson(toJson());
}

AppConfig AppConfig::fromJson(const OrderedJson &json)
{
    // Only the theme is required; the other keys name a fallback, so a file without them still
    // loads. Keys not listed here are dropped and vanish at the next save.
    AppConfig config;
    config.selectedTheme = requiredString(json, "selectedTheme");
    config.workspacePaths = stringListOr(json, "workspacePaths");
    config.serverUrl = stringOr(json, "serverUrl", {});
    config.email = stringOr(json, "email", {});
    config.fileshash = stringOr(json, "fileshash", {});
    config.repoId = stringOr(json, "repoId", {});
    config.token = stringOr(json, "token", {});
    config.syncedWorkspaces = stringListOr(json, "syncedWorkspaces");
    config.showConfigFiles = boolOr(json, "showConfigFiles", false);
    return config;
}

AppConfig AppConfig::fromJsonString(const QByteArray &text)
{
    return fromJson(parseJson(text));
}

QString AppConfig::encryptPassword(const QString &password)
{
    if (password.isEmpty())
        return {};
    try {
        // Padding fills whole 16-byte blocks: a password of 3 bytes gets 13 more, and the 16 bytes
        // become 24 Base64 characters.
        const QByteArray cipher = Crypto::aes256Ctr(passwordKey(), passwordIv(), Crypto::pkcs7Pad(password.toUtf8()));
        return QString::fromLatin1(cipher.toBase64());
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Encryption error: ") + errorText(error));
        return {};
    }
}

QString AppConfig::decryptPassword(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    try {
        const auto decoded = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Base64 comes in groups of four characters, so a text whose closing = signs were cut off
        // is refused as well.
        if (!decoded || stored.size() % 4 != 0)
            throw NimbrelError(QStringLiteral("FormatException: Invalid Base64 text"));
        // CTR keeps the length, so the padded text that encryptPassword enciphers gives a multiple
        // of 16 here.
        if (decoded.decoded.size() % 16 != 0)
            throw NimbrelError(QStringLiteral("Invalid ciphertext length %1").arg(decoded.decoded.size()));
        // CTR applies the same key stream in both directions, so the same call deciphers. The
        // padding was added before the cipher and therefore comes off after it.
        const QByteArray plain = Crypto::pkcs7Unpad(Crypto::aes256Ctr(passwordKey(), passwordIv(), decoded.decoded));
        return QString::fromUtf8(plain); // malformed sequences become U+FFFD
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Decryption error: ") + errorText(error));
        return {};
    }
}
