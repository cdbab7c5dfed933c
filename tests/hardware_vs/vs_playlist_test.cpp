// Reading the recorder tracks' playlists against the simulated recorder: the event lists and
// records of each model, the completion of the read and the faults that keep it incomplete.
#include <gtest/gtest.h>

#include "hardware/vs/vs_playlist.h"
#include "hardware/vs/vs_song.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "vs_fixture.h"

namespace {

using vstest::SimEvent;
using vstest::SimSong;

// The completion callback captures nothing, so it reports through these two globals. SetUp clears
// them so that a count left by an earlier test can't satisfy a later one.
int g_completions = 0;
intptr_t g_completion_arg = 0;

class VsPlaylistTest : public VsTest {
protected:
    void SetUp() override {
        VsTest::SetUp();
        g_completions = 0;
        g_completion_arg = 0;
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without a song.
        // TearDown undoes the steps in reverse: the song model first, then the base fixture.
        ASSERT_NE(song::CreateNewSong(128 * 1024), nullptr);
    }
    void TearDown() override {
        song::ResetSongModel();
        VsTest::TearDown();
    }
    // Reads the song through the hook, as the arrange window does.
    void Read(VsSimulator& sim) {
        // A return of 1 means the read was started, not finished. The value 77 is only there to be
        // handed back to the callback. A failing ASSERT leaves just this helper, so callers still
        // have to check transfer_state themselves.
        ASSERT_EQ(app::VsHooks().read_song(
                      [](intptr_t a) {
                          ++g_completions;
                          g_completion_arg = a;
                      },
                      77),
                  1);
        Passes(sim, 200);
    }
    // Event fields run start, end, offset, name, with positions in samples that are multiples of
    // 16 (10000 = 625 x 16, 441008 = 27563 x 16). "Verse" is listed before the earlier "Intro" on
    // purpose: without that the start-order check would prove nothing. Track index 2 plays V-track
    // index 3, so a reader that assumed V-track 0 would miss its event.
    static SimSong TwoTracks() {
        SimSong s;
        s.vtracks = {0, 0, 3, 0, 0, 0, 0, 0};
        s.events.resize(8);
        s.events[0] = {{96000, 144000, 96000, "Verse"}, {0, 48000, 0, "Intro"}};
        s.events[2] = {{10000 / 16 * 16, 441008, 9984, "Bass take 3"}};
        return s;
    }
};

TEST_F(VsPlaylistTest, AReadTakesEveryTracksEventsInStartOrderAndCompletesOnce) {
    for (VsModel m : {VsModel::Vs880, VsModel::Vs880Ex, VsModel::Vs1680}) {
        SCOPED_TRACE(VsModelInfoOf(m).name);
        // Reset for each model, because the checks below count one completion after the first read
        // and two after the second.
        g_completions = 0;
        VsSimulator sim(m);
        SimSong s = TwoTracks();
        if (m == VsModel::Vs1680) s.vtracks.resize(16, 0), s.events.resize(16);
        sim.LoadSong(s);
        // With one event to a packet, the two events of track index 0 come in two list packets, so
        // the reader has to join them before it sorts.
        sim.events_per_list_packet = 1; // several list packets per track
        Make(m);
        Recognise(sim);
        Read(sim);
        EXPECT_EQ(d->transfer_state, 1);
        EXPECT_EQ(g_completions, 1);
        EXPECT_EQ(g_completion_arg, 77);
        const VsTrackPlaylist& t0 = d->song.playlists[0];
        ASSERT_EQ(t0.events.size(), 2u);
        EXPECT_EQ(t0.expected, 2);
        EXPECT_EQ(t0.events[0].start, 0u);
        EXPECT_EQ(t0.events[0].end, 48000u);
        EXPECT_STREQ(t0.events[0].name, "Intro");
        EXPECT_EQ(t0.events[1].offset, 96000u);
        const VsTrackPlaylist& t2 = d->song.playlists[2];
        ASSERT_EQ(t2.events.size(), 1u);
        EXPECT_EQ(d->song.current_vtrack[2], 3);
        EXPECT_EQ(t2.events[0].end, 441008u);
        EXPECT_STREQ(t2.events[0].name, "Bass take 3");
        EXPECT_TRUE(d->song.playlists[1].events.empty());
        uint32_t lo = 0, hi = 0;
        // Track -1 asks for the range over the whole song: the low end 0 comes from "Intro" on
        // track index 0, the high end 441008 from the bass on track index 2. Asked for index 2
        // alone, the low end becomes 10000; a track without events returns false.
        EXPECT_TRUE(VsSongRange(*d, &lo, &hi, -1));
        EXPECT_EQ(lo, 0u);
        EXPECT_EQ(hi, 441008u);
        EXPECT_TRUE(VsSongRange(*d, &lo, &hi, 2));
        EXPECT_EQ(lo, 10000u);
        EXPECT_EQ(t2.events[0].offset, 9984u);
        EXPECT_FALSE(VsSongRange(*d, &lo, &hi, 1));

        // A second read starts afresh and finds the same.
        Read(sim);
        // Still 2 and not 4: a new read has to clear the old playlists instead of adding to them.
        EXPECT_EQ(d->song.playlists[0].events.size(), 2u);
        EXPECT_EQ(g_completions, 2);
        ReleaseVsDevice(m);
    }
}

// A value of -1 turns the lose or cut fault off, and 0 extra events means the announced count is
// true. Whatever the fault, the read must end with state -1, an empty queue and no completion
// call, so that a caller never takes a partial playlist for a whole one.
TEST_F(VsPlaylistTest, ALostOrShortPacketOrMissingEventsLeaveTheReadIncomplete) {
    struct Case {
        const char* what;
        int lose, cut, extra;
    } cases[] = {{"lost packet", 0, -1, 0}, {"short packet", -1, 1, 0}, {"more announced", -1, -1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_completions = 0;
        VsSimulator sim(VsModel::Vs880);
        sim.LoadSong(TwoTracks());
        Make(VsModel::Vs880);
        Recognise(sim);
        // The faults are set only after recognition, so that they hit the song read and not the
        // identity exchange.
        sim.lose_record_packet = c.lose;
        sim.short_record_packet = c.cut;
        sim.extra_announced = c.extra;
        Read(sim);
        EXPECT_EQ(d->transfer_state, -1);
        EXPECT_EQ(g_completions, 0);
        EXPECT_TRUE(d->queue.empty());
        EXPECT_LT(d->song.playlists[0].received, d->song.playlists[0].expected);
        // Read again without the fault: complete.
        sim.extra_announced = 0;
        // Only the announced surplus is cleared by hand. This read can complete only if the
        // simulator has used up the lost or shortened packet in the first one.
        Read(sim);
        EXPECT_EQ(d->transfer_state, 1);
        EXPECT_EQ(g_completions, 1);
        ReleaseVsDevice(VsModel::Vs880);
    }
}

// The track code is track x V-tracks per track + V-track, with the V-track wrapped to the model's
// count. VS-880: 2 x 8 + 3 = 19 in one byte. VS-880EX: V-track 9 wraps to 1, so 7 x 8 + 1 = 57, in
// two bytes. VS-1680: 17 wraps to 1, so 15 x 16 + 1 = 241, sent as the 7-bit groups 01 71.
TEST_F(VsPlaylistTest, CommandsCarryTheModelsTrackCodes) {
    struct Case {
        VsModel model;
        int track, vtrack;
        Bytes list, records;
    } cases[] = {
        {VsModel::Vs880, 2, 3, {17, 19, 0x01, 0x1A}, {15, 19, 0x00, 61}},
        {VsModel::Vs880Ex, 7, 9, {17, 0x00, 57, 0x01, 0x1B}, {15, 0x00, 57, 0x00, 61}},
        {VsModel::Vs1680, 15, 17, {16, 0x01, 0x71}, {14, 0x01, 0x71, 0x00, 63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(VsModelInfoOf(c.model).name);
        Make(c.model);
        int h = d->header_length();
        // The checks count from the queue's length at this point, so requests queued earlier don't
        // shift them. No simulator runs here, so nothing leaves the queue.
        size_t before = d->queue.size();
        VsRequestEventList(*d, c.track, c.vtrack);
        VsRequestEventRecords(*d, c.track, c.vtrack);
        ASSERT_EQ(d->queue.size(), before + 2);
        auto it = std::next(d->queue.begin(), long(before));
        EXPECT_EQ(Bytes(it->message.begin() + h, it->message.begin() + h + long(c.list.size())), c.list);
        ++it;
        EXPECT_EQ(Bytes(it->message.begin() + h, it->message.begin() + h + long(c.records.size())),
                  c.records);
        ReleaseVsDevice(c.model);
    }
}

} // namespace

namespace {

// Positions travel as sample / 16 in four 7-bit groups: 48000 / 16 = 3000 = 23 x 128 + 56, which
// gives 17 38.
TEST_F(VsTest, EditCommandsTakeEachModelsForm) {
    // An event of 48,000 to 96,000 samples moved to 48,032 (3002 x 16: 00 00 17 3A).
    const Bytes start = {0x00, 0x00, 0x17, 0x38}, end = {0x00, 0x00, 0x2E, 0x70},
                to = {0x00, 0x00, 0x17, 0x3A};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    // One entry for each source V-track, indexed track x 8 + V-track; the value is the destination
    // in the same numbering, and 0x7F marks a V-track that isn't moved.
    Bytes map(64, 0x7F);
    map[0] = 8; // track 1 V-track 1 goes to track 2 V-track 1
    Bytes selection(64, 0);
    // Track index 1, V-track index 2: entry 10. The VS-880EX erase sends the same 10 as a code,
    // the VS-1680 sends 1 x 16 + 2 = 18.
    selection[8 + 2] = 1;
    struct Case {
        VsModel model;
        Bytes move, copy, erase;
        // These lengths include the header, 8 bytes on the VS-880 and 9 on the others. The VS-880
        // move is 8 + 1 command + 64 map + 16 position bytes = 89; a copy takes one byte more.
        int move_length, copy_length, erase_length;
    } cases[] = {
        {VsModel::Vs880, cat({{3}, map, start, end, start, to}), cat({{2}, map, start, end, start, to, {1}}),
         cat({{7}, selection, start, end}), 89, 90, 81},
        {VsModel::Vs880Ex, cat({{3}, start, end, start, to, {0, 1, 0, 8}}),
         cat({{2}, start, end, start, to, {1, 0, 1, 0, 8}}), cat({{7}, start, end, {0, 1, 10}}), 30, 31, 21},
        {VsModel::Vs1680, cat({{21}, start, end, start, to, {0, 0, 1, 0, 0, 0, 16}}),
         cat({{20}, start, end, start, to, {1, 0, 0, 1, 0, 0, 0, 16}}),
         cat({{25}, start, end, {0, 1, 0, 18}}), 33, 34, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(VsModelInfoOf(c.model).name);
        Make(c.model);
        int h = d->header_length();
        size_t before = d->queue.size();
        EXPECT_EQ(VsSendMove(*d, 0, 0, 1, 0, 48000, 96000, 48000, 48032), 0);
        EXPECT_EQ(VsSendCopy(*d, 0, 0, 1, 0, 48000, 96000, 48000, 48040), 0); // rounded down to 48,032
        EXPECT_EQ(VsSendErase(*d, 1, 2, 48000, 96000), 0);
        ASSERT_EQ(d->queue.size(), before + 3);
        auto it = std::next(d->queue.begin(), long(before));
        for (auto [want, length] : {std::pair{&c.move, c.move_length}, std::pair{&c.copy, c.copy_length},
                                    std::pair{&c.erase, c.erase_length}}) {
            EXPECT_EQ(it->tag, kVsCommandTag);
            EXPECT_EQ(it->length, length + 2); // checksum and F7
            EXPECT_EQ(Bytes(it->message.begin() + h, it->message.begin() + h + long(want->size())), *want);
            ++it;
        }
        ReleaseVsDevice(c.model);
    }
}

} // namespace
