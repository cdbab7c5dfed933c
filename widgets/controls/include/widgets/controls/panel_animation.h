#pragma once
// Timed progress for the panels' small animations: after a start it turns the engine clock into
// a progress from 0 to 1 over a duration and applies it on every heartbeat until the time is up;
// the end state is always applied once. Subclasses implement PanelAnimationApply.
#include "graphics/timers.h"

#include <cstdint>

namespace mizar::widgets {

class PanelAnimation : public graphics::FrameListener {
public:
    PanelAnimation() : FrameListener(false) {}
    ~PanelAnimation() override = default;

    void OnFrame(graphics::FrameRecord record) override { PanelAnimationTick(record); }

    virtual void PanelAnimationTick(graphics::FrameRecord record);
    // Ignored while running. A duration of 0 or less ends at the next heartbeat with one step
    // at progress 1.
    virtual void PanelAnimationStart(int32_t durationMs, uint32_t userWord);
    virtual void PanelAnimationFinish();
    virtual void PanelAnimationStep();
    virtual void PanelAnimationApply() = 0;
    virtual bool PanelAnimationCanStart() { return true; }
    virtual void PanelAnimationOnFinished() {}

    float PanelAnimationGetProgress() const { return progress; }
    bool PanelAnimationRunning() const { return enabled; }

    int32_t duration = 0;
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    int32_t stepCount = 0;
    float progress = 0.0f;
    uint32_t userWord = 0;
    uint8_t animate = 1; // 0: a start finishes at once

private:
    void End();
};

// The same timed progress under the name other panels give it.
using TimedTransition = PanelAnimation;

} // namespace mizar::widgets
