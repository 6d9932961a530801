/*
 * Starts HTTP requests on one shared network manager and turns each finished reply into an
 * HttpReply or an exception. send, post and receive all end in _await, which watches for silence,
 * streams a 2xx body into the sink if there is one, and sorts out the outcome after the reply
 * finishes. A status outside 200 to 299 still comes back as a normal HttpReply; requireSuccess is
 * the separate step that turns it into a SyncError.
 */
#include "SyncHttp.h"

#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

namespace {
// Deferred deletion, because the waiting frame can be resumed from inside a signal of the reply;
// deleting the sender at that moment would pull it away under its own emission.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}
} // namespace

QString HttpReply::text() const
{
    // The value ends at a quote, semicolon or space: both charset=utf-8 and charset="utf-8"; x=1
    // capture utf-8.
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString type = QString::fromLatin1(contentType);
    const auto match = charset.match(type);
    if (match.hasMatch()) {
        // A charset name Qt does not know gives an invalid decoder, and the text then falls
        // through to the rules below.
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // JSON is UTF-8 by its own definition, whatever the header leaves out.
    if (type.startsWith(QLatin1String("application/json"), Qt::CaseInsensitive))
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

SyncHttp::SyncHttp(QObject *parent) : QObject(parent) {}

QNetworkRequest SyncHttp::_prepared(QNetworkRequest request) const
{
    // A redirect would carry the bearer token elsewhere; the server never answers with one, so it is a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QCoro::Task<HttpReply> SyncHttp::send(QByteArray verb, QNetworkRequest request, QByteArray body)
{
    request = _prepared(request);
    QNetworkReply *reply = nullptr;
    if (verb == "GET")
        reply = _network.get(request);
    else if (verb == "DELETE")
        reply = _network.deleteResource(request);
    else if (verb == "POST")
        reply = _network.post(request, body);
    else if (verb == "PUT")
        reply = _network.put(request, body);
    else
        throw NimbrelError(QStringLiteral("Unsupported HTTP method: ") + QString::fromLatin1(verb));
    co_return co_await _await(reply, nullptr);
}

QCoro::Task<HttpReply> SyncHttp::post(QNetworkRequest request, QHttpMultiPart *form)
{
    QNetworkReply *reply = _network.post(_prepared(request), form);
    // The upload reads from the form while it runs, so the form has to live as long as the reply
    // and goes with it.
    form->setParent(reply);
    co_return co_await _await(reply, nullptr);
}

// The sink is held by reference across the wait, so the caller must keep it alive and open until
// the task ends.
QCoro::Task<HttpReply> SyncHttp::receive(QNetworkRequest request, QIODevice &sink)
{
    QNetworkReply *reply = _network.get(_prepared(request));
    QCoro::Task<HttpReply> receiving = _await(reply, &sink);
    co_return co_await receiving;
}

QCoro::Task<HttpReply> SyncHttp::_await(QNetworkReply *started, QIODevice *sink)
{
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(started);
    bool timedOut = false;
    QString sinkError;
    // Connections made with the timer as context end with this frame.
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(_timeout);
    // Aborting finishes the reply at once, which resumes this frame; queue it so that the frame
    // does not end inside a signal of an object it owns.
    const auto abortLater = [&reply] {
        QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    connect(&silence, &QTimer::timeout, &silence, [&] {
        // An abort alone looks like any other failed reply; this flag records that the silence
        // timer caused it.
        timedOut = true;
        abortLater();
    });
    const auto restart = [&silence] { silence.start(); };
    connect(reply.get(), &QNetworkReply::uploadProgress, &silence, restart);
    connect(reply.get(), &QNetworkReply::downloadProgress, &silence, restart);
    const auto isSuccess = [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status <= 299;
    };
    if (sink) {
        // A body that is not 2xx stays buffered in the reply, to be read into result.body at the
        // end.
        connect(reply.get(), &QNetworkReply::readyRead, &silence, [&] {
            if (!isSuccess() || !sinkError.isEmpty())
                return;
            const QByteArray chunk = reply->readAll();
            if (sink->write(chunk) != chunk.size()) {
                sinkError = sink->errorString();
                abortLater();
            }
        });
    }
    silence.start();
    if (!reply->isFinished())
        co_await reply.get();

    // The two causes of our own abort are checked before the status, since an aborted transfer may
    // already have received a 200 and its headers.
    if (timedOut)
        throw SyncTimeout(QStringLiteral("The server did not respond for %1 seconds; the request was stopped")
                              .arg(seconds(_timeout)));
    if (!sinkError.isEmpty())
        throw NimbrelError(QStringLiteral("Cannot write the received file: ") + sinkError);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw SyncError(reply->errorString(), 0);

    HttpReply result;
    result.status = status.toInt();
    result.contentType = reply->rawHeader("Content-Type");
    result.etag = reply->rawHeader("ETag");
    // Qt also reports an error for statuses such as 404, so the error counts here only together
    // with a 2xx status.
    if (result.isSuccess() && reply->error() != QNetworkReply::NoError)
        // The answer began well but broke off: what arrived is not the whole announced body.
        throw SyncError(QStringLiteral("The answer broke off before its end: ") + reply->errorString(), 0);
    if (sink && result.isSuccess()) {
        // Picks up what no readyRead has drained; with nothing left, the write of 0 bytes passes.
        const QByteArray rest = reply->readAll();
        if (sink->write(rest) != rest.size())
            throw NimbrelError(QStringLiteral("Cannot write the received file: ") + sink->errorString());
    } else {
        result.body = reply->readAll();
    }
    co_return result;
}

void SyncHttp::requireSuccess(const HttpReply &reply)
{
    if (!reply.isSuccess())
        throw SyncError(QStringLiteral("Server returned %1: %2").arg(reply.status).arg(reply.text()), reply.status);
}
