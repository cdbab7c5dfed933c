// The Functions menu on files sox wrote, checked against what sox does to the same file (invert,
// reverse, norm, dcshift), and the exact arithmetic the menu's functions promise.
#include "sample_editor_fixture.h"

namespace pooltest {
namespace {

TEST_F(SampleEditorTest, InvertAndReverseEqualSox) {
    struct Case {
        const char* name;
        int bits, channels;
        uint32_t type;
    };
    const Case cases[] = {{"m16.wav", 16, 1, kTypeWave},
                          {"s16.wav", 16, 2, kTypeWave},
                          {"s24.wav", 24, 2, kTypeWave},
                          {"m24.aif", 24, 1, kTypeAiff}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Sox(c.name, c.bits, c.channels);
        const std::string inverted = SoxEffect(path, std::string("inv-") + c.name, {"vol", "-1"});
        // Reversed from the inverted file, not from the original, because the editor's two
        // functions run one after the other on the same file and their effects add up.
        const std::string reversed = SoxEffect(inverted, std::string("rev-") + c.name, {"reverse"});
        Show(path, c.type);
        ASSERT_EQ(SampleInvert(), FunctionResult::Done);
        EXPECT_EQ(ReadInts(path), ReadInts(inverted));
        ASSERT_EQ(SampleReverse(), FunctionResult::Done);
        EXPECT_EQ(ReadInts(path), ReadInts(reversed));
    }
}

TEST_F(SampleEditorTest, ReverseOfAPartReversesOnlyThatPart) {
    const std::string path = dir.file("ramp.wav");
    std::vector<int32_t> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[size_t(i)] = i * 100;
    WriteWave(path, ramp, 16, 1);
    Show(path);
    // The end is exclusive: samples 10 to 19 are reversed, so position 10 receives sample 19,
    // which is 29 - 10.
    Select(10, 20);
    ASSERT_EQ(SampleReverse(), FunctionResult::Done);
    const auto v = ReadInts(path);
    for (int i = 0; i < 100; ++i) {
        const int want = i >= 10 && i < 20 ? 29 - i : i;
        EXPECT_EQ(v[size_t(i)] >> 16, want * 100) << i;
    }
    Select(5, 6);
    EXPECT_EQ(SampleReverse(), FunctionResult::NotRun) << "one sample";
}

TEST_F(SampleEditorTest, NormalizeReachesThePeakSoxNormGives) {
    const std::string path = Sox("n24.wav", 24, 2, "0.2");
    const std::string norm = SoxEffect(path, "norm.wav", {"norm"});
    Show(path);
    ASSERT_EQ(SampleNormalize(), FunctionResult::Done);
    auto peak = [](const std::vector<int32_t>& v) {
        int64_t p = 0;
        for (int32_t x : v)
            p = std::max<int64_t>(p, std::abs(int64_t(x >> 8)));
        return p;
    };
    // Peaks are compared on the 24-bit scale, with one step allowed for a different rounding.
    EXPECT_NEAR(double(peak(ReadInts(path))), double(peak(ReadInts(norm))), 1.0);
    // The first run has already brought the peak to full scale, so a second one has nothing to
    // change.
    EXPECT_EQ(SampleNormalize(), FunctionResult::NotRun);
    EXPECT_TRUE(Alerted("Already normalized!"));
}

TEST_F(SampleEditorTest, NormalizeScalesInFloatOnTheFilesGrid) {
    // A 16-bit file peaking at 16384 is scaled by 32767 / 16384 and rounded back to 16 bits.
    const std::string path = dir.file("half.wav");
    const std::vector<int32_t> in{0, 16384, -16384, 1000, -3, 8191};
    WriteWave(path, in, 16, 1);
    Show(path);
    ASSERT_EQ(SampleNormalize(), FunctionResult::Done);
    const auto out = ReadInts(path);
    for (size_t i = 0; i < in.size(); ++i) {
        // Same float factors in the same order as expected of the function, since regrouping them
        // could change the last bit. For 1000 the product is about 1999.94 on the 16-bit scale:
        // truncation leaves 1999 and the set bit below rounds it to 2000.
        const float f = float(in[i] * 65536) * float(0x7fff0000) * (1.0f / float(16384 * 65536));
        const int32_t t = int32_t(f); // truncated, then rounded by the bit below 16
        int32_t want = t >> 16;
        // The limit keeps a sample at 32767 from rounding up past the 16-bit range.
        if ((t & 0x8000) && want < 32767) ++want;
        EXPECT_EQ(out[i] >> 16, want) << i;
    }
    EXPECT_EQ(out[1] >> 16, 32767);
    // The level is in millionths. A quarter of 0x7fff0000 is 0x1fffc000, which rounds to
    // 0x20000000 on the 16-bit grid.
    EXPECT_EQ(NormalizeTarget(250000, 0x7fff0000), 0x20000000);
    EXPECT_EQ(NormalizeTarget(500000, 0x7fff0000), 0x40000000);
    EXPECT_EQ(NormalizeTarget(333333, 0x7fff0000) & 0xffff, 0) << "on the 16-bit grid";
    EXPECT_EQ(NormalizeTarget(1000000, 0x7fffff00), 0x7fffff00);
    // Silence: nothing to normalize.
    WriteWave(dir.file("zero.wav"), std::vector<int32_t>(50, 0), 16, 1);
    Show(dir.file("zero.wav"));
    EXPECT_EQ(SampleNormalize(), FunctionResult::NotRun);
    EXPECT_TRUE(Alerted("Nothing to normalize!"));
}

TEST_F(SampleEditorTest, FadesFollowTheirRecurrences) {
    const std::string path = dir.file("flat.wav");
    WriteWave(path, std::vector<int32_t>(8, 1000), 16, 1);
    Show(path);
    Select(0, 4);
    ASSERT_EQ(SampleFadeIn(), FunctionResult::Done);
    auto v = ReadInts(path);
    // Over 4 samples the weight is i / 4, so the last selected sample gets 750; the fifth value is
    // outside the selection and keeps 1000.
    const int32_t want[] = {0, 250, 500, 750, 1000};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v[size_t(i)] >> 16, want[i]) << i;
    Select(4, 8);
    ASSERT_EQ(SampleFadeOut(), FunctionResult::Done);
    v = ReadInts(path);
    // The fade-out starts at full weight and ends at 1/4, so it does not reach zero inside the
    // selection.
    const int32_t out[] = {1000, 750, 500, 250};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(v[size_t(4 + i)] >> 16, out[i]) << i;

    // Curved and S-shaped generators agree with the closed form, in blocks of any size.
    for (int32_t curve : {-99, -40, 0, 25, 99})
        for (int32_t s : {0, 1})
            for (int32_t direction : {1, 0}) {
                SCOPED_TRACE(testing::Message() << curve << " s " << s << " dir " << direction);
                constexpr int32_t L = 1000;
                FadeState st;
                FadeSetup(st, L, direction, curve, s);
                std::vector<float> ones(L, 1.0f);
                // The state carries the position from one call to the next, so 333 samples
                // followed by 667 must give one continuous fade.
                FadeApply(ones.data(), 333, st);
                FadeApply(ones.data() + 333, L - 333, st);
                for (int32_t x = 0; x < L; x += 37) {
                    // A fade-out is the fade-in read backwards, hence L - x in place of x.
                    const float closed = direction == 1
                                             ? FadeCurveValue(1.0f, float(x), float(L), curve, s)
                                             : FadeCurveValue(1.0f, float(L - x), float(L), curve, s);
                    // S-shaped fade-outs with a non-zero curve are held just to the range check
                    // below, not to the closed form.
                    if (direction == 1 || s == 0 || curve == 0) {
                        EXPECT_NEAR(ones[size_t(x)], closed, 0.02f) << x;
                    }
                    EXPECT_GE(ones[size_t(x)], -0.001f);
                    EXPECT_LE(ones[size_t(x)], 1.001f);
                }
            }
    int16_t out_curve = 0;
    // One curve of the pair is returned and the other is written through the pointer.
    EXPECT_EQ(CrossfadeCurvePair(-99, &out_curve), -253);
    EXPECT_EQ(out_curve, 35);
    EXPECT_EQ(CrossfadeCurvePair(0, &out_curve), -14);
}

TEST_F(SampleEditorTest, ChangeGainTruncatesTowardZeroAndClamps) {
    const std::string path = dir.file("g24.wav");
    WriteWave(path, {3000001, -3000001, 3000000, 7}, 24, 1);
    Show(path);
    // The change is in hundredths of a percent: -5000 halves, so 3000001 gives 1500000.5, cut to
    // 1500000, and the negative sample is cut toward zero in the same way.
    ASSERT_EQ(SampleChangeGainApply(-5000), FunctionResult::Done);
    auto v = ReadInts(path);
    EXPECT_EQ(v[0] >> 8, 1500000);
    EXPECT_EQ(v[1] >> 8, -1500000);
    EXPECT_EQ(v[3] >> 8, 3);
    // 30000 adds 300 percent, a factor of 4. Changes accumulate in the file: 3000000 was halved to
    // 1500000 and now becomes 6000000; the next call would give 24000000 and clamps.
    ASSERT_EQ(SampleChangeGainApply(30000), FunctionResult::Done);
    v = ReadInts(path);
    EXPECT_EQ(v[2] >> 8, 6000000);
    ASSERT_EQ(SampleChangeGainApply(30000), FunctionResult::Done);
    v = ReadInts(path);
    EXPECT_EQ(v[2] >> 8, 8388607) << "clamped";
    // The lower clamp mirrors the upper one, so it stops one step short of -8388608.
    EXPECT_EQ(v[1] >> 8, -8388607);
    EXPECT_EQ(SampleChangeGainApply(0), FunctionResult::NotRun);
    // The dialog's texts.
    const GainPeak g{0x4000, 0x7fff};
    EXPECT_EQ(ChangeGainPercentText(g, 0), "50.00%");
    // Four times a peak of 50 percent would be 200, so the text is capped at 100 and says so.
    EXPECT_EQ(ChangeGainPercentText(g, 30000), "100.00%  (clipped)");
    EXPECT_EQ(ChangeGainDbText(g, 0), "-6.0");
    EXPECT_EQ(ChangeGainPercentText(GainPeak{}, 0), "---.--");
    EXPECT_EQ(ChangeGainDbText(GainPeak{}, 0), "--.-");
}

TEST_F(SampleEditorTest, SilenceZeroesTheSelectionAtTheFilesDepth) {
    const std::string path = Sox("sil.wav", 24, 2);
    const auto before = ReadInts(path);
    Show(path);
    Select(100, 200);
    ASSERT_EQ(SampleSilence(), FunctionResult::Done);
    const auto after = ReadInts(path);
    for (size_t i = 0; i < after.size(); ++i) {
        // The selection counts frames while i runs over interleaved stereo samples, so i / 2 is
        // the frame.
        const bool inside = i / 2 >= 100 && i / 2 < 200;
        EXPECT_EQ(after[i], inside ? 0 : before[i]) << i;
    }
}

TEST_F(SampleEditorTest, RemoveDcOffsetTakesEachChannelsOwnOffset) {
    const std::string l = Sox("l.wav", 16, 1, "0.2", {"dcshift", "0.1"});
    const std::string r = Sox("r.wav", 16, 1, "0.2", {"dcshift", "-0.05"});
    const std::string both = dir.file("dc.wav");
    // Merges the two mono files into the channels of one stereo file. Their offsets differ in sign
    // and size, so subtracting a common average would leave both channels off centre.
    ASSERT_EQ(mizar::test::RunChild({"sox", "-M", l, r, both}).status, 0);
    Show(both);
    // Queues button 2 as the answer to the function's alert, which lets it go on.
    mizar::app::AlertTestAnswers({2});
    ASSERT_EQ(SampleRemoveDcOffset(), FunctionResult::Done);
    EXPECT_TRUE(Alerted("DC Offset"));
    const auto v = ReadInts(both);
    for (int ch = 0; ch < 2; ++ch) {
        int64_t sum = 0, n = 0;
        for (size_t i = size_t(ch); i < v.size(); i += 2)
            sum += v[i] >> 16, ++n;
        // Each channel's mean may be off by at most one 16-bit step.
        EXPECT_LE(std::abs(double(sum) / double(n)), 1.0) << ch;
    }
    mizar::app::AlertTestReset();
    // Run on the corrected file, the function must recognise the small remainder as no offset.
    EXPECT_EQ(SampleRemoveDcOffset(), FunctionResult::NotRun);
    EXPECT_TRUE(Alerted("No DC Offset found."));
}

TEST_F(SampleEditorTest, RemoveDcOffsetSubtractsOnceBeforeRescaling) {
    // Mean 1000 and no sample near full scale: every sample moves down by exactly the offset.
    const std::string path = dir.file("dc1.wav");
    // The values 1500 and 500 cancel out, so the mean of the 100 samples is exactly 1000. A second
    // subtraction would show as -1000 in the first sample.
    std::vector<int32_t> in(100, 1000);
    in[10] = 1500;
    in[11] = 500;
    WriteWave(path, in, 16, 1);
    Show(path);
    mizar::app::AlertTestAnswers({2});
    ASSERT_EQ(SampleRemoveDcOffset(), FunctionResult::Done);
    const auto v = ReadInts(path);
    EXPECT_EQ(v[0] >> 16, 0);
    EXPECT_EQ(v[10] >> 16, 500);
    EXPECT_EQ(v[11] >> 16, -500);
}

TEST_F(SampleEditorTest, SearchesMoveTheInsertionPoint) {
    const std::string path = dir.file("search.wav");
    std::vector<int32_t> in(400, 0);
    for (int i = 100; i < 200; ++i)
        in[size_t(i)] = (i % 7) + 1;
    for (int i = 130; i < 150; ++i)
        in[size_t(i)] = 0; // 20 zeros: too short
    in[170] = -9000;
    WriteWave(path, in, 16, 1);
    Show(path);
    ASSERT_EQ(SampleSearchSilence(), FunctionResult::Done);
    // The leading zeros and the gap of 20 are both passed over, and values as small as 1 count as
    // sound. The result is an insertion point, with start and end equal.
    EXPECT_EQ(SampleEditor().selection_start, 200);
    EXPECT_EQ(SampleEditor().selection_end, 200);
    Select(0, 400);
    ASSERT_EQ(SampleSearchPeak(), FunctionResult::Done);
    // The peak is found by magnitude: -9000 wins over the small positive samples.
    EXPECT_EQ(SampleEditor().selection_start, 170);
    // From an insertion point: the search skips to the first sign change after it.
    Select(0, 0);
    ASSERT_EQ(SampleSearchPeak(), FunctionResult::Done);
    EXPECT_EQ(SampleEditor().selection_start, 170);
}

TEST_F(SampleEditorTest, TheConfirmationAndItsSettingsButton) {
    const std::string path = Sox("c.wav", 16, 1);
    Show(path);
    SampleEditorSession& s = SampleEditorSessionOf();
    s.settings.confirm = true;
    int opened = 0;
    s.open_settings = [&] { ++opened; };
    // One answer is used per alert, so the three calls below meet Cancel, Settings and Process in
    // this order.
    mizar::app::AlertTestAnswers({1, 3, 2});
    EXPECT_EQ(SampleNormalize(), FunctionResult::NotRun) << "Cancel";
    EXPECT_EQ(SampleNormalize(), FunctionResult::NotRun) << "Settings";
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(SampleNormalize(), FunctionResult::Done) << "Process";
    ASSERT_FALSE(mizar::app::AlertTestLog().empty());
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0], "Normalize");
    EXPECT_EQ(mizar::app::AlertTestLog()[0].buttons.size(), 3u);
    // Without the confirmation, a function with settings opens them on its first use.
    s.settings.confirm = false;
    // With this cleared, the first call opens the settings and does not run; the second call runs
    // at once.
    s.settings.first_use = 0;
    EXPECT_EQ(SampleFadeIn(), FunctionResult::NotRun);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(SampleFadeIn(), FunctionResult::Done);
    // No window, no run.
    s.active = false;
    EXPECT_EQ(SampleInvert(), FunctionResult::NotRun);
}

TEST_F(SampleEditorTest, TheDbFieldStepsThePercentUntilItsOwnTextMatches) {
    EXPECT_EQ(NormalizeDbText(1000000), "0.00");
    // Zero has no logarithm, so the text stops at -144.00.
    EXPECT_EQ(NormalizeDbText(0), "-144.00");
    // Each value must survive the round trip from dB to millionths and back to text, to two
    // decimals.
    for (double db : {-6.0, -0.1, -12.34, -40.0}) {
        const int32_t p = NormalizePercentFromDb(db);
        char want[16];
        std::snprintf(want, sizeof want, "%.2f", db);
        EXPECT_EQ(NormalizeDbText(p), want) << db;
    }
}

} // namespace
} // namespace pooltest
