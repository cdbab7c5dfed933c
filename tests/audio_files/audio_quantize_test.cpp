// The audio quantize's analysis: which half-waves become records, where a clipped peak stands, the
// classification steps, and the transients of a click track made by sox.
#include "audio/engine/driver_slots.h"
#include "audio/files/audio_quantize.h"
#include "sample_editor_fixture.h"

namespace pooltest {
namespace {

namespace af = mizar::audio::files;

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

} // namespace
} // namespace pooltest
