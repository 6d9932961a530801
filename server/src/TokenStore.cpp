#include "TokenStore.h"

#include "ServerCrypto.h"
#include "core/util/AtomicFile.h"
#include "core/util/Error.h"
#include "core/util/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TokenStore::TokenStore(const QString &dataDir, int lifetimeDays, Clock clock)
    : _path(QDir(dataDir).filePath(QStringLiteral("tokens.json"))), _lifetimeDays(lifetimeDays), _clock(std::move(clock))
{
}

void TokenStore::load()
{
    _records.clear();
    if (!QFileInfo::exists(_path))
        return;
    const OrderedJson root = parseJson(readWholeFile(_path));
    if (!root.is_object() || !root.contains("tokens") || !root["tokens"].is_array())
        throw NimbrelError(QStringLiteral("%1 is not a token file").arg(_path));
    const QDateTime now = _clock();
    for (const OrderedJson &item : root["tokens"]) {
        if (!item.is_object() || !item.contains("userId") || !item["userId"].is_number_integer())
            continue;
        Record record{item["userId"].get<qint64>(),
                      QDateTime::fromString(stringOr(item, "expires", QString()), Qt::ISODate)};
        if (record.expires.isValid() && record.expires > now)
            _records.insert(stringOr(item, "hash", QString()).toLatin1(), record);
    }
}

QString TokenStore::issue(qint64 userId)
{
    const QString token = QString::fromLatin1(ServerCrypto::randomBytes(32).toHex());
    const QDateTime now = _clock();
    _records.removeIf([&](const auto &it) { return it.value().expires <= now; });
    _records.insert(hashOf(token), Record{userId, now.addDays(_lifetimeDays)});
    save();
    return token;
}

std::optional<qint64> TokenStore::userOf(const QString &token) const
{
    if (token.isEmpty())
        return std::nullopt;
    const auto it = _records.constFind(hashOf(token));
    if (it == _records.constEnd() || it->expires <= _clock())
        return std::nullopt;
    return it->userId;
}

void TokenStore::save() const
{
    OrderedJson tokens = OrderedJson::array();
    for (auto it = _records.constBegin(); it != _records.constEnd(); ++it) {
        OrderedJson item = OrderedJson::object();
        item["hash"] = it.key().toStdString();
        item["userId"] = it->userId;
        item["expires"] = it->expires.toString(Qt::ISODateWithMs).toStdString();
        tokens.push_back(item);
    }
    OrderedJson root = OrderedJson::object();
    root["tokens"] = tokens;
    const bool existed = QFileInfo::exists(_path);
    writeFileAtomically(_path, dumpCompactJson(root));
    if (!existed)
        QFile::setPermissions(_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QByteArray TokenStore::hashOf(const QString &token)
{
    return ServerCrypto::sha256(token.toUtf8()).toHex();
}
