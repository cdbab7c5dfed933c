/*
 * Processes control signals at one value per control block instead of one per sample. Values gives
 * the number of values in the current piece, and each object writes them at a stride, so several
 * lanes can share interleaved buffers. In ProcessLanes the object that receives a lanes array
 * first runs the others, passing their index and no array, and then handles lane 0 itself. Setters
 * store a parameter and refresh what is derived from it, so the processing loops only read
 * prepared values.
 */
#include "plugins/framework/control_blocks.h"

#include <cmath>

namespace mizar::plugins {
namespace {

// A piecewise linear curve with one entry per hundredth of a position. Each piece starts where the
// one before would arrive: 8 * 0.012505 = 0.10004, then 0.5 at entry 20, 1 at 28, 2 at 36 and 12
// at 76. A changed slope must keep these joints or the curve jumps.
struct MapperTable {
    float v[kCurveMapperTableSize];
    MapperTable() {
        for (int i = 0; i < kCurveMapperTableSize; ++i) {
            if (i < 8)
                v[i] = float(i) * 0.012505f;
            else if (i < 20)
                v[i] = 0.10004f + float(i - 8) * 0.03333f;
            else if (i < 28)
                v[i] = 0.5f + float(i - 20) * 0.0625f;
            else if (i < 36)
                v[i] = 1.0f + float(i - 28) * 0.125f;
            else if (i < 76)
                v[i] = 2.0f + float(i - 36) * 0.25f;
            else
                v[i] = 12.0f + float(i - 76);
        }
    }
};
const MapperTable g_mapper_table;

// Rounds up, so a partly filled last block still gets a value: 70 frames with a control block of
// 32 give 3.
inline int32_t Values(const DspAlgorithm* e) {
    return (e->pieceFrames + e->controlBlock - 1) / e->controlBlock;
}

// Table value of a position; positions beyond -1..1 read the table's ends.
float TableValue(float x) {
    // Rounds to the nearest entry without interpolating, and the sign is put back at the end: 0.2
    // reads entry 20 and gives 0.5, -0.2 gives -0.5.
    int32_t i = int32_t(std::fabs(x) * 100.0f + 0.5f);
    if (!(i >= 0)) i = 0;
    if (i > kCurveMapperTableSize - 1) i = kCurveMapperTableSize - 1;
    const float v = g_mapper_table.v[i];
    return x < 0.0f ? -v : v;
}

} // namespace

const float* CurveMapperTable() {
    return g_mapper_table.v;
}

CurveMapper::CurveMapper(const DspAlgorithm* e) : DspObject(e) {}

const float* CurveMapper::SetControlInput(int32_t index, const float* buffer) {
    if (index == 0) control0 = buffer;
    if (index == 1) control1 = buffer;
    return buffer;
}

const float* CurveMapper::CurveMapperGetControlInput(int32_t index) const {
    return index == 0 ? control0 : index == 1 ? control1 : nullptr;
}

// Only the two ends go through the table; between them the control acts linearly. With scaling 1,
// start 0 and end 0.2, a control of 0.5 gives 0.25, not the curve's own value at 0.1, which is
// about 0.167.
void CurveMapper::Recompute() noexcept {
    if (scaling == 0) {
        low = start;
        high = end;
    } else {
        low = TableValue(start);
        high = TableValue(end);
    }
    span = high - low;
}

void CurveMapper::CurveMapperSetStart(float v) noexcept {
    start = v;
    Recompute();
}
void CurveMapper::CurveMapperSetEnd(float v) noexcept {
    end = v;
    Recompute();
}
void CurveMapper::CurveMapperSetScaling(int32_t s) noexcept {
    // Any other value is ignored and the previous scaling stays in force.
    if (s != 0 && s != 1) return;
    scaling = s;
    Recompute();
}
void CurveMapper::CurveMapperSetCombineMode(int32_t m) noexcept {
    if (m >= 0 && m <= 3) combineMode = m;
}

void CurveMapper::Run(int32_t first, int32_t step, int32_t count) noexcept {
    // With a zero span the control cannot change the result, so it is not read and every value
    // starts from low.
    const float* c0 = span == 0.0f ? nullptr : control0;
    int32_t mode = combineMode;
    if (mode == 1 && !control1) mode = 0;
    // Adding a control that is the output buffer itself is the same as accumulating, so it is
    // handled by the default case.
    if (mode == 1 && control1 == output) mode = 3;
    for (int32_t j = 0, at = first; j < count; ++j, at += step) {
        float v = c0 ? low + span * c0[at] : low;
        // The input scales the mapped value before combining, so offset, control1 and the existing
        // output are not multiplied by it.
        if (input) v *= input[at];
        switch (mode) {
        case 0:
            output[at] = v;
            break;
        case 1:
            output[at] = v + control1[at];
            break;
        case 2:
            output[at] = v + offset;
            break;
        default:
            output[at] += v;
            break;
        }
    }
}

void CurveMapper::ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept {
    if (!active) return;
    if (lanes) {
        // Starts at 1 because this object is lane 0. The null array tells the others to treat the
        // second argument as their lane instead of a count.
        for (int32_t j = 1; j < lane_or_count; ++j)
            if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
        lane_or_count = 0;
    }
    // An output that is the shared scratch buffer counts as unconnected, so the work is skipped.
    if (!output || output == DspScratchBuffer()) return;
    Run(lane_or_count, stride, Values(engine));
}

void CurveMapper::Process() noexcept {
    if (!active || !output || output == DspScratchBuffer()) return;
    Run(0, 1, Values(engine));
}

void CurveMapper::CurveMapperProcessOne() noexcept {
    if (!active || !output || output == DspScratchBuffer()) return;
    Run(0, 1, 1);
}

// n is the number of values per control block, written without gaps. The buffers must hold the
// rounded-up total, which can exceed pieceFrames: 70 frames, a control block of 32 and n = 32 make
// 96 values.
void CurveMapper::CurveMapperProcessAudioRate(int32_t n) noexcept {
    if (!active || !output || output == DspScratchBuffer()) return;
    Run(0, 1, Values(engine) * n);
}

Smoother::Smoother(const DspAlgorithm* e) : DspObject(e) {}

// outputMode 0 stores the smoothed value, 1 adds it to the input and 2 multiplies the output in
// place. Setting an input selects 0 or 1, so it also ends mode 2; the last connection made
// decides.
const float* Smoother::SetInput(int32_t index, const float* buffer) {
    if (index != 0) return buffer;
    input = buffer;
    outputMode = buffer ? 1 : 0;
    return buffer;
}

float* Smoother::SetOutput(int32_t index, float* buffer) {
    if (index == 0) {
        output = buffer;
        outputMode = input ? 1 : 0;
    } else if (index == 1) {
        output = buffer;
        outputMode = 2;
    }
    return buffer;
}

// Finishes a glide at once and sets fresh, which makes new targets take effect without a glide
// until a block has been written.
void Smoother::Reset() noexcept {
    fresh = 1;
    current = target;
    step = 0.0f;
    stepsLeft = 0;
}

void Smoother::SmootherSetTarget(float value, bool immediate) noexcept {
    target = value;
    // This has to come before the recomputation, which derives the step from the distance between
    // current and target.
    if (immediate || !active || fresh) current = value;
    SmootherRecompute();
}

void Smoother::SmootherSetTime(float ms) noexcept {
    timeMs = ms;
    SmootherRecompute();
}

void Smoother::SmootherSetTimeScale(float v) noexcept {
    const float m = v + 3.0f;
    const float m2 = m * m, m4 = m2 * m2;
    // The factor is (v + 3)^8 / 3^8, so v = 0 leaves the time unchanged, v = 1 makes it about 10
    // times longer and v = -1 about 0.04 times as long.
    timeScale = m4 * m4 * 0.00015241579f;
    SmootherRecompute();
}

void Smoother::SmootherSetExponential(uint8_t flag) noexcept {
    exponential = flag ? 1 : 0;
    SmootherRecompute();
}

// rate is control values per second. A nonzero coefficient selects the exponential form in
// ProcessLanes and zero the linear one. Each call restarts a linear glide from the current value
// over the full time, even if only the time was changed.
void Smoother::SmootherRecompute() noexcept {
    const float rate = engine->sampleRate * engine->controlBlockInv;
    if (exponential) {
        const float t = timeScale * timeMs;
        // With this constant about a tenth of the distance is left after the scaled time, since
        // exp(-2.3) is about 0.1. A time of zero gives 1, which jumps to the target.
        coefficient = t == 0.0f ? 1.0f : float(1.0 - std::exp(-2300.0 / (double(rate) * t)));
        return;
    }
    coefficient = 0.0f;
    const float d = rate * timeMs * timeScale * 0.001f;
    // The fraction is dropped: d = 10.5 gives 10 steps of 1/10.5 of the distance, and ProcessLanes
    // covers the rest by setting current to target.
    stepsLeft = int32_t(d);
    // A zero-length glide has no steps: it snaps (steps left 0 emits the target).
    step = d > 0.0f ? (target - current) / d : 0.0f;
}

void Smoother::ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept {
    if (!active) return;
    if (lanes) {
        for (int32_t j = 1; j < lane_or_count; ++j)
            if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
        lane_or_count = 0;
    }
    if (!output || output == DspScratchBuffer()) return;
    const int32_t v = Values(engine);
    const auto emit = [&](int32_t j, float y) {
        const int32_t at = j * stride + lane_or_count;
        if (outputMode == 0)
            output[at] = y;
        else if (outputMode == 1)
            output[at] = y + input[at];
        else
            output[at] = y * output[at];
    };
    if (coefficient != 0.0f) {
        if (current + (target - current + 1e-10f) * coefficient == current) {
            // Come to rest (a step no longer moves it): every value is the current one.
            for (int32_t j = 0; j < v; ++j)
                emit(j, current);
        } else {
            for (int32_t j = 0; j < v; ++j) {
                current += (target - current + 1e-10f) * coefficient;
                emit(j, current);
            }
        }
    } else if (stepsLeft >= v) {
        for (int32_t j = 0; j < v; ++j) {
            current += step;
            emit(j, current);
        }
        stepsLeft -= v;
    } else {
        int32_t j = 0;
        for (; j < stepsLeft; ++j) {
            current += step;
            emit(j, current);
        }
        // Assigning the target removes the rounding of the summed steps and the dropped fraction.
        // With 2 steps left and 3 values due, two are ramped and the third is the target.
        current = target;
        for (; j < v; ++j)
            emit(j, target);
        stepsLeft = 0;
    }
    fresh = 0;
}

// The clamped counts are used by the later initialisers, so they must be declared before the
// arrays in the class. At least one column is allocated even without outputs. Initially every
// value is 1 and the points lie evenly from 0 in steps of 1 / pointCount.
BreakpointTable::BreakpointTable(const DspAlgorithm* e, int32_t outs, int32_t points)
    : DspObject(e), pointCount(points < 1 ? 1 : points), outputCount(outs < 0 ? 0 : outs),
      input(DspZeroBuffer()), positions(new float[size_t(pointCount)]),
      values(new float[size_t(pointCount) * size_t(outputCount ? outputCount : 1)]),
      inverseSpacing(new float[size_t(pointCount)]) {
    for (int32_t i = 0; i < outputCount && i < kMaxOutputs; ++i)
        outputs[i] = DspScratchBuffer();
    for (int32_t i = 0; i < pointCount * outputCount; ++i)
        values[size_t(i)] = 1.0f;
    BreakpointTableSetGrid(0.0f, 1.0f / float(pointCount));
}

const float* BreakpointTable::SetInput(int32_t index, const float* buffer) {
    return DspObjectSetInputFirst(input, index, buffer);
}

float* BreakpointTable::SetOutput(int32_t index, float* buffer) {
    if (index >= 0 && index < kMaxOutputs) outputs[index] = buffer;
    return buffer;
}

// st must be positive: its reciprocal is stored, and Process expects ascending positions.
void BreakpointTable::BreakpointTableSetGrid(float s, float st) noexcept {
    for (int32_t k = 0; k < pointCount; ++k) {
        positions[size_t(k)] = s + float(k) * st;
        inverseSpacing[size_t(k)] = 1.0f / st;
    }
    uniform = 1;
}

void BreakpointTable::BreakpointTableSetValue(int32_t o, int32_t k, float v) noexcept {
    // Values are stored point by point with all outputs side by side: with 3 outputs, output 1 of
    // point 2 is at index 7.
    if (k >= 0 && k < pointCount && o >= 0 && o < outputCount) values[size_t(k * outputCount + o)] = v;
}

void BreakpointTable::BreakpointTableSetColumn(int32_t o, const float* v) noexcept {
    if (o < 0 || o >= outputCount) return;
    for (int32_t k = 0; k < pointCount; ++k)
        values[size_t(k * outputCount + o)] = v[k];
}

void BreakpointTable::Process() noexcept {
    const int32_t count = Values(engine);
    // At most kMaxOutputs buffers exist, but rows keep their full width, so indexing below still
    // multiplies by outputCount.
    const int32_t n = outputCount < kMaxOutputs ? outputCount : kMaxOutputs;
    const int32_t m = pointCount;
    const float* val = values.get();
    for (int32_t j = 0; j < count; ++j) {
        const float x = input[j];
        // Written as a negation so that a NaN input takes the first point's values and never
        // reaches the conversion to an index.
        if (!(x >= positions[0])) {
            for (int32_t i = 0; i < n; ++i)
                if (outputs[i]) outputs[i][j] = val[i];
        } else if (x >= positions[size_t(m - 1)] || m < 2) {
            for (int32_t i = 0; i < n; ++i)
                if (outputs[i]) outputs[i][j] = val[(m - 1) * outputCount + i];
        } else {
            // The index comes from the first spacing alone, which relies on an even grid. With 4
            // points from 0 in steps of 0.25, x = 0.6 gives k = 2 and frac = 0.4.
            int32_t k = int32_t((x - positions[0]) * inverseSpacing[0]);
            // Rounding may put an x just below the last position on the last point, and k + 1
            // would then read past the table.
            if (k > m - 2) k = m - 2;
            const float frac = (x - positions[size_t(k)]) * inverseSpacing[size_t(k)];
            for (int32_t i = 0; i < n; ++i)
                if (outputs[i])
                    outputs[i][j] =
                        (1.0f - frac) * val[k * outputCount + i] + frac * val[(k + 1) * outputCount + i];
        }
    }
}

CrossfadeMixer::CrossfadeMixer(const DspAlgorithm* e)
    : DspObject(e), output(DspScratchBuffer()), input0(DspZeroBuffer()), input1(DspZeroBuffer()),
      mix(DspZeroBuffer()) {}

const float* CrossfadeMixer::SetInput(int32_t index, const float* buffer) {
    // Null is replaced by the zero buffer because the mixing loop reads both inputs without
    // testing them.
    const float* b = buffer ? buffer : DspZeroBuffer();
    if (index == 0)
        input0 = b;
    else if (index == 1)
        input1 = b;
    return b;
}

float* CrossfadeMixer::SetOutput(int32_t index, float* buffer) {
    return DspObjectSetOutputFirst(output, index, buffer);
}

const float* CrossfadeMixer::SetControlInput(int32_t index, const float* buffer) {
    return DspObjectSetInputFirst(mix, index, buffer);
}

void CrossfadeMixer::ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept {
    if (lanes) {
        for (int32_t j = 1; j < lane_or_count; ++j)
            if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
        lane_or_count = 0;
    }
    const int32_t count = Values(engine);
    for (int32_t j = 0; j < count; ++j) {
        const int32_t at = j * stride + lane_or_count;
        // The weights add up to 1: a mix of 0.25 takes three quarters of input0 and one quarter of
        // input1. The mix is not limited to 0..1, so values outside extrapolate.
        output[at] = (1.0f - mix[at]) * input0[at] + mix[at] * input1[at];
    }
}

} // namespace mizar::plugins
