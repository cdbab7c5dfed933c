#pragma once
// The crossfade curve: where two pieces of audio are joined the first fades out while the second
// fades in over the set time. Curve 0 is linear; positive curves bend the gain below the line,
// negative ones above it. The settings live in the preferences block.
#include <cstdint>
#include <vector>

namespace mizar::midifunctions {

constexpr int32_t kCrossfadeUnit = 65536;
constexpr int32_t kCrossfadeSamplesPerMs = 44; // fixed: the length does not follow the engine's rate
constexpr int32_t kCrossfadeMaxMs = 500, kCrossfadeMinCurve = -20, kCrossfadeMaxCurve = 40;
// Where the preferences block keeps them: time in ms (16-bit little-endian), curve (signed byte).
constexpr uint32_t kPrefCrossfadeTime = 44770, kPrefCrossfadeCurve = 44772;

struct CrossfadeSettings {
    int32_t time_ms = 0;
    int32_t curve = 0;
    int32_t samples = 0; // time_ms x 44
};
CrossfadeSettings& Crossfade();

// The gain for a fraction `x` of `unit` (64-bit, truncated toward zero).
int32_t CrossfadeGain(int32_t x, int32_t unit, int32_t curve);

// `a` fades out from (count - 1) / count while `b` fades in to full at the last sample.
void Crossfade16(int16_t* out, const int16_t* a, const int16_t* b, int32_t count, int32_t curve);
void Crossfade32(int32_t* out, const int32_t* a, const int32_t* b, int32_t count);
void Crossfade32Curve(int32_t* out, const int32_t* a, const int32_t* b, int32_t count, int32_t curve);
void Crossfade16Default(int16_t* out, const int16_t* a, const int16_t* b, int32_t count);

// samples = time x 44.
void UpdateCrossfadeSamples();
// The settings from the preferences block (clamped to 0..500 ms and -20..40), and back.
void CrossfadeLoad(const uint8_t* prefs);
void CrossfadeStore(uint8_t* prefs);
// Sets one field (clamped) and recomputes the samples.
void CrossfadeSetTime(int32_t ms);
void CrossfadeSetCurve(int32_t curve);

// The window's picture: an axis of 140 columns for +-100 ms, the crossfade centred on 0, every
// 71st sample of at most 9,940 one column. Each column holds the outgoing and incoming level
// (0..65536); columns outside the crossfade are full out (before) or full in (after).
constexpr int kCrossfadePictureColumns = 140, kCrossfadePictureStep = 71, kCrossfadePictureMax = 9940;
struct CrossfadeColumn {
    int32_t out = 0, in = 0;
    bool fading = false;
};
std::vector<CrossfadeColumn> CrossfadePicture(int32_t samples, int32_t curve);

} // namespace mizar::midifunctions
