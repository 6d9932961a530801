#pragma once

#include "core/util/Json.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One file or folder of a workspace as fingerprints describe it.
struct MetadataEntry {
    QString path;     // relative to the workspace, "/" between components
    QString type;     // "file" or "directory"
    QString modified; // local time, "yyyy-MM-ddTHH:mm:ss.zzz"
    qint64 size = 0;  // bytes of a file, 0 for anything else
    // The server's version of a file: the SHA-256 of its content, as lower-case hex. Empty for a
    // folder, and for every entry of a server that keeps no versions.
    QString version{};

    static inline const QString fileType = QStringLiteral("file");
    static inline const QString directoryType = QStringLiteral("directory");

    bool isDirectory() const { return type == directoryType; }

    // Reads "path" (required text), "type" (a text other than "directory" means a file),
    // "modified" (text, may be missing), "size" (integer, 0 when missing) and "version" (text,
    // may be missing); other keys are ignored. Throws NimbrelError naming the key when a value has the wrong type.
    static MetadataEntry fromJson(const OrderedJson &object);

    // The "modified" text of a file-system time: local time with milliseconds, no zone.
    static QString modifiedText(const QDateTime &time);
    static QString modifiedText(qint64 msecsSinceEpoch);
    // The same time as the reference server writes it: UTC with milliseconds and "Z", which
    // names one instant whatever the reader's zone.
    static QString modifiedUtcText(const QDateTime &time);
    // The instant "modified" names (no zone: local time); invalid when it is no ISO 8601 time.
    QDateTime modifiedInstant() const;

    bool operator==(const MetadataEntry &other) const = default;
};

// Encoding and decoding of the fingerprint texts.
namespace Fingerprint {

// Sorts by path, comparing UTF-16 code units (ordinal, case-sensitive).
void sortByPath(QList<MetadataEntry> &entries);

// The compact JSON array of the entries in the order given, keys in ordinal order ("modified",
// "path", ["size",] "type"[, "version"]). withSize also writes the versions of the entries that
// have one.
QByteArray toJsonArray(const QList<MetadataEntry> &entries, bool withSize);
// The entries of a JSON array; throws NimbrelError when it is not an array of entry objects.
QList<MetadataEntry> fromJsonArray(const QByteArray &json);

// The local form: standard Base64 of the UTF-8 JSON array, without sizes. Sorts a copy first.
QString encodeLocal(QList<MetadataEntry> entries);
QList<MetadataEntry> decodeLocal(const QString &fingerprint);

// The server's form: standard Base64 of the gzip of the JSON array, with sizes and versions.
// Sorts a copy first.
QString encodeServer(QList<MetadataEntry> entries);
QList<MetadataEntry> decodeServer(const QString &fingerprint);

} // namespace Fingerprint
