/*
 * Tests the controller firmware upload dialogue against the simulated USB port and loader. The rig
 * opens the port, runs `runLoaderDialogue` to its end on the virtual clock, and picks the 132-byte
 * blocks out of the writes. The dialogue first sends a reset, then "{" until the loader asks for
 * the file. It then sends 128-byte blocks, each waiting for its acknowledgement, and ends with 04.
 * The tests cover padding, block numbering and checksum, timing, failed answers with the rescue
 * request, and a loader that never answers.
 */
#include "controllerloader.h"
#include "loaderrunner.h"
#include "runtask.h"
#include "simfirmwarefiles.h"
#include "simrig.h"
#include "simwire.h"

#include <gtest/gtest.h>

namespace {

struct ControllerLoaderRig
{
    ControllerLoaderRig() { sim.usbPort->open(); }

    LoaderRun upload(ControllerLoaderDialogue &dialogue)
    {
        // The cancel check always returns false, so only the dialogue itself ends the run.
        return runTask(sim.clock,
                       runLoaderDialogue(dialogue, *sim.usbPort, sim.clock, [] { return false; }));
    }

    // The blocks written, each as it went on the wire.
    std::vector<QByteArray> blocks() const
    {
        std::vector<QByteArray> written;
        for (const SimWrite &write : sim.usbPort->writes()) {
            // A block is recognised by its length of 132 bytes (start byte, number, complement,
            // 128 data bytes, checksum) and its leading 01.
            if (write.bytes.size() == 132 && write.bytes[0] == 0x01)
                written.push_back(write.bytes);
        }
        return written;
    }

    SimRig sim;
};

QString lastLine(const LoaderDialogue &dialogue)
{
    // The memo's last line, which holds the final outcome.
    return dialogue.memo().text().section(QLatin1Char('\n'), -1);
}

TEST(ControllerLoader, imagesAreFilledWith1AToWholeBlocks)
{
    const struct
    {
        qsizetype size;
        int blocks;
        int fill;
    } cases[] = {
        {1, 1, 127}, {300, 3, 84}, {1000, 8, 24}, {128, 2, 128}, {1024, 9, 128},
    };
    for (const auto &c : cases) {
        ControllerLoaderRig rig;
        const QByteArray image = sampleFirmwareImage(c.size);
        ControllerLoaderDialogue dialogue(image, QStringLiteral("ttyUSB1"),
                                          QStringLiteral("corvalex.bin"));

        EXPECT_EQ(rig.upload(dialogue), LoaderRun::Finished) << c.size;

        EXPECT_TRUE(dialogue.succeeded()) << c.size;
        EXPECT_EQ(lastLine(dialogue), QStringLiteral("Firmware updated")) << c.size;
        const QByteArray filled = image + QByteArray(c.fill, 0x1A);
        EXPECT_EQ(rig.sim.controller.loader().received(), filled) << c.size;
        const std::vector<QByteArray> blocks = rig.blocks();
        ASSERT_EQ(int(blocks.size()), c.blocks) << c.size;
        // Data sits after the 3-byte head of the block, so the last block holds the last 128
        // filled bytes.
        EXPECT_EQ(blocks.back().sliced(3, 128), filled.last(128)) << c.size;
        EXPECT_EQ(rig.sim.usbPort->writes().back().bytes, QByteArray::fromHex("04")) << c.size;
        // Progress ends with all bytes of the unpadded image counted.
        EXPECT_EQ(dialogue.progress(), (UploadProgress{0, int(c.size), int(c.size)})) << c.size;
    }
}

TEST(ControllerLoader, handshake_resetsWakesTheLoaderAndStartsOnItsRequest)
{
    ControllerLoaderRig rig;
    ControllerLoaderDialogue dialogue(sampleFirmwareImage(300), QStringLiteral("ttyUSB1"),
                                      QStringLiteral("corvalex.bin"));

    rig.upload(dialogue);

    const std::vector<SimWrite> &writes = rig.sim.usbPort->writes();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0].bytes, "#100\r");
    EXPECT_EQ(writes[1].bytes, "{");
    // The wake-up "{" follows the reset after 210 ms.
    EXPECT_EQ(writes[1].timeMs, 210);
    // The loader's "{" and 0x15 came together; the first block follows a 100 ms poll and
    // a 10 ms pause.
    EXPECT_EQ(writes[2].bytes.first(3), QByteArray::fromHex("0101FE"));
    EXPECT_EQ(writes[2].timeMs, 420);
    EXPECT_EQ(rig.sim.controller.loader().starts(), 1);
}

TEST(ControllerLoader, eachBlockGoesAsSoonAsTheLastOneIsAcknowledged)
{
    ControllerLoaderRig rig;
    ControllerLoaderDialogue dialogue(sampleFirmwareImage(1000), QStringLiteral("ttyUSB1"),
                                      QStringLiteral("corvalex.bin"));

    rig.upload(dialogue);

    ASSERT_TRUE(dialogue.succeeded());
    std::vector<std::int64_t> blockTimes;
    for (const SimWrite &write : rig.sim.usbPort->writes()) {
        if (write.bytes.size() == 132 && write.bytes[0] == 0x01)
            blockTimes.push_back(write.timeMs);
    }
    ASSERT_EQ(blockTimes.size(), 8u);
    // The simulated loader's 0x06 comes when the block and the answer have crossed the line
    // and the loader has thought; no poll period rounds that up.
    const int acknowledgedAfterMs = simwire::serialReplyMs(132, 1, 115200);
    for (std::size_t i = 1; i < blockTimes.size(); ++i)
        EXPECT_EQ(blockTimes[i] - blockTimes[i - 1], acknowledgedAfterMs) << "block " << i + 1;
}

TEST(ControllerLoader, block256_isNumberedZeroWithComplementFF)
{
    // 256 × 128 + 5 bytes need 257 blocks. This is enough for the one-byte block number to wrap.
    ControllerLoaderRig rig;
    const QByteArray image = sampleFirmwareImage(256 * 128 + 5);
    ControllerLoaderDialogue dialogue(image, QStringLiteral("ttyUSB1"),
                                      QStringLiteral("corvalex.bin"));

    rig.upload(dialogue);

    EXPECT_TRUE(dialogue.succeeded());
    const std::vector<QByteArray> blocks = rig.blocks();
    ASSERT_EQ(blocks.size(), 257u);
    // Numbering starts at 1, and each number is followed by its complement: 02 then FD.
    EXPECT_EQ(blocks[1].first(3), QByteArray::fromHex("0102FD"));
    // The 256th block wraps to number 00 with complement FF, and the next block is 01 again.
    EXPECT_EQ(blocks[255].first(3), QByteArray::fromHex("0100FF"));
    EXPECT_EQ(blocks[256].first(3), QByteArray::fromHex("0101FE"));
    // The checksum is the sum of the 128 data bytes modulo 256.
    std::uint8_t sum = 0;
    for (const char byte : image.sliced(255 * 128, 128))
        sum = std::uint8_t(sum + std::uint8_t(byte));
    EXPECT_EQ(std::uint8_t(blocks[255].back()), sum);
    EXPECT_EQ(rig.sim.controller.loader().received().first(image.size()), image);
}

TEST(ControllerLoader, wrongOrMissingBlockAnswer_endsWithCrcErrorAndTheRescueRequest)
{
    const struct
    {
        int block;
        std::optional<std::uint8_t> answer;
        const char *firstLine;
    } cases[] = {
        {5, 0x15, "5 5 21 CRC ERROR"},
        {3, std::nullopt, "3 3 0 CRC ERROR"},
        {1, 0x43, "1 1 67 CRC ERROR"},
    };
    for (const auto &c : cases) {
        ControllerLoaderRig rig;
        rig.sim.controller.loader().faults().faultyBlock = c.block;
        rig.sim.controller.loader().faults().blockAnswer = c.answer;
        ControllerLoaderDialogue dialogue(sampleFirmwareImage(1000), QStringLiteral("ttyUSB1"),
                                          QStringLiteral("corvalex.bin"));

        EXPECT_EQ(rig.upload(dialogue), LoaderRun::Finished) << c.firstLine;

        EXPECT_FALSE(dialogue.succeeded()) << c.firstLine;
        const QStringList lines = dialogue.memo().text().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3) << c.firstLine;
        EXPECT_EQ(lines[0], QLatin1StringView(c.firstLine));
        EXPECT_TRUE(lines[1].isEmpty());
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("There is problem with Device firmware")));
        // The upload stops at the failing block, so exactly that many blocks went out.
        EXPECT_EQ(int(rig.blocks().size()), c.block) << c.firstLine;
        const std::vector<SimWrite> &writes = rig.sim.usbPort->writes();
        // After a failure the dialogue sends this request as its last write.
        EXPECT_EQ(writes.back().bytes, "#100#13") << c.firstLine;
        // Answers are polled every 10 ms; a missing one ten times.
        EXPECT_EQ(writes.back().timeMs - writes[writes.size() - 2].timeMs,
                  (c.answer ? 20 : 100) + 200)
            << c.firstLine;
    }
}

TEST(ControllerLoader, withoutStartRequest_onlyFilesOverTenBytesGoAhead)
{
    for (const qsizetype size : {qsizetype(10), qsizetype(11)}) {
        ControllerLoaderRig rig;
        rig.sim.controller.loader().faults().noStartRequest = true;
        ControllerLoaderDialogue dialogue(sampleFirmwareImage(size), QStringLiteral("ttyUSB1"),
                                          QStringLiteral("corvalex.bin"));

        rig.upload(dialogue);

        // Without the loader's request, a 10-byte image stops with a message, while an 11-byte
        // image is sent as its one block.
        const bool goesAhead = size > 10;
        EXPECT_EQ(dialogue.succeeded(), goesAhead) << size;
        EXPECT_EQ(rig.blocks().size(), goesAhead ? 1u : 0u) << size;
        if (!goesAhead) {
            EXPECT_EQ(lastLine(dialogue),
                      QStringLiteral("The controller's loader did not ask for the file."));
        }
    }
}

TEST(ControllerLoader, silentLoader_isWokenForAMinuteThenReported)
{
    ControllerLoaderRig rig;
    rig.sim.usbPort->faults().noAnswer = SimFaults::Always;
    ControllerLoaderDialogue dialogue(sampleFirmwareImage(300), QStringLiteral("ttyUSB1"),
                                      QStringLiteral("corvalex.bin"));

    EXPECT_EQ(rig.upload(dialogue), LoaderRun::Finished);

    EXPECT_FALSE(dialogue.succeeded());
    EXPECT_EQ(lastLine(dialogue),
              QStringLiteral("The controller's loader did not answer within a minute. Check "
                             "that the controller is on the USB port ttyUSB1, then try again."));
    const std::vector<SimWrite> &writes = rig.sim.usbPort->writes();
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(),
                            [](const SimWrite &write) { return write.bytes == "{"; }),
              600);
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(),
                            [](const SimWrite &write) { return write.bytes == "#100\r"; }),
              5);
    // Five resets 200 ms apart, 10 ms, then 600 polls of 100 ms: 1000 + 10 + 60000 = 61010 ms.
    EXPECT_EQ(rig.sim.clock.elapsedMs(), 5 * 200 + 10 + 600 * 100);
}

} // namespace
