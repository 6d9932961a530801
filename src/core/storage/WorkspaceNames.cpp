/*
 * Derives what is drawn for a workspace: a name cut from its folder path, initials cut from a
 * name, and a picture looked up in its config folder. The functions keep no changing state, and
 * only the picture lookup goes to the disk, through FileManager.
 */
#include "WorkspaceNames.h"

#include "core/storage/FileManager.h"

#include <QStringList>

QString getInitials(const QString &name)
{
    QString text = name.simplified();
    if (text.isEmpty())
        text = QStringLiteral("Untitled");
    QString initials;
    int taken = 0;
    // "my big notes" gives "mb": the count reaches 2 before the third word is used.
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (taken == 2)
            break;
        // A lone half of a surrogate pair would paint as a broken glyph.
        const bool pair = word.size() > 1 && word.at(0).isHighSurrogate() && word.at(1).isLowSurrogate();
        initials += word.left(pair ? 2 : 1);
        ++taken;
    }
    return initials;
}

QString workspaceNameOf(const QString &folder)
{
    QString path = folder;
    // The size check keeps a lone "/" from being chopped to nothing.
    while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')))
        path.chop(1);
    // For "C:\work\notes" the last separator is at 7, so "notes" is left; with no separator both
    // searches give -1 and the whole text is kept.
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

bool isWorkspacePictureFile(const QString &fileName)
{
    static const QStringList extensions = {QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                           QStringLiteral(".gif"), QStringLiteral(".bmp")};
    // The extension runs from the last dot; a name whose only dot leads it (".png") has none.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 && extensions.contains(fileName.mid(dot).toLower());
}

QString workspacePictureFile(const QString &workspace)
{
    const QString config = FileManager::getConfigFolder(workspace);
    if (config.isEmpty())
        return {};
    for (const QFileInfo &file : FileManager::getFilesWithin(config)) {
        if (isWorkspacePictureFile(file.fileName()))
            return file.absoluteFilePath();
    }
    return {};
}
