// The tempo interpreter against a simulated engine: the count-in, the nudges of running taps with
// the response and the limit, the window, and the taps that count for nothing.
#include "midifunctions/tempo_interpreter.h"

#include <gtest/gtest.h>

#include <vector>

namespace mf = mizar::midifunctions;

namespace {

constexpr int32_t kTick = 256;
constexpr int32_t kQuarter = 960 * kTick;

struct Engine {
    uint32_t now = 100000;
    int32_t position = 0x960000;
    int32_t tempo = 1200000;
    int starts = 0, rebases = 0;
    std::vector<std::pair<int32_t, bool>> set;
};
Engine g;

class TempoInterpreterTest : public ::testing::Test {
protected:
    void SetUp() override {
        g = Engine{};
        mf::ResetTempoInterpreter();
        mf::InterpreterSettings() = {};
        mf::TempoInterpreterHost& h = mf::InterpreterHost();
        h.now_ms = [] { return g.now; };
        h.position = [] { return g.position; };
        h.tempo = [] { return g.tempo; };
        h.set_tempo = [](int32_t t, bool record) {
            g.tempo = t;
            g.set.push_back({t, record});
        };
        h.start_playback = [] { ++g.starts; };
        h.rebase_clock = [] { ++g.rebases; };
        h.tempo_for = nullptr;
    }
    void TearDown() override { mf::InterpreterHost() = {}; }
    void TapAt(uint32_t ms, int velocity = 100) {
        g.now = ms;
        mf::TempoInterpreterTap(velocity);
    }
};

} // namespace

TEST_F(TempoInterpreterTest, ACountInSetsTheTempoAndStartsThePlayback) {
    mf::InterpreterSettings().count_in = 2;
    TapAt(1000);
    TapAt(1500);
    EXPECT_EQ(g.starts, 0);
    TapAt(2000);
    ASSERT_EQ(g.set.size(), 1u);
    EXPECT_EQ(g.set[0].first, 1200000) << "two quarters in one second";
    EXPECT_EQ(g.starts, 1);
    EXPECT_TRUE(mf::InterpreterState().running);

    // A pause of four seconds starts the count-in anew; a velocity-0 tap is none.
    mf::ResetTempoInterpreter();
    g.set.clear();
    TapAt(10000);
    TapAt(10100, 0);
    TapAt(14100);
    TapAt(14600);
    EXPECT_TRUE(g.set.empty()) << "the count-in began again at 14100";
    TapAt(15100);
    ASSERT_EQ(g.set.size(), 1u);
    EXPECT_EQ(g.set[0].first, 1200000);

    // Too slow (5 bpm or less): the count-in ends without a tempo.
    mf::ResetTempoInterpreter();
    g.set.clear();
    EXPECT_EQ(mf::CountInTempo(2, 960, 24000, nullptr), 0);
    EXPECT_EQ(mf::CountInTempo(2, 960, 0, nullptr), 0) << "two taps in one millisecond";
    EXPECT_EQ(mf::CountInTempo(2, 960, 23000, nullptr), 52173);
}

TEST_F(TempoInterpreterTest, RunningTapsNudgeTheTempoByResponseWithinTheLimit) {
    struct Case {
        uint8_t response, max_change;
        int32_t early_ticks;
        int32_t change;
    };
    for (Case c : {Case{0, 250, 10, 160}, Case{4, 2, 10, 2000}, Case{0, 250, -10, -160}, Case{4, 0, 10, 0},
                   Case{2, 250, 3, 192}}) {
        mf::ResetTempoInterpreter();
        g = Engine{};
        mf::InterpreterSettings().response = c.response;
        mf::InterpreterSettings().max_change = c.max_change;
        TapAt(1000); // starts the interpreter: the clock is re-based there
        EXPECT_EQ(g.rebases, 1);
        g.position = 0x960000 + 4 * kQuarter - c.early_ticks * kTick;
        TapAt(3000);
        ASSERT_EQ(g.set.size(), 1u);
        EXPECT_EQ(g.set[0].first - 1200000, c.change) << int(c.response) << " " << c.early_ticks;
        EXPECT_EQ(c.early_ticks > 0 ? mf::InterpreterSettings().pre : mf::InterpreterSettings().post,
                  c.early_ticks > 0 ? mf::kTapBeforeGrid : mf::kTapAfterGrid);
    }
}

TEST_F(TempoInterpreterTest, AWindowIgnoresTapsFarFromTheGridAndRecordingFollowsTheOption) {
    mf::InterpreterSettings().window_ticks = 60;
    mf::InterpreterSettings().options = mf::kInterpreterRecording;
    TapAt(1000);
    g.position = 0x960000 + kQuarter + 100 * kTick; // 100 ticks off: ignored
    TapAt(1500);
    EXPECT_TRUE(g.set.empty());
    g.position = 0x960000 + 2 * kQuarter - 20 * kTick;
    TapAt(2000);
    ASSERT_EQ(g.set.size(), 1u);
    EXPECT_EQ(g.set[0].first, 1200000 + 20 * 16);
    EXPECT_TRUE(g.set[0].second) << "Tempo Recording asks for the tempo event";
    char text[8];
    EXPECT_STREQ(mf::MaxTempoChangeText(2, text), "0.2");
    EXPECT_STREQ(mf::MaxTempoChangeText(250, text), "25.0");
}
