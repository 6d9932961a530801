/*
 * Starts a session on a bare TCP stream. The pointer made here is temporary, so run() must keep
 * its own.
 */
#include "HttpSession.h"

namespace transport {

void startPlainSession(Impl &impl, tcp::socket socket, std::unique_ptr<Impl::Slot> slot, QHostAddress peer)
{
    std::make_shared<HttpSession<beast::tcp_stream>>(impl, beast::tcp_stream(std::move(socket)), std::move(slot),
                                                     std::move(peer))
        ->run();
}

} // namespace transport
