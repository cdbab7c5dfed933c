// The tempo interpreter against a simulated engine: the count-in, the nudges of running taps with
// the response and the limit, the window, and the taps that count for nothing.
#include "midifunctions/tempo_interpreter.h"

#include <gtest/gtest.h>

#include <vector>

namespace mf = mizar::midifunctions;

namespace {

// Positions have 256 steps to a tick and 960 ticks to a quarter, so a quarter is 245760, or
// 0x3C000.
constexpr int32_t kTick = 256;
constexpr int32_t kQuarter = 960 * kTick;

// Stands in for the sequencer: the hooks read time, position and tempo from here and record what
// the interpreter asks for. `set` keeps each tempo with its record flag. Tempo is bpm times 10000,
// so 1200000 is 120 bpm.
struct Engine {
    std::vector<uint8_t> header = std::vector<uint8_t>(2032, 0); // the song's header bytes
    uint32_t now = 100000;
    int32_t position = 0x960000;
    int32_t tempo = 1200000;
    int starts = 0, rebases = 0;
    std::vector<std::pair<int32_t, bool>> set;
};
// The hooks capture nothing and reach the engine through this global, so a test steers them by
// changing its fields between taps.
Engine g;

class TempoInterpreterTest : public ::testing::Test {
protected:
    void SetUp() override {
        g = Engine{};
        mf::ResetTempoInterpreter();
        mf::TempoInterpreterHost& h = mf::InterpreterHost();
        h.header = [] { return g.header.data(); };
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
    // Clears the hooks, so that no later test runs against this engine.
    void TearDown() override { mf::InterpreterHost() = {}; }
    // Edits the song's settings as the window does.
    template <typename F> void Configure(F edit) {
        // Loading first keeps the fields that `edit` does not touch at their current values or
        // defaults.
        mf::TempoInterpreterSettings s = mf::LoadInterpreterSettings(g.header.data());
        edit(s);
        mf::StoreInterpreterSettings(g.header.data(), s);
    }
    mf::TempoInterpreterSettings Settings() const { return mf::LoadInterpreterSettings(g.header.data()); }
    // The time is set before the tap because the interpreter reads the clock during the call. The
    // song position does not follow; a test moves g.position itself.
    void TapAt(uint32_t ms, int velocity = 100) {
        g.now = ms;
        mf::TempoInterpreterTap(velocity);
    }
};

} // namespace

TEST_F(TempoInterpreterTest, ACountInSetsTheTempoAndStartsThePlayback) {
    // A count-in of 2 needs three taps, since it measures the two intervals between them: 1000 to
    // 2000 ms is two quarters in a second, hence 120 bpm.
    Configure([](auto& s) { s.count_in = 2; });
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
    // Resetting the interpreter leaves the engine alone, so the recorded tempos have to be emptied
    // separately.
    g.set.clear();
    TapAt(10000);
    TapAt(10100, 0);
    // This tap comes 4100 ms after the one at 10000 and so counts as the first of a new count-in,
    // which is complete at 15100.
    TapAt(14100);
    TapAt(14600);
    EXPECT_TRUE(g.set.empty()) << "the count-in began again at 14100";
    TapAt(15100);
    ASSERT_EQ(g.set.size(), 1u);
    EXPECT_EQ(g.set[0].first, 1200000);

    // Too slow (5 bpm or less): the count-in ends without a tempo.
    mf::ResetTempoInterpreter();
    g.set.clear();
    // Two quarters in 24000 ms are exactly 5 bpm and are rejected. In 23000 ms they are 5.21739
    // bpm, cut to 52173.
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
    // At response 0 a tick is worth 16, so 10 ticks give 160; at response 2 it is worth 64, so 3
    // ticks give 192. `max_change` counts tenths of a bpm: 2 caps the change at 2000, and 0
    // suppresses it.
    for (Case c : {Case{0, 250, 10, 160}, Case{4, 2, 10, 2000}, Case{0, 250, -10, -160}, Case{4, 0, 10, 0},
                   Case{2, 250, 3, 192}}) {
        mf::ResetTempoInterpreter();
        g = Engine{};
        Configure([&](auto& s) { s.response = c.response, s.max_change = c.max_change; });
        TapAt(1000); // starts the interpreter: the clock is re-based there
        EXPECT_EQ(g.rebases, 1);
        // The tap should fall four quarters after the first. A position 10 ticks short of that
        // means the player is ahead of the song, so the tempo rises; a negative value puts it
        // behind and lowers the tempo.
        g.position = 0x960000 + 4 * kQuarter - c.early_ticks * kTick;
        TapAt(3000);
        // The tempo is set once even where the limit leaves a change of 0.
        ASSERT_EQ(g.set.size(), 1u);
        EXPECT_EQ(g.set[0].first - 1200000, c.change) << int(c.response) << " " << c.early_ticks;
        // An early tap is noted in `pre`, a late one in `post`.
        EXPECT_EQ(c.early_ticks > 0 ? Settings().pre : Settings().post,
                  c.early_ticks > 0 ? mf::kTapBeforeGrid : mf::kTapAfterGrid);
    }
}

TEST_F(TempoInterpreterTest, AWindowIgnoresTapsFarFromTheGridAndRecordingFollowsTheOption) {
    Configure([](auto& s) { s.window_ticks = 60, s.options = mf::kInterpreterRecording; });
    TapAt(1000);
    g.position = 0x960000 + kQuarter + 100 * kTick; // 100 ticks off: ignored
    TapAt(1500);
    EXPECT_TRUE(g.set.empty());
    // 20 ticks early lies inside the window of 60 and earns 20 * 16 = 320 at the default response.
    g.position = 0x960000 + 2 * kQuarter - 20 * kTick;
    TapAt(2000);
    ASSERT_EQ(g.set.size(), 1u);
    EXPECT_EQ(g.set[0].first, 1200000 + 20 * 16);
    EXPECT_TRUE(g.set[0].second) << "Tempo Recording asks for the tempo event";
    char text[8];
    EXPECT_STREQ(mf::MaxTempoChangeText(2, text), "0.2");
    EXPECT_STREQ(mf::MaxTempoChangeText(250, text), "25.0");
}

TEST_F(TempoInterpreterTest, TheSettingsAreSongBytesAndDamagedOnesAreBounded) {
    // A song that never stored them (older, or new) has the defaults, and no song means no tap.
    EXPECT_EQ(Settings().tap_step, 3);
    EXPECT_EQ(Settings().max_change, 250);
    Configure([](auto& s) {
        s.tap_step = 5, s.window_ticks = 480, s.response = 2, s.max_change = 17, s.count_in = 4;
        s.options = mf::kInterpreterSmoothing;
    });
    const mf::TempoInterpreterSettings s = Settings();
    EXPECT_EQ(std::vector<int>({s.tap_step, s.window_ticks, s.response, s.max_change, s.count_in, s.options}),
              std::vector<int>({5, 480, 2, 17, 4, mf::kInterpreterSmoothing}));
    // The window width takes two header bytes, low byte first: 480 is E0 01.
    EXPECT_EQ(g.header[mf::kInterpreterHeader + 1] | g.header[mf::kInterpreterHeader + 2] << 8, 480);
    // Written straight into the header, past StoreInterpreterSettings, to imitate a damaged song.
    // An unusable step or limit reads as its default, while the options keep just the two known
    // bits.
    g.header[mf::kInterpreterHeader] = 200;     // no such step
    g.header[mf::kInterpreterHeader + 4] = 255; // above 25.0
    g.header[mf::kInterpreterHeader + 6] = 0xFF;
    EXPECT_EQ(Settings().tap_step, 3);
    EXPECT_EQ(Settings().max_change, 250);
    EXPECT_EQ(Settings().options, mf::kInterpreterSmoothing | mf::kInterpreterRecording);

    // The cast gives the lambda the return type uint8_t*; a bare nullptr would make it
    // std::nullptr_t.
    mf::InterpreterHost().header = [] { return static_cast<uint8_t*>(nullptr); };
    TapAt(1000);
    EXPECT_FALSE(mf::InterpreterState().running);
}
