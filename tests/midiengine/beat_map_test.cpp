// Beat mapping: the tempo of a span, the refusals, the position mapping with its rounding, and
// applying beats to a song: the tempo list rewritten, events keeping their times, bar 1 kept.
#include "engine_fixture.h"
#include "midiengine/beat_map.h"
#include "midiengine/tempo_lookup.h"
#include "midifunctions/sequencer_helpers.h"
#include "song/events.h"
#include "song/sequence.h"

using namespace enginetest;
using namespace mizar::midi;

namespace {

constexpr int32_t kQ = kUnitsPerQuarter, kTick = 256;

BeatRecord Beat(SongPosition place, SongPosition sort, int32_t length = 0) {
    BeatRecord b;
    b.kind = 2;
    b.place = place;
    b.sort = sort;
    b.length = length;
    return b;
}

TEST(TempoFromSpan, RateFactorsIn64Bits) {
    struct Case {
        int type;
        int64_t span, ticks;
        TempoValue tempo;
    } cases[] = {
        {0, 1920, 960, 600000},   {1, 1000, 960, 1200000}, {3, 2400, 960, 600000},
        {4, 1000, 1000, 1498500}, {1, 0, 960, 0x7fff0000}, {2, 2250000, 3000000, 2000000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> header(2048, 0);
        song::SongArena a;
        a.fixed_block = header.data();
        a.fixed_size = uint32_t(header.size());
        header[songhdr::kFrameRate] = uint8_t(c.type);
        EXPECT_EQ(TempoFromSpan(&a, c.span, c.ticks), c.tempo) << c.type << " " << c.span;
    }
}

TEST(BeatMapPosition, InterpolatesRoundsAndClamps) {
    BeatMap m;
    EXPECT_EQ(BeatMapPosition(m, kBar1 + 5 * kTick, nullptr), kBar1 + 5 * kTick) << "no beats";
    BeatRecord a = Beat(kBar1, kBar1), b = Beat(kBar1 + 100 * kTick, kBar1 + 100 * kTick);
    a.mapped = kBar1;
    m.beats = {a};
    m.beats[0].mapped = kBar1 + kQ;
    EXPECT_EQ(BeatMapPosition(m, kBar1 + kTick, nullptr), kBar1 + kQ + kTick) << "one beat shifts";
    EXPECT_EQ(BeatMapPosition(m, kBar1 - kTick, nullptr), kBar1 - kTick) << "before the first beat";
    // A ratio that puts one tick at 324/256 (68/256 into the next tick) or 325/256 (69/256).
    for (auto [extra, expected] : {std::pair{6800, kBar1 + kTick}, std::pair{6900, kBar1 + 2 * kTick}}) {
        b.mapped = kBar1 + 100 * kTick + extra;
        m.beats = {a, b};
        size_t cursor = 0;
        EXPECT_EQ(BeatMapPosition(m, kBar1 + kTick, &cursor), expected) << extra;
    }
    // After the last beat the last ratio goes on; the result stays inside the song.
    b.mapped = kBar1 + 200 * kTick;
    m.beats = {a, b};
    size_t cursor = 0;
    EXPECT_EQ(BeatMapPosition(m, kBar1 + 50 * kTick, &cursor), kBar1 + 100 * kTick);
    EXPECT_EQ(BeatMapPosition(m, kBar1 + 200 * kTick, &cursor), kBar1 + 400 * kTick);
    EXPECT_EQ(cursor, 1u);
    EXPECT_EQ(BeatMapPosition(m, kBar1 + 50 * kTick, &cursor), kBar1 + 100 * kTick) << "a step back";
    EXPECT_EQ(BeatMapPosition(m, 0x7e000000, &cursor), 0x7effff00);
}

class BeatMapTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetBeatMap();
        ResetTempoEventCache();
        SetSongByte(s, songhdr::kFrameRate, 0); // 24 fps
        root = midifunctions::RootFolderOffset();
        start = int32_t(song::HeaderU32(s, 274));
    }
    void TearDown() override {
        ResetBeatMap();
        EngineTest::TearDown();
    }
    // A sequence launched at bar 1 of the song, with notes at the given ticks and lengths.
    int32_t Sequence(std::initializer_list<std::pair<int32_t, int32_t>> notes, int32_t length) {
        const song::Addr l = song::CreateLaunch(root, start, -1, 1, false);
        EXPECT_NE(l, 0u);
        const int32_t n = song::ReadI16(s, l + 12);
        song::SetSequenceLength(n, length, 0);
        for (auto [at, len] : notes) {
            uint8_t image[12] = {};
            const int32_t p = kBar1 + at * kTick;
            platform::put_le32(image, uint32_t(p) | 0x90);
            image[4] = 100;
            image[5] = 60;
            platform::put_le32(image + 6, uint32_t(-(len * kTick)) | 0x80000080u);
            EXPECT_NE(song::InsertEventSorted(song::kTableSequences, n, p, image, 2, 2), 0u);
        }
        song::UpdateLaunchLengths(root);
        return n;
    }
    // SMPTE start and end times of the notes of a sequence launched at bar 1.
    std::vector<std::pair<int64_t, int64_t>> NoteTimes(int32_t n) {
        std::vector<std::pair<int64_t, int64_t>> out;
        for (song::Addr e = song::FirstEventOfSequence(n); !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            const SongPosition p = song::WordPosition(song::UnitWord(e));
            out.emplace_back(SmpteOfPosition(s, p), SmpteOfPosition(s, p + song::GetEventLength(e)));
        }
        return out;
    }
    std::vector<std::pair<SongPosition, TempoValue>> TempoList() {
        std::vector<std::pair<SongPosition, TempoValue>> out;
        const song::Addr l = song::EventsOfObjectInSong(s, song::kTableTempo, 0);
        for (song::Addr e = song::FirstEventAt(l); !song::EventListEndsAt(e); e = song::NextEvent(e))
            out.emplace_back(song::WordPosition(song::UnitWord(e)),
                             TempoValue(song::ReadU32(s, e + 12) & 0x7fffffffu));
        return out;
    }
    int32_t root = 0, start = 0;
};

TEST_F(BeatMapTest, RefusalsLeaveTheMapAsItWas) {
    BeatMap& m = *BeatMapInstance();
    ASSERT_EQ(BeatMapAddBeat(m, Beat(kBar1 + 4 * kQ, kBar1 + 2 * kQ)), 0);
    ASSERT_EQ(m.beats.size(), 2u) << "the start beat and the new one";
    const std::vector<BeatRecord> before = m.beats;
    // Applied, the beat stands at its mapped place: one quarter on.
    const SongPosition placed = m.beats[1].place;
    EXPECT_EQ(placed, kBar1 + kQ);
    EXPECT_EQ(BeatMapCheckBeat(m, Beat(placed, kBar1 + 5 * kQ)), kBeatSamePlace);
    EXPECT_EQ(BeatMapAddBeat(m, Beat(placed, kBar1 + 5 * kQ)), kBeatSamePlace);
    EXPECT_EQ(BeatMapAddBeat(m, Beat(placed - kQ / 2, kBar1 + 5 * kQ)), kBeatOutOfOrder);
    EXPECT_EQ(BeatMapAddBeat(m, Beat(kBar1 + 9 * kQ, placed)), kBeatSameSort);
    EXPECT_EQ(m.beats.size(), before.size());
    EXPECT_EQ(BeatMapCheckBeat(BeatMap{}, Beat(0, 0)), kBeatAllowed) << "an empty map allows any beat";
    // The outside entry reports a refusal.
    uint8_t record[9] = {};
    platform::put_le32(record + 1, uint32_t(placed));
    platform::put_le32(record + 5, uint32_t(-kQ));
    song::SetHeaderU32(s, song::hdr::kSongPosition, uint32_t(kBar1 + 6 * kQ));
    EXPECT_EQ(TapBeatFromEvent(record), kBeatSamePlace);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines[0], "This beat is not possible.");
}

TEST_F(BeatMapTest, BeatsRewriteTheTempoListAndEventsKeepTheirTimes) {
    const int32_t n = Sequence({{480, 480}, {960, 960}, {3000, 100}, {4500, 700}}, 4 * kQ);
    const int32_t sixteenth = Sequence({{0, 10}}, 61440);
    const auto before = NoteTimes(n);
    const int64_t bar1 = SmpteOfPosition(s, kBar1);
    BeatMap& m = *BeatMapInstance();
    // A quarter at 60 BPM: the beat two quarters on (one second at 120 BPM) belongs one on.
    ASSERT_EQ(BeatMapAddBeat(m, Beat(kBar1 + 2 * kQ, kBar1 + kQ)), 0);
    EXPECT_EQ(m.beats[0].tempo, 600000);
    EXPECT_EQ(TempoList(), (std::vector<std::pair<SongPosition, TempoValue>>{{kBar1, 600000}}));
    EXPECT_EQ(song::GetSequenceLength(sixteenth), 61440) << "a sequence keeps at least a sixteenth";
    // Two more beats, where they sound now: the third a second later keeps 60 BPM (no event),
    // the fourth half a second after it brings 120 BPM back.
    const SongPosition third = m.beats[1].mapped + kQ, fourth = third + kQ / 2;
    ASSERT_EQ(BeatMapAddBeat(m, Beat(third, third)), 0);
    ASSERT_EQ(BeatMapAddBeat(m, Beat(fourth, fourth)), 0);
    EXPECT_EQ(TempoList(),
              (std::vector<std::pair<SongPosition, TempoValue>>{{kBar1, 600000}, {kBar1 + 2 * kQ, 1200000}}));
    EXPECT_EQ(SmpteOfPosition(s, kBar1), bar1) << "bar 1 keeps its time";
    const auto after = NoteTimes(n);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_NEAR(after[i].first, before[i].first, 1) << i;
        EXPECT_NEAR(after[i].second, before[i].second, 1) << "notes keep their ends " << i;
    }
}

} // namespace
