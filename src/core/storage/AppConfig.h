#pragma once

#include "core/util/Json.h"

#include <QString>
#include <QStringList>

// The settings and the sync account as stored in config.json. A change makes a new record.
struct AppConfig {
    QString selectedTheme = QStringLiteral("Dark");
    QStringList workspacePaths;
    QString serverUrl;
    QString email;
    QString fileshash;
    QString repoId;
    QString token;
    QStringList syncedWorkspaces;
    bool showConfigFiles = false;

    // The nine keys in their fixed order.
    OrderedJson toJson() const;
    QByteArray toJsonString() const;
    // Throws NimbrelError when "selectedTheme" is missing or a value has the wrong type.
    static AppConfig fromJson(const OrderedJson &json);
    // Throws NimbrelError when the text is not a JSON object or fromJson refuses it.
    static AppConfig fromJsonString(const QByteArray &text);

    // The stored form of a password: AES-256-CTR over the PKCS#7-padded UTF-8 bytes, in Base64.
    // Never fails: a cipher error is logged and stored as "".
    static QString encryptPassword(const QString &password);
    // The password of a stored form; "" (with a console line) when it cannot be deciphered.
    static QString decryptPassword(const QString &stored);

    bool operator==(const AppConfig &) const = default;
};
