// Sending arrange edits back to the simulated recorder: every kind of change to the recorder
// tracks' regions goes out as the move, copy or erase it stands for, and a second read shows it.
#include <gtest/gtest.h>

#include <functional>

#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "hardware/vs/vs_placeholders.h"
#include "hardware/vs/vs_playlist.h"
#include "hardware/vs/vs_transmit.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "vs_fixture.h"

namespace {

using vstest::SimEvent;
using vstest::SimSong;

using Spans = std::vector<std::pair<uint32_t, uint32_t>>;
using Arrange = std::array<std::vector<VsRegion>, kVsMaxTracks>;

// Fixture for the round trip the tests drive: read the song, take the events as regions, edit
// them, hand them back, transmit, then let the simulator's passes carry the messages.
class VsTransmitTest : public VsTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the song model is created and
        // reset while the base fixture is still up.
        VsTest::SetUp();
        ASSERT_NE(song::CreateNewSong(128 * 1024), nullptr);
    }
    void TearDown() override {
        song::ResetSongModel();
        VsTest::TearDown();
    }
    // Starts a read through the hook and runs enough passes to finish it, which leaves
    // transfer_state at 1. A failed ASSERT in here returns only from this helper, and the calling
    // test goes on.
    void Read(VsSimulator& sim) {
        ASSERT_EQ(app::VsHooks().read_song(nullptr, 0), 1);
        Passes(sim, 200);
        ASSERT_EQ(d->transfer_state, 1);
    }
    // The regions the arrange holds after a read: one per event, each where its offset says.
    Arrange Regions() {
        Arrange a;
        for (int t = 0; t < kVsMaxTracks; ++t) {
            // Called twice: with a null pointer it only returns the count, which sizes the vector
            // that the second call fills.
            a[size_t(t)].resize(size_t(VsEventsAsRegions(*d, t, nullptr)));
            VsEventsAsRegions(*d, t, a[size_t(t)].data());
        }
        return a;
    }
    // Lends the vectors' own memory to the device, and transmitting writes new offsets and files
    // back into it. Keep the arrange alive and don't resize its vectors between this call and the
    // transmission.
    void Hand(Arrange& a) {
        for (int t = 0; t < kVsMaxTracks; ++t)
            VsTakeTrackRegions(*d, t, a[size_t(t)].data(), int32_t(a[size_t(t)].size()));
    }
    Spans TrackSpans(int t) const {
        Spans s;
        for (const VsEvent& e : d->song.playlists[size_t(t)].events)
            s.emplace_back(e.start, e.end);
        return s;
    }
    // The command blocks of that number the recorder received.
    std::vector<Bytes> Received(const VsSimulator& sim, uint8_t command) const {
        std::vector<Bytes> out;
        int h = d->header_length();
        // The size test comes first because the later ones index into the message. The data set
        // byte lies four before the end of the header and the three address bytes after it; 5 <<
        // 14 is the address 05 00 00 in 7-bit bytes. The command number is the first byte behind
        // the header.
        for (const Bytes& m : sim.received)
            if (m.size() > size_t(h) + 2 && m[1] == kRolandId && m[size_t(h - 4)] == kVsDataSet &&
                VsUnpack7(m.data() + h - 3, 3) == (5u << 14) && m[size_t(h)] == command)
                out.push_back(m);
        return out;
    }
    static SimSong Song(int tracks) {
        SimSong s;
        s.vtracks.assign(size_t(tracks), 0);
        // Track 2 plays V-track 3, so a drag to it shows whether the V-track is sent along with
        // the track.
        s.vtracks[1] = 2;
        s.events.resize(size_t(tracks));
        s.events[0] = {{48000, 96000, 48000, "A"}, {144000, 192000, 144000, "B"}};
        return s;
    }
};

TEST_F(VsTransmitTest, EveryEditGoesOutAsWhatItStandsForAndASecondReadShowsIt) {
    struct Case {
        const char* what;
        std::function<void(Arrange&)> edit;
        // One letter per edit: the string's length is also the count VsTransmitEdits must return,
        // so "EE" means 2.
        const char* kinds; // M move, C copy, E erase, in the order sent
        Spans track0, track1;
    } cases[] = {
        {"unchanged", [](Arrange&) {}, "", {{48000, 96000}, {144000, 192000}}, {}},
        {"nudged by 5 samples",
         [](Arrange& a) { a[0][0].position += 5; },
         "",
         {{48000, 96000}, {144000, 192000}},
         {}},
        {"nudged by 20 samples, one step of 16 beside",
         [](Arrange& a) { a[0][0].position += 20; },
         "",
         {{48000, 96000}, {144000, 192000}},
         {}},
        {"moved by 40 samples",
         [](Arrange& a) { a[0][0].position += 40; },
         "M",
         {{48032, 96032}, {144000, 192000}},
         {}},
        {"dragged to track 2",
         [](Arrange& a) {
             // The copy is taken before the erase, while a[0][0] is still region A.
             a[1].push_back(a[0][0]);
             a[0].erase(a[0].begin());
         },
         "M",
         {{144000, 192000}},
         {{48000, 96000}}},
        {"a second region of an unchanged event",
         [](Arrange& a) {
             // Same offset and file as A but at position 0. A's own region still stands in its
             // place, so the event has to be copied, not moved. It is appended last, yet the
             // expected spans list it first, in order of start.
             a[0].push_back({0, 48000, 48000, a[0][0].file});
         },
         "C",
         {{0, 48000}, {48000, 96000}, {144000, 192000}},
         {}},
        {"shortened at its end",
         [](Arrange& a) { a[0][0].length = 24000; },
         "E",
         {{48000, 72000}, {144000, 192000}},
         {}},
        {"every region deleted", [](Arrange& a) { a[0].clear(); }, "EE", {}, {}},
    };
    for (VsModel m : {VsModel::Vs880, VsModel::Vs880Ex, VsModel::Vs1680}) {
        bool big = m == VsModel::Vs1680;
        // The larger model numbers its edit commands differently; a command outside these three
        // becomes '?' below and fails the comparison.
        const uint8_t move = big ? 21 : 3, copy = big ? 20 : 2, erase = big ? 25 : 7;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(VsModelInfoOf(m).name) + ": " + c.what);
            VsSimulator sim(m);
            sim.LoadSong(Song(big ? 16 : 8));
            Make(m);
            Recognise(sim);
            Read(sim);
            Arrange a = Regions();
            c.edit(a);
            Hand(a);
            // Reading has traffic of its own, which would otherwise spoil the counts of what the
            // edits sent.
            sim.received.clear();
            int32_t sent = VsTransmitEdits(*d);
            EXPECT_EQ(sent, int32_t(std::strlen(c.kinds)));
            Passes(sim, 40);
            EXPECT_TRUE(d->queue.empty());
            std::string kinds;
            for (const auto& e : sim.edits)
                kinds += e.command == move ? 'M' : e.command == copy ? 'C' : e.command == erase ? 'E' : '?';
            EXPECT_EQ(kinds, c.kinds);
            // Edits are framed by command 0 behind an MMC stop; nothing at all goes out otherwise.
            EXPECT_EQ(Received(sim, 0).size(), kinds.empty() ? 0u : 2u);
            EXPECT_EQ(sim.received.empty(), kinds.empty());
            // Counts transmissions, not edits: deleting both regions sends two erases but adds 1.
            EXPECT_EQ(d->transmissions, kinds.empty() ? 0 : 1);
            // The device's lists already follow; the regions now point where the events went.
            EXPECT_EQ(TrackSpans(0), c.track0);
            EXPECT_EQ(TrackSpans(1), c.track1);
            // The arrange's arrays took the regions' new offsets and files.
            for (int t = 0; t < 2; ++t)
                for (const VsRegion& r : a[size_t(t)]) {
                    // A dragged region arrives with the file of the track it left and must end up
                    // with that of the track it now lies on.
                    EXPECT_EQ(r.file, d->track_files[size_t(t)]);
                    EXPECT_TRUE(VsNear(r.position, r.offset)) << r.position << " " << r.offset;
                }
            // The spans above came from the device's own lists; this read fetches them from the
            // simulator, so both sides must agree.
            Read(sim);
            EXPECT_EQ(TrackSpans(0), c.track0);
            EXPECT_EQ(TrackSpans(1), c.track1);
            // Exactly one erase, so "EE" stays out. The region kept 24000 samples from 48000, and
            // the rest, 72000 to 96000, is erased.
            if (std::string(c.kinds) == "E") {
                ASSERT_EQ(sim.edits.size(), 1u);
                EXPECT_EQ(sim.edits[0].start, 72000u);
                EXPECT_EQ(sim.edits[0].end, 96000u);
            }
            if (std::string(c.what) == std::string("dragged to track 2")) {
                ASSERT_EQ(sim.edits.size(), 1u);
                // Plain track indexes from 0, unlike the move's map, which combines track and
                // V-track.
                EXPECT_EQ(sim.edits[0].source, 0);
                EXPECT_EQ(sim.edits[0].destination, 1);
            }
            ReleaseVsDevice(m);
        }
    }
}

TEST_F(VsTransmitTest, TheVs880sMoveCarriesItsMapAndTheRoundedPosition) {
    VsSimulator sim(VsModel::Vs880);
    sim.LoadSong(Song(8));
    Make(VsModel::Vs880);
    Recognise(sim);
    Read(sim);
    Arrange a = Regions();
    a[0][0].position = 48040; // to 48,032: 3002 x 16 travels as 00 00 17 3A
    a[1].push_back(a[0][1]);  // B to track 2, V-track 3
    a[0].erase(a[0].begin() + 1);
    Hand(a);
    EXPECT_EQ(VsTransmitEdits(*d), 2);
    Passes(sim, 40);
    std::vector<Bytes> moves = Received(sim, 3);
    ASSERT_EQ(moves.size(), 2u);
    int h = d->header_length();
    const Bytes to = {0x00, 0x00, 0x17, 0x3A};
    int within = 0;
    for (const Bytes& mv : moves) {
        // The command byte is at h, the 64 map bytes at h + 1 to h + 64 and the four position
        // bytes at h + 77 to h + 80.
        Bytes map(mv.begin() + h + 1, mv.begin() + h + 65);
        Bytes position(mv.begin() + h + 77, mv.begin() + h + 81);
        // Every byte 7F but the source's (track 1, V-track 1), which names where it goes: itself
        // for the move within the track, track 2 V-track 3 for the drag.
        bool same_track = position == to;
        // The position tells the two moves apart, so their order doesn't matter: B stays at
        // 144000, which is 9000 x 16 and differs from the bytes in `to`.
        within += same_track;
        Bytes want(64, 0x7F);
        // Eight V-tracks per track: track index 1 and V-track index 2 give 8 + 2 = 10.
        want[0] = same_track ? 0 : uint8_t(8 + 2);
        EXPECT_EQ(map, want);
    }
    EXPECT_EQ(within, 1);
    Read(sim);
    EXPECT_EQ(TrackSpans(0), (Spans{{48032, 96032}}));
    EXPECT_EQ(TrackSpans(1), (Spans{{144000, 192000}}));
}

TEST_F(VsTransmitTest, NothingIsSentBeforeThePlaylistIsCompleteAndTheHookSendsTheModelsDevice) {
    VsSimulator sim(VsModel::Vs880);
    sim.LoadSong(Song(8));
    Make(VsModel::Vs880);
    Recognise(sim);
    Arrange a;
    a[0].push_back({0, 100, 0, nullptr});
    Hand(a);
    EXPECT_EQ(VsTransmitEdits(*d), 0);
    EXPECT_TRUE(d->queue.empty());
    Read(sim);
    a = Regions();
    a[0].clear();
    Hand(a);
    int applied = 0;
    // Starts at 1 so that the 0 expected below can only have come from the callback.
    uint32_t end_seen = 1;
    d->apply_region_edits = [&](intptr_t, uint32_t end) {
        ++applied;
        end_seen = end;
        return 0; // the song could not follow: the transmission is not counted
    };
    app::VsHooks().transmit_playlist();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(end_seen, 0u); // no events are left
    EXPECT_EQ(d->transmissions, 0);
    Passes(sim, 40);
    // The callback's 0 keeps the transmission from being counted, but both erases still reach the
    // recorder.
    EXPECT_EQ(sim.edits.size(), 2u);
}

TEST_F(VsTransmitTest, ChannelObjectsOfferTheEventsAndTakeTheArrangesRegions) {
    VsSimulator sim(VsModel::Vs880);
    sim.LoadSong(Song(8));
    Make(VsModel::Vs880);
    Recognise(sim);
    audio::TrackChannel* c0 = d->CreateTrackChannel(0);
    audio::TrackChannel* c1 = d->CreateTrackChannel(1);
    ASSERT_NE(c0, nullptr);
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(d->CreateTrackChannel(16), nullptr);
    // The refused request for channel 16 left no entry behind.
    EXPECT_EQ(d->channels.size(), 2u);
    EXPECT_EQ(c0->MeterLevel(0), 0);
    EXPECT_TRUE(c0->Ability(257) && c0->Ability(259) && c0->Ability(260));
    EXPECT_FALSE(c0->Ability(258));
    // Ready for a transfer: the family's recognised driver, while no read runs.
    EXPECT_EQ(VsTransferReady(), 0);
    // Being recognised is not enough: the answer turns to 1 only once the driver is in its
    // family's slot.
    audio::AudioDriverSlotSetDriver(audio::kFamilyVs, d);
    EXPECT_EQ(VsTransferReady(), 1);
    ASSERT_EQ(app::VsHooks().read_song(nullptr, 0), 1);
    EXPECT_EQ(VsTransferReady(), 0);
    Passes(sim, 200);
    EXPECT_EQ(VsTransferReady(), 1);

    std::vector<VsRegion> regions(size_t(c0->RecorderRegions(nullptr)));
    ASSERT_EQ(regions.size(), 2u);
    c0->RecorderRegions(regions.data());
    EXPECT_EQ(c1->RecorderRegions(nullptr), 0);
    // 48040 lies between two steps of 16 and goes out as 3002 x 16 = 48032.
    regions[0].position += 40;
    c0->TakeRegions(regions.data(), int32_t(regions.size()));
    c1->TakeRegions(nullptr, 0);
    app::VsHooks().transmit_playlist();
    Passes(sim, 40);
    ASSERT_EQ(sim.edits.size(), 1u);
    EXPECT_EQ(sim.edits[0].position, 48032u);
    EXPECT_EQ(regions[0].offset, 48032u); // the lent array took where the region went
    EXPECT_EQ(d->DeleteTrackChannel(c1), 0);
    // A channel already deleted is answered with -1, and the other one stays in the list.
    EXPECT_EQ(d->DeleteTrackChannel(c1), -1);
    EXPECT_EQ(d->channels.size(), 1u);
    // Empties the slot so that it doesn't keep pointing at this test's device.
    audio::AudioDriverSlotSetDriver(audio::kFamilyVs, nullptr);
}

} // namespace
