// The audio quantize's analysis: which half-waves become records, where a clipped peak stands, the
// classification steps, and the transients of a click track made by sox.
#include <cmath>

#include "audio/engine/driver_slots.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/audio_quantize.h"
#include "audio/files/factory_process.h"
#include "audio/files/time_correction.h"
#include "sample_editor_fixture.h"
#include "song/events.h"
#include "song/layout.h"

namespace pooltest {
namespace {

namespace af = mizar::audio::files;

int64_t SoxFrames(const std::string& path) {
    const auto r = mizar::test::RunChild({"soxi", "-s", path});
    return r.status == 0 ? std::stoll(r.out) : -1;
}

std::vector<af::OnsetRecord> Analyse(const std::vector<int16_t>& x) {
    af::OnsetState s;
    af::OnsetBegin(s, 0, int32_t(x.size()));
    EXPECT_TRUE(af::OnsetFeed(s, x.data(), int32_t(x.size())));
    af::OnsetFinish(s);
    return s.records;
}

TEST(AudioQuantizeAnalysis, HalfWavesFromTwoHundredFiftySixAndClippedPeaksAtTheirFirstSample) {
    // Positive half-waves of extreme 255 and 256, a negative one of -256, each ended by the next.
    const std::vector<int16_t> x = {10, 255, 3, -1, 256, 1, -256, -2, 5, 1, -5};
    const std::vector<af::OnsetRecord> r = Analyse(x);
    ASSERT_EQ(r.size(), 4u) << "header, two records, end";
    EXPECT_EQ(r[1].position, 4);
    EXPECT_EQ(r[1].peak, 256);
    EXPECT_EQ(r[2].position, 6);
    EXPECT_EQ(r[2].peak, 256) << "made positive";
    EXPECT_EQ(r[3].position, int32_t(x.size()));

    std::vector<int16_t> clip(40, 0);
    clip[0] = -300;
    for (int i = 0; i < 10; ++i)
        clip[size_t(12 + i)] = 32767;
    clip[30] = -400;
    clip[35] = 300;
    const std::vector<af::OnsetRecord> c = Analyse(clip);
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[2].position, 12);
    EXPECT_EQ(c[2].peak, 32767);
}

std::vector<af::OnsetRecord> Records(std::initializer_list<std::pair<int32_t, int16_t>> peaks, int32_t end) {
    std::vector<af::OnsetRecord> r{{0, 0, 0, 0}};
    for (const auto& [pos, peak] : peaks)
        r.push_back({0, 0, peak, pos});
    r.push_back({0, 0, 0, end});
    return r;
}

TEST(AudioQuantizeAnalysis, ClassificationSteps) {
    // Granulation 0: every peak is an onset.
    std::vector<af::OnsetRecord> r = Records({{100, 1000}, {200, 3000}, {300, 2000}}, 400);
    EXPECT_TRUE(af::OnsetClassify(r, {0, 0, 0, 0, 0, 0}, 44100, true));
    for (size_t i = 1; i + 1 < r.size(); ++i)
        EXPECT_EQ(r[i].cls, af::kOnset) << i;
    // Equal peaks with the rise check: the second is not rising.
    r = Records({{100, 2000}, {5000, 2000}}, 10000);
    af::OnsetClassify(r, {0, 0, 0, 0, 1, 0}, 44100, true);
    EXPECT_EQ(r[1].cls, af::kOnset);
    EXPECT_EQ(r[2].cls, af::kOnsetNotRising);
    // The rise check compares with the onset before, not with a lower record granulation left out.
    r = Records({{1000, 3000}, {2000, 1000}, {3000, 2500}}, 20000);
    af::OnsetClassify(r, {100, 0, 0, 0, 1, 0}, 44100, true);
    EXPECT_EQ(r[1].cls, af::kOnset);
    EXPECT_EQ(r[2].cls, af::kOnsetNotGranular);
    EXPECT_EQ(r[3].cls, af::kOnsetNotRising) << "below the onset before it";
    // Granulation 100 ms at 44.1 kHz: the greatest peak of the span, and the greatest before it
    // that stands at least a quarter of its distance from the start.
    r = Records({{1000, 500}, {2000, 9000}, {3000, 800}, {4000, 700}}, 5000);
    af::OnsetClassify(r, {100, 0, 0, 0, 0, 0}, 44100, true);
    EXPECT_EQ(r[1].cls, af::kOnset);
    EXPECT_EQ(r[2].cls, af::kOnset);
    EXPECT_EQ(r[3].cls, af::kOnsetNotGranular);
    EXPECT_EQ(r[4].cls, af::kOnsetNotGranular);
    // Attack range: a lower onset 1 ms before a higher one is its attack, and the distance says so.
    r = Records({{1000, 3000}, {1040, 9000}, {9000, 5000}}, 20000);
    af::OnsetClassify(r, {0, 2, 0, 0, 0, 0}, 44100, true);
    EXPECT_EQ(r[1].cls, af::kOnsetAttackPart);
    EXPECT_EQ(r[2].cls, af::kOnset);
    EXPECT_EQ(r[2].attack, 1);
    // Velocity threshold: below 2 x 256.
    r = Records({{1000, 511}, {9000, 512}}, 20000);
    af::OnsetClassify(r, {0, 0, 0, 2, 0, 0}, 44100, true);
    EXPECT_EQ(r[1].cls, af::kOnsetQuiet);
    EXPECT_EQ(r[2].cls, af::kOnset);
}

TEST(AudioQuantizeAnalysis, AnAlternatingRunOfPeaksSplitsWithoutDeepRecursion) {
    // Peaks falling steadily make the split one-sided: the depth limit ends it, no stack overflow.
    std::vector<af::OnsetRecord> r{{0, 0, 0, 0}};
    for (int i = 0; i < 5000; ++i)
        r.push_back({0, 0, int16_t(30000 - i * 5), 100 * (i + 1)});
    r.push_back({0, 0, 0, 100 * 5001});
    EXPECT_FALSE(af::OnsetClassify(r, {1, 0, 0, 0, 0, 0}, 44100, true)) << "difficult";
}

class AudioQuantizeFileTest : public SampleEditorTest {};

// aubio's onset detector on the same sox-made click track: the same clicks, none between them.
TEST_F(AudioQuantizeFileTest, TheTransientsOfAClickTrackAgreeWithAubioonset) {
    if (mizar::test::RunChild({"sh", "-c", "command -v aubioonset"}).status != 0)
        GTEST_SKIP() << "no aubioonset";
    mizar::audio::AudioDrivers().sample_rate = 44100;
    const std::string path = dir.file("square.wav");
    // 120 BPM: a 20 ms square click every half second, from a quarter second on.
    ASSERT_EQ(
        mizar::test::RunChild({"sox",  "-D",    "-r",   "44100",  "-n",     "-b",   "16",  "-c",  "1",
                               path,   "synth", "0.02", "square", "1000",   "fade", "t",   "0",   "0.02",
                               "0.02", "pad",   "0",    "0.48",   "repeat", "7",    "pad", "0.25"})
            .status,
        0);
    const auto peer = mizar::test::RunChild({"aubioonset", "-i", path});
    ASSERT_EQ(peer.status, 0);
    std::vector<double> theirs;
    for (size_t at = 0; at < peer.out.size();) {
        const size_t end = peer.out.find('\n', at);
        const std::string line = peer.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty()) theirs.push_back(std::stod(line));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    ASSERT_EQ(theirs.size(), 8u) << peer.out;
    int channels = 0;
    const std::vector<int32_t> v = ReadInts(path, &channels);
    std::vector<int16_t> x(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        x[i] = int16_t(v[i] >> 16);
    std::vector<af::TransientRecord> t(100);
    const af::QuantizePreset drums_mid = af::QuantizePresetAt(1);
    const int32_t n = af::AudioFindTransients(x.data(), int32_t(x.size()), t.data(), 100, &drums_mid);
    ASSERT_EQ(n, 8) << "one per click, none between";
    for (int32_t i = 0; i < n; ++i)
        EXPECT_NEAR(t[size_t(i)].position / 44100.0, theirs[size_t(i)], 0.010) << "click " << i;
}

TEST_F(AudioQuantizeFileTest, AClickTrackGivesOneTransientPerClick) {
    mizar::audio::AudioDrivers().sample_rate = 44100;
    const std::string path = dir.file("clicks.wav");
    // 120 BPM: a 5 ms click fading out linearly every 0.5 s, eight of them.
    ASSERT_EQ(mizar::test::RunChild({"sox", "-D",    "-r",    "44100", "-n",   "-b",    "16",     "-c",
                                     "1",   path,    "synth", "0.005", "sine", "2000",  "fade",   "t",
                                     "0",   "0.005", "0.005", "pad",   "0",    "0.495", "repeat", "7"})
                  .status,
              0);
    int channels = 0;
    const std::vector<int32_t> v = ReadInts(path, &channels);
    std::vector<int16_t> x(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        x[i] = int16_t(v[i] >> 16);
    std::vector<af::TransientRecord> t(100);
    const af::QuantizePreset drums_mid = af::QuantizePresetAt(1);
    const int32_t n = af::AudioFindTransients(x.data(), int32_t(x.size()), t.data(), 100, &drums_mid);
    ASSERT_EQ(n, 8);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_NEAR(t[size_t(i)].position, i * 22050, 441) << i;
    // The capacity bounds the output.
    EXPECT_EQ(af::AudioFindTransients(x.data(), int32_t(x.size()), t.data(), 3, &drums_mid), 3);
    EXPECT_EQ(af::HalfWaveRest(0, x.data(), int32_t(x.size())), 11)
        << "eleven samples behind the first (zero counts as positive)";
}

// Click tracks made by sox: a 5 ms 2 kHz click fading out, every half second (120 BPM at bar 1),
// the first `lead` seconds in.
class AudioQuantizeEngineTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        mizar::audio::AudioDrivers().sample_rate = 44100;
        mizar::audio::SampleTickScaleSetRate(44100);
        af::AudioQuantizeReset();
        af::AudioQuantizeOf().hooks = {};
        af::AudioQuantizeSettingsOf() = af::AudioQuantizeSettings{};
        af::FactoryParamsReset();
    }
    void TearDown() override {
        af::AudioQuantizeReset();
        SampleEditorTest::TearDown();
    }
    std::string Clicks(const std::string& name, const std::string& lead, int channels = 1, int count = 8) {
        const std::string path = dir.file(name);
        const std::string rest = std::to_string(0.5 - 0.005);
        EXPECT_EQ(mizar::test::RunChild({"sox",   "-D",     "-r",
                                         "44100", "-n",     "-b",
                                         "16",    "-c",     std::to_string(channels),
                                         path,    "synth",  "0.005",
                                         "sine",  "2000",   "fade",
                                         "t",     "0",      "0.005",
                                         "0.005", "pad",    "0",
                                         rest,    "repeat", std::to_string(count - 1),
                                         "pad",   lead})
                      .status,
                  0);
        return path;
    }
    std::vector<int16_t> Mono16(const std::string& path, int channel = 0) {
        int channels = 1;
        const std::vector<int32_t> v = ReadInts(path, &channels);
        std::vector<int16_t> x;
        for (size_t i = size_t(channel); i < v.size(); i += size_t(channels))
            x.push_back(int16_t(v[i] >> 16));
        return x;
    }
    std::vector<int32_t> Onsets(const std::vector<int16_t>& x,
                                af::QuantizePreset preset = af::QuantizePresetAt(1)) {
        std::vector<af::TransientRecord> t(100);
        const int32_t n = af::AudioFindTransients(x.data(), int32_t(x.size()), t.data(), 100, &preset);
        std::vector<int32_t> at;
        for (int32_t i = 0; i < n; ++i)
            at.push_back(t[size_t(i)].position);
        return at;
    }
};

TEST_F(AudioQuantizeEngineTest, QuantizeEngineMovesLateClicksOntoTheSixteenthGridAndUndoRestores) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        // Clicks 30 ms behind beats 2 to 9 of bar 1 at 120 BPM.
        const std::string path = Clicks("late" + std::to_string(channels) + ".wav", "0.53", channels);
        const Bytes before = Slurp(path);
        const std::vector<int32_t> original = Onsets(Mono16(path));
        ASSERT_EQ(original.size(), 8u);
        Show(path);
        af::AudioQuantizeSettingsOf().preset = 1; // Drums Mid
        af::AudioQuantizeSettingsOf().quantize = -6;
        ASSERT_EQ(af::AudioQuantizeStart(af::kQuantizeEngine), 1);
        EXPECT_TRUE(SampleEditorSessionOf().quantize_running);
        const std::vector<af::QuantizeMove> moves = af::AudioQuantizeBuildMoves();
        ASSERT_EQ(moves.size(), 10u) << "eight moves and the two end records";
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(moves[i].target, int32_t(22050 * (i + 1))) << i;
        const int32_t frames = int32_t(SoxFrames(path));
        ASSERT_EQ(af::AudioQuantizeProcess(), 1);
        EXPECT_EQ(SoxFrames(path), frames) << "the selection keeps its length";
        for (int ch = 0; ch < channels; ++ch) {
            const std::vector<int32_t> moved = Onsets(Mono16(path, ch));
            ASSERT_EQ(moved.size(), 8u);
            // Each click sits where the original's onset stood, 1,323 frames (30 ms) earlier.
            for (size_t i = 0; i < 8; ++i)
                EXPECT_NEAR(moved[i], original[i] - 1323, 88) << "within 2 ms, click " << i;
        }
        EXPECT_TRUE(af::AudioQuantizeOf().processed);
        ASSERT_EQ(SampleEditorUndo(), 1);
        EXPECT_EQ(Slurp(path), before);
        af::AudioQuantizeEnd();
        EXPECT_FALSE(SampleEditorSessionOf().quantize_running);
    }
}

TEST_F(AudioQuantizeEngineTest, NothingStartsWithoutOnsetsOrPastTheFileAndTheRangeLimitsMoves) {
    int dialogs = 0;
    af::AudioQuantizeOf().hooks.open_dialog = [&](int32_t) { return ++dialogs > 0; };
    const std::string quiet = dir.file("quiet.wav");
    ASSERT_EQ(mizar::test::RunChild({"sox", "-D", "-r", "44100", "-n", "-b", "16", "-c", "1", quiet, "synth",
                                     "1", "sine", "300", "gain", "-60"})
                  .status,
              0);
    uint8_t* e = Show(quiet);
    EXPECT_EQ(af::AudioQuantizeStart(af::kQuantizeEngine), 0) << "no half-wave reaches 256";
    const std::string path = Clicks("range.wav", "0.53");
    e = Show(path);
    const int32_t frames = SampleEditorFrames(e);
    Select(frames, frames + 100);
    EXPECT_EQ(af::AudioQuantizeStart(af::kQuantizeEngine), 0) << "the selection starts at the end";
    EXPECT_EQ(dialogs, 0);
    Select(0, frames);
    // 20 ms of range: the clicks 30 ms late stay where they are.
    af::AudioQuantizeSettingsOf().max_range = 20;
    ASSERT_EQ(af::AudioQuantizeStart(af::kQuantizeEngine), 1);
    EXPECT_EQ(dialogs, 1);
    for (const af::QuantizeMove& m : af::AudioQuantizeBuildMoves())
        EXPECT_EQ(m.target, m.source);
    af::AudioQuantizeSettingsOf().max_range = 100;
    af::AudioQuantizeClassify(false);
    EXPECT_EQ(af::AudioQuantizeBuildMoves()[0].target, 22050);
}

TEST_F(AudioQuantizeEngineTest, ASecondProcessAsksToUndoFirst) {
    const std::string path = Clicks("again.wav", "0.53");
    const Bytes before = Slurp(path);
    Show(path);
    ASSERT_EQ(af::AudioQuantizeStart(af::kQuantizeEngine), 1);
    ASSERT_EQ(af::AudioQuantizeProcess(), 1);
    mizar::app::AlertTestAnswers({1}); // "Undo"
    EXPECT_EQ(af::AudioQuantizeProcess(), 0);
    EXPECT_TRUE(Alerted("Undo to previous state"));
    EXPECT_EQ(Slurp(path), before);
    EXPECT_FALSE(af::AudioQuantizeOf().processed);
}

TEST_F(AudioQuantizeEngineTest, RenderCopiesStraightWhereTargetsAreSourcesAndSkipsCloseSlices) {
    const std::string path = Clicks("same.wav", "0.53", 2);
    const Bytes before = Slurp(path);
    uint8_t* e = Show(path);
    const int32_t frames = SampleEditorFrames(e);
    af::AudioQuantizeState& q = af::AudioQuantizeOf();
    // Nothing to render: an empty list, another file.
    EXPECT_EQ(af::RenderTimeCorrection(), 0);
    q.file_id = SampleEditorSessionOf().file_id;
    q.moves = {{23373, 0, 0, 23373}, {23373, 0, 0, 23000}, {frames, 0, 0, frames}, {-1, 0, 0, -1}};
    EXPECT_EQ(af::RenderTimeCorrection(), 1);
    EXPECT_EQ(Slurp(path), before) << "a straight copy; the slice with no segment before it is skipped";
    // A segment that would need more than the 60,000-frame buffer stops the splicing there; the
    // rest follows unchanged and the selection keeps its length.
    q.moves = {{150000, 0, 0, 1000}, {frames, 0, 0, frames}, {-1, 0, 0, -1}};
    EXPECT_EQ(af::RenderTimeCorrection(), 1);
    EXPECT_TRUE(af::SpliceRenderOf().stopFlags & af::splice_stop::kTooLong);
    EXPECT_EQ(SoxFrames(path), frames);
    q.file_id = SampleEditorSessionOf().file_id + 4;
    EXPECT_EQ(af::RenderTimeCorrection(), 0);
}

TEST_F(AudioQuantizeEngineTest, AudioToScoreMakesASequenceWithOneNotePerClick) {
    const std::string path = Clicks("score.wav", "0.5");
    Show(path);
    int32_t opened = -1;
    af::AudioQuantizeOf().hooks.open_score = [&](int32_t n) { opened = n; };
    ASSERT_EQ(af::AudioQuantizeStart(af::kQuantizeScore), 1);
    ASSERT_EQ(af::AudioQuantizeProcess(), 1);
    const int32_t n = af::AudioQuantizeOf().last_sequence;
    ASSERT_GT(n, 0);
    EXPECT_EQ(opened, n);
    EXPECT_FALSE(af::AudioQuantizeOf().active) << "the state ends with the conversion";
    namespace sg = mizar::song;
    std::vector<int32_t> at;
    const sg::Addr list = sg::EventsOfObject(sg::kTableSequences, n);
    for (sg::Addr ev = sg::FirstEventAt(list); !sg::EventListEndsAt(ev); ev = sg::NextEvent(ev)) {
        const uint32_t word = mizar::platform::le32(song->ptr(ev));
        if ((word & 0xF0) == 0x90) at.push_back(int32_t(word >> 8));
    }
    ASSERT_EQ(at.size(), 8u);
    // A click every beat, 960 ticks apart: the sequence starts with the selection at bar 1, the
    // first click half a second (a beat) in.
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_NEAR(at[i], 38400 + 960 * int32_t(i + 1), 12) << i;
}

TEST_F(AudioQuantizeEngineTest, TheTimeMachineKeepsClicksWhole) {
    af::InstallFactoryProcessing();
    // Bursts of 20 ms (a fading 1.5 kHz tone) every half second over a steady 220 Hz tone: splices
    // anywhere would cut into the bursts.
    const std::string path = dir.file("bursts.wav");
    std::vector<int32_t> v(44100 * 4);
    for (size_t i = 0; i < v.size(); ++i) {
        const size_t in_beat = (i + 11025) % 22050;
        const double tone = std::sin(double(in_beat) * 2 * M_PI * 1500 / 44100);
        const double burst = in_beat < 882 ? tone * 24000.0 * (1.0 - double(in_beat) / 882.0) : 0;
        v[i] = int32_t(burst + 3000.0 * std::sin(double(i) * 2 * M_PI * 220 / 44100));
    }
    WriteWave(path, v, 16, 1, 44100);
    const std::vector<int16_t> x = Mono16(path);
    Show(path);
    af::FactoryParams& p = af::FactoryParamsOf();
    p.function = af::kFactoryTimeMachine;
    p.lengthChangePpm = -250000;
    p.sourceRate = 44100;
    af::FactoryProcess();
    const std::vector<int16_t> y = Mono16(path);
    EXPECT_NEAR(double(y.size()), x.size() * 1.25, 5000);
    // The bursts alone: a velocity threshold above the tone, a release that stays in the decay.
    const af::QuantizePreset bursts = {100, 20, 50, 40, 1, 4};
    const std::vector<int32_t> a = Onsets(x, bursts), b = Onsets(y, bursts);
    ASSERT_EQ(a.size(), 8u);
    ASSERT_EQ(b.size(), 8u);
    // Every burst comes through sample for sample: no splice cuts into an attack.
    for (size_t i = 0; i < 8; ++i) {
        int32_t worst = 0;
        for (int32_t k = 0; k < 800; ++k)
            worst = std::max(worst, std::abs(int32_t(x[size_t(a[i] + k)]) - y[size_t(b[i] + k)]));
        EXPECT_LE(worst, 1) << "burst " << i;
    }
}

} // namespace
} // namespace pooltest
