// Overviews of the recorder tracks fetched from the simulated recorder: where a fetch starts, its
// chunks, gaps skipped, the pairs written, saving, and a lost packet that leaves it unsaved.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/platform/file_layer.h"
#include "app/platform/handles.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "hardware/vs/vs_overview.h"
#include "hardware/vs/vs_placeholders.h"
#include "hardware/vs/vs_playlist.h"
#include "hardware/vs/vs_transmit.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "vs_fixture.h"

namespace {

using vstest::SimEvent;
using vstest::SimSong;

// Runs overview fetches against the simulated recorder. Load puts a song with events on track 0
// into the simulator and has the device read it, which creates the placeholder file in
// track_files[0]. Make0 then starts a fetch for that file and runs the passes that carry it.
// Handles from Make0 belong to the fixture, which frees them at the end.
class VsOverviewTest : public VsTest {
protected:
    void SetUp() override {
        VsTest::SetUp();
        ASSERT_NE(song::CreateNewSong(128 * 1024), nullptr);
    }
    void TearDown() override {
        for (app::Handle h : made_)
            if (app::HandleIsValid(h)) app::HandleFree(h);
        song::ResetSongModel();
        VsTest::TearDown();
    }
    void Load(VsSimulator& sim, VsModel m, std::vector<SimEvent> track0) {
        SimSong s;
        int tracks = m == VsModel::Vs1680 ? 16 : 8;
        s.vtracks.assign(size_t(tracks), 0);
        s.events.resize(size_t(tracks));
        s.events[0] = std::move(track0);
        sim.LoadSong(s);
        Make(m);
        // Set after Make, because Make replaces the device and with it the callback.
        d->overview_saved = [this] { ++saved_notices; };
        Recognise(sim);
        Read(sim);
    }
    void Read(VsSimulator& sim) {
        ASSERT_EQ(app::VsHooks().read_song(nullptr, 0), 1);
        Passes(sim, 200);
        // A state of 1 means the read is complete; the track files are looked at only after that.
        ASSERT_EQ(d->transfer_state, 1);
    }
    // The make-overview hook as the audio file pool calls it, with the fetch.
    app::Handle Make0(VsSimulator& sim) {
        VsPlaceholderFile* r = d->track_files[0];
        EXPECT_NE(r, nullptr);
        // The last argument, 1, asks for the fetch as well; with 0 the overview is only allocated.
        auto h = reinterpret_cast<app::Handle>(app::VsHooks().make_overview(r, d, 1));
        if (h) made_.push_back(h);
        // The fetch advances only in service passes, so it has finished or failed by the time the
        // handle is returned.
        Passes(sim, 60);
        return h;
    }
    std::string Companion() const {
        // A copy, since OverviewFileName rewrites the name in place and the track file must keep
        // its own.
        std::string name = d->track_files[0]->file.name;
        app::OverviewFileName(name);
        return d->track_files[0]->file.folder + name;
    }
    // Counts the device's save callbacks. Load does not reset it.
    int saved_notices = 0;

private:
    std::vector<app::Handle> made_;
};

// Numbers in the names count from 1 and the results from 0, so "Track16-12" gives track 15,
// v-track 11. The form depends on the model: "Track1-1" is accepted for the VS-880 and refused for
// the VS-1680.
TEST(VsOverviewNames, TheTrackIsReadBackFromTheFileName) {
    struct Name {
        VsModel model;
        const char* name;
        bool ok;
        int track, vtrack;
    } names[] = {{VsModel::Vs880, "Track1-1", true, 0, 0},    {VsModel::Vs880, "Track8-3", true, 7, 2},
                 {VsModel::Vs880Ex, "TrackA8-8", true, 7, 7}, {VsModel::Vs1680, "Track16-12", true, 15, 11},
                 {VsModel::Vs880, "Track", false, 0, 0},      {VsModel::Vs880Ex, "TrackAx-1", false, 0, 0},
                 {VsModel::Vs1680, "Track1-1", false, 0, 0},  {VsModel::Vs1680, "Track99-01", false, 0, 0},
                 {VsModel::Vs880, "Track0-1", false, 0, 0}};
    for (const Name& n : names) {
        SCOPED_TRACE(n.name);
        int t = -1, v = -1;
        EXPECT_EQ(VsOverviewTrackOf(n.model, n.name, &t, &v), n.ok);
        if (n.ok) {
            EXPECT_EQ(t, n.track);
            EXPECT_EQ(v, n.vtrack);
        }
    }
    // An 8-byte header plus one byte pair per started step of 256 samples: 50,000 samples need 196
    // steps, so 8 + 392 = 400. No samples leave just the header.
    EXPECT_EQ(VsOverviewByteSize(50000), 400);
    EXPECT_EQ(VsOverviewByteSize(0), 8);
}

TEST_F(VsOverviewTest, AFetchStartsBeforeTheFirstEventFillsPairsAndIsSavedInTheModelsChunks) {
    for (VsModel m : {VsModel::Vs880, VsModel::Vs880Ex, VsModel::Vs1680}) {
        SCOPED_TRACE(VsModelInfoOf(m).name);
        saved_notices = 0;
        VsSimulator sim(m);
        Load(sim, m, {{10000, 50000, 10000, "Take", 57}});
        VsPlaceholderFile* r = d->track_files[0];
        ASSERT_NE(r, nullptr);
        app::Handle h = reinterpret_cast<app::Handle>(VsMakeOverview(d, r, 0));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(app::HandleGetSize(h), 400u);
        app::HandleFree(h);
        // The file keeps the handle as a number; cleared here so that the next call does not meet
        // the one just freed.
        r->overview = 0;

        h = Make0(sim);
        ASSERT_NE(h, nullptr);
        // One chunk of 256 steps covers the 40,192 samples on the VS-880 models; the VS-1680's
        // chunks hold 128.
        ASSERT_EQ(sim.overview_asks.size(), m == VsModel::Vs1680 ? 2u : 1u);
        // 9,984 is 39 * 256, the last step boundary at or before the event's start at 10,000.
        EXPECT_EQ(sim.overview_asks[0].start, 9984u);
        // 40,448 is 158 steps, one more than the 157 that make up 40,192; 32,768 is a full chunk
        // of 128 steps.
        EXPECT_EQ(sim.overview_asks[0].length, m == VsModel::Vs1680 ? 32768u : 40448u);
        if (m == VsModel::Vs1680) {
            EXPECT_EQ(sim.overview_asks[1].start, 9984u + 32768u);
        }
        const uint8_t* p = app::HandleData(h);
        // The header begins with the length in samples, low byte first.
        EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, 50000);
        const uint8_t* pairs = p + 8;
        EXPECT_EQ(pairs[0], 0); // before the fetch's start
        EXPECT_EQ(pairs[77], 0);
        // Byte 78 is sample 9,984, a step before the event; the next steps lie inside it.
        EXPECT_EQ(pairs[78], 0);
        // Pair 40 stands for sample 10,240. Each pair holds the negative peak as a signed byte,
        // then the positive one.
        EXPECT_EQ(int8_t(pairs[80]), -57);
        EXPECT_EQ(pairs[81], 57);
        EXPECT_EQ(int8_t(pairs[390]), -57); // the last pair, sample 49,920
        EXPECT_TRUE(r->fetch_complete);
        EXPECT_EQ(r->fetch_position, r->fetch_end);
        EXPECT_EQ(saved_notices, 1);
        EXPECT_TRUE(std::filesystem::exists(Companion()));
        EXPECT_EQ(std::filesystem::file_size(Companion()), 400u);
        EXPECT_TRUE(d->queue.empty());
        // Make releases only the device of the model it is given, so this one would otherwise live
        // on into the next model's turn.
        ReleaseVsDevice(m);
    }
}

TEST_F(VsOverviewTest, ThePoolsOverviewOfAPlaceholderFileComesFromTheRecorder) {
    VsSimulator sim(VsModel::Vs880);
    Load(sim, VsModel::Vs880, {{10000, 50000, 10000, "Take", 57}});
    VsFamilyInstall();
    audio::files::ResetAudioPool();
    audio::files::AudioPoolInstall();
    std::vector<uint8_t> rec(audio::files::afe::kInitSize, 0);
    audio::files::AudioFileEntryInit(rec.data(), d->track_files[0]->file, audio::files::kTypeDrfi);
    int32_t id = audio::files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), false);
    ASSERT_GE(id, 0);
    // Without the family's driver there is none.
    EXPECT_EQ(audio::files::OverviewCreate(audio::files::AudioFileById(id), false, 1), nullptr);
    // The pool finds the recorder through its family's driver slot, so the same call now succeeds.
    audio::AudioDriverSlotSetDriver(audio::kFamilyVs, d);
    app::Handle h = audio::files::OverviewCreate(audio::files::AudioFileById(id), false, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(d->track_files[0]->in_use);
    EXPECT_EQ(reinterpret_cast<app::Handle>(d->track_files[0]->overview), h);
    Passes(sim, 60);
    EXPECT_TRUE(d->track_files[0]->fetch_complete);
    EXPECT_EQ(app::HandleData(h)[8 + 81], 57);
    // The slot must not keep pointing at a device that TearDown deletes.
    audio::AudioDriverSlotSetDriver(audio::kFamilyVs, nullptr);
    // This handle did not come from Make0, so the test frees it and clears the file's reference
    // itself.
    app::HandleFree(h);
    d->track_files[0]->overview = 0;
    audio::files::ResetAudioPool();
}

TEST_F(VsOverviewTest, AGapOfSeveralChunksIsSkipped) {
    VsSimulator sim(VsModel::Vs880);
    Load(sim, VsModel::Vs880, {{0, 16000, 0, "One", 20}, {300000, 316000, 300000, "Two", 90}});
    app::Handle h = Make0(sim);
    ASSERT_NE(h, nullptr);
    // The second request starts at the last chunk boundary before the second event.
    ASSERT_EQ(sim.overview_asks.size(), 2u);
    EXPECT_EQ(sim.overview_asks[0].start, 0u);
    // 300,000 lies in chunk 4 of 65,536 samples (256 steps of 256), so chunks 1 to 3 are never
    // asked for.
    EXPECT_EQ(sim.overview_asks[1].start, 4u * 65536u);
    const uint8_t* pairs = app::HandleData(h) + 8;
    EXPECT_EQ(pairs[1], 20);
    // 300,000 / 256 gives step 1,171, which begins before the event; step 1,172 begins at 300,032,
    // inside it.
    EXPECT_EQ(pairs[(300000 / 256 + 1) * 2 + 1], 90); // the first step inside the second event
    EXPECT_TRUE(d->track_files[0]->fetch_complete);
}

TEST_F(VsOverviewTest, ALostPacketLeavesTheOverviewUnsavedAndAFlushDropsLatePackets) {
    VsSimulator sim(VsModel::Vs880);
    sim.peaks_per_packet = 50;
    Load(sim, VsModel::Vs880, {{10000, 50000, 10000, "Take", 57}});
    // Packets count from 0, so the second one is lost.
    sim.lose_overview_packet = 1;
    app::Handle h = Make0(sim);
    ASSERT_NE(h, nullptr);
    VsPlaceholderFile* r = d->track_files[0];
    EXPECT_FALSE(r->fetch_complete);
    EXPECT_TRUE(r->fetch_failed);
    EXPECT_EQ(saved_notices, 0);
    EXPECT_FALSE(std::filesystem::exists(Companion()));
    // What arrived before the loss stays; nothing after it was written at the wrong place.
    const uint8_t* pairs = app::HandleData(h) + 8;
    EXPECT_EQ(pairs[81], 57);
    // The first packet fills 50 pairs, 100 bytes from byte 78; this is the positive peak of the
    // first pair after them.
    EXPECT_EQ(pairs[78 + 100 + 1], 0);
    EXPECT_TRUE(d->queue.empty());

    // A fetch whose request is flushed by a new read writes nothing more.
    sim.silent = true;
    VsFetchOverview(*d, *r);
    Pass(sim);
    ASSERT_FALSE(d->queue.empty());
    ASSERT_EQ(d->queue.front().state, -1);
    sim.silent = false;
    app::VsHooks().read_song(nullptr, 0);
    // Without an owner, a late answer has no file to write into.
    EXPECT_EQ(d->queue.front().owner, nullptr);
}

TEST_F(VsOverviewTest, AfterATransmissionTheNextReadAsksToSaveTheCompleteOverviews) {
    VsSimulator sim(VsModel::Vs880);
    Load(sim, VsModel::Vs880, {{10000, 50000, 10000, "Take", 57}});
    ASSERT_NE(Make0(sim), nullptr);
    // Removed so that its presence later proves a new save.
    ASSERT_TRUE(std::filesystem::remove(Companion()));
    // Without a transmission the read asks nothing.
    Read(sim);
    EXPECT_EQ(AlertsWith("Save changes to the overview files?"), 0);
    // A move sent: the next read asks, and Save writes the complete ones again.
    std::vector<VsRegion> regions(1);
    // The track's event is taken as a region, moved by 4,800 samples and handed back as an edit,
    // which gives VsTransmitEdits something to send.
    VsEventsAsRegions(*d, 0, regions.data());
    regions[0].position += 4800;
    VsTakeTrackRegions(*d, 0, regions.data(), 1);
    ASSERT_EQ(VsTransmitEdits(*d), 1);
    Passes(sim, 20);
    // The answer is queued first because the alert comes up during the read.
    app::AlertTestAnswers({1}); // Don't Save
    Read(sim);
    EXPECT_EQ(AlertsWith("Save changes to the overview files?"), 1);
    EXPECT_FALSE(std::filesystem::exists(Companion()));
    ASSERT_EQ(VsTransmitEdits(*d), 0); // nothing changed since: the read counts afresh
    regions.resize(1);
    // Fetched again so that the second move starts from the position the recorder now holds.
    VsEventsAsRegions(*d, 0, regions.data());
    regions[0].position += 4800;
    VsTakeTrackRegions(*d, 0, regions.data(), 1);
    ASSERT_EQ(VsTransmitEdits(*d), 1);
    Passes(sim, 20);
    app::AlertTestAnswers({2}); // Save
    Read(sim);
    // The alert log is cumulative, so this is one more than before.
    EXPECT_EQ(AlertsWith("Save changes to the overview files?"), 2);
    EXPECT_TRUE(std::filesystem::exists(Companion()));
    // The status text names a running fetch.
    sim.silent = true;
    VsFetchOverview(*d, *d->track_files[0]);
    int32_t total = 0, done = 0;
    std::string text = app::VsHooks().status_text(&total, &done);
    EXPECT_EQ(text, "Creating VS Overview Track1-1");
    EXPECT_EQ(total, d->track_files[0]->fetch_end);
    EXPECT_EQ(done, d->track_files[0]->fetch_position);
}

} // namespace
