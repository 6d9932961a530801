#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class UploadReceiver;

// The request line and headers of a request, as read off the connection.
struct RequestHead {
    QByteArray method;
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
};

// A complete answer: status, JSON body and any further headers.
struct RawAnswer {
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers{};
};

// What the connection guard asks of the server about a request whose head has arrived and
// whose body has not, and the uploads that it receives itself, streaming their bodies to disk
// instead of letting the HTTP server hold them in memory.
class StreamedUploads {
public:
    // The server's word on a request head.
    struct HeadVerdict {
        // An upload that the guard receives as a stream.
        bool streamed = false;
        // The answer when the request may not proceed (no token, another user's repository):
        // sent at once, and the body is never read.
        std::optional<RawAnswer> refusal;
        // The largest body the route takes; a larger one is refused with 413.
        qint64 bodyLimit = 0;
    };

    virtual ~StreamedUploads() = default;
    virtual HeadVerdict judgeHead(const RequestHead &head, bool hasBody) = 0;
    virtual QString uploadTempDir() const = 0;
    // Acts on the received form, off the event loop where that takes long, and calls answered
    // on the event loop with the answer.
    virtual void completeUpload(const RequestHead &head, std::unique_ptr<UploadReceiver> receiver,
                                std::function<void(const RawAnswer &)> answered) = 0;
};
