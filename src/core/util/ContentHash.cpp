/*
 * Computes SHA-256 digests as lower-case hex through OpenSSL, piece by piece or for a whole byte
 * range, file or device. The context is made ready for input on construction and again by finish,
 * so add may follow either directly. The static helpers feed a local hash through add and finish,
 * and a failing OpenSSL step throws.
 */
#include "ContentHash.h"

#include "Error.h"
#include "LazyLibrary.h"

#include <QDir>
#include <QFile>

#include <openssl/evp.h>

namespace {
LazyLibrary &libcrypto()
{
    static LazyLibrary library(NIMBREL_LAZY_CRYPTO);
    return library;
}

[[noreturn]] void digestFailed()
{
    throw NimbrelError(QStringLiteral("The SHA-256 digest failed"));
}
} // namespace

struct ContentHash::Context {
    EVP_MD_CTX *ctx = nullptr;

    Context() : ctx(NIMBREL_LAZY(libcrypto(), EVP_MD_CTX_new)())
    {
        if (!ctx)
            digestFailed();
        restart();
    }
    ~Context() { NIMBREL_LAZY(libcrypto(), EVP_MD_CTX_free)(ctx); }
    void restart()
    {
        if (NIMBREL_LAZY(libcrypto(), EVP_DigestInit_ex)(ctx, NIMBREL_LAZY(libcrypto(), EVP_sha256)(), nullptr) != 1)
            digestFailed();
    }
};

ContentHash::ContentHash() : _context(std::make_unique<Context>()) {}
// Defined here because unique_ptr needs the complete Context to delete it, and the header only
// declares that type. A moved-from hash has no context and must be assigned again before add or
// finish.
ContentHash::~ContentHash() = default;
ContentHash::ContentHash(ContentHash &&) noexcept = default;
ContentHash &ContentHash::operator=(ContentHash &&) noexcept = default;

void ContentHash::add(QByteArrayView bytes)
{
    if (!bytes.isEmpty() &&
        NIMBREL_LAZY(libcrypto(), EVP_DigestUpdate)(_context->ctx, bytes.data(), size_t(bytes.size())) != 1)
        digestFailed();
}

QString ContentHash::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (NIMBREL_LAZY(libcrypto(), EVP_DigestFinal_ex)(_context->ctx, digest, &length) != 1)
        digestFailed();
    // A finalized context accepts no more data until it is initialized again.
    _context->restart();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString ContentHash::of(QByteArrayView bytes)
{
    ContentHash hash;
    hash.add(bytes);
    return hash.finish();
}

QString ContentHash::ofFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw NimbrelError(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return ofDevice(file, QDir::toNativeSeparators(path));
}

QString ContentHash::ofDevice(QIODevice &device, const QString &name)
{
    ContentHash hash;
    // Memory use stays at 1 MiB whatever the file size. The block needs no clearing, since only
    // the bytes just read are hashed.
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = device.read(block.data(), block.size());
        if (read < 0)
            throw NimbrelError(QStringLiteral("Cannot read %1: %2").arg(name, device.errorString()));
        if (read == 0)
            break;
        hash.add(QByteArrayView(block.constData(), read));
    }
    return hash.finish();
}

bool ContentHash::isDigest(const QString &text)
{
    if (text.size() != 64)
        return false;
    // Upper-case digits are refused because finish writes lower case and versions are compared as
    // text.
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}
