#pragma once

#include "StreamedUploads.h"

#include <QByteArray>

// Reading a request's head strictly, so that the guard and the HTTP server behind it can never
// disagree about where a request ends: one framing only, no folded or malformed lines.
namespace HttpHead {

struct Parsed {
    RequestHead head;
    qint64 length = -1; // the announced Content-Length, -1 without one
    bool chunked = false;
    bool closeAfter = false; // "Connection: close", or HTTP/1.0 without keep-alive
    int problemStatus = 0;   // 400 or 501 when the head is refused
    QByteArray problem;      // why, empty when the head is sound
};

// Why the first bytes of a request cannot begin a request line, judged as soon as they arrive
// (bytes need not hold the whole line yet); empty when they may.
Parsed startProblem(const QByteArray &bytes);
// The head before its blank line.
Parsed parse(const QByteArray &head);

} // namespace HttpHead
