#include <vector>

#include "engine_fixture.h"
#include "midiengine/input_sync.h"
#include "midiengine/mtc_output.h"
#include "midiengine/smpte.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

constexpr int kCaptureOut = 2;

TEST(Smpte, EveryFrameOfTheFirstHourComesBack) {
    for (int type : {0, 1, 2, 3, 4, 5}) {
        int fps = SmpteFramesPerSecond(type);
        int32_t last = -80;
        for (int m = 0; m < 60; ++m)
            for (int sec = 0; sec < 60; ++sec)
                for (int f = 0; f < fps; ++f) {
                    if (SmpteIsDropFrame(type) && sec == 0 && f < 2 && m % 10 != 0) continue;
                    int32_t u = SmpteToUnits(0, m, sec, f, type);
                    ASSERT_EQ(u, last + 80) << "type " << type << " at " << m << ":" << sec << ":" << f;
                    last = u;
                    SmpteTime t;
                    PositionToSmpte(uint32_t(u), type, &t);
                    ASSERT_TRUE(t.hours == 0 && t.minutes == m && t.seconds == sec && t.frames == f && t.bits == 0)
                        << "type " << type << " at " << m << ":" << sec << ":" << f;
                }
    }
}

TEST(Smpte, DropFrameLandmarks) {
    SmpteTime t;
    PositionToSmpte(80 * 17982, 2, &t);
    EXPECT_TRUE(t.hours == 0 && t.minutes == 10 && t.seconds == 0 && t.frames == 0);
    PositionToSmpte(80 * 1800, 2, &t);
    EXPECT_TRUE(t.minutes == 1 && t.seconds == 0 && t.frames == 2);
    EXPECT_EQ(SmpteToUnits(0, 1, 0, 2, 2), 144000);
    EXPECT_EQ(SmpteToUnits(0, 1, 0, 2, 3), 144160) << "non-drop 30 counts every frame";
}

TEST(Smpte, TimeAdvanceSkipsDroppedFramesAndWrapsTheDay) {
    struct Case {
        MtcTime from;
        int type;
        MtcTime to;
    };
    const Case cases[] = {
        {{0, 0, 59, 29}, 2, {0, 1, 0, 3}},
        {{0, 9, 59, 28}, 2, {0, 10, 0, 0}},
        {{0, 0, 59, 29}, 3, {0, 1, 0, 1}},
        {{0, 0, 0, 23}, 0, {0, 0, 1, 1}},
        {{1, 59, 59, 24}, 1, {2, 0, 0, 1}},
        {{23, 59, 59, 29}, 4, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        MtcTime t = c.from;
        SmpteTimeAdvance(t, c.type, 2);
        EXPECT_TRUE(t.hours == c.to.hours && t.minutes == c.to.minutes && t.seconds == c.to.seconds &&
                    t.frames == c.to.frames)
            << c.from.hours << ":" << c.from.minutes << ":" << c.from.seconds << ":" << c.from.frames << " type "
            << c.type << " gave " << t.hours << ":" << t.minutes << ":" << t.seconds << ":" << t.frames;
    }
}

class MtcOutputTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetSongByte(s, songhdr::kSyncOptions, kSyncOptionMtcOut);
        SetSongByte(s, kSongMtcPort, kCaptureOut);
        SetSongByte(s, songhdr::kFrameRate, 1);
        MtcOutput().offset = 0;
    }
    void TearDown() override {
        MtcStop();
        EngineTest::TearDown();
    }
    void SetSmpte(int32_t units) { Clock().smpte_now.store(units); }
};

TEST_F(MtcOutputTest, PrepareAimsAtTheSecondTwoFrameBoundaryAhead) {
    SetSmpte(1000);
    MtcPrepare();
    EXPECT_EQ(MtcOutput().due.load(), 1280);
    EXPECT_EQ(MtcOutput().piece, 0);
    SetSongByte(s, songhdr::kSyncOptions, 0);
    MtcPrepare();
    EXPECT_EQ(MtcOutput().due.load(), kMtcOff) << "MTC output switched off";
}

TEST_F(MtcOutputTest, RateTypesSendTheirCodesAndADayWraps) {
    SetSongByte(s, songhdr::kFrameRate, 5);
    SetSmpte(SmpteToUnits(24, 0, 0, 0, 5) - 320);
    MtcPrepare();
    EXPECT_EQ(MtcOutput().rate_code, 3);
    EXPECT_EQ(MtcOutput().time.hours, 0);
    SetSongByte(s, songhdr::kFrameRate, 4);
    MtcPrepare();
    EXPECT_EQ(MtcOutput().rate_code, 2);
}

TEST_F(MtcOutputTest, QuarterFramesCarryTheTimeInEightPieces) {
    OpenMidiPorts();
    StopRealtimeTimer();
    platform::MidiCaptureTake();
    // 01:02:03:05 at 25 fps (an even frame count), with the count just before its boundary.
    int32_t at = SmpteToUnits(1, 2, 3, 5, 1);
    SetSmpte(at - 320);
    MtcPrepare();
    ASSERT_EQ(MtcOutput().due.load(), at);
    std::vector<std::vector<uint8_t>> got;
    for (int32_t now = at; now < at + 16 * 20; now += 10) {
        SetSmpte(now);
        MtcTickSend();
        for (auto& m : platform::MidiCaptureTake())
            got.push_back(m.bytes);
    }
    ASSERT_EQ(got.size(), 16u);
    const uint8_t first[8] = {0x05, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
    const uint8_t second[8] = {0x07, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(got[size_t(i)], (std::vector<uint8_t>{0xF1, first[i]})) << "piece " << i;
        EXPECT_EQ(got[size_t(8 + i)], (std::vector<uint8_t>{0xF1, second[i]})) << "piece " << i << " two frames on";
    }
}

TEST_F(MtcOutputTest, AJumpOfTheCountPlansAgain) {
    SetSmpte(0);
    MtcPrepare();
    SetSmpte(100000);
    MtcTickSend();
    EXPECT_EQ(MtcOutput().due.load(), 100000 - 100000 % 160 + 320);
    EXPECT_EQ(MtcOutput().piece, 0);
}

} // namespace
