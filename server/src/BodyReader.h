#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// Reads one request body off a connection in its framing, an announced length or chunked,
// taking no byte past its end, so the next request's bytes stay where they are.
class BodyReader {
public:
    BodyReader() = default;
    // A body of exactly length bytes.
    static BodyReader withLength(qint64 length);
    // A chunked body whose content may not exceed limit bytes.
    static BodyReader chunked(qint64 limit);

    // The next body bytes that have arrived, at most maxBytes; empty when it waits for more or
    // the body is complete. Throws HttpError 400 for a malformed chunk, 413 past the limit.
    QByteArray read(QIODevice *device, qint64 maxBytes);
    bool finished() const { return _state == State::Done; }

private:
    enum class State { Data, ChunkSize, ChunkEnd, Trailer, Done };

    // One line without its line break; false while it has not fully arrived.
    static bool readLine(QIODevice *device, QByteArray *line);

    State _state = State::Done;
    bool _chunked = false;
    qint64 _remaining = 0; // of the whole body, or of the current chunk
    qint64 _received = 0;
    qint64 _limit = 0;
    qsizetype _trailerBytes = 0;
};
