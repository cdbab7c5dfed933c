/*
 * Holds the settings behind a lit relief picture and stores them as tagged records. A
 * LightingStyle has two LightLayers; a layer has one LightingParams and a list of ReliefShapes,
 * whose parameters are plain numbers indexed through kShapeParams. Changing a parameter clears the
 * shape's `prepared` mark, and resizing or assigning a layer drops its pictures, so that
 * LayerRender makes them anew. Each write function has a read function that must take the same
 * fields in the same order.
 */
#include "graphics/lighting.h"

#include "graphics/exceptions.h"
#include "graphics/image_filter.h"
#include "graphics/image_layer.h"
#include "record_io.h"

#include <cstring>

namespace mizar::graphics {

namespace {

// The range is descriptive: ShapeParamSet stores a value without testing it against minimum and
// maximum.
struct ShapeParamInfo {
    const char* key;
    const char* name;
    const char* display;
    float minimum;
    float maximum;
    int stepped;
    float defaultValue;
    uint32_t flag; // bit 0: the value is interpolated between layers
};

// A row's position is the parameter's index in values and words and also its place in the stored
// record, so moving a row would change the meaning of saved data. New rows belong at the end:
// ShapeParamsRead leaves parameters missing from a shorter record at their defaults.
const ShapeParamInfo kShapeParams[kShapeParamCount] = {
    {"kSymmetry", "Symmetry", "Angular Symmetry", 0.0f, 64.0f, 1, 2.0f, 0},
    {"kHeight", "Height", "Depth", 0.0f, 1.0f, 0, 0.5f, 1},
    {"kInnerSize0", "InnerSize0", "Width", 0.0f, 1.0f, 0, 0.3f, 1},
    {"kInnerSize1", "InnerSize1", "Height", 0.0f, 1.0f, 0, 0.3f, 1},
    {"kBorderSize0", "BorderSize0", "Horizontal Border", -1.0f, 1.0f, 0, -0.2f, 1},
    {"kBorderSize1", "BorderSize1", "Vertical Border", -1.0f, 1.0f, 0, -0.2f, 1},
    {"kCenter0", "Center0", "Horizontal Position", 0.0f, 1.0f, 0, 0.5f, 1},
    {"kCenter1", "Center1", "Vertical Postion", 0.0f, 1.0f, 0, 0.5f, 1},
    {"kCenter2", "Center2", "Depth Shift", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kRotation", "Rotation", "Local Rotation", -360.0f, 360.0f, 1, 0.0f, 1},
    {"kCenterRotation", "CenterRotation", "Center Rotation", -360.0f, 360.0f, 1, 0.0f, 1},
    {"kRotationPeriod", "LocalRotationPeriod", "Local Rotation Period", 0.0f, 32.0f, 1, 0.0f, 1},
    {"kCenterPeriod0", "CenterPeriod0", "Horizontal Arch Period", 0.0f, 32.0f, 1, 0.0f, 1},
    {"kCenterPeriod1", "CenterPeriod1", "Vertical Arch Period", 0.0f, 32.0f, 1, 0.0f, 1},
    {"kSwirl", "Swirl", "Swirl Amount", -10.0f, 10.0f, 0, 0.0f, 1},
    {"kJitter", "Jitter", "Jitter1 Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kJitterSpeed", "JitterSpeed", "Jitter1 Frequency", 0.0f, 1.0f, 0, 0.0f, 1},
    {"kCornerType", "CornerType", "Corner Type", 0.0f, 4.0f, 1, 0.0f, 1},
    {"kProfileType", "ProfileType", "Profile Type", 0.0f, 4.0f, 1, 0.0f, 0},
    {"kProfilePar0", "Profile Linearity", "Profile Linearity", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kProfilePar1", "Profile Symmetry", "Profile Symmetry", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kProfilePar2", "Profile Groove", "Profile Groove", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kProfilePar3", "Profile Steps", "Profile Steps", 1.0f, 32.0f, 1, 0.0f, 1},
    {"kVertCurve", "VertCurve", "Vertical Curvature Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kVertShape", "VertShape", "Vertical Curvature Shape", 0.0f, 3.0f, 1, 0.0f, 0},
    {"kVertBorderCurve", "VertBorderCurve", "Vertical Border Curvature Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kVertBorderShape", "VertBorderShape", "Vertical Border Curvature Shape", 0.0f, 1.0f, 0, 0.0f, 0},
    {"kHorCurve", "HorCurve", "Horizontal Curvature Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kHorShape", "HorShape", "Horizontal Curvature Shape", 0.0f, 2.0f, 1, 0.0f, 0},
    {"kHorBorderCurve", "HorBorderCurve", "Horizontal Border Curvature Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kHorBorderShape", "HorBorderShape", "Horizontal Border Curvature Shape", 0.0f, 2.0f, 1, 0.0f, 0},
    {"kVertArch", "VertArch", "Vertical Arch Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kVertArchShape", "VertArchShape", "Vertical Arch Amount Shape", 0.0f, 2.0f, 1, 0.0f, 0},
    {"kHorArch", "HorArch", "Horizontal Arch Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kHorArchShape", "HorArchShape", "Horizontal Arch Amount Shape", 0.0f, 2.0f, 1, 0.0f, 0},
    {"kCentralArch", "CentralArch", "Central Arch Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kCentralArchShape", "CentralArchShape", "Central Arch Shape", 0.0f, 2.0f, 1, 0.0f, 0},
    {"kVertSheer", "VertSheer", "Vertical Sheer Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kVertSheerShape", "VertSheerShape", "Vertical Sheer Shape", 0.0f, 2.0f, 1, 0.0f, 0},
    {"kHorSheer", "HorSheer", "Horizontal Sheer Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kHorSheerShape", "HorSheerShape", "Horizontal Sheer Shape", 0.0f, 2.0f, 1, 0.0f, 0},
    {"kVertPerspect", "VertPerspect", "Vertical Perspective Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kVertPerspectShape", "VertPerspectShape", "Vert Perspective Shape", 0.0f, 2.0f, 1, 0.0f, 0},
    {"kHorPerspect", "HorPerspect", "Horizontal Perspective Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kHorPerspectShape", "HorPerspectShape", "Horizontal Perspective Shape", 0.0f, 2.0f, 1, 0.0f, 0},
    {"kNoiseAmount", "NoiseAmount", "Noise Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kNoiseZoom", "NoiseZoom", "Noise Zoom Level", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kNoiseRatio", "NoiseRatio", "Noise Frequency Ratio", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kNoiseFreqMod", "NoiseFreqMod", "Noise Turbulence", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kNoisePosClip", "NoisePosClip", "Noise Upper Clip", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kNoiseNegClip", "NoiseNegClip", "Noise Lower Clip", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kNoiseVertCurve", "NoiseVertCurve", "Noise Vert Curve", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kNoiseHorCurve", "NoiseHorCurve", "Noise Hor Curve", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kCenterRotationPeriod", "CenterRotationPeriod", "Center Rotation Period", 0.0f, 32.0f, 1, 0.0f, 1},
    {"kElevationDirection", "ElevationDirection", "Elevation Direction", 0.0f, 360.0f, 1, 0.0f, 1},
    {"kElevationAmount", "ElevationAmount", "Elevation Amount", -90.0f, 90.0f, 1, 0.0f, 1},
    {"kJitter2", "Jitter2", "Jitter2 Amount", -1.0f, 1.0f, 0, 0.0f, 1},
    {"kJitter2Speed", "Jitter2Speed", "Jitter2 Frequency", 0.0f, 1.0f, 0, 0.0f, 1},
};

bool ValidParam(int i) {
    return i >= 0 && i < kShapeParamCount;
}

// The frame a shape takes at reset, before any render has bounded its heights.
constexpr float kShapeFrameReset[4] = {0.0f, 0.0f, 0.0f, 0.0f};

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

} // namespace

// ---- LightingParams ----

void LightingInitDefault(LightingParams& p) {
    p = LightingParams{};
}

// Takes degrees but stores radians, which LayerShade passes straight to cos and sin: 180 is kept
// as about 3.14159.
void LightingSetAzimuth(LightingParams& p, float degrees) {
    p.azimuth = degrees * kDegreesToRadians;
}

void LightingSetElevation(LightingParams& p, float degrees) {
    p.elevation = degrees * kDegreesToRadians;
}

// The floor of 1 matters to LayerShade, which divides by the intensity. A NaN fails the comparison
// and becomes 1 too.
void LightingSetIntensity(LightingParams& p, float v) {
    p.intensity = v >= 1.0f ? v : 1.0f;
}

void LightingSetAmbient(LightingParams& p, float v) {
    p.ambient = v;
}

void LightingSetLightScale(LightingParams& p, float v) {
    p.lightScale = v;
}

// Angles are blended as plain numbers, not by the shorter way round: 350 and 10 degrees meet at
// 180. t is not limited here; LayerLerp does that before the call.
LightingParams LightingLerp(float t, const LightingParams& a, const LightingParams& b) {
    LightingParams r;
    r.azimuth = Lerp(a.azimuth, b.azimuth, t);
    r.elevation = Lerp(a.elevation, b.elevation, t);
    r.intensity = Lerp(a.intensity, b.intensity, t);
    r.ambient = Lerp(a.ambient, b.ambient, t);
    r.lightScale = Lerp(a.lightScale, b.lightScale, t);
    r.lightColor = ColorLerp(a.lightColor, b.lightColor, t);
    r.shadeA = Lerp(a.shadeA, b.shadeA, t);
    r.shadeB = Lerp(a.shadeB, b.shadeB, t);
    r.shadeC = Lerp(a.shadeC, b.shadeC, t);
    // The 0.5 rounds to the nearest level: halfway from 10 to 13 is 11.5, stored as 12.
    r.levelA = uint8_t(int32_t(Lerp(float(a.levelA), float(b.levelA), t) + 0.5f));
    r.levelB = uint8_t(int32_t(Lerp(float(a.levelB), float(b.levelB), t) + 0.5f));
    return r;
}

// Tag, version, then the fields in an order that LightingRead repeats; the two must change
// together.
void LightingWrite(ByteStream& s, const LightingParams& p) {
    WriteU32(s, kLightingTag);
    WriteU32(s, 1);
    WriteF32(s, p.shadeA);
    WriteF32(s, p.shadeB);
    WriteF32(s, p.shadeC);
    WriteU8(s, p.levelA);
    WriteU8(s, p.levelB);
    for (float v : {p.azimuth, p.elevation, p.intensity, p.ambient, p.lightScale})
        WriteF32(s, v);
    StreamWriteColor(s, p.lightColor);
}

void LightingRead(ByteStream& s, LightingParams& p) {
    RecordExpect(s, kLightingTag, 1, 1);
    p.shadeA = RecordF32(s);
    p.shadeB = RecordF32(s);
    p.shadeC = RecordF32(s);
    p.levelA = RecordU8(s);
    p.levelB = RecordU8(s);
    p.azimuth = RecordF32(s);
    p.elevation = RecordF32(s);
    p.intensity = RecordF32(s);
    p.ambient = RecordF32(s);
    p.lightScale = RecordF32(s);
    p.lightColor = RecordColor(s);
}

// ---- ReliefShapeParams ----

ReliefShapeParams::ReliefShapeParams() {
    ShapeParamsReset(*this);
}

void ShapeParamsReset(ReliefShapeParams& p) {
    for (int i = 0; i < kShapeParamCount; ++i) {
        p.values[i] = kShapeParams[i].defaultValue;
        p.words[i] = 0;
    }
    p.prepared = 0;
}

float LightingLayerValue(const ReliefShapeParams& p, int i) {
    return ValidParam(i) ? p.values[i] : 0.0f;
}

// Clears prepared even when v equals the old value, so an accepted call makes the next LayerRender
// render the shape's heights again. An index out of range changes nothing.
void ShapeParamSet(ReliefShapeParams& p, int i, float v) {
    if (!ValidParam(i)) return;
    p.values[i] = v;
    p.prepared = 0;
}

float ShapeParamDefault(int i) {
    return ValidParam(i) ? kShapeParams[i].defaultValue : 0.0f;
}

bool ShapeParamFlag(int i) {
    return ValidParam(i) && (kShapeParams[i].flag & 1) != 0;
}

const char* ShapeParamKey(int i) {
    return ValidParam(i) ? kShapeParams[i].key : "";
}

// The count is stored with the values, which lets a reader with another number of parameters still
// find the end of the record.
void ShapeParamsWrite(ByteStream& s, const ReliefShapeParams& p) {
    WriteU32(s, kShapeParamsTag);
    WriteU32(s, 1);
    WriteU32(s, kShapeParamCount);
    for (int i = 0; i < kShapeParamCount; ++i) {
        WriteF32(s, p.values[i]);
        WriteU32(s, p.words[i]);
    }
}

// Resets first, so a record with fewer parameters leaves the rest at their defaults. Entries
// beyond kShapeParamCount are read and dropped, which keeps the stream at the start of the next
// record.
void ShapeParamsRead(ByteStream& s, ReliefShapeParams& p) {
    ShapeParamsReset(p);
    RecordExpect(s, kShapeParamsTag, 1, 1);
    const uint32_t count = RecordU32(s);
    // Widened to 64 bits because a count of 0x20000000 times 8 would come to 0 in 32 bits and ask
    // for nothing.
    RecordNeed(s, uint64_t(count) * 8);
    for (uint32_t i = 0; i < count; ++i) {
        const float v = RecordF32(s);
        const uint32_t w = RecordU32(s);
        if (i < uint32_t(kShapeParamCount)) {
            p.values[i] = v;
            p.words[i] = w;
        }
    }
    p.prepared = 0;
    ShapePrepare(p);
}

// ---- ReliefShape ----

ReliefShape::ReliefShape(const char* shapeName) : name(shapeName ? shapeName : "") {
    std::memcpy(frame, kShapeFrameReset, sizeof frame);
}

// Leaves the name alone. The flags value of 1 makes the shape visible, and mode 0 adds its heights
// to those below.
void ReliefShape::ShapeReset() {
    ShapeParamsReset(*this);
    color = ColorRgb(128, 128, 128);
    opacity = 1.0f;
    kind = 0;
    flags = 1;
    flags2 = 0;
    code = 0;
    mode = 0;
    texture.reset();
    std::memcpy(frame, kShapeFrameReset, sizeof frame);
}

// The prepared mark stays set: LayerRender applies the colour after the heights, so the rendered
// texture remains valid.
void ShapeSetColor(ReliefShape& s, Color c) {
    s.color = c;
}

void ShapeSetTexture(ReliefShape& s, RefPtr<GImage> image) {
    s.texture = std::move(image);
}

// LayerCombineShape uses the opacity as a blend weight, where more than 1 would give the old
// colour a negative share.
void ShapeSetOpacity(ReliefShape& s, float v) {
    s.opacity = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// The parameter record comes first, then the shape's own. The texture and the frame are not
// stored; LayerRender makes the texture again.
void ShapeWrite(ByteStream& s, const ReliefShape& shape) {
    ShapeParamsWrite(s, shape);
    WriteU32(s, kShapeTag);
    WriteU32(s, 1);
    WriteU32(s, shape.kind);
    WriteU8(s, shape.flags);
    WriteU8(s, shape.flags2);
    WriteU16(s, shape.code);
    // The length counts the closing zero byte: a four-letter name is stored as 5, followed by five
    // bytes.
    WriteU32(s, uint32_t(shape.name.size() + 1));
    StreamWriteBlock(s, shape.name.data(), uint32_t(shape.name.size()));
    WriteU8(s, 0);
    StreamWriteColor(s, shape.color);
    WriteU8(s, shape.mode);
    WriteF32(s, shape.opacity);
}

// The reset comes first because the record holds no texture or frame: both would otherwise survive
// from the shape's earlier use.
void ShapeRead(ByteStream& s, ReliefShape& shape) {
    shape.ShapeReset();
    ShapeParamsRead(s, shape);
    RecordExpect(s, kShapeTag, 1, 1);
    shape.kind = RecordU32(s);
    shape.flags = RecordU8(s);
    shape.flags2 = RecordU8(s);
    shape.code = RecordU16(s);
    const uint32_t length = RecordU32(s);
    // ShapeWrite counts the terminator, so even an empty name has length 1 and a 0 cannot come
    // from it.
    if (length == 0) GfxThrowSystemError(kGfxErrorFail);
    RecordNeed(s, length);
    std::string name(length, '\0');
    StreamReadBlock(s, name.data(), length);
    // Cuts at the first zero byte. c_str supplies one of its own after the string, so strlen stops
    // there even if the stored bytes hold none.
    name.resize(std::strlen(name.c_str())); // the stored terminator
    shape.name = std::move(name);
    shape.color = RecordColor(s);
    shape.mode = RecordU8(s);
    shape.opacity = RecordF32(s);
}

// ---- LightLayer ----

LightLayer::LightLayer(uint32_t w, uint32_t h) {
    LayerInit(*this, w, h);
}

// Builds a valid 1 by 1 layer first, which LayerAssign then clears and fills like any existing
// one.
LightLayer::LightLayer(const LightLayer& other) : LightLayer(1, 1) {
    LayerAssign(*this, other);
}

LightLayer& LightLayer::operator=(const LightLayer& other) {
    if (this != &other) LayerAssign(*this, other);
    return *this;
}

// The size is set after LayerReset, which puts it at 1 by 1. A side of 0 becomes 1.
void LayerInit(LightLayer& layer, uint32_t w, uint32_t h) {
    LightingInitDefault(layer.lighting);
    layer.scale = 1.0f;
    LayerReset(layer);
    layer.width = w ? w : 1;
    layer.height = h ? h : 1;
}

// Copies settings and shapes but no layer pictures: the target drops its own, and LayerRender has
// to make new ones.
void LayerAssign(LightLayer& layer, const LightLayer& other) {
    if (&layer == &other) return;
    layer.LayerRemoveAllShapes();
    for (const ReliefShape& shape : other.shapes)
        layer.LayerAddShape(shape);
    // Must follow the loop, as LayerAddShape moves the selection to the shape just added.
    layer.currentShape = other.currentShape;
    layer.width = other.width;
    layer.height = other.height;
    layer.lighting = other.lighting;
    layer.scale = other.scale;
    layer.compA = other.compA;
    layer.compB = other.compB;
    layer.compC = other.compC;
    layer.compD = other.compD;
    layer.compE = other.compE;
    layer.compF = other.compF;
    layer.compG = other.compG;
    layer.compH = other.compH;
    layer.heightImage.reset();
    layer.colorImage.reset();
    layer.resultImage.reset();
}

// Selects the new shape. Growing the vector can move the shapes, so pointers from LayerShapeAt or
// LayerCurrentShape must not be kept across this call.
void LightLayer::LayerAddShape(const ReliefShape& shape) {
    shapes.push_back(shape);
    currentShape = int32_t(shapes.size()) - 1;
}

// Finds the shape by address, not by content; a pointer from elsewhere, null included, changes
// nothing. Later shapes move down one place and the last one is selected: removing index 1 of 4
// leaves currentShape at 2, removing the sole shape leaves -1.
void LightLayer::LayerRemoveShape(const ReliefShape* shape) {
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (&shapes[i] != shape) continue;
        for (size_t k = i + 1; k < shapes.size(); ++k)
            shapes[k - 1] = shapes[k];
        shapes.pop_back();
        currentShape = int32_t(shapes.size()) - 1;
        return;
    }
}

void LightLayer::LayerRemoveAllShapes() {
    shapes.clear();
    currentShape = -1;
}

// Leaves the lighting untouched; LayerInit resets that separately.
void LayerReset(LightLayer& layer) {
    layer.heightImage.reset();
    layer.colorImage.reset();
    layer.resultImage.reset();
    layer.currentShape = -1;
    layer.width = 1;
    layer.height = 1;
    layer.scale = 1.0f;
    // In LayerShade, compA sets the blur of the outline, compB goes to the rescaling filter, a
    // compC of 0 picks the fast resampling instead, and compD is the height threshold for drawing.
    layer.compA = 2.75f;
    layer.compB = 6;
    layer.compC = 0;
    layer.compD = 0.01f;
    layer.compE = layer.compF = layer.compG = layer.compH = 0.0f;
    layer.shapes.clear();
}

// Keeps the low 16 bits of each side and a scale from 0.01 to 1; a NaN scale becomes 0.01. The
// pictures must go before LayerRender runs, since it makes only missing ones at the new size.
void LayerResize(LightLayer& layer, uint32_t w, uint32_t h, float scale) {
    layer.width = w & 0xFFFF;
    layer.height = h & 0xFFFF;
    layer.scale = scale >= 0.01f ? (scale <= 1.0f ? scale : 1.0f) : 0.01f;
    layer.heightImage.reset();
    layer.colorImage.reset();
    layer.resultImage.reset();
    LayerRender(layer);
}

// Stores the light only; the picture changes at the next LayerRender.
void LayerSetLighting(LightLayer& layer, const LightingParams& p) {
    layer.lighting = p;
}

// Null when nothing is selected, since currentShape is then -1 and fails the range test.
ReliefShape* LayerCurrentShape(LightLayer& layer) {
    return LayerShapeAt(layer, layer.currentShape);
}

ReliefShape* LayerShapeAt(LightLayer& layer, int32_t i) {
    if (i < 0 || size_t(i) >= layer.shapes.size()) return nullptr;
    return &layer.shapes[size_t(i)];
}

void LayerSelectShape(LightLayer& layer, int32_t i) {
    if (i >= 0 && size_t(i) < layer.shapes.size()) layer.currentShape = i;
}

// The swap gives the vector's memory back, which clear would not have to do.
void LayerClearShapes(LightLayer& layer) {
    std::vector<ReliefShape>().swap(layer.shapes);
}

// Writes version 2, which puts compD to compH before the rest. A currentShape of -1 goes out as
// 0xFFFFFFFF, which the cast to int32_t in LayerRead turns back into -1.
void LayerWrite(ByteStream& s, const LightLayer& layer) {
    WriteU32(s, kLayerTag);
    WriteU32(s, 2);
    for (float v : {layer.compD, layer.compE, layer.compF, layer.compG, layer.compH})
        WriteF32(s, v);
    WriteU32(s, uint32_t(layer.currentShape));
    WriteU32(s, layer.width);
    WriteU32(s, layer.height);
    WriteF32(s, layer.compA);
    WriteU8(s, uint8_t(layer.compB));
    WriteU8(s, layer.compC);
    WriteF32(s, layer.scale);
    LightingWrite(s, layer.lighting);
    WriteU32(s, uint32_t(layer.shapes.size()));
    for (const ReliefShape& shape : layer.shapes)
        ShapeWrite(s, shape);
}

// The fewest bytes one shape's 'NUFI' and 'ALPI' records take (no parameters, a one-byte name).
constexpr uint32_t kMinShapeRecordBytes = 12 + 8 + 8 + 4 + 1 + 4 + 1 + 4;
// The largest picture side a stored layer may ask for (the renderer keeps 16 bits).
constexpr uint32_t kMaxLayerSide = 0xFFFF;

void LayerRead(ByteStream& s, LightLayer& layer) {
    LayerReset(layer);
    uint32_t version = 0;
    RecordExpect(s, kLayerTag, 1, 2, &version);
    // A version 1 record has no such fields: compD stays at 0.01 and the other four at 0 from
    // LayerReset.
    if (version == 2) {
        layer.compD = RecordF32(s);
        layer.compE = RecordF32(s);
        layer.compF = RecordF32(s);
        layer.compG = RecordF32(s);
        layer.compH = RecordF32(s);
    }
    const int32_t current = int32_t(RecordU32(s));
    const uint32_t w = RecordU32(s);
    const uint32_t h = RecordU32(s);
    if (w == 0 || h == 0 || w > kMaxLayerSide || h > kMaxLayerSide) GfxThrowSystemError(kGfxErrorFail);
    layer.width = w;
    layer.height = h;
    layer.compA = RecordF32(s);
    layer.compB = RecordU8(s);
    layer.compC = RecordU8(s);
    layer.scale = RecordF32(s);
    LightingRead(s, layer.lighting);
    layer.currentShape = current;
    const uint32_t count = RecordU32(s);
    // One shape takes at least 42 bytes, so a count of 1000 asks for 42000 before the loop builds
    // anything. The product is taken in 64 bits so that it cannot wrap.
    RecordNeed(s, uint64_t(count) * kMinShapeRecordBytes);
    for (uint32_t i = 0; i < count; ++i) {
        ReliefShape shape;
        ShapeRead(s, shape);
        layer.LayerAddShape(shape);
    }
}

// ---- LightingStyle ----

LightingStyle::LightingStyle(float w, float h) {
    for (LightLayer& layer : layers)
        LayerInit(layer, 32, 32);
    StyleClearItems(*this);
    for (LightLayer& layer : layers) {
        // The sides are cut to whole numbers and to 16 bits, so 100.7 gives 100; they replace the
        // 32 by 32 from LayerInit.
        layer.width = uint32_t(int32_t(w)) & 0xFFFF;
        layer.height = uint32_t(int32_t(h)) & 0xFFFF;
        layer.scale = 1.0f;
    }
}

LightingStyle::~LightingStyle() {
    items.clear();
}

LightLayer* LightingPickLayer(LightingStyle& style, int i) {
    return (i == 0 || i == 1) ? &style.layers[i] : nullptr;
}

// Only renders, and only when asked to; currentLayer is left as it is.
void LightingSelectLayer(LightingStyle& style, int i, bool render) {
    if ((i == 0 || i == 1) && render) LayerRender(style.layers[i]);
}

namespace {
// The mask keeps the index at 0 or 1 whatever currentLayer holds: 3 selects layer 1.
LightLayer& CurrentLayer(LightingStyle& style) {
    return style.layers[style.currentLayer & 1];
}
} // namespace

// The selected shape of the current layer, or null; the parameter and colour setters below test
// for that and then do nothing.
ReliefShape* LightingCurrentLayerGet(LightingStyle& style) {
    return LayerCurrentShape(CurrentLayer(style));
}

void LightingCurrentLayerGet2(LightingStyle& style, const LightingParams& p) {
    LayerSetLighting(CurrentLayer(style), p);
}

void LightingCurrentLayerGet3(LightingStyle& style, int32_t i) {
    LayerSelectShape(CurrentLayer(style), i);
}

void LightingCurrentLayerCall(LightingStyle& style, int i, float v) {
    if (ReliefShape* shape = LightingCurrentLayerGet(style)) ShapeParamSet(*shape, i, v);
}

void LightingCurrentLayerSet(LightingStyle& style, Color c) {
    if (ReliefShape* shape = LightingCurrentLayerGet(style)) ShapeSetColor(*shape, c);
}

// Adding to both layers keeps their lists in step, which matters to LayerLerp because it pairs
// shapes by index.
void LightingForEachLayer(LightingStyle& style, const ReliefShape& shape) {
    style.layers[0].LayerAddShape(shape);
    style.layers[1].LayerAddShape(shape);
}

// The layers keep their shapes and pictures; only items and the choice of layer are reset.
void StyleClearItems(LightingStyle& style) {
    style.items.clear();
    style.currentLayer = 0;
}

// Layers beyond the second stay unread in the stream; with a count of 1 or 0 the remaining layers
// keep their contents.
void StyleRead(ByteStream& s, LightingStyle& style) {
    RecordExpect(s, kStyleTag, 1, 1);
    const uint32_t count = RecordU32(s);
    for (uint32_t i = 0; i < count && i < 2; ++i)
        LayerRead(s, style.layers[i]);
}

void StyleWrite(ByteStream& s, const LightingStyle& style) {
    WriteU32(s, kStyleTag);
    WriteU32(s, 1);
    WriteU32(s, 2);
    LayerWrite(s, style.layers[0]);
    LayerWrite(s, style.layers[1]);
}

} // namespace mizar::graphics
