#include "WorkspaceHashData.h"

#include "util/AtomicFile.h"
#include "util/Error.h"
#include "util/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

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
            if (parsed.is_object())
                return parsed;
        } catch (const NimbrelError &) {
            // Not JSON: the older form, below.
        }
        OrderedJson legacy = OrderedJson::object();
        legacy["hash"] = toStdString(QString::fromUtf8(bytes).trimmed());
        legacy["workspaceName"] = toStdString(name);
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
    // Date, time, optional fraction of any length, no zone: the writer's local time. Qt's own
    // ISO reading takes at most milliseconds, and the writer adds microseconds.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(?::\\d{2})?)(?:\\.(\\d{1,9}))?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    QDateTime time;
    if (match.hasMatch()) {
        const QString fraction = match.captured(2);
        const QString base = match.captured(1);
        time = QDateTime::fromString(base, base.size() == 16 ? QStringLiteral("yyyy-MM-ddTHH:mm")
                                                             : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        if (time.isValid() && !fraction.isEmpty())
            time = time.addMSecs(fraction.left(3).leftJustified(3, u'0').toInt());
    }
    if (!time.isValid()) {
        // A time with a zone ("Z", "+02:00") is taken as written and shown in local time.
        time = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
        if (time.isValid())
            time = time.toLocalTime();
    }
    if (!time.isValid())
        throw NimbrelError(QStringLiteral("FormatException: Invalid date format\n%1").arg(text));
    return time;
}

} // namespace WorkspaceHashData
