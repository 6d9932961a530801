#pragma once

#include "core/util/Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <chrono>

class QHttpMultiPart;
class QIODevice;
class QNetworkReply;

// A sync request that failed: no answer came (status 0: connection failure, TLS error, time-out)
// or the server answered with a status outside 200 to 299.
class SyncError : public NimbrelError {
public:
    SyncError(const QString &message, int status) : NimbrelError(message), _status(status) {}
    int status() const { return _status; }

private:
    int _status;
};

// No answer within the time-out.
class SyncTimeout : public SyncError {
public:
    explicit SyncTimeout(const QString &message) : SyncError(message, 0) {}
};

// No user is logged in (or the account names no repository): nothing can be sent until one is.
class NotLoggedInError : public NimbrelError {
public:
    using NimbrelError::NimbrelError;
};

// One HTTP answer.
struct HttpReply {
    int status = 0;
    QByteArray body;        // empty when the body went to a sink
    QByteArray contentType; // the "Content-Type" header as sent
    QByteArray etag;        // the "ETag" header as sent

    // The body as text: by the charset the content type names; UTF-8 for JSON, Latin-1 otherwise.
    QString text() const;
    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// The HTTP machinery of the sync client: sends one request and waits for its answer on the UI
// thread's event loop. A request fails when the server stays silent longer than the time-out
// (the clock restarts whenever bytes move, so a long transfer that keeps moving completes).
// Redirects are not followed, so the bearer token never goes anywhere but the stored server, and
// TLS certificate errors are never ignored.
class SyncHttp : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultTimeout{30000};

    explicit SyncHttp(QObject *parent = nullptr);

    void setTimeout(std::chrono::milliseconds timeout) { _timeout = timeout; }
    std::chrono::milliseconds timeout() const { return _timeout; }

    // Sends a request (verb GET, POST, PUT or DELETE) with an optional body and yields the answer,
    // whatever its status. Throws SyncError with status 0 when no answer came.
    QCoro::Task<HttpReply> send(QByteArray verb, QNetworkRequest request, QByteArray body = {});
    // POSTs a multipart form, which then belongs to the request.
    QCoro::Task<HttpReply> post(QNetworkRequest request, QHttpMultiPart *form);
    // GETs and writes the body into sink as it arrives instead of holding it in memory. The sink
    // gets the body only of a 2xx answer; any other answer's body is read into the reply. A body
    // shorter than its announced length fails.
    QCoro::Task<HttpReply> receive(QNetworkRequest request, QIODevice &sink);

    // Throws SyncError "Server returned <status>: <text>" unless the status is from 200 to 299.
    static void requireSuccess(const HttpReply &reply);

private:
    QCoro::Task<HttpReply> _await(QNetworkReply *reply, QIODevice *sink);
    QNetworkRequest _prepared(QNetworkRequest request) const;

    QNetworkAccessManager _network;
    std::chrono::milliseconds _timeout = defaultTimeout;
};
