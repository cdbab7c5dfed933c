// Time records for plug-ins and linked programs over a stand-in engine song.
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_song_time.h"
#include "audio/engine/play_segments.h"

namespace mizar::audio {
namespace {

// Checks the time records that plug-ins and linked programs receive, using a song whose fields the
// tests set directly. The fixture's hooks hand those fields and a one-tempo map to the engine. Ask
// covers the stopped case; Play writes the transport state as a start would have left it, after
// which answers count on from the engine's sample time. Some results depend on earlier calls: the
// flags of the previous record tell whether the transport changed, and the transport record
// remembers whether a relocation was already reported.
constexpr int32_t kBar = 4 * kQuarterUnits; // 4/4

struct TestSong {
    bool present = true;
    EngineSongFields f;
};
// Global because the hooks capture nothing. SetUp assigns a fresh one, so changes made by one test
// do not reach the next.
TestSong g_song;

class EngineSongTime : public ::testing::Test {
protected:
    void SetUp() override {
        g_song = TestSong{};
        EngineSongHooksOf().fields = [](EngineSongFields* f) {
            // Answering false without touching the record is how the hook says that there is no
            // song.
            if (!g_song.present) return false;
            *f = g_song.f;
            return true;
        };
        // The map is built in the caller's scratch object, which therefore has to live as long as
        // the map is used.
        PlaySegmentHooksOf().engine_tempo_map = [](SingleTempoMap* scratch) {
            SingleTempoMapSet(scratch, kBar1Position, g_song.f.tempo);
            return scratch->map();
        };
        AudioDrivers().sample_rate = 48000;
        SampleTickScaleSetRate(48000);
        AudioTransportStateOf() = AudioTransportState{};
        EngineTransportInfoReset();
    }
    void TearDown() override {
        EngineSongHooksOf() = EngineSongHooks{};
        PlaySegmentHooksOf().engine_tempo_map = nullptr;
        AudioTransportStateOf() = AudioTransportState{};
        AudioDrivers().sample_rate = kDefaultSampleRate;
        SampleTickScaleSetRate(kDefaultSampleRate);
    }
    // The transport runs from song position `from`, started at engine sample time `engine_start`.
    static void Play(int32_t from, int32_t engine_start) {
        // Imitates a running transport without drivers: a non-zero prepared_mask counts as
        // playing. The sample position at engine time t is then start_sample + (t - engine_start).
        AudioTransportState& t = AudioTransportStateOf();
        t.prepared_mask = 1;
        t.start_position = from;
        t.engine_position_at_start = engine_start;
        SingleTempoMap scratch;
        t.start_sample = TempoMapSamplesBetween(0, from, EngineSongTempoMap(&scratch));
    }
    // previous_flags goes into the record before the call, because the engine compares it with the
    // present state to find a transport change.
    static VstTimeInfo Ask(int32_t t, int32_t request = 0xff00, int32_t previous_flags = 0) {
        VstTimeInfo r{};
        r.flags = previous_flags;
        EngineTimeInfoFill(&r, t, request);
        return r;
    }
};

TEST_F(EngineSongTime, WithoutASongPluginsHear120In44AtTheirOwnTime) {
    g_song.present = false;
    EXPECT_EQ(EngineSongTempo(), 1200000);
    EXPECT_EQ(EngineSongSamplesTo(kBar1Position + kBar), 0);
    const VstTimeInfo r = Ask(777);
    EXPECT_EQ(r.tempo, 120.0);
    EXPECT_EQ(r.timeSigNumerator, 4);
    EXPECT_EQ(r.timeSigDenominator, 4);
    EXPECT_EQ(r.samplePos, 777.0);
    EXPECT_EQ(r.sampleRate, 48000.0);
    // Tempo and time signature are the valid parts here. Positions are not marked valid without a
    // song, even though 0xff00 asks for them.
    EXPECT_EQ(r.flags, 0x2400);
    EXPECT_EQ(Ask(0, 0xff00, 0x2).flags, 0x2401); // it played before: a transport change
    EXPECT_EQ(EngineTimeInfoFill(nullptr, 0, 0xff00), nullptr);
}

TEST_F(EngineSongTime, StoppedPositionsInQuartersAndBars) {
    // Quarters are counted from song position 0, so bar 1 lies at 40. In 3/4 bar 2 starts at 43,
    // and one and a half quarters later is 44.5. A 6/8 bar is also three quarters long. Halves are
    // exact in a double, so plain equality works.
    struct Case {
        uint8_t numerator, exponent;
        int32_t position;
        double quarters, bar_start;
    } cases[] = {
        {4, 2, kBar1Position, 40.0, 40.0},
        {4, 2, kBar1Position + 2 * kBar, 48.0, 48.0},                                  // bar 3
        {3, 2, kBar1Position + 3 * kQuarterUnits + kQuarterUnits * 3 / 2, 44.5, 43.0}, // mid bar 2
        {6, 3, kBar1Position + 3 * kQuarterUnits + kQuarterUnits / 2, 43.5, 43.0},     // 6/8, bar 2
        {0, 2, kBar1Position + kBar + kQuarterUnits, 45.0, 44.0},                      // numerator 0: as 4/4
        {4, 9, kBar1Position + kBar + kQuarterUnits, 45.0, 44.0},                      // 1/512: as 4/4
    };
    for (const Case& c : cases) {
        g_song.f.numerator = c.numerator;
        g_song.f.denominator_exponent = c.exponent;
        g_song.f.position = c.position;
        const VstTimeInfo r = Ask(0);
        EXPECT_EQ(r.ppqPos, c.quarters) << int(c.numerator) << "/" << int(c.exponent);
        EXPECT_EQ(r.barStartPos, c.bar_start) << int(c.numerator) << "/" << int(c.exponent);
        EXPECT_EQ(r.samplePos, double(EngineSongSamplesTo(c.position)));
        EXPECT_EQ(r.flags & 0x3, 0);
    }
}

TEST_F(EngineSongTime, TempoClockCycleAndSmpte) {
    // Song tempos are in ten-thousandths of a BPM: 900,000 is 90.0 for a plug-in.
    g_song.f.tempo = 900000;
    EXPECT_EQ(Ask(0).tempo, 90.0);
    EXPECT_EQ(EngineSongTempo(), 900000);

    // Exactly half-way between two clocks: the earlier clock, behind the position.
    g_song.f.position = kBar1Position + kBar + kClockUnits / 2;
    VstTimeInfo r = Ask(0);
    EXPECT_EQ(r.samplesToNextClock,
              EngineSongSamplesTo(kBar1Position + kBar) - EngineSongSamplesTo(g_song.f.position));
    EXPECT_LT(r.samplesToNextClock, 0);
    // One tick further, and the nearest clock lies ahead, so the signed distance changes from
    // negative to positive.
    g_song.f.position += 256; // past half-way: the later clock
    EXPECT_GT(Ask(0).samplesToNextClock, 0);

    g_song.f.cycle = true;
    g_song.f.left = kBar1Position;
    g_song.f.right = kBar1Position + kBar;
    // The cycle still counts as on, flag 0x4, but its locators are not reported, flag 0x1000, once
    // the position is past the right one.
    g_song.f.position = kBar1Position + 2 * kBar; // after the right locator
    r = Ask(0);
    EXPECT_EQ(r.flags & 0x4, 0x4);
    EXPECT_EQ(r.flags & 0x1000, 0);
    EXPECT_EQ(r.cycleStartPos, 0.0);
    g_song.f.position = kBar1Position;
    r = Ask(0);
    EXPECT_EQ(r.flags & 0x1000, 0x1000);
    EXPECT_EQ(r.cycleStartPos, 40.0);
    EXPECT_EQ(r.cycleEndPos, 44.0);
    g_song.f.cycle_suppress = 0x08; // external sync: no cycle for plug-ins
    EXPECT_EQ(Ask(0).flags & 0x1004, 0);
    g_song.f.cycle_suppress = 0;
    EnginePlayNoCycle() = true;
    EXPECT_EQ(Ask(0).flags & 0x1004, 0);
    // Neither SetUp nor TearDown assigns this switch, so the test puts it back itself.
    EnginePlayNoCycle() = false;

    g_song.f.frame_rate = 3;
    r = Ask(0, 0x4000);
    // Asking for SMPTE alone still brings tempo, time signature and the cycle state, but not the
    // cycle positions.
    EXPECT_EQ(r.flags, 0x2400 | 0x4000 | 0x4);
    EXPECT_EQ(r.smpteFrameRate, 3);
    EXPECT_EQ(uint32_t(r.smpteOffset), 0x80000000u);
    // Only what is asked for is valid.
    r = Ask(0, 0);
    EXPECT_EQ(r.flags, 0x2404);
    EXPECT_EQ(r.ppqPos, 0.0);
}

TEST_F(EngineSongTime, PlayingFromBar2CountsOnFromTheStoppedAnswer) {
    g_song.f.position = kBar1Position + kBar;
    const double stopped = Ask(0).samplePos;
    Play(kBar1Position + kBar, 5000);
    int32_t flags = 0;
    for (int block = 0; block < 4; ++block) {
        VstTimeInfo r{};
        // The record is new for each block, so only the flags carry over. The first block sees 0
        // and reports playing and changed, 0x3; later ones see playing and report 0x2.
        r.flags = flags;
        EngineTimeInfoFill(&r, 5000 + block * 512, 0xff00);
        EXPECT_EQ(r.samplePos, stopped + block * 512) << block;
        EXPECT_EQ(r.flags & 0x3, block == 0 ? 0x3 : 0x2) << block;
        flags = r.flags;
    }
    VstTimeInfo r{};
    r.flags = flags;
    EngineTimeInfoFill(&r, 5000, 0x200);
    EXPECT_EQ(r.ppqPos, 44.0);
    // The saved flags say playing while the transport no longer is, so the answer is changed
    // without playing, 0x1.
    AudioTransportStateOf().prepared_mask = 0; // stopped again: changed once
    r.flags = flags;
    EXPECT_EQ(EngineTimeInfoFill(&r, 0, 0)->flags & 0x3, 0x1);
}

TEST_F(EngineSongTime, TransportRecordInQuarterSteps) {
    EngineTransport t;
    g_song.f.position = kBar1Position + kBar; // bar 2, stopped
    g_song.f.left = kBar1Position - kBar;     // before bar 1: loop start 0
    g_song.f.right = kBar1Position + kBar;
    EngineTransportInfo(100, 0, &t);
    // This record counts from bar 1 in steps of 192 to the quarter, so bar 2 is at 4 * 192 = 768.
    // Its tempo is in thousandths of a BPM.
    EXPECT_EQ(t.song_position, 768);
    EXPECT_EQ(t.bar_position, 768);
    EXPECT_EQ(t.tempo, 120000);
    EXPECT_EQ(t.loop_start, 0);
    EXPECT_EQ(t.loop_end, 768);
    EXPECT_EQ(t.playing, 0);

    Play(kBar1Position + kBar, 1000);
    EngineTransportInfo(1000, 256, &t);
    EXPECT_EQ(t.playing, 1);
    EXPECT_EQ(t.relocated, 1); // a new start
    EXPECT_EQ(t.song_position, 768);
    EXPECT_EQ(t.samples_to_next, 0);
    EngineTransportInfo(1100, 256, &t); // 100 samples on: 125 samples per step at 120 BPM, 48 kHz
    EXPECT_EQ(t.relocated, 0);
    EXPECT_EQ(t.song_position, 768);
    // 100 samples do not fill a step of 125, so the position stays and 25 samples remain to the
    // next step.
    EXPECT_EQ(t.samples_to_next, 25);
    EXPECT_EQ(t.frames, 256);
    EngineTransportInfo(1000 + 125 * 800, 256, &t);
    // 800 steps on from 768 make 1,568; the last multiple of 768 at or below that is 1,536.
    EXPECT_EQ(t.song_position, 1568);
    EXPECT_EQ(t.bar_position, 1536); // four quarters whatever the signature
    // A plug-in's question does not use up a relocation.
    EngineTransportInfo(0, 0, &t);
    // The query reports no relocation and leaves it for the next EngineTransportInfo at the same
    // time, which still has to announce it.
    EngineTransportQuery(1000, 256, &t);
    EXPECT_EQ(t.relocated, 0);
    EngineTransportInfo(1000, 256, &t);
    EXPECT_EQ(t.relocated, 1);

    // The transport is still marked as running here, yet without a song the record falls back to
    // position 0, 120 BPM and 4 beats.
    g_song.present = false;
    EngineTransportInfo(1000, 256, &t);
    EXPECT_EQ(t.tempo, 120000);
    EXPECT_EQ(t.song_position, 0);
    EXPECT_EQ(t.numerator, 4);
}

} // namespace
} // namespace mizar::audio
