// A song with regions on two tracks, a loop and a tempo change, organised and played through the
// ASIO family on the "Wave File" device: every region starts at the sample its position gives at
// the song's tempos, and the written file (read back by sox) holds the regions' samples at the
// track's gain, silence elsewhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/file_drivers.h"
#include "audio/engine/lane_mixing.h"
#include "audio/engine/mix_track_channel.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/organize.h"
#include "audio/engine/playback/prelisten.h"
#include "audio/engine/playback/preview_link.h"
#include "audio/engine/song_transport.h"
#include "audio/files/fades.h"
#include "audio/files/file_formats.h"
#include "audio/files/file_info.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/pool_entry.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "platform/audio/audio_device.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

using platform::put_le16;
using platform::put_le32;
namespace afe = files::afe;
namespace arg = files::arg;

constexpr int32_t kTick = 256;
// A beat is 960 ticks, 245760 position units, whatever the tempo; only its length in samples
// changes.
constexpr int32_t kBeat = 960 * kTick;

// Polls every 2 ms and gives up with false after 30 seconds, so a stalled device fails the test
// instead of hanging it. The condition is tried before the first sleep, and it may do work of its
// own: the pre-listen tests pass AudioPreviewIdle, which ends the preview once it is through.
bool WaitFor(const std::function<bool()>& done) {
    const uint32_t start = platform::TickCount();
    while (!done()) {
        if (platform::TicksElapsed(start, platform::TickCount(), 30000)) return false;
        platform::SleepMilliseconds(2);
    }
    return true;
}

// What should sound: one occurrence of a region from engine sample `start`.
struct Sounding {
    // Counted in samples from bar 1, the same count the comparison loop uses for its engine
    // position.
    int64_t start;
    int64_t length;
    const platform::WaveData* source;
    // The source frame heard at start; at engine sample p the source frame is frame + p - start.
    int64_t frame;
};

class SongPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        // These states are process-wide, so whatever an earlier test left in them is cleared
        // before the song is made.
        AsioRememberedRate() = 0;
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        app::AlertTestAnswers({});
        files::ResetAudioPool();
        files::AudioPoolInstall();
        AudioFileRoutinesInstall();
        EngineFilesAllowDirectIo(false);
        out_path = dir.file("out.wav");
        platform::WaveFileDeviceSetPath("");
        // The "Wave File" device writes its capture to the path in this variable, and the tests
        // read the same path back.
        setenv("MIZAR_WAVE_OUTPUT", out_path.c_str(), 1);
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        song::SetEngineSongPointers(s);
        // Region places its events in this root folder's sequence.
        root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        AudioOrganize() = OrganizeState{};
        AudioOrganizeServices() = OrganizeServices{};
        // An audio object holds its track number, counted from 1, in the 16-bit word at byte 142
        // and its family at byte 147. Number 1 becomes track 0; number 0 becomes -1 and reports
        // that the object has no channel.
        AudioOrganizeServices().object_channel = [](const uint8_t* o, int* track, int* family) {
            *track = int16_t(platform::le16(o + 142)) - 1;
            *family = o[147];
            return *track >= 0;
        };
        AudioPlaybackSongLinkInstall();
        ASSERT_TRUE(SegmentPoolsInit(1024));
        AudioDriverSlotsReset();
    }
    void TearDown() override {
        // The environment outlives the test, so the variable is taken out before another test can
        // open the device with it.
        unsetenv("MIZAR_WAVE_OUTPUT");
        SegmentPoolsRelease();
        AudioDriverSlotsReset();
        // The tempo source and the segment hooks are global too and are dropped before the song
        // model is reset.
        TempoMapSourceInstall(nullptr);
        PlaySegmentHooksOf() = PlaySegmentHooks{};
        song::ResetSongModel();
        app::AlertTestEnd();
        EngineWorkersStop();
    }
    // A sox-made mono file in the pool, its samples as the engine reads them.
    int32_t File(const std::string& name, const std::vector<std::string>& synth,
                 platform::WaveData* samples) {
        // The synth arguments are appended after this fixed head, so each file is 16-bit mono at
        // 44,100 Hz whatever sound a test asks for.
        std::vector<std::string> argv = {"sox", "-n", "-r", "44100",        "-c",
                                         "1",   "-b", "16", dir.file(name), "synth"};
        argv.insert(argv.end(), synth.begin(), synth.end());
        // A failed sox run or an unreadable file gives -1, which the callers check before using
        // the id.
        if (test::RunChild(argv).status != 0 || !platform::WaveFileRead(dir.file(name), samples)) return -1;
        app::FileSpec spec{0, dir.path(), name};
        // The record is one file head followed by room for a single region.
        std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize, 0);
        files::AudioFileEntryInit(rec.data(), spec, files::kTypeWave);
        // The length is taken from the samples read back and not from the seconds asked for, so
        // the pool entry agrees with the data compared later.
        const int32_t frames = int32_t(samples->samples[0].size());
        put_le16(rec.data() + afe::kChannels, 1);
        put_le16(rec.data() + afe::kBits, 16);
        put_le32(rec.data() + afe::kRate, 44100);
        put_le32(rec.data() + afe::kFrames, uint32_t(frames));
        put_le32(rec.data() + afe::kRegionCount, 1);
        // Region 0 spans the whole file, from frame 0 for its full length.
        uint8_t* r = files::RegionAt(rec.data(), 0);
        put_le32(r + arg::kStart, 0);
        put_le32(r + arg::kLength, uint32_t(frames));
        r[arg::kState] = 0;
        return files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    }
    int32_t Object(int number) {
        song::Addr slot = environment::EnvCreateObject(17, -1, -1, 0);
        // The table slot holds the object's address within the song; s->ptr turns that into a
        // pointer, good until the song's bytes move.
        uint8_t* o = s->ptr(song::ReadU32(s, slot));
        o[147] = kFamilyAsio;
        put_le16(o + 142, uint16_t(number));
        // An object's id is its slot's distance from the start of the environment table; events
        // store it in 16 bits.
        return int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    }
    void Region(int32_t position, int track, int32_t object, int32_t file, int32_t loop_length = 0) {
        // Callers count from kBar1Position while events count from the song's own start, so the
        // difference is moved over: half a beat after bar 1 becomes song start + 122880.
        const int32_t word = position + int32_t(song::HeaderU32(s, song::hdr::kSongStart)) - kBar1Position;
        song::Addr e = song::CreateLaunch(root, word, -96, track, false);
        ASSERT_NE(e, 0u);
        // Taken after the event exists, since creating things in the song can move its bytes.
        uint8_t* p = s->ptr(e);
        put_le16(p + 12, uint16_t(file));
        put_le16(p + 16, uint16_t(object));
        put_le16(p + 18, 0);
        put_le16(p + 22, 0);
        p[4] = 0;
        // Length 0 leaves the region unlooped. Otherwise bit 0x02 of byte 5 marks the loop and its
        // length is stored negated: two beats are written as -491520.
        if (loop_length) {
            p[5] |= 0x02;
            put_le32(p + 6, uint32_t(-loop_length));
        }
    }
    test::ScopedHome home;
    test::TempDir dir;
    std::string out_path;
    song::SongArena* s = nullptr;
    int32_t root = 0;
};

TEST_F(SongPlayback, RegionsPlayAtTheSamplesTheTempoMapGives) {
    // 120 BPM at bar 1, 90 BPM from beat 2: a beat is 22,050 samples, then 29,400.
    ASSERT_NE(song::InsertTempoEvent(0, kBar1Position + 2 * kBeat, 0, 900000, 2, 0), 0u);
    platform::WaveData a, b, c;
    const int32_t fa = File("a.wav", {"0.5", "sine", "440"}, &a);
    const int32_t fb = File("b.wav", {"0.6", "sine", "660", "vol", "0.5"}, &b);
    const int32_t fc = File("c.wav", {"0.3", "square", "220", "vol", "0.3"}, &c);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    ASSERT_GE(fc, 0);
    const int32_t o1 = Object(1), o2 = Object(2);
    // Half a beat at 120 BPM, so this region starts at sample 11,025.
    Region(kBar1Position + kBeat / 2, 1, o1, fa);
    // Two beats at 120 BPM and half a beat at 90: 44,100 + 14,700 = sample 58,800.
    Region(kBar1Position + 5 * kBeat / 2, 2, o2, fb);
    // Looped over two beats: 0.3 s is 432 ticks at 90 BPM, so four repetitions follow and the
    // last is cut where the loop ends.
    Region(kBar1Position + 3 * kBeat, 1, o1, fc, 2 * kBeat);

    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    // From here on the slot points at a local object, so the end of the test clears the slot
    // before the driver goes out of scope.
    AudioDriverSlotSetDriver(kFamilyAsio, &d);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    slot->slot_flags |= kSlot16BitFiles;
    // The count and the record list have to agree, because the records are looked up by index
    // below.
    slot->counts[kListTrack] = 2;
    AudioChannelStateListAlloc(slot, kListTrack, 2, kRecordSizeTrack, kTypeTrack);
    // While playing, the driver asks the family's playlist routine for each stretch of samples;
    // the allocation check below calls the same routine by hand.
    d.SetPositionCallback(AudioPlaylistRoutine(kFamilyAsio));
    std::vector<TrackChannel*> tracks;
    for (int i = 0; i < 2; ++i) {
        AudioChannelState* r = AudioDriverChannelState(slot, kTypeTrack, i);
        TrackChannel* t = d.CreateTrackChannel(int16_t(i));
        ASSERT_NE(t, nullptr);
        // The record and the channel are tied in both directions: the record points at the
        // channel, and the channel is given the record.
        r->track_channel = t;
        t->AttachRecord(r);
        // The raw level 100 is turned into a factor by GainFromRaw(100) when the expected samples
        // are worked out.
        t->SetLevel(100, 0);
        tracks.push_back(t);
    }
    // Counts regions and not repetitions: the looped one is counted once.
    ASSERT_EQ(AudioOrganizePlayback(), 3);

    // The request path allocates nothing, also while it builds queues afresh.
    test::StartCountingAllocations();
    for (int i = 0; i < 4; ++i)
        AudioPlaylistRoutine(kFamilyAsio)(i * 8192, (i + 1) * 8192, 0);
    // Throws away track 0's queue, so that the next request from sample 0 has to build it again
    // while allocations are being counted.
    ChannelPlaybackRebuild(AudioDriverChannelState(slot, kTypeTrack, 0));
    AudioPlaylistRoutine(kFamilyAsio)(0, 8192, 0);
    // Whatever runs between the start and the stop of the count is included, so other work,
    // assertions too, stays outside that stretch.
    EXPECT_EQ(test::StopCountingAllocations(), 0);

    // The requests made by hand moved the play queues on, so they are located at bar 1 again, with
    // engine sample 0 as the base, before the device runs.
    AudioPlayStateLocate(kBar1Position, 0);
    AudioDriversSetPositionBase(0);
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.Resume(1), 0);
    // Three seconds' worth of blocks beyond those already run. The counter is atomic because the
    // device advances it while the test waits.
    const int64_t until = d.blocks_run.load() + 3 * 44100 / d.block_size;
    ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
    d.Stop();
    // The capture frame that corresponds to engine sample 0: frame f of the file holds engine
    // sample f - offset. It is worked out after Stop, when the play start and the sample debt no
    // longer move.
    const int64_t offset = d.play_start_position + d.sample_debt.load() - d.output_latency +
                           int64_t(d.asio.output_delay) * d.block_size;
    // The part of the start that the output latency keeps from being heard. Added to offset, the
    // latency terms cancel and leave play_start_position + sample_debt, the first frame worth
    // comparing.
    const int64_t swallowed = d.output_latency - int64_t(d.asio.output_delay) * d.block_size;
    // The device is stopped before output_counter is read and before sox opens the file, so
    // neither is still growing.
    d.host()->stop();
    const int64_t played = d.output_counter;

    // Read back through sox as raw floats.
    const std::string raw = dir.file("out.f32");
    ASSERT_EQ(test::RunChild({"sox", out_path, "-t", "raw", "-e", "floating-point", "-b", "32", raw}).status,
              0);
    // The capture has two channels. Frames are read in pairs and the left one is kept; an
    // incomplete pair at the end stops the loop.
    std::vector<float> out;
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        float x[2];
        while (std::fread(x, sizeof x, 1, f) == 1)
            out.push_back(x[0]);
        std::fclose(f);
    }
    // Guards against a capture so short that the comparison would cover next to nothing.
    ASSERT_GT(out.size(), size_t(2 * 44100));

    // Region starts from the tempos alone.
    const int64_t beat120 = 22050, beat90 = 29400, tick90x = 13230; // 432 ticks at 90 BPM
    std::vector<Sounding> want = {{beat120 / 2, int64_t(a.samples[0].size()), &a, 0},
                                  {2 * beat120 + beat90 / 2, int64_t(b.samples[0].size()), &b, 0}};
    const int64_t c0 = 2 * beat120 + beat90;
    const int64_t loop_end = c0 + 2 * beat90;
    // The loop runs from 73,500 to 132,300, which is 58,800 samples. Four full passes take 52,920
    // of them, so the fifth is cut to 5,880.
    for (int k = 0; k < 5; ++k) {
        const int64_t at = c0 + k * tick90x;
        want.push_back({at, std::min<int64_t>(tick90x, loop_end - at), &c, 0});
    }
    const double gain = GainFromRaw(100);
    // Frames past the end of the file or past what the driver put out are not compared.
    const int64_t to = std::min<int64_t>(int64_t(out.size()), offset + played);
    int64_t sounding = 0;
    for (int64_t f = offset + swallowed; f < to; ++f) {
        const int64_t p = f - offset;
        // Starts from silence and sums whatever sounds. From sample 73,500 to 85,260 the second
        // track's region and the loop overlap, and both contribute.
        float expect = 0.0f;
        for (const Sounding& w : want)
            if (p >= w.start && p < w.start + w.length) {
                expect += float(w.source->samples[0][size_t(w.frame + p - w.start)] * gain); // tracks add
                ++sounding;
            }
        ASSERT_NEAR(out[size_t(f)], expect, 1e-6) << "frame " << f << " (engine " << p << ")";
    }
    // Shows that the comparison met real sound and not mainly silence. A sample where two regions
    // sound counts twice.
    EXPECT_GT(sounding, 40000);

    // The channels belong to the driver and are given back before the slot lets go of it and the
    // device closes.
    for (TrackChannel* t : tracks)
        d.DeleteTrackChannel(t);
    AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
    d.CloseDevice();
}

// A region with a 100 ms fade-in and a 50 ms fade-out: the pass renders the missing fades into
// the fade file, and what plays is the source times the linear ramps, within one step.
TEST_F(SongPlayback, AFadedRegionPlaysItsRenderedFades) {
    files::FadeFilesReset();
    // The rate turns fade times into frames: 100 ms at 44,100 Hz is 4,410.
    files::FadeFiles().rate = 44100;
    InstallFileLayerNameHook(); // new files get their headers
    platform::WaveData a;
    const int32_t fa = File("a.wav", {"0.5", "sine", "440"}, &a);
    ASSERT_GE(fa, 0);
    // The fades read the file through its header.
    uint8_t* entry = files::AudioFileById(fa);
    // Detecting the type needs the file open. It is closed again straight after, and the entry is
    // marked online by hand.
    ASSERT_EQ(files::AudioFileOpen(entry), 0);
    ASSERT_EQ(files::AudioFileDetectType(entry, {0, dir.path(), "a.wav"}, -1), 1);
    files::AudioFileClose(entry);
    entry[afe::kOnline] = 1;
    const int32_t o1 = Object(1);
    Region(kBar1Position + kBeat / 2, 1, o1, fa);
    // The status 0x24 finds the event that Region has just made, the first of its kind in the root
    // folder's list.
    song::Addr e = song::FindEventByStatus(song::EventsOfObject(song::kTableSequences, root), 0x24);
    ASSERT_NE(e, 0u);
    uint8_t* p = s->ptr(e);
    // Clears both six-byte fade descriptions, the fade-in at 24 to 29 and the fade-out at 30 to
    // 35. The length of each is a 16-bit count of milliseconds in its last two bytes.
    std::memset(p + 24, 0, 12);
    p[27] = p[33] = 0xBC;
    put_le16(p + 28, 100); // 4410 frames
    put_le16(p + 34, 50);  // 2205 frames

    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    AudioDriverSlotSetDriver(kFamilyAsio, &d);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    slot->slot_flags |= kSlot16BitFiles;
    slot->counts[kListTrack] = 1;
    AudioChannelStateListAlloc(slot, kListTrack, 1, kRecordSizeTrack, kTypeTrack);
    d.SetPositionCallback(AudioPlaylistRoutine(kFamilyAsio));
    AudioChannelState* r = AudioDriverChannelState(slot, kTypeTrack, 0);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    r->track_channel = t;
    t->AttachRecord(r);
    t->SetLevel(100, 0);
    // Unlike AudioOrganizePlayback, this renders missing fades and then organises again, so the
    // entries checked below already know their fade lengths.
    ASSERT_EQ(AudioOrganizeWithFades(), 1);
    EXPECT_EQ(AudioOrganize().missing_fades, 0)
        << "rendered before the second pass, error " << files::FadeFiles().error;
    ASSERT_EQ(AudioOrganize().entries.size(), 1u);
    EXPECT_EQ(AudioOrganize().entries[0].fade_in_length, 4410);
    EXPECT_EQ(AudioOrganize().entries[0].fade_out_length, 2205);

    AudioPlayStateLocate(kBar1Position, 0);
    AudioDriversSetPositionBase(0);
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.Resume(1), 0);
    // One second of blocks is enough: the region starts at 11,025 and ends at 33,075.
    const int64_t until = d.blocks_run.load() + 44100 / d.block_size;
    ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
    d.Stop();
    const int64_t offset = d.play_start_position + d.sample_debt.load() - d.output_latency +
                           int64_t(d.asio.output_delay) * d.block_size;
    d.host()->stop();
    const std::string raw = dir.file("out.f32");
    ASSERT_EQ(test::RunChild({"sox", out_path, "-t", "raw", "-e", "floating-point", "-b", "32", raw}).status,
              0);
    std::vector<float> out;
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        float x[2];
        while (std::fread(x, sizeof x, 1, f) == 1)
            out.push_back(x[0]);
        std::fclose(f);
    }
    const int64_t at = 22050 / 2, n = int64_t(a.samples[0].size());
    ASSERT_GT(int64_t(out.size()), offset + at + n);
    const double gain = GainFromRaw(100), step = gain / 32768.0;
    // The fade-in rises from 0 at frame 0 through one half at frame 2,205 to full at 4,410. The
    // fade-out starts at full on frame n - 2205 and reaches 1/2205 on the last frame. The file is
    // long enough that the two never meet.
    for (int64_t i = 0; i < n; ++i) {
        double ramp = 1.0;
        if (i < 4410) ramp = double(i) / 4410.0;
        if (i >= n - 2205) ramp = double(n - i) / 2205.0;
        const double want = a.samples[0][size_t(i)] * gain * ramp;
        // One step is a 16-bit unit after the gain. The wider tolerance leaves room for the
        // rounding in the rendered fades, which plain file samples do not need.
        ASSERT_NEAR(out[size_t(offset + at + i)], want, 1.5 * step) << "frame " << i;
    }
    d.DeleteTrackChannel(t);
    AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
    d.CloseDevice();
    // Fade files are shared state, so the rendered ones are forgotten before the next test.
    files::FadeFilesReset();
}

// Two regions on a track, the second starting a quarter second into the first, with a 100 ms
// linear crossfade centred on that start: the first region plays up to the crossfade, the
// crossfade plays the first fading out over the second fading in (silence before the second
// file's start), then the second plays on from the crossfade's end, the first's overlapping
// rest unheard.
TEST_F(SongPlayback, ACrossfadeBetweenTwoRegionsPlaysBothFadesAndNothingElse) {
    files::FadeFilesReset();
    files::FadeFiles().rate = 44100;
    InstallFileLayerNameHook();
    platform::WaveData a, b;
    const int32_t fa = File("a.wav", {"0.5", "sine", "440"}, &a);
    const int32_t fb = File("b.wav", {"0.5", "sine", "660", "vol", "0.5"}, &b);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    // Both files take part in the crossfade, so both need their headers read before it can be
    // rendered.
    for (const auto& [id, name] : {std::pair{fa, "a.wav"}, std::pair{fb, "b.wav"}}) {
        uint8_t* entry = files::AudioFileById(id);
        ASSERT_EQ(files::AudioFileOpen(entry), 0);
        ASSERT_EQ(files::AudioFileDetectType(entry, {0, dir.path(), name}, -1), 1);
        files::AudioFileClose(entry);
        entry[afe::kOnline] = 1;
    }
    const int32_t o1 = Object(1);
    Region(kBar1Position + kBeat / 2, 1, o1, fa); // sample 11,025
    Region(kBar1Position + kBeat, 1, o1, fb);     // sample 22,050
    std::vector<uint8_t*> events;
    const song::Addr list = song::EventsOfObject(song::kTableSequences, root);
    // Walks the folder's list up to its end mark and keeps the region events in list order, the
    // earlier region first. The pointers hold because nothing is created in the song after this.
    for (song::Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitStatus(e) == 0x24) events.push_back(s->ptr(e));
    ASSERT_EQ(events.size(), 2u);
    for (uint8_t* p : events) {
        std::memset(p + 24, 0, 12);
        p[27] = p[33] = 0xBC;
        put_le16(p + 20, 0x8000); // no offset
    }
    events[0][31] = 4;             // crossfade, curve 0
    // The first event's fade-out time serves as the length of the whole crossfade.
    put_le16(events[0] + 34, 100); // 4410 frames

    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    AudioDriverSlotSetDriver(kFamilyAsio, &d);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    slot->slot_flags |= kSlot16BitFiles;
    slot->counts[kListTrack] = 1;
    AudioChannelStateListAlloc(slot, kListTrack, 1, kRecordSizeTrack, kTypeTrack);
    d.SetPositionCallback(AudioPlaylistRoutine(kFamilyAsio));
    AudioChannelState* r = AudioDriverChannelState(slot, kTypeTrack, 0);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    r->track_channel = t;
    t->AttachRecord(r);
    t->SetLevel(100, 0);
    ASSERT_EQ(AudioOrganizeWithFades(), 2);
    EXPECT_EQ(AudioOrganize().missing_fades, 0) << "error " << files::FadeFiles().error;
    ASSERT_EQ(AudioOrganize().entries.size(), 2u);
    // The first entry carries the crossfade at its full 4,410 frames. The second carries just the
    // half after its own start, 2,205 frames, by which its own file comes in later.
    EXPECT_TRUE(AudioOrganize().entries[0].cross_out);
    EXPECT_EQ(AudioOrganize().entries[0].fade_out_length, 4410);
    EXPECT_EQ(AudioOrganize().entries[1].cross_length, 2205);
    EXPECT_NE(events[1][31] & 0x80, 0) << "the second event is crossfaded from the first";

    AudioPlayStateLocate(kBar1Position, 0);
    AudioDriversSetPositionBase(0);
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.Resume(1), 0);
    // A second and a half of blocks, 66,150 samples, covers the end of the second region at 44,100
    // and the silence checked after it.
    const int64_t until = d.blocks_run.load() + 3 * 44100 / 2 / d.block_size;
    ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
    d.Stop();
    const int64_t offset = d.play_start_position + d.sample_debt.load() - d.output_latency +
                           int64_t(d.asio.output_delay) * d.block_size;
    d.host()->stop();
    const std::string raw = dir.file("out.f32");
    ASSERT_EQ(test::RunChild({"sox", out_path, "-t", "raw", "-e", "floating-point", "-b", "32", raw}).status,
              0);
    std::vector<float> out;
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        float x[2];
        while (std::fread(x, sizeof x, 1, f) == 1)
            out.push_back(x[0]);
        std::fclose(f);
    }
    // Centring 4,410 frames on sample 22,050 makes the crossfade run from 19,845 to 24,255.
    const int64_t a_at = 11025, b_at = 22050, cross_at = 11025 + 8820, c = 4410;
    const int64_t nb = int64_t(b.samples[0].size());
    ASSERT_GT(int64_t(out.size()), offset + b_at + nb + 100);
    const double gain = GainFromRaw(100), step = gain / 32768.0;
    // Frames outside a file read as silence. That covers the first half of the crossfade, where
    // the index into the second file is still negative.
    auto sample = [](const platform::WaveData& w, int64_t i) {
        return i >= 0 && i < int64_t(w.samples[0].size()) ? double(w.samples[0][size_t(i)]) : 0.0;
    };
    // Starts at engine sample 0 and runs 100 samples past the second region, so the silence on
    // both sides is checked as well.
    for (int64_t p = 0; p < b_at + nb + 100; ++p) {
        double want = 0;
        if (p >= a_at && p < cross_at) {
            want = sample(a, p - a_at);
        } else if (p >= cross_at && p < cross_at + c) {
            const double k = double(p - cross_at);
            // The two weights add up to one. At sample 22,050 k is 2,205, so frame 11,025 of the
            // first file and frame 0 of the second each count half.
            want = sample(a, p - a_at) * (double(c) - k) / double(c) + sample(b, p - b_at) * k / double(c);
        } else if (p >= cross_at + c) {
            // The first region would run on to 33,075, but from the crossfade's end it must not be
            // heard.
            want = sample(b, p - b_at);
        }
        ASSERT_NEAR(out[size_t(offset + p)], want * gain, 2.0 * step) << "sample " << p;
    }
    // A crossfade waiting to be rendered again plays neither half: both regions keep their frames.
    ASSERT_GT(files::FadeFilesMarkChanged(fb, 0, 100), 0);
    // The plain pass does not render, so the fade just marked stays out of date. Frames 0 to 100
    // of the second file lie inside the crossfade, which is why marking them affects it.
    AudioOrganizePlayback();
    ASSERT_EQ(AudioOrganize().entries.size(), 2u);
    EXPECT_FALSE(AudioOrganize().entries[0].cross_out);
    EXPECT_EQ(AudioOrganize().entries[1].cross_length, 0);
    d.DeleteTrackChannel(t);
    AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
    d.CloseDevice();
    files::FadeFilesReset();
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

// The pre-listen of part of a file while the song stands: the driver starts for it alone, and
// the written file holds the chosen frames at the track's gain from the first on (after the
// blocks the output latency swallows), then silence.
TEST_F(SongPlayback, APreListenPlaysTheChosenFramesOnItsTrack) {
    // Without this link the transport would not know of the preview; the hooks it leaves in the
    // transport are cleared at the end.
    AudioPreviewLinkInstall();
    platform::WaveData a;
    const int32_t fa = File("a.wav", {"0.5", "sine", "440", "vol", "0.7"}, &a);
    ASSERT_GE(fa, 0);
    uint8_t* entry = files::AudioFileById(fa);
    ASSERT_EQ(files::AudioFileOpen(entry), 0);
    ASSERT_EQ(files::AudioFileDetectType(entry, {0, dir.path(), "a.wav"}, -1), 1);
    files::AudioFileClose(entry);
    entry[afe::kOnline] = 1;

    AsioDriver d;
    d.asio.driver_name = "Wave File";
    d.asio.outputs_to_use = 2;
    ASSERT_EQ(d.OpenDevice(), 0);
    AudioDriverSlotSetDriver(kFamilyAsio, &d);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    slot->slot_flags |= kSlot16BitFiles;
    slot->counts[kListTrack] = 1;
    AudioChannelStateListAlloc(slot, kListTrack, 1, kRecordSizeTrack, kTypeTrack);
    d.SetPositionCallback(AudioPlaylistRoutine(kFamilyAsio));
    AudioChannelState* r = AudioDriverChannelState(slot, kTypeTrack, 0);
    TrackChannel* t = d.CreateTrackChannel(0);
    ASSERT_NE(t, nullptr);
    r->track_channel = t;
    t->AttachRecord(r);
    t->SetLevel(100, 0);

    EXPECT_FALSE(AudioPreviewPlay(fa, 100, 100, 0)) << "an empty range";
    EXPECT_FALSE(AudioPreviewPlay(fa, 0, 1000, 5)) << "no such track channel";
    // The chosen channel's checks: a stereo file on a family without interleaved stereo is
    // refused with its alert; with no audio object playing track 1 it asks for one.
    Prelisten() = PrelistenSelection{};
    FileDrivers().interleaved_mask = [](int32_t*) { return int32_t(0); };
    // Only the pool entry claims two channels, the file itself stays mono. The true count is put
    // back below before anything is played.
    platform::put_le16(entry + afe::kChannels, 2);
    EXPECT_EQ(AudioPrelistenPlay(fa, 0, 1000, false, kPrelistenFile), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    // The log grows with each refusal, so its size also proves that a refusal raised a single
    // alert.
    EXPECT_EQ(app::AlertTestLog()[0].lines[1], "is an interleaved stereo file");
    // The file's drive not being the family's is said first.
    FileDrivers().drive_family_mask = [](const std::string&) { return int32_t(0); };
    // The entry still claims to be stereo, so both refusals apply, yet a single alert about the
    // drive is added: that check comes first.
    EXPECT_EQ(AudioPrelistenPlay(fa, 0, 1000, false, kPrelistenFile), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 2u);
    EXPECT_NE(app::AlertTestLog()[1].lines[0].find("can not"), std::string::npos);
    EXPECT_EQ(app::AlertTestLog()[1].lines[4], "\"" + app::DriveNameOf(dir.path()) + "\"");
    FileDrivers().drive_family_mask = nullptr;
    app::AlertTestReset();
    app::AlertTestAnswers({});
    platform::put_le16(entry + afe::kChannels, 1);
    FileDrivers().interleaved_mask = nullptr;
    // With the stereo and drive obstacles gone, the request gets as far as looking for an audio
    // object, and track 1 has none yet.
    EXPECT_EQ(AudioPrelistenPlay(fa, 0, 1000, false, kPrelistenFile), 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(app::AlertTestLog()[0].lines[1], "for audio track 1");
    EXPECT_EQ(AudioPrelistenPlay(fa, 500, 500, false, kPrelistenFile), 0) << "an empty range";
    // The selection names a family with no channel set up. This refusal and the empty range above
    // leave the alert count at 1.
    Prelisten().family = kFamilyAsio + 1;
    EXPECT_EQ(AudioPrelistenPlay(fa, 0, 1000, false, kPrelistenFile), 0) << "a family without the channel";
    EXPECT_EQ(app::AlertTestLog().size(), 1u) << "both refused silently";
    Prelisten() = PrelistenSelection{};
    EXPECT_FALSE(AudioPreviewPlaying());
    // An audio object on the family's first track lets the pre-listen play there.
    uint8_t* block = config::AudioConfigBlockGetOrCreate(kFamilyAsio);
    ASSERT_NE(block, nullptr);
    uint8_t* track = config::AudioConfigFind(block, nullptr, config::kTypeTrack, 0);
    ASSERT_NE(track, nullptr);
    // Objects number tracks from 1, so the slot gets one added. The number is worked out before
    // the object is made, because that can move the block and leave these pointers stale.
    const int number = config::AudioConfigSlotOf(block, track) + 1;
    song::SongArena* s = song::CurrentSong();
    const song::Addr object_slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
    ASSERT_NE(object_slot, 0u);
    // Fetched after the creation, for the same reason.
    uint8_t* object = s->ptr(song::ReadU32(s, object_slot));
    object[147] = uint8_t(kFamilyAsio);
    platform::put_le16(object + 142, uint16_t(number));
    EXPECT_TRUE(PrelistenObjectMatches(object));
    constexpr int32_t kFrom = 3000, kFrames = 8000;
    ASSERT_EQ(AudioPrelistenPlay(fa, kFrom, kFrom + kFrames, false, kPrelistenFile), 1);
    EXPECT_TRUE(AudioPreviewPlaying());
    // The song stands still, so a playing driver here was started by the pre-listen itself.
    EXPECT_NE(AudioDriversPlayingMask(), 0u);
    EXPECT_FALSE(AudioPreviewIdle()) << "still to be heard";
    // The idle ends it once the range and the output latency have passed.
    ASSERT_TRUE(WaitFor([&] { return AudioPreviewIdle(); }));
    EXPECT_FALSE(AudioPreviewPlaying());
    EXPECT_EQ(AudioDriversPlayingMask(), 0u);
    d.host()->stop();

    const std::string raw = dir.file("out.f32");
    ASSERT_EQ(test::RunChild({"sox", out_path, "-t", "raw", "-e", "floating-point", "-b", "32", raw}).status,
              0);
    std::vector<float> out;
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        float x[2];
        while (std::fread(x, sizeof x, 1, f) == 1)
            out.push_back(x[0]);
        std::fclose(f);
    }
    // Where the sound begins, the chosen frames follow one for one, and nothing after them.
    size_t first = 0;
    // The length of the silence before the sound depends on when the preview began, so the first
    // sounding frame is searched for instead of calculated.
    while (first < out.size() && out[first] == 0.0f)
        ++first;
    ASSERT_LT(first + kFrames, out.size());
    const double gain = GainFromRaw(100);
    // The sound is the file from a frame of the range on: find which.
    auto matches = [&](int32_t k) {
        // Sixty-four frames in a row have to agree, so that a single chance match does not pass
        // for the beginning.
        for (int32_t i = 0; i < 64; ++i)
            if (std::fabs(out[first + size_t(i)] - float(a.samples[0][size_t(k + i)] * gain)) > 1e-6)
                return false;
        return true;
    };
    int32_t k = kFrom;
    // The search begins at the first chosen frame. If nothing matches, k runs to the end of the
    // range and the check after it fails.
    while (k < kFrom + kFrames && !matches(k))
        ++k;
    ASSERT_EQ(k, kFrom) << "the range's first frames are heard";
    for (int32_t f = k; f < kFrom + kFrames; ++f)
        ASSERT_NEAR(out[first + size_t(f - k)], float(a.samples[0][size_t(f)] * gain), 1e-6) << "frame " << f;
    // Silence after the range must be exactly zero, with no tolerance: frame 11,000 of the file is
    // already one too many.
    for (size_t i = first + size_t(kFrom + kFrames - k); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "after the range, output frame " << i;

    // A song start while a pre-listen sounds ends it, and the song has the drivers.
    ASSERT_TRUE(AudioPreviewPlay(fa, 0, 4000, 0));
    // Starting the song has to take the drivers away from the preview that was begun on the line
    // above.
    ASSERT_TRUE(AudioPrepareStart(kBar1Position, 0, kAudioStartNow));
    EXPECT_FALSE(AudioPreviewPlaying());
    AudioPrepareStart(kBar1Position, 0, kAudioPrepareOnly);
    AudioPreviewStop();

    d.DeleteTrackChannel(t);
    AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
    d.CloseDevice();
    // The transport and the audio configuration outlive the test, so the preview's hooks and the
    // configured blocks are removed.
    AudioTransport().preview_active = nullptr;
    AudioTransport().preview_family = nullptr;
    config::ResetAudioConfig();
}

} // namespace
} // namespace mizar::audio

namespace mizar::audio {
namespace {

// Returns the left channel of a stereo float capture. A file that cannot be opened gives an empty
// vector, which the callers' length checks turn into a failure.
std::vector<float> ReadFloats(const std::string& raw) {
    std::vector<float> out;
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        float x[2];
        while (std::fread(x, sizeof x, 1, f) == 1)
            out.push_back(x[0]);
        std::fclose(f);
    }
    return out;
}

// A sox-made 16-bit file pre-listened at unity on the "Wave File" device: the capture holds its
// samples exactly, silence around them. The PC AV family in position mode 0 places them 22,050
// frames later than the ASIO family does; in another mode it does not.
TEST_F(SongPlayback, APreListenAtUnityIsTheFileSampleForSampleAndTheFirstFamilyStartsLater) {
    AudioPreviewLinkInstall();
    platform::WaveData a;
    // Noise has no period, so a range that is shifted by even one frame cannot match by accident.
    const int32_t fa = File("n.wav", {"0.5", "whitenoise", "vol", "0.5"}, &a);
    ASSERT_GE(fa, 0);
    uint8_t* entry = files::AudioFileById(fa);
    ASSERT_EQ(files::AudioFileOpen(entry), 0);
    ASSERT_EQ(files::AudioFileDetectType(entry, {0, dir.path(), "n.wav"}, -1), 1);
    files::AudioFileClose(entry);
    entry[afe::kOnline] = 1;
    // The file's own 16-bit words, as sox reads them.
    const std::string words_path = dir.file("n.s16");
    ASSERT_EQ(test::RunChild({"sox", dir.file("n.wav"), "-t", "raw", "-e", "signed", "-b", "16", words_path})
                  .status,
              0);
    std::vector<int16_t> words(a.samples[0].size());
    {
        FILE* f = std::fopen(words_path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // The word count must equal the sample count of the first reading, or the frame numbers of
        // the two would not refer to the same sound.
        ASSERT_EQ(std::fread(words.data(), 2, words.size(), f), words.size());
        std::fclose(f);
    }
    constexpr int32_t kFrom = 2000, kFrames = 6000, kDeviceBlock = 1024;

    struct Case {
        int family;
        int32_t mode;
        int64_t later; // than the ASIO family's first frame
    };
    // The ASIO case has to come first, because the other two are measured against its first frame.
    const Case cases[] = {{kFamilyAsio, 0, 0}, {kFamilyPcAv, 0, kPrelistenPcAvLead}, {kFamilyPcAv, 1, 0}};
    int64_t asio_first = -1;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << ", mode " << c.mode);
        // Each run captures to a file of its own, so a run cannot be judged by an earlier one's
        // sound.
        const std::string out = dir.file("out" + std::to_string(run) + ".wav");
        platform::WaveFileDeviceSetPath(out);
        AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        // The same driver class is put under either family, so a difference in the start comes
        // from the family and the mode, not from the device.
        AudioDriverSlotSetDriver(c.family, &d);
        AudioDriverSlot* slot = AudioDriverSlotByFamily(c.family);
        ASSERT_NE(slot, nullptr);
        slot->slot_flags |= kSlot16BitFiles;
        slot->counts[kListTrack] = 1;
        AudioChannelStateListAlloc(slot, kListTrack, 1, kRecordSizeTrack, kTypeTrack);
        d.SetPositionCallback(AudioPlaylistRoutine(c.family));
        AudioChannelState* r = AudioDriverChannelState(slot, kTypeTrack, 0);
        TrackChannel* t = d.CreateTrackChannel(0);
        ASSERT_NE(t, nullptr);
        r->track_channel = t;
        t->AttachRecord(r);
        t->SetLevel(kUnityFader, 0);
        // The exact comparison below depends on a factor of exactly 1.0.
        ASSERT_EQ(GainFromRaw(kUnityFader), 1.0);
        ASSERT_NE(config::AudioConfigBlockGetOrCreate(c.family), nullptr);
        const song::Addr object_slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
        ASSERT_NE(object_slot, 0u);
        // Making the object moves the song's bytes: the block is found again after it.
        uint8_t* block = config::AudioConfigBlockOfFamily(c.family);
        uint8_t* track = config::AudioConfigFind(block, nullptr, config::kTypeTrack, 0);
        ASSERT_NE(track, nullptr);
        uint8_t* object = s->ptr(song::ReadU32(s, object_slot));
        object[147] = uint8_t(c.family);
        put_le16(object + 142, uint16_t(config::AudioConfigSlotOf(block, track) + 1));
        Prelisten() = PrelistenSelection{int16_t(c.family), 0};

        ASSERT_EQ(AudioPrelistenPlay(fa, kFrom, kFrom + kFrames, false, kPrelistenFile, c.mode), 1);
        EXPECT_EQ(AudioDriversPositionMode(), c.mode) << "the drivers hold the mode while it plays";
        EXPECT_EQ(slot->position_mode, c.mode);
        ASSERT_TRUE(WaitFor([&] { return AudioPreviewIdle(); }));
        // The mode belongs to the preview: once the idle has ended it, the drivers are back at
        // mode 0.
        EXPECT_EQ(AudioDriversPositionMode(), 0) << "and lose it when it ends";
        d.host()->stop();
        d.DeleteTrackChannel(t);
        AudioDriverSlotSetDriver(c.family, nullptr);
        d.CloseDevice();
        // The next case sets up its family's block and track afresh.
        config::ResetAudioConfig();

        const std::string raw = dir.file("out" + std::to_string(run++) + ".f32");
        ASSERT_EQ(test::RunChild({"sox", out, "-t", "raw", "-e", "floating-point", "-b", "32", raw}).status,
                  0);
        const std::vector<float> got = ReadFloats(raw);
        // The first sounding frame tells where the range begins in the output.
        int32_t lead_in = 0;
        // Noise may begin with zero words, which look like the silence before the range. If words
        // 2000 and 2001 were zero, lead_in would be 2 and the range would begin two frames before
        // the first sounding one.
        while (words[size_t(kFrom + lead_in)] == 0)
            ++lead_in;
        size_t first = 0;
        while (first < got.size() && got[first] == 0.0f)
            ++first;
        ASSERT_GE(first, size_t(lead_in));
        const size_t at = first - size_t(lead_in);
        ASSERT_LE(at + kFrames, got.size());
        // A 16-bit word divided by 32768 fits a float exactly, so scaling back must give the very
        // same number.
        for (int32_t i = 0; i < kFrames; ++i)
            ASSERT_EQ(got[at + size_t(i)] * 32768.0f, float(words[size_t(kFrom + i)])) << "frame " << i;
        for (size_t i = at + kFrames; i < got.size(); ++i)
            ASSERT_EQ(got[i], 0.0f) << "after the range, output frame " << i;
        // Set by the first case; if that order changed, the check on the next line would fail
        // before a meaningless comparison.
        if (c.family == kFamilyAsio) asio_first = int64_t(at);
        ASSERT_GE(asio_first, 0);
        // A loaded machine may let the device write one block before the preview streams.
        EXPECT_NEAR(double(int64_t(at) - asio_first), double(c.later), double(kDeviceBlock));
    }
    platform::WaveFileDeviceSetPath("");
    AudioTransport().preview_active = nullptr;
    AudioTransport().preview_family = nullptr;
}

// A play started the way the transport starts it: from the position it starts at, on the engine
// song's cycle as it stands then. With the cycle on over the second beat, a region that starts
// before the cycle plays up to the cycle's end and then the cycle's stretch of it again and again;
// with the cycle off it plays straight on; a start at beat 3 plays the region from there.
TEST_F(SongPlayback, PlayStartsWhereTheSongStandsAndRepeatsItsCycle) {
    platform::WaveData a;
    const int32_t fa = File("a.wav", {"3", "sine", "300-900"}, &a); // a sweep: every frame differs
    ASSERT_GE(fa, 0);
    Region(kBar1Position, 1, Object(1), fa);
    // The locators enclose the second beat, samples 22,050 to 44,100 at 120 BPM, and are stored
    // with the cycle offset added.
    song::SetHeaderU32(s, song::hdr::kLeftLocator, uint32_t(kBar1Position + kBeat + kCycleLocatorOffset));
    song::SetHeaderU32(s, song::hdr::kRightLocator,
                       uint32_t(kBar1Position + 2 * kBeat + kCycleLocatorOffset));
    struct Case {
        bool cycle;
        int start_beat;
    };
    for (const Case& c : {Case{true, 0}, Case{false, 0}, Case{false, 3}}) {
        SCOPED_TRACE(std::string(c.cycle ? "cycle on" : "cycle off") + ", start at beat " +
                     std::to_string(c.start_beat));
        s->data()[242] = c.cycle ? 1 : 0; // the cycle byte
        // Removes the capture of the case before, so old sound cannot be taken for new.
        std::remove(out_path.c_str());

        AsioDriver d;
        d.asio.driver_name = "Wave File";
        d.asio.outputs_to_use = 2;
        ASSERT_EQ(d.OpenDevice(), 0);
        AudioDriverSlotSetDriver(kFamilyAsio, &d);
        AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
        slot->slot_flags |= kSlot16BitFiles;
        slot->counts[kListTrack] = 1;
        slot->state_word = 0x80000000u; // its channels play: the start takes the family
        AudioChannelStateListAlloc(slot, kListTrack, 1, kRecordSizeTrack, kTypeTrack);
        d.SetPositionCallback(AudioPlaylistRoutine(kFamilyAsio));
        AudioChannelState* r = AudioDriverChannelState(slot, kTypeTrack, 0);
        TrackChannel* t = d.CreateTrackChannel(0);
        ASSERT_NE(t, nullptr);
        r->track_channel = t;
        t->AttachRecord(r);
        t->SetLevel(100, 0);
        ASSERT_EQ(AudioOrganizePlayback(), 1);
        // Queues were last located at bar 1 with the cycle off: the start takes the song afresh.
        AudioPlayStateLocate(kBar1Position, 0);
        AudioDriversSetPositionBase(0);
        // This one call does what the tests above do with Start, Prepare and Resume, and it reads
        // the position and the cycle as they are at that moment.
        ASSERT_TRUE(AudioPrepareStart(kBar1Position + c.start_beat * kBeat, 0, kAudioStartNow));
        ASSERT_NE(AudioDriversRunningMask(), 0u);
        const int64_t until = d.blocks_run.load() + 3 * 44100 / d.block_size;
        ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
        d.Stop();
        // Frame offset corresponds to the position where play began, not to bar 1; from is added
        // below to make up for it.
        const int64_t offset = d.play_start_position + d.sample_debt.load() - d.output_latency +
                               int64_t(d.asio.output_delay) * d.block_size;
        const int64_t swallowed = d.output_latency - int64_t(d.asio.output_delay) * d.block_size;
        d.host()->stop();
        const int64_t played = d.output_counter;
        // The driver is taken down before the samples are compared, so a mismatch there does not
        // leave the slot pointing at a dead driver.
        d.DeleteTrackChannel(t);
        AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
        d.CloseDevice();

        const std::string raw = dir.file("out.f32");
        ASSERT_EQ(
            test::RunChild({"sox", out_path, "-t", "raw", "-e", "floating-point", "-b", "32", raw}).status,
            0);
        const std::vector<float> out = ReadFloats(raw);
        const int64_t loop_start = 22050, loop_end = 44100, frames = int64_t(a.samples[0].size());
        // Three beats at 22,050 samples put the last case's start at sample 66,150 of the region.
        const int64_t from = c.start_beat * int64_t(22050);
        const double gain = GainFromRaw(100);
        const int64_t to = std::min<int64_t>(int64_t(out.size()), offset + played);
        // Requires more than 88,200 samples, enough for the first run up to the cycle's end and
        // two further passes of 22,050.
        ASSERT_GT(to - offset, loop_end + 2 * (loop_end - loop_start)) << "several passes played";
        for (int64_t f = offset + swallowed; f < to; ++f) {
            int64_t p = from + f - offset;
            // Positions from the cycle's end on fold back into it: 44,100 becomes 22,050, and
            // 50,000 becomes 22,050 + 5,900 = 27,950. Before the end nothing is folded, so the
            // first pass includes the beat in front of the cycle.
            if (c.cycle && p >= loop_end) p = loop_start + (p - loop_end) % (loop_end - loop_start);
            // Past the end of the file silence is expected. The start at beat 3 gets there after
            // 66,150 samples, half of the three-second sweep.
            const float expect = p < frames ? float(a.samples[0][size_t(p)] * gain) : 0.0f;
            ASSERT_NEAR(out[size_t(f)], expect, 1e-6) << "frame " << f << " (engine " << f - offset << ")";
        }
    }
}

} // namespace
} // namespace mizar::audio
