#pragma once

#include <QByteArray>

// The few cryptographic steps of the server, all from OpenSSL.
namespace ServerCrypto {

// Cryptographically strong random bytes; throws NimbrelError if the generator fails.
QByteArray randomBytes(int count);
QByteArray sha256(const QByteArray &data);
// PBKDF2-HMAC-SHA256 with a 32-byte result.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations);
// Compares without an early exit, so timing does not tell where two secrets differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace ServerCrypto
