// The sample process runner over files that sox wrote: the depth handed over, identity runs that
// leave every byte alone, the passes of stereo files, ranges, stops, Escape and undo, locked
// files, the work buffer's size from free memory, and what a writing run tells the rest.
#include "audio/files/sample_process.h"

#include <sndfile.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/platform/deferred_calls.h"
#include "audio/engine/file_drivers.h"
#include "audio/files/background_jobs.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_add.h"
#include "audio/files/sample_format.h"
#include "pool_fixture.h"
#include "testsupport/testsupport.h"

namespace pooltest {
namespace {

using mizar::app::FileSpec;
using mizar::platform::le32;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// An unreadable path gives an empty vector rather than an error, so a comparison of two such
// results says nothing unless the file exists.
Bytes Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// What block functions saw.
struct Seen {
    // The runner knows the state only as a void pointer, and in a kPartial run it finds these
    // fields at the start of that memory. Moving the member down would make it write the channel
    // into something else.
    SamplePartialFields partial{}; // first, for the runs that report what they used
    int calls = 0;
    std::vector<int16_t> channels;
    std::vector<int32_t> counts, starts;
    std::vector<int32_t> depths;
    int32_t max_value = 0;
    // Zero means never stop, because calls is already 1 when it is first compared.
    int stop_at = 0;    // answer 0 on this call
    int32_t use = 0;    // with the partial option: samples used a call
    // Zero means unset, so a count of 0 cannot be reported through this field; the clamping test
    // uses -5 for the low side.
    int32_t report = 0; // with the partial option: the count reported, whatever it is
    int64_t total = 0;  // samples seen
    std::vector<int32_t> first_samples;
};

// Records each block and changes no sample, so whatever a writing run alters in the file comes
// from the runner's own reading, conversion and writing.
int16_t Identity(void* samples, int32_t count, void* state, int32_t depth) {
    auto* s = static_cast<Seen*>(state);
    ++s->calls;
    s->counts.push_back(count);
    s->starts.push_back(SampleBlockStart());
    s->depths.push_back(depth);
    s->channels.push_back(s->partial.channel);
    s->max_value = SampleMaxValue();
    // Only the first block at depth 32 is kept, since the buffer may be read as int32_t only then;
    // a block shorter than 8 gives fewer values.
    if (s->first_samples.empty() && depth == 32)
        for (int32_t i = 0; i < std::min(count, 8); ++i)
            s->first_samples.push_back(static_cast<int32_t*>(samples)[i]);
    // The last block may hold fewer samples than use, so the count is cut to the block.
    if (s->use > 0) s->partial.given = std::min(s->use, count);
    // Comes after the use line so that a forced count wins, even one that lies outside the block.
    if (s->report != 0) s->partial.given = s->report;
    // Adds what was used, not what was offered: with use at 100 and a block of 1,000 the total
    // grows by 100, and the 900 left over are counted when they are offered again.
    s->total += s->use > 0 ? std::min(s->use, count) : count;
    return s->calls == s->stop_at ? 0 : 1;
}

// Reads the buffer as 16-bit whatever depth it is told, so it may only serve runs that hand over
// 16 bits: those with kDepth16 or with no depth option, as the first depth case shows.
int16_t Negate16(void* samples, int32_t count, void* state, int32_t) {
    auto* s = static_cast<Seen*>(state);
    ++s->calls;
    for (int32_t i = 0; i < count; ++i) {
        int16_t& v = static_cast<int16_t*>(samples)[i];
        // 32768 does not fit in int16_t, so -32768 becomes 32767 instead of wrapping back to
        // itself and looking unprocessed.
        v = int16_t(v == -32768 ? 32767 : -v);
    }
    return s->calls == s->stop_at ? 0 : 1;
}

class SampleProcess : public PoolTest {
protected:
    // The tests set hooks, settings and the editor's selection in state shared by the whole
    // process and do not put them back themselves. The resets before and after each test keep one
    // test's small buffer or held Escape out of the next.
    void SetUp() override {
        PoolTest::SetUp();
        SampleProcessReset();
        BackgroundJobsReset();
        OverviewTableClear();
        mizar::audio::FileDriversReset();
        mizar::app::ResetDeferredCalls();
    }
    void TearDown() override {
        SampleProcessReset();
        BackgroundJobsReset();
        OverviewTableClear();
        mizar::audio::FileDriversReset();
        PoolTest::TearDown();
    }
    // Makes a 44,100 Hz test file and returns its path. A plain length is in seconds, so the
    // default 0.1 gives 4,410 samples per channel; a trailing s counts samples, as in "5000s". The
    // two sines give the channels of a stereo file different content, so mixed-up channels would
    // show.
    std::string Sox(const std::string& name, int bits, int channels, const std::string& length = "0.1") {
        const std::string path = dir.file(name);
        const auto r =
            mizar::test::RunChild({"sox", "-r", "44100", "-n", "-b", std::to_string(bits), "-c",
                                   std::to_string(channels), "-t", path.ends_with(".aif") ? "aiff" : "wav",
                                   path, "synth", length, "sine", "300", "sine", "700", "gain", "-1"});
        EXPECT_EQ(r.status, 0);
        return path;
    }
    // The file's entry in the pool; depths the pool refuses (8 and 32 bits) get theirs read
    // directly, as the runner serves any depth.
    uint8_t* Add(const std::string& path, uint32_t type = kTypeWave) {
        const size_t slash = path.find_last_of('/');
        const FileSpec spec{0, path.substr(0, slash + 1), path.substr(slash + 1)};
        // A negative id means the pool refused the file; the entry is then built by hand below.
        int32_t id = AudioPoolAddFile(spec, type, -1, false);
        if (id < 0) {
            std::vector<uint8_t> rec(afe::kInitSize, 0);
            AudioFileEntryInit(rec.data(), spec, type);
            mizar::app::FileRef ref = 0;
            EXPECT_EQ(mizar::app::FileOpenRead(spec, ref), 0);
            // Type detection reads through the reference held in the record, so the open file is
            // lent to it here. The field is zeroed again after the close, before the record is
            // added, so that the entry does not carry a closed reference.
            mizar::platform::put_le16(rec.data() + afe::kFileRef, uint16_t(ref));
            AudioFileDetectType(rec.data(), spec, -1);
            mizar::app::FileClose(ref);
            mizar::platform::put_le16(rec.data() + afe::kFileRef, 0);
            id = AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
        }
        EXPECT_GE(id, 0) << path;
        // Kept because removing an entry and linking partners need the id, while callers get only
        // the pointer.
        file_id = id;
        return AudioFileById(id);
    }
    // The short form for most tests: Identity as the block function, an empty title and no partner
    // state. The state goes in by address, so the caller reads its results from s afterwards.
    int16_t Run(uint8_t* e, Seen& s, uint32_t options, void* partner_state = nullptr,
                mizar::audio::files::SampleBlockFn fn = Identity) {
        return SampleProcessRunNow(e, fn, &s, partner_state, "", options, 1);
    }
    mizar::test::TempDir dir;
    int32_t file_id = -1;
};

TEST_F(SampleProcess, TheDepthHandedOverFollowsTheAcceptedBits) {
    struct Case {
        int32_t file_bits;
        uint32_t options;
        int32_t depth;
        int32_t max_value;
    };
    // With no depth option a 24-bit file is handed over as 16 bits. When several are accepted the
    // choice depends on the file: 24 and 16 together give 24 for a 24-bit file but 16 for an 8-bit
    // one. The significant-bits options leave the depth at 32 and lower only the maximum, to
    // 8388607 or 32767.
    const Case cases[] = {
        {24, 0, 16, 32767},
        {24, sp::kDepthFloat | sp::kDepth16, kFloatBits, 2147483647},
        {24, sp::kDepth32, 32, 2147483647},
        {24, sp::kDepth24 | sp::kDepth16, 24, 8388607},
        {16, sp::kDepth32, 32, 2147483647},
        {8, sp::kDepth16 | sp::kDepth24, 16, 32767},
        {32, sp::kDepth24 | sp::kDepth16, 24, 8388607},
        {16, sp::kDepth32 | sp::kSignificant24, 32, 8388607},
        {16, sp::kDepth32 | sp::kSignificant16, 32, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file_bits << " bits, options " << std::hex << c.options);
        // The depth is checked twice, as computed from the options and as the block function
        // really received it.
        EXPECT_EQ(SampleProcessDepth(c.options, c.file_bits), c.depth);
        uint8_t* e = Add(Sox("d" + std::to_string(c.file_bits) + ".wav", c.file_bits, 1, "0.01"));
        Seen s;
        ASSERT_EQ(Run(e, s, c.options | sp::kWholeFile | sp::kRead), 1);
        ASSERT_FALSE(s.depths.empty());
        EXPECT_EQ(s.depths[0], c.depth);
        EXPECT_EQ(s.max_value, c.max_value);
        // Several cases write the same name, such as d24.wav, so the old entry must go before the
        // next case adds the file again.
        AudioFileEntryRemove(AudioFileById(file_id), file_id);
    }
}

TEST_F(SampleProcess, AnIdentityFunctionLeavesEveryFileByteIdentical) {
    struct Case {
        const char* name;
        int bits, channels;
        uint32_t depth_bits;
    };
    // Each case accepts a depth that can hold the file's samples whole, so converting there and
    // back has no excuse for losing a bit. The AIFF cases add the big-endian byte order, which has
    // to be turned round both ways.
    const Case cases[] = {
        {"m8.wav", 8, 1, sp::kDepth16},   {"m16.wav", 16, 1, sp::kDepth32},
        {"m24.wav", 24, 1, sp::kDepth24}, {"m32.wav", 32, 1, sp::kDepth32 | sp::kDepth24},
        {"s16.wav", 16, 2, sp::kDepth32}, {"s24.aif", 24, 2, sp::kDepthFloat},
        {"m16.aif", 16, 1, sp::kDepth24}, {"s8.aif", 8, 2, sp::kDepth16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Sox(c.name, c.bits, c.channels);
        const Bytes before = Slurp(path);
        const bool aiff = std::string(c.name).ends_with(".aif");
        uint8_t* e = Add(path, aiff ? kTypeAiff : kTypeWave);
        Seen s;
        ASSERT_EQ(Run(e, s, c.depth_bits | sp::kWholeFile | sp::kRead | sp::kWrite), 1);
        // Compares the complete file, so a changed header or trailing chunk fails as well as a
        // changed sample.
        EXPECT_EQ(Slurp(path), before);
        if (std::string(c.name) == "m16.wav") {
            // A 16-bit file handed to a 32-bit-only function arrives left-justified.
            SF_INFO info{};
            // libsndfile reads the same samples independently of the code under test. The file is
            // mono, so 8 frames fill exactly 8 shorts.
            SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(f, nullptr);
            short first[8];
            sf_readf_short(f, first, 8);
            sf_close(f);
            ASSERT_EQ(s.first_samples.size(), 8u);
            // Left-justified means the 16 bits sit in the upper half of the 32: a sample of 3
            // arrives as 196608, and -2 as -131072.
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(s.first_samples[size_t(i)], int32_t(first[i]) * 65536);
        }
    }
}

// At 0.1 seconds the file has 4,410 frames, so both ways of running add up to 8,820 samples. Only
// the order differs: channel 1 and then channel 2, or one pass of interleaved pairs, whose blocks
// must hold an even count to keep each pair together.
TEST_F(SampleProcess, StereoFilesGetAPassPerChannelUnlessHandedAsFrames) {
    uint8_t* e = Add(Sox("st.wav", 16, 2));
    Seen s;
    // Identity leaves partial.given alone here because use and report are 0. The exact total
    // therefore also requires that an untouched count stands for the whole block.
    ASSERT_EQ(Run(e, s, sp::kWholeFile | sp::kRead | sp::kPartial), 1);
    EXPECT_EQ(s.channels.front(), 1);
    EXPECT_EQ(s.channels.back(), 2);
    EXPECT_EQ(s.total, 2 * 4410);
    Seen f;
    ASSERT_EQ(Run(e, f, sp::kWholeFile | sp::kRead | sp::kFrames), 1);
    EXPECT_EQ(f.total, 2 * 4410) << "one pass over both channels";
    for (int32_t n : f.counts)
        EXPECT_EQ(n % 2, 0);
}

// A run inside a block function: only the outermost run makes the partner's pass.
struct Nested {
    Seen outer;
    Seen inner;
    uint8_t* entry = nullptr;
    int16_t inner_result = 0;
};
// Starts a second run from inside the first block and then records the block in outer. The inner
// run gets a state of its own, so the two totals stay apart.
int16_t RunsNested(void* samples, int32_t count, void* state, int32_t depth) {
    auto* n = static_cast<Nested*>(state);
    // Identity raises outer.calls only at the end of this function, so the nested run starts once
    // per state, on its first block.
    if (n->outer.calls == 0)
        n->inner_result =
            SampleProcessRunNow(n->entry, Identity, &n->inner, nullptr, "", sp::kWholeFile | sp::kRead, 0);
    return Identity(samples, count, &n->outer, depth);
}

TEST_F(SampleProcess, ASplitPairsPartnerPassRunsOnlyForTheOutermostRun) {
    // The pair as the pool links it: left first, partners id + 4.
    Sox("Pair.wal", 16, 1);
    // Neither name ends in .aif, so both halves are written as WAV.
    Sox("Pair.war", 16, 1);
    uint8_t* l = Add(dir.file("Pair.wal"));
    const int32_t lid = file_id;
    Add(dir.file("Pair.war"));
    const int32_t rid = file_id;
    // The link is set in both directions by hand.
    mizar::platform::put_le32(AudioFileById(lid) + afe::kPartner, uint32_t(rid + 4));
    mizar::platform::put_le32(AudioFileById(rid) + afe::kPartner, uint32_t(lid + 4));
    // Looked up again after the second file was added, so the test does not depend on the earlier
    // pointer still being good.
    l = AudioFileById(lid);
    Nested n, partner;
    n.entry = l;
    // The partner's pass calls RunsNested too, with this state, and so needs an entry for its own
    // nested run.
    partner.entry = l;
    ASSERT_EQ(SampleProcessRunNow(l, RunsNested, &n, &partner, "", sp::kWholeFile | sp::kRead, 0), 1);
    EXPECT_EQ(n.inner_result, 1);
    // 4,410 is one mono file; a second pass in the nested run would not leave this total.
    EXPECT_EQ(n.inner.total, 4410) << "the nested run made one pass";
    EXPECT_EQ(n.outer.total, 4410);
    EXPECT_EQ(partner.outer.total, 4410) << "the partner's pass got the partner state";
    // Leaving the partner out makes one pass.
    Seen one;
    ASSERT_EQ(Run(l, one, sp::kWholeFile | sp::kRead | sp::kNoPartner), 1);
    EXPECT_EQ(one.total, 4410);
}

TEST_F(SampleProcess, RangesStopsAndPartialUse) {
    // A 2,000-byte buffer: blocks of 1,000 samples.
    SampleProcessHooksOf().free_memory = [] { return 34000u; };
    const std::string path = Sox("r.wav", 16, 1, "5000s");
    uint8_t* e = Add(path);
    SampleEditorState& ed = SampleEditor();
    // Without kWholeFile the run takes the editor's selection. The file has 5,000 samples, so 4500
    // to 9000 leaves 500.
    ed.selection_start = 4500;
    ed.selection_end = 9000;
    Seen cut;
    ASSERT_EQ(Run(e, cut, sp::kRead), 1);
    EXPECT_EQ(cut.total, 500) << "cut at the file's end";
    // The selection now starts right at the file's end and nothing is left after the cut. That is
    // reported as -1 and the block function is not called at all.
    ed.selection_start = 5000;
    Seen none;
    EXPECT_EQ(Run(e, none, sp::kRead), -1);
    EXPECT_EQ(none.calls, 0);
    // A function answering 0 on its third block: blocks 1 and 2 written, the rest untouched.
    const Bytes before = Slurp(path);
    Seen stop;
    // The third block is already negated in memory when the function answers 0, so this shows that
    // a refused block is not written. Without kUndo the two blocks before it stay changed, and the
    // run returns 0.
    stop.stop_at = 3;
    EXPECT_EQ(
        SampleProcessRunNow(e, Negate16, &stop, nullptr, "", sp::kWholeFile | sp::kRead | sp::kWrite, 0), 0);
    const Bytes after = Slurp(path);
    // Sample data starts behind the header, at the offset stored in the entry; the loop steps from
    // there in units of two bytes.
    const uint32_t data = le32(e + afe::kDataOffset);
    for (size_t i = data; i < before.size(); i += 2) {
        // Puts the little-endian bytes together: 0x34 followed by 0x12 gives 0x1234.
        const int16_t b = int16_t(before[i] | before[i + 1] << 8), a = int16_t(after[i] | after[i + 1] << 8);
        const size_t sample = (i - data) / 2;
        // Two blocks of 1,000 samples were written before the stop.
        if (sample < 2000)
            ASSERT_EQ(a, b == -32768 ? 32767 : -b) << sample;
        else
            ASSERT_EQ(a, b) << sample;
    }
    // Using 100 samples a call: every sample is seen once, in order.
    Seen part;
    // Each call uses 100 of the samples offered, so 5,000 samples take 50 calls, and call i must
    // start at i * 100.
    part.use = 100;
    ASSERT_EQ(Run(e, part, sp::kWholeFile | sp::kRead | sp::kPartial), 1);
    EXPECT_EQ(part.total, 5000);
    EXPECT_EQ(part.calls, 50);
    for (size_t i = 0; i < part.starts.size(); ++i)
        ASSERT_EQ(part.starts[i], int32_t(i) * 100);
}

// While a run is bracketed the help-tag line shows its title and the samples still to do, padded
// to 80 characters; the last end clears it. Without the bracket nothing shows.
TEST_F(SampleProcess, TheHelpTagLineCountsTheSamplesLeft) {
    static std::vector<std::string> lines;
    // The vector is static, so it would still hold old lines if the test ran again in the same
    // process.
    lines.clear();
    SampleProcessHooksOf().help_tag = [](const std::string& line) { lines.push_back(line); };
    SampleProcessHooksOf().free_memory = [] { return 34000u; }; // blocks of 1,000 samples
    uint8_t* e = Add(Sox("tag.wav", 16, 1, "2500s"));
    lines.clear(); // the overview's build ran as a pass of its own
    Seen s;
    ASSERT_EQ(SampleProcessRunNow(e, Identity, &s, nullptr, "Normalizing:", sp::kWholeFile | sp::kRead, 0),
              1);
    // Each line padded to 80 characters (built in place: g++ 12 misreads a resized temporary here).
    std::vector<std::string> expected;
    // The number is what remains when a block begins: 2500, then 1500 and 500 after blocks of
    // 1,000.
    for (const char* t : {"Normalizing: 2500", "Normalizing: 1500", "Normalizing: 500"}) {
        expected.emplace_back(80, ' ');
        expected.back().replace(0, std::strlen(t), t);
    }
    // The empty line is the one that clears the display at the end of the run.
    expected.emplace_back();
    EXPECT_EQ(lines, expected);
    // The bracket is counted, so a run that has ended must leave the count at zero.
    EXPECT_EQ(SampleOpDepth(), 0);
    lines.clear();
    ASSERT_EQ(
        SampleProcessRunNow(e, Identity, &s, nullptr, "", sp::kWholeFile | sp::kRead | sp::kNoBracket, 0), 1);
    EXPECT_TRUE(lines.empty());
}

// While the song plays, blocks of at most 100,000 samples and the drivers left running; else a
// writing run stops the drivers first and takes what the buffer holds.
TEST_F(SampleProcess, APlayingSongKeepsBlocksShortAndAStandingOneHasItsDriversStopped) {
    static bool playing = false;
    static int stops = 0;
    stops = 0;
    SampleProcessHooksOf().free_memory = [] { return 3000000u; }; // a 1 MiB buffer
    SampleProcessHooksOf().engine_busy = [] { return playing; };
    SampleProcessHooksOf().stop_drivers = [] { ++stops; };
    uint8_t* e = Add(Sox("busy.wav", 16, 1, "250000s"));
    struct Case {
        bool playing;
        uint32_t options;
        std::vector<int32_t> counts;
        int stops;
    };
    // A 1 MiB buffer holds 524,288 16-bit samples, so all 250,000 fit in one block when the song
    // stands. Only the playing limit splits them, into 100,000, 100,000 and 50,000. The last case
    // shows that a run that only reads has no need to stop the drivers.
    const Case cases[] = {
        {true, sp::kRead | sp::kWrite, {100000, 100000, 50000}, 0},
        {false, sp::kRead | sp::kWrite, {250000}, 1},
        {false, sp::kRead, {250000}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "playing " << c.playing << ", options " << c.options);
        playing = c.playing;
        // Cleared for each case, so that stops from adding the file or from an earlier case are
        // not counted.
        stops = 0;
        Seen s;
        ASSERT_EQ(Run(e, s, c.options | sp::kWholeFile), 1);
        EXPECT_EQ(s.counts, c.counts);
        EXPECT_EQ(stops, c.stops);
    }
}

TEST_F(SampleProcess, EscapeAbortRestoresTheUndoCopyAndTheNoQuestionOptionRunsOn) {
    SampleProcessHooksOf().free_memory = [] { return 34000u; };
    // Escape counts as held down the whole time, so the question comes as soon as the runner
    // looks.
    SampleProcessHooksOf().escape_down = [] { return true; };
    const std::string path = Sox("esc.wav", 16, 1, "5000s");
    uint8_t* e = Add(path);
    const Bytes before = Slurp(path);
    Seen s;
    mizar::app::AlertTestAnswers({1}); // Abort
    EXPECT_EQ(SampleProcessRunNow(e, Negate16, &s, nullptr, "",
                                  sp::kWholeFile | sp::kRead | sp::kWrite | sp::kUndo, 1),
              kSampleProcessAborted);
    // The first block was processed before the question, which is why the file has to be restored
    // and not merely left alone.
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(Slurp(path), before) << "the written block was put back";
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines.at(0), "Abort sample process?");
    // Escape is still held, but kNoEscape keeps the runner from asking: all five blocks of 1,000
    // run and the change stays in the file.
    Seen on;
    EXPECT_EQ(SampleProcessRunNow(e, Negate16, &on, nullptr, "",
                                  sp::kWholeFile | sp::kRead | sp::kWrite | sp::kNoEscape, 1),
              1);
    EXPECT_EQ(on.calls, 5);
    EXPECT_NE(Slurp(path), before);
}

TEST_F(SampleProcess, ARecorderOrReadOnlyFileIsNotChanged) {
    const std::string path = Sox("rec.wav", 16, 1, "0.01");
    const Bytes before = Slurp(path);
    uint8_t* e = Add(path);
    for (const bool recorder : {true, false}) {
        SCOPED_TRACE(recorder ? "recorder file" : "opened read-only");
        // Empties the log, so that exactly one alert is expected in each round.
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        mizar::app::FileRef ref = 0;
        if (recorder) {
            // Only the type in the entry is changed; the file on disk stays the same WAV. The
            // second round sets the type back, so that the refusal there can come only from the
            // read-only reference.
            mizar::platform::put_le32(e + afe::kType, kTypeDrfi);
        } else {
            mizar::platform::put_le32(e + afe::kType, kTypeWave);
            FileSpec spec;
            AudioFileGetSpec(spec, e);
            ASSERT_EQ(mizar::app::FileOpenRead(spec, ref), 0);
            // The entry now holds a reference opened for reading only, which the run has to notice
            // before it processes a block.
            mizar::platform::put_le16(e + afe::kFileRef, uint16_t(ref));
        }
        Seen s;
        EXPECT_EQ(Run(e, s, sp::kWholeFile | sp::kRead | sp::kWrite), -1);
        EXPECT_EQ(s.calls, 0);
        ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
        EXPECT_EQ(mizar::app::AlertTestLog()[0].lines.at(0), "This audio file");
        EXPECT_EQ(mizar::app::AlertTestLog()[0].lines.at(1), "can not be changed!");
        // Set only in the second round. The entry lets go of the reference before it is closed.
        if (ref) {
            mizar::platform::put_le16(e + afe::kFileRef, 0);
            mizar::app::FileClose(ref);
        }
        EXPECT_EQ(Slurp(path), before);
    }
}

// Reporting a count outside 1..block: 0 counts as one sample used (no endless loop), more than
// the block as the whole block.
TEST_F(SampleProcess, PartialCountsOutsideTheBlockAreClamped) {
    SampleProcessHooksOf().free_memory = [] { return 34000u; }; // blocks of 1,000 samples
    uint8_t* e = Add(Sox("clamp.wav", 16, 1, "2500s"));
    struct Case {
        int32_t use;
        int calls;
    };
    // The value goes into report, not use. With -5 each call moves on by one sample, so 2,500
    // samples take 2,500 calls; 1,007 is cut to the block, giving blocks of 1,000, 1,000 and 500.
    for (const Case& c : {Case{-5, 2500}, Case{1000 + 7, 3}}) {
        SCOPED_TRACE(c.use);
        Seen s;
        s.report = c.use;
        ASSERT_EQ(Run(e, s, sp::kWholeFile | sp::kRead | sp::kPartial), 1);
        EXPECT_EQ(s.calls, c.calls);
        for (size_t i = 1; i < s.starts.size(); ++i)
            ASSERT_GT(s.starts[i], s.starts[i - 1]) << "every call moves on";
    }
}

// A write that fails half-way: the blocks already written go back to the undo copy, the error is
// shown, and the run fails.
TEST_F(SampleProcess, AWriteErrorMidRunRestoresTheUndoCopy) {
    SampleProcessHooksOf().free_memory = [] { return 34000u; }; // blocks of 1,000 samples
    const std::string path = Sox("werr.wav", 16, 1, "5000s");
    const Bytes before = Slurp(path);
    uint8_t* e = Add(path);
    const uint32_t data = le32(e + afe::kDataOffset);
    SampleEditor().selection_start = 0;
    // 4,000 samples of 2 bytes make the 8,000 bytes of the undo copy, in four blocks.
    SampleEditor().selection_end = 4000;
    // Writes past the limit fail, as on a full disk: the undo copy (8,000 bytes) and three blocks
    // fit, the fourth block does not.
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // The limit applies to the position in the file, even where bytes already exist. Three blocks
    // end at data + 6000, below it; the fourth would end at data + 8000, 20 bytes beyond. Only the
    // soft limit is lowered, so it can be raised again without privileges.
    small.rlim_cur = data + 8000 - 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Seen s;
    const int16_t result =
        SampleProcessRunNow(e, Negate16, &s, nullptr, "", sp::kRead | sp::kWrite | sp::kUndo, 1);
    // Lifted before the checks, so a failed one does not leave the process limited. During the run
    // it is still in force, so the restore has to work under it as well.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_LT(result, 0);
    // An error must be distinguishable from the user's abort.
    EXPECT_NE(result, kSampleProcessAborted);
    EXPECT_EQ(s.calls, 4);
    EXPECT_EQ(Slurp(path), before) << "no half-processed range stays";
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u) << "the error is shown";
    EXPECT_FALSE(SampleUndo().taken) << "the copy is spent";
}

// A range past 2 GiB of a (sparse) 16-bit file is read and written at its own bytes.
struct FarRange {
    int32_t mismatches = 0;
    int32_t calls = 0;
};
// Checks every sample against a value computed from its position and then negates it. The values
// run from 1 to 20000 and are never 0, so a read from a hole in the sparse file, which gives
// zeros, counts as a mismatch.
int16_t SeeAndMark(void* samples, int32_t count, void* state, int32_t) {
    auto* f = static_cast<FarRange*>(state);
    ++f->calls;
    auto* v = static_cast<int16_t*>(samples);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t at = SampleBlockStart() + i;
        f->mismatches += v[i] != int16_t(at % 20000 + 1);
        v[i] = int16_t(-(at % 20000 + 1));
    }
    return 1;
}

TEST_F(SampleProcess, ARangePast2GiBIsReadAndWrittenAtItsPlace) {
    // The frame numbers fit in 32 signed bits but their byte offsets do not: 1,099,000,000 * 2 is
    // 2,198,000,000, above 2,147,483,648. At kFrom the pattern begins with 1, as 1,099,000,000 is
    // a multiple of 20,000.
    constexpr int32_t kFrames = 1'100'000'000, kFrom = 1'099'000'000, kCount = 3000;
    const std::string path = dir.file("far.wav");
    std::vector<uint8_t> header(64, 0);
    const int32_t data = AudioFileWriteHeader(header.data(), kTypeWave, kFrames, 44100, 1, 16);
    ASSERT_GT(data, 0);
    // The widening comes before the multiplication; in 32 bits the product would overflow.
    const int64_t offset = data + int64_t(kFrom) * 2, size = data + int64_t(kFrames) * 2;
    ASSERT_GT(offset, int64_t(1) << 31);
    std::vector<int16_t> before(kCount);
    for (int32_t i = 0; i < kCount; ++i)
        before[size_t(i)] = int16_t((kFrom + i) % 20000 + 1);
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(header.data(), 1, size_t(data), f), size_t(data));
        // Seeking past the end and writing there leaves a hole that reads as zeros, and the
        // truncate below extends the file to its full length in the same way. Little disk space is
        // needed where the file system supports sparse files.
        ASSERT_EQ(fseeko(f, offset, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(before.data(), 2, before.size(), f), before.size());
        std::fclose(f);
        ASSERT_EQ(truncate(path.c_str(), size), 0);
    }
    // Entered without an overview: building one would read all 2 GB.
    std::vector<uint8_t> rec(afe::kInitSize, 0);
    const FileSpec spec{0, dir.path(), "far.wav"};
    AudioFileEntryInit(rec.data(), spec, kTypeWave);
    // Opened only for the detection and closed before the record is added.
    ASSERT_EQ(AudioFileOpen(rec.data()), 0);
    ASSERT_EQ(AudioFileDetectType(rec.data(), spec, -1), 1);
    AudioFileClose(rec.data());
    ASSERT_EQ(int32_t(le32(rec.data() + afe::kFrames)), kFrames);
    const int32_t id = AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
    ASSERT_GE(id, 0);
    SampleEditor().selection_start = kFrom;
    SampleEditor().selection_end = kFrom + kCount;
    SampleProcessHooksOf().free_memory = [] { return 34000u; }; // blocks of 1,000 samples
    FarRange seen;
    ASSERT_EQ(
        SampleProcessRunNow(AudioFileById(id), SeeAndMark, &seen, nullptr, "", sp::kRead | sp::kWrite, 0), 1);
    EXPECT_EQ(seen.calls, 3);
    EXPECT_EQ(seen.mismatches, 0) << "the range was read from its own bytes";
    // One extra sample at each end of the range: the read starts 2 bytes early, and both
    // neighbours must still be 0, so a write shifted by one sample would show.
    std::vector<int16_t> after(kCount + 2);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, offset - 2, SEEK_SET), 0);
    ASSERT_EQ(std::fread(after.data(), 2, after.size(), f), after.size());
    std::fclose(f);
    EXPECT_EQ(after.front(), 0);
    EXPECT_EQ(after.back(), 0);
    for (int32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(after[size_t(i + 1)], int16_t(-before[size_t(i)])) << i;
    EXPECT_EQ(int64_t(fs::file_size(path)), size) << "nothing was written elsewhere past the end";
}

TEST_F(SampleProcess, TheWorkBufferIsSizedFromFreeMemory) {
    struct Case {
        uint32_t free;
        bool quarter;
        int32_t size;
    };
    // With 400,000 bytes free the buffer is half of that, or 87,500 when the quarter is asked for.
    // At 3,000,000 the size stops at 1 MiB, and at 31,000 there is no buffer at all.
    const Case cases[] = {
        {400000, false, 200000}, {400000, true, 87500}, {3000000, false, 1048576}, {31000, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        // The old buffer is released first, so that each size comes from this case's free memory.
        SampleWorkBuffersFree();
        SampleProcessHooksOf().free_memory = [&] { return c.free; };
        SampleWorkBufferGet(c.quarter);
        EXPECT_EQ(SampleWorkBufferSize(), c.size);
    }
    // Without a buffer the run fails and the warning comes from idle time.
    SampleWorkBuffersFree();
    mizar::app::ResetDeferredCalls();
    uint8_t* e = Add(Sox("mem.wav", 16, 1, "0.01"));
    // Cleared after the file was added, so the log shows only what the run and the deferred call
    // produce.
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({});
    Seen s;
    EXPECT_EQ(Run(e, s, sp::kWholeFile | sp::kRead), -1);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    // The run itself showed nothing; the warning waits in the deferred call until this makes it
    // run.
    mizar::app::RunDeferredCall();
    ASSERT_FALSE(mizar::app::AlertTestLog().empty());
    EXPECT_EQ(mizar::app::AlertTestLog().back().lines.at(0), "Critical memory situation!");
}

TEST_F(SampleProcess, AWritingRunRefreshesTheOverviewAndTellsTheEngineAndTheWindows) {
    static std::vector<std::pair<int32_t, int32_t>> ranges;
    static std::vector<int32_t> posted;
    ranges.clear();
    posted.clear();
    // Installed before the file is added, so a notice sent by the adding itself would also land in
    // the list and fail the test.
    mizar::audio::FileDrivers().range_changed = [](uint8_t*, int32_t first, int32_t count) {
        ranges.emplace_back(first, count);
    };
    SampleProcessHooksOf().post_message = [](int32_t message, int32_t) { posted.push_back(message); };
    uint8_t* e = Add(Sox("ov.wav", 16, 2));
    ASSERT_NE(OverviewOfEntry(e), nullptr);
    SampleEditor().selection_start = 1000;
    SampleEditor().selection_end = 3000;
    Seen s;
    // kDepth16 because Negate16 handles nothing else.
    ASSERT_EQ(SampleProcessRunNow(e, Negate16, &s, nullptr, "", sp::kRead | sp::kWrite | sp::kDepth16, 0), 1);
    mizar::app::Handle h = OverviewOfEntry(e);
    const Bytes refreshed(mizar::app::HandleData(h),
                          mizar::app::HandleData(h) + mizar::app::HandleGetSize(h));
    // An overview built anew from the changed file is the yardstick: the refreshed one must match
    // it byte for byte, both inside the selection and outside it. This handle belongs to the test,
    // which frees it.
    mizar::app::Handle fresh = OverviewCreate(e, false, 1);
    ASSERT_NE(fresh, nullptr);
    const Bytes built(mizar::app::HandleData(fresh),
                      mizar::app::HandleData(fresh) + mizar::app::HandleGetSize(fresh));
    mizar::app::HandleFree(fresh);
    EXPECT_EQ(refreshed, built);
    // Each pair is a start and a count, so 1000 to 3000 appears as 1000 and 2000. There are two of
    // them, and two messages, because the stereo file is processed in a pass per channel.
    EXPECT_EQ(ranges, (std::vector<std::pair<int32_t, int32_t>>{{1000, 2000}, {1000, 2000}}));
    EXPECT_EQ(posted, (std::vector<int32_t>{515, 515}));
}

// A plain state: a queued run keeps a byte copy of it.
struct Tally {
    int64_t total = 0;
};
int16_t CountSamples(void*, int32_t count, void* state, int32_t) {
    static_cast<Tally*>(state)->total += count;
    return 1;
}

TEST_F(SampleProcess, AReadOnlyAnalysisIsQueuedAndCompletesFromTheIdleTask) {
    uint8_t* e = Add(Sox("bg.wav", 16, 1));
    SampleProcessSettingsOf().background = true;
    static int completed = 0;
    static int64_t seen = 0;
    completed = 0;
    seen = 0;
    // The queued run adds to its own copy, so the result is taken from the state passed to the
    // completion function and not from t.
    Tally t;
    const std::string name = "Analysis";
    // Here 1 means that the job was accepted; the next checks show that it is queued and not yet
    // complete.
    ASSERT_EQ(SampleProcessRun(
                  e, CountSamples, &t, nullptr, "", sp::kWholeFile | sp::kRead | sp::kBackground, 0, sizeof t,
                  [](void* state, uint8_t*, int32_t aborted, int32_t) {
                      ++completed;
                      if (!aborted) seen = static_cast<Tally*>(state)->total;
                  },
                  name, 0),
              1);
    EXPECT_EQ(completed, 0);
    ASSERT_EQ(BackgroundJobCount(), 1u);
    // The bound makes a job that does not finish fail the checks below instead of hanging the
    // test.
    for (int i = 0; i < 1000 && BackgroundJobHead(); ++i) {
        // Makes the job due at once, so the loop need not wait for its next turn.
        BackgroundJobHead()->next_run = 0;
        BackgroundJobsRun();
    }
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(seen, 4410);
}

} // namespace
} // namespace pooltest
