// Evaluating a relief shape's height over the unit square, rendering its height field with the
// mirror shortcuts its symmetry allows, and the value noise that roughens shapes.
#include "graphics/lighting.h"

#include "platform/core/random.h"

#include <cmath>
#include <cstring>

namespace mizar::graphics {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kInvTwoPi = 0.15915494f;
constexpr float kDegToRadFactor = 0.0055555557f; // 1/180, times pi
constexpr float kFloatEpsilon = 1.1920929e-07f;

const uint8_t kPermutation[256] = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70,  213, 69,  158, 33,  252, 5,   82,  173, 133,
    222, 139, 174, 27,  9,   71,  90,  246, 75,  130, 91,  191, 169, 138, 2,   151, 194, 235, 81,  7,
    25,  113, 228, 159, 205, 253, 134, 142, 248, 65,  224, 217, 22,  121, 229, 63,  89,  103, 96,  104,
    156, 17,  201, 129, 36,  8,   165, 110, 237, 117, 231, 56,  132, 211, 152, 20,  181, 111, 239, 218,
    170, 163, 51,  172, 157, 47,  80,  212, 176, 250, 87,  49,  99,  242, 136, 189, 162, 115, 44,  43,
    124, 94,  150, 16,  141, 247, 32,  10,  198, 223, 255, 72,  53,  131, 84,  57,  220, 197, 58,  50,
    208, 11,  241, 28,  3,   192, 62,  202, 18,  215, 153, 24,  76,  41,  15,  179, 39,  46,  55,  6,
    128, 167, 23,  188, 106, 34,  187, 140, 164, 73,  112, 182, 244, 195, 227, 13,  35,  77,  196, 185,
    26,  200, 226, 119, 31,  123, 168, 125, 249, 68,  183, 230, 177, 135, 160, 180, 12,  1,   243, 148,
    102, 166, 38,  238, 251, 37,  240, 126, 64,  74,  161, 40,  184, 149, 171, 178, 101, 66,  29,  59,
    146, 61,  254, 107, 42,  86,  154, 4,   236, 232, 120, 21,  233, 209, 45,  98,  193, 114, 78,  19,
    206, 14,  118, 127, 48,  79,  147, 85,  30,  207, 219, 54,  88,  234, 190, 122, 95,  67,  143, 109,
    137, 214, 145, 93,  92,  100, 245, 0,   216, 186, 60,  83,  105, 97,  204, 52};

// Lattice values, the cubic coefficients of each cell, and a one-entry cache for two-dimensional
// noise. The cache keeps four column heights for one cell and one y, so neighbouring samples along
// a row cost little.
struct NoiseState {
    float values[256];
    float coeffs[256][4];
    bool built = false;
    bool rowValid = false;
    float rowColumns[4] = {};
    int32_t rowCell = 0;
    float rowY = 0;
};

// Returns the state without building it. NoiseInit depends on this: through Noise it would call
// itself again before built is set, without end.
NoiseState& NoiseStorage() {
    static NoiseState state;
    return state;
}

NoiseState& Noise() {
    NoiseState& state = NoiseStorage();
    if (!state.built) NoiseInit(0);
    return state;
}

// The lattice cell of x (the integer below it); far-out and undefined inputs land in cell 0 or
// the largest cells instead of overflowing the conversion.
int32_t CellOf(float x) {
    if (!(x > -1.0e9f)) return x < 0 ? -1000000000 : 0;
    if (x > 1.0e9f) return 1000000000;
    int32_t i = int32_t(x);
    // Conversion truncates towards zero, so -2.5 becomes -2 and then -3. A whole -2 also lands in
    // -3 with fraction 1, where the cubic equals the start of the next cell, so the curve stays
    // unbroken.
    if (x < 0) --i;
    return i;
}

void CatmullRom(float p0, float p1, float p2, float p3, float out[4]) {
    out[0] = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
    out[1] = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    out[2] = 0.5f * p2 - 0.5f * p0;
    out[3] = p1;
}

float Cubic(const float c[4], float f) {
    return ((c[0] * f + c[1]) * f + c[2]) * f + c[3];
}

// A zero width gets a large finite factor; with infinity, a point at 0 would give 0 times
// infinity, which is NaN.
float Reciprocal(float v) {
    return v == 0.0f ? 1.0e10f : 1.0f / v;
}

// Degrees to radians with the product taken in double, then stored as a float.
float DegToRad(float degrees) {
    return float(double(degrees) * double(kPi) * double(kDegToRadFactor));
}

// A border of zero or more lies outside the inner extent: 0.4 and 0.1 give a total of 0.5. A
// negative one is a share carved out of it: 0.4 and -0.25 give border 0.1, inner 0.3, total 0.4.
void PrepareAxis(float inner, float border, float& innerOut, float& borderOut, float& total, float& invInner,
                 float& invBorder, float& invTotal) {
    if (border >= 0) {
        innerOut = inner;
        borderOut = border;
    } else {
        borderOut = -(border * inner);
        innerOut = inner - borderOut;
    }
    total = innerOut + borderOut;
    invInner = Reciprocal(innerOut);
    invBorder = Reciprocal(borderOut);
    invTotal = Reciprocal(total);
}

// Turns 0..1 into a triangle wave for periods above 1. With period 3, s = 0 gives 0, 1/3 gives 1,
// 2/3 gives 0 and 1 gives 1.
float Fold(float s, float period) {
    if (period > 1.0f) {
        const float q = (s + 1.0f) * period * 0.5f;
        s = std::fabs(2.0f * (q - std::floor(q)) - 1.0f);
    }
    return s;
}

void PutFloat(GImage& image, int32_t x, int32_t y, float v) {
    std::memcpy(image.Row(y) + size_t(x) * 4, &v, 4);
}

} // namespace

// ---- noise ----

void NoiseInit(uint32_t seed) {
    NoiseState& n = NoiseStorage();
    platform::Random15 generator(seed);
    for (int i = 0; i < 256; ++i) {
        const uint32_t l = uint32_t(generator.next()) & 0x7FFF;
        // The 15 bits fill both halves of a 30-bit number, which is scaled to 0..1. So l = 0
        // stores 1 and l = 32767 stores about -1.
        const float r = float(double(l * 32768u + l) * 9.3132257e-10);
        n.values[i] = 1.0f - 2.0f * r;
    }
    // Indexes wrap, so cell 255 is built from values 255, 0, 1 and 2 and the curve repeats
    // smoothly after 256 cells.
    for (int i = 0; i < 256; ++i)
        CatmullRom(n.values[i], n.values[(i + 1) & 255], n.values[(i + 2) & 255], n.values[(i + 3) & 255],
                   n.coeffs[i]);
    n.built = true;
    // The cached columns came from the old coefficients and would mix two tables if kept.
    n.rowValid = false;
}

const float* NoiseValues() {
    return Noise().values;
}

float NoiseValue1(float x) {
    const NoiseState& n = Noise();
    const int32_t i = CellOf(x);
    return Cubic(n.coeffs[i & 255], x - float(i));
}

float NoiseValue2(float x, float y) {
    NoiseState& n = Noise();
    const int32_t ix = CellOf(x);
    const float fx = x - float(ix);
    // The columns depend on ix and y alone, so fx is not part of the key. Columns ix - 1 to ix + 2
    // are shifted through the table by the permutation, which keeps neighbours from showing the
    // same curve.
    if (!n.rowValid || y != n.rowY || ix != n.rowCell) {
        const int32_t iy = CellOf(y);
        const float fy = y - float(iy);
        for (int k = 0; k < 4; ++k) {
            const int32_t q = kPermutation[(ix + k - 1) & 255];
            n.rowColumns[k] = Cubic(n.coeffs[(q + iy) & 255], fy);
        }
        n.rowCell = ix;
        n.rowY = y;
        n.rowValid = true;
    }
    float c[4];
    CatmullRom(n.rowColumns[0], n.rowColumns[1], n.rowColumns[2], n.rowColumns[3], c);
    return Cubic(c, fx);
}

// One unit of input spans the 256 cells of the table, so the noise repeats with period 1.
float Noise1(float x) {
    return NoiseValue1(256.0f * x);
}

float Noise2(float x, float y) {
    return NoiseValue2(256.0f * x, 256.0f * y);
}

// The sign of v picks the control. A negative control clamps: -0.3 limits 0.9 to 0.7. A positive
// one cuts a dead zone and shifts the rest towards zero: 0.3 turns 0.9 into 0.6 and 0.2 into 0.
float NoiseShape(float v, float posClip, float negClip) {
    const float c = v > 0 ? posClip : negClip;
    if (c == 0) return v;
    if (c < 0) {
        const float limit = 1.0f + c;
        return v < -limit ? -limit : (v > limit ? limit : v);
    }
    if (v >= c) return v - c;
    if (v <= -c) return v + c;
    return 0.0f;
}

float ShapeNoise1(ReliefShapeParams& p, float x) {
    const float t = p.values[48];
    if (t != 0) x = x + 0.02f * t * Noise1(x);
    return NoiseShape(Noise1(x), p.values[49], p.values[50]);
}

// values[48] warps the sample point before the lookup. Above zero, both coordinates move by the
// same noise, so the shift is diagonal; below zero, each moves by the one-dimensional noise of the
// other.
float ShapeNoise2(ReliefShapeParams& p, float x, float y) {
    const float t = p.values[48];
    if (t > 0) {
        const float n = Noise2(x, y);
        return NoiseShape(Noise2(x + 0.02f * t * n, y + 0.02f * t * n), p.values[49], p.values[50]);
    }
    if (t < 0) {
        const float y2 = y + 0.02f * t * Noise1(x);
        const float x2 = x + 0.02f * t * Noise1(y);
        return NoiseShape(Noise2(x2, y2), p.values[49], p.values[50]);
    }
    const float n = Noise2(x, y);
    if (p.values[49] == 0 && p.values[50] == 0) return n;
    return NoiseShape(n, p.values[49], p.values[50]);
}

// ---- preparation ----

void ShapePrepare(ReliefShapeParams& p) {
    // Fills derived from values. Later calls skip this while prepared is set, so after a change to
    // values the old derived numbers stay in use until prepared is cleared.
    const float* v = p.values;
    ShapeDerived& d = p.derived;

    PrepareAxis(v[2], v[4], d.innerX, d.borderX, d.totalX, d.invInnerX, d.invBorderX, d.invTotalX);
    PrepareAxis(v[3], v[5], d.innerY, d.borderY, d.totalY, d.invInnerY, d.invBorderY, d.invTotalY);
    d.cornerType = v[17];

    // With values[11] zero, the centre itself orbits (0.5, 0.5) by values[10] degrees: a centre of
    // (1, 0.5) turned by 90 goes to (0.5, 1).
    if (v[11] == 0 && v[10] != 0) {
        const double a = double(v[10]) * double(kPi) * double(kDegToRadFactor);
        const double dx = double(v[6]) - 0.5, dy = double(v[7]) - 0.5;
        d.centreX = float(std::cos(a) * dx + 0.5 - std::sin(a) * dy);
        d.centreY = float(std::cos(a) * dy + std::sin(a) * dx + 0.5);
    } else {
        d.centreX = v[6];
        d.centreY = v[7];
    }
    d.localAngle = DegToRad(v[9]);
    d.centreAngle = DegToRad(v[10]);
    d.totalAngle = d.centreAngle + d.localAngle;
    d.totalCos = std::cos(-d.totalAngle);
    d.totalSin = std::sin(-d.totalAngle);
    d.localCos = std::cos(-d.localAngle);
    d.localSin = std::sin(-d.localAngle);
    d.sectorCount = v[0];
    if (d.sectorCount <= 0) {
        d.sectorAngle = 0;
        d.sectorRest = 0;
    } else {
        d.sectorAngle = kTwoPi / d.sectorCount;
        // The part of the turn that whole sectors leave over: a count of 2.5 gives sectors of 144
        // degrees, two fit, and 72 degrees remain.
        d.sectorRest = kTwoPi - std::floor(kTwoPi / d.sectorAngle) * d.sectorAngle;
    }
    d.sectorsPerTurn = d.sectorCount * kInvTwoPi;
    d.swirl = v[14];
    d.jitterFreq1 = v[16] * 200.0f + 1.0f;
    d.jitterFreq2 = v[57] * 200.0f + 1.0f;
    d.jitterAmp1 = 2.0f * v[15];
    d.jitterAmp2 = 2.0f * v[56];

    const float linearity = v[19], symmetry = v[20];
    float f;
    if (linearity < 0) {
        d.profileCut = -linearity;
        // Stretches what lies past the cut back to 0..1: a linearity of -0.25 gives a factor of
        // 1/0.75. Near -1 the divisor would reach zero, so 1 is used.
        d.profileCutScale = linearity > kFloatEpsilon - 1.0f ? 1.0f / (linearity + 1.0f) : 1.0f;
        f = 0;
    } else {
        d.profileCut = 0;
        d.profileCutScale = 1.0f;
        f = linearity;
    }
    // The profile joins a curved foot of width G, a straight part of width f and a curved
    // shoulder. With f = 0.5 and symmetry 0, G is 0.25, GF 0.75 and H 1.25, the full height before
    // scaling back to 1.
    d.profileG = (1.0f - f) * (1.0f - symmetry) * 0.5f;
    d.profileInvG = d.profileG == 0 ? 1.0f : 1.0f / d.profileG;
    d.profileGF = d.profileG + f;
    d.profileH = 0.5f * f + 1.0f;
    d.profileInvH = d.profileH == 0 ? 1.0f : 1.0f / d.profileH;
    d.profileSteps = v[22];
    d.profileInvSteps = d.profileSteps == 0 ? 0.0f : 1.0f / d.profileSteps;
    d.profileGroove = v[21];

    d.curveFlags = 0;
    // Bit n stands for values[23 + 2n], and ShapeEvaluate pairs masks with indexes by the same
    // rule: bit 2 is mask 4 and goes with values[27].
    for (int bit = 0; bit < 11; ++bit)
        if (v[23 + 2 * bit] != 0) d.curveFlags |= 1u << bit;
    d.noiseFlags = 0;
    if (v[45] != 0) d.noiseFlags |= 64;
    if (v[51] != 0) d.noiseFlags |= 1;
    if (v[52] != 0) d.noiseFlags |= 4;

    // Bit 1 stands for a left-right mirror, 2 for top-bottom and 4 for a half turn.
    // ShapeRenderHeights copies pixels on the strength of these bits, so one set without its
    // symmetry gives wrong heights.
    uint32_t mask = 7;
    if (d.noiseFlags) {
        mask = 0;
    } else {
        if (d.centreX != 0.5f) mask = 2;
        if (d.centreY != 0.5f) mask &= 1;
        if (d.sectorCount != 0) {
            // Turning or twisting the sectors spoils both mirrors, yet an even count still maps
            // onto itself after half a turn. An odd count can keep just the top-bottom mirror, a
            // fractional one nothing.
            if (d.totalAngle != 0 || v[15] != 0 || v[56] != 0 || d.swirl != 0) mask &= ~3u;
            const float k = std::trunc(d.sectorCount);
            if (k != d.sectorCount)
                mask = 0;
            else if (std::fmod(k, 2.0f) != 0)
                mask &= 2;
        }
        if (v[53] != 0) mask = 0;
        // Shear survives a half turn but no mirror. Dividing y by a term in x keeps the top-bottom
        // mirror, and dividing x by a term in y the left-right one.
        if (d.curveFlags & 0x180) mask &= ~3u;
        if (d.curveFlags & 0x200) mask &= ~5u;
        if (d.curveFlags & 0x400) mask &= ~6u;
    }
    d.symmetryMask = mask;

    const float zoom = v[46], ratio = v[47], amount = v[45];
    d.noiseScaleX = (ratio + 1.0f) * (1.0f - zoom) * 0.5f;
    d.noiseScaleY = (1.0f - ratio) * (1.0f - zoom) * 0.5f;
    d.noiseGain = (0.4f * zoom + 0.5f) * amount * std::fabs(amount);
    p.prepared = 1;
}

uint32_t ShapeSymmetryMask(ReliefShapeParams& p) {
    if (!p.prepared) ShapePrepare(p);
    return p.derived.symmetryMask;
}

// Takes an amount at k and a curve choice at k + 1, and returns a scale factor. Where w is 1, an
// amount of 1 gives 2, 0.5 gives 1.375 and -1 gives 0.
float ShapeCurveFactor(const ReliefShapeParams& p, int k, float s) {
    const float c = p.values[k];
    if (c == 0) return 1.0f;
    const float shapeValue = p.values[k + 1];
    const int shape = shapeValue > -1.0e9f && shapeValue < 1.0e9f ? int(shapeValue) : 3;
    float w;
    if (shape == 0) {
        w = 1.0f - s * s;
    } else if (shape == 1) {
        const float a = std::fabs(s);
        w = a < 0.5f ? 1.0f - 2.0f * a * a : 2.0f * (1.0f - a) * (1.0f - a);
    } else if (shape == 2) {
        w = 1.0f - std::fabs(s);
    } else {
        w = s;
    }
    if (c > 0) return 1.0f + 0.5f * c * (c + 1.0f) * w;
    return 1.0f - 0.5f * c * (c - 1.0f) * w;
}

float ShapeProfile(ReliefShapeParams& p, float t) {
    if (!p.prepared) ShapePrepare(p);
    const ShapeDerived& d = p.derived;
    if (t <= 0) return 1.0f;
    if (t >= 1) return 0.0f;
    float base = 0;
    if (d.profileSteps != 0) {
        // With 4 steps and t = 0.6, k is 0.5, the position inside the step becomes 0.4 and base
        // 0.25, so the result lies between 0.25 and 0.5.
        const float k = std::floor(t * d.profileSteps) * d.profileInvSteps;
        t = (t - k) * d.profileSteps;
        base = (1.0f - d.profileInvSteps) - k;
    }
    if (d.profileCut != 0) t = t >= d.profileCut ? (t - d.profileCut) * d.profileCutScale : 0.0f;
    float r = 1.0f;
    if (t > 0) {
        const float s = 1.0f - t;
        // The three pieces meet at equal height and with slope 1.5; changing one formula alone
        // would leave a crease.
        if (s < d.profileG) {
            const float q = s * d.profileInvG * 0.5f;
            r = 2.0f * d.profileG * (3.0f - 2.0f * q) * q * q;
        } else if (s < d.profileGF) {
            r = (s - d.profileG) * 1.5f + d.profileG;
        } else {
            const float m = 1.0f - d.profileGF;
            const float q = (s - 1.0f) * 0.5f / m + 1.0f;
            r = 2.0f * m * ((3.0f - 2.0f * q) * q * q - 1.0f) + d.profileH;
        }
        r = r * d.profileInvH;
        if (d.profileGroove != 0) {
            // The added bump is zero at r = 0 and r = 1 and largest at 0.5, which a groove of 0.2
            // lifts to 0.7.
            const float z = 2.0f * r - 1.0f;
            r = r - (z * z - 1.0f) * d.profileGroove;
        }
    }
    if (d.profileInvSteps != 0) r = r * d.profileInvSteps + base;
    return r;
}

// ---- evaluation ----

float ShapeEvaluate(ReliefShapeParams& p, float u, float v) {
    // The point is moved into the shape's own frame, sheared, folded into one sector, and has its
    // widths bent; then it is sorted into a region whose border distance feeds ShapeProfile. The
    // region tests rely on the fold leaving x and y non-negative.
    if (!p.prepared) ShapePrepare(p);
    const ShapeDerived& d = p.derived;
    const float* par = p.values;
    float amp = par[1];
    float x, y;

    const float period = par[53];
    if (period < 1.0f) {
        x = u - d.centreX;
        y = v - d.centreY;
        if (d.totalAngle != 0) {
            const float rx = x * d.totalCos - y * d.totalSin;
            y = x * d.totalSin + y * d.totalCos;
            x = rx;
        }
    } else {
        x = u - 0.5f;
        y = v - 0.5f;
        const float r = std::sqrt(x * x + y * y);
        float a = std::atan2(y, x) + 10.0f * kPi + d.centreAngle;
        const float step = kTwoPi / period;
        // Reduces the angle to the nearest copy's axis: with period 4 the step is 90 degrees, so
        // 100 becomes 10.
        a = a - std::floor(a / step + 0.5f) * step;
        x = ((par[6] - 1.0f) + 1.0f / period + r * std::cos(a)) * period;
        y = ((par[7] - 0.5f) + r * std::sin(a)) * period;
        if (d.localAngle != 0) {
            const float rx = x * d.localCos - y * d.localSin;
            y = x * d.localSin + y * d.localCos;
            x = rx;
        }
    }

    const uint32_t cf = d.curveFlags;
    if (cf & 0x780) {
        // Order counts: y shears with the x already changed, and the second division uses the x
        // already divided. A zero divisor leaves the coordinate as it is.
        if (cf & 0x100) x = x + y * par[39];
        if (cf & 0x080) y = y + x * par[37];
        if (cf & 0x400) {
            const float den = 1.0f - y * par[43];
            if (den != 0) x = x / den;
        }
        if (cf & 0x200) {
            const float den = 1.0f - x * par[41];
            if (den != 0) y = y / den;
        }
    }

    // Taken before the fold, while x still has its sign, so the slope runs across the whole shape
    // instead of mirroring.
    const float tilt = x * par[55];

    // Unfolded copies for the noise, which would otherwise repeat in the folded parts.
    float nx = x, ny = y;
    if (d.sectorCount == 2.0f && d.swirl == 0 && d.jitterAmp1 == 0 && d.jitterAmp2 == 0) {
        x = std::fabs(x);
        y = std::fabs(y);
    } else if (d.sectorCount == 0) {
        x = std::sqrt(x * x + y * y);
        y = 0;
    } else {
        const float r = std::sqrt(x * x + y * y);
        float a = std::atan2(y, x) + r * d.swirl;
        const float amps[2] = {d.jitterAmp1, d.jitterAmp2};
        const float freqs[2] = {d.jitterFreq1, d.jitterFreq2};
        for (int j = 0; j < 2; ++j) {
            if (amps[j] == 0) continue;
            // w runs from zero to twice the amplitude. A positive amplitude adds it unchanged; a
            // negative one adds an angle that shrinks with radius, and 0.1 keeps the divisor from
            // zero at the centre.
            const float w = (std::sin(r * freqs[j]) + 1.0f) * amps[j];
            if (amps[j] > 0)
                a = a + w;
            else
                a = a - w / (10.0f * r + 0.1f);
        }
        if (d.sectorCount == 1.0f) {
            x = r;
            if (par[11] != 0) a = a * par[11];
            // The angle becomes a distance that rises and falls over one turn: 90 degrees gives
            // 0.5, 180 gives 1 and 270 gives 0.5.
            const float q = (a - std::floor(a * kInvTwoPi) * kTwoPi) * kInvTwoPi;
            y = q > 0.5f ? 1.0f - q : q;
            y = 2.0f * y;
            nx = x;
            ny = y;
        } else {
            if (d.noiseFlags) {
                nx = r * std::cos(a);
                ny = r * std::sin(a);
            }
            // Centres a sector on the x axis and splits the leftover angle evenly. For 4 sectors,
            // 100 degrees becomes 145, falls in sector 1 and ends as b = 10.
            a = a - d.sectorRest * 0.5f;
            float o = d.sectorAngle * 0.5f;
            if (a <= 0) o += kTwoPi;
            a = o + a;
            const float b = a - std::floor(a * d.sectorsPerTurn) * d.sectorAngle - d.sectorAngle * 0.5f;
            x = r * std::cos(b);
            y = r * std::sin(b);
        }
        x = std::fabs(x);
        y = std::fabs(y);
    }

    if ((cf & ~0x40u) || (d.noiseFlags & ~64u)) {
        const float sx = x * d.invTotalX, sy = y * d.invTotalY;
        if ((cf & 4) || (d.noiseFlags & 4)) {
            float c = (cf & 4) ? ShapeCurveFactor(p, 27, sy) : 1.0f;
            if (d.noiseFlags & 4) {
                const float m = par[52];
                const float n = ShapeNoise1(p, ny * d.noiseScaleY);
                c = m > 0 ? (n * m * m + 1.0f) * c : n * m * m + c;
            }
            // Dividing by c widens the shape by c. A factor of zero or less leaves no width, so
            // the point is thrown far out.
            x = c > 0 ? x / c : 10000.0f;
        }
        if ((cf & 1) || (d.noiseFlags & 1)) {
            float c = (cf & 1) ? ShapeCurveFactor(p, 23, sx) : 1.0f;
            if (d.noiseFlags & 1) {
                const float m = par[51];
                const float n = ShapeNoise1(p, nx * d.noiseScaleX);
                c = m > 0 ? (n * m * m + 1.0f) * c : n * m * m + c;
            }
            y = c > 0 ? y / c : 10000.0f;
        }
        if ((cf & 8) && x > d.innerX) {
            const float c = ShapeCurveFactor(p, 29, sy);
            if (c > 0) x = d.innerX + (x - d.innerX) / c;
        }
        if ((cf & 2) && y > d.innerY) {
            const float c = ShapeCurveFactor(p, 25, sx);
            if (c > 0) y = d.innerY + (y - d.innerY) / c;
        }
        if (cf & 32) amp = amp * ShapeCurveFactor(p, 33, sx);
        if (cf & 16) amp = amp * ShapeCurveFactor(p, 31, sy);
    }

    // 0 is outside, 1 inside, 2 the border in x, 3 the border in y and 4 a corner. Border
    // distances are rescaled to 0..1. The folded coordinates matter just in region 1, for the
    // values[35] curve.
    int region;
    if (x > d.innerX) {
        x = x - d.innerX;
        if (x > d.borderX) {
            region = 0;
        } else {
            x = x * d.invBorderX;
            if (y <= d.innerY) {
                y = Fold(y * d.invInnerY, par[13]);
                region = 2;
            } else {
                y = y - d.innerY;
                if (y <= d.borderY) {
                    y = y * d.invBorderY;
                    region = 4;
                } else {
                    region = 0;
                }
            }
        }
    } else {
        x = Fold(x * d.invInnerX, par[12]);
        if (y <= d.innerY) {
            y = Fold(y * d.invInnerY, par[13]);
            region = 1;
        } else {
            y = y - d.innerY;
            if (y <= d.borderY) {
                y = y * d.invBorderY;
                region = 3;
            } else {
                region = 0;
            }
        }
    }

    if ((cf & 64) && region == 1) {
        const float a = ShapeCurveFactor(p, 35, y) - 1.0f;
        const float b = ShapeCurveFactor(p, 35, x) - 1.0f;
        const float k = a * b;
        // With values[35] at -1, curve choice 2 and x = y = 0.5, a and b are both -0.5, so k is
        // 0.25 and amp drops to three quarters.
        amp = par[35] > 0 ? (k + 1.0f) * amp : (1.0f - k) * amp;
    }

    if (d.noiseFlags & 64) {
        const float n = ShapeNoise2(p, nx * d.noiseScaleX, ny * d.noiseScaleY);
        amp = d.noiseGain > 0 ? (n * d.noiseGain + 1.0f) * amp : n * d.noiseGain + amp;
    }

    float dist;
    switch (region) {
    case 0:
        return 0.0f;
    case 1:
        return amp + par[8] + tilt;
    case 2:
        dist = x;
        break;
    case 3:
        dist = y;
        break;
    default: {
        // 0 gives a bevel, 1 a round corner, 2 a square one, and values between blend their
        // neighbours. For x = 0.6 and y = 0.8 those are 1.4, 1.0 and 0.8, so 1.5 gives 0.9.
        const float c = d.cornerType;
        const float round = std::sqrt(x * x + y * y);
        const float square = x > y ? x : y;
        if (c <= 0)
            dist = x + y;
        else if (c == 1)
            dist = round;
        else if (c == 2)
            dist = square;
        else if (c > 1)
            dist = (2.0f - c) * round + (c - 1.0f) * square;
        else
            dist = c * round + (1.0f - c) * (x + y);
        break;
    }
    }
    return ShapeProfile(p, dist) * amp + par[8] + tilt;
}

void ShapeRenderHeights(ReliefShape& shape) {
    GImage* texture = shape.texture.get();
    const uint32_t mask = ShapeSymmetryMask(shape);
    if (!texture || !texture->HasPixels() || texture->bytesPerPixel != 4) return;
    const int32_t w = texture->width, h = texture->height;
    const int32_t w1 = w - 1, h1 = h - 1;
    // The bounds start crossed so that the first raised pixel sets them; a field of zeros leaves
    // them crossed in frame.
    float minX = float(w), minY = float(h), maxX = 0, maxY = 0;
    const bool mirrorX = (mask & 1) != 0;
    const bool mirrorY = (mask & 2) != 0;
    const bool mirrorPoint = (mask & 4) != 0 || (mirrorX && mirrorY);
    // The bound is inclusive, so a height of 5 computes rows 0 to 2 and reaches the middle one. A
    // half turn alone halves the rows but still needs full columns.
    const int32_t lastRow = (mask & 6) ? h / 2 : h1;
    const int32_t lastColumn = mirrorX ? w / 2 : w1;
    // A one-pixel side has no span to divide: its one coordinate is 0.
    const float invW = w1 > 0 ? 1.0f / float(w1) : 0.0f;
    const float invH = h1 > 0 ? 1.0f / float(h1) : 0.0f;
    for (int32_t y = 0; y <= lastRow && y < h; ++y) {
        const float v = float(y) * invH;
        for (int32_t x = 0; x <= lastColumn && x < w; ++x) {
            float value = ShapeEvaluate(shape, float(x) * invW, v);
            // The negated test also turns NaN into 0.
            if (!(value >= 0)) value = 0;
            if (value > 1) value = 1;
            if (value > 0) {
                const float fx = float(x), fy = float(y);
                if (fx < minX) minX = fx;
                if (fy < minY) minY = fy;
                const float mx = mirrorX ? float(w1 - x) : fx;
                const float my = mirrorY ? float(h1 - y) : fy;
                if (mx > maxX) maxX = mx;
                if (my > maxY) maxY = my;
                // Under a half turn alone the scan covers the full width, so the partner may lie
                // on either side and both bounds are tested.
                if (mirrorPoint) {
                    const float px = float(w1 - x), py = float(h1 - y);
                    if (px < minX) minX = px;
                    if (py < minY) minY = py;
                    if (px > maxX) maxX = px;
                    if (py > maxY) maxY = py;
                }
            }
            PutFloat(*texture, x, y, value);
            if (mirrorX) PutFloat(*texture, w1 - x, y, value);
            if (mirrorY) PutFloat(*texture, x, h1 - y, value);
            if (mirrorPoint) PutFloat(*texture, w1 - x, h1 - y, value);
        }
    }
    shape.frame[0] = minX;
    shape.frame[1] = minY;
    shape.frame[2] = maxX;
    shape.frame[3] = maxY;
}

} // namespace mizar::graphics
