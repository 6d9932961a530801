#pragma once

#include "core/util/Json.h"

#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <optional>

// Reads and writes the clipboard's plain-text forms for copied files and folders: one entry as
// JSON, several entries as JSON, or paths copied from other programs, one per line.
class ClipboardService {
public:
    // Puts the one-entry form of a file or folder on the clipboard. Throws NimbrelError
    // ("Failed to copy file to clipboard: " + cause).
    void copyFile(const QString &path);
    bool hasFileData() const;
    // The clipboard's file description: a "file" or "multiple_files" object as written, or a
    // "system_files" object made of the path lines; none when the clipboard holds neither.
    std::optional<OrderedJson> getFileData() const;
    // The entries of getFileData. Throws NimbrelError when a listed entry is not an object.
    QList<OrderedJson> getMultipleFilesData() const;

    // The file description held by a clipboard text, as getFileData reads it.
    static std::optional<OrderedJson> fileDataOf(const QString &text);
    // The entries of a file description, as getMultipleFilesData reads them.
    static QList<OrderedJson> entriesOf(const OrderedJson &data);

    static bool containsFilePaths(const QString &text);
    static QStringList extractFilePaths(const QString &text);
    // The one-entry JSON text of a file or folder; throws when its details cannot be read.
    static QByteArray entryJson(const QString &path);

private:
    static bool _isValidFilePath(const QString &line);
    static std::optional<OrderedJson> _fileObject(const QString &text);
    static QString _clipboardText();
};
