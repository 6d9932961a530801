// One libFuzzer program: the build names the reader it runs (NIMBREL_FUZZ_READER).
#include "FuzzReaders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const auto read = FuzzReaders::byName(QStringLiteral(NIMBREL_FUZZ_READER)).read;
    read(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
