// Transform sets run on a sequence: the built-in presets, the modes, the counts of the status line,
// status changes of notes, copies that the walk must not copy again, damaged records, the map.
#include <gtest/gtest.h>

#include <vector>

#include "environment/env_objects.h"
#include "midiengine/transform.h"
#include "midifunctions/transform_sets.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace sg = mizar::song;
namespace mi = mizar::midi;
namespace tf = mizar::midi::transform;
using mizar::platform::put_le32;

namespace {

constexpr int32_t kBar1 = 38400, kStart = 34560, kBeat = 960;

struct Ev {
    int32_t ticks;
    uint8_t status, d1, d2;
    int32_t length; // 0: no length unit
    bool operator==(const Ev&) const = default;
};

class TransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        sg::ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        song = sg::CreateNewSong(512 * 1024);
        ASSERT_NE(song, nullptr);
        root = int32_t(sg::HeaderU32(song, sg::hdr::kRootFolder));
        sg::Addr e = sg::CreateLaunch(root, kStart << 8, -1, 1, true);
        ASSERT_NE(e, 0u);
        seq = int32_t(mizar::platform::le16(song->ptr(e + 12)));
    }
    void TearDown() override { sg::ResetSongModel(); }
    void Add(const Ev& ev) {
        uint8_t model[12] = {};
        put_le32(model, uint32_t(ev.ticks) << 8 | ev.status);
        model[4] = ev.d2;
        model[5] = ev.d1;
        put_le32(model + 6, uint32_t(-(ev.length << 8)) | 64);
        ASSERT_NE(sg::InsertEventSorted(sg::kTableSequences, seq, ev.ticks << 8 | ev.status, model,
                                        ev.length ? 2 : 1, 0),
                  0u);
    }
    void Note(int32_t ticks, uint8_t pitch, uint8_t velocity = 100, int32_t length = 240) {
        Add({ticks, 0x90, pitch, velocity, length});
    }
    std::vector<Ev> Events() {
        std::vector<Ev> out;
        for (sg::Addr e = sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, seq));
             !sg::EventListEndsAt(e); e = sg::NextEvent(e))
            out.push_back({sg::WordPosition(sg::UnitWord(e)) >> 8, sg::UnitStatus(e), sg::UnitData1(e),
                           sg::UnitData2(e), sg::HasEventLength(e) ? sg::GetEventLength(e) >> 8 : 0});
        return out;
    }
    int Selected() {
        int n = 0;
        for (sg::Addr e = sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, seq));
             !sg::EventListEndsAt(e); e = sg::NextEvent(e))
            n += sg::UnitSelected(e);
        return n;
    }
    std::string Run(int32_t set, uint32_t flags, mi::TransformCounts* counts = nullptr) {
        std::string status;
        EXPECT_TRUE(mi::RunTransform(seq, set, flags, counts, &status));
        return status;
    }
    // A user set with notes as its status condition and one operation.
    uint8_t* UserSet(int32_t n) {
        const sg::Addr a = mizar::midifunctions::GetTransformSet(n);
        EXPECT_NE(a, 0u);
        uint8_t* p = song->ptr(a);
        p[tf::kStatus] = 1;
        put_le32(p + tf::kStatus + 2, 144);
        return p;
    }
    sg::SongArena* song = nullptr;
    int32_t root = 0, seq = 0;
};

TEST_F(TransformTest, PresetsOnNotes) {
    struct Case {
        int32_t set;
        std::vector<Ev> in, want;
    } cases[] = {
        {-10, // Half Speed: distances from bar 1 and lengths doubled
         {{kBar1, 0x90, 60, 100, 240}, {kBar1 + kBeat, 0x90, 62, 100, 240}},
         {{kBar1, 0x90, 60, 100, 480}, {kBar1 + 2 * kBeat, 0x90, 62, 100, 480}}},
        {-4, // Velocity Limiter
         {{kBar1, 0x90, 60, 120, 240}, {kBar1 + kBeat, 0x90, 62, 80, 240}},
         {{kBar1, 0x90, 60, 100, 240}, {kBar1 + kBeat, 0x90, 62, 80, 240}}},
        {-7, // Reverse Pitch around 60
         {{kBar1, 0x90, 64, 100, 240}},
         {{kBar1, 0x90, 56, 100, 240}}},
        {-12, // Scale 14bit PitchBd leaves the notes and changes the bend
         {{kBar1, 0x90, 60, 100, 240}, {kBar1, 0xE0, 0, 64, 0}},
         {{kBar1, 0x90, 60, 100, 240}, {kBar1, 0xE0, 86, 122, 0}}},
        {-3, // Fixed Note Length
         {{kBar1, 0x90, 60, 100, 17}, {kBar1, 0xB0, 7, 100, 0}},
         {{kBar1, 0x90, 60, 100, 240}, {kBar1, 0xB0, 7, 100, 0}}},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const Ev& e : c.in)
            Add(e);
        Run(c.set, tf::kSelectAndOperate);
        EXPECT_EQ(Events(), c.want) << mizar::midifunctions::TransformSetName(c.set);
        TearDown();
    }
}

TEST_F(TransformTest, SelectOnlyCountsAndTheStatusLine) {
    for (int i = 0; i < 4; ++i)
        Note(kBar1 + i * kBeat, 60);
    Add({kBar1, 0xB0, 7, 100, 0});
    mi::TransformCounts counts;
    EXPECT_EQ(Run(-4, tf::kSelectOnly, &counts), " 4 Events in 1 Sequences found    ");
    EXPECT_EQ(counts.last_sequence, seq);
    EXPECT_EQ(Selected(), 4);
    EXPECT_EQ(Events()[0].d2, 100); // nothing operated
}

TEST_F(TransformTest, ModesDeleteAndCopy) {
    // The set is configured after the notes: inserting events may move it in the song.
    auto fill = [&](uint8_t mode) {
        SetUp();
        Note(kBar1, 60);
        Note(kBar1 + kBeat, 64);
        Add({kBar1 + kBeat, 0xB0, 10, 30, 0});
        sg::DeselectAllEvents(sg::EventsOfObject(sg::kTableSequences, seq)); // inserting selects
        uint8_t* set = UserSet(1);
        set[tf::kData1] = 4; // pitch >= 62, then Add 12
        put_le32(set + tf::kData1 + 2, 62);
        set[tf::kData1 + 1] = 2;
        put_le32(set + tf::kData1 + 10, 12);
        set[tf::kMode] = mode;
    };
    // Operate only in mode 1: whatever is not selected goes; nothing was selected yet.
    fill(1);
    Run(1, tf::kOperateOnly);
    EXPECT_TRUE(Events().empty());

    fill(2);
    Run(1, tf::kSelectAndOperate);
    EXPECT_EQ(Events(), (std::vector<Ev>{{kBar1, 0x90, 60, 100, 240}, {kBar1 + kBeat, 0xB0, 10, 30, 0}}));

    // Mode 3: the copy keeps the original, the operation changes the second; each copied once.
    fill(3);
    mi::TransformCounts counts;
    Run(1, tf::kSelectAndOperate, &counts);
    EXPECT_EQ(counts.events, 1);
    EXPECT_EQ(counts.uncopied, 0);
    EXPECT_EQ(Events(), (std::vector<Ev>{{kBar1, 0x90, 60, 100, 240},
                                         {kBar1 + kBeat, 0x90, 64, 100, 240},
                                         {kBar1 + kBeat, 0x90, 76, 100, 240},
                                         {kBar1 + kBeat, 0xB0, 10, 30, 0}}));
}

TEST_F(TransformTest, ANoteTurnedControllerEndsWithAZeroController) {
    Note(kBar1, 7, 90, 480);
    uint8_t* set = UserSet(1);
    set[tf::kStatus + 1] = 1; // Fix 176
    put_le32(set + tf::kStatus + 10, 176);
    Run(1, tf::kSelectAndOperate);
    EXPECT_EQ(Events(), (std::vector<Ev>{{kBar1, 0xB0, 7, 90, 0}, {kBar1 + 480, 0xB0, 7, 0, 0}}));
}

TEST_F(TransformTest, PositionsAreSongPositionsInALaunchedSequence) {
    // The sequence plays a bar late: the condition "bar 2 to bar 3" finds its first bar's notes.
    sg::Addr launch = sg::FindSequenceLaunch(sg::FirstEventOfSequence(root), seq);
    ASSERT_NE(launch, 0u);
    sg::MoveEventPosition(launch, 3840 << 8);
    Note(kBar1, 60);
    Note(kBar1 + 3840, 62);
    uint8_t* set = UserSet(1);
    set[tf::kPosition] = 5;
    put_le32(set + tf::kPosition + 2, kBar1 + 3840);
    put_le32(set + tf::kPosition + 6, kBar1 + 2 * 3840 - 1);
    EXPECT_EQ(Run(1, tf::kSelectOnly), " 1 Events in 1 Sequences found    ");
    EXPECT_TRUE(sg::UnitSelected(sg::FirstEventAt(sg::EventsOfObject(sg::kTableSequences, seq))));
    // The root folder with its selected launch walks the same sequence.
    std::string status;
    mi::RunTransform(root, 1, tf::kSelectOnly, nullptr, &status);
    EXPECT_EQ(status, " 1 Events in 1 Sequences found    ");
}

TEST_F(TransformTest, CopiesWithoutRoomAreCountedAndTheChangesKept) {
    for (int i = 0; i < 200; ++i)
        Note(kBar1 + i * 10, 64);
    uint8_t* set = UserSet(1);
    set[tf::kMode] = 3;
    set[tf::kData1 + 1] = 2; // Add 12
    put_le32(set + tf::kData1 + 10, 12);
    // A song that cannot grow, filled up to a few hundred bytes of room by a second sequence.
    song->growable = false;
    const sg::Addr other = sg::CreateLaunch(root, kStart << 8, -1, 2, false);
    ASSERT_NE(other, 0u);
    const int32_t filler = int32_t(mizar::platform::le16(song->ptr(other + 12)));
    for (int32_t chunk = 1 << 16; chunk >= 6; chunk /= 2)
        while (!sg::Failed(
            sg::SongInsertSpace(sg::EventsOfObject(sg::kTableSequences, filler), chunk - chunk % 6)))
            if (chunk - chunk % 6 == 0) break;
    mi::TransformCounts counts;
    const std::string status = Run(1, tf::kSelectAndOperate, &counts);
    EXPECT_EQ(counts.uncopied, 200);
    EXPECT_NE(status.find("200 not copied"), std::string::npos) << status;
    const std::vector<Ev> events = Events();
    ASSERT_EQ(events.size(), 200u);
    EXPECT_EQ(events[0].d1, 76); // the originals were still changed
}

TEST_F(TransformTest, DamagedRecordsAndMissingSets) {
    uint8_t raw[430];
    std::memset(raw, 0xEE, sizeof raw);
    mi::TransformRecord r = mi::CheckedTransformRecord(raw, 300); // short, mode and sources out of range
    EXPECT_EQ(r[tf::kMode], 0);
    EXPECT_EQ(r[tf::kSources], 2);
    EXPECT_EQ(r[tf::kSources + 2], 4);
    EXPECT_EQ(r[tf::kMap], 0);
    EXPECT_LE(r[tf::kSysexLength], tf::kMapSize);
    std::string status;
    EXPECT_FALSE(mi::RunTransform(seq, 7, tf::kSelectOnly, nullptr, &status)); // no user set 7
}

TEST(TransformMap, EditorButtons) {
    uint8_t map[128];
    mi::TransformMapInit(map);
    mi::TransformMapReverse(map);
    EXPECT_EQ(map[0], 127);
    EXPECT_EQ(map[127], 0);
    mi::TransformMapInvert(map); // the inverse of a reversal is the reversal
    EXPECT_EQ(map[0], 127);
    EXPECT_EQ(map[5], 122);

    mi::TransformMapInit(map);
    map[64] = 127;
    uint8_t kept[128];
    std::memcpy(kept, map, sizeof map);
    mi::TransformMapSmooth(map, 0);
    EXPECT_EQ(map[63], 79);
    EXPECT_EQ(map[64], 96);
    EXPECT_EQ(map[65], 81);
    mi::TransformMapSmooth(kept, 8);
    EXPECT_EQ(kept[64], 127);
    EXPECT_EQ(kept[10], 10);

    // A drag draws the line between its points, either way round, inside the map's range.
    mi::TransformMapInit(map);
    mi::TransformMapDraw(map, 20, 127, 10, 0);
    EXPECT_EQ(std::vector<int>(map + 9, map + 22),
              (std::vector<int>{9, 0, 13, 25, 38, 51, 64, 76, 89, 102, 114, 127, 21}));
    mi::TransformMapDraw(map, -5, 300, 2, -9);
    EXPECT_EQ(std::vector<int>(map, map + 4), (std::vector<int>{127, 63, 0, 3}));
    mi::TransformMapDraw(map, 127, 5, 200, 5);
    EXPECT_EQ(map[127], 5);
}

TEST(TransformMap, Byte2CurveFollowsTheOperation) {
    uint8_t set[430] = {};
    set[tf::kData2 + 1] = 5; // Max 100
    put_le32(set + tf::kData2 + 10, 100);
    const auto curve = mi::TransformByte2Curve(set);
    EXPECT_EQ(curve[50], 50);
    EXPECT_EQ(curve[120], 100);
    set[tf::kData2 + 1] = 19; // Use Map
    mi::TransformMapInit(set + tf::kMap);
    mi::TransformMapReverse(set + tf::kMap);
    EXPECT_EQ(mi::TransformByte2Curve(set)[0], 127);
}

} // namespace
