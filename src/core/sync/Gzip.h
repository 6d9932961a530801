#pragma once

#include <QByteArray>

// gzip (RFC 1952) of whole buffers, as the server's workspace fingerprint is sent.
namespace Gzip {
QByteArray compress(const QByteArray &data);
// Throws NimbrelError when data is not a complete gzip stream.
QByteArray decompress(const QByteArray &data);
} // namespace Gzip
