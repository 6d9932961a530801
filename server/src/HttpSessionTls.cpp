/*
 * Starts a session over TLS. It dereferences impl.tls, so the context must exist before the first
 * call.
 */
#include "HttpSession.h"

namespace transport {

void startTlsSession(Impl &impl, tcp::socket socket, std::unique_ptr<Impl::Slot> slot, QHostAddress peer)
{
    std::make_shared<HttpSession<TlsStream>>(impl, TlsStream(std::move(socket), *impl.tls), std::move(slot),
                                             std::move(peer))
        ->run();
}

} // namespace transport
