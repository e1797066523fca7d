// The messages.conf reader: any text is read without harm, line by line, and the lines it
// reads whole are written back to a text that reads the same.
#include "alertrow.h"
#include "fuzzcheck.h"
#include "messagesfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr qsizetype MaxLines = 21;
    const QByteArrayView bytes(data, qsizetype(size));
    const auto lines = messagesfile::decode(bytes, MaxLines, AlertRow::ColumnCount);
    FUZZ_CHECK(lines.size() <= MaxLines);

    QList<QStringList> whole;
    qsizetype previous = 0;
    for (const messagesfile::Line &line : lines) {
        FUZZ_CHECK(line.number > previous);
        previous = line.number;
        if (!line.fields)
            continue;
        FUZZ_CHECK(line.fields->size() == AlertRow::ColumnCount);
        whole.append(*line.fields);

        const AlertRow row = AlertRow::fromFields(*line.fields);
        FUZZ_CHECK(AlertRow::fromFields(row.fields()) == row);
        if (row.isComplete())
            (void)row.toRecord(1);
    }

    const auto again =
        messagesfile::decode(messagesfile::encode(whole), MaxLines, AlertRow::ColumnCount);
    FUZZ_CHECK(again.size() == whole.size());
    for (qsizetype i = 0; i < again.size(); ++i)
        FUZZ_CHECK(again[i].fields == whole[i]);
    return 0;
}
