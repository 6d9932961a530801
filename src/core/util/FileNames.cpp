/*
 * Splits file names at their last dot.
 */
#include "FileNames.h"

std::pair<QString, QString> baseAndExtension(const QString &name)
{
    const QStringView extension = extensionOf(name);
    return {name.chopped(extension.size()), extension.toString()};
}

QStringView extensionOf(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers no dot (-1) and a leading dot (0); "a.tar.gz" gives ".gz".
    return dot <= 0 ? QStringView() : name.mid(dot);
}
