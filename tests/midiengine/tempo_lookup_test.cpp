/*
 * Exercises the search that finds the tempo event for a position, directly and through its cache,
 * then two conversions that use the same list: position to SMPTE time and the running time code
 * reference. The fixture lays out three tempi two bars apart, and the cases step across those
 * borders. The cache and its hit counter are reached without naming a song, so the fixture resets
 * the cache first and tests compare hit counts as differences.
 */
#include "engine_fixture.h"
#include "midiengine/tempo_lookup.h"
#include "song/events.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

constexpr int32_t kBar = 4 * kUnitsPerQuarter;

class TempoLookupTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetTempoEventCache();
        // 120 BPM from bar 1 (the new song's event, at one hour), 60 BPM from bar 3, 240 from bar 5.
        ASSERT_NE(song::InsertTempoEvent(0, kBar1 + 2 * kBar, 7200000 + 8000, 600000, 2, 0), 0u);
        // The time argument runs at 2,000 units a second: eight beats at 120 BPM last 4 s, which
        // is the 8000 above, and eight more at 60 BPM last 8 s, giving 24000.
        ASSERT_NE(song::InsertTempoEvent(0, kBar1 + 4 * kBar, 7200000 + 24000, 2400000, 2, 0), 0u);
        list = song::EventsOfObjectInSong(s, song::kTableTempo, 0);
        // The cached lookup counts hits only while this state is set; one test clears it to force
        // a fresh search.
        SetSongByte(s, songhdr::kEngineState, 1);
    }
    // The low byte holds the status and the top bit is a flag, so both are masked off to leave the
    // position.
    static int32_t PositionOf(const uint8_t* e) { return int32_t(platform::le32(e) & 0x7fffff00u); }
    static int32_t TempoOf(const uint8_t* e) { return int32_t(platform::le32(e + 12) & 0x7fffffffu); }
    song::Addr list = 0;
};

// The answer is the first event not before the position, so one tick (256) past bar 1 already
// yields bar 3's event, and one tick past the last event yields none: 0 here, null from the cached
// form.
TEST_F(TempoLookupTest, FindsTheEventAtOrAfterAPosition) {
    struct Case {
        int32_t position, found; // 0: none
    } cases[] = {{0xf0000, kBar1},
                 {kBar1, kBar1},
                 {kBar1 + 256, kBar1 + 2 * kBar},
                 {kBar1 + 2 * kBar, kBar1 + 2 * kBar},
                 {kBar1 + 4 * kBar, kBar1 + 4 * kBar},
                 {kBar1 + 4 * kBar + 256, 0}};
    for (const Case& c : cases) {
        song::Addr e = TempoEventAtOrAfter(c.position, list, s);
        EXPECT_EQ(e ? PositionOf(s->ptr(e)) : 0, c.found) << std::hex << c.position;
        const uint8_t* cached = TempoEventAtOrAfterCached(c.position, s);
        EXPECT_EQ(cached ? PositionOf(cached) : 0, c.found) << "cached " << std::hex << c.position;
    }
}

// Later positions search on from the last answer; an earlier one or an unprepared feed starts over.
TEST_F(TempoLookupTest, TheCacheServesLaterPositionsOnlyWhilePrepared) {
    const uint8_t* e = TempoEventAtOrAfterCached(kBar1 + 256, s);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(TempoOf(e), 600000);
    uint32_t hits = TempoCacheHits();
    // Bar 4 lies past the cached bar 3 event, so the search continues from there to bar 5's event
    // and counts one hit.
    e = TempoEventAtOrAfterCached(kBar1 + 3 * kBar, s);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(TempoOf(e), 2400000);
    EXPECT_EQ(TempoCacheHits(), hits + 1);
    e = TempoEventAtOrAfterCached(kBar1, s);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(TempoOf(e), 1200000) << "an earlier position is not served from the cache";
    EXPECT_EQ(TempoCacheHits(), hits + 1);
    SetSongByte(s, songhdr::kEngineState, 0);
    TempoEventAtOrAfterCached(kBar1 + 4 * kBar, s);
    EXPECT_EQ(TempoCacheHits(), hits + 1) << "the feed is being rebuilt";
}

TEST_F(TempoLookupTest, ResetForgetsTheAnswerAndAnEmptyListAnswersTheSongsTempo) {
    TempoEventAtOrAfterCached(kBar1 + 256, s);
    ResetTempoEventCache();
    uint32_t hits = TempoCacheHits();
    TempoEventAtOrAfterCached(kBar1 + 3 * kBar, s);
    EXPECT_EQ(TempoCacheHits(), hits);

    // Every tempo event deleted: the static record carries the song's tempo.
    for (song::Addr e = list; !song::IsEndWord(platform::le32(s->ptr(e))); e += 6)
        if (!(s->ptr(e)[3] & 0x80)) song::WriteUnit(e, platform::le32(s->ptr(e)) & 0x7fffff00u, 0x7f, 0x7f);
    // Differs from the three event tempi, so the value can only have come from the song header.
    SetSongWord(s, songhdr::kTempo, 987654);
    const uint8_t* e = TempoEventAtOrAfterCached(kBar1 + 3 * kBar, s);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0], 0x60);
    EXPECT_EQ(TempoOf(e), 987654);
    EXPECT_EQ(TempoEventAtOrAfter(kBar1, list, s), 0u);
}

// A quarter takes 1000 units at 120 BPM, 2000 at 60 and 500 at 240. Before bar 1 the first event's
// tempo runs backwards: one bar earlier is 4000 units less.
TEST_F(TempoLookupTest, PositionsBecomeSmpteThroughTheList) {
    struct Case {
        int32_t position;
        int64_t units; // 25 fps: 2,000 per second
    } cases[] = {{kBar1, 7200000},
                 {kBar1 + kUnitsPerQuarter, 7200000 + 1000},
                 {kBar1 + 2 * kBar, 7200000 + 8000},
                 {kBar1 + 2 * kBar + kUnitsPerQuarter, 7200000 + 10000},
                 {kBar1 + 4 * kBar + kUnitsPerQuarter, 7200000 + 24500},
                 {kBar1 - kBar, 7200000 - 4000}};
    for (const Case& c : cases)
        EXPECT_EQ(SmpteOfPosition(s, c.position), c.units) << std::hex << c.position;
}

TEST_F(TempoLookupTest, TheTimecodeReferenceCountsFromTheGoverningEvent) {
    SetSongWord(s, songhdr::kSongPosition, kBar1 + 2 * kBar + kUnitsPerQuarter);
    LoadTimecodeReference(s);
    EXPECT_EQ(TimecodeRef().position, kBar1 + 2 * kBar);
    EXPECT_EQ(TimecodeRef().smpte, 7200000 + 8000);
    EXPECT_EQ(TimecodeRef().tempo, 600000);
    EXPECT_FALSE(UpdateTimecodeReference(s)) << "only while playing";
    SetSongByte(s, songhdr::kPlaying, 1);
    SetSongWord(s, songhdr::kSongPosition, kBar1 + 2 * kBar + 3 * kUnitsPerQuarter + 0x100);
    ASSERT_TRUE(UpdateTimecodeReference(s));
    // Three beats and a tick at 60 BPM: 6,000 units and 2.08 more, rounded.
    EXPECT_EQ(TimecodeRef().count, 7200000 + 8000 + 6002);
    // A frame is 80 units at 25 fps: 7214002 / 80 gives frame 90175 with 2 units left over.
    EXPECT_EQ(TimecodeRef().frame, (7200000 + 8000 + 6002) / 80);
    EXPECT_EQ(TimecodeRef().frame_offset, 2);
    SetSongWord(s, songhdr::kSongPosition, kBar1);
    EXPECT_FALSE(UpdateTimecodeReference(s)) << "before the reference";
    // A refused update leaves the previous count untouched.
    EXPECT_EQ(TimecodeRef().count, 7200000 + 8000 + 6002);
    SetSongByte(s, songhdr::kPlaying, 0);
}

} // namespace
