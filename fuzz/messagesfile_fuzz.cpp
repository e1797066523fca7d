// The messages.conf reader: any text is read without harm, and what it reads is written
// back to a text that reads the same.
#include "alertrow.h"
#include "fuzzcheck.h"
#include "messagesfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const auto lines = messagesfile::decode(bytes, 21);
    if (!lines)
        return 0;
    FUZZ_CHECK(lines->size() <= 21);
    const auto again = messagesfile::decode(messagesfile::encode(*lines), 21);
    FUZZ_CHECK(again && *again == *lines);

    for (const QStringList &line : *lines) {
        const AlertRow row = AlertRow::fromFields(line);
        FUZZ_CHECK(AlertRow::fromFields(row.fields()) == row);
        if (row.isComplete())
            (void)row.toRecord(1);
    }
    return 0;
}
