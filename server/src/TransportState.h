#pragma once

// The transport's shared state and the sessions' entry points, for its own source files only.
#include "HttpTransport.h"

#include "ChannelSocket.h"
#include "ClientLimits.h"
#include "HttpError.h"
#include "Metrics.h"
#include "Multipart.h"
#include "Repository.h"
#include "RequestLog.h"
#include "UploadReceiver.h"
#include "core/util/Error.h"

#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <utility> // before Asio, whose C++20 parts use std::exchange

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using beast::error_code;

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// The state the sessions share: options, handler, pools, limits, counters.
struct HttpTransport::Impl {
    Impl(const ServerOptions &options, RequestHandler &handler)
        : options(options), handler(handler), clients(options.trustedProxies),
          addressRate(options.requestsPerSecondPerAddress)
    {
    }

    // A connection counted against the process's budget and its address's cap until destroyed.
    class Slot {
    public:
        Slot(Impl &impl, QString address, bool capped) : _impl(impl), _address(std::move(address)), _capped(capped)
        {
            _impl.metrics.connectionOpened();
        }
        ~Slot()
        {
            _impl.release(_address, _capped);
            _impl.metrics.connectionClosed();
        }

    private:
        Impl &_impl;
        QString _address;
        bool _capped;
    };
    // A session waiting for the first byte of a request, which may be closed to make room.
    class Evictable {
    public:
        virtual ~Evictable() = default;
        // Closes the connection; the caller holds the admission lock and removes it from the list.
        virtual void evict() = 0;
    };
    using IdleList = std::list<std::weak_ptr<Evictable>>;

    std::unique_ptr<Slot> admit(const QHostAddress &peer, QString *refusedWhy);
    void release(const QString &address, bool capped);
    void accept();
    void onAccepted(tcp::socket socket);
    void acceptMetrics();
    void raiseDescriptorLimit();

    ServerOptions options;
    RequestHandler &handler;
    Metrics metrics;
    ClientAddress clients;
    RateLimit addressRate;
    RefusalLog refusals;
    std::mutex admission;
    QHash<QString, int> perAddress;
    int open = 0;
    int budget = 0;
    IdleList idle;
    QThreadPool workers;
    // Declared last, so that the sessions its handlers hold end before what they use.
    net::io_context io;
    net::executor_work_guard<net::io_context::executor_type> running = net::make_work_guard(io);
    std::vector<std::thread> threads;
    std::unique_ptr<ssl::context> tls;
    tcp::acceptor acceptor{io};
    tcp::acceptor metricsAcceptor{io};
    net::steady_timer acceptPause{io};
};

namespace transport {
using Impl = HttpTransport::Impl;
// Each compiled in its own file: the session templates are large, and so built in parallel.
void startPlainSession(Impl &impl, tcp::socket socket, std::unique_ptr<Impl::Slot> slot, QHostAddress peer);
void startTlsSession(Impl &impl, tcp::socket socket, std::unique_ptr<Impl::Slot> slot, QHostAddress peer);
} // namespace transport
