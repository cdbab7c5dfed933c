/*
 * Turns raw strip levels into meter positions and keeps, per object, what the meters show.
 * StripMeterTake converts each side's level to segments or fader units and advances that side's
 * meter by one step; its result says whether anything shown has changed. The highest level and the
 * clip mark stay latched in the same state until StripMetersResetPeaks clears them, while
 * StripResetMeters forgets an object altogether.
 */
#include "audio/mixer/strip_meters.h"

#include <algorithm>

namespace mizar::audio::mixer {

int MeterCompactSegments(uint32_t level) {
    if (level >= kMeterFullScale) return kMeterSegments;
    if (level == 0) return 0;
    // Small non-zero levels still light one segment: level 1 shifts down to 0 and is clamped up to
    // 1.
    return std::clamp(int((level >> 16) * uint32_t(kMeterSegments) / 32085u), 1, kMeterSegments);
}

int MeterFaderUnits(uint32_t level) {
    if (level >= kMeterFullScale) return kFaderMeterUnits;
    int units = int((level >> 16) * uint32_t(kFaderMeterUnits) / 32767u);
    // Levels from 0x00200000 up show at least 2 units.
    if (level & 0x7fe00000u) units = std::max(units, 2);
    return std::min(units, kFaderMeterUnits);
}

bool FaderMeterStep(FaderMeterBar& b, int units, uint32_t tick) {
    const FaderMeterBar before = b;
    units = std::clamp(units, 0, kFaderMeterUnits);
    if (units >= b.bar) {
        b.bar = units;
        // The fall time is compared as a signed difference, so it survives a wrap-around of the
        // tick counter.
        b.fall_at = tick + kFaderMeterHoldTicks;
    } else if (int32_t(tick - b.fall_at) >= 0) {
        const int fall = std::min(kFaderMeterFall, b.bar - units);
        b.bar -= fall;
        // Every second unit fallen holds the bar a tick longer.
        b.fall_at = tick + uint32_t(fall / 2);
    }
    if (b.bar >= b.peak) {
        // A bar merely held at the marker's height does not renew the marker's hold; the incoming
        // units must reach it.
        if (b.bar > b.peak || units >= b.peak) {
            b.peak = b.bar;
            b.peak_until = tick + kPeakMarkerHoldTicks;
            // One tick early, so that the first fall, at peak_until, is 1 unit and not 0.
            b.peak_step = b.peak_until - 1;
        }
    } else if (int32_t(tick - b.peak_until) >= 0) {
        const int due = int(std::min<uint32_t>(tick - b.peak_step, uint32_t(kPeakMarkerFall)));
        const int fall = std::min(due, b.peak - b.bar);
        if (fall > 0) {
            b.peak -= fall;
            b.peak_step = tick;
        }
    }
    return b.bar != before.bar || b.peak != before.peak;
}

bool StripMeterState::Quiet() const {
    // peak_level and clip are left out, as they stay set after the bars have sunk.
    for (int s = 0; s < 2; ++s)
        if (compact[s].level || compact[s].peak || fader[s].bar || fader[s].peak) return false;
    return true;
}

bool StripMeterTake(StripMeterState& m, const uint32_t* levels, int sides, bool compact, uint32_t tick) {
    bool changed = false;
    sides = std::clamp(sides, 1, 2);
    for (int s = 0; s < sides; ++s) {
        const uint32_t level = levels[s];
        if (compact) {
            const LevelMeter before = m.compact[s];
            LevelMeterSet(m.compact[s], MeterCompactSegments(level), tick);
            changed |= before.level != m.compact[s].level || before.peak != m.compact[s].peak;
        } else {
            changed |= FaderMeterStep(m.fader[s], MeterFaderUnits(level), tick);
        }
        if (level > m.peak_level) {
            m.peak_level = level;
            changed = true;
        }
        if (MeterLevelClips(level) && !m.clip) {
            m.clip = true;
            changed = true;
        }
    }
    return changed;
}

StripMeterTable& StripMeters() {
    static StripMeterTable t;
    return t;
}

StripMeterState& StripMeterOf(int32_t object) {
    return StripMeters().objects[object];
}

void StripMetersResetPeaks() {
    for (auto& [number, m] : StripMeters().objects) {
        m.peak_level = 0;
        m.clip = false;
    }
}

void StripResetMeters(int32_t object) {
    StripMeters().objects.erase(object);
}

} // namespace mizar::audio::mixer
