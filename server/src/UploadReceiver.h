#pragma once

#include "Multipart.h"
#include "core/util/ContentHash.h"

#include <QHash>
#include <QTemporaryFile>

#include <memory>

// Takes the body of an upload form as it arrives: its text fields are kept (small ones only),
// its "file" part goes straight into a temporary file, so nothing large is held in memory.
class UploadReceiver {
public:
    UploadReceiver(const QByteArray &boundary, const QString &tempDir);

    // Throws HttpError 400 for a malformed body, 500 when the temporary file cannot be written.
    void feed(QByteArrayView bytes);
    void finish();

    // The value of a text field, or a null text when it was not sent.
    QString field(const QString &name) const;
    // The received "file" part (flushed and rewound), or nullptr when there was none.
    QTemporaryFile *file() const { return _hasFile ? _file.get() : nullptr; }
    qint64 fileSize() const { return _fileSize; }
    // The digest of the "file" part's bytes, once finished.
    QString fileSha256() const { return _fileSha256; }

private:
    MultipartReader _reader;
    QString _tempDir;
    QHash<QString, QByteArray> _fields;
    std::unique_ptr<QTemporaryFile> _file;
    QString _current; // name of the part being read
    bool _inFile = false;
    bool _hasFile = false;
    qint64 _fileSize = 0;
    ContentHash _hash;
    QString _fileSha256;
    qsizetype _fieldBytes = 0;
};
