// The Factory processing on files sox wrote: the time machine's length, pitch and stereo splices,
// sample rate conversion with its header and its question, the splice helpers, and the groove
// machine, energizer and silencer in place (checked by reading the files back and by sox).
#include <cmath>

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"
#include "audio/files/factory_process.h"
#include "sample_editor_fixture.h"

namespace pooltest {
namespace {

namespace af = mizar::audio::files;

// soxi -s gives the samples per channel, that is frames, so the value is the same for mono and
// stereo. A file sox cannot read gives -1, which no expected length matches.
int64_t SoxFrames(const std::string& path) {
    const auto r = mizar::test::RunChild({"soxi", "-s", path});
    return r.status == 0 ? std::stoll(r.out) : -1;
}

int64_t SoxRate(const std::string& path) {
    const auto r = mizar::test::RunChild({"soxi", "-r", path});
    return r.status == 0 ? std::stoll(r.out) : -1;
}

// sox's "Rough frequency" of one channel.
double SoxFrequency(const std::string& path, int channel) {
    // sox prints its statistics to the error stream, so a shell joins that stream to the captured
    // output. Channels count from 1.
    const auto r = mizar::test::RunChild(
        {"sh", "-c", "sox '" + path + "' -n remix " + std::to_string(channel) + " stat 2>&1"});
    const std::string& text = r.out;
    const size_t at = text.find("Rough   frequency:");
    // The label is 18 characters long, with three blanks inside; the number is parsed from behind
    // it.
    return at == std::string::npos ? -1 : std::stod(text.substr(at + 18));
}

// Adds sox-made sines and short access to the processing parameters. Those parameters are global
// and keep their values from one FactoryProcess call to the next, so SetUp resets them and a test
// that runs twice has to set just what changes.
class FactoryTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        af::FactoryParamsReset();
        mizar::audio::AudioDrivers().sample_rate = 44100;
    }
    // Dither is switched off with -D, since its noise would make the two channels of a stereo sine
    // differ and break the comparison of their splices. The gain is in dB.
    std::string Sine(const std::string& name, int channels, const std::string& seconds, int bits = 16,
                     const std::string& gain = "-3", int rate = 44100, const char* freq = "440") {
        const std::string path = dir.file(name);
        EXPECT_EQ(mizar::test::RunChild({"sox", "-D", "-r", std::to_string(rate), "-n", "-b",
                                         std::to_string(bits), "-c", std::to_string(channels), path, "synth",
                                         seconds, "sine", freq, "gain", gain})
                      .status,
                  0);
        return path;
    }
    af::FactoryParams& P() { return af::FactoryParamsOf(); }
    // The length change is in millionths and a positive value shortens: 200000 takes a fifth off,
    // -250000 adds a quarter. The source rate equals the driver rate set in SetUp, so no rate
    // change follows the stretch.
    void TimeMachine(int32_t length_change) {
        P().function = af::kFactoryTimeMachine;
        P().lengthChangePpm = length_change;
        P().sourceRate = 44100; // no transposition
        af::FactoryProcess();
    }
};

TEST_F(FactoryTest, TheProcessingIsInstalledAndProcessAndPasteReachesIt) {
    af::InstallFactoryProcessing();
    const std::string path = Sine("i.wav", 1, "1");
    Show(path);
    TimeMachine(200000);
    EXPECT_TRUE(af::FactoryRequests().empty());
    // 44100 frames less a fifth are 35280. The wide tolerance allows for splices that cannot fall
    // on an exact frame.
    EXPECT_NEAR(SoxFrames(path), 35280, 5000);
}

TEST_F(FactoryTest, TimeMachineShortensAndLengthensAStereoFileKeepingPitchAndSplices) {
    af::InstallFactoryProcessing();
    struct Case {
        int32_t ppm;
        int64_t frames;
    };
    // Ten seconds are 441000 frames: times 0.8 gives 352800, times 1.25 gives 551250.
    for (const Case c : {Case{200000, 352800}, Case{-250000, 551250}}) {
        SCOPED_TRACE(c.ppm);
        const std::string path = Sine("tm" + std::to_string(c.ppm) + ".wav", 2, "10");
        Show(path);
        TimeMachine(c.ppm);
        const int64_t frames = SoxFrames(path);
        EXPECT_NEAR(frames, c.frames, 5000);
        EXPECT_NEAR(frames, c.frames, 500) << "well inside the paste tolerance";
        EXPECT_GT(af::FactoryRunInfoOf().splices, 50);
        // Both channels were the same sine: the second replays the first's splices exactly.
        int channels = 0;
        const std::vector<int32_t> v = ReadInts(path, &channels);
        ASSERT_EQ(channels, 2);
        size_t differ = 0;
        // Samples are interleaved, left then right, so each step of two compares one frame's
        // channels. A single different splice position would show up as many unequal frames.
        for (size_t i = 0; i + 1 < v.size(); i += 2)
            differ += v[i] != v[i + 1];
        EXPECT_EQ(differ, 0u);
        // The pitch has to stay, which tells a stretch by splices from a plain change of speed.
        EXPECT_NEAR(SoxFrequency(path, 1), 440, 3);
        EXPECT_NEAR(SoxFrequency(path, 2), 440, 3);
        // Undo puts the original back.
        ASSERT_EQ(SampleEditorUndo(), 1);
        EXPECT_EQ(SoxFrames(path), 441000);
    }
}

TEST_F(FactoryTest, TranspositionStretchesThenChangesTheRateKeepingTheLength) {
    af::InstallFactoryProcessing();
    const std::string path = Sine("tr.wav", 1, "4");
    Show(path);
    // +700 cents as the window sets it: the stretch lengthens by the factor, the rate change
    // from the factor's rate back to the song's takes the length back and raises the pitch.
    const int32_t factor = int32_t(std::lround(44100 * std::pow(2.0, 700 / 1200.0)));
    P().function = af::kFactoryTimeMachine;
    P().transposeCents = P().harmonicShiftCents = 700;
    P().lengthChangePpm = -int32_t((int64_t(factor) - 44100) * 1000000 / 44100);
    P().sourceRate = factor;
    af::FactoryProcess();
    EXPECT_NEAR(SoxFrames(path), 176400, 1500);
    EXPECT_NEAR(SoxFrequency(path, 1), 440 * std::pow(2.0, 700 / 1200.0), 4);
}

TEST_F(FactoryTest, UndoOfATimeMachineRestoresTheBytes) {
    af::InstallFactoryProcessing();
    const std::string path = Sine("u.wav", 1, "2");
    const Bytes before = Slurp(path);
    Show(path);
    // 50000 frames are selected and grow by a tenth, so the whole file gains 5000.
    Select(10000, 60000);
    TimeMachine(-100000);
    EXPECT_NE(Slurp(path), before);
    EXPECT_NEAR(SoxFrames(path), 88200 + 5000, 1000);
    ASSERT_EQ(SampleEditorUndo(), 1);
    EXPECT_EQ(Slurp(path), before);
}

TEST_F(FactoryTest, SearchPercentFollowsTheLengthChange) {
    // The expected values fit p * (100 - p) / 100 for a change of p percent, whatever its sign: 20
    // * 80 / 100 = 16, with the peak of 25 at 50 percent. For 99 percent this is 0.99, and 1 is
    // expected.
    const int32_t cases[][2] = {{0, 0}, {100000, 9}, {200000, 16}, {-200000, 16}, {500000, 25}, {990000, 1}};
    for (const auto& c : cases) {
        af::FactoryParams p;
        p.lengthChangePpm = c[0];
        af::FactoryDeriveSearchPercent(p);
        EXPECT_EQ(p.searchPercent, c[1]) << c[0];
    }
}

TEST_F(FactoryTest, CompressingWithoutChangeCopiesTheBlock) {
    // The stretch writes its output to the clip files, so they must exist before the call; the
    // result is read back from there.
    ASSERT_EQ(mizar::app::ClipFilesCreate(0, false), 0);
    std::vector<int16_t> block(20000);
    // 7919 shares no factor with 60000, so no value repeats within the 20000 samples and a shift
    // by even one frame is noticed. The range -30000 to 29999 fits 16 bits.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = int16_t((i * 7919) % 60000 - 30000);
    af::FactoryParams p;
    // Equal source and target lengths leave nothing to splice, and the block is marked as the last
    // one so that it is written out completely.
    p.sourceLength = p.destFrames = 20000;
    p.consumed = 20000;
    p.lastBlock = 1;
    std::vector<int16_t> copy = block;
    ASSERT_EQ(af::TimeStretchCompress(copy.data(), 20000, &p, 16), 1);
    EXPECT_EQ(p.consumed, 20000);
    EXPECT_EQ(p.outputWritten, 20000);
    std::vector<int16_t> back(20000);
    ASSERT_EQ(mizar::app::ClipFileReadFrames(back.data(), 0, 20000, 16), 0);
    EXPECT_EQ(back, block);
}

TEST_F(FactoryTest, AWholeFileConvertsWithoutAskingAndTakesTheNewRate) {
    af::InstallFactoryProcessing();
    const std::string path = Sine("src.wav", 2, "2");
    Show(path);
    P().function = af::kFactorySampleRateConvert;
    P().sourceRate = 44100;
    P().destRate = 48000;
    af::FactoryProcess();
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    // The rate in the header must change together with the samples: 88200 frames become 96000, and
    // the pitch stays at 440 Hz just because the file is also played at 48000.
    EXPECT_EQ(SoxRate(path), 48000);
    EXPECT_NEAR(SoxFrames(path), 96000, 1);
    EXPECT_NEAR(SoxFrequency(path, 1), 440, 3);
}

TEST_F(FactoryTest, EqualRatesChangeNothingAndAPartialSelectionAsks) {
    af::InstallFactoryProcessing();
    const std::string path = Sine("part.wav", 1, "1");
    const Bytes before = Slurp(path);
    Show(path);
    P().function = af::kFactorySampleRateConvert;
    // With equal rates there is nothing to convert, and the bytes must stay as they are.
    P().sourceRate = P().destRate = 44100;
    af::FactoryProcess();
    EXPECT_EQ(Slurp(path), before);
    Select(1000, 20000);
    P().destRate = 48000;
    mizar::app::AlertTestAnswers({1}); // Abort
    af::FactoryProcess();
    EXPECT_TRUE(Alerted("recommended to convert"));
    EXPECT_TRUE(Alerted("the whole file."));
    EXPECT_EQ(Slurp(path), before);
    // Selection: the selection is converted and pasted back within the paste tolerance, at its
    // own length; the file keeps its rate.
    mizar::app::AlertTestAnswers({3});
    af::FactoryProcess();
    EXPECT_EQ(SoxRate(path), 44100);
    EXPECT_EQ(SoxFrames(path), 44100);
    EXPECT_NE(Slurp(path), before);
    // In whole numbers 19000 * 48000 / 44100 is 20680, so 20681 converted frames are written,
    // although the file's length stays at 44100.
    EXPECT_EQ(af::FactoryParamsOf().outputWritten, 19000 * 48000 / 44100 + 1);
}

TEST_F(FactoryTest, SpliceHelpers) {
    std::vector<int16_t> a(16, 100), b(16, 90);
    EXPECT_EQ(af::SingleKorrelation(a.data(), b.data(), 3), 0u);
    // Samples are compared in groups of four: of seven pairs the first four count, each differing
    // by 10, which makes 40. Three pairs form no group and give 0 without an alert, while a count
    // of 0 raises one.
    EXPECT_EQ(af::SingleKorrelation(a.data(), b.data(), 7), 40u) << "a remainder of 3 is not compared";
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    EXPECT_EQ(af::SingleKorrelation(a.data(), b.data(), 0), 0u);
    EXPECT_TRUE(Alerted("SingleKorrelation"));

    // Pulses of period 100, each a triangle 20 frames wide.
    std::vector<int16_t> pulses(2000, 0);
    // Each pulse rises from 0 to 20000 at offset 10 and falls back to 0 at offset 20.
    for (size_t i = 0; i < pulses.size(); ++i)
        pulses[i] = int16_t(std::max(0, 10 - std::abs(int(i % 100) - 10)) * 2000);
    // -100 is the one whole period between -150 and -50, so it is the shift at which the pulses
    // line up.
    EXPECT_EQ(af::FindBestSplice(nullptr, pulses.data() + 1000, 250, -150, -50), -100);

    // The incoming weight grows by a quarter per frame, from 0 to 3/4: the first frame is purely
    // outgoing, and the last is 250 - 750 = -500.
    const int16_t out[4] = {1000, 1000, 1000, 1000}, in[4] = {-1000, -1000, -1000, -1000};
    int16_t dest[4];
    af::CrossfadeLinear(dest, out, in, 4);
    EXPECT_EQ(std::vector<int16_t>(dest, dest + 4), (std::vector<int16_t>{1000, 500, 0, -500}));

    // 44100 / 100 is 441 Hz, nearest to note 69 at 440 Hz; doubling the period goes down an octave
    // to 57. A period of 1 would land far above 127, and 0 is returned for it.
    EXPECT_EQ(af::PeriodToNoteNumber(100, 44100), 69);
    EXPECT_EQ(af::PeriodToNoteNumber(200, 44100), 57);
    EXPECT_EQ(af::PeriodToNoteNumber(1000, 44100), 29);
    EXPECT_EQ(af::PeriodToNoteNumber(1, 44100), 0) << "above note 127";

    // A sine with a period of 100 frames, so the detected lag is near 100 and the note is again
    // 69.
    std::vector<int16_t> saw(3000);
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = int16_t(std::lround(12000 * std::sin(i * 2 * M_PI / 100.0)));
    af::PeriodResult r;
    ASSERT_EQ(af::DetectPeriod(saw.data(), &r, 5), 1);
    EXPECT_NEAR(r.lag, 100, 1);
    EXPECT_EQ(af::DetectPitchNote(saw.data(), 1), 69);
}

TEST_F(FactoryTest, GrooveWithoutLevelsOrSwingAndSilencerOffChangeNothing) {
    af::InstallFactoryProcessing();
    const std::string path = Sine("g.wav", 2, "3");
    const Bytes before = Slurp(path);
    Show(path);
    P().function = af::kFactoryGrooveMachine;
    af::FactoryProcess();
    EXPECT_EQ(Slurp(path), before);
    P().function = af::kFactorySilencer;
    P().silencerSensitivity = 0;
    P().silencerNoise = 0;
    af::FactoryProcess();
    EXPECT_EQ(Slurp(path), before);
}

TEST_F(FactoryTest, GrooveLevelsRaiseTheDownBeatsAndClipSafely) {
    af::InstallFactoryProcessing();
    // At -1 dB the peak is already about 29200, so raising the beats drives it past 32767.
    const std::string path = Sine("gl.wav", 1, "2", 16, "-1");
    Show(path);
    P().function = af::kFactoryGrooveMachine;
    P().downBeatLevel = 90;
    P().offBeatLevel = 0;
    af::FactoryProcess();
    EXPECT_TRUE(af::FactoryRunInfoOf().clipped);
    EXPECT_TRUE(Alerted("Clipping has been detected."));
    const std::vector<int32_t> v = ReadInts(path);
    int32_t peak = 0;
    for (int32_t x : v)
        peak = std::max(peak, std::abs(x >> 16));
    EXPECT_EQ(peak, 32767) << "limited, not wrapped";
    ASSERT_EQ(SampleEditorUndo(), 1);
}

TEST_F(FactoryTest, EnergizerGainIsExactBelowFullScaleAndLimitedAbove) {
    af::InstallFactoryProcessing();
    const std::string path = Sine("e.wav", 1, "1", 24, "-7");
    const std::vector<int32_t> before = ReadInts(path);
    Show(path);
    P().function = af::kFactoryEnergizer;
    P().energizeFactor = 50;
    af::FactoryProcess();
    const std::vector<int32_t> after = ReadInts(path);
    ASSERT_EQ(after.size(), before.size());
    size_t wrong = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        const int64_t s = before[i] >> 8;
        // The factor is a percentage added to the original: 50 means times 150 / 100. The division
        // drops the fraction towards zero, so -3 must become -4, and a rounding gain would be
        // counted as wrong.
        wrong += (after[i] >> 8) != s * 150 / 100;
    }
    EXPECT_EQ(wrong, 0u);

    const std::string loud = Sine("el.wav", 1, "1", 24, "-1");
    Show(loud);
    P().energizeFactor = 200;
    af::FactoryProcess();
    const std::vector<int32_t> pushed = ReadInts(loud);
    int64_t peak = 0;
    for (int32_t x : pushed)
        peak = std::max<int64_t>(peak, std::llabs(int64_t(x >> 8)));
    EXPECT_LE(peak, 8388607);
    // Before processing, the peak is at about 89 percent of full scale, so passing 90 percent
    // shows that the gain of three took effect.
    EXPECT_GT(peak, 8388607 * 9 / 10);
}

TEST_F(FactoryTest, SilencerRemovesAClickWithOnePassOrTwoInAutoMode) {
    af::InstallFactoryProcessing();
    std::vector<int32_t> s(44100);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int32_t(std::lround(3000 * std::sin(i * 2 * M_PI * 220 / 44100)));
    // One sample ten times the sine's height stands for the click.
    s[20000] = 30000;
    struct Case {
        uint8_t sensitivity, method;
        int passes;
        bool far_untouched;
    };
    for (const Case c : {Case{2, 4, 1, true}, Case{1, 0, 2, false}}) {
        SCOPED_TRACE(int(c.sensitivity));
        const std::string path = dir.file("click" + std::to_string(c.sensitivity) + ".wav");
        WriteWave(path, s, 16, 1, 44100);
        Show(path);
        P().function = af::kFactorySilencer;
        P().silencerSensitivity = c.sensitivity;
        P().silencerMethod = c.method;
        P().silencerNoise = 0;
        af::FactoryProcess();
        EXPECT_EQ(af::FactoryRunInfoOf().spike_passes, c.passes);
        EXPECT_GE(af::FactoryRunInfoOf().disturbances, 1);
        const std::vector<int32_t> v = ReadInts(path);
        int32_t near_click = 0;
        // The sine itself may reach 3000, so what remains around the click must stay below 6000
        // where 30000 stood before.
        for (int i = 19990; i < 20010; ++i)
            near_click = std::max(near_click, std::abs((v[size_t(i)] >> 16)));
        EXPECT_LT(near_click - 3000, 30000 / 10);
        // Far from the click one pass leaves the sine as it was.
        if (c.far_untouched) {
            EXPECT_EQ(v[5000] >> 16, s[5000]);
        }
    }
}

TEST_F(FactoryTest, SilencerSensitivityBeyondTheTableIsClamped) {
    af::InstallFactoryProcessing();
    const std::string path = Sine("s7.wav", 1, "1");
    Show(path);
    P().function = af::kFactorySilencer;
    // A sensitivity above the valid range must still give a normal run with one pass.
    P().silencerSensitivity = 7;
    af::FactoryProcess();
    EXPECT_EQ(af::FactoryRunInfoOf().spike_passes, 1);
}

} // namespace
} // namespace pooltest
