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
#include "audio/engine/lane_mixing.h"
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
// A bar in song position units is 4 * 960 * 256 = 983040. At the tempo most of these tests run
// with it lasts two seconds, or 96000 frames at kRate, so the range from kBar2 to kBar4 (the start
// of bar 4, bar 3 included) is 192000 frames.
constexpr int32_t kBar = 4 * 960 * 256;
constexpr int32_t kBar2 = kBar1Position + kBar, kBar4 = kBar1Position + 3 * kBar,
                  kBar5 = kBar1Position + 4 * kBar;

// The condition is tested before the clock, so one that already holds succeeds without a sleep.
// The condition may also do work: polling BounceIdle here is what lets a running bounce finish. A
// timeout returns false and leaves the cleanup to the caller.
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    const uint32_t start = platform::TickCount();
    while (!done()) {
        if (platform::TicksElapsed(start, platform::TickCount(), uint32_t(ms))) return false;
        platform::SleepMilliseconds(2);
    }
    return true;
}

// The defaults double as the failure result: zero frames means the file could not be opened, and
// zero bits means a sample format other than 16 or 24 bit PCM.
struct Frames {
    int channels = 0, bits = 0;
    int64_t frames = 0;
    std::vector<int32_t> samples; // interleaved, scaled to 32 bits
};
// libsndfile scales integer reads to the full 32 bits, so a 24-bit sample sits in the upper three
// bytes and a 16-bit one in the upper two. Tests get the stored value back with >> 8 or >> 16. A
// missing file gives an empty result, which the callers' frame count checks turn into a failure.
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

// The amplitude of a frequency on one side of an interleaved bounce over its second second (one
// DFT bin).
double SideAmplitude(const Frames& bounce, int side, double hz, int rate) {
    double re = 0, im = 0;
    // The sum skips the first second and spans exactly one, so a tone of whole hertz completes
    // whole cycles and 440, 660 and 220 do not leak into each other's result. The index 2 * i +
    // side assumes two interleaved channels. A bounce shorter than two seconds ends the loop early
    // and yields a lower amplitude.
    for (int64_t i = rate; i < 2 * int64_t(rate) && size_t(2 * i + side) < bounce.samples.size(); ++i) {
        const double v = double(bounce.samples[size_t(2 * i + side)]) / 2147483648.0;
        const double phase = 2 * M_PI * hz * double(i) / rate;
        re += v * std::cos(phase);
        im += v * std::sin(phase);
    }
    // A sine of amplitude A sums to A * rate / 2 whatever its phase, hence the factor 2 / rate: a
    // full-second tone at 0.4 comes back as 0.4.
    return 2 * std::hypot(re, im) / rate;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Counts the entries of a folder that are not listed in except. Each listed name must stand
// between bars, as in "|a.wav|b.wav|", so that only whole names match. With -A hidden entries
// count too, so a leftover temporary file under a dotted name would show.
int FilesIn(const std::string& folder, const std::string& except) {
    int n = 0;
    const test::ChildResult ls = test::RunChild({"ls", "-A", folder});
    size_t at = 0;
    while (at < ls.out.size()) {
        const size_t nl = ls.out.find('\n', at);
        const std::string name = ls.out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!name.empty() && except.find("|" + name + "|") == std::string::npos) ++n;
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return n;
}

// One percent on top, rounded down by the integer division: 1152044 bytes become 1152044 + 11520 =
// 1163564.
int64_t WithMargin(int64_t bytes) {
    return bytes + bytes / 100;
}

// Global because the file dialog hook has no access to the fixture. SetUp fills it for each test
// and makes it end in a slash, since the tests append file names to it directly.
std::string g_folder;
// Answers the file dialog by accepting it. Only the folder is set, so the name proposed by the
// bounce stays and the tests can predict the path.
bool ChooseInFolder(app::FileSpec* spec, uint32_t) {
    spec->folder = g_folder;
    return true;
}

// Builds a song, a driver and a sound file pool for each test. Much of what it touches is
// process-wide (hooks, rates, slots, the pool, preferences), so SetUp brings it to a known state
// and TearDown undoes it. A test calls SongAndDriver first, then BounceOpen, then either Run or
// the single steps.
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
        // All preferences are zeroed so that no setting left by an earlier test can change names,
        // formats or routing.
        std::memset(app::Preferences().bytes, 0, app::PreferencesBlock::kSize);
        g_folder = dir.path();
        if (g_folder.back() != '/') g_folder += '/';
        out_path = dir.file("out.wav");
        platform::WaveFileDeviceSetPath("");
        // The device capture goes into the same folder as the bounces, which is why out.wav stands
        // on the lists given to FilesIn.
        setenv("MIZAR_WAVE_OUTPUT", out_path.c_str(), 1);
        SampleTickScaleSetRate(kRate);
        AudioDrivers().sample_rate = kRate;
        s = song::CreateNewSong(1024 * 1024);
        ASSERT_NE(s, nullptr);
        song::SetEngineSongPointers(s);
        // The folder in which Region places its launches.
        root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
        AudioOrganize() = OrganizeState{};
        AudioOrganizeServices() = OrganizeServices{};
        // Reads back what Object writes: the channel number at byte 142 counts from 1, the family
        // is at byte 147. Number 1 gives track 0; number 0 gives -1 and the object is reported as
        // having no channel.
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
        // Integer division gives the bar a position lies in, so kBar2 becomes "2 1 1 1", and so
        // does a position in the middle of bar 2. The text ends up in the file names the tests
        // look for.
        BounceHooksOf().position_digits = [](int32_t p) {
            return std::to_string((p - kBar1Position) / kBar + 1) + " 1 1 1";
        };
        RecordDiskHooksOf() = {};
    }
    // Runs after a failed assertion as well, so it must cope with a half-built fixture. The bounce
    // closes while its hooks, tracks and driver still exist. The slot lets go of the driver before
    // the device closes, because d dies with the fixture while the slots outlive it.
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
        // The rates are shared by the whole process; they go back to the default so that later
        // tests do not inherit 48000.
        SampleTickScaleSetRate(kDefaultSampleRate);
        AudioDrivers().sample_rate = kDefaultSampleRate;
        AsioRememberedRate() = 0;
    }
    // Makes a 16-bit file with sox, enters it in the pool and returns its id, or -1 if sox or the
    // reading fails. The first synth argument is the length in seconds, so "9" gives 432000
    // frames. The -R option keeps sox's output repeatable from run to run.
    int32_t File(const std::string& name, const std::vector<std::string>& synth, int channels = 1) {
        std::vector<std::string> argv = {
            "sox", "-R", "-n",           "-r",   "48000", "-c", std::to_string(channels),
            "-b",  "16", dir.file(name), "synth"};
        argv.insert(argv.end(), synth.begin(), synth.end());
        platform::WaveData samples;
        if (test::RunChild(argv).status != 0 || !platform::WaveFileRead(dir.file(name), &samples)) return -1;
        app::FileSpec spec{0, dir.path(), name};
        // Room for the head and exactly one region, matching the region count of 1 written below.
        std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize, 0);
        files::AudioFileEntryInit(rec.data(), spec, files::kTypeWave);
        // The length is taken from the file as read, not from the requested seconds, so the region
        // covers precisely the frames that exist.
        const int32_t frames = int32_t(samples.samples[0].size());
        put_le16(rec.data() + afe::kChannels, uint16_t(channels));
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
    // Creates an environment object for a track of the ASIO family and returns the offset of its
    // slot in the environment table, which is the form Region stores in a launch. The number
    // counts from 1.
    int32_t Object(int number) {
        song::Addr slot = environment::EnvCreateObject(17, -1, -1, 0);
        uint8_t* o = s->ptr(song::ReadU32(s, slot));
        o[147] = kFamilyAsio;
        put_le16(o + 142, uint16_t(number));
        return int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    }
    void Region(int32_t position, int track, int32_t object, int32_t file) {
        // Positions here count from kBar1Position, launches from the song's own start in its
        // header. A region at kBar1Position therefore lands exactly on the song start, and one at
        // kBar2 lands kBar later.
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
    // Two tracks of sox-made tones from bar 1 to past bar 4, on the family's two outputs; or
    // (stereo) one stereo track, the two tracks its halves, playing a stereo file of two tones.
    // `paired_outputs` off: the family's outputs stay mono channels, as without Universal Trackmode.
    void SongAndDriver(int outputs = 2, const std::string& device = "Wave File", bool stereo = false,
                       bool paired_outputs = true) {
        if (stereo) {
            // Declares the object with number 1 stereo, so the single region below plays through
            // both tracks.
            AudioOrganizeServices().object_stereo = [](const uint8_t* o) {
                return platform::le16(o + 142) == 1;
            };
            // With two channels sox gives each its own tone: 440 Hz on the left, 660 Hz on the
            // right. A swap or a mix of the sides is then visible from the frequencies alone.
            const int32_t st = File("st.wav", {"9", "sine", "440", "sine", "660", "vol", "0.4"}, 2);
            ASSERT_GE(st, 0);
            Region(kBar1Position, 1, Object(1), st);
        } else {
            // The first tone runs 9 seconds from bar 1; the second runs 7 seconds from bar 2,
            // which starts at 2 seconds. Both end at 9 seconds and both sound throughout bars 2 to
            // 4.
            const int32_t a = File("a.wav", {"9", "sine", "440", "vol", "0.4"});
            // A square wave has odd harmonics only (220, 660, 1100 Hz), so it adds nothing at 440
            // Hz and the two tracks can be told apart in a mix.
            const int32_t b = File("b.wav", {"7", "square", "220", "vol", "0.2"});
            file_b = b;
            ASSERT_GE(a, 0);
            ASSERT_GE(b, 0);
            const int32_t o1 = Object(1), o2 = Object(2);
            Region(kBar1Position, 1, o1, a);
            Region(kBar2, 2, o2, b);
        }
        d.asio.driver_name = device;
        d.asio.outputs_to_use = outputs;
        ASSERT_EQ(d.OpenDevice(), 0);
        // The files, the tick scale and the expected frame counts all assume kRate, so a device
        // opened at another rate must stop the test here.
        ASSERT_EQ(d.SampleRate(), kRate);
        // Only outputs 0 and 1 become a pair, also when the device has six.
        if (paired_outputs) {
            d.paired_mode = 1;
            ASSERT_EQ(d.SetChannelPair(kKindOutput, 0, 1), 0);
        }
        AudioDriverSlotSetDriver(kFamilyAsio, &d);
        slot = AudioDriverSlotByFamily(kFamilyAsio);
        // The stereo file flag is set for the stereo song alone, so the mono song runs on a slot
        // that does not announce stereo files.
        slot->slot_flags |= kSlot16BitFiles | kSlot24BitFiles | (stereo ? kSlotStereoFiles : 0);
        slot->counts[kListTrack] = 2;
        slot->counts[kListOutput] = int16_t(outputs);
        // The state lists must exist before the loop below, which looks up a track record in them
        // for each channel.
        AudioChannelStateListAlloc(slot, kListTrack, 2, kRecordSizeTrack, kTypeTrack);
        AudioChannelStateListAlloc(slot, kListOutput, outputs, kRecordSizeOutput, kTypeOutput);
        d.SetPositionCallback(AudioPlaylistRoutine(kFamilyAsio));
        for (int i = 0; i < 2; ++i) {
            AudioChannelState* r = AudioDriverChannelState(slot, kTypeTrack, i);
            TrackChannel* t = d.CreateTrackChannel(int16_t(i));
            ASSERT_NE(t, nullptr);
            // Record and channel are linked in both directions: the record holds the pointer, and
            // AttachRecord tells the channel its record.
            r->track_channel = t;
            t->AttachRecord(r);
            // The raw level of 100 is the one the stereo test converts with GainFromRaw to predict
            // its amplitudes.
            t->SetLevel(100, 0);
            if (stereo) {
                // As the host pushes a stereo track's halves: paired, hard left and right.
                ASSERT_EQ(t->SetPairValue(1), 0);
                r->pair = 1;
                t->SetPan(i == 0 ? 0 : 127);
            }
            tracks.push_back(t);
        }
        // The count is 2 for both songs, although the stereo one has a single region.
        ASSERT_EQ(AudioOrganizePlayback(), 2);
        static AsioDriver* driver;
        // Assigned apart from the declaration: a static's initialiser runs only once per process,
        // and would leave the hook with the driver of the first test.
        driver = &d;
        static int32_t located;
        // Locating only remembers the position; the start hook applies it after organizing the
        // playback afresh. A start without a locate would reuse the position of the previous one.
        BounceHooksOf().locate = [](int32_t p) { located = p; };
        BounceHooksOf().start = [] {
            AudioOrganizePlayback();
            AudioPlayStateLocate(located, 0);
            driver->Start();
            driver->Prepare();
            driver->Resume(1);
        };
    }
    // Counts from 0, so "Output 1-2" is Output(0) with Output(1).
    AudioChannelState* Output(int n) { return AudioDriverChannelState(slot, kTypeOutput, n); }
    // Bounces the range and waits for the panel's idle to finish it.
    bool Run(int32_t start, int32_t end, bool add = false) {
        // A bounce must be open already. Settings such as resolution and stereo type have to be
        // made before this call, since the range is computed and the bounce started right away.
        BounceRecord* r = BounceCurrent();
        BounceRangeChanged(*r, start, end);
        // A refused start reports its alerts as test failures, so the log names the cause instead
        // of a bare false.
        if (BounceStart(*r, add) != 1) {
            for (const auto& a : app::AlertTestLog())
                for (const std::string& l : a.lines)
                    ADD_FAILURE() << "alert: " << l;
            return false;
        }
        // Each poll runs the idle step that ends the bounce. Success also asks that no bounce is
        // current any more, so a record pointer taken before Run must not be used after it. The
        // driver is stopped on a timeout as well.
        const bool ok = WaitFor([] { return BounceIdle() == 0; });
        d.Stop();
        return ok && BounceCurrent() == nullptr;
    }
    // "Output 1-2" bounced interleaved at 24 bits over bars 2 to 4: four seconds of two channels.
    void BounceOutputPair(Frames* bounce) {
        // An assertion that fails here leaves only this helper, which is why its callers check
        // HasFatalFailure before they use the result.
        ASSERT_EQ(BounceOpen(Output(0), Output(1), "Output 1-2"), 1);
        BounceRecord* r = BounceCurrent();
        r->resolution = 24;
        r->stereo_type = kBounceInterleaved;
        ASSERT_TRUE(Run(kBar2, kBar4));
        d.host()->stop();
        *bounce = ReadInts(g_folder + "Output 1-2 (2 1 1 1).wav");
        ASSERT_EQ(bounce->channels, 2);
        ASSERT_EQ(bounce->frames, 4 * kRate);
    }
    test::ScopedHome home;
    test::TempDir dir;
    std::string out_path;
    song::SongArena* s = nullptr;
    int32_t root = 0;
    AsioDriver d;
    AudioDriverSlot* slot = nullptr;
    std::vector<TrackChannel*> tracks;
    // The pool id of the second mono tone; it stays -1 with the stereo song.
    int32_t file_b = -1;
};

TEST_F(Bounce_, BarTwoToFourAt24BitsIsTheDevicesOutputOfThatRange) {
    SongAndDriver();
    ASSERT_EQ(BounceOpen(Output(0), Output(1), "Output 1-2"), 1);
    BounceRecord* r = BounceCurrent();
    EXPECT_EQ(r->title, "Bounce \"Output 1-2\"");
    // The regions' extent: bar 1 to the end of the 9-second tone, snapped by nobody here.
    EXPECT_EQ(r->start_position, kBar1Position);
    // The tone from bar 1 lasts 9 seconds and the one from bar 2 ends at 2 + 7 = 9, so the extent
    // is 432000 frames.
    EXPECT_EQ(r->length, 9 * kRate);
    EXPECT_EQ(r->base_name, "Output 1-2");
    r->resolution = 24;
    r->stereo_type = kBounceInterleaved;
    BounceRangeChanged(*r, kBar2, kBar4);
    EXPECT_EQ(r->start_sample, 2 * kRate);
    EXPECT_EQ(r->length, 4 * kRate);
    // The start is added to the name when the range begins at bar 2; the range from bar 1 above
    // kept the plain name.
    EXPECT_EQ(r->base_name, "Output 1-2 (2 1 1 1)");
    // A 44-byte header and 192000 frames of two 3-byte samples make 1152044 bytes, or 1163564 with
    // the margin, shown below as 1 MB.
    EXPECT_EQ(BounceBytesNeeded(*r), WithMargin(44 + 4 * kRate * 6));
    EXPECT_EQ(BounceInfoDraw(*r).text, "Requires 1 MB of free disk space");
    ASSERT_TRUE(Run(kBar2, kBar4));
    // The frame of the capture at which frame 0 of the bounce lies. Adding swallowed cancels the
    // latency terms: the comparison starts at capture frame play_start_position + sample_debt.
    const int64_t offset = d.play_start_position + d.sample_debt.load() - d.output_latency +
                           int64_t(d.asio.output_delay) * d.block_size;
    const int64_t swallowed = d.output_latency - int64_t(d.asio.output_delay) * d.block_size;
    d.host()->stop();

    const std::string path = g_folder + "Output 1-2 (2 1 1 1).wav";
    const Frames bounce = ReadInts(path);
    ASSERT_EQ(bounce.frames, 192000) << path;
    ASSERT_EQ(bounce.channels, 2);
    EXPECT_EQ(bounce.bits, 24);
    // soxi reads the header independently of libsndfile, so both readers must agree on length and
    // width.
    EXPECT_EQ(std::atoi(test::RunChild({"soxi", "-s", path}).out.c_str()), 192000);
    EXPECT_EQ(std::atoi(test::RunChild({"soxi", "-b", path}).out.c_str()), 24);
    // The capture of the device, as floats from sox; the bounce's samples at 24-bit scale.
    const std::string raw = dir.file("out.f32");
    ASSERT_EQ(test::RunChild({"sox", out_path, "-t", "raw", "-e", "floating-point", "-b", "32", raw}).status,
              0);
    std::vector<float> out;
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
        // One left and right pair at a time, so out holds whole frames only.
        float x[2];
        while (std::fread(x, sizeof x, 1, f) == 1) {
            out.push_back(x[0]);
            out.push_back(x[1]);
        }
        std::fclose(f);
    }
    // A block the device played before a loaded machine had mixed it is silent in the capture
    // alone (the bounce takes the mix itself); such blocks are skipped, and must stay rare.
    const int64_t block = d.block_size;
    int64_t compared = 0, loud = 0, silent_blocks = 0;
    for (int64_t k0 = swallowed; k0 < bounce.frames; k0 += block) {
        const int64_t k1 = std::min<int64_t>(k0 + block, bounce.frames);
        // Ends the comparison where the capture does; the minimum for compared below makes sure
        // that this did not happen too early.
        if (offset + k0 < 0 || size_t(2 * (offset + k1) + 1) >= out.size()) break;
        bool capture_silent = true;
        for (int64_t k = k0; k < k1 && capture_silent; ++k)
            capture_silent = out[size_t(2 * (offset + k))] == 0 && out[size_t(2 * (offset + k) + 1)] == 0;
        // A block is skipped only if the capture is zero throughout and the bounce starts with a
        // nonzero left sample. If that sample is zero too, the block is compared as usual.
        if (capture_silent && (bounce.samples[size_t(2 * k0)] >> 8) != 0) {
            ++silent_blocks;
            continue;
        }
        for (int64_t k = k0; k < k1; ++k) {
            for (int c = 0; c < 2; ++c) {
                // The factor 2^23 brings a float of the capture to 24-bit units, and >> 8 does the
                // same for the bounce. The tolerance of 1 is a single 24-bit step, enough for
                // rounding.
                const double want = double(out[size_t(2 * (offset + k) + c)]) * 8388608.0;
                const double got = double(bounce.samples[size_t(2 * k + c)] >> 8);
                ASSERT_NEAR(got, want, 1.0) << "frame " << k << " side " << c;
                // Counts samples above about 1.2 percent of full scale. Without the minimum below,
                // two silent files would pass as equal.
                loud += std::fabs(want) > 100000;
            }
            ++compared;
        }
    }
    EXPECT_LE(silent_blocks, 8);
    EXPECT_GT(compared, 150000);
    EXPECT_GT(loud, 100000);
    EXPECT_TRUE(app::AlertTestLog().empty());
}

// A stereo track's bounce: the interleaved file holds the stereo file's first tone on the left
// and its second on the right, each without the other.
TEST_F(Bounce_, AStereoTracksBounceKeepsItsSides) {
    SongAndDriver(2, "Wave File", true);
    Frames bounce;
    BounceOutputPair(&bounce);
    if (HasFatalFailure()) return;
    auto amplitude = [&](int side, double hz) { return SideAmplitude(bounce, side, hz, kRate); };
    const double gain = GainFromRaw(100);
    // The file's tone is at 0.4 and the track's level scales it. The 0.005 allowed for the other
    // tone is about an eightieth of the file's amplitude.
    EXPECT_NEAR(amplitude(0, 440), 0.4 * gain, 0.01);
    EXPECT_LT(amplitude(0, 660), 0.005);
    EXPECT_NEAR(amplitude(1, 660), 0.4 * gain, 0.01);
    EXPECT_LT(amplitude(1, 440), 0.005);
}

// Two mono tracks panned hard left and right on outputs that are not paired: the interleaved
// bounce of "Output 1-2" holds each output on its own side, as the device plays them.
TEST_F(Bounce_, AnInterleavedBounceOfUnpairedOutputsKeepsTheirSides) {
    SongAndDriver(2, "Wave File", false, false);
    // Track 1 carries the 440 Hz sine and track 2 the 220 Hz square, so each side has a frequency
    // of its own.
    tracks[0]->SetPan(0);
    tracks[1]->SetPan(127);
    Frames bounce;
    BounceOutputPair(&bounce);
    if (HasFatalFailure()) return;
    auto amplitude = [&](int side, double hz) { return SideAmplitude(bounce, side, hz, kRate); };
    // The limit only asks that the tone is clearly there; its exact level is not tested.
    EXPECT_GT(amplitude(0, 440), 0.1) << "track 1 on the left";
    EXPECT_LT(amplitude(1, 440), 0.005) << "and not on the right";
    EXPECT_GT(amplitude(1, 220), 0.1) << "track 2 on the right";
    EXPECT_LT(amplitude(0, 220), 0.005) << "and not on the left";
}

TEST_F(Bounce_, SixteenBitsAreWrittenDirectlyOrDitheredFrom24) {
    SongAndDriver();
    // The 24-bit take comes first because got[0] is the reference for the other two. Each take has
    // its own name, so none replaces another's file.
    struct Take {
        int resolution, dithering;
        const char* name;
    } takes[] = {{24, 0, "ref"}, {16, 0, "plain"}, {16, 2, "dithered"}};
    std::vector<Frames> got;
    for (const Take& t : takes) {
        ASSERT_EQ(BounceOpen(Output(0), Output(1), t.name), 1);
        BounceRecord* r = BounceCurrent();
        r->resolution = t.resolution;
        r->dithering = t.dithering;
        r->stereo_type = kBounceInterleaved;
        // Bits of the recording: 24 while dithering is chosen.
        BounceRangeChanged(*r, kBar2, kBar4);
        // Plain 16 bits need 44 + 192000 * 4 = 768044 bytes before the margin. The dithered take
        // needs 1152044, since it is recorded at 24 bits although its file ends up at 16.
        EXPECT_EQ(BounceBytesNeeded(*r),
                  WithMargin(44 + int64_t(4 * kRate) * 2 * (t.dithering ? 3 : t.resolution / 8)));
        ASSERT_TRUE(Run(kBar2, kBar4)) << t.name;
        got.push_back(ReadInts(g_folder + t.name + " (2 1 1 1).wav"));
        ASSERT_EQ(got.back().frames, 192000) << t.name;
    }
    EXPECT_EQ(got[1].bits, 16);
    EXPECT_EQ(got[2].bits, 16);
    // The three plays start at different engine blocks: compare where the 24-bit one is loud.
    // Compared by engine block: a loaded machine may leave a block of one real-time play late
    // (and that play's mix short of it); eight test processes on two cores leave a tenth late, so
    // four fifths of the blocks must match.
    const size_t block = size_t(d.block_size) * 2;
    int64_t differs = 0, compared = 0, late_blocks = 0, blocks = 0;
    double dither_error = 0;
    for (size_t b0 = 0; b0 < got[0].samples.size(); b0 += block) {
        const size_t b1 = std::min(b0 + block, got[0].samples.size());
        double plain = 0, dither = 0;
        for (size_t i = b0; i < b1; ++i) {
            // A 24-bit value divided by 256 keeps its fraction: 384 becomes 1.5, and a direct
            // 16-bit value of 1 or 2 lies within the limit of 1.0.
            const double ref = double(got[0].samples[i] >> 8) / 256.0; // 16-bit units
            plain = std::max(plain, std::fabs(double(got[1].samples[i] >> 16) - ref));
            dither = std::max(dither, std::fabs(double(got[2].samples[i] >> 16) - ref));
        }
        ++blocks;
        // A direct conversion is off by at most one step and dither by a few, so larger errors
        // mean that the plays differ in this block. Such a block enters neither the dither error
        // nor the sample count.
        if (plain > 1.0 || dither > 64.0) {
            ++late_blocks;
            continue;
        }
        dither_error = std::max(dither_error, dither);
        for (size_t i = b0; i < b1; ++i, ++compared)
            differs += got[2].samples[i] != got[1].samples[i];
    }
    // Also the real check of the plain file: if it were no conversion of the reference, nearly all
    // blocks would count as late.
    EXPECT_LE(late_blocks, blocks / 5) << "the 16-bit plays are not the 24-bit one converted";
    EXPECT_LE(dither_error, 8.0); // noise shaping moves the error up
    EXPECT_GT(differs, compared / 10) << "the dithered file is not the plain conversion";
}

TEST_F(Bounce_, NamesSidesAndSpeakers) {
    SongAndDriver(6, "Null");
    ASSERT_EQ(BounceOpen(Output(0), Output(1), "Mix"), 1);
    BounceRecord* r = BounceCurrent();
    r->stereo_type = kBounceSplit;
    BounceRangeChanged(*r, kBar1Position, kBar2);
    EXPECT_EQ(r->base_name, "Mix");
    // Split files carry a header each: 2 * (44 + 96000 * 2) = 384088 bytes, plus a margin of 3840.
    // One bar is 96000 frames.
    EXPECT_EQ(BounceBytesNeeded(*r), WithMargin(2 * (44 + int64_t(2 * kRate) * 2)));
    ASSERT_EQ(BounceFilesCreate(*r), 0);
    EXPECT_TRUE(Exists(g_folder + "Mix.wal"));
    EXPECT_TRUE(Exists(g_folder + "Mix.war"));
    r->state = -1; // as a cancel: the files go
    // Finishing with state -1 deletes the files but keeps the record open; the test goes on with r
    // for the next two cases.
    BounceFinish(*r);
    EXPECT_FALSE(Exists(g_folder + "Mix.wal"));
    EXPECT_FALSE(Exists(g_folder + "Mix.war"));

    // 5.1: six mono files named by speaker, each fed by the speaker's output.
    AudioPrefsCheck();
    r->surround = 6;
    BounceRangeChanged(*r, kBar5, kBar5 + kBar);
    EXPECT_EQ(r->base_name, "Surround (5 1 1 1)");
    ASSERT_EQ(BounceFilesCreate(*r), 0);
    int made = 0;
    for (const char* speaker : {"-L", "-R", "-RL", "-RR", "-C", "-LFE"}) {
        EXPECT_TRUE(Exists(g_folder + "Surround (5 1 1 1)" + speaker + ".wav")) << speaker;
        made += Exists(g_folder + "Surround (5 1 1 1)" + speaker + ".wav");
    }
    EXPECT_EQ(made, 6);
    // Six in total shows that no stereo or temporary file was made beside the speaker files.
    EXPECT_EQ(FilesIn(g_folder, "|a.wav|b.wav|out.wav|"), 6);
    r->state = -1;
    BounceFinish(*r);
    EXPECT_EQ(FilesIn(g_folder, "|a.wav|b.wav|out.wav|"), 0);

    // A name over 31 characters: the alert, and the dialog again with a shorter base name.
    r->surround = 0;
    r->stereo_type = kBounceInterleaved;
    static int asked;
    // Reset apart from the declaration, because the static keeps its count if the test is repeated
    // in one process.
    asked = 0;
    BounceHooksOf().choose_file = [](app::FileSpec* spec, uint32_t) {
        spec->folder = g_folder;
        // This name has 38 characters. The second call leaves the proposed name and accepts; a
        // third would decline, so an unexpected retry ends instead of looping.
        if (++asked == 1) spec->name = "A name that is far too long for it.wav";
        return asked < 3;
    };
    app::AlertTestReset();
    EXPECT_EQ(BounceFilesCreate(*r), 0);
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_EQ(app::AlertTestLog()[0].lines.at(0), "The filename is too long.");
    EXPECT_EQ(asked, 2);
    r->state = -1;
    BounceFinish(*r);
    EXPECT_EQ(FilesIn(g_folder, "|a.wav|b.wav|out.wav|"), 0);
}

TEST_F(Bounce_, NothingToBounceDoesNothing) {
    SongAndDriver();
    ASSERT_EQ(BounceOpen(Output(0), Output(1), "Output 1-2"), 1);
    BounceRecord* r = BounceCurrent();
    // The end lies before the start. That gives a length of 0, not a negative one, and the start
    // below returns 0 with the state unchanged.
    BounceRangeChanged(*r, kBar4, kBar2);
    EXPECT_EQ(r->length, 0);
    EXPECT_EQ(BounceInfoDraw(*r).text, " ---- Nothing to bounce on \"Output 1-2\" ---- ");
    EXPECT_EQ(BounceStart(*r, false), 0);
    EXPECT_EQ(r->state, 0);
    // The end is kept at the song end.
    BounceHooksOf().song_end = [] { return kBar2; };
    BounceRangeChanged(*r, kBar1Position, kBar4);
    // The requested end at bar 4 is pulled back to the song end at bar 2, which leaves one bar,
    // 96000 frames.
    EXPECT_EQ(r->end_position, kBar2);
    EXPECT_EQ(r->length, 2 * kRate);
}

TEST_F(Bounce_, CancelStopAndAFullDiskLeaveNoFiles) {
    SongAndDriver();
    const std::string mine = "|a.wav|b.wav|out.wav|";
    // Cancel while it runs.
    ASSERT_EQ(BounceOpen(Output(0), Output(1), "Output 1-2"), 1);
    BounceRecord* r = BounceCurrent();
    BounceRangeChanged(*r, kBar2, kBar4);
    // Started with add on, so the checks below also cover that a cancelled bounce does not reach
    // the pool.
    ASSERT_EQ(BounceStart(*r, true), 1);
    // Waits until the family has moved on, so that the cancel hits a bounce under way and not one
    // still starting.
    ASSERT_TRUE(WaitFor([&] { return AudioFamilyPosition(kFamilyAsio) > 4096; }));
    EXPECT_EQ(BounceIdle(), 1);
    EXPECT_GT(BounceInfoDraw(*r).progress, 0.0);
    BounceCancel(*r);
    d.Stop();
    EXPECT_EQ(BounceCurrent(), nullptr);
    EXPECT_EQ(FilesIn(g_folder, mine), 0);
    EXPECT_EQ(files::AudioFileById(file_b + 1), nullptr) << "nothing added";

    // The transport stopped before the end: the family no longer runs before the song end.
    ASSERT_EQ(BounceOpen(Output(0), Output(1), "Output 1-2"), 1);
    r = BounceCurrent();
    BounceHooksOf().song_end = [] { return kBar5; };
    // In the middle of bar 2, well before the song end at bar 5, so the stop below counts as an
    // interruption and not as the end of the song.
    BounceHooksOf().song_position = [] { return kBar2 + kBar / 2; };
    BounceRangeChanged(*r, kBar2, kBar4);
    ASSERT_EQ(BounceStart(*r, false), 1);
    ASSERT_TRUE(WaitFor([&] { return AudioFamilyPosition(kFamilyAsio) > 4096; }));
    AudioDriversStop();
    d.Stop();
    ASSERT_TRUE(WaitFor([] { return BounceIdle() == 0; }));
    EXPECT_EQ(BounceCurrent(), nullptr);
    EXPECT_EQ(FilesIn(g_folder, mine), 0);

    // A disk too small: the disk-full alert for Bounce, nothing made.
    RecordDiskHooksOf().disk_free = [](const std::string&, uint64_t* clusters, uint64_t* bytes) {
        *clusters = 100;
        *bytes = 4096;
        return true;
    };
    // The hook reports 100 and 4096, together 409600 bytes, while four seconds of two 16-bit
    // channels need about 768000.
    ASSERT_EQ(BounceOpen(Output(0), Output(1), "Output 1-2"), 1);
    r = BounceCurrent();
    BounceRangeChanged(*r, kBar2, kBar4);
    app::AlertTestReset();
    EXPECT_EQ(BounceStart(*r, false), 0);
    // The alert's lines are joined with bars, so the search does not depend on which line holds
    // the text.
    std::string alert;
    for (const auto& a : app::AlertTestLog())
        for (const std::string& l : a.lines)
            alert += l + "|";
    EXPECT_NE(alert.find("for Bounce."), std::string::npos) << alert;
    EXPECT_EQ(FilesIn(g_folder, mine), 0);
}

// "Bounce & Add" of split files: the two halves join the pool as one linked pair, each with
// its one region and the start as its record origin.
TEST_F(Bounce_, ASplitBounceAndAddJoinsThePoolAsALinkedPair) {
    SongAndDriver();
    ASSERT_EQ(BounceOpen(Output(0), Output(1), "Output 1-2"), 1);
    BounceCurrent()->stereo_type = kBounceSplit;
    ASSERT_TRUE(Run(kBar2, kBar4, true));
    int32_t left = -1, right = -1;
    // Pool ids are visited in steps of 4. The halves are told apart by their endings, .wal for the
    // left and .war for the right.
    for (int32_t id = 0; id < 1024; id += 4)
        if (const uint8_t* e = files::AudioFileById(id)) {
            const std::string name(reinterpret_cast<const char*>(e + afe::kName));
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wal") == 0) left = id;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".war") == 0) right = id;
        }
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    const uint8_t* l = files::AudioFileById(left);
    const uint8_t* r = files::AudioFileById(right);
    // The link holds the other half's id plus 4, in both directions.
    EXPECT_EQ(platform::le32(l + afe::kPartner), uint32_t(right + 4));
    EXPECT_EQ(platform::le32(r + afe::kPartner), uint32_t(left + 4));
    EXPECT_EQ(r[afe::kSide], 1);
    for (const uint8_t* e : {l, r}) {
        EXPECT_EQ(files::AudioEntryRegionCount(e), 1);
        EXPECT_EQ(int32_t(platform::le32(e + afe::kRecordPosition)), kBar2);
    }
}

TEST_F(Bounce_, AReplacedFileStaysUntilTheBounceSucceedsAndHugeWaveFilesAreRefused) {
    SongAndDriver();
    // Exactly the name the bounce from bar 2 will produce. One second of mono, 48000 frames, can
    // not be mistaken for the 192000 of the bounce.
    const std::string old = g_folder + "Output 1-2 (2 1 1 1).wav";
    ASSERT_EQ(
        test::RunChild({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", old, "trim", "0", "1"}).status, 0);
    ASSERT_EQ(BounceOpen(Output(0), Output(1), "Output 1-2"), 1);
    BounceRecord* r = BounceCurrent();
    BounceRangeChanged(*r, kBar2, kBar4);
    ASSERT_EQ(BounceStart(*r, false), 1);
    ASSERT_TRUE(WaitFor([&] { return AudioFamilyPosition(kFamilyAsio) > 4096; }));
    // The old file can be read in full during the run, so the bounce must be writing elsewhere
    // until it succeeds.
    EXPECT_EQ(ReadInts(old).frames, 48000) << "the old file is whole while the bounce runs";
    BounceCancel(*r);
    d.Stop();
    EXPECT_EQ(ReadInts(old).frames, 48000) << "a cancelled bounce keeps the old file";
    // The one file left is the old one; what the cancelled bounce had written is gone.
    EXPECT_EQ(FilesIn(g_folder, "|a.wav|b.wav|out.wav|"), 1);
    ASSERT_EQ(BounceOpen(Output(0), Output(1), "Output 1-2"), 1);
    ASSERT_TRUE(Run(kBar2, kBar4, true));
    EXPECT_EQ(ReadInts(old).frames, 192000) << "replaced once the bounce succeeded";
    // "Bounce & Add": the file joins the pool with the start as its record origin.
    const uint8_t* added = nullptr;
    for (int32_t id = 0; id < 256 && !added; ++id)
        if (const uint8_t* e = files::AudioFileById(id);
            e && id != file_b &&
            std::string(reinterpret_cast<const char*>(e + afe::kName)).rfind("Output 1-2", 0) == 0)
            added = e;
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(int32_t(platform::le32(added + afe::kRecordPosition)), kBar2);
    // The new file has taken the place of the old one and no temporary file remains beside it.
    EXPECT_EQ(FilesIn(g_folder, "|a.wav|b.wav|out.wav|"), 1);

    // At 20 BPM most of the position range is over six hours: 24-bit stereo passes 4 GB.
    TempoMapSourceInstall([](SingleTempoMap* m) {
        SingleTempoMapSet(m, kBar1Position, 200000);
        return m->map();
    });
    ASSERT_EQ(BounceOpen(Output(0), Output(1), "Long"), 1);
    r = BounceCurrent();
    r->resolution = 24;
    r->start_position = kBar1Position;
    // 0x70000000 units are about 1911 bars. At 20 BPM a bar lasts 12 seconds, which makes some
    // 22937 seconds, 1101004800 frames, and at 6 bytes a frame about 6.6 billion bytes.
    r->end_position = kBar1Position + 0x70000000;
    BounceRangeSamples(*r);
    EXPECT_GT(r->length, 6 * 3600 * kRate);
    EXPECT_GT(BounceBytesNeeded(*r), int64_t(6) << 30);
    app::AlertTestReset();
    // The refusal comes before any file is made, as the last check confirms.
    EXPECT_EQ(BounceStart(*r, false), 0);
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_EQ(app::AlertTestLog()[0].lines.at(0), "A Wave file can not hold");
    EXPECT_FALSE(Exists(g_folder + "Long.wav"));
}

} // namespace
} // namespace mizar::audio
