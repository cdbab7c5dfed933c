/*
 * Builds overview images, one low and high pair for every 256 frames, and compares them byte for
 * byte with a plain second computation of the same pairs. The plain tests feed samples straight
 * into a build state through Build, while the Overview fixture lets sox write real files, enters
 * them in a new song and works on their entries. From there an image is loaded, saved to its
 * companion file, updated after an edit, filled by a background job or checked for clipping.
 * Handles, the job list, the process settings and the song are shared by the whole process, so the
 * fixture resets the job list and song before and after each test and turns the background setting
 * off at the end.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

#include "app/platform/handles.h"
#include "audio/files/background_jobs.h"
#include "audio/files/file_read_cache.h"
#include "audio/files/overview.h"
#include "audio/files/sample_process.h"
#include "environment/env_objects.h"
#include "format_fixture.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace {

using namespace formattest;
using mizar::app::Handle;
namespace fs = std::filesystem;
namespace app = mizar::app;

uint32_t platform_le32(const uint8_t* p) {
    return mizar::platform::le32(p);
}

Bytes Image(Handle h) {
    // The bytes are copied out, so the result outlives the handle and does not follow later
    // changes to it.
    const uint8_t* p = app::HandleData(h);
    return Bytes(p, p + app::HandleGetSize(h));
}

// The pairs by the rule from 16-bit samples: one channel's least and greatest, or the left's
// greatest magnitude and the right's negated one, each truncated toward zero.
Bytes ReferencePairs(const std::vector<int16_t>& s, int channels) {
    Bytes pairs;
    const size_t frames = s.size() / size_t(channels);
    for (size_t at = 0; at < frames; at += 256) {
        // Both extremes start at 0, so a block with only positive samples keeps low at 0 and one
        // with only negative samples keeps high at 0.
        int low = 0, high = 0;
        for (size_t f = at; f < std::min(frames, at + 256); ++f) {
            if (channels == 1) {
                high = std::max<int>(high, s[f]);
                low = std::min<int>(low, s[f]);
            } else {
                // The cast back to 16 bits matters for -32768, whose magnitude does not fit and
                // wraps to -32768 again. On the left it therefore never raises high; on the right
                // the negation wraps the same way and gives low -32768, which is stored as -128.
                auto mag = [](int16_t v) { return int16_t(v < 0 ? -v : v); };
                high = std::max<int>(high, mag(s[2 * f]));
                low = std::min<int>(low, int16_t(-mag(s[2 * f + 1])));
            }
        }
        // Integer division drops the fraction toward zero: -200 / 256 is 0, where a shift by 8
        // would give -1. Low is stored before high.
        pairs.push_back(uint8_t(int8_t(low / 256)));
        pairs.push_back(uint8_t(int8_t(high / 256)));
    }
    return pairs;
}

std::vector<int16_t> ReadShorts(const std::string& path, int* channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    // The failed expectation above does not end the function, so it returns here without samples
    // and leaves *channels as the caller set it.
    if (!f) return {};
    std::vector<int16_t> v(size_t(info.frames * info.channels));
    // The count is in samples over all channels, not in frames, and so matches the vector's size.
    sf_read_short(f, v.data(), sf_count_t(v.size()));
    sf_close(f);
    *channels = info.channels;
    return v;
}

// Builds an image of the samples in buffers of `piece` samples.
Bytes Build(const std::vector<int16_t>& s, int channels, int32_t piece, bool clip_check = false,
            OverviewBuildState* out = nullptr) {
    // piece counts samples, not frames, so with two channels an odd piece ends a buffer between
    // the left and the right sample of a frame. The build state has to carry both the open block
    // and the half frame to the next call. The state must be initialised with the full frame count
    // first and finished last; the image is read only after that.
    const int32_t frames = int32_t(s.size()) / channels;
    Handle h = app::HandleAllocClear(uint32_t(OverviewByteSize(frames)));
    OverviewBuildState st;
    OverviewBuildInit(&st, h, frames, channels);
    st.clip_check = clip_check;
    for (int32_t at = 0; at < int32_t(s.size()); at += piece)
        OverviewBuildBlock(s.data() + at, std::min<int32_t>(piece, int32_t(s.size()) - at), &st);
    EXPECT_EQ(OverviewBuildFinish(&st, h), OverviewByteSize(frames));
    Bytes b = Image(h);
    app::HandleFree(h);
    if (out) *out = st;
    return b;
}

class Overview : public FormatTest {
protected:
    // The order matters: the handle manager and the name hook come first, then a fresh song model
    // with its environment services, and only then the new song, which the test cannot do without.
    void SetUp() override {
        FormatTest::SetUp();
        static const bool handles_ready = (app::HandleManagerInit(), true);
        (void)handles_ready;
        mizar::audio::InstallFileLayerNameHook();
        // Passes over a file run as jobs of the current document.
        mizar::song::ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        ASSERT_NE(mizar::song::CreateNewSong(256 * 1024), nullptr);
        BackgroundJobsReset();
    }
    void TearDown() override {
        // Overviews and jobs go before the song model they belong to. The background setting is
        // put back because the other tests expect OverviewCreate to return a finished image.
        OverviewTableClear();
        BackgroundJobsReset();
        SampleProcessSettingsOf().background = false;
        mizar::song::ResetSongModel();
        FormatTest::TearDown();
    }
    std::string Sox(const std::string& name, const std::vector<std::string>& synth, int channels = 2,
                    int bits = 16) {
        // With -R sox dithers the same way on every run, so a test sees the same samples each
        // time.
        std::vector<std::string> args = {
            "sox", "-R",    "-n",           "-b",   std::to_string(bits), "-c", std::to_string(channels),
            "-r",  "44100", dir.file(name), "synth"};
        args.insert(args.end(), synth.begin(), synth.end());
        EXPECT_EQ(RunPeer(args), 0);
        return dir.file(name);
    }
};

// A started block counts as a whole one: 257 frames need two pairs, 8 + 2 * 2 = 12 bytes, and
// 44100 frames need 173 pairs, 354 bytes. Stereo takes no more room than mono, as both channels
// share one pair.
TEST(OverviewImage, SizesAndRounding) {
    struct Size {
        int32_t frames, bytes;
    } sizes[] = {{0, 8}, {1, 10}, {256, 10}, {257, 12}, {512, 12}, {44100, 354}};
    for (auto [frames, bytes] : sizes) {
        EXPECT_EQ(OverviewByteSize(frames, 1), bytes) << frames;
        EXPECT_EQ(OverviewByteSize(frames, 2), bytes) << frames;
    }
    struct Round {
        int32_t v;
        int8_t t;
    } rounds[] = {{-255, 0},      {-256, -1},   {-257, -1}, {-200, 0},
                  {-32768, -128}, {32767, 127}, {255, 0},   {256, 1}};
    for (auto [v, t] : rounds)
        EXPECT_EQ(OverviewRound(v), t) << v;
}

TEST(OverviewImage, BlocksFollowTheRules) {
    static const bool handles_ready = (app::HandleManagerInit(), true);
    (void)handles_ready;
    // Mono: all positive, silence, -200 and -256 in one block each; then a short last block.
    std::vector<int16_t> mono(256 * 4 + 10, 0);
    for (int i = 0; i < 256; ++i)
        mono[size_t(i)] = int16_t(1000 + i);
    // Sample 600 lies in block 2 and rounds to 0. Sample 800 lies in block 3 and is the first
    // value to reach -1. Sample 1030 lies in the last block, which has only 10 frames.
    mono[600] = -200;
    mono[800] = -256;
    mono[1030] = -32768;
    // Pieces of 1 and 7 split blocks over many calls, 256 ends each call on a block border, and
    // 5000 brings all 1034 samples at once. The image must not depend on it. The first pair's high
    // is 1255 / 256 = 4.
    for (int32_t piece : {1, 7, 256, 5000}) {
        const Bytes b = Build(mono, 1, piece);
        ASSERT_EQ(b.size(), 18u);
        EXPECT_EQ(platform_le32(b.data()), 1034u);
        EXPECT_EQ(Bytes(b.begin() + 8, b.end()), Bytes({0, 4, 0, 0, 0, 0, uint8_t(-1), 0, 0x80, 0})) << piece;
    }
    // Stereo: a silent right channel keeps low at 0; -32768 on the left does not raise high, on
    // the right it gives low its least value.
    std::vector<int16_t> stereo(2 * 600, 0);
    for (int f = 0; f < 600; ++f)
        stereo[size_t(2 * f)] = int16_t(f % 2 ? -5000 : 300);
    stereo[2 * 520] = -32768;
    stereo[2 * 530] = 0;
    for (int f = 512; f < 600; ++f)
        stereo[size_t(2 * f)] = f == 520 ? -32768 : 0;
    stereo[2 * 580 + 1] = -32768;
    // 333 is odd, so the first buffer ends after a left sample and the second begins with its
    // right one. In the first two blocks the left's magnitude of 5000 gives 5000 / 256 = 19.
    const Bytes b = Build(stereo, 2, 333);
    EXPECT_EQ(platform_le32(b.data()), 600u);
    EXPECT_EQ(Bytes(b.begin() + 8, b.end()), Bytes({0, 19, 0, 19, 0x80, 0}));
}

TEST(OverviewImage, ClippedRunsAreCountedByLength) {
    static const bool handles_ready = (app::HandleManagerInit(), true);
    (void)handles_ready;
    struct Case {
        std::vector<int> runs;
        int32_t longest;
        bool short_only;
    } cases[] = {{{5}, 5, false}, {{12}, 6, false}, {{1, 3, 2}, 3, true}, {{9, 2}, 6, false}};
    for (const Case& c : cases) {
        std::vector<int16_t> s(4096, 100);
        size_t at = 100;
        for (int run : c.runs) {
            for (int i = 0; i < run; ++i)
                s[at++] = int16_t(i % 2 ? -32767 : 32767);
            at += 300;
        }
        OverviewBuildState st;
        Build(s, 1, 1000, true, &st);
        EXPECT_EQ(OverviewLongestClipClass(st), c.longest) << c.runs.size();
        EXPECT_EQ(st.runs_counted, int32_t(c.runs.size()));
        const int32_t short_runs = st.runs_by_length[0] + st.runs_by_length[1] + st.runs_by_length[2];
        EXPECT_EQ(short_runs == st.runs_counted, c.short_only);
        EXPECT_EQ(st.file_high, 32767);
    }
}

TEST(OverviewImage, SuppliedImagesAreMadeToFit) {
    static const bool handles_ready = (app::HandleManagerInit(), true);
    (void)handles_ready;
    const int32_t frames = 1024; // 16 bytes
    struct Case {
        // 1024 frames need 4 pairs. An image just one pair short (14 bytes) is filled up with a
        // zero pair and longer ones are cut to 16, but 13 bytes are too few and keep their size.
        int32_t size, result;
    } cases[] = {{14, 16}, {13, 13}, {16, 16}, {20, 16}, {17, 16}};
    for (auto [size, result] : cases) {
        Handle h = app::HandleAllocClear(uint32_t(size));
        uint8_t* p = app::HandleData(h);
        for (int32_t i = 8; i < size; ++i)
            p[i] = uint8_t(i % 2 == 0 ? 40 + i : uint8_t(-i)); // (high, low)
        EXPECT_EQ(OverviewTakeSupplied(h, frames), result) << size;
        ASSERT_EQ(int32_t(app::HandleGetSize(h)), result);
        // The call may have changed the size, so the data pointer is fetched again. Supplied pairs
        // arrive with high first and must now stand low first, even in the image that kept its odd
        // size; its last byte has no partner and is not looked at.
        p = app::HandleData(h);
        for (int32_t i = 8; i + 1 < std::min(size, result); i += 2) {
            EXPECT_EQ(int8_t(p[i]), int8_t(-(i + 1))) << size << " pair " << i;
            EXPECT_EQ(int8_t(p[i + 1]), int8_t(40 + i)) << size << " pair " << i;
        }
        if (size == 14) {
            EXPECT_EQ(Bytes(p + 14, p + 16), Bytes({0, 0}));
        }
        app::HandleFree(h);
    }
}

TEST_F(Overview, SoxFilesGiveTheRulesPairs) {
    struct Case {
        const char* name;
        int channels;
        std::vector<std::string> synth;
    } cases[] = {{"Pad.wav", 2, {"1.3", "sine", "220", "sine", "331", "gain", "-3"}},
                 {"Hum.aif", 1, {"0.7", "square", "50", "gain", "-1"}},
                 {"Quiet.wav", 2, {"0.5", "sine", "220", "sine", "0", "vol", "0.5", "remix", "1", "0"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Sox(c.name, c.synth, c.channels);
        int channels = 0;
        const auto samples = ReadShorts(path, &channels);
        ASSERT_EQ(channels, c.channels);
        uint8_t* e = Entry(c.name);
        // With the background setting off the whole file is read inside this call, so the image
        // can be compared at once. A new image is marked dirty because no companion holds it yet.
        Handle h = OverviewCreate(e, false, 1);
        ASSERT_NE(h, nullptr);
        const Bytes image = Image(h);
        const int32_t frames = int32_t(samples.size()) / channels;
        ASSERT_EQ(int32_t(image.size()), OverviewByteSize(frames));
        EXPECT_EQ(platform_le32(image.data()), uint32_t(frames));
        EXPECT_EQ(Bytes(image.begin() + 8, image.end()), ReferencePairs(samples, channels));
        EXPECT_TRUE(e[afe::kFlags] & afe::kFlagOverviewDirty);
        if (std::string(c.name) == "Quiet.wav") {
            for (size_t i = 8; i < image.size(); i += 2)
                ASSERT_EQ(image[i], 0) << "a silent right channel";
        }
        app::HandleFree(h);
    }
}

TEST_F(Overview, CompanionNamesAndChecks) {
    struct Name {
        const char* audio;
        // The l or r at the end of the extension is kept, so the files Gtr.wal and Gtr.war get a
        // companion each and do not overwrite one another's. Every other name, even one without an
        // extension, gets .ovm.
        const char* companion;
    } names[] = {
        {"Gtr.wal", "Gtr.ovl"}, {"Gtr.war", "Gtr.ovr"}, {"Take.wav", "Take.ovm"}, {"Take", "Take.ovm"}};
    for (auto [audio, companion] : names) {
        app::FileSpec c;
        ASSERT_TRUE(OverviewCompanionSpec(Spec(audio), &c)) << audio;
        EXPECT_EQ(c.name, companion);
    }
    EXPECT_FALSE(OverviewCompanionSpec(Spec("Loop.ovm"), nullptr)) << "a file is never its own companion";

    const std::string path = Sox("Take.wav", {"0.3", "sine", "440"}, 1);
    uint8_t* e = Entry("Take.wav");
    const int32_t frames = int32_t(platform_le32(e + afe::kFrames));
    Handle built = OverviewCreate(e, false, 1);
    const Bytes good = Image(built);
    app::HandleFree(built);

    // A valid companion is taken as it is; one naming a frame more, or of the wrong size, is
    // deleted and the overview built anew.
    struct Companion {
        const char* what;
        int32_t frames_word;
        int32_t cut;
        bool kept;
    } companions[] = {{"valid", frames, 0, true},
                      {"one frame more", frames + 1, 0, false},
                      {"two bytes short", frames, 2, false},
                      {"reserved word", frames, -1, false}};
    for (const Companion& c : companions) {
        SCOPED_TRACE(c.what);
        Bytes file = good;
        mizar::platform::put_le32(file.data(), uint32_t(c.frames_word));
        if (c.cut > 0) file.resize(file.size() - size_t(c.cut));
        // A cut of -1 removes nothing; it sets the second header word, which has to be zero in a
        // companion, so this file is refused in spite of its right size and frame count.
        if (c.cut < 0) file[4] = 1;
        if (c.kept) file[9] = 99; // a mark that only a taken companion carries
        Spit(dir.file("Take.ovm"), file);
        // The flags start from zero so that the dirty bit seen below comes from this load: a taken
        // companion is on disk already, a rebuilt image is not.
        e[afe::kFlags] = 0;
        const int32_t bytes = OverviewLoadData(e, Spec("Take.wav"), nullptr, false, 1);
        EXPECT_EQ(bytes, int32_t(good.size()));
        const Bytes loaded = Image(OverviewOfEntry(e));
        EXPECT_EQ(loaded[9], c.kept ? 99 : good[9]);
        EXPECT_EQ(bool(e[afe::kFlags] & afe::kFlagOverviewDirty), !c.kept);
        EXPECT_EQ(fs::exists(dir.file("Take.ovm")), c.kept);
    }

    // Saving writes the companion whole and leaves the image's own words.
    Handle h = OverviewOfEntry(e);
    // The second header word may hold something while the image is in memory, but it is written as
    // zero. Otherwise the next load would refuse the file, as the reserved word case above shows.
    app::HandleData(h)[4] = 7;
    ASSERT_EQ(OverviewSave(h, Spec("Take.wav"), e), 0);
    Bytes saved = Slurp(dir.file("Take.ovm"));
    EXPECT_EQ(saved.size(), good.size());
    EXPECT_EQ(saved[4], 0);
    EXPECT_EQ(app::HandleData(h)[4], 7);
}

TEST_F(Overview, AudioFileNamedLikeACompanionSurvives) {
    Sox("Loop.wav", {"0.2", "sine", "440"}, 1);
    // sox picks the format by the extension, so the file is written as .wav first and renamed
    // afterwards.
    fs::rename(dir.file("Loop.wav"), dir.file("Loop.ovm"));
    const Bytes before = Slurp(dir.file("Loop.ovm"));
    uint8_t* e = Entry("Loop.ovm");
    EXPECT_GT(OverviewLoadData(e, Spec("Loop.ovm"), nullptr, false, 1), 8);
    ASSERT_NE(OverviewOfEntry(e), nullptr);
    // The companion's name would be that of the audio itself. Loading must not take the audio for
    // a bad companion and delete it, and saving must fail rather than write over it.
    EXPECT_NE(OverviewSave(OverviewOfEntry(e), Spec("Loop.ovm"), e), 0);
    EXPECT_EQ(Slurp(dir.file("Loop.ovm")), before);
}

TEST_F(Overview, SuppliedImageIsTakenWithoutACompanion) {
    Sox("Rec.wav", {"0.1", "sine", "440"}, 1);
    uint8_t* e = Entry("Rec.wav");
    const int32_t frames = int32_t(platform_le32(e + afe::kFrames));
    // One pair too few on purpose: 0.1 s are 4410 frames and need 44 bytes, so the image arrives
    // with 42 and has to be filled up as well as swapped.
    Handle supplied = app::HandleAllocClear(uint32_t(OverviewByteSize(frames) - 2));
    app::HandleData(supplied)[8] = 50; // high
    app::HandleData(supplied)[9] = uint8_t(-20);
    EXPECT_EQ(OverviewLoadData(e, Spec("Rec.wav"), supplied, false, 1), OverviewByteSize(frames));
    const Bytes image = Image(OverviewOfEntry(e));
    EXPECT_EQ(int8_t(image[8]), -20);
    EXPECT_EQ(image[9], 50);
    EXPECT_TRUE(e[afe::kFlags] & afe::kFlagOverviewDirty);
}

TEST_F(Overview, EditRewritesOnlyItsPairs) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string name = channels == 1 ? "Edit.wav" : "EditS.wav";
        Sox(name, {"0.2", "sine", "300", "sine", "500", "gain", "-12"}, channels);
        uint8_t* e = Entry(name);
        OverviewSetEntry(e, OverviewCreate(e, false, 1));
        ASSERT_EQ(OverviewSave(OverviewOfEntry(e), Spec(name), e), 0);
        std::string companion = name;
        app::OverviewFileName(companion);
        const Bytes before = Slurp(dir.file(companion));

        // Loud frames 1,000 .. 1,999 on every channel.
        std::vector<int16_t> loud(1000);
        for (int i = 0; i < 1000; ++i)
            loud[size_t(i)] = int16_t(i % 2 ? 30000 : -29000);
        // Each channel is written by its own call, with channels numbered from 1. The loud peak
        // gives a high of 30000 / 256 = 117, far above what the file holds at -12 dB, so every
        // touched pair changes.
        for (int c = 1; c <= channels; ++c)
            ASSERT_EQ(AudioFileWriteFrames(e, loud.data(), 1000, 1000, 16, channels == 2 ? c : 1), 0);
        EXPECT_EQ(OverviewUpdateRange(e, 1000, 1000), 1);
        ASSERT_EQ(OverviewSave(OverviewOfEntry(e), Spec(name), e), 0);
        const Bytes after = Slurp(dir.file(companion));
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 8; i < after.size(); ++i) {
            // Frames 1000 to 1999 touch pairs 3 (1000 / 256) to 7 (1999 / 256). Pairs 3 and 7 also
            // hold frames outside the edit, so these must be read from the file again for the pair
            // to come out right.
            const size_t pair = (i - 8) / 2;
            if (pair < 3 || pair > 7) {
                ASSERT_EQ(after[i], before[i]) << "byte " << i;
            }
        }
        for (size_t pair = 3; pair <= 7; ++pair)
            EXPECT_NE(after[8 + 2 * pair + 1], before[8 + 2 * pair + 1]);
        // A pass that starts inside a block reads the block's earlier frames back.
        if (channels == 1) {
            uint8_t* image = app::HandleData(OverviewOfEntry(e));
            // Pairs 3 to 7 are spoilt first, so a pair that the pass does not write cannot match
            // by chance.
            std::memset(image + 8 + 6, 0x55, 10);
            OverviewUpdateState st;
            st.entry = e;
            // Frame 1000 is 232 frames into pair 3, which begins at 768.
            st.position = 1000;
            std::vector<int16_t> piece(500);
            for (int32_t at = 1000; at < 2000; at += 500) {
                ASSERT_EQ(AudioFileReadFrames(e, piece.data(), at, 500, 16, 0), 0);
                OverviewUpdateStep(piece.data(), 500, &st);
            }
            EXPECT_EQ(st.position, 2000);
            // Only pairs 3 to 6 are compared. The pass stops at frame 2000, while pair 7 runs on
            // to 2047 and is not complete yet.
            EXPECT_EQ(Bytes(image + 8 + 6, image + 8 + 14),
                      Bytes(after.begin() + 8 + 6, after.begin() + 8 + 14));
        }
        // Recreating gives the same image from scratch.
        if (channels == 2) {
            SampleEditorRecreateOverviews(e);
            ASSERT_NE(OverviewOfEntry(e), nullptr);
            const Bytes recreated = Image(OverviewOfEntry(e));
            EXPECT_EQ(Bytes(after.begin() + 8, after.end()), Bytes(recreated.begin() + 8, recreated.end()));
        }
        // The updated image is the one a new pass over the edited file builds.
        Handle rebuilt = OverviewCreate(e, false, 1);
        EXPECT_EQ(after, Image(rebuilt));
        app::HandleFree(rebuilt);
    }
}

} // namespace

namespace {

TEST_F(Overview, BackgroundPassFillsTheImageLaterOrIsAborted) {
    const std::string path = Sox("Bg.wav", {"2", "sine", "300", "sine", "500"}, 2);
    int channels = 0;
    const auto samples = ReadShorts(path, &channels);
    SampleProcessSettingsOf().background = true;
    for (bool abort : {false, true}) {
        SCOPED_TRACE(abort);
        uint8_t* e = Entry("Bg.wav");
        // With the background setting on, the handle comes back at once and a queued job fills it
        // later. The entry is given the handle before the job runs, and the dirty bit stays off
        // until the image is complete.
        Handle h = OverviewCreate(e, false, 1);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(BackgroundJobCount(), 1u);
        EXPECT_EQ(BackgroundStatusText(BackgroundJobHead()), "Creating Overview for \"Bg.wav\"");
        OverviewSetEntry(e, h);
        if (abort) {
            // The answer is queued before the call that asks. Answer 1 ends the job, and the
            // checks after the branches then hold for both outcomes: no job is left and the
            // entry's background bit is off.
            mizar::app::AlertTestAnswers({1});
            BackgroundJobsAskForEntry(e, -1);
            EXPECT_FALSE(e[afe::kFlags] & afe::kFlagOverviewDirty) << "a partial image is never saved";
        } else {
            // Setting next_run to 0 makes the job due at once, so the test does not wait for the
            // clock. The limit of 1000 rounds turns a job that never ends into a failed check. The
            // head is looked up again each time because the finished job leaves the list.
            for (int i = 0; i < 1000 && BackgroundJobHead(); ++i) {
                BackgroundJobHead()->next_run = 0;
                BackgroundJobsRun();
            }
            EXPECT_TRUE(e[afe::kFlags] & afe::kFlagOverviewDirty);
            const Bytes image = Image(OverviewOfEntry(e));
            EXPECT_EQ(Bytes(image.begin() + 8, image.end()), ReferencePairs(samples, channels));
        }
        EXPECT_EQ(BackgroundJobCount(), 0u);
        EXPECT_FALSE(e[afe::kFlags] & afe::kFlagBackground);
    }
}

TEST_F(Overview, ClippedRecordingAlerts) {
    Sox("Clip.wav", {"0.2", "square", "100", "gain", "6"}, 1);
    Sox("Clean.wav", {"0.2", "sine", "100", "gain", "-6"}, 1);
    struct Case {
        const char* name;
        uint8_t flags;
        bool check;
        // An alert needs three things together: the 0x08 bit in the entry's flags, the check
        // argument and clipped samples. Each of the other three cases takes one of them away.
        size_t alerts;
    } cases[] = {{"Clip.wav", 0x08, true, 1},
                 {"Clip.wav", 0x08, false, 0},
                 {"Clip.wav", 0, true, 0},
                 {"Clean.wav", 0x08, true, 0}};
    for (const Case& c : cases) {
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        uint8_t* e = Entry(c.name);
        e[afe::kFlags] = c.flags;
        Handle h = OverviewCreate(e, c.check, 1);
        ASSERT_NE(h, nullptr);
        app::HandleFree(h);
        ASSERT_EQ(Alerts(), c.alerts) << c.name;
        if (c.alerts) {
            // At 100 Hz a half wave lasts about 220 samples, all at full scale, but the length
            // classes stop at 6, so 6 is the number in the text.
            EXPECT_EQ(LastAlert(),
                      "Recording file|\"Clip.wav\"|is probably clipped|(6 contiguous samples).||");
        }
    }
}

} // namespace

namespace {

TEST_F(Overview, ACopiedRecordNeverSharesTheHandle) {
    Sox("One.wav", {"0.2", "sine", "440"}, 1);
    uint8_t* e = Entry("One.wav");
    OverviewSetEntry(e, OverviewCreate(e, false, 1));
    Handle h = OverviewOfEntry(e);
    ASSERT_NE(h, nullptr);
    const Bytes image = Image(h);
    // An undo step or a duplicate copies the record with its overview word.
    Bytes copy(e, e + afe::kInitSize);
    // The copy carries the same overview word and still gets no handle, so the word alone is not
    // enough: it counts only for the record it was set on.
    EXPECT_EQ(OverviewOfEntry(copy.data()), nullptr);
    // The copy now gets an image of its own, 12 bytes for two pairs. Disposing of it must free
    // that one only and leave the first record's handle and bytes as they were.
    OverviewSetEntry(copy.data(), app::HandleAllocClear(12));
    OverviewDisposeEntry(copy.data());
    ASSERT_EQ(OverviewOfEntry(e), h);
    EXPECT_EQ(Image(h), image);
}

} // namespace
