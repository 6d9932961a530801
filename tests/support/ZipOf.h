/*
 * Has libzip write the entries to made.zip in the scratch folder and returns that file's bytes; an
 * archive that can't be opened gives an empty array.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <zip.h>

// A ZIP archive with the given entries (a name ending in "/" is a folder entry).
inline QByteArray zipOf(const QList<std::pair<QByteArray, QByteArray>> &entries, const QString &scratch)
{
    const QString path = scratch + QStringLiteral("/made.zip");
    QFile::remove(path);
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    for (const auto &[name, content] : entries) {
        if (name.endsWith('/')) {
            zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The last argument, 0, leaves the bytes with the caller; libzip reads them in zip_close,
        // so entries must live until then.
        zip_source_t *source = zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        // A name given twice keeps its last content.
        zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}
