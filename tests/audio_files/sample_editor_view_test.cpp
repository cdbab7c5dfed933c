// The sample editor's view without its window: the sliding read cache, zoom and geometry, the
// display caches and their conversion on zoom, the selection rules and the pencil's crossfades.
#include "audio/files/sample_editor_view.h"

#include "sample_editor_fixture.h"

namespace pooltest {
namespace {

// Adds a work buffer of known size and a zeroed read counter to the shared editor fixture, so
// tests can compare against exact read counts.
class SampleEditorViewTest : public SampleEditorTest {
protected:
    void SetUp() override {
        SampleEditorTest::SetUp();
        // A 40,000-byte work buffer.
        SampleProcessHooksOf().free_memory = [] { return 80000u; };
        SampleReadCacheCounters() = {};
    }
};

TEST_F(SampleEditorViewTest, TheReadCacheSlidesAndRefusesWhatItCannotHold) {
    const std::string path = Sox("rc.wav", 16, 1, "48000s");
    uint8_t* e = Show(path);
    ASSERT_EQ(AudioFileOpen(e), 0);
    // Cache requests use absolute file bytes, so 16-bit mono sample k lies at data + 2 * k.
    const int64_t data = mizar::platform::le32(e + afe::kDataOffset);
    const auto truth = ReadInts(path);
    // The cast to int16_t restores the sign of the little-endian pair. ReadInts values are
    // left-justified in 32 bits, hence their shift by 16 in the comparisons.
    auto sample_at = [&](const uint8_t* p, int64_t k) {
        return int32_t(int16_t(p[2 * k] | p[2 * k + 1] << 8));
    };

    const uint8_t* a = SampleReadCached(e, data, 8000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SampleReadCacheCounters().reads, 1);
    // Held by reference, so the checks below see the record as each later read leaves it.
    const SampleWorkBuffer& b = SampleWorkBufferRecord(0);
    ASSERT_GE(b.size, 8000);
    // The same range again reads nothing.
    ASSERT_NE(SampleReadCached(e, data, 8000), nullptr);
    ASSERT_NE(SampleReadCached(e, data + 100, 4000), nullptr);
    EXPECT_EQ(SampleReadCacheCounters().reads, 1);
    // A little past the cached end: the cache slides, a quarter of the old data kept in front.
    const uint8_t* c = SampleReadCached(e, data + 7000, 2000);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SampleReadCacheCounters().reads, 2);
    EXPECT_EQ(b.cached_count, 8000);
    EXPECT_GT(b.cached_offset, data);
    // A quarter of 8000 bytes is 2000, so the new window may start no later than byte 6000 of the
    // data, 1000 before the request.
    EXPECT_LE(b.cached_offset, data + 7000 - 1000);
    for (int k = 0; k < 1000; ++k)
        ASSERT_EQ(sample_at(c, k), truth[size_t(3500 + k)] >> 16) << k;
    // Back before the cache: the front is read again.
    const uint8_t* d = SampleReadCached(e, data + 1000, 2000);
    ASSERT_NE(d, nullptr);
    for (int k = 0; k < 1000; ++k)
        ASSERT_EQ(sample_at(d, k), truth[size_t(500 + k)] >> 16) << k;
    // A request past the file's end comes from a window that ends there.
    uint32_t size = 0;
    mizar::app::FileGetSize(mizar::platform::le16(e + afe::kFileRef), &size);
    // Just 100 of the 4000 bytes exist in the file, yet a pointer comes back: a non-null result
    // does not mean that the full count was there.
    ASSERT_NE(SampleReadCached(e, int64_t(size) - 100, 4000), nullptr);
    EXPECT_EQ(b.cached_offset + b.cached_count, int64_t(size));
    // Larger than the buffer: refused, not read past the buffer's end.
    EXPECT_EQ(SampleReadCached(e, data, b.size + 2), nullptr);
    AudioFileClose(e);
}

TEST_F(SampleEditorViewTest, AiffAndStereoFilesReadForEveryRequest) {
    for (const char* name : {"rc.aif", "st.wav"}) {
        SCOPED_TRACE(name);
        SampleReadCacheCounters() = {};
        const std::string path = Sox(name, 16, std::string(name) == "st.wav" ? 2 : 1, "4000s");
        uint8_t* e = Show(path, std::string(name).ends_with(".aif") ? kTypeAiff : kTypeWave);
        ASSERT_EQ(AudioFileOpen(e), 0);
        const int64_t data = mizar::platform::le32(e + afe::kDataOffset);
        ASSERT_NE(SampleReadCached(e, data, 2000), nullptr);
        ASSERT_NE(SampleReadCached(e, data, 2000), nullptr);
        // Two identical requests cost two reads here, where the mono WAV file needed one: the
        // cached range is not reused for these files.
        EXPECT_EQ(SampleReadCacheCounters().reads, 2);
        if (std::string(name) == "rc.aif") {
            // Converted to the processing form.
            std::vector<int16_t> s;
            ASSERT_EQ(SampleEditorReadSamples16(e, 0, 0, 10, &s), 0);
            const auto truth = ReadInts(path);
            for (int k = 0; k < 10; ++k)
                EXPECT_EQ(s[size_t(k)], truth[size_t(k)] >> 16);
        }
        AudioFileClose(e);
    }
}

TEST_F(SampleEditorViewTest, ZoomIndexGivesSamplesPerColumnAndGeometryFollows) {
    SampleEditorView v;
    // Index 6 is one sample a column and each step up doubles it, so 16 gives 1024. Below 6 the
    // value is negative and counts columns per sample: index 4 spreads one sample over four
    // columns.
    const struct { int32_t z, s; } zooms[] = {{6, 1}, {7, 2}, {16, 1024}, {5, -2}, {4, -4}, {0, -64}};
    for (const auto& z : zooms) {
        SampleEditorSetZoom(v, z.z);
        EXPECT_EQ(v.samples_per_column, z.s) << z.z;
    }
    SampleEditorSetZoom(v, 4);
    EXPECT_EQ(FramesToColumns(v, 10), 40);
    EXPECT_EQ(ColumnsToFrames(v, 41), 10);
    // Four samples a column: 10 / 4 gives 2, and 1000 frames need 250 columns, to which the
    // content width adds 20.
    SampleEditorSetZoom(v, 8);
    EXPECT_EQ(FramesToColumns(v, 10), 2);
    EXPECT_EQ(SampleEditorContentWidth(v, 1000), 270);
    SampleEditorSetVZoom(v, 2);
    EXPECT_EQ(v.amplitude_scale, 64);
    EXPECT_EQ(SampleEditorLaneHeight(v), 130);
    EXPECT_EQ(SampleEditorContentHeight(v, true), 293);
    EXPECT_EQ(SampleEditorContentHeight(v, false, true), 130 + 118 + 33);
    // Fitting: 48,000 frames into 620 columns of view width.
    SampleEditorZoomToFit(v, 0, 48000, 620, 300, true, true, true);
    EXPECT_EQ(v.samples_per_column, 128) << "at most 128 samples a column";
    EXPECT_EQ(v.h_scroll, 0);
    // Now 3000 frames are fitted: 4 samples a column would need 750 columns, 8 need 375.
    SampleEditorZoomToFit(v, 3000, 48000, 620, 300, true, true, false);
    EXPECT_EQ(v.samples_per_column, 8);
    EXPECT_LE(SampleEditorLaneHeight(v) * 2 + 23, 300);
    // A short file at the widest zoom is drawn from the left edge.
    SampleEditorZoomToFit(v, 0, 100, 620, 300, false, true, false);
    SampleEditorChangeZoom(v, 0, 100, 620, 0, 0);
    EXPECT_EQ(v.h_scroll, 0);
    // Changing zoom keeps a visible selection start at its column.
    SampleEditorSetZoom(v, 10); // 16 samples a column
    v.content_width = SampleEditorContentWidth(v, 480000);
    v.h_scroll = 1000;
    // The selection start is at column 1100, 100 right of the scroll position. Index 9 means 8
    // samples a column, which puts it at column 2200, so the scroll has to become 2100.
    SampleEditorChangeZoom(v, 9, 480000, 600, 1100 * 16, 1200 * 16);
    EXPECT_EQ(FramesToColumns(v, 1100 * 16) - v.h_scroll, 100);
}

TEST_F(SampleEditorViewTest, DisplayCachesJoinColumnsAndFollowZoom) {
    const std::string path = dir.file("steps.wav");
    std::vector<int32_t> in(4096);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = int32_t(i % 1024) * 10 - 5000;
    WriteWave(path, in, 16, 1);
    uint8_t* e = Show(path);
    ASSERT_EQ(AudioFileOpen(e), 0);
    DisplayCache c;
    c.capacity = 16;
    ASSERT_EQ(DisplayCacheFill(c, e, 0, 64, 0, 16), 0);
    int16_t lo, hi;
    // Samples 0 to 63 run from -5000 to -4370 and the next column begins at -4360. Both columns
    // are stretched to the midpoint, -4365, so no gap shows between them.
    ASSERT_TRUE(DisplayCacheColumn(c, 0, &lo, &hi));
    EXPECT_EQ(lo, -5000);
    // The midpoint to the next column's first sample joins the two.
    EXPECT_EQ(hi, (63 * 10 - 5000 + 64 * 10 - 5000) / 2);
    ASSERT_TRUE(DisplayCacheColumn(c, 1, &lo, &hi));
    EXPECT_EQ(lo, (63 * 10 - 5000 + 64 * 10 - 5000) / 2);
    // Past the file's end the columns are empty.
    ASSERT_EQ(DisplayCacheFill(c, e, 0, 64, 60, 8), 0);
    // At 64 a column the 4096 samples fill columns 0 to 63. Columns are addressed by absolute
    // number, although this fill began at 60.
    EXPECT_TRUE(DisplayCacheColumn(c, 63, &lo, &hi));
    EXPECT_FALSE(DisplayCacheColumn(c, 64, &lo, &hi));
    // A wider window than the cache's capacity grows it.
    ASSERT_EQ(DisplayCacheFill(c, e, 0, 64, 0, 40), 0);
    EXPECT_EQ(c.capacity, 40);
    EXPECT_TRUE(DisplayCacheColumn(c, 39, &lo, &hi));

    // Three zoom-in steps keep an approximate cache (an exact redraw due); a fourth invalidates.
    DisplayCache z;
    z.capacity = 64;
    ASSERT_EQ(DisplayCacheFill(z, e, 0, 1024, 0, 4), 0);
    // Each halving doubles the filled columns, 4 to 8, 16 and 32. The call gets no editor record,
    // so it can derive the new columns just from the old ones.
    EXPECT_TRUE(DisplayCacheRezoom(z, 1024, 512));
    EXPECT_TRUE(DisplayCacheRezoom(z, 512, 256));
    EXPECT_TRUE(DisplayCacheRezoom(z, 256, 128));
    EXPECT_TRUE(z.valid);
    EXPECT_EQ(z.zoom_steps, 3);
    EXPECT_EQ(z.filled, 32);
    EXPECT_FALSE(DisplayCacheRezoom(z, 128, 64));
    EXPECT_FALSE(z.valid);
    // Zooming out merges pairs exactly.
    DisplayCache m;
    m.capacity = 64;
    ASSERT_EQ(DisplayCacheFill(m, e, 0, 256, 0, 16), 0);
    DisplayCache exact;
    exact.capacity = 64;
    ASSERT_EQ(DisplayCacheFill(exact, e, 0, 512, 0, 8), 0);
    // False here leaves the cache usable, while after too many zoom-in steps it comes with valid
    // cleared; the result alone does not tell the two apart.
    EXPECT_FALSE(DisplayCacheRezoom(m, 256, 512));
    // The merge is exact because the midpoint that joined a pair lies between two samples now in
    // one column, and so cannot widen its range.
    for (int32_t col = 0; col < 8; ++col) {
        int16_t l1, h1, l2, h2;
        ASSERT_TRUE(DisplayCacheColumn(m, col, &l1, &h1));
        ASSERT_TRUE(DisplayCacheColumn(exact, col, &l2, &h2));
        EXPECT_EQ(l1, l2) << col;
        EXPECT_EQ(h1, h2) << col;
    }
    // Below two samples a column there is nothing to cache.
    EXPECT_FALSE(DisplayCacheRezoom(m, 512, 1));
    EXPECT_FALSE(m.valid);
    AudioFileClose(e);
}

TEST_F(SampleEditorViewTest, SelectionRulesAndTexts) {
    int32_t s = 100, e = 200;
    SampleSelectionShiftClick(&s, &e, 120, false);
    EXPECT_EQ(s, 120) << "the nearer edge";
    EXPECT_EQ(e, 200);
    SampleSelectionShiftClick(&s, &e, 190, false);
    EXPECT_EQ(e, 190);
    // 130 is 10 from the start at 120 and 60 from the end at 190, so the end moves.
    SampleSelectionShiftClick(&s, &e, 130, true);
    EXPECT_EQ(s, 120) << "Ctrl as well: the farther edge";
    EXPECT_EQ(e, 130);
    s = e = 50;
    // On an empty selection both edges are equally near; moving the start keeps the two in order.
    SampleSelectionShiftClick(&s, &e, 10, false);
    EXPECT_EQ(s, 10);
    EXPECT_EQ(e, 50);
    s = 10, e = 60;
    // The length of 50 is kept and the move stops at the limit, giving 50 to 100.
    SampleSelectionMove(&s, &e, 1000, 100);
    EXPECT_EQ(s, 50);
    EXPECT_EQ(e, 100);
    SampleSelectionMove(&s, &e, -1000, 100);
    EXPECT_EQ(s, 0);

    EXPECT_EQ(SampleSelectionHelpText(10, 25), "Selection from Sample: 10 to Sample: 25 Count: 15");
    EXPECT_EQ(HelpTagLinePad("x").size(), 80u);
    EXPECT_EQ(uint8_t(HelpTagLinePad("x").back()), 0xA0);
    EXPECT_EQ(SampleEditorTimeText(48000 * 61 + 480, 1, 48000), "1:01:010");
    EXPECT_EQ(SampleEditorTimeText(-480, 1, 48000), "-0:00:010");
    // 1920 samples are 1/25 of a second at this rate, so the last field counts 3 frames.
    EXPECT_EQ(SampleEditorTimeText(48000 * 3600 + 48000 + 1920 * 3, 2, 48000), "01:00:01:03");
    EXPECT_EQ(SampleEditorTimeText(1234, 0, 48000), "1234");
    EXPECT_EQ(SampleEditorTimeText(1234, 3, 48000, [](int32_t f) { return "bar " + std::to_string(f); }),
              "bar 1234");
    const struct {
        int32_t scale, step;
    } rulers[] = {{2001, 1}, {1001, 2}, {401, 5}, {201, 10}, {101, 20}, {41, 50}, {40, 100}};
    // 41 gives 50 but 40 gives 100: the scale must exceed a bound to get the finer step.
    for (const auto& r : rulers)
        EXPECT_EQ(AmplitudeRulerStep(r.scale), r.step) << r.scale;
}

TEST_F(SampleEditorViewTest, PencilStrokesCrossfadeExceptAtTheFilesStart) {
    EXPECT_FALSE(PencilAllowed(8));
    EXPECT_TRUE(PencilAllowed(4));
    EXPECT_TRUE(PencilAllowed(-4));
    int32_t fi, fo;
    // A full crossfade is 48 samples, a thousandth of 48,000. A stroke at sample 0 has no earlier
    // sample to blend from, so its fade-in is 0.
    PencilCrossfades(0, 1000, 48000, 48000, &fi, &fo);
    EXPECT_EQ(fi, 0);
    EXPECT_EQ(fo, 48);
    PencilCrossfades(500, 1000, 48000, 48000, &fi, &fo);
    EXPECT_EQ(fi, 48);
    EXPECT_EQ(fo, 48);
    PencilCrossfades(500, 100, 48000, 48000, &fi, &fo);
    EXPECT_EQ(fi, 25) << "a quarter of a short stroke";
    EXPECT_EQ(fo, 25);

    const std::string path = dir.file("pen.wav");
    // The file is silent, so each value read back shows the crossfade weight directly.
    WriteWave(path, std::vector<int32_t>(2000, 0), 24, 1);
    uint8_t* e = Show(path);
    const Bytes before = Slurp(path);
    const std::vector<float> half(500, 0.5f);
    ASSERT_EQ(SamplePencilWrite(e, 0, 0, half, false), 1);
    auto v = ReadInts(path);
    EXPECT_EQ(v[0] >> 8, 8388607 / 2) << "no crossfade at the file's start";
    EXPECT_EQ(v[400] >> 8, 8388607 / 2);
    // The fade-out covers samples 452 to 499 and is down to 1/48 on the last: 4194303 / 48 gives
    // 87381. Sample 500 is outside the stroke.
    EXPECT_EQ(v[499] >> 8, (8388607 / 2) * 1 / 48);
    EXPECT_EQ(v[500] >> 8, 0);
    ASSERT_EQ(SampleEditorUndo(), 1);
    EXPECT_EQ(Slurp(path), before);
    ASSERT_EQ(SamplePencilWrite(e, 0, 1000, half, false), 1);
    v = ReadInts(path);
    EXPECT_EQ(v[1000] >> 8, 0) << "the crossfade starts from the old sample";
    // 24 samples into the fade the weight is 24/48; at sample 1048 it has reached 48/48.
    EXPECT_EQ(v[1024] >> 8, int64_t(24) * (8388607 / 2) / 48);
    EXPECT_EQ(v[1048] >> 8, 8388607 / 2);
}

} // namespace
} // namespace pooltest
