/*
 * Finds the onsets of notes in 16-bit samples and turns them into transients with a position, peak
 * and length. OnsetBegin, OnsetFeed and OnsetFinish must run in that order and reduce the audio to
 * one record per loud half wave. OnsetClassify then sorts these records by a preset's thresholds,
 * and OnsetsToTransients writes out the ones still marked as onsets; AudioFindTransients runs the
 * whole chain on samples in memory. The record list is framed by a header at the start position
 * and, after OnsetFinish, an end record, and the later steps rely on both.
 */
#include "audio/files/audio_quantize.h"

#include <algorithm>
#include <cstdlib>

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"

namespace mizar::audio::files {

const char* const kQuantizePresetNames[kQuantizePresetCount] = {
    "Drums Slow",   "Drums Mid",   "Drums Fast", "Guit. Chords", "Guit. Picked",
    "Guit. Single", "Guit. Dist.", "Pop Slow",   "Pop",          "Classic Slow",
    "Classic Fast", "User #1",     "User #2",    "User #3",      "User #4"};

const QuantizePreset kQuantizePresets[kQuantizeUserPresetFirst] = {
    {120, 20, 1, 1, 1, 10}, {100, 20, 1, 1, 1, 4},  {65, 20, 1, 1, 1, 4},  {70, 25, 1, 1, 1, 4},
    {60, 25, 1, 1, 1, 4},   {60, 25, 18, 1, 1, 4},  {70, 30, 12, 1, 1, 4}, {70, 25, 2, 1, 1, 4},
    {120, 30, 2, 1, 1, 4},  {130, 160, 5, 1, 1, 4}, {100, 60, 4, 1, 1, 4}};

AudioQuantizeSettings& AudioQuantizeSettingsOf() {
    static AudioQuantizeSettings s;
    return s;
}

// Numbers outside the table are tolerated: a negative one gives the first built-in preset, one
// past the user presets the last built-in one. The result is a copy, so changing it doesn't alter
// the settings.
QuantizePreset QuantizePresetAt(int number) {
    if (number >= kQuantizeUserPresetFirst && number < kQuantizePresetCount)
        return AudioQuantizeSettingsOf().user[number - kQuantizeUserPresetFirst];
    return kQuantizePresets[std::clamp(number, 0, kQuantizeUserPresetFirst - 1)];
}

// --- Analysis ---

void OnsetBegin(OnsetState& s, int32_t start, int32_t length, int32_t clip_low, int32_t clip_high) {
    s = OnsetState{};
    s.start = start;
    s.length = length;
    s.clip_low = clip_low;
    s.clip_high = clip_high;
    s.position = start;
    s.records.reserve(1000);
    s.records.push_back({0, 0, 0, start}); // the header
}

// Can be called block after block, as the unfinished half wave is kept in the state. A record is
// written when the sign changes, so the half wave still open at the end of the audio yields none.
// Zero counts as positive.
bool OnsetFeed(OnsetState& s, const int16_t* samples, int32_t count) {
    for (int32_t i = 0; i < count; ++i, ++s.position) {
        const int32_t x = samples[i];
        const bool negative = x < 0;
        if (!s.started) {
            s.started = true;
            s.negative = negative;
            // Starting at 0 or -1 lets the first sample of a half wave replace the extreme, which
            // also sets its position.
            s.extreme = negative ? 0 : -1;
        }
        if (negative != s.negative) {
            // Half waves that stay below 256 are treated as noise and leave no record.
            const bool record = s.negative ? s.extreme <= -256 : s.extreme >= 256;
            if (record) {
                if (s.records.size() >= kOnsetRecordLimit) {
                    s.failed = true;
                    return false;
                }
                if (s.records.size() == s.records.capacity()) s.records.reserve(s.records.size() + 1000);
                s.records.push_back({0, 0, int16_t(s.extreme), s.extreme_position});
            }
            s.negative = negative;
            s.extreme = negative ? 0 : -1;
            s.plateau = 0;
        }
        // With clip_high 256 and samples 300, 400, 500 at positions 10 to 12, the plateau reaches
        // 3 and the extreme 500 is placed at 12 - 2 = 10.
        s.plateau = x <= s.clip_low || x >= s.clip_high ? s.plateau + 1 : 0;
        if (negative ? x < s.extreme : x > s.extreme) {
            s.extreme = x;
            // A clipped peak is where its plateau began.
            s.extreme_position = s.position - (s.plateau > 0 ? s.plateau - 1 : 0);
        }
    }
    return true;
}

int16_t OnsetBlock(void* samples, int32_t count, void* state, int32_t /*depth*/) {
    return OnsetFeed(*static_cast<OnsetState*>(state), static_cast<const int16_t*>(samples), count) ? 1 : -1;
}

bool OnsetFinish(OnsetState& s) {
    s.records.shrink_to_fit();
    // The header plus fewer than two peaks is too little to classify; the list is emptied so that
    // nobody uses it.
    if (s.records.size() < 3) {
        s.records.clear();
        return false;
    }
    for (OnsetRecord& r : s.records) {
        // Peaks become magnitudes here. That of -32768 doesn't fit in 16 bits and is reduced to
        // 32767.
        r.peak = r.peak == -32768 ? int16_t(32767) : int16_t(std::abs(int32_t(r.peak)));
        r.cls = 0;
        r.attack = 0;
    }
    s.records.push_back({0, 0, 0, s.start + s.length});
    return true;
}

// --- Classification ---

namespace {

// Keeps the excluded bit while changing the class. As is_onset compares the whole value, an
// excluded record doesn't count as an onset whatever class it gets.
void set_class(OnsetRecord& r, uint8_t cls) {
    r.cls = uint8_t((r.cls & kOnsetExcluded) | cls);
}

// The granulation split over (a, b): the greatest peak strictly between them becomes an onset and
// both halves split again. An explicit stack keeps the depth limit without deep recursion on data
// from a file.
bool granulation_split(std::vector<OnsetRecord>& r, int64_t window) {
    struct Span {
        size_t a, b;
        int depth;
    };
    std::vector<Span> stack{{0, r.size() - 1, 0}};
    bool ok = true;
    while (!stack.empty()) {
        const Span s = stack.back();
        stack.pop_back();
        // Take records at 0, 1000 (peak 500), 3000 (peak 900) and 5000 with a window of 2500. The
        // one at 3000 becomes an onset; the span before it is long enough to make 1000 one too,
        // while the 2000 after it end the split.
        if (int64_t(r[s.b].position) - r[s.a].position < window || s.b <= s.a + 1) continue;
        // The span stays unsplit and the result turns false, but the remaining spans are still
        // worked through.
        if (s.depth >= kGranulationDepthLimit) {
            ok = false;
            continue;
        }
        size_t best = s.a + 1;
        for (size_t i = s.a + 2; i < s.b; ++i)
            if (r[i].peak > r[best].peak) best = i;
        set_class(r[best], kOnset);
        stack.push_back({best, s.b, s.depth + 1});
        stack.push_back({s.a, best, s.depth + 1});
    }
    return ok;
}

bool is_onset(const OnsetRecord& r) {
    return r.cls == kOnset;
}

} // namespace

// Returns false only when the granulation reached its depth limit; the other steps run all the
// same. Their order matters, since each looks only at records the earlier ones left as onsets.
bool OnsetClassify(std::vector<OnsetRecord>& r, const QuantizePreset& p, int32_t rate, bool new_split) {
    if (r.size() < 3) return true;
    const size_t first = 1, last = r.size() - 1; // candidates [first, last)
    bool ok = true;
    // 1. Granulation.
    if (p.granulation > 0 && new_split) {
        for (size_t i = first; i < last; ++i)
            set_class(r[i], kOnsetNotGranular);
        const int64_t w = int64_t(rate) * p.granulation / 1000;
        ok = granulation_split(r, w);
        // Onsets close to the start: the greatest peak before the first one that stands at least a
        // quarter of its distance from the start, repeatedly.
        for (;;) {
            size_t f = first;
            while (f < last && !is_onset(r[f]))
                ++f;
            if (f >= last) break;
            const int64_t d = int64_t(r[f].position) - r[0].position;
            if (d >= w) break;
            size_t best = 0;
            for (size_t i = first; i < f; ++i)
                if (int64_t(r[i].position) - r[0].position >= d / 4 &&
                    (best == 0 || r[i].peak > r[best].peak))
                    best = i;
            // The chosen record lies before the first onset, so that onset moves forwards each
            // time and the loop ends.
            if (best == 0) break;
            set_class(r[best], kOnset);
        }
    } else if (p.granulation == 0) {
        for (size_t i = first; i < last; ++i)
            set_class(r[i], kOnset);
    } else {
        // Reuses the earlier split: the marks of the later steps are cleared and worked out anew.
        for (size_t i = first; i < last; ++i)
            r[i].cls &= kOnsetExcluded | kOnsetNotGranular;
    }
    for (size_t i = first; i < last; ++i)
        r[i].attack = 0;
    // 2. Smooth release.
    if (p.smooth_release > 0) {
        // With a smooth release of 20 and peaks 10000, 6000, 6500, 9000, the drop to 6000 starts a
        // decay. 6500 less 20 percent is 5200, not above 6000, so it is marked as release; 9000
        // less 20 percent is 7200, so it counts as a new note.
        int32_t level = 0;
        bool decay = false;
        for (size_t i = first; i < last; ++i) {
            if (!is_onset(r[i])) continue;
            const int32_t pk = r[i].peak;
            if (pk < level) {
                decay = true;
                level = pk;
            } else if (!decay) {
                level = pk;
            } else if (level < pk - pk * int32_t(p.smooth_release) / 100) {
                level = pk;
                decay = false;
            } else {
                set_class(r[i], kOnsetRelease);
            }
        }
    }
    // 3. Rise check: an onset must rise above the onset visited before it, whether or not that one
    // was marked here (a decay's onsets all fall).
    if (p.rise_check >= 1) {
        int32_t previous = -1;
        for (size_t i = first; i < last; ++i) {
            if (!is_onset(r[i])) continue;
            const int32_t peak = r[i].peak;
            if (previous >= 0 && peak <= previous) set_class(r[i], kOnsetNotRising);
            previous = peak;
        }
    }
    // 4. Attack range: a lower onset shortly before a higher one is part of its attack.
    const int64_t a = int64_t(rate) * p.attack_range / 1000;
    // Goes backwards so that several rising onsets are measured against the highest at their end.
    // With a range of 882 frames, peaks 3000 at 1000 and 5000 at 1400 both belong to 9000 at 1700.
    size_t next = 0;
    for (size_t i = last; i-- > first;) {
        if (!is_onset(r[i])) continue;
        if (next && r[i].peak < r[next].peak && int64_t(r[next].position) - r[i].position <= a)
            set_class(r[i], kOnsetAttackPart);
        else
            next = i;
    }
    // 5. Attack distance: the earliest attack part in the run directly before each onset.
    for (size_t i = first; i < last; ++i) {
        if (!is_onset(r[i])) continue;
        // Stored as a number of records back, at most 255 to fit the byte. Records of other
        // classes in between are passed over, but another onset or an excluded record ends the
        // search.
        uint8_t back = 0;
        for (size_t k = 1; k <= 255 && k < i; ++k) {
            const OnsetRecord& x = r[i - k];
            if (is_onset(x) || (x.cls & kOnsetExcluded)) break;
            if (x.cls == kOnsetAttackPart) back = uint8_t(k);
        }
        r[i].attack = back;
    }
    // 6. Velocity threshold.
    for (size_t i = first; i < last; ++i)
        if (is_onset(r[i]) && r[i].peak < int32_t(p.velocity) * 256) set_class(r[i], kOnsetQuiet);
    // The quiet onsets are dropped last, so they still took part in the comparisons above.
    return ok;
}

// --- Transients ---

int32_t HalfWaveRest(int32_t position, const int16_t* samples, int32_t count) {
    // Positions index the samples directly, so they must be counted from the first sample of this
    // buffer.
    if (position < 0 || position >= count) return 0;
    const bool negative = samples[position] < 0;
    int32_t n = 0;
    for (int32_t i = position + 1; i < count && (samples[i] < 0) == negative; ++i)
        ++n;
    return n;
}

int32_t OnsetsToTransients(const std::vector<OnsetRecord>& r, TransientRecord* out, int32_t capacity,
                           const int16_t* samples, int32_t count) {
    int32_t written = 0;
    for (size_t i = 1; i + 1 < r.size() && written < capacity; ++i) {
        if (!is_onset(r[i])) continue;
        // The transient starts at the earliest attack part: an onset at 1700 with its attack at
        // 1000 and 50 more samples of the same sign gives position 1000 and length 750.
        const int32_t attack = r[i].attack ? r[i].position - r[i - r[i].attack].position : 0;
        const int32_t length = std::min(32767, attack + HalfWaveRest(r[i].position, samples, count));
        out[written++] = {r[i].position - attack, uint16_t(r[i].peak), int16_t(length)};
    }
    return written;
}

int32_t AudioFindTransients(const int16_t* samples, int32_t count, TransientRecord* out, int32_t capacity,
                            const QuantizePreset* preset) {
    if (!samples || count <= 0 || !out || capacity <= 0) return 0;
    OnsetState s;
    // These limits equal the threshold for a record, so a peak's position is where its loud
    // stretch began, not its highest sample.
    OnsetBegin(s, 0, count, -256, 256);
    if (!OnsetFeed(s, samples, count)) {
        // Running into the record limit is reported as -1, to tell it from 0, which means that no
        // transients were found.
        app::ShowAlert(1, "[1][Out of Memory!][Cancel]");
        return -1;
    }
    if (!OnsetFinish(s)) return 0;
    const QuantizePreset p = preset ? *preset : QuantizePresetAt(AudioQuantizeSettingsOf().preset);
    const int32_t rate = audio::AudioDrivers().sample_rate > 0 ? audio::AudioDrivers().sample_rate : 44100;
    OnsetClassify(s.records, p, rate, true);
    return OnsetsToTransients(s.records, out, capacity, samples, count);
}

} // namespace mizar::audio::files
