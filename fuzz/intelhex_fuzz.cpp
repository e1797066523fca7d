// The Intel HEX reader: any text is read without harm, a file it takes gives an image within
// the limit, and padding keeps the image and fills whole pages.
#include "fuzzcheck.h"
#include "intelhex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const HexFile file = readIntelHex(text);
    if (!file.ok()) {
        FUZZ_CHECK(file.errorLine >= 0);
        return 0;
    }
    FUZZ_CHECK(!file.image.isEmpty() && file.image.size() <= MeterImageLimit);
    const int pageSize = 128;
    const QByteArray pages = padToPages(file.image, pageSize);
    FUZZ_CHECK(pages.size() % pageSize == 0 && pages.size() - file.image.size() < pageSize);
    FUZZ_CHECK(pages.startsWith(file.image));
    return 0;
}
