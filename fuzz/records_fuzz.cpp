// The device record decoders, and the way a loaded alert message goes back to the
// controller: decoding and encoding again gives the same bytes, and a message shown in the
// table is sent back unchanged.
#include "alertmessage.h"
#include "alertrow.h"
#include "fuzzcheck.h"
#include "recipients.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size >= AlertMessageRecord::Length) {
        const auto record = AlertMessageRecord::decode(std::span(data, size));
        FUZZ_CHECK(AlertMessageRecord::decode(record.encode()) == record);

        // Frequencies outside the list too: they show as numbers and go back as they came.
        const auto sent = AlertRow::fromRecord(record).toRecord(record.number);
        FUZZ_CHECK(sent.has_value());
        FUZZ_CHECK(*sent == record);
    }
    if (size >= RecipientRecord::Length) {
        const auto recipient = RecipientRecord::decode(std::span(data, size));
        FUZZ_CHECK(recipient.phone.size() <= 12 && !recipient.phone.contains('\0'));
        FUZZ_CHECK(RecipientRecord::decode(recipient.encode()) == recipient);
    }
    return 0;
}
