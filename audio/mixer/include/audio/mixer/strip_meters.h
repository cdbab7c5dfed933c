#pragma once
// The live meters of the channel strips: a driver's 32-bit meter words turned into the compact
// meter's 24 segments or the fader meter's 70 units, with the bars' fall, the held peaks, the
// highest level since the last reset and the clip indicator, kept per audio object. GUI thread.
#include <cstdint>
#include <unordered_map>

#include "audio/mixer/strip_texts.h"

namespace mizar::audio::mixer {

// Meter words compare unsigned: full scale from 0x7ff80000, and a word above 0x80000000 also clips.
constexpr uint32_t kMeterFullScale = 0x7ff80000u, kMeterClipAbove = 0x80000000u;
constexpr int kFaderMeterUnits = 70;
// The fader meter's bar falls after this many ticks, by up to so many units per refresh; its peak
// marker is held 180 ticks, then falls a unit per tick and at most 3 per refresh.
constexpr uint32_t kFaderMeterHoldTicks = 3, kPeakMarkerHoldTicks = 180;
constexpr int kFaderMeterFall = 4, kPeakMarkerFall = 3;

int MeterCompactSegments(uint32_t level);
int MeterFaderUnits(uint32_t level);
inline bool MeterLevelClips(uint32_t level) {
    return level > kMeterClipAbove;
}

// One bar of the fader meter.
struct FaderMeterBar {
    int bar = 0, peak = 0;
    uint32_t fall_at = 0;    // the tick from which the bar may fall
    uint32_t peak_until = 0; // the held peak starts falling at this tick
    uint32_t peak_step = 0;  // the tick of the peak's last step down
};
// Moves the bar towards `units` at `tick`; whether the bar or its peak changed.
bool FaderMeterStep(FaderMeterBar& b, int units, uint32_t tick);

struct StripMeterState {
    LevelMeter compact[2];
    FaderMeterBar fader[2];
    uint32_t peak_level = 0; // the highest word since the last reset, clip words included
    bool clip = false;
    bool Quiet() const; // nothing lit: no refresh needed while the engine is stopped
};
// Takes one refresh of the levels of an object's sides (one or two) at a tick into its compact or
// fader meter; whether anything the strip shows changed.
bool StripMeterTake(StripMeterState& m, const uint32_t* levels, int sides, bool compact, uint32_t tick);

struct StripMeterTable {
    std::unordered_map<int32_t, StripMeterState> objects; // by environment object number
};
StripMeterTable& StripMeters();
StripMeterState& StripMeterOf(int32_t object);
// A click on a meter: every object's peak value and clip indicator start again.
void StripMetersResetPeaks();
// Forgets one object's meters.
void StripResetMeters(int32_t object);

} // namespace mizar::audio::mixer
