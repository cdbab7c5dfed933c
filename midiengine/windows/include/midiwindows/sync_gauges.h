#pragma once
// The Synchronisation window's "Audio" page: the nominal sample rate and, while the audio
// driver family in use has a sample-rate follower, three gauges of its state (the received
// time code's frame rate, the sample rate it answers, the smoothed deviation). A gauge is a
// scale with three ticks and a 3-pixel marker laid over it. GUI thread.
#include <cstdint>

namespace mizar::audio {
struct SampleRateFollower;
}

namespace mizar::midiwin {

struct SyncGauge {
    const char* label;
    int16_t label_reserve; // characters; negative: the gauge starts that far right, that much narrower
    uint16_t tick_side;    // bit 0: ticks and labels below the bar, else above
    uint16_t format;       // value format of the centre label
    int32_t reference;
    int32_t value;
    int32_t range;
};
constexpr int kSyncGaugeCount = 3;
constexpr int32_t kSyncGaugeHeight = 30;
constexpr int32_t kSyncGaugeFar = 0x7FFF0000;

// The gauges' records as the last draw set them: "MTC [Hz]", "Sample Rate", "Deviation [ms]".
SyncGauge* SyncGauges();
// The follower of the audio driver family in use; null when it has none.
audio::SampleRateFollower* SyncPageFollower();
// Fills the gauges from the follower and the engine's time-code reading.
void SyncGaugesUpdate(const audio::SampleRateFollower& follower);

// The span of a gauge drawn in an object `object_width` pixels wide, and where it starts.
int32_t SyncGaugeSpan(const SyncGauge& gauge, int32_t object_width, int32_t* left_offset);
// The marker's offset from the span's left edge: (v - r) x 100 x (W - 3) / (R x r), or
// (W - 3) x v / R for a reference of 0, plus W / 2, kept within 0 .. W - 3.
int32_t SyncGaugeMarkerPosition(const SyncGauge& gauge, int32_t span);
// Draws the scale (ticks and, with a reference, its three labels; answers how many labels) and
// the marker.
int SyncGaugeScale(const SyncGauge& gauge, int32_t x, int32_t y, int32_t object_width);
void SyncGaugeMarker(const SyncGauge& gauge, int32_t x, int32_t y, int32_t object_width);

// The page's gauges below the rows, from (x, y) over `width` pixels: nothing without a follower.
// Answers the y below them.
int32_t DrawSyncStatus(int32_t x, int32_t y, int32_t width);
// Message phase: the values that show the follower are refreshed; true when a marker moved (or
// the follower came or went), so the page must be drawn again.
bool RefreshSyncStatus();
// The draws of markers so far (tests, measurements).
uint32_t SyncGaugeMarkerDraws();

} // namespace mizar::midiwin
