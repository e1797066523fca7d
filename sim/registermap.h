#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <QByteArray>
#include <vector>

// The holding registers one simulated slave answers, and the replies it gives: readable
// ranges whose bytes are made on demand, function-16 blocks with the payload length the
// device expects (it is not derived from the register count), and function-6 registers.
class RegisterMap
{
public:
    // The 2 × count bytes of a readable range, each register high byte first.
    using Reader = std::function<QByteArray()>;
    // False rejects the value (the device answers "illegal data value").
    using BlockWriter = std::function<bool(const QByteArray &payload)>;
    using SingleWriter = std::function<bool(std::uint16_t reg, std::uint16_t value)>;

    void addReadable(std::uint16_t first, std::uint16_t count, Reader read);
    void addBlockWrite(std::uint16_t first, std::uint16_t count, int payloadLength,
                       BlockWriter write);
    void addSingleWrites(std::uint16_t first, std::uint16_t last, SingleWriter write);
    // A block the device keeps as bytes: read as `count` registers, and written by function 16
    // with `payloadLength` bytes that replace its start. `storage` must outlive the map.
    void addStoredBlock(std::uint16_t first, std::uint16_t count, int payloadLength,
                        QByteArray *storage);

    // Payload length of a function-16 request to a known block.
    std::optional<int> blockPayloadLength(std::uint16_t first, std::uint16_t count) const;

    // The data bytes a read of `count` registers from `first` returns; nothing when the
    // range is not readable as a whole.
    std::optional<QByteArray> read(std::uint16_t first, std::uint16_t count) const;

    // The reply frame, checksum included, to a complete request whose checksum was checked.
    QByteArray reply(const QByteArray &request);

    static void appendWord(QByteArray &bytes, std::uint16_t value);
    // `value` × `scale`, rounded, as a register (negative values in two's complement).
    static std::uint16_t fixedPoint(double value, int scale);
    // IEEE-754 single precision, high half first, each half high byte first.
    static void appendFloat(QByteArray &bytes, float value);

private:
    struct Readable
    {
        std::uint16_t first;
        std::uint16_t count;
        Reader read;
    };
    struct Block
    {
        std::uint16_t first;
        std::uint16_t count;
        int payloadLength;
        BlockWriter write;
    };
    struct Singles
    {
        std::uint16_t first;
        std::uint16_t last;
        SingleWriter write;
    };

    QByteArray readReply(const QByteArray &request) const;
    QByteArray singleWriteReply(const QByteArray &request);
    QByteArray blockWriteReply(const QByteArray &request);

    std::vector<Readable> m_readables;
    std::vector<Block> m_blocks;
    std::vector<Singles> m_singles;
};
