#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

// One request as the transport hands it to the server: the head, the client's address (the
// forwarded one behind a trusted proxy) and, for every route but an upload, the body.
struct HttpRequest {
    QByteArray method;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress client;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
};

// A complete answer. A body of a file is named by filePath and streamed by the transport.
struct HttpReply {
    HttpReply() = default;
    HttpReply(int status, QByteArray body, QByteArray contentType = "application/json")
        : status(status), body(std::move(body)), contentType(std::move(contentType)) {}
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QString filePath;
    int retryAfter = 0; // seconds, sent as Retry-After when positive
    QList<std::pair<QByteArray, QByteArray>> headers{};
};

// The server's word on a request whose head has arrived and whose body has not.
struct HeadVerdict {
    // An upload form, streamed to a temporary file instead of held in memory.
    bool streamed = false;
    // The answer when the request may not proceed (no token, another user's repository): sent
    // at once, the body is never read and the connection closes.
    std::optional<HttpReply> refusal;
    // The largest body the route takes; a larger one is refused with 413.
    qint64 bodyLimit = 0;
};
