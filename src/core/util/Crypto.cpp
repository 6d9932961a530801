/*
 * Provides AES-256 in counter mode and PKCS#7 padding as independent steps on byte arrays. Counter
 * mode combines the data with a key stream, so the same call encrypts and decrypts, and the output
 * is as long as the input. Wrong sizes, malformed padding and OpenSSL failures all throw.
 */
#include "Crypto.h"

#include "Error.h"
#include "LazyLibrary.h"

#include <openssl/evp.h>
#include <memory>

namespace Crypto {

namespace {
LazyLibrary &libcrypto()
{
    static LazyLibrary library(NIMBREL_LAZY_CRYPTO);
    return library;
}
} // namespace

QByteArray aes256Ctr(const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    if (key.size() != 32)
        throw NimbrelError(QStringLiteral("Key length must be 32 bytes, not %1").arg(key.size()));
    if (iv.size() > 16)
        throw NimbrelError(QStringLiteral("IV length must be at most 16 bytes, not %1").arg(iv.size()));
    // OpenSSL reads a full 16-byte counter block, so a shorter iv is filled up with zero bytes at
    // its end: 12 bytes get four more.
    QByteArray counter = iv;
    counter.append(QByteArray(16 - iv.size(), '\0'));

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(NIMBREL_LAZY(libcrypto(), EVP_CIPHER_CTX_new)(),
                                                                        NIMBREL_LAZY(libcrypto(), EVP_CIPHER_CTX_free));
    QByteArray out(data.size() + 16, '\0');
    int written = 0;
    int finalWritten = 0;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *counterBytes = reinterpret_cast<const unsigned char *>(counter.constData());
    // The order matters: the null test comes first, and each step runs only if the one before
    // succeeded.
    if (!ctx ||
        NIMBREL_LAZY(libcrypto(), EVP_EncryptInit_ex)(ctx.get(), NIMBREL_LAZY(libcrypto(), EVP_aes_256_ctr)(), nullptr,
                                                      keyBytes, counterBytes) != 1 ||
        NIMBREL_LAZY(libcrypto(), EVP_EncryptUpdate)(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                                                     reinterpret_cast<const unsigned char *>(data.constData()),
                                                     int(data.size())) != 1 ||
        NIMBREL_LAZY(libcrypto(), EVP_EncryptFinal_ex)(
            ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &finalWritten) != 1)
        throw NimbrelError(QStringLiteral("AES cipher failure"));
    out.truncate(written + finalWritten);
    return out;
}

QByteArray pkcs7Pad(const QByteArray &data)
{
    // Gives 1 to 16, never 0: 13 bytes get three bytes of value 3, and 16 bytes get a whole extra
    // block, so there is always a last byte to tell the length.
    const int padding = 16 - int(data.size() % 16);
    return data + QByteArray(padding, char(padding));
}

QByteArray pkcs7Unpad(const QByteArray &data)
{
    // Empty input yields 0 and is refused below, as padded data has at least one block.
    const int padding = data.isEmpty() ? 0 : static_cast<unsigned char>(data.back());
    if (data.size() % 16 != 0 || padding < 1 || padding > 16 || padding > data.size())
        throw NimbrelError(QStringLiteral("Invalid or corrupted pad block"));
    // A block ending in 2, 3 claims three padding bytes, but the 2 among them makes it fail.
    for (qsizetype i = data.size() - padding; i < data.size(); ++i)
        if (static_cast<unsigned char>(data[i]) != padding)
            throw NimbrelError(QStringLiteral("Invalid or corrupted pad block"));
    return data.left(data.size() - padding);
}

} // namespace Crypto
