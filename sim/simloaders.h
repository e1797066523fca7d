#pragma once

#include "simfaults.h"
#include "simstream.h"

#include <cstdint>
#include <functional>
#include <QByteArray>
#include <QString>

// The firmware loaders of the simulated devices. Each keeps the image it received and, when
// given a file, writes it there so it can be compared with the file that was uploaded. A
// loader left without a byte for IdleMs gives up, and its device runs its program again.
class SimFirmwareLoader : public SimLoader
{
public:
    static constexpr std::int64_t IdleMs = 10'000;

    explicit SimFirmwareLoader(std::function<std::int64_t()> now);

    bool active() const override;

    // Empty: no file.
    void setOutputFile(const QString &path) { m_outputFile = path; }
    SimLoaderFaults &faults() { return m_faults; }
    // What the loader of the last upload received.
    const QByteArray &received() const { return m_received; }
    // How often a device command started the loader.
    int starts() const { return m_starts; }

protected:
    std::int64_t nowMs() const { return m_now ? m_now() : 0; }
    void begin();
    void end() { m_active = false; }
    void touch() { m_lastByteMs = nowMs(); }
    void keep(const QByteArray &data);
    void writeOutput() const;

    SimLoaderFaults m_faults;

private:
    std::function<std::int64_t()> m_now;
    QString m_outputFile;
    QByteArray m_received;
    bool m_active = false;
    std::int64_t m_lastByteMs = 0;
    int m_starts = 0;
};

// The meter's page loader: started by a Modbus write of 0 to register 1000, it greets with
// "?????", answers "i" with its version and page size ("&128"), and after "w" asks for each
// page with "+". A page is the marker 0xFF and 128 bytes; the pages are the image.
class SimMeterLoader final : public SimFirmwareLoader
{
public:
    static constexpr int PageSize = 128;

    SimMeterLoader(std::uint8_t slave, std::function<std::int64_t()> now);

    std::optional<SimExchange> takeStart(QByteArray &input) override;
    std::vector<SimExchange> receive(const QByteArray &bytes) override;

private:
    QByteArray m_startCommand;
    bool m_writing = false;
    int m_pages = 0;
    QByteArray m_request;
    QByteArray m_page;
};

// The controller's loader on its USB port: "#100\r" to the running program resets it into
// the loader ("Resetting..."), "{" wakes the loader, which answers and asks for the file with
// 0x15. Blocks of 128 bytes (0x01, number, complement, data, sum of the data) are answered
// 0x06, or 0x15 when number, complement or sum is wrong; 0x04 ends the transfer and the
// blocks are the image. "#100#13" sends the loader back to the program.
class SimControllerLoader final : public SimFirmwareLoader
{
public:
    static constexpr int BlockSize = 128;

    explicit SimControllerLoader(std::function<std::int64_t()> now);

    std::optional<SimExchange> takeStart(QByteArray &input) override;
    std::vector<SimExchange> receive(const QByteArray &bytes) override;

private:
    std::optional<SimExchange> takeByte(char byte);
    std::optional<SimExchange> checkBlock();

    bool m_awake = false;
    int m_expectedBlock = 1;
    QByteArray m_block;
    QByteArray m_text;
};
