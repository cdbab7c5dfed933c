// The mixdown renderer over sox-made pool files: a mono mix is the sum sox -m gives, pans put
// each source on its side, a mix past full scale is lowered to exactly full scale, a merge
// crossfades its pieces around their boundary, and the names, the reuse test and an abort.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/playback/mixdown.h"
#include "audio/files/file_formats.h"
#include "audio/files/file_info.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/pool_entry.h"
#include "midifunctions/crossfade.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"

namespace mizar::audio {
namespace {

namespace afe = files::afe;
namespace arg = files::arg;
// One second of material is 48,000 frames in these tests. SetUp gives the engine the same rate, so
// files made with the default rate need no conversion and can be compared sample for sample.
constexpr int32_t kRate = 48000;

// Returns the whole file as interleaved 32-bit samples. libsndfile puts 24-bit data in the upper
// bits, which is why tests shift by 8 to get 24-bit values back. A file that cannot be opened
// gives an empty vector and leaves channels untouched, so callers check the size before they
// index.
std::vector<int32_t> Read(const std::string& path, int* channels = nullptr) {
    SF_INFO info{};
    SNDFILE* s = sf_open(path.c_str(), SFM_READ, &info);
    if (s == nullptr) return {};
    std::vector<int32_t> v(size_t(info.frames * info.channels));
    sf_readf_int(s, v.data(), info.frames);
    sf_close(s);
    if (channels) *channels = info.channels;
    return v;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Each test builds pool files with File, lays them on channels with Segment, settles the context
// with Prepare and then renders into a temporary folder. The state it relies on is mostly
// process-wide, so SetUp and TearDown both reset it.
class Mixdown_ : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        song::file::ResetFileState();
        song::file::FileServices() = song::file::SongFileServices{};
        files::ResetAudioPool();
        files::AudioPoolInstall();
        AudioFileRoutinesInstall();
        InstallFileLayerNameHook();
        ASSERT_NE(song::CreateNewSong(1024 * 1024), nullptr);
        AudioDrivers().sample_rate = kRate;
        app::AlertTestReset();
        MixdownHooksOf() = MixdownHooks{};
        midifunctions::Crossfade() = {};
        folder = dir.path();
        // Tests form expected paths as folder + name, so the separator has to be there already.
        if (folder.back() != '/') folder += '/';
        MixdownContextInit(c);
        // A one-second render is 11 blocks of 4,096 frames plus 2,944, so it crosses block
        // boundaries and ends on a short block.
        c.block_frames = 4096;
        c.bits = 24;
    }
    // Hooks, crossfade and engine rate outlive the fixture object. Without this the abort hooks or
    // the 48 kHz rate would leak into whichever test runs next in the same process.
    void TearDown() override {
        MixdownHooksOf() = MixdownHooks{};
        midifunctions::Crossfade() = {};
        AudioDrivers().sample_rate = kDefaultSampleRate;
        song::ResetSongModel();
        app::AlertTestEnd();
    }
    // A 24-bit mono sox file in the pool.
    int32_t File(const std::string& name, const std::vector<std::string>& synth, int32_t rate = kRate) {
        // The synth arguments come last because sox reads everything after the output name as
        // effects: length, waveform and frequency, then vol for the level. -R keeps sox's random
        // numbers, and so its dither, the same from run to run.
        std::vector<std::string> argv = {"sox", "-R", "-n",           "-r",   std::to_string(rate), "-c", "1",
                                         "-b",  "24", dir.file(name), "synth"};
        argv.insert(argv.end(), synth.begin(), synth.end());
        if (test::RunChild(argv).status != 0) return -1;
        // The frame count comes from the file sox really wrote. With one channel, the number of
        // samples is the number of frames.
        const std::vector<int32_t> v = Read(dir.file(name));
        app::FileSpec spec{0, folder, name};
        // Room for the head and exactly one region; fields not set below stay zero.
        std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize, 0);
        files::AudioFileEntryInit(rec.data(), spec, files::kTypeWave);
        platform::put_le16(rec.data() + afe::kChannels, 1);
        platform::put_le16(rec.data() + afe::kBits, 24);
        platform::put_le32(rec.data() + afe::kRate, uint32_t(rate));
        platform::put_le32(rec.data() + afe::kFrames, uint32_t(v.size()));
        files::AudioFileInfo info;
        // The offset of the sample data is taken from the file itself, so no header length is
        // assumed for what sox writes.
        if (files::AudioFileGetInfo(spec, &info) != 0) return -1;
        platform::put_le32(rec.data() + afe::kDataOffset, info.data_offset);
        platform::put_le32(rec.data() + afe::kRegionCount, 1);
        uint8_t* r = files::RegionAt(rec.data(), 0);
        // The single region spans the whole file.
        platform::put_le32(r + arg::kStart, 0);
        platform::put_le32(r + arg::kLength, uint32_t(v.size()));
        return files::AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    }
    // start and length place the piece on the timeline, and offset is where it begins in the file.
    // Pieces pushed to the same channel follow one another; the merge test depends on that.
    void Segment(int channel, int32_t start, int32_t length, int32_t file, int32_t offset = 0) {
        c.segments[channel].push_back({start, length, file, offset});
    }
    // Call this after the last Segment. It recounts the channels in use from zero, then chooses
    // between mix and merge, then works out the range. The result of MixdownRange is dropped here,
    // so a test that wants it calls that function itself.
    void Prepare() {
        c.with_segments = c.selected = 0;
        for (const auto& s : c.segments)
            if (!s.empty()) ++c.with_segments, ++c.selected;
        MixdownMergeDetect(c);
        MixdownRange(c);
    }
    test::ScopedHome home;
    test::TempDir dir;
    std::string folder;
    MixdownContext c;
};

TEST_F(Mixdown_, MonoMixIsTheSumOfTheSources) {
    // The levels add up to at most 0.7 of full scale, so nothing is lowered and the result can be
    // compared exactly.
    const int32_t a = File("a.wav", {"1", "sine", "440", "vol", "0.4"});
    const int32_t b = File("b.wav", {"1", "square", "220", "vol", "0.3"});
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    Segment(0, 0, kRate, a);
    Segment(1, 0, kRate, b);
    Prepare();
    EXPECT_EQ(c.merge_mode, 0);
    EXPECT_EQ(c.length, kRate);
    std::vector<std::string> paths;
    ASSERT_EQ(MixdownWriteFiles(c, folder, MixdownName("Take 3", " mixed"), false, &paths), 0);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], folder + "Take 3 mixed.wav");
    const std::string ref = dir.file("ref.wav");
    // Explicit -v 1 factors matter: without them sox -m scales each of the two inputs by a half.
    // -D turns dither off, which would otherwise disturb the low bits.
    ASSERT_EQ(test::RunChild({"sox", "-D", "-m", "-v", "1", dir.file("a.wav"), "-v", "1", dir.file("b.wav"),
                              "-b", "24", ref})
                  .status,
              0);
    const std::vector<int32_t> got = Read(paths[0]), want = Read(ref);
    ASSERT_EQ(got.size(), size_t(kRate));
    ASSERT_EQ(want.size(), got.size());
    // Stops after five differing frames, so a wrong mix does not print 48,000 failures.
    int bad = 0;
    for (size_t i = 0; i < got.size() && bad < 5; ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << "frame " << i << ": " << (got[i] >> 8) << " vs sox " << (want[i] >> 8);
            ++bad;
        }
}

// A file of another rate than the engine's is read converted, as the engine plays it: a 44.1 kHz
// sine read over 48,000 engine samples from a segment's frame 1,470 follows sox's `rate 48000`
// of the file from its sample 1,600, at 1 kHz.
TEST_F(Mixdown_, AFileOfAnotherRateIsReadAsSoxRateConvertsIt) {
    const int32_t a = File("a.wav", {"2", "sine", "1000", "vol", "0.5"}, 44100);
    ASSERT_GE(a, 0);
    ASSERT_EQ(
        test::RunChild({"sox", "-R", dir.file("a.wav"), "-b", "32", dir.file("ref.wav"), "rate", "48000"})
            .status,
        0);
    const std::vector<int32_t> ref = Read(dir.file("ref.wav"));
    // The later pass reads up to index 1,601 + 47,999 = 49,600, so the reference must hold more
    // than that many samples.
    ASSERT_GT(ref.size(), 1600u + 48000u);
    std::vector<int32_t> got(48000);
    // From frame 1,470 itself, and from 0.91875 frames past it (engine sample 1,601: a segment
    // cut between two of the file's frames keeps that phase).
    for (const auto& [phase, ref_first] : {std::pair<int32_t, size_t>{44100, 1601}, {0, 1600}}) {
        // The phase counts 48,000ths of a file frame: 44,100 / 48,000 = 0.91875, exactly one
        // engine sample's step through this file.
        ASSERT_EQ(MixdownReadSegment(a, got.data(), 1470, 0, 48000, 0, false, phase), 0);
        double worst = 0;
        int crossings = 0;
        for (size_t k = 0; k < got.size(); ++k) {
            // Dividing by 2^31 turns the difference into a fraction of full scale.
            worst = std::max(worst, std::fabs(double(got[k]) - double(ref[ref_first + k])) / 2147483648.0);
            // A 1 kHz sine changes sign 2,000 times in a second. Frames passed through unconverted
            // would give about 2,177.
            if (k > 0) crossings += (got[k - 1] < 0) != (got[k] < 0);
        }
        EXPECT_LT(worst, 0.002) << phase;
        EXPECT_NEAR(crossings, 2000, 2) << phase;
    }
    // Read in two pieces (a block boundary), the samples are the same.
    std::vector<int32_t> halves(48000);
    ASSERT_EQ(MixdownReadSegment(a, halves.data(), 1470, 0, 20001, 0, false), 0);
    // The second piece starts 20,001 engine samples in, which is 18,375.91875 file frames, so it
    // must pick up between two frames.
    ASSERT_EQ(MixdownReadSegment(a, halves.data() + 20001, 1470, 20001, 27999, 0, false), 0);
    // got still holds the loop's last pass, so the phase 0 case has to stay last in the list.
    EXPECT_EQ(halves, got);
}

TEST_F(Mixdown_, StereoPansAndAMixPastFullScale) {
    const int32_t a = File("a.wav", {"1", "sine", "440", "vol", "0.8"});
    const int32_t b = File("b.wav", {"1", "sine", "440", "vol", "0.8"});
    Segment(0, 0, kRate, a);
    Segment(1, 0, kRate, b);
    // The two ends of the pan range, so each source should reach one side only.
    c.pan[0] = 0;
    c.pan[1] = 127;
    Prepare();
    std::vector<std::string> paths;
    // Passing true gives two mono files, left first, told apart by the extensions .wal and .war.
    ASSERT_EQ(MixdownWriteFiles(c, folder, "Pair", true, &paths), 0);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], folder + "Pair.wal");
    EXPECT_EQ(paths[1], folder + "Pair.war");
    const std::vector<int32_t> left = Read(paths[0]), right = Read(paths[1]), sa = Read(dir.file("a.wav")),
                               sb = Read(dir.file("b.wav"));
    ASSERT_EQ(left.size(), sa.size());
    EXPECT_EQ(left, sa) << "pan 0: all of a on the left, nothing of b";
    EXPECT_EQ(right, sb);

    // Both at the centre of a mono file: 1.6 of full scale, lowered as a whole to exactly full scale.
    MixdownContextInit(c);
    c.block_frames = 4096;
    c.bits = 24;
    Segment(0, 0, kRate, a);
    Segment(1, 0, kRate, b);
    Prepare();
    paths.clear();
    ASSERT_EQ(MixdownWriteFiles(c, folder, "Loud", false, &paths), 0);
    const std::vector<int32_t> loud = Read(paths[0]);
    int64_t peak = 0;
    for (int32_t v : loud)
        peak = std::max<int64_t>(peak, std::llabs(int64_t(v >> 8)));
    EXPECT_EQ(peak, kMixdownFullScale);
    // left_peak keeps the level measured before lowering, while the file itself peaks at full
    // scale.
    EXPECT_GT(c.left_peak, kMixdownFullScale);
}

TEST_F(Mixdown_, ManyLoudChannelsDoNotOverflowTheMix) {
    // 0.2 seconds at 48 kHz gives the 9,600 frames used below.
    const int32_t a = File("a.wav", {"0.2", "square", "100", "vol", "0.99"});
    for (int ch = 0; ch < kMixdownChannels; ++ch) {
        Segment(ch, 0, 9600, a);
        c.volume[ch] = 127;
    }
    Prepare();
    std::vector<std::string> paths;
    ASSERT_EQ(MixdownWriteFiles(c, folder, "Wall", false, &paths), 0);
    const std::vector<int32_t> out = Read(paths[0]), src = Read(dir.file("a.wav"));
    // Every channel adds the same square: the fit gives the square again at full scale.
    for (size_t i = 10; i < 9600; i += 97) {
        // A sum that wrapped round would change sign, which the level check alone could miss.
        ASSERT_EQ(out[i] > 0, src[i] > 0) << i;
        ASSERT_NEAR(std::llabs(out[i] >> 8), kMixdownFullScale, 2) << i;
    }
}

TEST_F(Mixdown_, MergeCrossfadesAroundTheBoundaryOrCuts) {
    const int32_t a = File("a.wav", {"1", "sine", "300", "vol", "0.5"});
    const int32_t b = File("b.wav", {"1", "sine", "700", "vol", "0.5"});
    constexpr int32_t kBoundary = 24000;
    for (int ms : {20, 0}) {
        MixdownContextInit(c);
        c.block_frames = 4096;
        c.bits = 24;
        midifunctions::CrossfadeSetTime(ms);
        Segment(0, 0, kBoundary, a);
        // b is read from frame 24,000 of its own file, so output frame i can be compared with
        // sb[i] directly.
        Segment(0, kBoundary, kBoundary, b, kBoundary);
        Prepare();
        // Two pieces on one channel select the merge; the earlier test with one piece on each of
        // two channels gets mode 0.
        EXPECT_EQ(c.merge_mode, 1);
        std::vector<std::string> paths;
        const std::string name = "Merge" + std::to_string(ms);
        ASSERT_EQ(MixdownWriteFiles(c, folder, name, false, &paths), 0) << ms;
        const std::vector<int32_t> out = Read(paths[0]), sa = Read(dir.file("a.wav")),
                                   sb = Read(dir.file("b.wav"));
        ASSERT_EQ(out.size(), size_t(2 * kBoundary));
        // The crossfade length is counted as 44 frames per millisecond: 20 * 44 / 2 = 440 on each
        // side, so frames 23,560 to 24,439 are blended. At 0 ms half is 0 and the blended branch
        // is never reached.
        const int32_t half = ms * 44 / 2;
        EXPECT_EQ(half, ms ? 440 : 0);
        int mixed = 0;
        for (int32_t i = 0; i < 2 * kBoundary; ++i) {
            if (i < kBoundary - half) {
                ASSERT_EQ(out[size_t(i)], sa[size_t(i)]) << ms << " " << i;
            } else if (i >= kBoundary + half) {
                ASSERT_EQ(out[size_t(i)], sb[size_t(i)]) << ms << " " << i;
            } else {
                // Counts frames equal to neither source. Some of the 880 may match one by chance
                // or near the ends of the fade, hence the lower limit of 800.
                mixed += out[size_t(i)] != sa[size_t(i)] && out[size_t(i)] != sb[size_t(i)];
            }
        }
        if (ms) {
            EXPECT_GT(mixed, 800) << "880 crossfaded frames";
        }
    }
}

TEST_F(Mixdown_, NamesReuseSilenceAndAbort) {
    // A base that already ends in the suffix gets a number instead of a second suffix, starting at
    // 2 and staying at 9. The long base is cut to 21 characters, which makes 27 with " mixed".
    struct Case {
        const char *base, *suffix, *want;
    } names[] = {
        {"Take 3", " mixed", "Take 3 mixed"},
        {"Take 3 mixed", " mixed", "Take 3 mixed2"},
        {"Vox mixed2", " mixed", "Vox mixed3"},
        {"Vox mixed9", " mixed", "Vox mixed9"},
        {"Gtr merged4", " merged", "Gtr merged5"},
        {"A very long region name of more", " mixed", "A very long region na mixed"},
    };
    for (const Case& n : names)
        EXPECT_EQ(MixdownName(n.base, n.suffix), n.want) << n.base;

    // Back-to-back pieces of one file on one track: a span of that file, no new file.
    const int32_t a = File("a.wav", {"1", "sine", "440", "vol", "0.5"});
    const int32_t b = File("b.wav", {"1", "sine", "440", "vol", "0.5"});
    Segment(0, 1000, 4000, a, 0);
    // The file ranges touch at 4,000, but this piece starts 50 samples after the first ends at
    // 5,000. That small gap still counts as back to back; moved on by 200 more, it does not.
    Segment(0, 5050, 4000, a, 4000);
    Prepare();
    int32_t launch_files[kMixdownChannels];
    // -1 marks channels without a launch file.
    std::fill(launch_files, launch_files + kMixdownChannels, -1);
    launch_files[0] = a;
    MixdownSpan spans[2];
    ASSERT_EQ(MixdownReuseSpans(c, launch_files, spans), 1);
    EXPECT_EQ(spans[0].file_id, a);
    EXPECT_EQ(spans[0].offset, 0);
    EXPECT_EQ(spans[0].length, 8000);
    c.segments[0][1].start += 200; // a gap in time 200 samples off the gap in the file
    EXPECT_EQ(MixdownReuseSpans(c, launch_files, spans), 0);

    // All tracks at volume 0: every channel silent.
    MixdownContextInit(c);
    Segment(0, 0, 100, a);
    Segment(1, 0, 100, b);
    c.volume[0] = c.volume[1] = 0;
    // Set by hand because Prepare is skipped, so that the return value of MixdownRange can be
    // checked.
    c.with_segments = c.selected = 2;
    EXPECT_EQ(MixdownRange(c), 2);

    // Escape and "Abort": -128 and no file left.
    MixdownContextInit(c);
    c.block_frames = 4096;
    c.bits = 24;
    Segment(0, 0, kRate, a);
    Segment(1, 0, kRate, b);
    Prepare();
    // Stands in for a held Escape key, and the next hook answers the question with 2, the choice
    // that aborts.
    MixdownHooksOf().escape_down = [] { return true; };
    MixdownHooksOf().ask = [](const char*) { return 2; };
    std::vector<std::string> paths;
    EXPECT_EQ(MixdownWriteFiles(c, folder, "Gone", false, &paths), -128);
    EXPECT_FALSE(Exists(folder + "Gone.wav"));
    EXPECT_TRUE(paths.empty());
}

} // namespace
} // namespace mizar::audio
