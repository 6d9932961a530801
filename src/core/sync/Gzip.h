#pragma once

#include <QByteArray>

// gzip (RFC 1952) of whole buffers, as the server's workspace fingerprint is sent.
namespace Gzip {
QByteArray compress(const QByteArray &data);
// The most a text from outside may inflate to: a fingerprint of about a million entries.
inline constexpr qsizetype kMaxInflatedSize = 128 * 1024 * 1024;
// Throws NimbrelError when data is not a complete gzip stream or inflates to more than maxSize
// bytes.
QByteArray decompress(const QByteArray &data, qsizetype maxSize = kMaxInflatedSize);
} // namespace Gzip
