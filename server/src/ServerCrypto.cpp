/*
 * Wraps OpenSSL calls so that callers pass and receive QByteArray. A failing random generator or
 * key derivation throws NimbrelError, so no unfilled buffer is returned as a result.
 */
#include "ServerCrypto.h"

#include "core/util/Error.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace ServerCrypto {

// The buffer starts uninitialized because RAND_bytes() overwrites all of it on success.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw NimbrelError(QStringLiteral("The random generator failed"));
    return bytes;
}

QByteArray sha256(const QByteArray &data)
{
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
           reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
}

// The result length is taken from the size of key.
QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations)
{
    QByteArray key(32, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), int(key.size()), reinterpret_cast<unsigned char *>(key.data())) != 1)
        throw NimbrelError(QStringLiteral("Password hashing failed"));
    return key;
}

// The sizes must match first, because CRYPTO_memcmp() reads the same number of bytes from both.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace ServerCrypto
