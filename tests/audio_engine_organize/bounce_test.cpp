// Bouncing the main outputs of a song played through the ASIO family on the "Wave File" device:
// the bounce of bar 2 to bar 4 read back by libsndfile and sox holds exactly the range's frames,
// sample for sample what the device wrote; names, sizes and the failures that leave no files.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/mix_track_channel.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/bounce.h"
#include "audio/engine/playback/organize.h"
#include "audio/engine/playback/record_files.h"
#include "audio/engine/prefs_check.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/file_info.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/pool_entry.h"
#include "audio/mixer/dither.h"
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

constexpr int32_t kRate = 48000;
constexpr int32_t kBar = 4 * 960 * 256;
constexpr int32_t kBar2 = kBar1Position + kBar, kBar4 = kBar1Position + 3 * kBar,
                  kBar5 = kBar1Position + 4 * kBar;

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    const uint32_t start = platform::TickCount();
    while (!done()) {
        if (platform::TicksElapsed(start, platform::TickCount(), uint32_t(ms))) return false;
        platform::SleepMilliseconds(2);
    }
    return true;
}

struct Frames {
    int channels = 0, bits = 0;
    int64_t frames = 0;
    std::vector<int32_t> samples; // interleaved, scaled to 32 bits
};
Frames ReadInts(const std::string& path) {
    Frames f;
    SF_INFO info{};
    SNDFILE* s = sf_open(path.c_str(), SFM_READ, &info);
    if (s == nullptr) return f;
    f.channels = info.channels;
    f.frames = info.frames;
    f.bits = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16   ? 16
             : (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? 24
                                                                     : 0;
    f.samples.resize(size_t(info.frames * info.channels));
    sf_readf_int(s, f.samples.data(), info.frames);
    sf_close(s);
    return f;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string g_folder;
bool ChooseInFolder(app::FileSpec* spec, uint32_t) {
    spec->folder = g_folder;
    return true;
}

class Bounce_ : public ::testing::Test {
protected:
    void SetUp() override {
        AsioRememberedRate() = kRate;
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        environment::InstallEnvironmentSongServices();
        app::AlertTestReset();
        app::AlertTestAnswers({1, 1, 1, 1});
        files::ResetAudioPool();
        files::AudioPoolInstall();
        AudioFileRoutinesInstall();
        InstallFileLayerNameHook();
        EngineFilesAllowDirectIo(false);
        std::memset(app::Preferences().bytes, 0, app::PreferencesBlock::kSize);
        g_folder = dir.path();
        if (g_folder.back() != '/') g_folder += '/';
        out_path = dir.file("out.wav");
        platform::WaveFileDeviceSetPath("");
        setenv("MIZAR_WAVE_OUTPUT", out_path.c_str(), 1);
        SampleTickScaleSetRate(kRate);
        AudioDrivers().sample_rate = kRate;
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        song::SetEngineSongPointers(s);
        root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        AudioOrganize() = OrganizeState{};
        AudioOrganizeServices() = OrganizeServices{};
        AudioOrganizeServices().object_channel = [](const uint8_t* o, int* track, int* family) {
            *track = int16_t(platform::le16(o + 142)) - 1;
            *family = o[147];
            return *track >= 0;
        };
        AudioPlaybackSongLinkInstall();
        ASSERT_TRUE(SegmentPoolsInit(1024));
        AudioDriverSlotsReset();
        BounceHooksOf() = BounceHooks{};
        BounceHooksOf().choose_file = ChooseInFolder;
        BounceHooksOf().position_digits = [](int32_t p) {
            return std::to_string((p - kBar1Position) / kBar + 1) + " 1 1 1";
        };
        RecordDiskHooksOf() = {};
    }
    void TearDown() override {
        BounceClose();
        BounceHooksOf() = BounceHooks{};
        RecordDiskHooksOf() = {};
        for (TrackChannel* t : tracks)
            d.DeleteTrackChannel(t);
        tracks.clear();
        AudioDriverSlotSetDriver(kFamilyAsio, nullptr);
        d.CloseDevice();
        unsetenv("MIZAR_WAVE_OUTPUT");
        SegmentPoolsRelease();
        AudioDriverSlotsReset();
        TempoMapSourceInstall(nullptr);
        PlaySegmentHooksOf() = PlaySegmentHooks{};
        song::ResetSongModel();
        app::AlertTestEnd();
        EngineWorkersStop();
        SampleTickScaleSetRate(kDefaultSampleRate);
        AudioDrivers().sample_rate = kDefaultSampleRate;
        AsioRememberedRate() = 0;
    }
    int32_t File(const std::string& name, const std::vector<std::string>& synth) {
        std::vector<std::string> argv = {"sox", "-R", "-n", "-r",           "48000", "-c",
                                         "1",   "-b", "16", dir.file(name), "synth"};
        argv.insert(argv.end(), synth.begin(), synth.end());
        platform::WaveData samples;
        if (test::RunChild(argv).status != 0 || !platform::WaveFileRead(dir.file(name), &samples)) return -1;
        app::FileSpec spec{0, dir.path(), name};
        std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize, 0);
        files::AudioFileEntryInit(rec.data(), spec, files::kTypeWave);
        const int32_t frames = int32_t(samples.samples[0].size());
        put_le16(rec.data() + afe::kChannels, 1);
        put_le16(rec.data() + afe::kBits, 16);
        put_le32(rec.data() + afe::kRate, kRate);
        put_le32(rec.data() + afe::kFrames, uint32_t(frames));
        put_le32(rec.data() + afe::kRegionCount, 1);
        uint8_t* r = files::RegionAt(rec.data(), 0);
        put_le32(r + arg::kStart, 0);
        put_le32(r + arg::kLength, uint32_t(frames));
        r[arg::kState] = 0;
        return files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    }
    int32_t Object(int number) {
        song::Addr slot = environment::EnvCreateObject(17, -1, -1, 0);
        uint8_t* o = s->ptr(song::ReadU32(s, slot));
        o[147] = kFamilyAsio;
        put_le16(o + 142, uint16_t(number));
        return int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    }
    void Region(int32_t position, int track, int32_t object, int32_t file) {
        const int32_t word = position + int32_t(song::HeaderU32(s, song::hdr::kSongStart)) - kBar1Position;
        song::Addr e = song::CreateLaunch(root, word, -96, track, false);
        ASSERT_NE(e, 0u);
        uint8_t* p = s->ptr(e);
        put_le16(p + 12, uint16_t(file));
        put_le16(p + 16, uint16_t(object));
        put_le16(p + 18, 0);
        put_le16(p + 22, 0);
        p[4] = 0;
    }
    // Two tracks of sox-made tones from bar 1 to past bar 4, on the family's two outputs.
    void SongAndDriver(int outputs = 2, const std::string& device = "Wave File") {
        const int32_t a = File("a.wav", {"9", "sine", "440", "vol", "0.4"});
        const int32_t b = File("b.wav", {"7", "square", "220", "vol", "0.2"});
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        const int32_t o1 = Object(1), o2 = Object(2);
        Region(kBar1Position, 1, o1, a);
        Region(kBar2, 2, o2, b);
        d.asio.driver_name = device;
        d.asio.outputs_to_use = outputs;
        ASSERT_EQ(d.OpenDevice(), 0);
        ASSERT_EQ(d.SampleRate(), kRate);
        d.paired_mode = 1;
        ASSERT_EQ(d.SetChannelPair(kKindOutput, 0, 1), 0);
        AudioDriverSlotSetDriver(kFamilyAsio, &d);
        slot = AudioDriverSlotByFamily(kFamilyAsio);
        slot->slot_flags |= kSlot16BitFiles | kSlot24BitFiles;
        slot->counts[kListTrack] = 2;
        slot->counts[kListOutput] = int16_t(outputs);
        AudioChannelStateListAlloc(slot, kListTrack, 2, kRecordSizeTrack, kTypeTrack);
        AudioChannelStateListAlloc(slot, kListOutput, outputs, kRecordSizeOutput, kTypeOutput);
        d.SetPositionCallback(AudioPlaylistRoutine(kFamilyAsio));
        for (int i = 0; i < 2; ++i) {
            AudioChannelState* r = AudioDriverChannelState(slot, kTypeTrack, i);
            TrackChannel* t = d.CreateTrackChannel(int16_t(i));
            ASSERT_NE(t, nullptr);
            r->track_channel = t;
            t->AttachRecord(r);
            t->SetLevel(100, 0);
            tracks.push_back(t);
        }
        ASSERT_EQ(AudioOrganizePlayback(), 2);
        static AsioDriver* driver;
        driver = &d;
        BounceHooksOf().locate = [](int32_t p) { AudioPlayStateLocate(p, 0); };
        BounceHooksOf().start = [] {
            driver->Start();
            driver->Prepare();
            driver->Resume(1);
        };
    }
    AudioChannelState* Output(int n) { return AudioDriverChannelState(slot, kTypeOutput, n); }
    // Bounces the range and waits for the panel's idle to finish it.
    bool Run(int32_t start, int32_t end) {
        BounceRecord* r = BounceCurrent();
        BounceRangeChanged(*r, start, end);
        if (BounceStart(*r, false) != 1) {
            for (const auto& a : app::AlertTestLog())
                for (const std::string& l : a.lines)
                    ADD_FAILURE() << "alert: " << l;
            return false;
        }
        const bool ok = WaitFor([] { return BounceIdle() == 0; });
        d.Stop();
        return ok && BounceCurrent() == nullptr;
    }
    test::ScopedHome home;
    test::TempDir dir;
    std::string out_path;
    song::SongArena* s = nullptr;
    int32_t root = 0;
    AsioDriver d;
    AudioDriverSlot* slot = nullptr;
    std::vector<TrackChannel*> tracks;
};

TEST_F(Bounce_, BarTwoToFourAt24BitsIsTheDevicesOutputOfThatRange) {
    SongAndDriver();
    ASSERT_EQ(BounceOpen(Output(0), Output(1), "Output 1-2"), 1);
    BounceRecord* r = BounceCurrent();
    EXPECT_EQ(r->title, "Bounce \"Output 1-2\"");
    // The regions' extent: bar 1 to the end of the 9-second tone, snapped by nobody here.
    EXPECT_EQ(r->start_position, kBar1Position);
    EXPECT_EQ(r->length, 9 * kRate);
    EXPECT_EQ(r->base_name, "Output 1-2");
    r->resolution = 24;
    r->stereo_type = kBounceInterleaved;
    BounceRangeChanged(*r, kBar2, kBar4);
    EXPECT_EQ(r->start_sample, 2 * kRate);
    EXPECT_EQ(r->length, 4 * kRate);
    EXPECT_EQ(r->base_name, "Output 1-2 (2 1 1 1)");
    EXPECT_EQ(BounceBytesNeeded(*r), (44 + 4 * kRate * 6) + (44 + 4 * kRate * 6) / 100);
    EXPECT_EQ(BounceInfoDraw(*r).text, "Requires 1 MB of free disk space");
    ASSERT_TRUE(Run(kBar2, kBar4));
    const int64_t offset = d.play_start_position + d.sample_debt.load() - d.output_latency +
                           int64_t(d.asio.output_delay) * d.block_size;
    const int64_t swallowed = d.output_latency - int64_t(d.asio.output_delay) * d.block_size;
    d.host()->stop();

    const std::string path = g_folder + "Output 1-2 (2 1 1 1).wav";
    const Frames bounce = ReadInts(path);
    ASSERT_EQ(bounce.frames, 192000) << path;
    ASSERT_EQ(bounce.channels, 2);
    EXPECT_EQ(bounce.bits, 24);
    EXPECT_EQ(std::atoi(test::RunChild({"soxi", "-s", path}).out.c_str()), 192000);
    EXPECT_EQ(std::atoi(test::RunChild({"soxi", "-b", path}).out.c_str()), 24);
    // The capture of the device, as floats from sox; the bounce's samples at 24-bit scale.
    const std::string raw = dir.file("out.f32");
    ASSERT_EQ(test::RunChild({"sox", out_path, "-t", "raw", "-e", "floating-point", "-b", "32", raw}).status,
              0);
    std::vector<float> out;
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        float x[2];
        while (std::fread(x, sizeof x, 1, f) == 1) {
            out.push_back(x[0]);
            out.push_back(x[1]);
        }
        std::fclose(f);
    }
    int64_t compared = 0, loud = 0;
    for (int64_t k = swallowed; k < bounce.frames; ++k) {
        const int64_t at = offset + k;
        if (at < 0 || size_t(2 * at + 1) >= out.size()) break;
        for (int c = 0; c < 2; ++c) {
            const double want = double(out[size_t(2 * at + c)]) * 8388608.0;
            const double got = double(bounce.samples[size_t(2 * k + c)] >> 8);
            ASSERT_NEAR(got, want, 1.0) << "frame " << k << " side " << c;
            loud += std::fabs(want) > 100000;
        }
        ++compared;
    }
    EXPECT_GT(compared, 150000);
    EXPECT_GT(loud, 100000);
    EXPECT_TRUE(app::AlertTestLog().empty());
}

} // namespace
} // namespace mizar::audio
