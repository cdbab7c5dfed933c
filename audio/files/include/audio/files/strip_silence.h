#pragma once
// Strip Silence: one region cut into the parts whose level reaches a threshold, found on the
// file's overview (never on its samples), then added as regions of the file and its partner,
// the arrange's events of the region replaced by events of the parts when asked. GUI thread.
#include <cstdint>
#include <vector>

#include "audio/files/region_files.h"

namespace mizar::audio::files {

constexpr const char* kAlertReplaceRegion = "[2][Region is used in Arrange.|Replace Region?][No|Replace]";
constexpr const char* kAlertOutOfMemory = "[1][Out of Memory!][Cancel]";

// The parameters, kept between uses: the threshold in percent of full scale (1 to 100), the times
// in 0.1 ms (0 to 600,000).
struct StripSilenceParams {
    int32_t threshold = 4;
    int32_t min_silence = 1000;
    int32_t pre_attack = 60;
    int32_t post_release = 0;
    bool zero_crossings = true;
};
StripSilenceParams& StripSilenceSettings();
// A time in 0.1 ms as frames at the rate (64-bit product).
int32_t StripSilenceFrames(int32_t tenths_ms, int32_t rate);

struct FoundRegion {
    int32_t start = 0, length = 0, anchor = 0;
    bool operator==(const FoundRegion&) const = default;
};
// The loud parts of frames [start, start + length) in the overview image (header included,
// `overview_bytes` bounding every read), at most `capacity` of them: 0, or -1 when more were found.
int32_t StripSilenceDetect(int32_t start, int32_t length, const uint8_t* overview, int32_t overview_bytes,
                           const StripSilenceParams& params, int32_t rate, int32_t capacity,
                           std::vector<FoundRegion>* found);
// The same with room that grows by 50 from 100 until everything fits.
std::vector<FoundRegion> StripSilenceFind(int32_t start, int32_t length, const uint8_t* overview,
                                          int32_t overview_bytes, const StripSilenceParams& params,
                                          int32_t rate);
// One overview of a split pair: each pair's lesser low and greater high, the header from `a`.
std::vector<uint8_t> StripSilenceCombinedOverview(const uint8_t* a, int32_t a_bytes, const uint8_t* b,
                                                  int32_t b_bytes);

// Moves a span's start back to the rising zero crossing before it (ends bit 1; at most 1023 frames,
// the length and a non-zero anchor growing with it) and its end on to the next crossing (bit 0),
// read as 16-bit samples of the first channel. -1 on a read error (the span unchanged), else
// bit 0 when the start moved and bit 1 when the end moved.
int32_t SpanSnapToZeroCrossings(uint8_t* entry, int64_t* start, int64_t* length, int64_t* anchor,
                                int32_t ends);
int32_t RegionSnapToZeroCrossings(uint8_t* entry, int32_t region, int32_t ends);
// Both ends of `count` regions from `first`; the regions changed, or -1 after a read error.
int32_t RegionsSnapToZeroCrossings(uint8_t* entry, int32_t first, int32_t count);

// After a time stretch, with the preference on and flags bit 0 set: every region whose working
// word is marked (-1, or set to anything but "keep place") snaps with `flags` as its ends, the
// partner's region of the same index taking the same span; the words are cleared. The regions
// snapped.
int32_t AudioRegionsSnapMarked(int32_t flags);

// Appends n copies of region 0 to the file: the number appended.
int32_t AudioRegionsAppend(int32_t id, int32_t n);
// OK: the found parts become regions of the file and its partner, named after the region with
// ".k", taking the region's anchor when it lies inside them; with `replace` the region's arrange
// events are replaced. The number of regions added to the file.
int32_t StripSilenceApply(int32_t id, int32_t region, const std::vector<FoundRegion>& found, bool replace);

} // namespace mizar::audio::files
