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

// A complete answer: status and JSON body.
struct RawAnswer {
    int status = 200;
    QByteArray body;
};

// Upload requests that the connection guard receives itself, streaming their bodies to disk
// instead of letting the HTTP server hold them in memory.
class StreamedUploads {
public:
    virtual ~StreamedUploads() = default;
    // Whether head is an upload taken as a stream. When it is but may not proceed (no token,
    // another user's repository), *refusal holds the answer and the body is not read.
    virtual bool admitsUpload(const RequestHead &head, std::optional<RawAnswer> *refusal) = 0;
    virtual QString uploadTempDir() const = 0;
    // Acts on the received form, off the event loop where that takes long, and calls answered
    // on the event loop with the answer.
    virtual void completeUpload(const RequestHead &head, std::unique_ptr<UploadReceiver> receiver,
                                std::function<void(const RawAnswer &)> answered) = 0;
};
