// The chord held at the inputs: held keys with the pedals, the two-key strike window, and the
// reset the engine asks for from its own thread.
#include "midifunctions/chord_recognizer.h"

#include <gtest/gtest.h>

#include <vector>

namespace mf = mizar::midifunctions;

namespace {

struct Ev {
    uint8_t status, data1, data2;
    uint32_t ms = 0;
};

// A queue the analyser takes from as it takes from the monitor ring.
std::vector<Ev> g_pending;
bool take(uint8_t* unit) {
    if (g_pending.empty()) return false;
    Ev e = g_pending.front();
    g_pending.erase(g_pending.begin());
    unit[0] = e.status, unit[1] = unit[2] = unit[3] = 0;
    unit[4] = e.data2, unit[5] = e.data1;
    return true;
}

class ChordAnalyserTest : public ::testing::Test {
protected:
    void SetUp() override { mf::DestroyChordAnalyser(); }
    void TearDown() override { mf::DestroyChordAnalyser(); }
    // Feeds each event at its own time (as the display reads them one redraw at a time) and
    // answers the text after the last.
    std::string Play(std::initializer_list<Ev> events) {
        std::string text;
        for (const Ev& e : events) {
            g_pending = {e};
            text = mf::RecognisedChordTextFrom(take, e.ms);
        }
        return text;
    }
    std::string Now(uint32_t ms = 10000) { return mf::RecognisedChordTextFrom(take, ms); }
};

} // namespace

TEST_F(ChordAnalyserTest, HeldKeysAndTheTwoKeyWindow) {
    EXPECT_STREQ(mf::RecognisedChordTextFrom(take, 0), "");
    EXPECT_EQ(mf::TheChordAnalyser(), nullptr); // no event, no analyser

    EXPECT_EQ(Play({{0x90, 60, 100, 1000}, {0x90, 64, 100, 1001}, {0x90, 67, 100, 1002}}), "C  ");
    // Released to two keys: the two latest note events (whichever keys) decide.
    EXPECT_EQ(Play({{0x80, 64, 0, 1500}}), "");
    EXPECT_EQ(Play({{0x80, 60, 0, 1510}, {0x90, 60, 90, 1520}}), "C 5 ");

    mf::DestroyChordAnalyser();
    EXPECT_EQ(Play({{0x90, 60, 100, 2000}, {0x90, 67, 100, 2030}}), "C 5 ");
    mf::DestroyChordAnalyser();
    EXPECT_EQ(Play({{0x90, 60, 100, 2000}, {0x90, 67, 100, 2200}}), "");
    mf::DestroyChordAnalyser();
    EXPECT_EQ(Play({{0x90, 60, 100, 2000}, {0x90, 67, 100, 2100}}), ""); // 100 ms is apart already
    // The window is in milliseconds only: status bytes never shift it.
    mf::DestroyChordAnalyser();
    EXPECT_EQ(Play({{0x9F, 60, 100, 0x1000}, {0x9F, 67, 100, 0x1000 + 99}}), "C 5 ");

    // A note-on of velocity 0 releases; channels and keys above 127 are all one keyboard.
    mf::DestroyChordAnalyser();
    EXPECT_EQ(Play({{0x90, 57, 100}, {0x93, 60, 100}, {0x9C, 64 | 0x80, 100}}), "A m ");
    EXPECT_EQ(Play({{0x90, 57, 0, 500}, {0x80, 99, 0, 900}}), "");
    EXPECT_EQ(mf::TheChordAnalyser()->held(), (std::set<int32_t>{60, 64}));
    EXPECT_LE(mf::TheChordAnalyser()->history().size(), mf::ChordAnalyser::kHistory);
}

TEST_F(ChordAnalyserTest, SustainKeepsReleasedKeysUntilThePedalGoesUp) {
    struct Case {
        uint8_t up_value;
        const char* after;
    };
    for (Case c : {Case{64, ""}, Case{0, ""}, Case{65, "C  "}}) {
        mf::DestroyChordAnalyser();
        EXPECT_EQ(Play({{0x90, 60, 100}, {0x90, 64, 100}, {0x90, 67, 100}, {0xB0, 64, 127}}), "C  ");
        EXPECT_EQ(Play({{0x80, 60, 0}, {0x80, 64, 0}, {0x80, 67, 0}}), "C  ");
        // A key struck again under the pedal is held, not sustained.
        EXPECT_EQ(Play({{0x90, 67, 100}, {0xB0, 64, c.up_value}}), c.after) << int(c.up_value);
        EXPECT_EQ(mf::TheChordAnalyser()->held().count(67), 1u);
    }
}

TEST_F(ChordAnalyserTest, SostenutoKeepsTheKeysHeldWhenItWentDown) {
    EXPECT_EQ(Play({{0x90, 60, 100}, {0x90, 64, 100}, {0x90, 67, 100}, {0xB0, 66, 100}}), "C  ");
    EXPECT_EQ(Play({{0x80, 60, 0}, {0x80, 64, 0}, {0x80, 67, 0}}), "C  ");
    Play({{0x90, 70, 100}});
    EXPECT_EQ(mf::TheChordAnalyser()->held().count(70), 1u);
    Play({{0x80, 70, 0}});
    EXPECT_EQ(mf::TheChordAnalyser()->held(), (std::set<int32_t>{60, 64, 67}));
    // Going up drops them all, also one held down again meanwhile.
    Play({{0x90, 64, 100}, {0x90, 72, 100}, {0xB0, 66, 0}});
    EXPECT_EQ(mf::TheChordAnalyser()->held(), (std::set<int32_t>{72}));
}

TEST_F(ChordAnalyserTest, AnEngineResetEmptiesTheTextUntilNewKeysArrive) {
    mf::InvalidateChordAnalyser(); // nothing to reset yet
    EXPECT_EQ(mf::TheChordAnalyser(), nullptr);
    EXPECT_EQ(Play({{0x90, 57, 100}, {0x90, 60, 100}, {0x90, 64, 100}, {0xB0, 64, 127}}), "A m ");
    mf::InvalidateChordAnalyser();
    EXPECT_EQ(Now(), "");
    EXPECT_EQ(Now(), "");
    EXPECT_TRUE(mf::TheChordAnalyser()->held().empty());
    // The pedal went with the reset: a released key goes at once.
    EXPECT_EQ(Play({{0x90, 62, 100}, {0x90, 65, 100}, {0x90, 69, 100}, {0x80, 62, 0}, {0x90, 62, 100}}),
              "D m ");
}
