#pragma once

#include <QString>

// The kind of a file, decided by its extension. The order is significant: callers branch on it.
enum class FileType { markdown, text, yaml, image, test, video, unsupported };

namespace FileTypeExtension {
// The kind of an extension given with its leading dot (".MD" counts as ".md").
FileType fromExtension(const QString &extension);
// The kind of a file path or name, by the part from its last dot.
FileType fromPath(const QString &path);
}

// "Markdown", "Text", ...: the label shown to users and the name of the kind's icon.
QString displayName(FileType type);
// The extension a new file of this kind gets (".md", ...); empty for unsupported.
QString defaultExtension(FileType type);
// Every kind but unsupported, in enumeration order.
inline constexpr FileType kChoosableFileTypes[] = {FileType::markdown, FileType::text, FileType::yaml,
                                                   FileType::image,    FileType::test, FileType::video};
