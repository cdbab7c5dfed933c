#pragma once
// Shaded reliefs that panels render at run time instead of loading pictures: the light
// (LightingParams), procedurally described relief shapes (ReliefShape, 58 numbered parameters),
// light layers (shapes, one light, the picture size and the rendered images) and the two-layer
// style a panel keeps. Records go through ByteStreams: 'GILI', 'NUFI', 'ALPI', 'SEDI', 'IFAC'.
#include "graphics/image.h"
#include "graphics/stream.h"

#include <memory>
#include <string>
#include <vector>

namespace mizar::graphics {

class ImageLayer;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr int kShapeParamCount = 58;

constexpr uint32_t kLightingTag = 0x494c4947;    // 'GILI'
constexpr uint32_t kShapeParamsTag = 0x4946554e; // 'NUFI'
constexpr uint32_t kShapeTag = 0x49504c41;       // 'ALPI'
constexpr uint32_t kLayerTag = 0x49444553;       // 'SEDI'
constexpr uint32_t kStyleTag = 0x49464143;       // 'IFAC'

struct LightingParams {
    float azimuth = 135.0f * kDegreesToRadians;  // radians
    float elevation = 45.0f * kDegreesToRadians; // radians
    float intensity = 255.0f;                    // at least 1.0; the slope's steepness
    float ambient = 0.2f;                        // lowest shading factor
    float lightScale = 1.0f;                     // above 1.0 it makes highlights
    Color lightColor = ColorWhite;
    float shadeA = 7.0f;  // shadow blur radius
    float shadeB = 10.0f; // shadow smear length in pixels
    float shadeC = 0.0f;  // shadow offset in pixels
    uint8_t levelA = 130; // shadow opacity (0: none)
    uint8_t levelB = 5;   // spacing of the smear's stamps
};

void LightingInitDefault(LightingParams& p);
void LightingSetAzimuth(LightingParams& p, float degrees);
void LightingSetElevation(LightingParams& p, float degrees);
void LightingSetIntensity(LightingParams& p, float v);
void LightingSetAmbient(LightingParams& p, float v);
void LightingSetLightScale(LightingParams& p, float v);
LightingParams LightingLerp(float t, const LightingParams& a, const LightingParams& b);
void LightingWrite(ByteStream& s, const LightingParams& p);
void LightingRead(ByteStream& s, LightingParams& p);

// Derived from the values before evaluation; valid while `prepared` is 1.
struct ShapeDerived {
    uint32_t symmetryMask = 7; // bit 0 left-right, bit 1 top-bottom, bit 2 point symmetric
    float totalAngle = 0, centreAngle = 0, totalCos = 1, totalSin = 0;
    float localAngle = 0, localCos = 1, localSin = 0;
    float sectorCount = 0, sectorAngle = 0, sectorsPerTurn = 0, sectorRest = 0;
    float centreX = 0.5f, centreY = 0.5f;
    float innerX = 0, innerY = 0, borderX = 0, borderY = 0, totalX = 0, totalY = 0;
    float invInnerX = 0, invInnerY = 0, invBorderX = 0, invBorderY = 0, invTotalX = 0, invTotalY = 0;
    float cornerType = 0, swirl = 0;
    float jitterFreq1 = 1, jitterFreq2 = 1, jitterAmp1 = 0, jitterAmp2 = 0;
    float noiseScaleX = 0, noiseScaleY = 0, noiseGain = 0;
    float profileCut = 0, profileCutScale = 1, profileG = 0, profileInvG = 1, profileGF = 0;
    float profileH = 1, profileInvH = 1;
    float profileSteps = 0, profileInvSteps = 0, profileGroove = 0;
    uint32_t curveFlags = 0;
    uint32_t noiseFlags = 0;
};

class ReliefShapeParams {
public:
    ReliefShapeParams();
    virtual ~ReliefShapeParams() = default;
    ReliefShapeParams(const ReliefShapeParams&) = default;
    ReliefShapeParams& operator=(const ReliefShapeParams&) = default;

    float values[kShapeParamCount];
    uint32_t words[kShapeParamCount];
    uint8_t prepared = 0;
    ShapeDerived derived;
};

void ShapeParamsReset(ReliefShapeParams& p);
float LightingLayerValue(const ReliefShapeParams& p, int i);
// Indexes outside 0..57 are ignored.
void ShapeParamSet(ReliefShapeParams& p, int i, float v);
float ShapeParamDefault(int i);
bool ShapeParamFlag(int i);
const char* ShapeParamKey(int i);
// A count above 58 reads and drops the extra pairs; a count the stream cannot hold raises.
void ShapeParamsWrite(ByteStream& s, const ReliefShapeParams& p);
void ShapeParamsRead(ByteStream& s, ReliefShapeParams& p);

class ReliefShape : public ReliefShapeParams {
public:
    explicit ReliefShape(const char* name = "");
    ReliefShape(const ReliefShape&) = default;
    ReliefShape& operator=(const ReliefShape&) = default;
    ~ReliefShape() override = default;
    virtual void ShapeReset();

    uint32_t kind = 0;
    uint8_t flags = 1; // bit 0: visible
    uint8_t flags2 = 0;
    uint16_t code = 0;
    std::string name;
    uint8_t mode = 0; // how the heights combine with the shapes before it
    float opacity = 1.0f;
    Color color = ColorWhite;
    RefPtr<GImage> texture;        // the rendered heights (format 3), not stored
    float frame[4] = {0, 0, 0, 0}; // minX, minY, maxX, maxY of the heights above 0
};

void ShapeSetColor(ReliefShape& s, Color c);
void ShapeSetTexture(ReliefShape& s, RefPtr<GImage> image);
void ShapeSetOpacity(ReliefShape& s, float v);
// The 'NUFI' record, then 'ALPI'.
void ShapeWrite(ByteStream& s, const ReliefShape& shape);
void ShapeRead(ByteStream& s, ReliefShape& shape);

// Evaluation of the relief (u to the right, v downward over the unit square).
void ShapePrepare(ReliefShapeParams& p);
uint32_t ShapeSymmetryMask(ReliefShapeParams& p);
float ShapeEvaluate(ReliefShapeParams& p, float u, float v);
// Fills the shape's texture (created by the caller at the layer's size) and its frame.
void ShapeRenderHeights(ReliefShape& shape);
float ShapeProfile(ReliefShapeParams& p, float t);
float ShapeCurveFactor(const ReliefShapeParams& p, int k, float s);
float ShapeNoise1(ReliefShapeParams& p, float x);
float ShapeNoise2(ReliefShapeParams& p, float x, float y);
float NoiseShape(float v, float posClip, float negClip);

// The process-wide value noise, built with seed 0 before its first use.
void NoiseInit(uint32_t seed);
const float* NoiseValues();
float NoiseValue1(float x);
float NoiseValue2(float x, float y);
float Noise1(float x);
float Noise2(float x, float y);

class LightLayer {
public:
    LightLayer() : LightLayer(32, 32) {}
    LightLayer(uint32_t width, uint32_t height);
    LightLayer(const LightLayer& other);
    LightLayer& operator=(const LightLayer& other);
    virtual ~LightLayer() = default;

    virtual void LayerAddShape(const ReliefShape& shape);
    virtual void LayerRemoveShape(const ReliefShape* shape);
    virtual void LayerRemoveAllShapes();

    uint32_t word = 0;
    std::vector<ReliefShape> shapes;
    RefPtr<GImage> heightImage; // format 3: combined heights
    RefPtr<GImage> colorImage;  // format 2: combined colours
    RefPtr<GImage> resultImage; // format 2: the picture
    RefPtr<GImage> spareImage;
    int32_t currentShape = -1;
    uint32_t width = 1;
    uint32_t height = 1;
    LightingParams lighting;
    float scale = 1.0f;
    float compA = 2.75f; // alpha blur radius
    uint32_t compB = 6;  // rescaling filter type
    uint8_t compC = 0;   // 0: fast resampling, else the filtered rescaling
    float compD = 0.01f; // height threshold of opacity
    float compE = 0, compF = 0, compG = 0, compH = 0;
};

void LayerInit(LightLayer& layer, uint32_t width, uint32_t height);
void LayerAssign(LightLayer& layer, const LightLayer& other);
void LayerReset(LightLayer& layer);
// Keeps the low 16 bits of the size and scale in [0.01, 1.0], then renders again.
void LayerResize(LightLayer& layer, uint32_t width, uint32_t height, float scale);
void LayerSetLighting(LightLayer& layer, const LightingParams& p);
ReliefShape* LayerCurrentShape(LightLayer& layer);
ReliefShape* LayerShapeAt(LightLayer& layer, int32_t i);
void LayerSelectShape(LightLayer& layer, int32_t i);
void LayerClearShapes(LightLayer& layer);
void LayerWrite(ByteStream& s, const LightLayer& layer);
// Shape counts and record sizes are checked against the bytes left; a bad record raises.
void LayerRead(ByteStream& s, LightLayer& layer);

// Rendering (heights combined, lit, shadowed, softened and rescaled into resultImage).
bool LayerRender(LightLayer& layer);
void LayerCombineShape(LightLayer& layer, const ReliefShape& shape);
bool LayerShade(LightLayer& layer);
// Pairs the shapes both layers hold; shapes of a beyond b's count stay as a's.
LightLayer LayerLerp(float t, const LightLayer& a, const LightLayer& b);
bool FloatRectUnion(FloatRect& out, const FloatRect& a, const FloatRect& b);
// Layers rendered since program start (tests and benchmarks read it).
uint64_t LayerRenderCount();

class LightingStyle {
public:
    LightingStyle() : LightingStyle(1.0f, 1.0f) {}
    LightingStyle(float width, float height);
    LightingStyle(const LightingStyle&) = delete;
    LightingStyle& operator=(const LightingStyle&) = delete;
    virtual ~LightingStyle();

    LightLayer layers[2];
    std::vector<std::unique_ptr<ImageLayer>> items;
    uint32_t currentLayer = 0;
};

LightLayer* LightingPickLayer(LightingStyle& style, int i);
void LightingSelectLayer(LightingStyle& style, int i, bool render);
ReliefShape* LightingCurrentLayerGet(LightingStyle& style);
void LightingCurrentLayerGet2(LightingStyle& style, const LightingParams& p);
void LightingCurrentLayerGet3(LightingStyle& style, int32_t i);
void LightingCurrentLayerCall(LightingStyle& style, int i, float v);
void LightingCurrentLayerSet(LightingStyle& style, Color c);
void LightingForEachLayer(LightingStyle& style, const ReliefShape& shape);
void StyleClearItems(LightingStyle& style);
// The 'IFAC' record: tag, version 1, a count, then that many 'SEDI' records (the first two kept).
void StyleRead(ByteStream& s, LightingStyle& style);
// The record panels carry as data; the engine itself never writes one.
void StyleWrite(ByteStream& s, const LightingStyle& style);

} // namespace mizar::graphics
