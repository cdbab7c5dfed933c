// Reading the recorder's song: the requests of a read and what the answers change in the device and
// the current song, against the simulated recorder.
#include <gtest/gtest.h>

#include <cstring>

#include "app/platform/preferences_block.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/tempo_map.h"
#include "audio/mixer/vs_effect_slots.h"
#include "hardware/vs/vs_song.h"
#include "score/layout/signatures.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "vs_fixture.h"

namespace {

using vstest::SimSong;
using vstest::SimTempo;

class VsSongTest : public VsTest {
protected:
    void TearDown() override {
        song::ResetSongModel();
        VsTest::TearDown();
    }
    // A recognised device of `m` whose engine recalibrations are recorded.
    void Start(VsSimulator& sim, VsModel m) {
        Make(m);
        d->recalibrate = [this](int32_t rate) { recalibrated.push_back(rate); };
        Recognise(sim);
    }
    std::vector<song::TempoEvent> Tempos() {
        std::vector<song::TempoEvent> out;
        song::Addr list = song::EventsOfObject(song::kTableTempo, 0);
        for (song::Addr e = song::FirstEventAt(list); !song::IsEndWord(song::UnitWord(e));
             e = song::NextEvent(e))
            out.push_back(song::ReadTempoEvent(e));
        return out;
    }
    // The size asked for by the data request sent to `address`, or -1 when none was sent.
    int32_t Asked(const VsSimulator& sim, uint32_t address) {
        int h = d->header_length();
        for (const Bytes& m : sim.received)
            if (m.size() > size_t(h) + 3 && m[size_t(h - 4)] == kVsDataRequest &&
                VsAddressOf(m.data() + h - 3) == address)
                return int32_t(VsUnpack7(m.data() + h, 3));
        return -1;
    }
    std::vector<int32_t> recalibrated;
};

TEST_F(VsSongTest, AReadSetsTheSongsTempoSignatureFrameRateAndTheEngineRate) {
    ASSERT_NE(song::CreateNewSong(128 * 1024), nullptr);
    VsSimulator sim(VsModel::Vs880);
    SimSong s;
    s.name = "TAKE FIVE";
    s.rate_code = 2;
    s.frame_code = 2;
    // The second two seconds later, the third at the recorder's last position.
    s.tempo = {SimTempo{0, 0, 1200, 18}, SimTempo{5512, 0, 600, 18}, SimTempo{0x0FFFFFFF, 0, 900, 0}};
    s.record_count = 250;
    s.vtracks = {1, 2, 3, 4, 5, 6, 7, 8};
    sim.LoadSong(s);
    Start(sim, VsModel::Vs880);
    EXPECT_EQ(RequestVsSong(*d), 0);
    EXPECT_EQ(d->transfer_state, -1);
    Passes(sim, 60);
    EXPECT_TRUE(d->queue.empty());

    EXPECT_STREQ(d->song.name, "TAKE FIVE   ");
    EXPECT_EQ(d->song.recorder_rate, 32000);
    ASSERT_EQ(recalibrated, (std::vector<int32_t>{32000}));
    EXPECT_EQ(d->song.record_count, 200);
    EXPECT_EQ(Asked(sim, 0x010018), 4000);
    EXPECT_EQ(Asked(sim, 0x000028), 48);
    EXPECT_EQ(d->song.tempo_count, 3);
    EXPECT_EQ(d->song.tempo_map[1].position, 5512u);
    EXPECT_EQ(d->song.current_vtrack[7], 8);

    std::vector<song::TempoEvent> t = Tempos();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].position, audio::kBar1Position);
    EXPECT_EQ(t[0].tempo, 1200000);
    EXPECT_EQ(t[1].tempo, 600000);
    // 88,192 samples at 120 bpm: just short of four quarters after bar 1.
    EXPECT_GT(t[1].position, audio::kBar1Position + 4 * 0x3C000 - 0x400);
    EXPECT_LE(t[1].position, audio::kBar1Position + 4 * 0x3C000);
    EXPECT_EQ(t[2].tempo, 900000);
    EXPECT_GT(t[2].position, t[1].position); // held at the song's end, not wrapped before bar 1
    score::SignatureContext sig = score::SignatureContextAt(audio::kBar1Position);
    EXPECT_EQ(sig.numerator, 3);
    EXPECT_EQ(sig.denominator_code, 2);
    EXPECT_EQ(song::CurrentSong()->data()[song::kFrameRateByte], 4);
}

TEST_F(VsSongTest, EachModelAsksItsOwnAddressesAndCapsTheTempoMap) {
    struct Case {
        VsModel model;
        uint32_t name, song_byte, records, vtrack;
        int vtrack_bytes;
        bool level_pan;
    } cases[] = {{VsModel::Vs880, 0x010006, 0x010014, 0x010016, 0x020048, 8, true},
                 {VsModel::Vs880Ex, 0x010006, 0x010014, 0x010016, 0x020008, 8, false},
                 {VsModel::Vs1680, 0x010000, 0x010020, 0x010022, 0x020010, 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(VsModelInfoOf(c.model).name);
        VsSimulator sim(c.model);
        SimSong s;
        s.tempo_count = 60;
        s.rate_code = 1;
        s.record_count = 2;
        sim.LoadSong(s);
        recalibrated.clear();
        Start(sim, c.model);
        RequestVsSong(*d);
        Passes(sim, 70);
        EXPECT_TRUE(d->queue.empty());
        EXPECT_EQ(Asked(sim, 0x000000), 40);
        EXPECT_EQ(Asked(sim, c.name), 14);
        EXPECT_EQ(Asked(sim, c.song_byte), 1);
        EXPECT_EQ(Asked(sim, c.records), 2);
        EXPECT_EQ(Asked(sim, c.vtrack), c.vtrack_bytes);
        // The VS-880's own pan block; on the VS-880EX the mixer's block of EQ frequencies.
        EXPECT_EQ(Asked(sim, 0x020060), c.model == VsModel::Vs1680 ? -1 : 8);
        EXPECT_EQ(Asked(sim, 0x020000), c.level_pan ? 8 : -1);
        EXPECT_EQ(Asked(sim, 0x040300), c.model == VsModel::Vs1680 ? 128 : -1);
        EXPECT_EQ(Asked(sim, 0x010018), c.model == VsModel::Vs1680 ? -1 : 40);
        EXPECT_EQ(d->song.tempo_count, 50);
        EXPECT_EQ(Asked(sim, 0x000028), 800);
        EXPECT_EQ(d->song.name[0], 'S');
        EXPECT_TRUE(recalibrated.empty()); // 44,100 Hz already
        EXPECT_EQ(VsValueBySelector(*d, 15), c.model == VsModel::Vs880 ? 30 : 34);
        EXPECT_EQ(VsValueBySelector(*d, 1), c.vtrack_bytes);
        EXPECT_EQ(VsValueBySelector(*d, 4), c.model == VsModel::Vs1680 ? 4 : 2);
        ReleaseVsDevice(c.model);
    }
    EXPECT_EQ(VsRateOfCode(1), 44100);
    EXPECT_EQ(VsRateOfCode(2), 32000);
    EXPECT_EQ(VsRateOfCode(0), 48000);
}

TEST_F(VsSongTest, AReadDuringAReadIsRefusedAndTheRunningOneGoesOn) {
    VsSimulator sim(VsModel::Vs880);
    sim.LoadSong(SimSong{});
    Start(sim, VsModel::Vs880);
    ASSERT_EQ(app::VsHooks().read_song(nullptr, 0), 1);
    Pass(sim);
    size_t queued = d->queue.size();
    EXPECT_EQ(app::VsHooks().read_song(nullptr, 0), 0);
    EXPECT_EQ(AlertsWith("Please wait until the VS playlist is transmitted."), 1);
    EXPECT_EQ(d->queue.size(), queued); // nothing flushed, nothing added
    Passes(sim, 40);
    EXPECT_STREQ(d->song.name, "SONG 1      ");
    ReleaseVsDevice(VsModel::Vs880);
    EXPECT_EQ(app::VsHooks().read_song(nullptr, 0), 0); // no device: the default refuses
}

TEST_F(VsSongTest, ShortRepliesAreReadOnlyAsFarAsTheyReach) {
    Make(VsModel::Vs880);
    d->recalibrate = [this](int32_t rate) { recalibrated.push_back(rate); };
    int h = d->header_length();
    auto reply = [&](uint32_t address, const Bytes& data) {
        VsRequest r;
        r.reply.assign(size_t(h) + data.size() + 4, 0x55); // bytes past the count must not be read
        r.reply[0] = 0xF0;
        r.reply[1] = kRolandId;
        VsPutAddress(r.reply.data() + h - 3, address);
        std::copy(data.begin(), data.end(), r.reply.begin() + h);
        r.received = h + int(data.size());
        VsHandleReply(*d, r);
    };
    Bytes name(12, 'N');
    reply(0x010006, name); // the rate code did not arrive
    EXPECT_EQ(d->song.name[0], 'N');
    EXPECT_TRUE(recalibrated.empty());
    reply(0x010016, {0x01}); // half a record count
    EXPECT_EQ(d->song.record_count, 0);
    reply(0x000648, {});
    EXPECT_EQ(d->song.tempo_count, 0);
    Bytes one_and_a_half(24, 0);
    one_and_a_half[8] = 0x10; // the first entry's tempo: 0x10 in the high group
    reply(0x000028, one_and_a_half);
    EXPECT_EQ(d->song.tempo_map[0].tempo, 0x800);
    EXPECT_EQ(d->song.tempo_map[1].tempo, 0); // half an entry is not an entry
    reply(0x040100, Bytes(100, 0));           // effect settings cut short
    EXPECT_EQ(d->song.effects[1].algorithm, -1);
    Bytes effect(128, 0);
    effect[1] = 5;
    reply(0x040100, effect); // whole: the mixer's slot 2 shows algorithm 5
    EXPECT_EQ(d->song.effects[1].algorithm, 5);
    EXPECT_EQ(audio::MixerVsEffectSlot(1), 5);
    EXPECT_EQ(audio::MixerVsEffectSlot(0), -1);
    reply(0x000052, Bytes(20, 1)); // an address inside no field
    reply(0x070000, Bytes(20, 1)); // an area beyond 05
    VsRequest empty;
    VsHandleReply(*d, empty);
    EXPECT_EQ(d->queue.size(), 2u); // MMC stop and identity: the short answers asked for nothing
    // A new read shows no algorithm until the slots answer again.
    d->recognised = true;
    RequestVsSong(*d);
    EXPECT_EQ(audio::MixerVsEffectSlot(1), -1);
    EXPECT_FALSE(audio::MixerSetVsEffectSlot(4, 1));
    EXPECT_FALSE(audio::MixerSetVsEffectSlot(0, -2));
}

TEST_F(VsSongTest, FamilyThreeMakesThePreferredModelOrAsksOnceForIt) {
    VsFamilyInstall();
    uint8_t& type = app::Preferences().bytes[audio::prefs::kVsType];
    type = 0;
    app::AlertTestAnswers({3});
    audio::AudioDriver* drv = audio::AudioDriverFactory(audio::kFamilyVs);
    ASSERT_NE(drv, nullptr);
    EXPECT_EQ(AlertsWith("Please choose the VS device|Mizar should look for."), 1);
    EXPECT_EQ(type, 3);
    EXPECT_TRUE(app::PreferencesChanged());
    ASSERT_EQ(VsDeviceOf(VsModel::Vs1680), drv);
    EXPECT_EQ(drv->OpenDevice(), 0);
    EXPECT_EQ(drv->SampleRate(), 44100);
    EXPECT_EQ(drv->Query(1), 16);
    EXPECT_EQ(drv->Query(3), 2);
    EXPECT_EQ(drv->Query(15), 34);
    EXPECT_EQ(drv->Query(19), 3);
    EXPECT_EQ(drv->Query(99), 0);
    EXPECT_EQ(drv->SampleRateAt(2), 32000);
    EXPECT_EQ(drv->SetSampleRate(32000), 0);
    EXPECT_EQ(drv->SampleRate(), 32000);
    int16_t samples[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(drv->ReadStreamFile(nullptr, samples, 0, 5), 0);
    EXPECT_EQ(samples[4], 0);
    EXPECT_EQ(samples[5], 6); // only what was asked for
    audio::StreamFile* file = reinterpret_cast<audio::StreamFile*>(1);
    EXPECT_EQ(drv->OpenStreamFile(nullptr, &file, 0, 0), -43);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(drv->Release(), 0);
    EXPECT_EQ(VsDeviceOf(VsModel::Vs1680), nullptr);
    EXPECT_EQ(app::VsHooks().read_song(nullptr, 0), 0);

    // A model in the preferences is made without asking.
    type = 1;
    drv = audio::AudioDriverFactory(audio::kFamilyVs);
    ASSERT_EQ(VsDeviceOf(VsModel::Vs880), drv);
    EXPECT_EQ(AlertsWith("Please choose the VS device"), 1);
    EXPECT_EQ(drv->Query(15), 30);
    drv->Release();
}

} // namespace
