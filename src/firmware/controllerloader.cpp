/*
 * Runs a firmware upload to the controller's loader as a stage machine. start clears the memo and
 * sends the reset request. Each later proceed call handles what arrived during the previous step's
 * wait and returns the next step: bytes to write, the wait in milliseconds before the next call,
 * and for block answers a test that can end the wait early. m_stage records which check comes
 * next, m_rx gathers received bytes across polls, and m_attempts counts retries for whichever
 * stage is current. The run ends only through finish, after the end-of-transfer byte, the rescue
 * request, or a give-up.
 */
#include "controllerloader.h"

namespace {

const QByteArray ResetRequest = QByteArrayLiteral("#100\r");
const QByteArray ResetAnswer = QByteArrayLiteral("Resetting...");
const QByteArray WakeUp = QByteArrayLiteral("{");
const QByteArray RescueRequest = QByteArrayLiteral("#100#13");
constexpr char StartOfBlock = 0x01;
constexpr char EndOfTransfer = 0x04;
constexpr char Acknowledge = 0x06;
constexpr char StartRequest = 0x15;
constexpr char Fill = 0x1A;

// Waits are in milliseconds.
constexpr std::uint32_t ResetWait = 100;
constexpr std::uint32_t SettleWait = 10;
constexpr std::uint32_t WakeUpWait = 100;
constexpr std::uint32_t StartPollWait = 100;
constexpr std::uint32_t AnswerPollWait = 10;
constexpr std::uint32_t SavingWait = 3000;
constexpr std::uint32_t RescueWait = 200;
// Without the loader's start request the upload goes ahead only for files longer than this.
constexpr qsizetype UnrequestedUploadMinimum = 10;

// A poll for the block's answer ends as soon as the acknowledgement is in; any other answer
// is taken when the poll is over.
bool acknowledged(const QByteArray &arrived)
{
    return arrived.startsWith(Acknowledge);
}

} // namespace

ControllerLoaderDialogue::ControllerLoaderDialogue(const QByteArray &image, const QString &portName,
                                                   const QString &fileName)
    : m_filled(filledImage(image))
    , m_imageSize(image.size())
    , m_portName(portName)
    , m_fileName(fileName)
{}

QByteArray ControllerLoaderDialogue::filledImage(const QByteArray &image)
{
    QByteArray filled = image;
    // Example: 300 bytes leave 300 % 128 = 44, so 84 fill bytes make 384, three blocks; 256 bytes
    // leave 0, so a whole 128-byte block of fill is added, also giving 384.
    filled.append(BlockSize - image.size() % BlockSize, Fill);
    return filled;
}

QByteArray ControllerLoaderDialogue::block(int n) const
{
    // Block numbers wrap on the wire, so block 256 goes out as 0 and block 257 as 1.
    const auto number = std::uint8_t(n % 256);
    QByteArray bytes;
    bytes.reserve(BlockSize + 4);
    bytes.append(StartOfBlock);
    bytes.append(char(number));
    bytes.append(char(255 - number));
    // Blocks count from 1, so block 1 takes bytes 0 to 127 of the filled image.
    const QByteArray data = m_filled.mid(qsizetype(n - 1) * BlockSize, BlockSize);
    std::uint8_t sum = 0;
    // The check byte is the data's sum modulo 256, kept in 8 bits on every addition; the header
    // bytes are not part of it.
    for (const char byte : data)
        sum = std::uint8_t(sum + std::uint8_t(byte));
    bytes.append(data);
    bytes.append(char(sum));
    return bytes;
}

LoaderStep ControllerLoaderDialogue::start()
{
    m_memo.clear();
    m_memo.addLine(QStringLiteral("Sending RESET request to communication port... ") + m_portName);
    m_attempts = 0;
    return sendReset();
}

LoaderStep ControllerLoaderDialogue::proceed()
{
    switch (m_stage) {
    case Stage::ResetSent:
        // The reset answer gets a second wait of the same length before it is judged, so a slow
        // reply is still caught.
        m_rx += takeReceived();
        m_stage = Stage::ResetRead;
        return {{}, ResetWait};
    case Stage::ResetRead:
        return checkReset();
    case Stage::Settling:
        return showResetDone();
    case Stage::WakeUpSent:
        return checkWakeUp();
    case Stage::StartPolled:
        return checkStart();
    case Stage::BeforeFirstBlock:
        m_block = 1;
        return sendBlock();
    case Stage::AwaitingAnswer:
        return checkAnswer();
    case Stage::Saving:
        m_memo.addLine(QString());
        m_memo.addLine(QString());
        m_memo.addLine(QStringLiteral("Firmware updated"));
        finish(true);
        return {};
    case Stage::Rescuing:
        finish(false);
        return {RescueRequest, 0};
    }
    return {};
}

LoaderStep ControllerLoaderDialogue::sendReset()
{
    ++m_attempts;
    m_stage = Stage::ResetSent;
    return {ResetRequest, ResetWait};
}

LoaderStep ControllerLoaderDialogue::checkReset()
{
    m_memo.append(QStringLiteral("."));
    // A controller that never confirms is taken to be in its loader already.
    if (!m_rx.startsWith(ResetAnswer) && m_attempts < ResetAttempts)
        return sendReset();
    m_rx.clear();
    m_stage = Stage::Settling;
    return {{}, SettleWait};
}

LoaderStep ControllerLoaderDialogue::showResetDone()
{
    m_memo.clear();
    m_memo.addLine(QStringLiteral("Device resetted"));
    m_memo.addLine(QStringLiteral("Used file - ") + m_fileName);
    m_memo.addLine(QString());
    m_memo.addLine(QStringLiteral(
        "On DOVIK controller: Please push and hold 1 and 5 Key together on DOVIK.."));
    m_memo.addLine(
        QStringLiteral("On KESTO controller: Turn off KESTO controler and turn on again..."));
    // Later memo updates build on this text, so the progress dots and byte counts do not pile up
    // under it.
    m_baseText = m_memo.text();
    m_attempts = 0;
    return sendWakeUp();
}

LoaderStep ControllerLoaderDialogue::sendWakeUp()
{
    ++m_attempts;
    m_stage = Stage::WakeUpSent;
    return {WakeUp, WakeUpWait};
}

LoaderStep ControllerLoaderDialogue::checkWakeUp()
{
    m_rx += takeReceived();
    m_memo.append(QStringLiteral("."));
    // Any byte at all counts as the loader waking; which byte it is gets sorted out while polling
    // for the start request.
    if (!m_rx.isEmpty()) {
        m_attempts = 0;
        return pollStart();
    }
    if (m_attempts < WakeUpAttempts)
        return sendWakeUp();
    m_memo.addLine(QString());
    m_memo.addLine(QStringLiteral("The controller's loader did not answer within a minute. Check "
                                  "that the controller is on the USB port %1, then try again.")
                       .arg(m_portName));
    qCWarning(lcFirmware) << "controller loader did not wake up";
    finish(false);
    return {};
}

LoaderStep ControllerLoaderDialogue::pollStart()
{
    ++m_attempts;
    m_rx += takeReceived();
    m_stage = Stage::StartPolled;
    return {{}, StartPollWait};
}

LoaderStep ControllerLoaderDialogue::checkStart()
{
    // The start request may follow one other byte, the loader's answer to the wake-up.
    if (!m_rx.isEmpty()) {
        // Example: a received "{\x15" is accepted because 0x15 is at index 1; anything else is
        // dropped and the next poll starts clean.
        m_startSeen = m_rx[0] == StartRequest || (m_rx.size() > 1 && m_rx[1] == StartRequest);
        if (!m_startSeen)
            m_rx.clear();
    }
    m_memo.append(QStringLiteral("."));
    // Up to ten polls of 100 ms, about a second, are spent looking for the start request.
    if (!m_startSeen && m_attempts < StartPolls)
        return pollStart();

    m_memo.append(QStringLiteral("OK"));
    if (!m_startSeen && m_imageSize <= UnrequestedUploadMinimum) {
        m_memo.addLine(QString());
        m_memo.addLine(QStringLiteral("The controller's loader did not ask for the file."));
        finish(false);
        return {};
    }
    m_rx.clear();
    // The progress range is set to the image's own length, not the filled length; the window reads
    // this to tell whether any writing began.
    m_progress = {0, int(m_imageSize), 0};
    m_stage = Stage::BeforeFirstBlock;
    return {{}, SettleWait};
}

LoaderStep ControllerLoaderDialogue::sendBlock()
{
    if (m_block > blockCount())
        return saveAndEnd();
    // Example: for block 3 of a 300-byte image the value is min(384, 300) = 300, so fill bytes
    // never push it past the maximum.
    m_progress.value = int(std::min<qsizetype>(qsizetype(m_block) * BlockSize, m_imageSize));
    m_memo.setText(m_baseText + QStringLiteral("\r\rWrite: %1 bytes").arg(m_block * BlockSize));
    m_rx.clear();
    m_attempts = 0;
    m_stage = Stage::AwaitingAnswer;
    return {block(m_block), AnswerPollWait, acknowledged};
}

LoaderStep ControllerLoaderDialogue::checkAnswer()
{
    ++m_attempts;
    m_rx += takeReceived();
    // Up to ten 10 ms polls wait for a first byte; a poll that ends early on the acknowledgement
    // comes back here at once.
    if (m_rx.isEmpty() && m_attempts < AnswerPolls)
        return {{}, AnswerPollWait, acknowledged};
    // An empty reply is shown as answer 0 and treated like a wrong answer.
    const std::uint8_t answer = m_rx.isEmpty() ? 0 : std::uint8_t(m_rx[0]);
    if (answer == Acknowledge) {
        // Only an acknowledgement moves on; when m_block passes blockCount, sendBlock switches to
        // the end of transfer.
        ++m_block;
        return sendBlock();
    }
    // A block is never sent twice: the loader's rescue mode takes over from here.
    m_memo.clear();
    m_memo.addLine(
        QStringLiteral("%1 %2 %3 CRC ERROR").arg(m_block % 256).arg(m_block).arg(answer));
    m_memo.addLine(QStringLiteral(
        "\rThere is problem with Device firmware upload. Please use \"Rescue mode\" check "
        "option, than push Update button and push Reset switch on device to optional rescue "
        "upload process."));
    qCWarning(lcFirmware) << "controller answered block" << m_block << "with" << answer;
    // After the rescue wait, proceed sends the rescue request and ends the run as failed.
    m_stage = Stage::Rescuing;
    return {{}, RescueWait};
}

LoaderStep ControllerLoaderDialogue::saveAndEnd()
{
    m_memo.clear();
    m_memo.addLine(QStringLiteral("Saving configuration..."));
    m_stage = Stage::Saving;
    // The next proceed call, after three seconds, reports success without checking for any reply.
    return {QByteArray(1, EndOfTransfer), SavingWait};
}

// Called from outside the stage machine, for example when the port closes, so the memo explains
// why the run ended.
void ControllerLoaderDialogue::abandon(const QString &reason)
{
    m_memo.addLine(QString());
    m_memo.addLine(reason);
    qCWarning(lcFirmware) << "controller upload failed:" << reason;
    finish(false);
}
