/*
 * Sorts files into kinds by their extension and maps a kind back to a label and a default
 * extension. A path is cut down to the part from its last dot, which is then looked up in lower
 * case; whatever matches nothing ends as unsupported. The switches have no default label, so a
 * compiler can warn about an enumerator they lack.
 */
#include "FileType.h"

#include <QFileInfo>

FileType FileTypeExtension::fromExtension(const QString &extension)
{
    const QString ext = extension.toLower();
    if (ext == u".test")
        return FileType::test;
    if (ext == u".md")
        return FileType::markdown;
    if (ext == u".txt")
        return FileType::text;
    if (ext == u".yaml")
        return FileType::yaml;
    if (ext == u".mp4" || ext == u".webm")
        return FileType::video;
    if (ext == u".jpg" || ext == u".jpeg" || ext == u".png" || ext == u".jfif" || ext == u".gif")
        return FileType::image;
    return FileType::unsupported;
}

FileType FileTypeExtension::fromPath(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at index 0 starts a hidden file's name, not an extension: ".md" alone is unsupported,
    // while "a.tar.md" has its last dot at 5 and is looked up as ".md".
    return dot <= 0 ? FileType::unsupported : fromExtension(name.mid(dot));
}

QString displayName(FileType type)
{
    switch (type) {
    case FileType::markdown: return QStringLiteral("Markdown");
    case FileType::text: return QStringLiteral("Text");
    case FileType::yaml: return QStringLiteral("Yaml");
    case FileType::image: return QStringLiteral("Image");
    case FileType::test: return QStringLiteral("Test");
    case FileType::video: return QStringLiteral("Video");
    case FileType::unsupported: break;
    }
    return QStringLiteral("Unsupported");
}

// The extension given here has to be one that fromExtension maps back to the same kind.
QString defaultExtension(FileType type)
{
    switch (type) {
    case FileType::markdown: return QStringLiteral(".md");
    case FileType::text: return QStringLiteral(".txt");
    case FileType::yaml: return QStringLiteral(".yaml");
    case FileType::image: return QStringLiteral(".png");
    case FileType::test: return QStringLiteral(".test");
    case FileType::video: return QStringLiteral(".mp4");
    case FileType::unsupported: break;
    }
    return {};
}
