/*
 * Checks how register bytes become measured values: each quantity's decoding rule, including
 * markers read as missing, caps and floats out of range, the byte order of get_float, where each
 * value and output state sits in a measurement block, and that output states come from low bytes
 * only. Each decode case goes in through storeQuantity and is read back through valueOf. Its
 * reading from the value table is also checked for NaN, which marks a value as absent.
 */
#include "measurements.h"

#include "measuredvalues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads back the field that storeQuantity fills for a quantity, so a case can be checked without
// naming its field; a quantity outside the switch gives 0.
double valueOf(const MeasuredValues &values, Quantity quantity)
{
    switch (quantity) {
    case Quantity::Temperature:
        return values.Temperature;
    case Quantity::SaltDensity:
        return values.SaltDensity;
    case Quantity::PH:
        return values.PH;
    case Quantity::Redox:
        return values.Redox;
    case Quantity::KH:
        return values.KH;
    case Quantity::NO3:
        return values.NO3;
    case Quantity::PO4:
        return values.PO4;
    case Quantity::Ca:
        return values.Ca;
    case Quantity::Mg:
        return values.Mg;
    case Quantity::PH3:
        return values.PH3;
    case Quantity::PH4:
        return values.PH4;
    }
    return 0;
}

struct DecodeCase
{
    const char *name;
    Quantity quantity;
    Bytes registers;
    float expected;
    // False for a reading sent as missing, which the log and the broker take as no value.
    bool withValue = true;
};

// Each row pins down one rule. A missing marker becomes 0 with no reading, a value past its cap
// becomes the cap, and a float that is not finite or equals 65535.0 counts as missing. For
// example, pH {0xFF, 0xFE} is 65534 hundredths, 655.34, one below the marker, so it stays a value;
// redox {0xFF, 0xFF} is -1 as a signed word and also stays a value.
const std::vector<DecodeCase> decodeCases = {
    {"temperatureMissing_isZero", Quantity::Temperature, {0xFF, 0xFF}, 0.0f, false},
    {"temperatureTenths", Quantity::Temperature, {0x00, 0xFE}, 25.4f},
    {"temperature12000_isCapped", Quantity::Temperature, {0x2E, 0xE0}, 999.9f},
    {"temperature9999_isTheCap", Quantity::Temperature, {0x27, 0x0F}, 999.9f},
    {"densityHighHalfFirst", Quantity::SaltDensity, {0x3F, 0x83, 0x33, 0x33}, 1.025f},
    {"density65535_isZero", Quantity::SaltDensity, {0x47, 0x7F, 0xFF, 0x00}, 0.0f, false},
    {"densityAllOnes_isZero", Quantity::SaltDensity, {0xFF, 0xFF, 0xFF, 0xFF}, 0.0f, false},
    {"densityQuietNaN_isZero", Quantity::SaltDensity, {0x7F, 0xC0, 0x00, 0x00}, 0.0f, false},
    {"densityPlusInfinity_isZero", Quantity::SaltDensity, {0x7F, 0x80, 0x00, 0x00}, 0.0f, false},
    {"densityMinusInfinity_isZero", Quantity::SaltDensity, {0xFF, 0x80, 0x00, 0x00}, 0.0f, false},
    {"densityLargestFloat_staysAsSent",
     Quantity::SaltDensity,
     {0x7F, 0x7F, 0xFF, 0xFF},
     3.4028235e38f},
    {"phHundredths", Quantity::PH, {0x03, 0x34}, 8.2f},
    {"phMissing_isZero", Quantity::PH, {0xFF, 0xFF}, 0.0f, false},
    {"ph65534_staysBelowTheCap", Quantity::PH, {0xFF, 0xFE}, 655.34f},
    {"ph3LikePh", Quantity::PH3, {0x02, 0xBC}, 7.0f},
    {"ph4MissingLikePh", Quantity::PH4, {0xFF, 0xFF}, 0.0f, false},
    {"redoxNegative", Quantity::Redox, {0xFF, 0x38}, -200.0f},
    {"redoxAllOnes_isMinusOne", Quantity::Redox, {0xFF, 0xFF}, -1.0f},
    {"kh8", Quantity::KH, {0x00, 0x08}, 8.0f},
    {"kh20_isCapped", Quantity::KH, {0x00, 0x14}, 16.0f},
    {"khMissing_isZero", Quantity::KH, {0xFF, 0xFF}, 0.0f, false},
    {"no3Lowest", Quantity::NO3, {0x80, 0x00}, -32768.0f},
    {"po4Float", Quantity::PO4, {0x40, 0xA0, 0x00, 0x00}, 5.0f},
    {"po4_65535_isZero", Quantity::PO4, {0x47, 0x7F, 0xFF, 0x00}, 0.0f, false},
    {"po4PlusInfinity_isZero", Quantity::PO4, {0x7F, 0x80, 0x00, 0x00}, 0.0f, false},
    {"po4MinusInfinity_isZero", Quantity::PO4, {0xFF, 0x80, 0x00, 0x00}, 0.0f, false},
    {"ca400", Quantity::Ca, {0x01, 0x90}, 400.0f},
    {"mgHighest", Quantity::Mg, {0x7F, 0xFF}, 32767.0f},
};

TEST(MeasurementDecoding, eachRegisterValueDecodesByItsRule)
{
    for (const auto &c : decodeCases) {
        SCOPED_TRACE(c.name);
        MeasuredValues values;
        // Offset 0, since each case's bytes hold just its one value, high byte first: temperature
        // {0x00, 0xFE} is 254 tenths, 25.4.
        storeQuantity(values, c.quantity, c.registers, 0);
        EXPECT_FLOAT_EQ(float(valueOf(values, c.quantity)), c.expected);
        // A decoded 0 alone cannot tell a missing value from a real zero, so the reading must be
        // NaN for exactly the rows sent as missing.
        const double reading = measuredValue(c.quantity).reading(values);
        EXPECT_EQ(std::isnan(reading), !c.withValue) << reading;
    }
}

TEST(MeasurementDecoding, getFloatTakesTheSecondByteAsTheHighest)
{
    // These arguments build 0x3F833333, the bytes of the density row, so the second argument is
    // the highest byte. The next case builds 0x477FFF00, which fixes the last two arguments as
    // third and fourth. Its value, 65535.0, is the float that the density and PO4 rows treat as
    // missing.
    EXPECT_FLOAT_EQ(get_float(0x83, 0x3F, 0x33, 0x33), 1.025f);
    EXPECT_FLOAT_EQ(get_float(0x7F, 0x47, 0xFF, 0x00), 65535.0f);
}

// Every register holds something different, and the output registers carry junk in their high
// bytes, so a value read from the wrong place shows.
const Bytes measurementBlock = {
    0x01, 0x04,             // temperature 26.0
    0x3F, 0x83, 0x33, 0x33, // salt density 1.025
    0x03, 0x34,             // pH 8.20
    0xFF, 0x38,             // redox -200
    0x00, 0x08,             // KH 8
    0x00, 0x07,             // NO3 7
    0x3F, 0x00, 0x00, 0x00, // PO4 0.5
    0x01, 0x90,             // Ca 400
    0x05, 0x46,             // Mg 1350
    0x02, 0xBC,             // pH(3) 7.00
    0x02, 0x8A,             // pH(4) 6.50
    0xA1, 0x01, 0xA2, 0x00, 0xA3, 0x01, 0xA4, 0x00, 0xA5, 0x00, 0xA6, 0x01, 0xB7, 0x00,
    0xB8, 0x02, 0xB9, 0x00, 0xBA, 0x01, 0xBB, 0x00, 0xBC, 0x00, 0xBD, 0xFF, 0xBE, 0x01,
};

TEST(MeasurementDecoding, blockValuesAreTakenFromTheirRegisters)
{
    // 26 bytes of values followed by 14 two-byte output registers.
    ASSERT_EQ(measurementBlock.size(), 54u);
    MeasuredValues values;
    // Each quantity is decoded at its own blockOffset, so a wrong offset lands on a neighbour's
    // different bytes and fails.
    for (const Quantity quantity :
         {Quantity::Temperature, Quantity::SaltDensity, Quantity::PH, Quantity::Redox, Quantity::KH,
          Quantity::NO3, Quantity::PO4, Quantity::Ca, Quantity::Mg, Quantity::PH3, Quantity::PH4})
        storeQuantity(values, quantity, measurementBlock, blockOffset(quantity));

    EXPECT_FLOAT_EQ(values.Temperature, 26.0f);
    EXPECT_FLOAT_EQ(values.SaltDensity, 1.025f);
    EXPECT_FLOAT_EQ(values.PH, 8.2f);
    EXPECT_EQ(values.Redox, -200);
    EXPECT_FLOAT_EQ(values.KH, 8.0f);
    EXPECT_EQ(values.NO3, 7);
    EXPECT_FLOAT_EQ(values.PO4, 0.5f);
    EXPECT_EQ(values.Ca, 400);
    EXPECT_EQ(values.Mg, 1350);
    EXPECT_FLOAT_EQ(values.PH3, 7.0f);
    EXPECT_FLOAT_EQ(values.PH4, 6.5f);

    using Meter = std::array<std::uint8_t, 6>;
    using Controller = std::array<std::uint8_t, 8>;
    // The expected states are the low bytes of the A1 to A6 registers; their high bytes are the
    // junk that must be skipped.
    EXPECT_EQ(meterOutputStatesAt(measurementBlock, block::MeterOutputs),
              (Meter{1, 0, 1, 0, 0, 1}));
    EXPECT_EQ(controllerOutputStatesAt(measurementBlock, block::ControllerOutputs),
              (Controller{0, 2, 0, 1, 0, 0, 0xFF, 1}));
}

TEST(MeasurementDecoding, meterOutputReply_statesAreTheLowBytes)
{
    const Bytes reply = {0x00, 0x00, 0x00, 0x01, 0x12, 0x01, 0x00, 0x00, 0x00, 0x02, 0xFF, 0x01};
    // The high bytes 0x12 and 0xFF in the third and sixth registers are ignored; only the low
    // bytes become states.
    EXPECT_EQ(meterOutputStatesAt(reply, 0), (std::array<std::uint8_t, 6>{0, 1, 1, 0, 2, 1}));
}

} // namespace
