#include "plugins/instrumentdsp/polysynth/vector_envelope.h"

#include <cmath>
#include <cstring>

namespace mizar::plugins {
namespace {

constexpr float kRatioTolerance = 1e-10f;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Truncation of a period count, at least 1; huge or undefined lengths are limited.
int32_t PeriodsOf(double x) {
    if (!(x >= 1.0)) return 1;
    if (x > 2147483647.0) return 2147483647;
    return int32_t(x);
}

} // namespace

VectorEnvelope::VectorEnvelope(const DspAlgorithm* e, int32_t points, int32_t outs) : DspObject(e) {
    for (auto& o : outputs)
        o = DspScratchBuffer();
    lastPoint = Clamp(points - 1, 1, kVectorEnvelopePoints - 1);
    outputCount = Clamp(outs, 1, kVectorEnvelopeOutputs);
    firstOutput = 0;
    endOutput = outputCount;
    sustainPoint = lastPoint - 1;
    Reset();
    attackBoundary = 1;
    UpdateLoopNormalisations();
}

float* VectorEnvelope::SetOutput(int32_t index, float* buffer) {
    if (index >= 0 && index < kVectorEnvelopeOutputs) outputs[index] = buffer ? buffer : DspScratchBuffer();
    return buffer;
}

void VectorEnvelope::Reset() noexcept {
    currentPoint = -1;
    direction = 1;
    remaining = 0;
    state = VectorEnvelopeState::Silent;
    running = gate = false;
    for (int k = 0; k < kVectorEnvelopeOutputs; ++k)
        current[k] = increments[k] = 0.0f;
    attackLevelFactor = levelFactor = releaseLevelFactor = 1.0f;
    attackTimeFactor = decayTimeFactor = releaseTimeFactor = 1.0f;
    level = 1.0f;
    phase = 0;
    loopCounter = 0;
    inReleaseLoop = inSustainLoop = false;
    syncRecorded = false;
    syncCountdown = -1;
}

int32_t VectorEnvelope::SegmentPeriods(int32_t p) const noexcept {
    double s;
    if (p <= attackBoundary)
        s = double(attackTimeScale) * attackTimeFactor;
    else if (stopMode == 0)
        s = p <= sustainPoint ? double(decayTimeScale) * decayTimeFactor
                              : double(releaseTimeScale) * releaseTimeFactor;
    else
        s = p < lastPoint ? double(decayTimeScale) * decayTimeFactor
                          : double(releaseTimeScale) * releaseTimeFactor;
    double f = 1.0;
    if (loopCycleTime > 0.0f) {
        if (!inReleaseLoop) {
            if (loopMode != 0 && (p == 0 || (loopPoint < p && p <= sustainPoint)))
                f = double(sustainLoopNormalisation) * loopCycleTime;
        } else if (p == 0 || (sustainPoint < p && p <= loopPoint)) {
            f = double(releaseLoopNormalisation) * loopCycleTime;
        }
    }
    const double periodsPerMs = double(engine->sampleRate) / double(engine->controlBlock) * 0.001;
    return PeriodsOf(f * double(times[p]) * s * periodsPerMs + 0.5);
}

void VectorEnvelope::EnterSegment(const float* from, int32_t target, SegmentTime time) noexcept {
    if (target < 0) { // a loop edited under a running envelope can point below the chain
        target = 0;
        direction = 1;
    }
    float v[kVectorEnvelopeOutputs];
    std::memcpy(v, from, sizeof(v));
    currentPoint = target;
    if (target > lastPoint) {
        running = false;
        currentPoint = lastPoint;
        state = VectorEnvelopeState::PointHold;
        return;
    }
    if (target <= attackBoundary) {
        level = attackLevelFactor, phase = 1;
    } else if (stopMode == 0) {
        if (target < sustainPoint)
            level = levelFactor, phase = 2;
        else if (target == sustainPoint)
            level = sustainLevelScale * levelFactor, phase = 3;
        else
            level = releaseLevelFactor, phase = 2;
    } else if (target < lastPoint) {
        level = levelFactor, phase = 2;
    } else {
        level = releaseLevelFactor, phase = 4;
    }
    if (time == SegmentTime::Jump)
        segmentTimePoint = 0;
    else if (time == SegmentTime::Point)
        segmentTimePoint = direction < 0 ? target + 1 : target;
    if (time != SegmentTime::Keep) remaining = SegmentPeriods(segmentTimePoint);
    if (remaining < 1) remaining = 1;
    const float inv = 1.0f / float(remaining);
    for (int k = 0; k < outputCount; ++k) {
        increments[k] = (values[target][k] * level - v[k]) * inv;
        current[k] = v[k];
    }
    state = VectorEnvelopeState::Ramp;
}

void VectorEnvelope::Advance() noexcept {
    const int32_t cp = currentPoint;
    const bool backwards = loopMode == 2 || loopMode == 3;
    if (inReleaseLoop && loopCounter != 0) {
        if (cp == loopPoint) {
            CountLoop();
            if (backwards) {
                direction = -1;
                EnterSegment(current, loopPoint - 1, SegmentTime::Point);
            } else {
                direction = 1;
                EnterSegment(current, sustainPoint, SegmentTime::Jump);
            }
        } else if (cp == sustainPoint && direction < 0) {
            if (loopMode == 3) {
                direction = 1;
                EnterSegment(current, sustainPoint + 1, SegmentTime::Point);
            } else {
                CountLoop();
                EnterSegment(current, loopPoint, SegmentTime::Jump);
            }
        } else {
            EnterSegment(current, cp + direction, SegmentTime::Point);
        }
        return;
    }
    if (cp == sustainPoint) {
        if (stopMode != 0 && loopPoint > sustainPoint && loopMode != 0 &&
            (!inReleaseLoop || loopCounter != 0)) {
            inReleaseLoop = true;
            loopCounter = loopCount;
            if (sustainPoint < lastPoint)
                EnterSegment(current, sustainPoint + 1, SegmentTime::Point);
            else
                state = VectorEnvelopeState::PointHold;
        } else if (loopCounter != 0 && loopMode != 0) {
            CountLoop();
            inSustainLoop = true;
            if (backwards) {
                direction = -1;
                EnterSegment(current, sustainPoint - 1, SegmentTime::Point);
            } else {
                direction = 1;
                EnterSegment(current, loopPoint, SegmentTime::Jump);
            }
        } else {
            inSustainLoop = false;
            if (stopMode == 0 && gate) {
                state = VectorEnvelopeState::SustainHold;
                level = sustainLevelScale * levelFactor;
            } else {
                direction = 1;
                EnterSegment(current, cp + 1, SegmentTime::Point);
            }
        }
        return;
    }
    if (direction < 0 && cp <= loopPoint) {
        if (loopMode == 3) {
            direction = 1;
            EnterSegment(current, loopPoint + 1, SegmentTime::Point);
        } else if (loopCounter == 0) {
            inSustainLoop = false;
            direction = 1;
            EnterSegment(current, sustainPoint, SegmentTime::Jump);
        } else {
            CountLoop();
            inSustainLoop = true;
            EnterSegment(current, sustainPoint, SegmentTime::Jump);
        }
        return;
    }
    EnterSegment(current, cp + direction, SegmentTime::Point);
}

void VectorEnvelope::Restart() noexcept {
    syncRecorded = false;
    syncCountdown = -1;
    loopCounter = (loopMode != 0 && loopPoint < sustainPoint) ? loopCount : 0;
    inReleaseLoop = inSustainLoop = false;
    gate = running = true;
    direction = 1;
    if (soloPoint >= 0) {
        if (soloPoint > lastPoint) {
            currentPoint = -1;
            state = VectorEnvelopeState::Silent;
            return;
        }
        std::memcpy(current, values[soloPoint], sizeof(current));
        currentPoint = soloPoint;
        state = VectorEnvelopeState::PointHold;
        phase = 3;
        level = soloPoint > attackBoundary ? levelFactor : attackLevelFactor;
    } else if (sustainPoint == 0) {
        currentPoint = 0;
        state = VectorEnvelopeState::SustainHold;
        phase = 3;
        level = sustainLevelScale * levelFactor;
        std::memcpy(current, values[0], sizeof(current));
    } else {
        std::memcpy(current, values[0], sizeof(current));
        EnterSegment(values[0], 1, SegmentTime::Point);
    }
}

void VectorEnvelope::Spare() noexcept {
    gate = false;
    inSustainLoop = false;
    if (!running || soloPoint >= 0) return;
    direction = 1;
    if (stopMode == 0) {
        if (loopPoint > sustainPoint && loopMode != 0) {
            inReleaseLoop = true;
            loopCounter = loopCount;
        }
        if (sustainPoint < lastPoint) {
            EnterSegment(current, sustainPoint + 1, SegmentTime::Point);
        } else {
            currentPoint = sustainPoint;
            state = VectorEnvelopeState::PointHold;
        }
    } else if (stopMode == 2) {
        EnterSegment(current, lastPoint, SegmentTime::Point);
    }
}

void VectorEnvelope::Process() noexcept {
    if (active) RenderLane(1, 0);
}

void VectorEnvelope::ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept {
    if (!lanes) {
        if (active) RenderLane(stride, lane_or_count);
        return;
    }
    for (int32_t j = 1; j < lane_or_count; ++j)
        if (lanes[j]) lanes[j]->ProcessLanes(stride, j, nullptr);
    if (active) RenderLane(stride, 0);
}

void VectorEnvelope::RenderLane(int32_t stride, int32_t lane) noexcept {
    const int32_t m = engine->controlBlock;
    const int32_t periods = (engine->pieceFrames + m - 1) / m;
    auto write = [&](int32_t k) {
        for (int32_t o = firstOutput; o < endOutput; ++o)
            outputs[o][k * stride + lane] = current[o];
    };
    for (int32_t k = 0; k < periods; ++k) {
        switch (state) {
        case VectorEnvelopeState::Ramp:
            for (int32_t o = 0; o < outputCount; ++o)
                current[o] += increments[o];
            write(k);
            if (syncCountdown >= 0) {
                syncCountdown -= m;
                if (syncCountdown < 0) {
                    syncCountdown = -1;
                    currentPoint = syncPoint;
                    direction = syncDirection;
                    remaining = PeriodsOf(double(GetLoopTimeFactor()) * syncRemaining);
                    float v[kVectorEnvelopeOutputs];
                    std::memcpy(v, current, sizeof(v));
                    EnterSegment(v, syncPoint, SegmentTime::Keep);
                }
            }
            if (--remaining <= 0) Advance();
            break;
        case VectorEnvelopeState::SustainHold:
        case VectorEnvelopeState::PointHold: {
            const bool sustain = state == VectorEnvelopeState::SustainHold;
            const int32_t p = sustain ? sustainPoint : currentPoint;
            if (p < 0 || p > kVectorEnvelopePoints - 1) {
                write(k);
                break;
            }
            const float gain = sustain || p != sustainPoint ? level : sustainLevelScale * levelFactor;
            float diff = 0.0f;
            for (int32_t o = 0; o < outputCount; ++o)
                diff += std::fabs(values[p][o] * gain - current[o]);
            if (diff == 0.0f) {
                for (; k < periods; ++k)
                    write(k);
                break;
            }
            // The target is reached at the end of the call, one equal step per period left.
            const float share = 1.0f / float(periods - k);
            for (int32_t o = 0; o < outputCount; ++o)
                current[o] += (values[p][o] * gain - current[o]) * share;
            write(k);
            break;
        }
        case VectorEnvelopeState::Silent:
            for (int32_t o = 0; o < outputCount; ++o)
                current[o] = 0.0f;
            write(k);
            break;
        }
    }
}

void VectorEnvelope::ApplyNoteOnScaling(float v, float key) noexcept {
    auto scaled = [v](float s) { return s <= 0.0f ? 1.0f + v * s : 1.0f - s + v * s; };
    levelFactor = scaled(sensitivity[0]);
    attackLevelFactor = levelFactor * scaled(sensitivity[1]);
    if (loopCycleTime == 0.0f) {
        decayTimeFactor = std::exp2(key * sensitivity[2] * 5.3333335f);
        attackTimeFactor = std::pow(10.0f, v * sensitivity[3]) * decayTimeFactor;
    } else {
        decayTimeFactor = attackTimeFactor = 1.0f;
    }
}

void VectorEnvelope::ApplyNoteOffScaling(float v) noexcept {
    releaseLevelFactor = (1.0f + v * sensitivity[4]) * levelFactor;
    releaseTimeFactor = std::pow(10.0f, v * sensitivity[5]) * decayTimeFactor;
}

void VectorEnvelope::SetPointValues(int32_t i, const float* v) noexcept {
    if (i < 0 || i >= kVectorEnvelopePoints || !v) return;
    for (int32_t o = firstOutput; o < endOutput; ++o)
        values[i][o] = v[o];
}

void VectorEnvelope::SetPointTime(int32_t i, float ms) noexcept {
    if (i <= 0 || i >= kVectorEnvelopePoints) return;
    times[i] = ms;
    UpdateLoopNormalisations();
}

float VectorEnvelope::GetPointTime(int32_t i) const noexcept {
    return i >= 0 && i <= lastPoint ? times[i] : -1.0f;
}

void VectorEnvelope::SetLoopSmooth(float ms) noexcept {
    times[0] = ms;
    UpdateLoopNormalisations();
}

void VectorEnvelope::UpdateLoopNormalisations() noexcept {
    const double floor = double(engine->sampleRate) / double(engine->controlBlock) * 0.001;
    auto scale = [this](int32_t k) { return k <= attackBoundary ? attackTimeScale : decayTimeScale; };
    sustainLoopNormalisation = 1.0f;
    if (loopPoint < sustainPoint) {
        double d = 0.0;
        if (loopMode == 0) {
            for (int32_t k = 1; k <= sustainPoint; ++k)
                d += double(times[k]) * scale(k);
        } else {
            for (int32_t k = loopPoint + 1; k <= sustainPoint; ++k)
                d += double(times[k]) * scale(k);
            d = loopMode == 3 ? 2.0 * d : d + double(times[0]) * attackTimeScale;
        }
        sustainLoopNormalisation = float(d > 0.0 ? 1.0 / d : floor);
    }
    releaseLoopNormalisation = 1.0f;
    if (sustainPoint < loopPoint) {
        double d = 0.0;
        for (int32_t k = sustainPoint + 1; k <= loopPoint && k < kVectorEnvelopePoints; ++k)
            d += double(times[k]) * releaseTimeScale;
        if (loopMode == 3)
            d *= 2.0;
        else if (loopMode != 0)
            d += double(times[0]) * attackTimeScale;
        releaseLoopNormalisation = float(d > 0.0 ? 1.0 / d : floor);
    }
}

void VectorEnvelope::SetSustainSegment(int32_t i) noexcept {
    // Negative points would index before the point arrays.
    if (i < 0 || i > lastPoint) return;
    const int32_t old = sustainPoint;
    sustainPoint = i;
    loopBeforeSustain = loopPoint <= i;
    if (stopMode == 0) {
        const bool atOld = currentPoint == old &&
                           (state == VectorEnvelopeState::Ramp || state == VectorEnvelopeState::SustainHold);
        if (running && atOld && i < old) {
            direction = 1;
            EnterSegment(current, i + 1, SegmentTime::Point);
        }
    } else if (state == VectorEnvelopeState::SustainHold) {
        Advance();
        direction = 1;
    }
    UpdateLoopNormalisations();
}

void VectorEnvelope::SetEndSegment(int32_t n) noexcept {
    if (n == lastPoint) return;
    const int32_t old = lastPoint;
    lastPoint = Clamp(n, 1, kVectorEnvelopePoints - 1);
    if (currentPoint >= lastPoint && state != VectorEnvelopeState::Silent)
        EnterSegment(current, old, SegmentTime::Point);
}

void VectorEnvelope::SetOutputRange(int32_t first, int32_t end) noexcept {
    firstOutput = first >= 0 && first <= outputCount ? first : 0;
    endOutput = end >= 0 && end <= outputCount ? end : outputCount;
}

void VectorEnvelope::SetStopMode(int32_t m) noexcept {
    if (m >= 0 && m < 3) stopMode = m;
}

void VectorEnvelope::SetLoopMode(int32_t m) noexcept {
    loopMode = Clamp(m, 0, 3);
    if (loopMode != 2 && loopMode != 3) direction = 1;
    UpdateLoopNormalisations();
}

void VectorEnvelope::SetLoopCount(int32_t n) noexcept {
    loopCount = n < 1 ? -1 : n;
}

void VectorEnvelope::SetLoopSegment(int32_t i) noexcept {
    if (i < 0 || i > lastPoint) return;
    loopPoint = i;
    loopBeforeSustain = i <= sustainPoint;
    if (loopBeforeSustain && inReleaseLoop) {
        inReleaseLoop = false;
        direction = 1;
    }
    UpdateLoopNormalisations();
}

void VectorEnvelope::RescaleSegment(float ratio) noexcept {
    if (state != VectorEnvelopeState::Ramp) return;
    float v[kVectorEnvelopeOutputs];
    std::memcpy(v, current, sizeof(v));
    if (!std::isfinite(ratio)) {
        // The old time was 0: the segment is entered again with its length computed afresh.
        EnterSegment(v, currentPoint, SegmentTime::Point);
        return;
    }
    remaining = PeriodsOf(double(remaining) * ratio);
    EnterSegment(v, currentPoint, SegmentTime::Keep);
}

void VectorEnvelope::SetLoopRate(float t) noexcept {
    const float old = loopCycleTime;
    const float ratio = old != 0.0f ? t / old : INFINITY;
    loopCycleTime = t;
    if (t > 0.0f && LoopRuns() && !(std::fabs(1.0f - ratio) <= kRatioTolerance)) RescaleSegment(ratio);
}

void VectorEnvelope::SetAttackTimeScale(float s) noexcept {
    const float old = attackTimeScale;
    attackTimeScale = s;
    UpdateLoopNormalisations();
    if ((loopCycleTime > 0.0f && LoopRuns()) || phase != 1) return;
    const float ratio = old != 0.0f ? s / old : INFINITY;
    if (std::fabs(1.0f - ratio) > kRatioTolerance) RescaleSegment(ratio);
}

void VectorEnvelope::SetDecayTimeScale(float s) noexcept {
    const float old = decayTimeScale;
    decayTimeScale = s;
    UpdateLoopNormalisations();
    if ((loopCycleTime > 0.0f && LoopRuns()) || phase != 2) return;
    const float ratio = old != 0.0f ? s / old : INFINITY;
    if (std::fabs(1.0f - ratio) > kRatioTolerance) RescaleSegment(ratio);
}

void VectorEnvelope::SetReleaseTimeScale(float s) noexcept {
    const float old = releaseTimeScale;
    releaseTimeScale = s;
    UpdateLoopNormalisations();
    if ((loopCycleTime > 0.0f && LoopRuns()) || phase != 4) return;
    const float ratio = old != 0.0f ? s / old : INFINITY;
    if (std::fabs(1.0f - ratio) > kRatioTolerance) RescaleSegment(ratio);
}

void VectorEnvelope::SyncLoop(int32_t frames) noexcept {
    if (!LoopRuns()) {
        syncCountdown = -1;
        return;
    }
    if (!syncRecorded) {
        const float factor = GetLoopTimeFactor();
        syncPoint = currentPoint;
        syncDirection = direction;
        syncRemaining = PeriodsOf(factor > 0.0f ? double(remaining) / factor : double(remaining));
        syncRecorded = true;
    } else {
        syncCountdown = frames;
    }
}

float VectorEnvelope::GetLoopTimeFactor() const noexcept {
    if (loopCycleTime == 0.0f || loopMode == 0) return 1.0f;
    if (!inReleaseLoop && loopBeforeSustain && loopPoint < sustainPoint)
        return sustainLoopNormalisation * loopCycleTime;
    if (inReleaseLoop && sustainPoint < loopPoint) return releaseLoopNormalisation * loopCycleTime;
    return 1.0f;
}

float VectorEnvelope::GetLoopNormalisation() const noexcept {
    if (loopMode == 0) return 0.0f;
    if (!inReleaseLoop && loopBeforeSustain && loopPoint < sustainPoint) return sustainLoopNormalisation;
    if (inReleaseLoop && sustainPoint < loopPoint) return releaseLoopNormalisation;
    return 0.0f;
}

const float* VectorEnvelope::SetSoloPoint(int32_t i) noexcept {
    if (i >= kVectorEnvelopePoints) return nullptr;
    if (i < 0) i = -1;
    if (i == soloPoint) return i >= 0 && i <= lastPoint ? values[i] : nullptr;
    const int32_t previous = soloPoint;
    soloPoint = i;
    if (!gate) return i >= 0 && i <= lastPoint ? values[i] : nullptr;
    if (i > lastPoint) {
        currentPoint = -1;
        state = VectorEnvelopeState::Silent;
        return nullptr;
    }
    if (i >= 0) {
        currentPoint = i;
        state = VectorEnvelopeState::PointHold;
        phase = 3;
        level = i > attackBoundary ? levelFactor : attackLevelFactor;
        return values[i];
    }
    const int32_t target = previous < 1 || previous >= lastPoint ? 1 : previous;
    float v[kVectorEnvelopeOutputs];
    std::memcpy(v, current, sizeof(v));
    running = true;
    EnterSegment(v, target, SegmentTime::Point);
    return nullptr;
}

const float* VectorEnvelope::InsertPoint(int32_t i, float f) noexcept {
    // Refused at the last point, below 0 and when all 20 points are in use.
    if (lastPoint >= kVectorEnvelopePoints - 1 || i < 0 || i >= lastPoint) return nullptr;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    for (int32_t p = lastPoint; p > i; --p) {
        std::memcpy(values[p + 1], values[p], sizeof(values[p]));
        times[p + 1] = times[p];
    }
    ++lastPoint;
    const float t = times[i + 2];
    for (int32_t o = 0; o < kVectorEnvelopeOutputs; ++o)
        values[i + 1][o] = values[i][o] + f * (values[i + 2][o] - values[i][o]);
    times[i + 1] = f * t;
    times[i + 2] = (1.0f - f) * t;
    if (sustainPoint > i) ++sustainPoint;
    if (loopPoint > i) ++loopPoint;
    if (currentPoint > i) ++currentPoint;
    UpdateLoopNormalisations();
    return values[i + 1];
}

const float* VectorEnvelope::DeletePoint(int32_t i) noexcept {
    if (i < 0 || i >= lastPoint || lastPoint < 3) return nullptr;
    const float joined = times[i] + times[i + 1], smoothing = times[0];
    for (int32_t p = i; p < lastPoint; ++p) {
        std::memcpy(values[p], values[p + 1], sizeof(values[p]));
        times[p] = times[p + 1];
    }
    // Point 0 has no incoming segment: its time is the loop smoothing and stays.
    times[i] = i > 0 ? joined : smoothing;
    --lastPoint;
    if (sustainPoint > i) --sustainPoint;
    if (loopPoint > i) --loopPoint;
    if (currentPoint > i) --currentPoint;
    UpdateLoopNormalisations();
    return values[i];
}

} // namespace mizar::plugins
