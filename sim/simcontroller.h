#pragma once

#include "registermap.h"
#include "simdeviceclock.h"
#include "simloaders.h"
#include "simmeter.h"
#include "simstream.h"

#include <array>
#include <cstdint>
#include <optional>
#include <QByteArray>

// The controller, Modbus slave 3: the programmes of its outputs 7 to 14, its alert messages,
// first message recipient, network settings, clock, calibration, 0-10 V mode and language.
// On its TCP port it also answers slave 2 for the measurement block, which carries the
// meter's values next to its own, and for the meter's output records; it shares the meter
// it is given, with that meter's time and water.
class SimController
{
public:
    static constexpr std::uint8_t Slave = 3;
    static constexpr std::int32_t UsbBaud = 115200;
    static constexpr int FirstOutput = 7;
    static constexpr int OutputCount = 8;
    static constexpr int AlertCount = 20;
    static constexpr int RecordLength = 20;

    explicit SimController(SimMeter &meter);
    SimController(const SimController &) = delete;
    SimController &operator=(const SimController &) = delete;

    // One TCP connection: slave 3, and slave 2 for the measurement block and the meter's
    // output records.
    SimStream tcpStream();
    // The USB serial port: slave 3, and the firmware loader.
    SimStream usbStream();
    SimControllerLoader &loader() { return m_loader; }

    std::array<bool, OutputCount> outputStates() const;

    void setClock(const QDateTime &dateTime);

    // What a read of `count` registers of slave 3 from `first` returns, without the frame:
    // records, alert messages, network settings, status block and so on.
    std::optional<QByteArray> read(std::uint16_t first, std::uint16_t count) const;
    // Registers 6100 to 6126.
    QByteArray measurementBlock() const;

    // Commands that change nothing that can be read: sample sounds (register 2000), resets
    // (999) and notices of a coming disconnect (2992).
    int samplesPlayed() const { return m_samplesPlayed; }
    int resets() const { return m_resets; }
    int disconnectNotices() const { return m_disconnectNotices; }

private:
    void addOwnRegisters();
    void addMeterRegisters();
    QByteArray statusBlock() const;
    std::uint16_t calibration(std::uint16_t reg) const;

    SimMeter &m_meter;
    SimDeviceClock m_clock;
    std::array<QByteArray, OutputCount> m_outputRecords;
    std::array<QByteArray, AlertCount> m_alertMessages;
    QByteArray m_recipient;
    QByteArray m_wifiName;
    QByteArray m_wifiKey;
    QByteArray m_wifiAddresses;
    QByteArray m_wiredAddresses;
    std::array<std::uint16_t, 47> m_calibration{}; // registers 3100 to 3146
    std::uint16_t m_analogMode = 200;
    std::uint16_t m_language = 1;
    int m_samplesPlayed = 0;
    int m_resets = 0;
    int m_disconnectNotices = 0;
    RegisterMap m_registers;
    RegisterMap m_meterRegisters;
    SimControllerLoader m_loader;
};
