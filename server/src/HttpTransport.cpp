/*
 * Accepts client and metrics connections, admits or refuses the clients, and starts and stops the
 * threads that serve both. start() sets the budget, loads TLS, opens the listeners and queues the
 * first accepts before an I/O thread runs. An accepted client passes admit(), which counts it and
 * returns a Slot, and the Slot then moves with the socket into a plain or TLS session. The counts
 * change under the admission mutex.
 */
#include "TransportState.h"

#include "RequestLog.h"
#include "core/util/Error.h"

using transport::Impl;

namespace {
constexpr auto acceptRetry = std::chrono::milliseconds(50);

QHostAddress toQt(const net::ip::address &address)
{
    // An IPv4 client seen through an IPv6 socket arrives as ::ffff:a.b.c.d. Unwrapping it to
    // a.b.c.d gives it one key in perAddress, whichever form it came in.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return QHostAddress(net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).to_uint());
    return QHostAddress(QString::fromStdString(address.to_string()));
}

// Answers a single request and then shuts the connection down. The pending handlers hold the only
// lasting references, so the session goes away once the last of them has run.
class MetricsSession : public std::enable_shared_from_this<MetricsSession> {
public:
    MetricsSession(Impl &impl, tcp::socket socket) : _impl(impl), _stream(std::move(socket)) {}

    void run()
    {
        _parser.body_limit(1024);
        _parser.header_limit(8192);
        // Set once and not renewed, so reading the request and writing the answer share these ten
        // seconds.
        _stream.expires_after(std::chrono::seconds(10));
        http::async_read(_stream, _buffer, _parser, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec)
                return;
            // The target is compared whole: /metrics?x=1 gets the 404 as well.
            const auto &request = self->_parser.get();
            const bool found = request.method() == http::verb::get && request.target() == "/metrics";
            self->_response = {found ? http::status::ok : http::status::not_found, request.version()};
            self->_response.set(http::field::content_type, found ? "text/plain; version=0.0.4" : "text/plain");
            self->_response.body() = found ? self->_impl.metrics.text().toStdString() : std::string("Not found\n");
            self->_response.keep_alive(false);
            // Derives Content-Length from the body, so it has to come after the body is set.
            self->_response.prepare_payload();
            // The write refers to the response without copying it, which is why the response is a
            // member kept alive by self.
            http::async_write(self->_stream, self->_response, [self](error_code, std::size_t) {
                error_code ignored;
                self->_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            });
        });
    }

private:
    Impl &_impl;
    beast::tcp_stream _stream;
    beast::flat_buffer _buffer;
    http::request_parser<http::empty_body> _parser;
    http::response<http::string_body> _response;
};

tcp::endpoint endpointOf(const QHostAddress &address, quint16 port)
{
    return tcp::endpoint(net::ip::make_address(address.toString().toStdString()), port);
}

// Uses the throwing overloads, so a failure at any step reaches start() and becomes its
// NimbrelError.
void listen(tcp::acceptor &acceptor, const tcp::endpoint &endpoint)
{
    acceptor.open(endpoint.protocol());
    // Must precede bind to have effect. It lets a restarted server take its port while old
    // connections still linger in TIME_WAIT.
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
}
} // namespace


void HttpTransport::Impl::raiseDescriptorLimit()
{
    // Each connection costs a descriptor and a file being sent or received another: a reserve is
    // kept for those, for the stores and for Qt, and connections past the budget are refused.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        if (limit.rlim_cur < limit.rlim_max) {
            // The soft limit may be raised to the hard one without privileges. It is read again
            // afterwards because the call can fail, and the budget must follow the limit in force.
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            ::getrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    const qint64 descriptors = limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : qint64(limit.rlim_cur);
    // With 1024 descriptors the reserve is 128 and the budget (1024 - 128) * 3 / 4 = 672. If the
    // limit could not be read, descriptors is 0 and the lower bound leaves a budget of 16.
    const qint64 reserve = qBound(qint64(64), descriptors / 8, qint64(1024));
    budget = int(qBound(qint64(16), (descriptors - reserve) * 3 / 4, qint64(1) << 20));
}

// Checks and counts under one lock, so the numbers compared are still true when they are raised.
// On refusal it returns null, writes the reason to refusedWhy, which must not be null, and leaves
// the counts alone.
std::unique_ptr<HttpTransport::Impl::Slot> HttpTransport::Impl::admit(const QHostAddress &peer, QString *refusedWhy)
{
    const QString address = peer.toString();
    const bool capped = !clients.isTrusted(peer);
    const std::lock_guard lock(admission);
    // value() gives 0 for an unknown address without inserting it. Uncapped peers skip this test
    // but are still counted below, and the budget applies to them too.
    if (capped && perAddress.value(address) >= options.maxConnectionsPerAddress) {
        *refusedWhy = QStringLiteral("too many connections from %1").arg(address);
        return nullptr;
    }
    if (open >= budget) {
        // The oldest connection still waiting for its first byte makes room; the budget keeps
        // a reserve for the moment both are open.
        bool evicted = false;
        while (!idle.empty() && !evicted) {
            // The queue holds weak references, so entries whose session is already gone are
            // dropped on the way to the oldest live one.
            if (const auto oldest = idle.front().lock()) {
                oldest->evict();
                evicted = true;
            }
            idle.pop_front();
        }
        // With a budget of 672, a newcomer that displaced an idle connection is let in while open
        // is below 672 + 84 = 756. Without an eviction the limit is 672 itself.
        if (!evicted || open >= budget + budget / 8) {
            *refusedWhy = QStringLiteral("connection budget of %1 descriptors reached").arg(budget);
            return nullptr;
        }
    }
    ++open;
    ++perAddress[address];
    return std::make_unique<Slot>(*this, address, capped);
}

// Undoes one admit() and must be given the same address text.
void HttpTransport::Impl::release(const QString &address, bool /*capped*/)
{
    const std::lock_guard lock(admission);
    --open;
    // Dropping the entry at zero keeps the table to addresses that have connections open.
    if (--perAddress[address] <= 0)
        perAddress.remove(address);
}

void HttpTransport::Impl::accept()
{
    // One accept is pending at a time, and its handler asks for the next. Each socket gets its own
    // strand, so handlers of one connection do not overlap although several threads run io.
    acceptor.async_accept(net::make_strand(io), [this](error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted)
            return;
        if (ec) {
            // Out of descriptors after all: wait a moment rather than spin on the same error.
            metrics.transportError();
            refusals.note(QStringLiteral("cannot accept: %1").arg(QString::fromStdString(ec.message())));
            acceptPause.expires_after(acceptRetry);
            acceptPause.async_wait([this](error_code) { accept(); });
            return;
        }
        onAccepted(std::move(socket));
        accept();
    });
}

void HttpTransport::Impl::onAccepted(tcp::socket socket)
{
    error_code ec;
    // Fails when the client has already gone. Nothing has been counted yet, so returning just lets
    // the socket close.
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return;
    socket.set_option(tcp::no_delay(true), ec);
    const QHostAddress peer = toQt(remote.address());
    QString why;
    std::unique_ptr<Slot> slot = admit(peer, &why);
    if (!slot) {
        metrics.transportError();
        refusals.note(why);
        static const std::string busy = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                                        "Content-Length: 43\r\nRetry-After: 1\r\nConnection: close\r\n\r\n"
                                        "{\"message\":\"Too many connections; try later\"}";
        // Without this, a write to a refused client could block the I/O thread.
        socket.non_blocking(true, ec);
        socket.write_some(net::buffer(busy), ec); // a fresh socket's buffer takes it whole
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        return;
    }
    if (tls)
        transport::startTlsSession(*this, std::move(socket), std::move(slot), peer);
    else
        transport::startPlainSession(*this, std::move(socket), std::move(slot), peer);
}

// These connections take no Slot, so metrics can be read even when the client budget is used up.
void HttpTransport::Impl::acceptMetrics()
{
    metricsAcceptor.async_accept(net::make_strand(io), [this](error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted)
            return;
        if (!ec)
            std::make_shared<MetricsSession>(*this, std::move(socket))->run();
        acceptMetrics();
    });
}

HttpTransport::HttpTransport(const ServerOptions &options, RequestHandler &handler)
    : _impl(std::make_unique<Impl>(options, handler))
{
}

HttpTransport::~HttpTransport()
{
    // The order matters: stop() makes run() return, joining ensures no handler still uses the
    // state, and only then can the wait for the workers be final. After a failed start() the
    // thread list is empty and this still works.
    _impl->io.stop();
    for (std::thread &thread : _impl->threads)
        thread.join();
    _impl->workers.waitForDone();
}

Metrics &HttpTransport::metrics()
{
    return _impl->metrics;
}

quint16 HttpTransport::metricsPort() const
{
    error_code ec;
    return _impl->metricsAcceptor.is_open() ? _impl->metricsAcceptor.local_endpoint(ec).port() : 0;
}

quint16 HttpTransport::start()
{
    Impl &impl = *_impl;
    const ServerOptions &options = impl.options;
    impl.raiseDescriptorLimit();
    // With 8 cores this gives 16 workers and 4 I/O threads; with one core, 4 workers and 2 I/O
    // threads.
    const int cores = qMax(2, QThread::idealThreadCount());
    // Workers wait on the disk more than they compute.
    impl.workers.setMaxThreadCount(2 * cores);
    // Without a certificate tls stays null, which makes onAccepted() start plain sessions.
    if (!options.tlsCertificate.isEmpty()) {
        impl.tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        impl.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                              ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        try {
            impl.tls->use_certificate_chain_file(options.tlsCertificate.toStdString());
            impl.tls->use_private_key_file(options.tlsKey.toStdString(), ssl::context::pem);
        } catch (const std::exception &error) {
            throw NimbrelError(QStringLiteral("Cannot use the TLS certificate %1 and key %2: %3")
                                   .arg(options.tlsCertificate, options.tlsKey, QString::fromUtf8(error.what())));
        }
    }
    try {
        listen(impl.acceptor, endpointOf(options.address, options.port));
        if (!options.metricsAddress.isNull())
            listen(impl.metricsAcceptor, endpointOf(options.metricsAddress, options.metricsPort));
    } catch (const std::exception &error) {
        throw NimbrelError(QStringLiteral("Cannot listen on %1:%2: %3")
                               .arg(options.address.toString())
                               .arg(options.port)
                               .arg(QString::fromUtf8(error.what())));
    }
    // Queued before the threads start, because io.run() returns at once when there is no work.
    impl.accept();
    if (impl.metricsAcceptor.is_open())
        impl.acceptMetrics();
    for (int i = 0; i < qMax(2, cores / 2); ++i)
        impl.threads.emplace_back([&impl] { impl.io.run(); });
    return impl.acceptor.local_endpoint().port();
}
