// Scrubbing heard: three selected tracks of a song on the ASIO family's "Wave File" device, of
// which the first two are heard from their scrub windows; half speed plays their tones an octave
// down, and a negative speed plays backwards from where the play is. The sample editor's scrub
// follows a mouse through a file forwards and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/lane_mixing.h"
#include "audio/engine/mix_track_channel.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/organize.h"
#include "audio/engine/playback/prelisten.h"
#include "audio/engine/playback/scrub.h"
#include "audio/files/file_formats.h"
#include "audio/files/file_info.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/pool_entry.h"
#include "environment/env_objects.h"
#include "platform/audio/audio_device.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

using platform::put_le16;
using platform::put_le32;
namespace afe = files::afe;
namespace arg = files::arg;

// Plays generated sine files through a scrub and judges the result from the wave file the output
// device writes, not only from return values. The fixture resets the song, pool, organiser and
// scrub state the tests share, and its helpers turn a tone into a pool file and then into a launch
// on a track. Each test builds its own driver, connects it to the family's slot, scrubs, takes the
// driver apart and then reads the recording. Pitch tells the speed in the first test, while the
// second relies on peak level and leading silence because its speed keeps changing.
constexpr int32_t kRate = 44100;

// Polls every 2 ms until the condition holds or 30000 ticks have passed, so a stalled stream fails
// the test instead of hanging it. The condition is tested before the first sleep, so one that
// already holds returns at once.
bool WaitFor(const std::function<bool()>& done) {
    const uint32_t start = platform::TickCount();
    while (!done()) {
        if (platform::TicksElapsed(start, platform::TickCount(), 30000)) return false;
        platform::SleepMilliseconds(2);
    }
    return true;
}

// The tone's level at frequency f over v[from, from + n) (Goertzel, as an amplitude).
double Level(const std::vector<float>& v, size_t from, size_t n, double f) {
    const double w = 2.0 * M_PI * f / kRate, k = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    // The loop stops at the end of the data, but the result is still divided by n, so a window
    // that runs past the end reads too low.
    for (size_t i = from; i < from + n && i < v.size(); ++i) {
        const double s0 = v[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The clamp keeps a rounding error just below zero from reaching the square root as a NaN. The
    // factor 2/n turns the sum into a sine's amplitude, so a tone made at 0.25 reads about 0.25
    // before the fader's gain.
    return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / double(n);
}

class ScrubPlay : public ::testing::Test {
protected:
    void SetUp() override {
        AsioRememberedRate() = 0;
        // Zeroing has to come before the scrub response is set on the next line, which it would
        // otherwise wipe.
        std::memset(app::Preferences().bytes, 0, app::PreferencesBlock::kSize);
        app::Preferences().bytes[kPrefScrubResponse] = 2;
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        files::ResetAudioPool();
        files::AudioPoolInstall();
        AudioFileRoutinesInstall();
        InstallFileLayerNameHook();
        EngineFilesAllowDirectIo(false);
        out_path = dir.file("out.wav");
        platform::WaveFileDeviceSetPath("");
        setenv("MIZAR_WAVE_OUTPUT", out_path.c_str(), 1);
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        song::SetEngineSongPointers(s);
        root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        AudioOrganize() = OrganizeState{};
        // The services are cleared first, since this assignment drops every hook. The channel
        // lookup and the song link go in afterwards.
        AudioOrganizeServices() = OrganizeServices{};
        // Reads back what Region() writes: a track counted from 1 in the 16 bits at byte 142 and
        // the family at byte 147. Track 1 becomes index 0, and a stored 0 becomes -1, which
        // reports no channel.
        AudioOrganizeServices().object_channel = [](const uint8_t* o, int* track, int* family) {
            *track = int16_t(platform::le16(o + 142)) - 1;
            *family = o[147];
            return *track >= 0;
        };
        AudioPlaybackSongLinkInstall();
        ASSERT_TRUE(SegmentPoolsInit(1024));
        AudioDriverSlotsReset();
        ScrubReset();
        ScrubHooksOf() = ScrubHooks{};
        // Bits 0 to 2 select all three tracks, one more than the two scrub outputs, so the first
        // test can show that the third is left out.
        ScrubHooksOf().selected = [](int) { return uint32_t(0b111); };
        AudioScrubDriversInstall();
    }
    void TearDown() override {
        // The scrub ends while its hooks are still in place; the next lines clear them.
        ScrubEnd();
        ScrubHooksOf() = ScrubHooks{};
        ScrubReset();
        unsetenv("MIZAR_WAVE_OUTPUT");
        SegmentPoolsRelease();
        AudioDriverSlotsReset();
        TempoMapSourceInstall(nullptr);
        PlaySegmentHooksOf() = PlaySegmentHooks{};
        song::ResetSongModel();
        app::AlertTestEnd();
        EngineWorkersStop();
    }
    // Has sox write three seconds of a 16-bit mono sine at a quarter of full scale, then adds the
    // file to the audio pool with a single region over its whole length. Extra effects in `more`
    // run after the volume, so {"pad", "0.5", "0"} puts 22050 silent frames in front of the tone.
    // ASSERT macros need a void function, so a failure comes back as -1 for the caller to check.
    int32_t Tone(const std::string& name, int hz, const std::vector<std::string>& more = {}) {
        const std::string path = dir.file(name);
        std::vector<std::string> args = {"sox", "-R",  "-n", "-r",    "44100", "-c",   "1",
                                         "-b",  "16",  path, "synth", "3",     "sine", std::to_string(hz),
                                         "vol", "0.25"};
        args.insert(args.end(), more.begin(), more.end());
        if (test::RunChild(args).status != 0) return -1;
        app::FileSpec spec{0, dir.path(), name};
        files::AudioFileInfo info;
        if (files::AudioFileGetInfo(spec, &info) != 0) return -1;
        // Room for the head and exactly one region, matching the region count of 1 written below.
        std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize, 0);
        files::AudioFileEntryInit(rec.data(), spec, files::kTypeWave);
        put_le16(rec.data() + afe::kChannels, 1);
        put_le16(rec.data() + afe::kBits, 16);
        put_le32(rec.data() + afe::kRate, kRate);
        // Length and data offset come from parsing the written file, so padding added by an effect
        // is counted too.
        put_le32(rec.data() + afe::kFrames, info.frames);
        put_le32(rec.data() + afe::kDataOffset, info.data_offset);
        put_le32(rec.data() + afe::kRegionCount, 1);
        uint8_t* r = files::RegionAt(rec.data(), 0);
        put_le32(r + arg::kStart, 0);
        put_le32(r + arg::kLength, info.frames);
        return files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    }
    // Puts a pool file on a track, counted from 1, by creating an environment object for the track
    // and a launch at the song's start that refers to both.
    void Region(int track, int32_t file) {
        song::Addr a = environment::EnvCreateObject(17, -1, -1, 0);
        // The created address is that of a table entry, which in turn holds the address of the
        // object's bytes, hence the extra read.
        uint8_t* o = s->ptr(song::ReadU32(s, a));
        o[147] = kFamilyAsio;
        put_le16(o + 142, uint16_t(track));
        // The launch refers to the object by its byte offset from the start of the environment
        // table, stored in 16 bits below, and not by its address.
        const int32_t object = int32_t(a - song::TableStart(s, song::kTableEnvironment));
        song::Addr e =
            song::CreateLaunch(root, int32_t(song::HeaderU32(s, song::hdr::kSongStart)), -96, track, false);
        ASSERT_NE(e, 0u);
        uint8_t* p = s->ptr(e);
        put_le16(p + 12, uint16_t(file));
        put_le16(p + 16, uint16_t(object));
        put_le16(p + 18, 0);
        put_le16(p + 22, 0);
        p[4] = 0;
    }
    test::ScopedHome home;
    test::TempDir dir;
    std::string out_path;
    song::SongArena* s = nullptr;
    int32_t root = 0;
};

// Checks the scrub's state while it runs, then finds both speeds in the recording: the half-speed
// part at the start and the backward part at the end.
TEST_F(ScrubPlay, TwoOfThreeTracksPlayAtHalfSpeedAndBackwards) {
    const int hz[3] = {1000, 1600, 2400};
    for (int t = 0; t < 3; ++t) {
        const int32_t f = Tone("t" + std::to_string(t) + ".wav", hz[t]);
        ASSERT_GE(f, 0);
        Region(t + 1, f);
    }
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    AudioDriverSlotSetDriver(kFamilyAsio, &d);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    slot->slot_flags |= kSlot16BitFiles;
    slot->counts[kListTrack] = 3;
    AudioChannelStateListAlloc(slot, kListTrack, 3, kRecordSizeTrack, kTypeTrack);
    d.SetPositionCallback(AudioPlaylistRoutine(kFamilyAsio));
    std::vector<TrackChannel*> tracks;
    // Record and channel are tied in both directions: the record points to the channel, and the
    // channel is attached to the record.
    for (int i = 0; i < 3; ++i) {
        AudioChannelState* r = AudioDriverChannelState(slot, kTypeTrack, i);
        TrackChannel* t = d.CreateTrackChannel(int16_t(i));
        ASSERT_NE(t, nullptr);
        r->track_channel = t;
        t->AttachRecord(r);
        t->SetLevel(kUnityFader, 0);
        tracks.push_back(t);
    }
    ASSERT_EQ(AudioOrganizePlayback(), 3);

    ASSERT_EQ(ScrubStart(kBar1Position), 1);
    EXPECT_EQ(Scrub().mask, 0b011u) << "two scrub outputs";
    ASSERT_TRUE(d.mix.scrubbing());
    // Bar 1 is 40 beats into the window from 0.
    EXPECT_EQ(d.mix.scrub_position(), 40 * 22050);
    ScrubHooksOf().set_speed(kFamilyAsio, kScrubNormalSpeed / 2);
    // Starts the stream only if it isn't running yet, as starting the scrub may already have done
    // so.
    if (!d.IsStreaming()) {
        ASSERT_EQ(d.Start(), 0);
        d.Prepare();
        ASSERT_EQ(d.Resume(1), 0);
    }
    const int64_t from = d.mix.scrub_position();
    // Half a second of song at half speed takes about one second of output, ample for the window
    // measured near the start of the recording.
    ASSERT_TRUE(WaitFor([&] { return d.mix.scrub_position() >= from + kRate / 2; }));
    // Read before the speed is reversed, so the play turns at this point or later and the wait
    // below covers at least half a second of backward play.
    const int64_t turned = d.mix.scrub_position();
    ScrubHooksOf().set_speed(kFamilyAsio, -kScrubNormalSpeed);
    ASSERT_TRUE(WaitFor([&] { return d.mix.scrub_position() <= turned - kRate / 2; }));
    const int64_t back = d.mix.scrub_position();
    EXPECT_LT(back, turned);
    EXPECT_LE(AudioFamilyPosition(kFamilyAsio), turned);
    ScrubEnd();
    EXPECT_FALSE(d.mix.scrubbing());
    // Streaming stops before the channels it plays are deleted, and the slot lets go of the driver
    // before this local object is gone. The recording is read only after the device is closed.
    d.Stop();
    d.host()->stop();
    for (TrackChannel* t : tracks)
        d.DeleteTrackChannel(t);
    AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
    d.CloseDevice();

    platform::WaveData out;
    ASSERT_TRUE(platform::WaveFileRead(out_path, &out));
    const std::vector<float>& left = out.samples[0];
    // Where the tones sound: the first stretch of at least a quarter second above silence.
    size_t first = 0;
    while (first < left.size() && std::fabs(left[first]) < 1e-4f)
        ++first;
    // Fails on an all-silent recording, where `first` reaches the end, and guarantees that the
    // window below, which ends a quarter second after `first`, lies inside the data.
    ASSERT_LT(first + kRate / 2, left.size());
    const size_t at = first + kRate / 8, n = kRate / 8;
    // Half speed: 500 and 800 Hz at their level; the third track, and the tones' own pitch, absent.
    const double gain = GainFromRaw(kUnityFader);
    EXPECT_NEAR(Level(left, at, n, 500), 0.25 * gain, 0.03);
    EXPECT_NEAR(Level(left, at, n, 800), 0.25 * gain, 0.03);
    EXPECT_LT(Level(left, at, n, 1200), 0.01);
    EXPECT_LT(Level(left, at, n, 1000), 0.01);
    // Backwards at normal speed: the tones at their pitch again, the third still silent.
    size_t last = left.size();
    while (last > first && std::fabs(left[last - 1]) < 1e-4f)
        --last;
    // The window starts a quarter second before the last sound and lasts an eighth, so it stays
    // within the final half second played backwards and clear of the ending itself.
    const size_t late = last - kRate / 4;
    EXPECT_NEAR(Level(left, late, n, 1000), 0.25 * gain, 0.03);
    EXPECT_NEAR(Level(left, late, n, 1600), 0.25 * gain, 0.03);
    EXPECT_LT(Level(left, late, n, 2400), 0.01);
}

// The mouse of a scrub: held at `target` for `steps` steps of 10 ms each.
struct EditorMouse {
    int32_t target = 0;
    int steps = 0;
};
bool EditorMouseHeld(void* context, int32_t, int32_t* frame) {
    auto* m = static_cast<EditorMouse*>(context);
    // The count drops on the releasing call as well: 5 steps give five held calls, and the sixth
    // returns false and leaves -1. The frame is not written on release.
    if (m->steps-- <= 0) return false;
    platform::SleepMilliseconds(10);
    *frame = m->target;
    return true;
}

// Runs the editor's scrub forwards and then back, checks the two cases that return -1, and last
// looks at what was recorded.
TEST_F(ScrubPlay, TheSampleEditorsScrubFollowsTheMouseForwardsAndBack) {
    // Half a second of silence, then the tone: what sounds shows the scrub went into the file.
    const int32_t f = Tone("edit.wav", 1000, {"pad", "0.5", "0"});
    ASSERT_GE(f, 0);
    Region(1, f);
    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    AudioDriverSlotSetDriver(kFamilyAsio, &d);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    slot->slot_flags |= kSlot16BitFiles;
    slot->state_word = 3; // the family is in use: the drivers' start takes it
    slot->counts[kListTrack] = 1;
    AudioChannelStateListAlloc(slot, kListTrack, 1, kRecordSizeTrack, kTypeTrack);
    AudioChannelState* r = AudioDriverChannelState(slot, kTypeTrack, 0);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    r->track_channel = t;
    t->AttachRecord(r);
    t->SetLevel(kUnityFader, 0);
    Prelisten() = PrelistenSelection{kFamilyAsio, 0};

    // A second and a half ahead of the click: the audio runs there, slowing as it comes near.
    EditorMouse ahead{int32_t(1.5 * kRate), 150};
    const int32_t forward = SampleEditorScrub(0, f, 0, INT32_MAX, 0, EditorMouseHeld, &ahead);
    EXPECT_GT(forward, int32_t(1.1 * kRate));
    EXPECT_LE(forward, int32_t(1.5 * kRate) + 64);
    EXPECT_FALSE(d.mix.scrubbing()) << "released: the graph plays its tracks again";
    EXPECT_EQ(Scrub().mode, kScrubOff);
    // Back towards the silence from where the first scrub ended.
    EditorMouse behind{int32_t(0.2 * kRate), 150};
    const int32_t back = SampleEditorScrub(forward, f, 0, INT32_MAX, 0, EditorMouseHeld, &behind);
    // The target is frame 8820, inside the leading silence. The play has to come back below about
    // 26460 and may undershoot the target by at most 64 frames.
    EXPECT_LT(back, int32_t(0.6 * kRate));
    EXPECT_GE(back, int32_t(0.2 * kRate) - 64);
    // A file that is not there plays nothing; nor does a family the drivers' start leaves out,
    // which still waits for the mouse and reaches nothing.
    EditorMouse none{0, 0};
    // No steps are left, so the mouse reports release the first time it is asked.
    EXPECT_EQ(SampleEditorScrub(0, f + 99, 0, INT32_MAX, 0, EditorMouseHeld, &none), -1);
    slot->state_word = 0;
    EditorMouse unused{kRate, 5};
    EXPECT_EQ(SampleEditorScrub(0, f, 0, INT32_MAX, 0, EditorMouseHeld, &unused), -1);
    EXPECT_LT(unused.steps, 0) << "held to the release";
    EXPECT_EQ(Scrub().mode, kScrubOff);
    d.Stop();
    d.host()->stop();
    d.DeleteTrackChannel(t);
    AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
    d.CloseDevice();

    platform::WaveData out;
    ASSERT_TRUE(platform::WaveFileRead(out_path, &out));
    const std::vector<float>& left = out.samples[0];
    // The tone sounded (at the speeds the mouse asked for), and silence stood before it.
    size_t first = 0;
    while (first < left.size() && std::fabs(left[first]) < 1e-3f)
        ++first;
    ASSERT_LT(first, left.size()) << "the scrub was heard";
    float peak = 0;
    for (float v : left)
        peak = std::max(peak, std::fabs(v));
    // A change of speed moves the pitch but not the amplitude, so the peak can be checked although
    // the tone has no fixed frequency here.
    EXPECT_NEAR(peak, 0.25 * GainFromRaw(kUnityFader), 0.05);
    // The file opens with 22050 silent frames, which even at five times normal speed would fill
    // 4410 frames of output, the limit used here.
    EXPECT_GT(first, size_t(kRate / 10)) << "the file's silence came first";
}

} // namespace
} // namespace mizar::audio
