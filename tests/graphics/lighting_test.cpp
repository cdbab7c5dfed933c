// Lights, relief shapes and light layers: setters, records, shape evaluation and the noise.
#include "graphics/exceptions.h"
#include "graphics/lighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace mizar::graphics;

namespace {

// A growing little-endian buffer to write records into, read back through a MemoryStream.
std::vector<uint8_t> Written(void (*write)(ByteStream&, const void*), const void* object) {
    // The stream writes into a fixed block of 65536 bytes, so a record must fit in that. Cutting
    // the buffer to the write position at the end makes its size the exact record length, which
    // the tests compare and slice.
    std::vector<uint8_t> buffer(1 << 16);
    MemoryStream out(buffer.data(), uint32_t(buffer.size()), ByteOrder::Little);
    out.Open();
    write(out, object);
    buffer.resize(out.GetPosition());
    return buffer;
}

// The lambda captures nothing, so it converts to the plain function pointer Written takes; the
// layer therefore travels as a void pointer and is cast back inside.
std::vector<uint8_t> WrittenLayer(const LightLayer& layer) {
    return Written([](ByteStream& s, const void* l) { LayerWrite(s, *static_cast<const LightLayer*>(l)); },
                   &layer);
}

// The lowest byte goes first whatever the host's byte order, so 0xABCD becomes CD AB 00 00, as a
// stream opened with ByteOrder::Little expects.
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t>& b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(b, v);
}

} // namespace

TEST(GfxLighting, SettersKeepTheirLimits) {
    LightingParams p;
    LightingInitDefault(p);
    EXPECT_FLOAT_EQ(p.azimuth, 2.3561945f);
    EXPECT_FLOAT_EQ(p.elevation, 0.78539819f);
    EXPECT_EQ(p.levelA, 130);
    EXPECT_EQ(p.levelB, 5);
    // 0.5 lies below the lower limit and is raised to 1, while 86 is kept as given.
    LightingSetIntensity(p, 0.5f);
    EXPECT_EQ(p.intensity, 1.0f);
    LightingSetIntensity(p, 86.0f);
    EXPECT_EQ(p.intensity, 86.0f);

    ReliefShape shape("knob");
    // Opacity is clamped to 0..1. The first element names std::pair and so fixes the list's type;
    // the braced ones convert to it.
    for (auto [in, stored] : {std::pair{1.7f, 1.0f}, {-0.3f, 0.0f}, {0.4f, 0.4f}}) {
        ShapeSetOpacity(shape, in);
        EXPECT_EQ(shape.opacity, stored) << in;
    }
    // Indexes outside the table leave every value alone.
    const ReliefShape before = shape;
    // The table holds indexes 0 to 57, so 58 is the first one past it and -1 the first one before
    // it. The memcmp spans the whole array, so a stray write to a wrong slot would show.
    ShapeParamSet(shape, 58, 9.0f);
    ShapeParamSet(shape, -1, 9.0f);
    EXPECT_EQ(0, std::memcmp(before.values, shape.values, sizeof shape.values));

    LightLayer layer(8, 8);
    for (auto [in, stored] : {std::pair{0.001f, 0.01f}, {3.0f, 1.0f}, {0.5f, 0.5f}}) {
        // The width keeps its low 16 bits: 0x10040 becomes 0x40, or 64. The scale is clamped to
        // 0.01..1 in the same call.
        LayerResize(layer, 0x10040, 20, in);
        EXPECT_EQ(layer.scale, stored);
        EXPECT_EQ(layer.width, 0x40u);
    }
}

TEST(GfxLighting, LayerShapeListAndStyleBuilder) {
    LightingStyle style(64.0f, 48.0f);
    EXPECT_EQ(style.layers[1].width, 64u);
    EXPECT_EQ(style.layers[1].height, 48u);
    LightingCurrentLayerCall(style, 1, 0.9f); // no shape yet: nothing happens
    EXPECT_EQ(LightingCurrentLayerGet(style), nullptr);

    ReliefShape shape("cap");
    // Each call adds a copy of the shape to both layers. The three copies in layer 0 are what the
    // three removals at the end use up.
    LightingForEachLayer(style, shape);
    LightingForEachLayer(style, shape);
    LightingForEachLayer(style, shape);
    // With layer 0 current, the next two calls change its current shape. That is still shape 0,
    // since adding further shapes does not move the selection.
    LightingCurrentLayerGet3(style, 0);
    LightingCurrentLayerCall(style, 1, 0.25f);
    LightingCurrentLayerSet(style, ColorRgb(10, 20, 30));
    EXPECT_EQ(style.layers[0].shapes[0].values[1], 0.25f);
    EXPECT_EQ(style.layers[0].shapes[0].color, ColorRgb(10, 20, 30));
    EXPECT_EQ(style.layers[1].shapes[0].values[1], 0.5f); // only the current layer changed

    LightLayer& layer = style.layers[0];
    // Index 5 is outside a list of three, so the selection stays where it was.
    LayerSelectShape(layer, 5);
    EXPECT_EQ(layer.currentShape, 0);
    // The shape to remove is named by its address inside the list, so the address is taken afresh
    // for each call. Removing one of three moves the selection to 1, the last index left; an empty
    // list gives -1.
    layer.LayerRemoveShape(&layer.shapes[0]);
    EXPECT_EQ(layer.currentShape, 1);
    layer.LayerRemoveShape(&layer.shapes[0]);
    layer.LayerRemoveShape(&layer.shapes[0]);
    EXPECT_EQ(layer.currentShape, -1);
}

TEST(GfxLighting, LayerRecordRoundTripsAndCopiesCompositing) {
    LightLayer layer(40, 30);
    ReliefShape shape("ring");
    ShapeParamSet(shape, 0, 3.0f);
    ShapeParamSet(shape, 9, 151.0f);
    shape.words[7] = 77;
    ShapeSetColor(shape, ColorRgba(1, 2, 3, 4));
    shape.mode = 4;
    ShapeSetOpacity(shape, 0.5f);
    layer.LayerAddShape(shape);
    layer.LayerAddShape(ReliefShape("second"));
    // The values differ from one another and from the reset values, so a field that is skipped or
    // read into its neighbour's place changes a result below.
    layer.compD = 0.2f, layer.compE = 1, layer.compF = 2, layer.compG = 3, layer.compH = 4;
    layer.compA = 1.5f, layer.compB = 3, layer.compC = 1;
    LightingSetAzimuth(layer.lighting, 137);
    layer.lighting.levelA = 9;

    LightLayer copy;
    LayerAssign(copy, layer);
    EXPECT_EQ(copy.compE, 1.0f);
    EXPECT_EQ(copy.compH, 4.0f);

    const std::vector<uint8_t> bytes = WrittenLayer(layer);
    MemoryStream in(bytes.data(), uint32_t(bytes.size()), ByteOrder::Little);
    in.Open();
    LightLayer back;
    LayerRead(in, back);
    // The reader must stop exactly at the record's end, neither leaving bytes nor running over.
    EXPECT_EQ(in.GetPosition(), bytes.size());
    // Writing the read layer again compares each field the writer emits. The named checks below
    // are still needed, because a field missing from both reader and writer would pass this one.
    EXPECT_EQ(WrittenLayer(back), bytes);
    ASSERT_EQ(back.shapes.size(), 2u);
    EXPECT_EQ(back.shapes[0].name, "ring");
    EXPECT_EQ(back.shapes[0].words[7], 77u);
    EXPECT_EQ(back.shapes[0].mode, 4);
    EXPECT_EQ(back.shapes[1].name, "second");
    EXPECT_EQ(back.lighting.levelA, 9);

    // A version 1 record has no compositing floats: they keep their reset values.
    std::vector<uint8_t> old = bytes;
    // Byte 4 is the low byte of the version. The five compositing floats follow the 8-byte head,
    // so erasing offsets 8 to 27 turns the record into the older layout.
    old[4] = 1;
    old.erase(old.begin() + 8, old.begin() + 28);
    MemoryStream oldIn(old.data(), uint32_t(old.size()), ByteOrder::Little);
    oldIn.Open();
    LightLayer fromOld;
    LayerRead(oldIn, fromOld);
    // The source layer had 0.2 here, so 0.01 shows that the value was not taken from the stream.
    // The shape count of 2 shows that the fields after the gap were still read from the right
    // offsets.
    EXPECT_EQ(fromOld.compD, 0.01f);
    EXPECT_EQ(fromOld.compE, 0.0f);
    EXPECT_EQ(fromOld.shapes.size(), 2u);
    old[4] = 3; // a version the reader does not know
    MemoryStream newer(old.data(), uint32_t(old.size()), ByteOrder::Little);
    newer.Open();
    EXPECT_THROW(LayerRead(newer, fromOld), GSystemException);

    // Cut anywhere, the record raises instead of reading past its end.
    for (size_t cut : {size_t(3), size_t(40), bytes.size() / 2, bytes.size() - 1}) {
        // The stream is told of just the first cut bytes. Length 3 ends inside the first field, 40
        // falls on the border between two groups of fields (8 + 20 + 12), and size - 1 lacks a
        // single byte.
        MemoryStream part(bytes.data(), uint32_t(cut), ByteOrder::Little);
        part.Open();
        LightLayer damaged;
        EXPECT_ANY_THROW(LayerRead(part, damaged)) << cut;
    }
    // A shape count far beyond the bytes held is refused before any shape is made.
    std::vector<uint8_t> huge = bytes;
    // The terms are the sizes of the field groups before the shape count and add up to 96. A
    // change in the record's layout must be followed here.
    const size_t countAt = 8 + 20 + 12 + 4 + 2 + 4 + 8 + 12 + 2 + 20 + 4;
    // This sets the highest byte of the little-endian count, so 2 becomes 0x7F000002. That is
    // still positive as a signed number, so a test for negative counts would not catch it.
    huge[countAt + 3] = 0x7F;
    MemoryStream hugeIn(huge.data(), uint32_t(huge.size()), ByteOrder::Little);
    hugeIn.Open();
    LightLayer damaged;
    EXPECT_ANY_THROW(LayerRead(hugeIn, damaged));
}

TEST(GfxLighting, ParameterRecordKeepsFiftyEightValues) {
    std::vector<uint8_t> b;
    PutU32(b, kShapeParamsTag);
    PutU32(b, 1);
    // The record claims 60 pairs of 8 bytes, two more than the 58 slots in the table. The reader
    // must store the first 58 and still step over the rest.
    PutU32(b, 60);
    for (int i = 0; i < 60; ++i) {
        PutF32(b, float(i) + 0.5f);
        PutU32(b, uint32_t(i));
    }
    // This word is not part of the record. It stands right behind the last pair, so the 4 bytes
    // remaining after the read prove the final position.
    PutU32(b, 0xABCD);
    MemoryStream in(b.data(), uint32_t(b.size()), ByteOrder::Little);
    in.Open();
    ReliefShapeParams p;
    ShapeParamsRead(in, p);
    EXPECT_EQ(p.values[57], 57.5f);
    EXPECT_EQ(p.words[57], 57u);
    EXPECT_EQ(p.prepared, 1);
    EXPECT_EQ(in.Remaining(), 4u); // the two extra pairs were skipped

    // The count becomes 0x00FFFFFF, which would need about 134 million bytes of pairs from a
    // buffer of 496.
    b[8] = 0xFF, b[9] = 0xFF, b[10] = 0xFF; // a count the record cannot hold
    MemoryStream bad(b.data(), uint32_t(b.size()), ByteOrder::Little);
    bad.Open();
    EXPECT_ANY_THROW(ShapeParamsRead(bad, p));
}

TEST(GfxRelief, DefaultShapeProfileAndCurves) {
    ReliefShape shape;
    EXPECT_EQ(ShapeSymmetryMask(shape), 7u);
    EXPECT_FLOAT_EQ(ShapeEvaluate(shape, 0.5f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(ShapeEvaluate(shape, 0.0f, 0.5f), 0.0f);
    EXPECT_NEAR(ShapeEvaluate(shape, 0.77f, 0.5f), 0.25f, 1e-5);

    // The default profile is 1 - 3t² + 2t³: at 0.25 it gives 1 - 0.1875 + 0.03125 = 0.84375. A
    // negative t counts as 0 and gives 1.
    for (auto [t, r] :
         {std::pair{-1.0f, 1.0f}, {0.25f, 0.84375f}, {0.5f, 0.5f}, {0.75f, 0.15625f}, {1.0f, 0.0f}})
        EXPECT_FLOAT_EQ(ShapeProfile(shape, t), r) << t;
    ShapeParamSet(shape, 22, 2.0f);
    EXPECT_FLOAT_EQ(ShapeProfile(shape, 0.25f), 0.75f);
    EXPECT_FLOAT_EQ(ShapeProfile(shape, 0.75f), 0.25f);

    // At position 0 the factor is 1 plus the parameter: 1 + 1 = 2, then 1 - 1 = 0. The shape keeps
    // the -1 for the evaluation that follows.
    ShapeParamSet(shape, 23, 1.0f);
    EXPECT_FLOAT_EQ(ShapeCurveFactor(shape, 23, 0.0f), 2.0f);
    ShapeParamSet(shape, 23, -1.0f);
    EXPECT_FLOAT_EQ(ShapeCurveFactor(shape, 23, 0.0f), 0.0f);
    // A vertical curvature of -1 puts the centre line outside.
    EXPECT_EQ(ShapeEvaluate(shape, 0.5f, 0.5f), 0.0f);
}

TEST(GfxRelief, SymmetryMaskFollowsTheParameters) {
    struct Case {
        int index;
        float value;
        uint32_t mask;
    } cases[] = {{45, 0.3f, 0}, {0, 2.5f, 0},  {53, 2.0f, 0}, {0, 3.0f, 2}, {9, 30.0f, 4},
                 {6, 0.4f, 2},  {37, 0.5f, 4}, {41, 0.5f, 2}, {43, 0.5f, 1}};
    // A fresh shape per case means that one parameter differs from the defaults, whose mask is 7.
    // Parameter 0 shows that fractions matter: 3.0 leaves bit 2 set, 2.5 leaves none.
    for (const Case& c : cases) {
        ReliefShape shape;
        ShapeParamSet(shape, c.index, c.value);
        EXPECT_EQ(ShapeSymmetryMask(shape), c.mask) << c.index << " = " << c.value;
    }
    // Moving parameter 6 alone leaves 2 in the table above; moving parameter 7 as well clears that
    // bit too.
    ReliefShape offCentre;
    ShapeParamSet(offCentre, 6, 0.4f);
    ShapeParamSet(offCentre, 7, 0.4f);
    EXPECT_EQ(ShapeSymmetryMask(offCentre), 0u);
}

TEST(GfxRelief, RenderedHeightsMatchEvaluationAndMirrors) {
    // The same shape rendered with and without mirror shortcuts gives the same field.
    ReliefShape knob("knob");
    for (auto [i, v] : {std::pair{0, 3.0f},
                        {1, 0.25f},
                        {2, 0.32f},
                        {3, 0.38f},
                        {12, 2.0f},
                        {27, -0.3f},
                        {31, -0.02f},
                        {33, 0.14f},
                        {34, 1.0f},
                        {35, 0.26f}})
        ShapeParamSet(knob, i, v);
    // Odd sizes put column 16 and row 10 exactly on the centre lines. The texture has to be set
    // first, since rendering stores the heights in it.
    ShapeSetTexture(knob, GImageCreateSized(33, 21, ImageFormat::Bgra32Raw));
    ShapeRenderHeights(knob);
    // With a mask of 0 no mirroring would take place, and the comparison below would prove nothing
    // about it.
    ASSERT_NE(knob.derived.symmetryMask, 0u);
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 33; ++x) {
            float stored;
            // Each 4-byte pixel holds the bits of one float height, not colour channels.
            std::memcpy(&stored, knob.texture->Row(y) + 4 * x, 4);
            float direct = ShapeEvaluate(knob, float(x) * (1.0f / 32), float(y) * (1.0f / 20));
            // Stored heights are limited to 0..1, so the direct value gets the same limits before
            // the comparison.
            direct = direct > 0 ? (direct > 1 ? 1 : direct) : 0;
            ASSERT_NEAR(stored, direct, 2e-6) << x << "," << y;
        }
    EXPECT_LE(knob.frame[0], knob.frame[2]);

    // Nothing above zero leaves the frame inverted at (W, H, 0, 0).
    ReliefShape flat;
    ShapeParamSet(flat, 1, 0.0f);
    ShapeSetTexture(flat, GImageCreateSized(10, 6, ImageFormat::Bgra32Raw));
    ShapeRenderHeights(flat);
    EXPECT_EQ(flat.frame[0], 10.0f);
    EXPECT_EQ(flat.frame[1], 6.0f);
    EXPECT_EQ(flat.frame[2], 0.0f);
}

TEST(GfxNoise, TablesAndClipRule) {
    NoiseInit(0);
    EXPECT_FLOAT_EQ(NoiseValues()[0], 0.99768060f);
    EXPECT_FLOAT_EQ(NoiseValues()[1], 0.52885526f);
    EXPECT_FLOAT_EQ(NoiseValues()[2], -0.29630420f);
    // At a whole coordinate i the noise equals table entry (i + 1) & 255: 255 wraps to entry 0,
    // 300 gives 45 and -3 gives 254.
    for (int i : {0, 7, 254, 255, 300, -3})
        EXPECT_FLOAT_EQ(NoiseValue1(float(i)), NoiseValues()[(i + 1) & 255]) << i;
    // x = -0.5 lies in cell 255: half-way along the spline from value 0 to value 1.
    const float* v = NoiseValues();
    // These are the cubic spline weights at the middle of a cell, -1, 9, 9 and -1 over 16, applied
    // to the four neighbouring entries 255, 0, 1 and 2.
    const float expected = (-v[255] + 9.0f * v[0] + 9.0f * v[1] - v[2]) / 16.0f;
    EXPECT_NEAR(NoiseValue1(-0.5f), expected, 1e-6);

    struct Case {
        float v, pos, neg, out;
    } cases[] = {{0.3f, 0.1f, 0.7f, 0.2f},    {0.05f, 0.1f, 0.7f, 0.0f},  {0.9f, -0.5f, 0.7f, 0.5f},
                 {-0.3f, 0.7f, -0.5f, -0.3f}, {-0.3f, 0.7f, 0.0f, -0.3f}, {-0.9f, 0.0f, 0.2f, -0.7f}};
    // The sign of the value picks the limit. A positive limit is taken off the magnitude, stopping
    // at zero (0.3 - 0.1 = 0.2, 0.05 gives 0); a negative one caps it (0.9 with -0.5 gives 0.5);
    // zero changes nothing.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(NoiseShape(c.v, c.pos, c.neg), c.out) << c.v;
    // Huge and undefined coordinates stay inside the tables (no overflowing conversion).
    (void)NoiseValue2(3.0e30f, -2.0e20f);
    (void)NoiseValue1(std::nanf(""));
}
