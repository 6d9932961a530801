/*
 * Splits a multipart body as it arrives, keeping text fields in memory and streaming the "file"
 * part to a temporary file while hashing it. Bytes go through feed() into the reader, whose three
 * callbacks, set in the constructor, sort them by part. After the last feed(), finish() must run
 * before the file is read or its digest asked for.
 */
#include "UploadReceiver.h"

#include "HttpError.h"
#include "core/util/Error.h"

#include <QDir>

namespace {
// Shared by the text fields of one form, since the count is not reset between parts: two fields of
// 40 KiB are refused together though either would fit alone.
constexpr qsizetype maxFieldBytes = 64 * 1024;
} // namespace

// The callbacks capture this, so the object must stay at the address where it was built for as
// long as it is fed.
UploadReceiver::UploadReceiver(const QByteArray &boundary, const QString &tempDir)
    : _reader(boundary), _tempDir(tempDir)
{
    _reader.onPartBegin = [this](const MultipartReader::PartHeader &header) {
        _current = header.name;
        _inFile = header.name == QLatin1String("file");
        if (!_inFile)
            return;
        if (_hasFile)
            throw HttpError(400, QStringLiteral("More than one \"file\" part"));
        QDir().mkpath(_tempDir);
        _file = std::make_unique<QTemporaryFile>(_tempDir + QStringLiteral("/upload-XXXXXX"));
        if (!_file->open())
            throw HttpError(500, QStringLiteral("Cannot store the upload"));
        // Set only once the file is open, so file() does not hand out one that failed to open. It
        // stays set after the part ends, which is how a second "file" part is noticed.
        _hasFile = true;
    };
    _reader.onPartData = [this](QByteArrayView data) {
        if (_inFile) {
            if (_file->write(data.data(), data.size()) != data.size())
                throw HttpError(500, QStringLiteral("Cannot store the upload"));
            _fileSize += data.size();
            _hash.add(data);
            return;
        }
        _fieldBytes += data.size();
        if (_fieldBytes > maxFieldBytes)
            throw HttpError(400, QStringLiteral("Form fields too long"));
        _fields[_current].append(data.data(), data.size());
    };
    _reader.onPartEnd = [this] {
        // A part that brought no data has no entry yet; making one lets field() tell it from a
        // field that was not sent.
        if (!_inFile && !_fields.contains(_current))
            _fields.insert(_current, QByteArray(""));
        _inFile = false;
    };
}

void UploadReceiver::feed(QByteArrayView bytes)
{
    try {
        _reader.feed(bytes);
    } catch (const NimbrelError &error) {
        throw HttpError(400, error.message());
    }
}

void UploadReceiver::finish()
{
    try {
        _reader.finish();
    } catch (const NimbrelError &error) {
        throw HttpError(400, error.message());
    }
    // The write position is at the end by now, so without the rewind a reader of file() would
    // start past the last byte.
    if (_hasFile && (!_file->flush() || !_file->seek(0)))
        throw HttpError(500, QStringLiteral("Cannot store the upload"));
    if (_hasFile)
        _fileSha256 = _hash.finish();
}

QString UploadReceiver::field(const QString &name) const
{
    const auto it = _fields.constFind(name);
    return it == _fields.constEnd() ? QString() : QString::fromUtf8(*it);
}
