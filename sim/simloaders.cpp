/*
 * Simulates two firmware loaders on a byte stream. A stream passes input to takeStart() until a
 * loader starts, then to receive() while active() holds. Each returns SimExchange records that
 * pair the bytes consumed with the reply and a log note. The shared base keeps the image, the
 * start count and the idle deadline. It rewrites the output file at each start and as data
 * arrives, so the file holds what has been received so far.
 */
#include "simloaders.h"

#include "modbus.h"

#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcSimLoader, "corvalen.sim.loader")

namespace {

constexpr std::uint16_t MeterLoaderRegister = 1000;
constexpr char PageMarker = char(0xFF);
const QByteArray ResetRequest = QByteArrayLiteral("#100\r");
const QByteArray RescueRequest = QByteArrayLiteral("#100#13");
constexpr char StartOfBlock = 0x01;
constexpr char EndOfTransfer = 0x04;
constexpr char Acknowledge = 0x06;
constexpr char NegativeAcknowledge = 0x15;

} // namespace

SimFirmwareLoader::SimFirmwareLoader(std::function<std::int64_t()> now)
    : m_now(std::move(now))
{}

bool SimFirmwareLoader::active() const
{
    // Activity lapses by itself: once more than IdleMs have passed since the last byte, active()
    // turns false without any call.
    return m_active && nowMs() - m_lastByteMs <= IdleMs;
}

void SimFirmwareLoader::begin()
{
    m_active = true;
    m_received.clear();
    ++m_starts;
    // Writing the now empty image truncates the output file left by the previous upload.
    touch();
    writeOutput();
}

void SimFirmwareLoader::keep(const QByteArray &data)
{
    m_received.append(data);
}

void SimFirmwareLoader::writeOutput() const
{
    if (m_outputFile.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile file(m_outputFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_received) != m_received.size() ||
        !file.commit()) {
        qCWarning(lcSimLoader) << "cannot write" << m_outputFile << ":" << file.errorString();
    }
}

SimMeterLoader::SimMeterLoader(std::uint8_t slave, std::function<std::int64_t()> now)
    : SimFirmwareLoader(std::move(now))
    , m_startCommand(modbus::toByteArray(modbus::writeSingleRequest(slave, MeterLoaderRegister, 0)))
{}

std::optional<SimExchange> SimMeterLoader::takeStart(QByteArray &input)
{
    // The command must sit at the very start of the input; anything else is left for the Modbus
    // parser.
    if (!input.startsWith(m_startCommand))
        return std::nullopt;
    input.remove(0, m_startCommand.size());
    begin();
    m_writing = false;
    m_pages = 0;
    m_request.clear();
    m_page.clear();
    // With noPrompt the reply is empty, and the stream drops exchanges with empty replies, so
    // nothing goes back.
    return SimExchange{m_startCommand,
                       m_faults.noPrompt ? QByteArray() : QByteArrayLiteral("?????"),
                       QStringLiteral("loader started")};
}

std::vector<SimExchange> SimMeterLoader::receive(const QByteArray &bytes)
{
    touch();
    std::vector<SimExchange> answers;
    const auto answer = [&](const QByteArray &reply, const QString &note) {
        // Each answer takes all bytes gathered since the previous answer as its request.
        answers.push_back({std::exchange(m_request, {}), reply, note});
    };
    for (const char byte : bytes) {
        m_request.append(byte);
        // Before 'w', only 'i' and 'w' get answers; any other byte just gathers in m_request.
        if (!m_writing) {
            if (byte == 'i') {
                answer("VELM boot 2.1 &" + m_faults.pageSizeDigits + "\r\n",
                       QStringLiteral("loader info"));
            } else if (byte == 'w') {
                m_writing = true;
                if (m_faults.pageWithoutPlus != 1)
                    answer(QByteArrayLiteral("+"), QStringLiteral("loader ready for page 1"));
            }
            continue;
        }
        // A page starts with its marker; anything else between pages is not for the loader.
        if (m_page.isEmpty() && byte != PageMarker)
            continue;
        m_page.append(byte);
        // A page is the marker plus 128 bytes, 129 in all. The marker is cut off before the data
        // is kept.
        if (m_page.size() < 1 + PageSize)
            continue;
        keep(m_page.sliced(1));
        m_page.clear();
        ++m_pages;
        writeOutput();
        // After page n, m_pages is n. The '+' asking for page n + 1 is withheld when
        // pageWithoutPlus is n + 1, but a page that arrives anyway is still stored.
        if (m_faults.pageWithoutPlus != m_pages + 1)
            answer(QByteArrayLiteral("+"), QStringLiteral("loader took page %1").arg(m_pages));
    }
    return answers;
}

SimControllerLoader::SimControllerLoader(std::function<std::int64_t()> now)
    : SimFirmwareLoader(std::move(now))
{}

std::optional<SimExchange> SimControllerLoader::takeStart(QByteArray &input)
{
    // The reset command may appear anywhere in the input; everything up to and including it is
    // consumed.
    const qsizetype at = input.indexOf(ResetRequest);
    if (at < 0)
        return std::nullopt;
    input.remove(0, at + ResetRequest.size());
    begin();
    m_awake = false;
    m_expectedBlock = 1;
    m_block.clear();
    m_text.clear();
    return SimExchange{ResetRequest, QByteArrayLiteral("Resetting...\r\n"),
                       QStringLiteral("reset into the loader")};
}

std::vector<SimExchange> SimControllerLoader::receive(const QByteArray &bytes)
{
    touch();
    std::vector<SimExchange> answers;
    for (const char byte : bytes) {
        if (std::optional<SimExchange> answer = takeByte(byte))
            answers.push_back(*answer);
        // Once 0x04 or the rescue text ends the loader, the rest of this chunk is not looked at.
        if (!active())
            break;
    }
    return answers;
}

std::optional<SimExchange> SimControllerLoader::takeByte(char byte)
{
    if (!m_awake) {
        // Until the loader is woken, every byte except '{' is ignored.
        if (byte != '{')
            return std::nullopt;
        m_awake = true;
        QByteArray reply("{");
        if (!m_faults.noStartRequest)
            reply.append(NegativeAcknowledge);
        return SimExchange{QByteArray(1, byte), reply, QStringLiteral("loader woke up")};
    }
    if (!m_block.isEmpty()) {
        m_block.append(byte);
        // A block is 3 + 128 + 1 = 132 bytes: start, number, complement, data and sum.
        return m_block.size() == 3 + BlockSize + 1 ? checkBlock() : std::nullopt;
    }
    if (byte == StartOfBlock) {
        m_block.append(byte);
        return std::nullopt;
    }
    if (byte == EndOfTransfer) {
        writeOutput();
        end();
        return SimExchange{QByteArray(1, byte), QByteArray(1, Acknowledge),
                           QStringLiteral("loader saved %1 bytes").arg(received().size())};
    }
    m_text.append(byte);
    // Only the last seven bytes are kept, which is enough to spot "#100#13" anywhere in the text
    // between blocks.
    m_text = m_text.right(RescueRequest.size());
    if (m_text == RescueRequest) {
        end();
        qCInfo(lcSimLoader) << "controller loader left for the program";
    }
    return std::nullopt;
}

std::optional<SimExchange> SimControllerLoader::checkBlock()
{
    const QByteArray block = std::exchange(m_block, {});
    const auto number = std::uint8_t(block[1]);
    const QByteArray data = block.sliced(3, BlockSize);
    std::uint8_t sum = 0;
    for (const char byte : data)
        sum = std::uint8_t(sum + std::uint8_t(byte));
    // Block numbers wrap: block 256 carries 0 and block 257 carries 1.
    const bool good = number == std::uint8_t(m_expectedBlock % 256) &&
                      std::uint8_t(block[2]) == std::uint8_t(255 - number) &&
                      std::uint8_t(block[3 + BlockSize]) == sum;

    const int blockNumber = m_expectedBlock;
    QByteArray reply(1, good ? Acknowledge : NegativeAcknowledge);
    if (good) {
        keep(data);
        // A bad block leaves m_expectedBlock unchanged, so a resend with the same number is
        // accepted.
        ++m_expectedBlock;
    }
    // The override goes by the expected number and applies to good and bad blocks alike. A good
    // block is still kept and counted, so after a 0x15 override the sender's repeat carries the
    // old number and also gets 0x15. With no value, the answer is empty, and the stream drops it.
    if (blockNumber == m_faults.faultyBlock) {
        reply = m_faults.blockAnswer ? QByteArray(1, char(*m_faults.blockAnswer)) : QByteArray();
    }
    return SimExchange{
        block, reply,
        QStringLiteral("loader block %1 %2").arg(blockNumber).arg(good ? "good" : "bad")};
}
