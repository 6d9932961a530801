/*
 * Locates and reads the sync record of a workspace folder, accepting both a JSON object and a bare
 * fingerprint text, which is wrapped into an object with the same keys. A failure while reading is
 * logged and ends as an empty result, whereas parsing the record's time leaves errors to the
 * caller.
 */
#include "WorkspaceHashData.h"

#include "core/util/AtomicFile.h"
#include "core/util/Error.h"
#include "core/util/IsoTime.h"
#include "core/util/Log.h"

#include <QDir>
#include <QFileInfo>

namespace WorkspaceHashData {

QString filePath(const QString &workspaceFolder)
{
    return workspaceFolder + QStringLiteral("/.config/.workspace");
}

std::optional<OrderedJson> read(const QString &workspaceFolder)
{
    const QString name = QFileInfo(workspaceFolder).fileName();
    try {
        if (workspaceFolder.isEmpty() || !QFileInfo(workspaceFolder).isDir())
            return std::nullopt;
        const QString file = filePath(workspaceFolder);
        const QFileInfo info(file);
        if (!info.exists())
            return std::nullopt;
        if (info.isDir())
            throw NimbrelError(QStringLiteral("%1 is a folder").arg(QDir::toNativeSeparators(file)));
        const QByteArray bytes = readWholeFile(file);
        try {
            OrderedJson parsed = parseJson(bytes);
            // JSON that is not an object, such as a bare number, also falls through to the older
            // form and is kept as text.
            if (parsed.is_object())
                return parsed;
        } catch (const NimbrelError &) {
            // Not JSON: the older form, below.
        }
        OrderedJson legacy = OrderedJson::object();
        legacy["hash"] = toStdString(QString::fromUtf8(bytes).trimmed());
        legacy["workspaceName"] = toStdString(name);
        // No time is stored in this form; parseGeneratedAt rejects this word, so callers must
        // expect that.
        legacy["generatedAt"] = "unknown";
        legacy["version"] = "legacy";
        return legacy;
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Error reading workspace hash data for %1: %2").arg(name, errorText(error)));
        return std::nullopt;
    }
}

QDateTime parseGeneratedAt(const QString &text)
{
    return parseIsoTime(text).toLocalTime();
}

} // namespace WorkspaceHashData
