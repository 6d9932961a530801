/*
 * Decodes one request body step by step as its bytes arrive. The two factories choose the starting
 * state, and read moves on from there: a plain body goes from Data to Done, a chunked one circles
 * through ChunkSize, Data and ChunkEnd until a chunk of size 0 leads to Trailer and Done. The
 * state is kept between calls, so a call that runs out of input returns empty and the next one
 * resumes at the same point.
 */
#include "BodyReader.h"

#include "HttpError.h"

#include <QIODevice>

#include <algorithm>

namespace {
// Chunk-size lines and trailers are short; a longer line is an attack or an error.
constexpr qsizetype maxLineLength = 1024;
constexpr qsizetype maxTrailerBytes = 8 * 1024;

[[noreturn]] void malformed()
{
    throw HttpError(400, QStringLiteral("Malformed chunked body"));
}

// The size of a chunk-size line ("1a2b", optionally followed by ";extension").
qint64 chunkSize(const QByteArray &line)
{
    const qsizetype semicolon = line.indexOf(';');
    const QByteArray digits = (semicolon < 0 ? line : line.left(semicolon)).trimmed();
    // Fifteen hex digits are at most 60 bits, so the sum below cannot overflow qint64.
    if (digits.isEmpty() || digits.size() > 15)
        malformed();
    qint64 size = 0;
    for (const char c : digits) {
        const int digit = QByteArray("0123456789abcdef").indexOf(char(c | 0x20));
        if (digit < 0)
            malformed();
        // "1a2b" grows as 1, 26, 418, 6699.
        size = size * 16 + digit;
    }
    return size;
}
} // namespace

BodyReader BodyReader::withLength(qint64 length)
{
    BodyReader reader;
    reader._remaining = length;
    reader._state = length > 0 ? State::Data : State::Done;
    return reader;
}

BodyReader BodyReader::chunked(qint64 limit)
{
    BodyReader reader;
    reader._chunked = true;
    reader._limit = limit;
    reader._state = State::ChunkSize;
    return reader;
}

bool BodyReader::readLine(QIODevice *device, QByteArray *line)
{
    if (!device->canReadLine()) {
        // No line break yet: wait for more, unless what is buffered already exceeds the longest
        // line allowed.
        if (device->bytesAvailable() > maxLineLength)
            malformed();
        return false;
    }
    *line = device->readLine(maxLineLength + 1);
    if (!line->endsWith('\n'))
        malformed();
    line->chop(line->endsWith("\r\n") ? 2 : 1);
    return true;
}

QByteArray BodyReader::read(QIODevice *device, qint64 maxBytes)
{
    QByteArray line;
    for (;;) {
        switch (_state) {
        case State::Data: {
            const qint64 count = std::min({_remaining, maxBytes, device->bytesAvailable()});
            if (count <= 0)
                return {};
            QByteArray block = device->read(count);
            _remaining -= block.size();
            if (_remaining == 0)
                _state = _chunked ? State::ChunkEnd : State::Done;
            return block;
        }
        case State::ChunkSize: {
            if (!readLine(device, &line))
                return {};
            const qint64 size = chunkSize(line);
            // Compared by subtraction, since adding a huge announced size to _received could
            // overflow. With 60 of 100 bytes received, a chunk of 40 passes and one of 41 is
            // refused.
            if (size > _limit - _received) // decided before the chunk is read
                throw HttpError(413, QStringLiteral("Request body too large"));
            _received += size;
            _remaining = size;
            _state = size > 0 ? State::Data : State::Trailer;
            break;
        }
        case State::ChunkEnd:
            if (!readLine(device, &line))
                return {};
            // Only a line break may stand between a chunk's data and the next size line.
            if (!line.isEmpty())
                malformed();
            _state = State::ChunkSize;
            break;
        case State::Trailer:
            if (!readLine(device, &line))
                return {};
            _trailerBytes += line.size();
            if (_trailerBytes > maxTrailerBytes)
                malformed();
            if (line.isEmpty())
                _state = State::Done;
            break;
        case State::Done:
            return {};
        }
    }
}
