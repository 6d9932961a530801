/*
 * Drives one client connection through asynchronous steps: a head is screened, parsed and judged
 * before its body is taken, the body is gathered in memory or fed to an upload receiver, a worker
 * makes the answer, and the session writes it and then starts over, closes, or moves its stream
 * into a channel session. Pending reads, writes and worker jobs hold a shared pointer to their
 * session, so a session ends once a handler starts nothing new. Workers and outside callers post
 * to the stream's executor, where the connection's state is changed.
 */
#pragma once

// The connection sessions of the transport: HTTP over a stream, then perhaps a WebSocket channel.
#include "TransportState.h"

#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace transport {
constexpr std::size_t maxHeadSize = 64 * 1024;
constexpr std::size_t readBlock = 64 * 1024;
constexpr std::size_t uploadBlock = 256 * 1024;
constexpr std::uint64_t channelMessageLimit = 4 * 1024 * 1024;
constexpr auto lingerTime = std::chrono::seconds(2);

// Every completion handler of a session is one of these two types, so that each asynchronous
// operation is compiled once per stream type instead of once per handler.
using Transferred = std::function<void(error_code, std::size_t)>;
using Finished = std::function<void(error_code)>;

template <class Stream>
constexpr bool isTls = std::is_same_v<Stream, TlsStream>;

// A file as an answer's body, read in large blocks: this Beast's own file body reads 4 KiB at a
// time, a write for each, which holds a download to a few dozen MB/s.
struct BlockFileBody {
    struct value_type {
        // Mutable because the writer sees the body as const, while reading moves the file's
        // position.
        mutable beast::file_posix file;
        std::uint64_t size = 0;
    };
    static std::uint64_t size(const value_type &body) { return body.size; }

    class writer {
    public:
        using const_buffers_type = net::const_buffer;
        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields> &, const value_type &body) : _body(body), _remaining(body.size)
        {
        }
        void init(error_code &ec) { ec = {}; }
        // Beast calls this for block after block until the second value is false or nothing is
        // returned. With full reads a 600 KiB file goes out as 256, 256 and 88 KiB, the last one
        // marked false. The returned buffer points into _block, which the next call overwrites.
        boost::optional<std::pair<const_buffers_type, bool>> get(error_code &ec)
        {
            ec = {};
            if (_remaining == 0)
                return boost::none;
            // Allocated at the first read, so an empty file costs no block.
            if (!_block)
                _block = std::make_unique<char[]>(blockSize);
            const std::size_t wanted = std::size_t(std::min<std::uint64_t>(_remaining, blockSize));
            const std::size_t read = _body.file.read(_block.get(), wanted, ec);
            if (ec)
                return boost::none;
            if (read == 0) {
                ec = http::error::short_read; // the file shrank under us: the promised length cannot be kept
                return boost::none;
            }
            _remaining -= read;
            return std::pair<const_buffers_type, bool>{net::const_buffer(_block.get(), read), _remaining > 0};
        }

    private:
        static constexpr std::size_t blockSize = 256 * 1024;
        const value_type &_body;
        std::uint64_t _remaining;
        std::unique_ptr<char[]> _block;
    };
};

inline QByteArray messageJson(const QString &message)
{
    QString escaped = message;
    // Backslashes are doubled first; in the other order the ones put before quotes would be
    // doubled too.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return "{\"message\":\"" + escaped.toUtf8() + "\"}";
}

inline HttpReply refusal(int status, const QString &message)
{
    return HttpReply{status, messageJson(message)};
}

// What Beast's parser lets through and this server does not: lines ended by a bare LF (which
// would otherwise wait for a blank line that never comes), folded header lines, and a first
// line that cannot begin with a method. Judged on the bytes so far, so a bad head is refused
// as soon as its fault arrives; end is where the whole head ends, when it has.
struct HeadScreen {
    QString problem;
    std::size_t end = 0;
};

inline HeadScreen screenHead(beast::string_view bytes)
{
    std::size_t start = 0;
    while (start + 1 < bytes.size() && bytes[start] == '\r' && bytes[start + 1] == '\n')
        start += 2; // blank lines before a request are allowed
    // A method still arriving is judged on what is there: 16 capitals pass, a 17th is refused even
    // if no space has come.
    for (std::size_t i = start; i < bytes.size() && bytes[i] != ' '; ++i)
        if (bytes[i] < 'A' || bytes[i] > 'Z' || i - start >= 16)
            return {QStringLiteral("Malformed request line")};
    for (std::size_t i = start; i < bytes.size(); ++i) {
        if (bytes[i] != '\n')
            continue;
        if (i == 0 || bytes[i - 1] != '\r')
            return {QStringLiteral("A line of the head ends without CR")};
        // When the LF is the newest byte there is nothing to look at yet. The next call scans from
        // the start again and judges the byte that followed.
        if (i + 1 < bytes.size() && (bytes[i + 1] == ' ' || bytes[i + 1] == '\t'))
            return {QStringLiteral("Folded header line")};
        // Two line ends in a row close the head. In "GET / HTTP/1.1\r\n\r\n" the LFs are at 15 and
        // 17, so at i = 17 the byte at 15 matches and end is 18, one past the blank line.
        if (i >= 3 && bytes[i - 2] == '\n')
            return {QString(), i + 1};
    }
    return {};
}

// The origin form of a request target: absolute-form targets ("http://host/path") are taken
// by their path and query; empty when the target has neither form.
inline std::string originOf(beast::string_view target)
{
    if (!target.empty() && target.front() == '/')
        return std::string(target);
    const std::size_t scheme = target.find("://");
    // Targets such as "*" or "host:443" end here with an empty result, which parseHead turns into
    // a 400.
    if (scheme == beast::string_view::npos)
        return {};
    const beast::string_view name = target.substr(0, scheme);
    if (!beast::iequals(name, "http") && !beast::iequals(name, "https"))
        return {};
    const beast::string_view rest = target.substr(scheme + 3);
    const std::size_t pathStart = rest.find_first_of("/?");
    if (pathStart == beast::string_view::npos)
        return "/";
    std::string origin(rest.substr(pathStart));
    return origin.front() == '?' ? '/' + origin : origin;
}


// One HTTP connection: reads a request, answers it, then reads the next, so pipelined requests
// wait in the buffer and are answered strictly in order.
template <class Stream>
class HttpSession : public Impl::Evictable, public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    // _deadline is built from the executor of _stream, so _stream must stay declared before it:
    // members are initialised in the order of their declaration, and the stream argument has been
    // moved from by then.
    HttpSession(Impl &impl, Stream stream, std::unique_ptr<Impl::Slot> slot, QHostAddress peer)
        : _impl(impl), _stream(std::move(stream)), _slot(std::move(slot)), _peer(std::move(peer)),
          _deadline(_stream.get_executor())
    {
    }
    // Takes the entry out of the idle list, since the iterator needed to erase it dies with the
    // session.
    ~HttpSession() override { setIdle(false); }

    // The session must already be owned by a shared_ptr, as shared_from_this throws otherwise. A
    // TLS handshake gets the header timeout for itself; the first request then starts with a fresh
    // one.
    void run()
    {
        if constexpr (isTls<Stream>) {
            arm(std::chrono::seconds(_impl.options.headerTimeoutSeconds));
            _stream.async_handshake(ssl::stream_base::server, Finished([self = this->shared_from_this()](error_code ec) {
                self->_deadline.cancel();
                if (ec) {
                    self->_impl.metrics.transportError();
                    return;
                }
                self->awaitRequest(true);
            }));
        } else {
            awaitRequest(true);
        }
    }

    // Called with the admission lock held, by the one that takes this session off the idle list.
    void evict() override
    {
        // The caller removes the list entry, so just the iterator is forgotten. Were it kept,
        // setIdle would later erase the same entry a second time.
        _idleEntry.reset();
        // The decision is made on the session's own executor, because a first byte may arrive
        // between the choice of this session and the close. Such a connection has _sawBytes set or
        // has left the Head phase, and is spared.
        net::post(_stream.get_executor(), [self = this->shared_from_this()] {
            if (!self->_sawBytes && self->_phase == Phase::Head)
                beast::get_lowest_layer(self->_stream).socket().close();
        });
    }

private:
    // The phase is tested in evict alone, which closes a connection in Head; the other values tell
    // it that a request is under way or the connection is already ending.
    enum class Phase { Head, Body, Working, Writing, Closing };

    // Starts a timer that cancels what the connection is waiting for; the read that ends then
    // sees _timedOut.
    void arm(std::chrono::steady_clock::duration timeout)
    {
        _timedOut = false;
        // Setting a new expiry cancels the wait started before, whose handler then gets an error
        // and returns. Each call thus replaces the previous deadline instead of adding one.
        _deadline.expires_after(timeout);
        // A weak pointer, so that a running timer does not keep a finished session and its socket
        // alive.
        _deadline.async_wait([weak = this->weak_from_this()](error_code ec) {
            const auto self = weak.lock();
            if (ec || !self)
                return;
            self->_timedOut = true;
            error_code ignored;
            // Cancelling ends the pending read with an error but leaves the socket open, so that a
            // 408 can still be written.
            beast::get_lowest_layer(self->_stream).socket().cancel(ignored);
        });
    }

    void setIdle(bool idle)
    {
        const std::lock_guard lock(_impl.admission);
        // An older entry goes first, so a session is listed at most once and a call with false is
        // harmless when it is not listed. The list takes a weak pointer, so waiting there does not
        // prolong the session's life.
        if (_idleEntry) {
            _impl.idle.erase(*_idleEntry);
            _idleEntry.reset();
        }
        if (idle)
            _idleEntry = _impl.idle.insert(_impl.idle.end(), this->weak_from_this());
    }

    // Resets what belonged to the last request but leaves _buffer alone, as it may already hold
    // the start of the next one. The "-" values are what the log shows if a request is refused
    // before its first line is parsed.
    void awaitRequest(bool first)
    {
        _phase = Phase::Head;
        _head.emplace();
        _head->header_limit(maxHeadSize);
        // Each route sets its own limit once the head is judged (this Beast takes "none" for 0).
        _head->body_limit(std::numeric_limits<std::uint64_t>::max());
        _request = HttpRequest();
        _method = QStringLiteral("-");
        _target = QStringLiteral("-");
        _sawBytes = false;
        arm(std::chrono::seconds(first ? _impl.options.headerTimeoutSeconds : _impl.options.idleTimeoutSeconds));
        // With bytes left over from a pipelined request the connection is not idle and must not be
        // offered for eviction; readHead takes them up at once.
        if (_buffer.size() == 0)
            setIdle(true);
        readHead();
    }

    // Called again after each read, it looks at the whole buffer anew and ends in one of three
    // ways: a refusal, a complete head for parseHead, or another read.
    void readHead()
    {
        const beast::string_view bytes(static_cast<const char *>(_buffer.data().data()), _buffer.size());
        if (!bytes.empty()) {
            // Runs once per request, at its first bytes: the answer time starts and the header
            // timeout replaces the longer wait. Later bytes do not renew it, so a head sent in
            // drips must still be whole within that one period.
            if (!std::exchange(_sawBytes, true)) {
                setIdle(false);
                _timer.start();
                arm(std::chrono::seconds(_impl.options.headerTimeoutSeconds));
            }
            const HeadScreen screen = screenHead(bytes.substr(0, maxHeadSize + 1));
            if (!screen.problem.isEmpty())
                return refuse(refusal(400, screen.problem));
            if (screen.end > 0)
                return parseHead(screen.end);
            // Tested after the screen, because more than 64 KiB in the buffer may well be a short,
            // complete head with body bytes behind it.
            if (bytes.size() > maxHeadSize)
                return refuse(refusal(431, QStringLiteral("Request headers too large")));
        }
        // At most 64 KiB is held at this point, so another block of 64 KiB just fits the buffer's
        // limit of 128 KiB. Beyond that limit prepare throws.
        _stream.async_read_some(_buffer.prepare(readBlock),
                                Transferred([self = this->shared_from_this()](error_code ec, std::size_t read) {
                                    self->_buffer.commit(read);
                                    self->_impl.metrics.received(read);
                                    if (!ec)
                                        return self->readHead();
                                    // A 408 needs a request that was begun. If nothing came, or
                                    // the client closed, no new operation is started, and the
                                    // session goes with this handler's pointer.
                                    if (self->_timedOut && self->_sawBytes)
                                        return self->refuse(
                                            refusal(408, QStringLiteral("Request head not received in time")));
                                    self->setIdle(false); // closed or idle too long: nothing to answer
                                }));
    }

    void parseHead(std::size_t end)
    {
        error_code ec;
        // The parser is offered the head alone. What lies behind it, a body or the next request,
        // stays in _buffer for the body parser or the next round.
        const std::size_t used = _head->put(net::buffer(_buffer.data().data(), end), ec);
        _buffer.consume(used);
        if (ec || !_head->is_header_done())
            return refuse(refusal(ec == http::error::header_limit ? 431 : 400, QStringLiteral("Malformed request head")));
        const auto &head = _head->get();
        const std::string origin = originOf(head.target());
        if ((head.version() != 10 && head.version() != 11) || origin.empty())
            return refuse(refusal(400, QStringLiteral("Malformed request line")));
        // Filled in before the checks below, so that their refusals are logged with the method and
        // target of the request.
        _request.method = QByteArray(head.method_string().data(), qsizetype(head.method_string().size()));
        _request.url = QUrl(QString::fromUtf8(origin.data(), qsizetype(origin.size())));
        _method = QString::fromLatin1(_request.method);
        _target = RequestLog::redactedTarget(_request.url);
        if (head.method() == http::verb::unknown)
            return refuse(refusal(501, QStringLiteral("Unknown method")));
        // HTTP/1.0 may leave Host out, but two of them are refused in either version.
        const auto hosts = head.count(http::field::host);
        if (hosts > 1 || (hosts == 0 && head.version() == 11))
            return refuse(refusal(400, QStringLiteral("A request needs exactly one Host header")));
        const auto encodings = head.count(http::field::transfer_encoding);
        if (encodings > 1 || (encodings == 1 && !beast::iequals(head[http::field::transfer_encoding], "chunked")))
            return refuse(refusal(400, QStringLiteral("Unsupported Transfer-Encoding")));
        if (encodings == 1 && head.count(http::field::content_length) > 0)
            return refuse(refusal(400, QStringLiteral("Both Transfer-Encoding and Content-Length")));
        // Several such headers are joined in the order they came: "a" and "b" become "a,b". They
        // are also kept one by one in the request's header list.
        QByteArray forwardedFor;
        for (const auto &field : head) {
            const QByteArray name(field.name_string().data(), qsizetype(field.name_string().size()));
            const QByteArray value(field.value().data(), qsizetype(field.value().size()));
            if (beast::iequals(field.name_string(), "x-forwarded-for"))
                forwardedFor += (forwardedFor.isEmpty() ? "" : ",") + value;
            _request.headers.append({name, value});
        }
        _request.client = _impl.clients.of(_peer, forwardedFor);
        _closeAfter = !head.keep_alive();
        // Asked before the upgrade branch and the verdict, so channel requests and requests
        // refused later use up the client's rate too. The address is the one worked out from the
        // forwarded header, not simply the peer's.
        if (!_impl.addressRate.admit(_request.client.toString())) {
            _impl.refusals.note(QStringLiteral("request rate of %1").arg(_request.client.toString()));
            HttpReply slow = refusal(429, QStringLiteral("Too many requests; try again shortly"));
            slow.retryAfter = 1;
            return refuse(slow);
        }
        // Upgrades leave here and do not pass judgeHead; judgeChannel decides on them instead.
        if (websocket::is_upgrade(head))
            return upgrade();

        // A chunked request counts as having a body even if it turns out empty, since its length
        // is not known from the head.
        const bool hasBody = _head->chunked() || _head->content_length().value_or(0) > 0;
        const HeadVerdict verdict = _impl.handler.judgeHead(_request, hasBody);
        if (verdict.refusal)
            return refuse(*verdict.refusal);
        // An announced length is refused before a byte of the body is read. A chunked body has no
        // length, counts as 0 here, and meets the parser's body_limit while it is read.
        if (_head->content_length().value_or(0) > std::uint64_t(verdict.bodyLimit))
            return refuse(refusal(413, QStringLiteral("Request body too large")));
        // The go-ahead comes after all checks above, so a client that waits for it does not send a
        // body that would be refused by its head alone.
        const bool continues = hasBody && beast::iequals(head[http::field::expect], "100-continue");
        // The same continuation serves both ways: called directly, or from the handler once the
        // interim answer is written. It captures the two values it needs because verdict is gone
        // by then.
        auto next = [self = this->shared_from_this(), streamed = verdict.streamed, limit = verdict.bodyLimit] {
            self->_phase = Phase::Body;
            if (streamed)
                self->startUpload(limit);
            else
                self->startBody(limit);
        };
        if (!continues)
            return next();
        // Static because async_write does not copy the bytes, which must outlive this call.
        static const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
        net::async_write(_stream, net::buffer(interim), Transferred([self = this->shared_from_this(), next](error_code ec, std::size_t) {
            if (!ec)
                next();
        }));
    }

    void startBody(qint64 limit)
    {
        // The parsed header moves into a parser that stores the body as a string. _head is moved
        // from and must not be read again until awaitRequest makes a new one.
        _plain.emplace(std::move(*_head));
        _plain->body_limit(std::uint64_t(limit));
        readBody();
    }

    void readBody()
    {
        // A request without a body is done as soon as its head is parsed, so it passes through
        // here straight to the worker.
        if (_plain->is_done()) {
            _request.body = QByteArray::fromStdString(_plain->get().body());
            // The job has its own copy of the request and does not reach into the session while it
            // runs on another thread.
            return work([request = _request, &handler = _impl.handler] { return handler.handle(request); });
        }
        // Armed anew for each read, so the timeout limits a silence and not the time of the whole
        // body.
        arm(std::chrono::seconds(_impl.options.idleTimeoutSeconds));
        http::async_read_some(_stream, _buffer, *_plain, Transferred([self = this->shared_from_this()](error_code ec, std::size_t read) {
            self->_impl.metrics.received(read);
            if (ec)
                return self->bodyFailed(ec);
            self->readBody();
        }));
    }

    void startUpload(qint64 limit)
    {
        // As with a plain body, this takes the header over from _head, but the parser then writes
        // into a block supplied by readUpload instead of collecting the body.
        _upload.emplace(std::move(*_head));
        _upload->body_limit(std::uint64_t(limit));
        try {
            _receiver = std::make_unique<UploadReceiver>(Multipart::boundaryOf(_request.header("content-type")),
                                                         _impl.handler.uploadTempDir());
        } catch (const NimbrelError &) {
            return refuse(refusal(400, QStringLiteral("Expected a multipart/form-data body")));
        }
        _block.resize(uploadBlock);
        readUpload();
    }

    void readUpload()
    {
        if (_upload->is_done()) {
            try {
                // finish can still refuse the form after its last byte has arrived, before any
                // worker is involved.
                _receiver->finish();
            } catch (const HttpError &error) {
                return refuse(refusal(error.status(), error.message()));
            }
            // The receiver leaves the session with the job, so nothing here can drop it while the
            // worker uses it. A shared pointer keeps the lambda copyable, which a unique one would
            // not.
            return work([request = _request, receiver = std::shared_ptr<UploadReceiver>(std::move(_receiver)),
                         &handler = _impl.handler]() mutable -> RequestHandler::Answer {
                HttpReply reply = handler.completeUpload(request, *receiver);
                // Its temporary file goes before the answer does: a client that looks finds
                // nothing of the upload left behind.
                receiver.reset();
                return reply;
            });
        }
        // The parser advances data and lowers size as it fills the block, so both are set afresh
        // before each read.
        auto &body = _upload->get().body();
        body.data = _block.data();
        body.size = _block.size();
        arm(std::chrono::seconds(_impl.options.idleTimeoutSeconds));
        http::async_read_some(_stream, _buffer, *_upload, Transferred([self = this->shared_from_this()](error_code ec, std::size_t read) {
            self->_impl.metrics.received(read);
            // need_buffer reports that the block is full, which is no failure: the bytes are fed
            // on and the next round offers the block again.
            if (ec == http::error::need_buffer)
                ec = {};
            if (ec)
                return self->bodyFailed(ec);
            // size now holds the unused rest: of 262144 bytes with 200000 left, 62144 have
            // arrived.
            const std::size_t got = self->_block.size() - self->_upload->get().body().size;
            try {
                self->_receiver->feed(QByteArrayView(self->_block.data(), qsizetype(got)));
            } catch (const HttpError &error) {
                return self->refuse(refusal(error.status(), error.message()));
            }
            self->readUpload();
        }));
    }

    void bodyFailed(error_code ec)
    {
        // A receiver exists during uploads only, so a plain body that fails gets no such line in
        // the log.
        if (_receiver)
            RequestLog::line(QStringLiteral("Upload to %1 broken off").arg(_target));
        _receiver.reset();
        // Tested first, because a timeout arrives here as the error of a cancelled read and would
        // match none of the cases below.
        if (_timedOut)
            return refuse(refusal(408, QStringLiteral("Request body not received in time")));
        if (ec == http::error::body_limit)
            return refuse(refusal(413, QStringLiteral("Request body too large")));
        // buffer_overflow belongs here because a chunk-size line that does not end fills _buffer
        // up to its limit.
        if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension || ec == http::error::bad_field ||
            ec == http::error::bad_value || ec == http::error::bad_line_ending || ec == http::error::buffer_overflow)
            return refuse(refusal(400, QStringLiteral("Malformed chunked body")));
        _impl.metrics.transportError(); // the client went away mid-body
    }

    // Runs job on the worker pool and writes its answer back on this connection's strand.
    template <class Job>
    void work(Job job)
    {
        _phase = Phase::Working;
        _deadline.cancel(); // the server is busy, not the client
        // No read or write is pending while the job runs; the captured pointer alone keeps the
        // session alive until the answer is posted back.
        _impl.workers.start([self = this->shared_from_this(), job = std::move(job)]() mutable {
            RequestHandler::Answer answer;
            try {
                answer = job();
            } catch (const std::exception &error) {
                // The details go to the log, and the client is told no more than the general text.
                RequestLog::line(QStringLiteral("Error answering %1: %2").arg(self->_target, errorText(error)));
                answer = refusal(500, QStringLiteral("Internal server error"));
            }
            if (auto *reply = std::get_if<HttpReply>(&answer))
                return self->answerFromWorker(std::move(*reply));
            // An answer may still be in the making when the job returns. The continuation may run
            // on whichever thread completes the future, which is fine because answerFromWorker
            // posts to the connection's executor.
            std::get<QFuture<HttpReply>>(answer).then([self](const HttpReply &reply) { self->answerFromWorker(reply); });
        });
    }

    // The file of a file answer is opened here, on the worker, and sent from the I/O thread.
    void answerFromWorker(HttpReply reply)
    {
        auto file = std::make_shared<BlockFileBody::value_type>();
        if (!reply.filePath.isEmpty()) {
            const std::unique_ptr<QFile> opened = Repository::openForReading(reply.filePath);
            // The duplicate descriptor stays open when the QFile closes its own at the end of this
            // block; the Beast file takes it over and closes it.
            const int handle = opened ? ::dup(opened->handle()) : -1;
            if (handle < 0) {
                // Replacing the whole reply also empties filePath, so write sends this as an
                // ordinary text answer.
                reply = refusal(500, QStringLiteral("Cannot read the file"));
            } else {
                file->file.native_handle(handle);
                // The size is fixed here and becomes the Content-Length, whatever happens to the
                // file afterwards.
                file->size = std::uint64_t(opened->size());
            }
        }
        net::post(_stream.get_executor(), [self = this->shared_from_this(), reply = std::move(reply), file] {
            self->write(reply, file);
        });
    }

    template <class Body>
    void setHeaders(http::response<Body> &response, const HttpReply &reply)
    {
        if (reply.status != 304)
            response.set(http::field::content_type, reply.contentType.toStdString());
        if (reply.retryAfter > 0)
            response.set(http::field::retry_after, std::to_string(reply.retryAfter));
        // set replaces a field of the same name, so a header of the reply overrides the ones set
        // above, and the last of two equal names remains.
        for (const auto &[name, value] : reply.headers)
            response.set(beast::string_view(name.constData(), std::size_t(name.size())),
                         beast::string_view(value.constData(), std::size_t(value.size())));
        response.keep_alive(!_closeAfter);
    }

    void write(const HttpReply &reply, const std::shared_ptr<BlockFileBody::value_type> &file = {})
    {
        _phase = Phase::Writing;
        _deadline.cancel();
        constexpr unsigned version = 11; // the server's own version, whatever the client's
        const auto status = http::status(reply.status);
        // The write is watched by the stream's own timer, not by _deadline, whose handler would
        // cancel the socket. written turns it off again before the next read starts.
        beast::get_lowest_layer(_stream).expires_after(std::chrono::seconds(_impl.options.idleTimeoutSeconds));
        if (!reply.filePath.isEmpty()) {
            auto response = std::make_shared<http::response<BlockFileBody>>(status, version);
            setHeaders(*response, reply);
            // Set after setHeaders, so a file goes out as a byte stream whatever content type the
            // reply carries.
            response->set(http::field::content_type, "application/octet-stream");
            response->body() = std::move(*file);
            // Takes the length from BlockFileBody::size and sets Content-Length from it.
            response->prepare_payload();
            // async_write keeps a reference to the response, so the handler holds the shared
            // pointer until the last byte is out.
            http::async_write(_stream, *response, Transferred([self = this->shared_from_this(), response, status = reply.status](error_code ec, std::size_t sent) {
                self->written(ec, sent, status);
            }));
            return;
        }
        auto response = std::make_shared<http::response<http::string_body>>(status, version);
        setHeaders(*response, reply);
        response->body().assign(reply.body.constData(), std::size_t(reply.body.size()));
        // Answers with 204 and 304 carry no body, so no length is announced for them.
        if (reply.status != 304 && reply.status != 204)
            response->content_length(response->body().size());
        http::async_write(_stream, *response, Transferred([self = this->shared_from_this(), response, status = reply.status](error_code ec, std::size_t sent) {
            self->written(ec, sent, status);
        }));
    }

    void written(error_code ec, std::size_t sent, int status)
    {
        beast::get_lowest_layer(_stream).expires_never();
        _impl.metrics.sent(sent);
        // The time runs from the request's first byte to the end of the write. A failed write is
        // counted and logged under its status as well, before the error is looked at.
        _impl.metrics.answered(status, double(_timer.nsecsElapsed()) / 1e9);
        RequestLog::write(_method, _target, status, _timer);
        if (ec) {
            _impl.metrics.transportError();
            return;
        }
        if (_closeAfter)
            return closeGracefully();
        // A client's next request may already be in _buffer, in which case it is read without
        // touching the socket.
        awaitRequest(false);
    }

    // Answers and closes: what the client still sends is read and dropped a little while, so
    // that it gets the answer instead of a reset.
    void refuse(const HttpReply &reply)
    {
        setIdle(false);
        // A half-received upload is given up before the answer is written, not when the connection
        // finally ends.
        _receiver.reset();
        // Part of the request may be unread, and its bytes would be taken for the next head if the
        // connection stayed open.
        _closeAfter = true;
        if (!_timer.isValid())
            _timer.start();
        write(reply);
    }

    void closeGracefully()
    {
        _phase = Phase::Closing;
        // Answered: the client may come back at once, and a connection that only lingers to drain
        // what it still sends no longer counts against its address.
        _slot.reset();
        // One deadline covers the whole closing. drain does not renew it, so a client that keeps
        // sending is cut off after two seconds.
        arm(lingerTime);
        if constexpr (isTls<Stream>) {
            // The shutdown sends the closing notice and waits for the client's own; the socket is
            // closed whichever way that ends.
            _stream.async_shutdown(Finished([self = this->shared_from_this()](error_code) {
                error_code ignored;
                beast::get_lowest_layer(self->_stream).socket().close(ignored);
            }));
        } else {
            error_code ignored;
            // Closing just the sending side tells the client that the answer is complete, while
            // its remaining bytes can still be read.
            _stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            drain();
        }
    }

    void drain()
    {
        // The upload block is reused here; each read writes over the one before, and nothing looks
        // at the contents.
        _block.resize(readBlock);
        _stream.async_read_some(net::buffer(_block), Transferred([self = this->shared_from_this()](error_code ec, std::size_t) {
            if (!ec)
                return self->drain();
            error_code ignored;
            beast::get_lowest_layer(self->_stream).socket().close(ignored);
        }));
    }

    void upgrade()
    {
        _phase = Phase::Working;
        _deadline.cancel();
        // No read is pending while the worker judges the request, so _request does not change
        // under it. The result returns to the executor before the session's state is touched.
        _impl.workers.start([self = this->shared_from_this()] {
            std::optional<HttpReply> refused;
            try {
                refused = self->_impl.handler.judgeChannel(self->_request);
            } catch (const std::exception &) {
                // If the judgement itself fails, the channel is refused, not opened.
                refused = refusal(500, QStringLiteral("Internal server error"));
            }
            net::post(self->_stream.get_executor(), [self, refused] {
                if (refused)
                    return self->refuse(*refused);
                self->becomeChannel();
            });
        });
    }

    // Defined after ChannelSession, because making one needs its complete type.
    void becomeChannel();

    Impl &_impl;
    Stream _stream;
    // Counts the connection against its address until it is reset; an upgrade passes it on to the
    // channel.
    std::unique_ptr<Impl::Slot> _slot;
    QHostAddress _peer;
    net::steady_timer _deadline;
    bool _timedOut = false;
    // Whether a byte of the current request has come. It decides if the connection may be evicted
    // and if a timeout gets a 408.
    bool _sawBytes = false;
    bool _closeAfter = false;
    Phase _phase = Phase::Head;
    std::optional<Impl::IdleList::iterator> _idleEntry;
    // A head, or a chunk-size line, that never ends stops here.
    beast::flat_buffer _buffer{maxHeadSize + readBlock};
    // The parsers follow each other: _head is made anew for each request and moved into _plain or
    // _upload once the handler has said how the body is to be taken.
    std::optional<http::request_parser<http::empty_body>> _head;
    std::optional<http::request_parser<http::string_body>> _plain;
    std::optional<http::request_parser<http::buffer_body>> _upload;
    std::unique_ptr<UploadReceiver> _receiver;
    std::vector<char> _block;
    HttpRequest _request;
    QString _method;
    QString _target;
    QElapsedTimer _timer;
};

// One WebSocket channel. Beast closes it on an unmasked client frame, an oversized message or a
// broken frame; the messages themselves go to the server's ChannelSocket.
template <class Stream>
class ChannelSession : public ChannelPeer, public std::enable_shared_from_this<ChannelSession<Stream>> {
public:
    ChannelSession(Impl &impl, Stream stream, std::unique_ptr<Impl::Slot> slot, HttpRequest request)
        : _impl(impl), _socket(std::move(stream)), _slot(std::move(slot)), _request(std::move(request))
    {
    }

    template <class Body>
    void accept(const http::request<Body> &upgrade, QElapsedTimer timer)
    {
        // The WebSocket stream brings its own timers for the handshake and for idle peers, so a
        // channel has no deadline of its own like the HTTP session's.
        _socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        _socket.read_message_max(channelMessageLimit);
        _socket.async_accept(upgrade, Finished([self = this->shared_from_this(), timer](error_code ec) {
            // The handshake is logged as the answer to the request, with the time since its first
            // byte.
            RequestLog::write(QStringLiteral("GET"), RequestLog::redactedTarget(self->_request.url), ec ? 400 : 101,
                              timer);
            if (ec) {
                self->_impl.metrics.transportError();
                return;
            }
            // Set together with the opening count, so that end reports a closing just for a
            // channel that was opened.
            self->_open = true;
            self->_impl.metrics.channelOpened();
            self->_impl.handler.channelOpened(self->_request, self);
        }));
    }

    void send(QByteArray message, bool text) override
    {
        // Raised by the caller at once, before the message reaches the queue. In return, each path
        // that takes a message out of play, written or dropped, must pass its size to wrote.
        _unsent += message.size();
        net::post(_socket.get_executor(), [self = this->shared_from_this(), message = std::move(message), text] {
            if (self->_closing) {
                self->wrote(message.size());
                return;
            }
            self->_queue.push_back({message, text});
            // A length of one means that no write was running. Otherwise the message waits for
            // writeNext's handler, since Beast allows one write at a time.
            if (self->_queue.size() == 1)
                self->writeNext();
        });
    }

    void close(quint16 code, QByteArray reason) override
    {
        net::post(_socket.get_executor(), [self = this->shared_from_this(), code, reason = std::move(reason)] {
            // The first close wins, and its code and reason are the ones sent. From here on send
            // drops what it is given.
            if (std::exchange(self->_closing, true))
                return;
            // What was not yet started goes nowhere; the close goes out after the frame now being written.
            while (self->_queue.size() > 1) {
                // Taken from the back, so the front remains: a write in progress still reads its
                // bytes, and its handler removes it.
                self->wrote(self->_queue.back().first.size());
                self->_queue.pop_back();
            }
            self->_socket.async_close(websocket::close_reason(websocket::close_code(code), reason.toStdString()),
                                      Finished([self](error_code) { self->end(); }));
        });
    }

protected:
    void startReading() override
    {
        // Posted, so that a call from another thread does not touch the socket there.
        net::post(_socket.get_executor(), [self = this->shared_from_this()] { self->readNext(); });
    }
    // Meant for a channel whose deliver returned false, which leaves no read pending. Beast allows
    // one read at a time, so calling this during a read would break that rule.
    void resumeReading() override { startReading(); }

private:
    void readNext()
    {
        // Completes with one whole message, however many frames it came in.
        _socket.async_read(_in, Transferred([self = this->shared_from_this()](error_code ec, std::size_t read) {
            if (ec)
                return self->end();
            self->_impl.metrics.received(read);
            QByteArray message(static_cast<const char *>(self->_in.data().data()), qsizetype(self->_in.size()));
            // Emptied after the copy above, as the next read appends to what the buffer holds.
            self->_in.consume(self->_in.size());
            // When deliver returns false no further read is started, so the client's data waits in
            // the network until resumeReading is called.
            if (self->deliver(std::move(message), self->_socket.got_text()))
                self->readNext();
        }));
    }

    void writeNext()
    {
        // These are references into the queue. async_write does not copy the bytes, so the front
        // must stay until the handler pops it; messages pushed behind it do not move elements of a
        // deque.
        const auto &[message, text] = _queue.front();
        _socket.text(text);
        _socket.async_write(net::buffer(message.constData(), std::size_t(message.size())),
                            Transferred([self = this->shared_from_this()](error_code ec, std::size_t sent) {
                                self->_impl.metrics.sent(sent);
                                self->wrote(self->_queue.front().first.size());
                                self->_queue.pop_front();
                                // After a failed write nothing more can go out, so the waiting
                                // messages are just reported to wrote and dropped.
                                if (ec) {
                                    while (!self->_queue.empty()) {
                                        self->wrote(self->_queue.front().first.size());
                                        self->_queue.pop_front();
                                    }
                                    return;
                                }
                                if (!self->_queue.empty())
                                    self->writeNext();
                            }));
    }

    // The channel no longer counts against its address from here, whoever still holds it.
    void end()
    {
        // A failed read and a finished close both lead here, possibly one after the other; the
        // exchange makes the closing count once.
        if (std::exchange(_open, false))
            _impl.metrics.channelClosed();
        _slot.reset();
        ended();
    }

    Impl &_impl;
    websocket::stream<Stream> _socket;
    std::unique_ptr<Impl::Slot> _slot;
    HttpRequest _request;
    beast::flat_buffer _in;
    std::deque<std::pair<QByteArray, bool>> _queue;
    bool _open = false;
    bool _closing = false;
};

template <class Stream>
void HttpSession<Stream>::becomeChannel()
{
    // Stream and slot now belong to the channel, so this session must not use either again. It
    // starts nothing more and goes away with the last handler that holds it.
    auto channel = std::make_shared<ChannelSession<Stream>>(_impl, std::move(_stream), std::move(_slot), _request);
    // _head still holds the request, because an upgrade leaves parseHead before a body parser
    // could take it over.
    channel->accept(_head->get(), _timer);
}

} // namespace transport
