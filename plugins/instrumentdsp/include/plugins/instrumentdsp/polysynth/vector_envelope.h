#pragma once
// The synth's multi-output envelope: a chain of up to 20 points, each holding one value per output
// (up to 10), joined by straight segments with their own times. A sustain point, one loop
// (forward, backward or alternating, counted or endless, optionally stretched to a fixed cycle
// time), three stop modes, time scales for the attack, decay and release parts, a point preview,
// point insertion and deletion, and a re-synchronisation for tempo-locked loops. One value per
// output and control period.
//
// Construction and the setters run at set-up or between blocks; Reset, Restart (note-on), Spare
// (note-off), SyncLoop and the process forms run on the audio thread and never allocate.
#include "plugins/framework/dsp_object.h"

#include <cstdint>

namespace mizar::plugins {

constexpr int32_t kVectorEnvelopePoints = 20;
constexpr int32_t kVectorEnvelopeOutputs = 10;

enum class VectorEnvelopeState : int32_t { Ramp, SustainHold, PointHold, Silent };

class VectorEnvelope : public DspObject {
public:
    // The point count is kept in 2 .. 20, the output count in 1 .. 10.
    VectorEnvelope(const DspAlgorithm* engine, int32_t points, int32_t outputs);

    float* SetOutput(int32_t index, float* buffer) override;
    void Reset() noexcept override;
    // Note-on.
    void Restart() noexcept override;
    // Note-off.
    void Spare() noexcept override;
    void ProcessLanes(int32_t stride, int32_t lane_or_count, DspObject* const* lanes) noexcept override;
    void Process() noexcept override;

    bool IsRunning() const noexcept { return running; }
    void ApplyNoteOnScaling(float velocity, float key) noexcept;
    void ApplyNoteOffScaling(float velocity) noexcept;
    // Copies the values of outputs first .. end - 1 into point i.
    void SetPointValues(int32_t i, const float* values) noexcept;
    void SetPointTime(int32_t i, float ms) noexcept;
    float GetPointTime(int32_t i) const noexcept;
    void SetLoopSmooth(float ms) noexcept;
    void SetSustainSegment(int32_t i) noexcept;
    void SetEndSegment(int32_t n) noexcept;
    void SetOutputRange(int32_t first, int32_t end) noexcept;
    void SetStopMode(int32_t m) noexcept;
    void SetLoopMode(int32_t m) noexcept;
    // Below 1: endless.
    void SetLoopCount(int32_t n) noexcept;
    void SetLoopSegment(int32_t i) noexcept;
    // The loop cycle time in ms; 0 lets the loop run on its segment times.
    void SetLoopRate(float ms) noexcept;
    void SyncLoop(int32_t frames) noexcept;
    float GetLoopTimeFactor() const noexcept;
    float GetLoopNormalisation() const noexcept;
    int32_t GetSustainPoint() const noexcept { return sustainPoint; }
    int32_t GetLastPoint() const noexcept { return lastPoint; }
    int32_t GetLoopPoint() const noexcept { return loopPoint; }
    // Preview: answers the point's values, or null.
    const float* SetSoloPoint(int32_t i) noexcept;
    void SetAttackBoundary(int32_t b) noexcept { attackBoundary = b >= 0 ? b : 1; }
    void SetAttackTimeScale(float s) noexcept;
    void SetDecayTimeScale(float s) noexcept;
    void SetReleaseTimeScale(float s) noexcept;
    // A point after i at fraction f of its segment; null when refused (20 points, i outside
    // 0 .. last point - 1).
    const float* InsertPoint(int32_t i, float f) noexcept;
    // Null when refused (i outside 0 .. last point - 1, or fewer than 4 points).
    const float* DeletePoint(int32_t i) noexcept;

    // Configuration.
    float* outputs[kVectorEnvelopeOutputs];
    bool gate = false;
    int32_t lastPoint = 1;
    float times[kVectorEnvelopePoints] = {};
    float values[kVectorEnvelopePoints][kVectorEnvelopeOutputs] = {};
    int32_t outputCount = 1;
    int32_t firstOutput = 0, endOutput = 1;
    int32_t stopMode = 0;
    bool loopBeforeSustain = true;
    int32_t sustainPoint = 0;
    int32_t loopCount = 0;
    int32_t loopPoint = 0;
    int32_t loopMode = 0;
    int32_t attackBoundary = 1;
    int32_t soloPoint = -1;
    float sustainLoopNormalisation = 1.0f, releaseLoopNormalisation = 1.0f;
    float loopCycleTime = 0.0f;
    float attackTimeScale = 1.0f, decayTimeScale = 1.0f, releaseTimeScale = 1.0f;
    float sustainLevelScale = 1.0f;
    float sensitivity[6] = {};

    // Running state.
    float current[kVectorEnvelopeOutputs] = {};
    bool running = false;
    int32_t currentPoint = -1;
    int32_t segmentTimePoint = 0;
    VectorEnvelopeState state = VectorEnvelopeState::Silent;
    int32_t direction = 1;
    int32_t loopCounter = 0;
    bool inReleaseLoop = false, inSustainLoop = false;
    int32_t remaining = 0;
    float increments[kVectorEnvelopeOutputs] = {};
    float level = 1.0f;
    int32_t phase = 0;
    float attackLevelFactor = 1.0f, levelFactor = 1.0f, releaseLevelFactor = 1.0f;
    float attackTimeFactor = 1.0f, decayTimeFactor = 1.0f, releaseTimeFactor = 1.0f;
    bool syncRecorded = false;
    int32_t syncPoint = 0, syncDirection = 1, syncRemaining = 0, syncCountdown = -1;

private:
    enum class SegmentTime { Point, Jump, Keep };
    int32_t SegmentPeriods(int32_t p) const noexcept;
    void EnterSegment(const float* from, int32_t target, SegmentTime time) noexcept;
    void Advance() noexcept;
    void UpdateLoopNormalisations() noexcept;
    // Rescales the running segment by `ratio` (or recomputes it when the old time was 0).
    void RescaleSegment(float ratio) noexcept;
    bool LoopRuns() const noexcept { return inSustainLoop || inReleaseLoop; }
    void CountLoop() noexcept {
        if (loopCounter > 0) --loopCounter;
    }
    void RenderLane(int32_t stride, int32_t lane) noexcept;
};

} // namespace mizar::plugins
