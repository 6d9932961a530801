#pragma once

#include "HttpExchange.h"
#include "ServerOptions.h"

#include <QFuture>

#include <memory>
#include <optional>
#include <variant>

class ChannelPeer;
class Metrics;
class UploadReceiver;

// What the transport asks of the server about each request. judgeHead runs on an I/O thread and
// must be quick; the others run on the worker pool, so they may take long.
class RequestHandler {
public:
    // An answer now, or one that other work gives later.
    using Answer = std::variant<HttpReply, QFuture<HttpReply>>;

    virtual ~RequestHandler() = default;
    virtual HeadVerdict judgeHead(const HttpRequest &head, bool hasBody) = 0;
    virtual Answer handle(const HttpRequest &request) = 0;
    virtual QString uploadTempDir() const = 0;
    // Acts on a received upload form (the head was judged streamed).
    virtual HttpReply completeUpload(const HttpRequest &head, UploadReceiver &receiver) = 0;
    // The answer that refuses a WebSocket upgrade, or none when the channel may open.
    virtual std::optional<HttpReply> judgeChannel(const HttpRequest &request) = 0;
    // The upgrade is done; called on an I/O thread.
    virtual void channelOpened(const HttpRequest &request, std::shared_ptr<ChannelPeer> peer) = 0;
};

// HTTP/1.1 and WebSocket over TCP or TLS on Boost.Beast: a pool of I/O threads parses strictly,
// bounds heads and bodies, times out what stalls with an answer, answers pipelined requests in
// order, admits connections within the descriptors the process may open and the per-address cap,
// and runs every request's work on a worker pool so that no request waits behind another's.
class HttpTransport {
public:
    HttpTransport(const ServerOptions &options, RequestHandler &handler);
    ~HttpTransport();

    // Listens on the options' address (and the metrics address when set) and starts the I/O
    // threads. Returns the port, the chosen one for port 0. Throws NimbrelError when that fails.
    quint16 start();
    // The metrics listener's port, 0 without one.
    quint16 metricsPort() const;
    Metrics &metrics();

    // The state its sessions share, known only to them.
    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};
