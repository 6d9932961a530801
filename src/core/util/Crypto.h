#pragma once

#include <QByteArray>

namespace Crypto {
// AES-256 in counter mode over data of any length; enciphering and deciphering are the same
// operation. The first counter block is the IV padded with zero bytes to 16 bytes, then counts
// up as one 128-bit big-endian number. Throws NimbrelError on a bad key or cipher failure.
QByteArray aes256Ctr(const QByteArray &key, const QByteArray &iv, const QByteArray &data);

// PKCS#7 to a multiple of 16 bytes: always 1 to 16 bytes added.
QByteArray pkcs7Pad(const QByteArray &data);
// Throws NimbrelError("Invalid or corrupted pad block") when the padding is wrong.
QByteArray pkcs7Unpad(const QByteArray &data);
}
