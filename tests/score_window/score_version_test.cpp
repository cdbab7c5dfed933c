// The song's score version: current and newer songs are left alone, older ones are brought up to
// date step by step (text objects get their layout unit, hooks run by version).
#include "score/window/score_version.h"

#include <string>
#include <vector>

#include "song/layout.h"
#include "song_fixture.h"

namespace {

using namespace songtest;
using namespace mizar::score;

std::vector<std::string> g_calls;

class ScoreVersionTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        n = AllocSequenceNumber();
        g_calls.clear();
        ScoreUpgradeHookTable() = {};
    }
    void TearDown() override {
        ScoreUpgradeHookTable() = {};
        SongTest::TearDown();
    }
    void Version(uint16_t v) { SetHeaderU16(CurrentSong(), hdr::kScoreLevel, v); }
    Addr Add(std::initializer_list<Unit> units) {
        auto m = Model(units);
        const int32_t pos = int32_t(units.begin()->word & 0x7fffff00u);
        return InsertEventSorted(kTableSequences, n, pos, m.data(), int(units.size()), 2);
    }
    std::vector<uint8_t> Bytes() {
        SongArena* s = CurrentSong();
        return std::vector<uint8_t>(s->data(), s->data() + s->block_size());
    }
    int32_t n = -1;
};

constexpr uint32_t kCont = 0x80000000u;

TEST_F(ScoreVersionTest, CurrentAndNewerSongsStayAsTheyAre) {
    Version(21);
    const auto before = Bytes();
    EXPECT_EQ(UpgradeScoreData(), 0);
    EXPECT_EQ(Bytes(), before);
    Version(22);
    mizar::app::AlertTestAnswers({1});
    EXPECT_EQ(UpgradeScoreData(), 0);
    ASSERT_EQ(AlertCount(), 1u);
    const auto& lines = mizar::app::AlertTestLog()[0].lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "This Song was created with");
    EXPECT_EQ(lines[2], "22 -> 21");
    EXPECT_EQ(SongScoreVersion(), 22);
}

TEST_F(ScoreVersionTest, OldTextObjectsGetTheirLayout) {
    // A text of four units (fields up to byte 23 once converted), a text of one unit, a note.
    Add({{Word(0x960000, 0x70), 0, 60}, {kCont | 0x0102u, 0x33, 0x44}, {kCont, 0x0E, 0x0F}, {kCont, 0, 0}});
    Add({{Word(0x970000, 0x70), 0, 60}});
    Add({{Word(0x980000, 0x90), 100, 64}, {uint32_t(-0x3C000) | 0x80, 0, 0}});
    Add({{Word(0x990000, 0x70), 0, 61}, {kCont, 0, 0}, {kCont, 0, 0}});
    Version(2);
    ScoreUpgradeHookTable().create_default_text_styles = [] { g_calls.push_back("texts"); };
    ScoreUpgradeHookTable().verify_styles = [] { g_calls.push_back("verify"); };
    ScoreUpgradeHookTable().convert_instrument_sets = [] { g_calls.push_back("sets"); };
    EXPECT_EQ(UpgradeScoreData(), 1);
    EXPECT_EQ(SongScoreVersion(), 21);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"texts", "verify", "sets", "texts"}));
    Sound();

    const auto u = Units(kTableSequences, n);
    // First text: its second unit doubled into the new space, then the fields.
    ASSERT_GE(u.size(), 12u);
    const uint8_t* t = CurrentSong()->ptr(FirstEventAt(EventsOfObject(kTableSequences, n)));
    EXPECT_EQ(t[6] & 127, 0x02);
    EXPECT_EQ(t[12], t[14]);
    EXPECT_EQ(t[13], 0);
    EXPECT_EQ(t[8] | t[9] << 8, 0x8000);
    EXPECT_EQ(t[20] | t[21] << 8, 0x8000);
    EXPECT_EQ(t[16] | t[17] << 8, 0);
    EXPECT_EQ(t[18] | t[19] << 8, 0);
    EXPECT_EQ(int16_t(t[22] | t[23] << 8), 2 - 10);
    // Second text: one unit more, still one event; the note behind it is untouched.
    Addr e = NextEvent(FirstEventAt(EventsOfObject(kTableSequences, n)));
    EXPECT_EQ(NextEvent(e) - e, 12u);
    e = NextEvent(e);
    EXPECT_EQ(CurrentSong()->ptr(e)[0], 0x90);
    EXPECT_EQ(CurrentSong()->ptr(e)[5] & 0x7F, 64);
    // Kind 61 texts of versions below 6 get their option byte.
    e = NextEvent(e);
    EXPECT_EQ(CurrentSong()->ptr(e)[5] & 0x7F, 61);
    EXPECT_EQ(CurrentSong()->ptr(e)[15], 129);
}

TEST_F(ScoreVersionTest, LaterVersionsSkipTheEarlySteps) {
    Add({{Word(0x960000, 0x70), 0, 60}, {kCont, 0, 0}});
    Add({{Word(0x990000, 0x70), 0, 61}, {kCont, 0, 0}, {kCont, 0, 0}});
    Version(16);
    ScoreUpgradeHookTable().create_default_text_styles = [] { g_calls.push_back("texts"); };
    ScoreUpgradeHookTable().convert_instrument_sets = [] { g_calls.push_back("sets"); };
    EXPECT_EQ(UpgradeScoreData(), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"texts"}));
    Addr e = FirstEventAt(EventsOfObject(kTableSequences, n));
    EXPECT_EQ(NextEvent(e) - e, 12u) << "no layout unit above version 2";
    EXPECT_EQ(CurrentSong()->ptr(NextEvent(e))[15], 0x80) << "only the continuation bit";
    Sound();
}

} // namespace
