/*
 * Converts whole buffers to and from gzip with zlib. Compression reserves the worst-case size and
 * runs in one call, while decompression cannot know its result's size and grows it block by block
 * up to a limit. Both end the zlib stream before they report bad data as a NimbrelError.
 */
#include "Gzip.h"

#include "core/util/Error.h"

#include <zlib.h>

namespace Gzip {

namespace {
constexpr int gzipWindowBits = 15 + 16; // 15-bit window, gzip header and trailer
constexpr int blockSize = 64 * 1024;
} // namespace

QByteArray compress(const QByteArray &data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw NimbrelError(QStringLiteral("Cannot start gzip compression"));
    QByteArray out;
    // deflateBound gives an upper limit for this stream's settings, so it must follow
    // deflateInit2. With that much room a single Z_FINISH call can complete the stream.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw NimbrelError(QStringLiteral("gzip compression failed"));
    out.truncate(written);
    return out;
}

QByteArray decompress(const QByteArray &data, qsizetype maxSize)
{
    z_stream stream{};
    if (inflateInit2(&stream, gzipWindowBits) != Z_OK)
        throw NimbrelError(QStringLiteral("Cannot start gzip decompression"));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    int result = Z_OK;
    // One byte past the limit tells a stream that ends exactly there from a longer one.
    while (result == Z_OK && out.size() <= maxSize) {
        const qsizetype before = out.size();
        // With maxSize 100000 the first block is 65536 bytes and the second 34465, so the output
        // stops at 100001 at most.
        const qsizetype block = qMin<qsizetype>(blockSize, maxSize + 1 - before);
        out.resize(before + block);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        stream.avail_out = uInt(block);
        result = inflate(&stream, Z_NO_FLUSH);
        // Cuts off the unused part of the block, which keeps out.size() equal to the bytes really
        // inflated.
        out.truncate(before + (block - qsizetype(stream.avail_out)));
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break; // input ended before the stream did
    }
    const QString message = stream.msg ? QString::fromUtf8(stream.msg) : QString();
    inflateEnd(&stream);
    // Tested before the result: a stream stopped at the limit usually has not reached its end
    // either and would be reported as incomplete.
    if (out.size() > maxSize)
        throw NimbrelError(QStringLiteral("gzip data inflates to more than %1 bytes").arg(maxSize));
    if (result != Z_STREAM_END)
        throw NimbrelError(message.isEmpty() ? QStringLiteral("Data is not a complete gzip stream")
                                             : QStringLiteral("Invalid gzip data: %1").arg(message));
    return out;
}

} // namespace Gzip
