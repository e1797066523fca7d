/*
 * Tests MeterLoaderDialogue run through runLoaderDialogue against the simulated meter loader on
 * the meter port, in virtual time. A good upload must send a fixed frame, then "u", "i" and "w"
 * 300 ms apart, and then, each time the loader answers with a lone "+", the 0xFF marker followed 5
 * ms later by one 128-byte page. Faults in the simulated loader must end the dialogue with the
 * error text and a reason, and a missing "+" must be waited for in one wait that a stop or a lost
 * port cuts short. One test drives the dialogue by hand through start and next.
 */
#include "loaderrunner.h"
#include "meterloader.h"
#include "runtask.h"
#include "shorttimeslices.h"
#include "simfirmwarefiles.h"
#include "simrig.h"
#include "simwire.h"

#include <gtest/gtest.h>

namespace {

// The start of every failure memo; the reason for each failure follows it.
const QString ErrorText = QStringLiteral("Error during write program into VELM memory.\n"
                                         "Please reset target processor and try again.\n");

struct MeterLoaderRig
{
    // The port is open before runLoaderDialogue is handed it.
    MeterLoaderRig() { sim.meterPort->open(); }

    LoaderRun upload(MeterLoaderDialogue &dialogue)
    {
        // The stop condition never holds here, so only the dialogue itself or the port ends the
        // run.
        return runTask(sim.clock, runLoaderDialogue(dialogue, *sim.meterPort, sim.clock,
                                                    [] { return false; }));
    }

    // Each page goes out as one write of exactly 128 bytes, so counting such writes counts pages.
    int pagesWritten() const
    {
        int pages = 0;
        for (const SimWrite &write : sim.meterPort->writes())
            pages += write.bytes.size() == 128 ? 1 : 0;
        return pages;
    }

    SimRig sim;
};

TEST(MeterLoader, upload_switchesToTheLoaderAsksItsPageSizeAndSendsEveryPage)
{
    MeterLoaderRig rig;
    const QByteArray image = sampleFirmwareImage(1600);
    MeterLoaderDialogue dialogue(image, 2);

    EXPECT_EQ(rig.upload(dialogue), LoaderRun::Finished);

    EXPECT_TRUE(dialogue.succeeded());
    EXPECT_EQ(dialogue.memo().text(), QStringLiteral("Firmware has been succesfully updated."));
    // 1600 bytes make 13 pages, with 64 bytes of 0xFF filling the last.
    EXPECT_EQ(rig.sim.meter.loader().received(), image + QByteArray(64, char(0xFF)));
    EXPECT_EQ(rig.pagesWritten(), 13);
    EXPECT_EQ(dialogue.progress(), (UploadProgress{1, 100, 100}));

    const std::vector<SimWrite> &writes = rig.sim.meterPort->writes();
    ASSERT_GE(writes.size(), 6u);
    // The fixed frame goes out at time 0; "u", "i" and "w" follow at 2300, 2600 and 2900 ms.
    EXPECT_EQ(writes[0].bytes, QByteArray::fromHex("020603E800000989"));
    EXPECT_EQ(writes[0].timeMs, 0);
    EXPECT_EQ(writes[1].bytes, "u");
    EXPECT_EQ(writes[1].timeMs, 2300);
    EXPECT_EQ(writes[2].bytes, "i");
    EXPECT_EQ(writes[2].timeMs, 2600);
    EXPECT_EQ(writes[3].bytes, "w");
    EXPECT_EQ(writes[3].timeMs, 2900);
    EXPECT_EQ(writes[4].bytes, QByteArray::fromHex("FF"));
    EXPECT_EQ(writes[5].bytes, image.first(128));
    // The first page follows its marker by 5 ms.
    EXPECT_EQ(writes[5].timeMs - writes[4].timeMs, 5);
}

TEST(MeterLoader, loaderFaults_endWithTheErrorTextAndItsReason)
{
    const struct
    {
        const char *name;
        void (*fault)(MeterLoaderRig &);
        const char *reason;
        int pagesTaken;
    } cases[] = {
        {"no prompt", [](MeterLoaderRig &rig) { rig.sim.meter.loader().faults().noPrompt = true; },
         "The meter's loader did not answer.", 0},
        {"noise before the prompt",
         [](MeterLoaderRig &rig) {
             // Noise injected at 1 ms arrives where the loader's greeting is expected.
             rig.sim.clock.schedule(1, [&rig] { rig.sim.meterPort->inject("\x13"); });
         },
         "The meter's loader did not greet with \"?????\".", 0},
        {"page size 064",
         [](MeterLoaderRig &rig) { rig.sim.meter.loader().faults().pageSizeDigits = "064"; },
         "The meter's loader writes pages of 64 bytes; this program sends pages of 128 bytes.", 0},
        {"no page size",
         [](MeterLoaderRig &rig) { rig.sim.meter.loader().faults().pageSizeDigits = "x"; },
         "The meter's loader did not tell its page size.", 0},
    };
    // In every case no page is written, yet the upload still runs to Finished and reports its
    // reason in the memo.
    for (const auto &c : cases) {
        MeterLoaderRig rig;
        c.fault(rig);
        MeterLoaderDialogue dialogue(sampleFirmwareImage(1600), 2);

        EXPECT_EQ(rig.upload(dialogue), LoaderRun::Finished) << c.name;

        EXPECT_FALSE(dialogue.succeeded()) << c.name;
        EXPECT_EQ(dialogue.memo().text(), ErrorText + QLatin1StringView(c.reason)) << c.name;
        EXPECT_EQ(rig.sim.meter.loader().received().size(), 128 * c.pagesTaken) << c.name;
        EXPECT_EQ(rig.pagesWritten(), c.pagesTaken) << c.name;
        // The loader is told to write even after a failed handshake: it may wait for it.
        EXPECT_TRUE(std::any_of(rig.sim.meterPort->writes().begin(),
                                rig.sim.meterPort->writes().end(),
                                [](const SimWrite &write) { return write.bytes == "w"; }))
            << c.name;
    }
}

TEST(MeterLoader, missingPlus_isWaitedForRetryCountTimes65535PollsThenReported)
{
    MeterLoaderRig rig;
    // The simulated loader holds back the "+" that would ask for the third page.
    rig.sim.meter.loader().faults().pageWithoutPlus = 3;
    MeterLoaderDialogue dialogue(sampleFirmwareImage(1600), 2);

    rig.upload(dialogue);

    EXPECT_FALSE(dialogue.succeeded());
    EXPECT_EQ(dialogue.memo().text(),
              ErrorText + QStringLiteral("The meter's loader did not ask for page 3 of 13."));
    // Only the first two pages arrive, and the last write made was the second page.
    EXPECT_EQ(rig.sim.meter.loader().received(), sampleFirmwareImage(1600).first(2 * 128));
    const SimWrite &lastPage = rig.sim.meterPort->writes().back();
    EXPECT_EQ(lastPage.bytes, sampleFirmwareImage(1600).sliced(128, 128));
    // The dialogue waits 5 × 65535 = 327,675 ms after that page before it reports the missing
    // call.
    EXPECT_EQ(rig.sim.clock.elapsedMs() - lastPage.timeMs, 5 * 65535);
}

TEST(MeterLoader, eachPageIsMarkedAsSoonAsTheLoaderAsks_evenAfterNoise)
{
    MeterLoaderRig rig;
    const QByteArray image = sampleFirmwareImage(1600);
    MeterLoaderDialogue dialogue(image, 2);
    // Between the first page and the loader's "+" for the second.
    rig.sim.clock.schedule(3250, [&rig] { rig.sim.meterPort->inject("\x13"); });

    EXPECT_EQ(rig.upload(dialogue), LoaderRun::Finished);

    EXPECT_TRUE(dialogue.succeeded());
    EXPECT_EQ(rig.sim.meter.loader().received(), image + QByteArray(64, char(0xFF)));
    std::vector<std::int64_t> pageTimes;
    std::vector<std::int64_t> markerTimes;
    for (const SimWrite &write : rig.sim.meterPort->writes()) {
        if (write.bytes.size() == 128)
            pageTimes.push_back(write.timeMs);
        else if (write.bytes == QByteArray::fromHex("FF"))
            markerTimes.push_back(write.timeMs);
    }
    ASSERT_EQ(pageTimes.size(), 13u);
    ASSERT_EQ(markerTimes.size(), 13u);
    // The loader's "+" comes when the marker and the page and the "+" have crossed the line
    // and the loader has thought; no poll period rounds that up.
    const int askedAfterMs = simwire::serialReplyMs(129, 1, 19200);
    for (std::size_t i = 1; i < pageTimes.size(); ++i)
        EXPECT_EQ(markerTimes[i] - pageTimes[i - 1], askedAfterMs) << "page " << i + 1;
}

TEST(MeterLoader, loaderThatNeverAsks_isAwaitedInOneWaitThatStopsWithTheUploadOrThePort)
{
    const struct
    {
        const char *name;
        void (*stop)(MeterLoaderRig &, bool &stopped);
        LoaderRun run;
    } cases[] = {
        {"window closed",
         [](MeterLoaderRig &rig, bool &stopped) {
             // The stop flag alone is not enough: waking the clock ends the wait at once.
             stopped = true;
             rig.sim.clock.wake();
         },
         LoaderRun::Stopped},
        {"port lost",
         [](MeterLoaderRig &rig, bool &) { rig.sim.meterPort->vanish(QStringLiteral("gone")); },
         LoaderRun::PortClosed},
        {"nothing", [](MeterLoaderRig &, bool &) {}, LoaderRun::Finished},
    };
    for (const auto &c : cases) {
        MeterLoaderRig rig;
        rig.sim.meter.loader().faults().pageWithoutPlus = 3;
        MeterLoaderDialogue dialogue(sampleFirmwareImage(1600), 2);
        bool stopped = false;
        // 60,000 ms lies well inside the 327,675 ms wait for the missing "+".
        constexpr std::int64_t stopAtMs = 60'000;
        rig.sim.clock.schedule(stopAtMs, [&] { c.stop(rig, stopped); });
        int stepsAfterSecondPage = 0;

        const LoaderRun run = runTask(
            rig.sim.clock, runLoaderDialogue(
                               dialogue, *rig.sim.meterPort, rig.sim.clock, [&] { return stopped; },
                               [&](const LoaderStep &) {
                                   // Counts the steps seen while exactly two pages have been
                                   // written.
                                   stepsAfterSecondPage += rig.pagesWritten() == 2 ? 1 : 0;
                               }));

        EXPECT_EQ(run, c.run) << c.name;
        EXPECT_EQ(rig.pagesWritten(), 2) << c.name;
        if (c.run == LoaderRun::Finished) {
            // The page's own step and the failure: no step polls in between.
            EXPECT_EQ(stepsAfterSecondPage, 2) << c.name;
            EXPECT_FALSE(dialogue.succeeded()) << c.name;
        } else {
            EXPECT_EQ(stepsAfterSecondPage, 1) << c.name;
            // A stopped run or a lost port ends at the stop time itself, not at the end of the
            // wait or on some later poll.
            EXPECT_EQ(rig.sim.clock.elapsedMs(), stopAtMs) << c.name;
        }
    }
}

TEST(MeterLoader, upload_runsOnShortTimeSlices_andGivesThemBackAfterwards)
{
    const std::uint64_t before = ShortTimeSlices::currentSliceNs();
    // A system that reports no slice length cannot show a change, so the test is skipped there.
    if (before == 0)
        GTEST_SKIP() << "this system tells no time slice";
    MeterLoaderRig rig;
    MeterLoaderDialogue dialogue(sampleFirmwareImage(300), 2);
    std::uint64_t during = 0;

    runTask(rig.sim.clock,
            runLoaderDialogue(
                dialogue, *rig.sim.meterPort, rig.sim.clock, [] { return false; },
                [&](const LoaderStep &) { during = ShortTimeSlices::currentSliceNs(); }));

    // While a step runs the slice is 100,000 ns; after the run the earlier value is restored.
    EXPECT_EQ(during, 100'000u);
    EXPECT_EQ(ShortTimeSlices::currentSliceNs(), before);
}

TEST(MeterLoader, onlyALonePlusStartsAPage)
{
    MeterLoaderDialogue dialogue(sampleFirmwareImage(100), 2);
    // Answers are fed by hand: nothing, the greeting, nothing, then the page size, to which the
    // dialogue replies "w".
    dialogue.start();
    dialogue.next({});
    dialogue.next("?????");
    dialogue.next({});
    EXPECT_EQ(dialogue.next("VELM &128\r\n").write, "w");

    // Two "+" signs together, or nothing, start no page; only a lone "+" brings the marker, with a
    // 5 ms wait before the page.
    EXPECT_TRUE(dialogue.next("++").write.isEmpty());
    EXPECT_TRUE(dialogue.next({}).write.isEmpty());
    const LoaderStep marker = dialogue.next("+");
    EXPECT_EQ(marker.write, QByteArray::fromHex("FF"));
    EXPECT_EQ(marker.waitMs, 5u);
}

} // namespace
