// Pause, resume, start, stop and prepare over fake drivers: what each family is asked, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/platform/alert.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/tempo_map.h"
#include "fake_driver.h"

namespace mizar::audio {
namespace {

using test::FakeDriver;

// Checks what the driver transport asks of each driver family, and in which order, through fake
// drivers that write their calls to a shared log. A test installs fakes, sets their playing and
// streaming flags by hand, calls the engine, then compares the log and the returned family masks.
// The mask from a pause holds the playing families in its low 16 bits and the streaming ones in
// its high 16 bits, and it is what the resume takes back. The transport state and hooks are
// process-wide, so SetUp replaces them before each test.
class Transport : public ::testing::Test {
protected:
    void SetUp() override {
        app::AlertTestReset();
        app::AlertTestAnswers({});
        AudioTransportStateOf() = AudioTransportState{};
        AudioTransport() = AudioTransportHooks{};
    }
    void TearDown() override {
        test::RemoveFakes();
        app::AlertTestEnd();
    }
    std::vector<std::string> log;
};

TEST_F(Transport, NothingActivePausesToZero) {
    AudioDriverSlotsReset();
    EXPECT_EQ(AudioEnginePause(), 0u);
    AudioEngineResume(0);
    EXPECT_EQ(AudioDriversStart(), 0u);
}

TEST_F(Transport, PlayingDriversStopAndStartAgain) {
    auto d = test::InstallFakes({kFamilyAsio, kFamilyDirectIo}, &log);
    d[0]->playing = d[0]->streaming = true;
    d[1]->playing = d[1]->streaming = true;
    // Both halves of the answer name both families. Resume needs this value unchanged, as it tells
    // which drivers were playing and which were only streaming.
    const uint32_t state = AudioEnginePause();
    const uint32_t both = 1u << kFamilyAsio | 1u << kFamilyDirectIo;
    EXPECT_EQ(state, both << 16 | both);
    EXPECT_EQ(AudioTransportStateOf().engine_state, 6);
    log.clear();
    AudioEngineResume(state);
    // Started with the position kept, then resumed in the fixed order (ASIO before Direct I/O):
    // nothing is left to resume since Start streams again.
    EXPECT_TRUE(d[0]->playing && d[1]->playing);
    // Direct I/O is asked first although ASIO was installed first, so the order of installation
    // does not set the order of starting.
    EXPECT_EQ(log.front(), "8 SetPositionBase 0");
}

TEST_F(Transport, StreamingWithoutPlayingPausesTheHighHalfOnly) {
    auto d = test::InstallFakes({kFamilyAsio}, &log);
    d[0]->streaming = true;
    // One quarter past bar 1, given as ticks << 8.
    AudioTransport().song_position = [] { return int32_t(0x960000 + (960 << 8)); };
    const uint32_t state = AudioEnginePause();
    EXPECT_EQ(state, (1u << kFamilyAsio) << 16);
    EXPECT_FALSE(d[0]->streaming);
    log.clear();
    AudioEngineResume(state);
    // The start keeps the position (base 0), then the stream resumes from the main thread.
    EXPECT_EQ(log, (std::vector<std::string>{"9 SetPositionBase 0", "9 Start"}));
    EXPECT_TRUE(d[0]->playing && d[0]->streaming);
}

TEST_F(Transport, ResumeRestartsOnlyWhatThePauseTookDown) {
    auto d = test::InstallFakes({kFamilyAsio, kFamilyPcAv}, &log);
    // The PC AV fake neither plays nor streams, so it must stay out of both the log and the
    // streaming mask.
    d[0]->playing = true; // playing, stream paused: resumed only
    AudioTransportStateOf().start_position = 1;
    log.clear();
    EXPECT_EQ(AudioDriversResumeStreaming(), kBar1Position);
    EXPECT_EQ(log, (std::vector<std::string>{"9 Resume 1"}));
    EXPECT_EQ(AudioTransportStateOf().streaming_mask, 1u << kFamilyAsio);
}

TEST_F(Transport, APauseInsideAPauseAnswersZero) {
    struct Reentrant : FakeDriver {
        // 99 is an answer the inner pause is not expected to give. Reading 0 afterwards proves
        // that the nested call ran and returned at once.
        uint32_t inner = 99;
        int32_t Pause(int16_t m) override {
            inner = AudioEnginePause();
            return FakeDriver::Pause(m);
        }
    };
    AudioDriverSlotsReset();
    // Placed in its slot by hand, since InstallFakes is given family numbers and has no way to
    // take a subclass.
    auto* r = new Reentrant;
    r->family = kFamilyAsio;
    r->streaming = true;
    AudioDriverSlotSetDriver(kFamilyAsio, r);
    const uint32_t state = AudioEnginePause();
    EXPECT_EQ(r->inner, 0u);
    EXPECT_EQ(state, (1u << kFamilyAsio) << 16);
}

TEST_F(Transport, OffTheMainThreadThePauseSaysSo) {
    auto d = test::InstallFakes({kFamilyAsio}, &log);
    d[0]->streaming = true;
    uint32_t other = 1;
    // Off the main thread the Pause argument is 0.
    std::thread t([&] { other = AudioEnginePause(); });
    // The join has to come before the checks, because the other thread writes both the result and
    // the log.
    t.join();
    EXPECT_EQ(other, (1u << kFamilyAsio) << 16);
    EXPECT_EQ(log.back(), "9 Pause 0");
}

TEST_F(Transport, PrepareRunsOncePerStartAndAlwaysIncludesVs) {
    auto d = test::InstallFakes({kFamilyAsio, kFamilyVs, kFamilyDirectIo}, &log);
    d[0]->playing = true;
    // A mask of 0 takes the playing drivers, here ASIO, and adds VS. Direct I/O is idle and left
    // out. The second call finds the start already prepared and asks nobody.
    AudioDriversPrepare(0);
    AudioDriversPrepare(0);
    EXPECT_EQ(log, (std::vector<std::string>{"9 Prepare", "3 Prepare"}));
    EXPECT_EQ(AudioTransportStateOf().prepared_mask, 1u << kFamilyAsio | 1u << kFamilyVs);
    d[0]->playing = false;
    // A start clears the prepared mark, so the next prepare runs again. That one is given a mask,
    // which picks Direct I/O, and VS joins it unasked.
    AudioDriversStart();
    log.clear();
    AudioDriversPrepare(1u << kFamilyDirectIo);
    EXPECT_EQ(log, (std::vector<std::string>{"8 Prepare", "3 Prepare"}));
}

TEST_F(Transport, StartSetsTheBaseOnlyWhereThePositionDiffers) {
    auto d = test::InstallFakes({kFamilyDirectIo, kFamilyAsio}, &log);
    d[0]->position = 500; // the first in the chain gives the engine position at start
    d[1]->position = 0;
    // Two quarters past bar 1. At 44.1 kHz and 120 BPM that is 2 * 22,050 samples on top of those
    // up to bar 1.
    AudioTransportStateOf().pending_locate = kBar1Position + (1920 << 8);
    EXPECT_EQ(AudioDriversStart(), 1u << kFamilyDirectIo | 1u << kFamilyAsio);
    // Direct I/O already stands at 500 and needs no base. ASIO stands at 0, so it is moved to 500
    // before its own start.
    EXPECT_EQ(log, (std::vector<std::string>{"8 Start", "9 SetPositionBase 500", "9 Start"}));
    EXPECT_EQ(AudioTransportStateOf().start_sample,
              SongSamplesBetween(0, kBar1Position) + 2 * 22050);
    EXPECT_FALSE(AudioTransportStateOf().prepared);
}

TEST_F(Transport, StartErrorsAreReportedPerFamily) {
    auto d = test::InstallFakes({kFamilyDirectIo, kFamilyAsio}, &log);
    // The failing driver is the first one started, so the second one playing shows that an error
    // does not end the loop.
    d[0]->start_result = -10001;
    AudioDriversStart();
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_TRUE(d[1]->playing); // the loop goes on
}

TEST_F(Transport, LatencyIsTheLargestDriverLatencyAboveTenMilliseconds) {
    auto d = test::InstallFakes({kFamilyAsio}, &log);
    // 441 samples are 10 ms at 44.1 kHz, the floor that holds until a driver reports more.
    EXPECT_EQ(AudioDriversLatency(), 441);
    d[0]->latency = 1024;
    EXPECT_EQ(AudioDriversLatency(), 1024);
}

} // namespace
} // namespace mizar::audio
