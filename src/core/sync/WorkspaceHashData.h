#pragma once

#include "core/util/Json.h"

#include <QDateTime>
#include <QString>
#include <optional>

// Reading the record a workspace keeps of its last sync: the file ".config/.workspace" in the
// workspace folder, written by the sync client after every change that reached the server.
namespace WorkspaceHashData {

// The fingerprint file of a workspace folder.
QString filePath(const QString &workspaceFolder);

// The file's JSON object ("hash", "workspaceName", "generatedAt", "version"). The older form,
// a bare fingerprint text, yields {"hash": the trimmed text, "workspaceName": the folder's name,
// "generatedAt": "unknown", "version": "legacy"}. None when the folder or the file is missing,
// or the file cannot be read (that case prints a console line).
std::optional<OrderedJson> read(const QString &workspaceFolder);

// The local time a "generatedAt" text names: ISO 8601 without a zone, with or without
// fractions of a second (milliseconds, or microseconds, which are cut to milliseconds); a
// text with a zone is turned into local time.
// Throws NimbrelError when the text is not such a time ("unknown" of the legacy form).
QDateTime parseGeneratedAt(const QString &text);

} // namespace WorkspaceHashData

// The name the sync client will take over.
inline std::optional<OrderedJson> getWorkspaceHashData(const QString &workspaceFolder)
{
    return WorkspaceHashData::read(workspaceFolder);
}
