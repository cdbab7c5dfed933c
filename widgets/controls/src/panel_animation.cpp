/*
 * Runs a timed animation by turning elapsed milliseconds into a progress from 0 to 1. Start sets
 * the times and enables it, Tick applies a step for each frame, and End resets the fields and
 * reports completion.
 */
#include "widgets/controls/panel_animation.h"

#include <algorithm>

namespace mizar::widgets {

namespace {

// Wrap-safe: the clock counts modulo 2^32.
bool After(uint32_t a, uint32_t b) {
    // The unsigned difference read as signed survives the wrap: 5 against 0xFFFFFFFE gives 7, so 5
    // is later. This holds for times less than 2^31 ms apart.
    return int32_t(a - b) > 0;
}

} // namespace

void PanelAnimation::PanelAnimationStart(int32_t ms, uint32_t word) {
    if (enabled) return;
    uint32_t now = graphics::GfxElapsedMs();
    duration = ms;
    startTime = now;
    endTime = now + uint32_t(ms);
    stepCount = 0;
    progress = 0.0f;
    userWord = word;
    if (!PanelAnimationCanStart()) return;
    // The clock is read again so that time spent in PanelAnimationCanStart does not shorten the
    // animation.
    now = graphics::GfxElapsedMs();
    startTime = now;
    endTime = now + uint32_t(ms);
    Enable();
    if (animate == 0) PanelAnimationFinish();
}

void PanelAnimation::PanelAnimationTick(graphics::FrameRecord) {
    if (!enabled) return;
    const uint32_t now = graphics::GfxElapsedMs();
    if (duration <= 0) {
        // Nothing to spread over time: the end state, once.
        progress = 1.0f;
        PanelAnimationStep();
        End();
        return;
    }
    const float t = float(int32_t(now - startTime)) / float(duration);
    progress = std::clamp(t, 0.0f, 1.0f);
    if (After(now, endTime))
        PanelAnimationFinish();
    else
        PanelAnimationStep();
}

void PanelAnimation::PanelAnimationStep() {
    ++stepCount;
    PanelAnimationApply();
}

void PanelAnimation::PanelAnimationFinish() {
    // The end state is applied only when the end time has passed; an earlier finish just ends.
    if (After(graphics::GfxElapsedMs(), endTime)) {
        progress = 1.0f;
        PanelAnimationStep();
    }
    End();
}

void PanelAnimation::End() {
    Disable();
    duration = 0;
    startTime = endTime = 0;
    stepCount = 0;
    progress = 0.0f;
    // Called after the reset, so that values set by a start from within it are not wiped.
    PanelAnimationOnFinished();
}

} // namespace mizar::widgets
