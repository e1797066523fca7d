/*
 * Drives the meter's page loader as a state machine. start() sends the Modbus switch request. Each
 * proceed() call, fed the bytes received during the previous wait, advances m_stage through the
 * greeting, "u", "i" and "w", then alternates between waiting for "+" and sending a marker byte
 * with one page. A failure found before "w" is kept in m_failure and reported only once "w" has
 * been sent. fail() replaces the memo with ErrorText and the reason, then finishes the dialogue as
 * failed.
 */
#include "meterloader.h"

#include "intelhex.h"
#include "linkstate.h"
#include "modbus.h"

#include <algorithm>

namespace {

constexpr std::uint16_t LoaderRegister = 1000;
constexpr std::uint32_t SwitchWait = LanReplyWait;
constexpr std::uint32_t GreetingWait = 1800;
constexpr std::uint32_t CommandWait = 300;
constexpr std::uint32_t MarkerWait = 5;
// The loader may take RetryCount rounds of 65535 polls 1 ms apart to ask for a page.
constexpr std::uint32_t PlusWaitMs = 65535u * RetryCount;
const QByteArray Greeting = QByteArrayLiteral("?????");
const QByteArray Ready = QByteArrayLiteral("+");
constexpr char PageMarker = char(0xFF);

// Any byte at all ends a wait for "+"; checkPlus then decides whether it was a single "+".
bool answerArrived(const QByteArray &arrived)
{
    return !arrived.isEmpty();
}

const QString ErrorText = QStringLiteral("Error during write program into VELM memory.\r\n"
                                         "Please reset target processor and try again.");

} // namespace

// m_pages is padded to whole 128-byte pages, but m_rows counts the unpadded image. Example: a
// 300-byte image gives 384 bytes in 3 pages and (300 + 15) / 16 = 19 rows.
MeterLoaderDialogue::MeterLoaderDialogue(const QByteArray &image, std::uint8_t slave)
    : m_pages(padToPages(image, PageSize))
    , m_slave(slave)
    , m_rows(int((image.size() + RowSize - 1) / RowSize))
{}

LoaderStep MeterLoaderDialogue::start()
{
    m_stage = Stage::Switching;
    return {modbus::toByteArray(modbus::writeSingleRequest(m_slave, LoaderRegister, 0)),
            SwitchWait};
}

LoaderStep MeterLoaderDialogue::proceed()
{
    switch (m_stage) {
    case Stage::Switching:
        // This stage writes nothing; it only waits GreetingWait for the loader's greeting.
        m_memo.setText(QStringLiteral("Updating firmware..."));
        m_stage = Stage::Greeting;
        return {{}, GreetingWait};
    case Stage::Greeting:
        return checkGreeting();
    case Stage::Unlocking:
        m_stage = Stage::Asking;
        return {QByteArrayLiteral("i"), CommandWait};
    case Stage::Asking:
        return checkPageSize();
    case Stage::StartingWrite:
        // m_failure was set while checking the greeting or the page size; "w" has gone out since,
        // so the failure is reported now.
        if (!m_failure.isEmpty()) {
            fail(m_failure);
            return {};
        }
        // The loader asks for the first page at once; the pause after "w" holds its "+".
        startPlusWait();
        // 0 leaves the plus budget whole, because the CommandWait pause after "w" is not counted
        // against it.
        return checkPlus(0);
    case Stage::AwaitingPlus:
        // The last wait may have ended early when bytes arrived, so only the time it really took
        // comes off the budget.
        return checkPlus(waitedMs());
    case Stage::Marked:
        return sendPage();
    }
    return {};
}

LoaderStep MeterLoaderDialogue::checkGreeting()
{
    // This takes everything not yet read, including bytes from earlier waits that no step took.
    const QByteArray greeting = takeReceived();
    if (!greeting.startsWith(Greeting)) {
        m_failure = greeting.isEmpty()
                        ? QStringLiteral("The meter's loader did not answer.")
                        : QStringLiteral("The meter's loader did not greet with \"?????\".");
        // The loader is told to write all the same, as it may be waiting for it.
        return startWrite();
    }
    m_stage = Stage::Unlocking;
    return {QByteArrayLiteral("u"), CommandWait};
}

LoaderStep MeterLoaderDialogue::checkPageSize()
{
    const QByteArray answer = takeReceived();
    const qsizetype mark = answer.indexOf('&');
    // Takes the three characters after the first '&'; "...&128" gives "128".
    const QByteArray digits = mark < 0 ? QByteArray() : answer.mid(mark + 1, 3);
    m_memo.addLine(QStringLiteral("Page Size: ") + QString::fromLatin1(digits));
    bool isNumber = false;
    const int pageSize = QString::fromLatin1(digits).toInt(&isNumber);
    // The size check rejects short answers such as "&12", even though they parse as numbers.
    if (!isNumber || digits.size() != 3) {
        m_failure = QStringLiteral("The meter's loader did not tell its page size.");
    } else if (pageSize != PageSize) {
        m_failure = QStringLiteral("The meter's loader writes pages of %1 bytes; this program "
                                   "sends pages of %2 bytes.")
                        .arg(pageSize)
                        .arg(PageSize);
    }
    return startWrite();
}

LoaderStep MeterLoaderDialogue::startWrite()
{
    // Progress restarts at row 1 of m_rows each time "w" is sent, including after an earlier
    // failure.
    m_progress = {1, m_rows, 1};
    m_stage = Stage::StartingWrite;
    return {QByteArrayLiteral("w"), CommandWait};
}

void MeterLoaderDialogue::startPlusWait()
{
    m_plusWaitLeftMs = PlusWaitMs;
    m_stage = Stage::AwaitingPlus;
}

LoaderStep MeterLoaderDialogue::checkPlus(std::uint32_t waited)
{
    // Only a read of a single "+" means the loader is ready; two at once do not.
    if (takeReceived() == Ready) {
        m_stage = Stage::Marked;
        return {QByteArray(1, PageMarker), MarkerWait};
    }
    // Subtracts without going below 0. Example: with 1000 ms left and a wait of 1200 ms the budget
    // becomes 0, and the upload fails.
    m_plusWaitLeftMs -= std::min(waited, m_plusWaitLeftMs);
    if (m_plusWaitLeftMs > 0)
        return {{}, m_plusWaitLeftMs, answerArrived};
    fail(QStringLiteral("The meter's loader did not ask for page %1 of %2.")
             .arg(m_page + 1)
             .arg(pageCount()));
    return {};
}

LoaderStep MeterLoaderDialogue::sendPage()
{
    // Takes page m_page before it is counted as sent.
    const QByteArray page = m_pages.mid(qsizetype(m_page) * PageSize, PageSize);
    ++m_page;
    // After the last page the dialogue finishes with that page still in the step; the caller
    // writes it and does not wait.
    if (m_page == pageCount()) {
        m_memo.setText(QStringLiteral("Firmware has been succesfully updated."));
        m_progress.value = m_progress.maximum;
        finish(true);
        return {page, 0};
    }
    // Example: after page 2 of 3 the value is 2 * 8 + 1 = 17 of 19 rows.
    m_progress.value = m_page * (PageSize / RowSize) + 1;
    startPlusWait();
    return {page, m_plusWaitLeftMs, answerArrived};
}

void MeterLoaderDialogue::abandon(const QString &reason)
{
    fail(reason);
}

// Replaces, rather than extends, whatever the memo held, then logs the reason.
void MeterLoaderDialogue::fail(const QString &reason)
{
    m_memo.setText(ErrorText);
    m_memo.addLine(reason);
    qCWarning(lcFirmware) << "meter upload failed:" << reason;
    finish(false);
}
