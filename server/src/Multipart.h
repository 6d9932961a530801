#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>

// One part of a multipart/form-data body, as collected whole.
struct MultipartPart {
    QString name;
    QString fileName;
    bool hasFileName = false;
    QByteArray data;
};

// Reads a multipart/form-data body (RFC 7578) that arrives in pieces of any size, handing each
// part's headers and data on as they complete, so a part of any length never needs to be held.
// Everything else it keeps is bounded: a few dozen parts, whose header lines, field names and
// file names are refused as soon as they are longer than a protocol's form needs.
class MultipartReader {
public:
    struct PartHeader {
        QString name;
        QString fileName;
        bool hasFileName = false;
    };
    std::function<void(const PartHeader &)> onPartBegin;
    std::function<void(QByteArrayView)> onPartData;
    std::function<void()> onPartEnd;

    explicit MultipartReader(const QByteArray &boundary);

    // Throws NimbrelError when the bytes break the format; the reader is unusable afterwards.
    void feed(QByteArrayView bytes);
    // Throws NimbrelError unless the closing delimiter has been read.
    void finish() const;

private:
    enum class State { preamble, afterDelimiter, headers, data, done };
    void parseHeaderLine(const QByteArray &line);

    QByteArray _separator; // CRLF, "--", boundary
    QByteArray _pending;
    State _state = State::preamble;
    PartHeader _header;
    bool _hasDisposition = false;
    qsizetype _headerBytes = 0;
    int _parts = 0;
};

namespace Multipart {

// The boundary of a "multipart/form-data; boundary=..." content type, or an empty text.
QByteArray boundaryOf(const QByteArray &contentType);
// Every part of a body held whole. Throws NimbrelError when the body does not follow the format.
QList<MultipartPart> parse(const QByteArray &body, const QByteArray &boundary);

} // namespace Multipart
