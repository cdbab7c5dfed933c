/*
 * Finds the loud parts of a region from its file's overview, adds them to the file as new regions,
 * and moves region borders to zero crossings. StripSilenceFind repeats StripSilenceDetect with
 * growing capacity, and StripSilenceApply turns the list into regions: it appends copies, fills
 * them in, does the same for the partner file, and only then replaces events. The snapping
 * functions read samples instead of the overview and build on SpanSnapToZeroCrossings, which works
 * on a bare span.
 */
#include "audio/files/strip_silence.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_lifecycle.h"
#include "audio/files/pool_services.h"
#include "audio/files/region_events.h"
#include "audio/files/view_options.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

namespace {

using platform::le32;
using platform::put_le16;
using platform::put_le32;

constexpr int64_t kPairFrames = 256;
constexpr int32_t kFirstCapacity = 100, kCapacityStep = 50, kMaxCapacity = 1 << 20;
constexpr int32_t kMaxTime = 600000;
constexpr uint16_t kMsgRegionsAdded = 68;
constexpr size_t kRegionNameLimit = 31;
constexpr int64_t kZeroSearchFrames = 1023;

int32_t I32(const uint8_t* p) {
    return int32_t(le32(p));
}

// The field holds the partner's id plus 4, so 0 means none and 12 means id 8. An entry naming
// itself counts as having no partner.
uint8_t* partner_entry(uint8_t* e) {
    const int32_t p = int32_t(le32(e + afe::kPartner)) - 4;
    uint8_t* q = p >= 0 ? AudioFileById(p) : nullptr;
    return q && q != e ? q : nullptr;
}

// Writes the found parts as regions n0.. of the file: copies of the chosen region renamed and
// re-spanned.
void fill_regions(uint8_t* e, int32_t first_new, const uint8_t* chosen,
                  const std::vector<FoundRegion>& found) {
    // Anchors are relative to their region's start; this is the absolute frame. A region at 1000
    // with anchor 500 gives 1500, so a part from 1200 to 1800 gets anchor 300.
    const int64_t anchor_at = int64_t(I32(chosen + arg::kStart)) + I32(chosen + arg::kAnchor);
    const std::string base = AudioRegionName(chosen);
    for (size_t k = 0; k < found.size(); ++k) {
        uint8_t* r = RegionAt(e, first_new + int32_t(k));
        std::memcpy(r, chosen, arg::kSize);
        const FoundRegion& f = found[k];
        int64_t anchor = f.anchor;
        // The region's own anchor stays where it sounds when it falls inside the part.
        if (f.start < anchor_at && anchor_at <= int64_t(f.start) + f.length) anchor = anchor_at - f.start;
        put_le32(r + arg::kStart, uint32_t(f.start));
        put_le32(r + arg::kLength, uint32_t(f.length));
        put_le32(r + arg::kAnchor, uint32_t(int32_t(anchor)));
        // The copy brought these fields along from the chosen region; a new region starts with no
        // uses and unlocked.
        put_le16(r + arg::kUseCount, 0);
        r[arg::kReserved4] = 0;
        r[arg::kLock] = 0;
        r[arg::kState] = 1;
        // Each name starts again from the base, so the numbers 1, 2, 3 do not pile up behind one
        // another.
        std::string name = base;
        NumberedNameAppend(name, kRegionNameLimit, int32_t(k + 1));
        AudioRegionSetName(r, name);
    }
}

} // namespace

// One set of parameters for the whole process; changes made through the reference are seen by
// later callers.
StripSilenceParams& StripSilenceSettings() {
    static StripSilenceParams p;
    return p;
}

// Times are tenths of a millisecond, held to 0 through 60 seconds: 1000 at 44100 Hz is 4410
// frames. The product needs 64 bits, as the longest time at that rate passes 32.
int32_t StripSilenceFrames(int32_t tenths_ms, int32_t rate) {
    return int32_t(int64_t(std::clamp(tenths_ms, 0, kMaxTime)) * rate / 10000);
}

// Walks the overview once and lists each loud part with its surroundings. Returns 0 when the range
// was searched to its end, or -1 as soon as the count, which includes the chosen region, reaches
// capacity; found then holds only the parts up to there.
int32_t StripSilenceDetect(int32_t start, int32_t length, const uint8_t* ov, int32_t bytes,
                           const StripSilenceParams& params, int32_t rate, int32_t capacity,
                           std::vector<FoundRegion>* found) {
    found->clear();
    const int64_t pairs = (int64_t(bytes) - kOverviewHeaderBytes) / 2;
    if (!ov || length <= 0 || start < 0 || pairs <= 0) return 0;
    const int64_t s = start, end_frame = s + length;
    // Pairs touched only in part are included at both ends: frames 1000 to 2000 give pairs 3 to 7,
    // last being exclusive. last also stops at the overview's end.
    const int64_t first = s / kPairFrames,
                  last = std::min((end_frame + kPairFrames - 1) / kPairFrames, pairs);
    // A percentage of 127, compared without division: threshold 10 gives 1270, so level 13 is loud
    // and 12 is not.
    const int64_t threshold = int64_t(std::clamp(params.threshold, 1, 100)) * 127;
    const uint8_t* data = ov + kOverviewHeaderBytes;
    auto loud = [&](int64_t k) {
        // Widened to int before abs, so -128 becomes 128 rather than overflowing a byte.
        const int64_t low = std::abs(int(int8_t(data[2 * k]))), high = std::abs(int(int8_t(data[2 * k + 1])));
        return low * 100 >= threshold || high * 100 >= threshold;
    };
    const int64_t min_silence = StripSilenceFrames(params.min_silence, rate),
                  pre = StripSilenceFrames(params.pre_attack, rate),
                  post = StripSilenceFrames(params.post_release, rate);
    int32_t count = 1; // region 0 is the chosen region
    int64_t k = first;
    while (true) {
        while (k < last && !loud(k))
            ++k;
        if (k >= last) break;
        const int64_t loud_at = k * kPairFrames;
        // Pre attack: back over quiet pairs, a pair at a time.
        int64_t back = 0;
        // Only whole pairs count: 600 frames of pre attack reach back at most 512. The walk stops
        // at a loud pair or the range's first pair, but it can enter the quiet tail of the part
        // before, so parts may overlap.
        while (back + kPairFrames <= pre && k - back / kPairFrames - 1 >= first &&
               !loud(k - back / kPairFrames - 1))
            back += kPairFrames;
        // The first pair may begin before the range. With start 1000 and a loud pair at 768, the
        // part starts at 1000 and its anchor becomes 0.
        const int64_t region_start = std::max(loud_at - back, s);
        const int64_t anchor = std::max<int64_t>(loud_at - region_start, 0);
        // The end: quiet pairs for the minimum silence, which belong to the region.
        int64_t silence = min_silence, pos = loud_at;
        // Any loud pair restores the full count, so only unbroken quiet ends the part. A minimum
        // of 1000 frames takes four quiet pairs; a minimum of 0 ends at the first.
        for (++k; k < last; ++k) {
            pos = k * kPairFrames;
            if (loud(k)) {
                silence = min_silence;
                continue;
            }
            silence -= kPairFrames;
            if (silence < 1) {
                // The quiet pair that completed the silence is already in the part, so the scan
                // resumes behind it.
                ++k;
                break;
            }
        }
        const int64_t natural_end = std::min(pos + kPairFrames, end_frame);
        if (natural_end - region_start < 1) continue;
        // Post release: quiet pairs behind it, the scan going on from before them.
        int64_t added = 0;
        for (int64_t q = k; added + kPairFrames <= post && q < last && !loud(q); ++q)
            added += kPairFrames;
        // Neither the last pair nor the post release may carry the part beyond the chosen region.
        const int64_t region_end = std::min(natural_end + added, end_frame);
        found->push_back({int32_t(region_start), int32_t(region_end - region_start), int32_t(anchor)});
        if (++count >= capacity) return -1;
    }
    return 0;
}

std::vector<FoundRegion> StripSilenceFind(int32_t start, int32_t length, const uint8_t* ov, int32_t bytes,
                                          const StripSilenceParams& params, int32_t rate) {
    std::vector<FoundRegion> found;
    // Each pass starts over with an emptied list and room for 50 more, until one reaches the end.
    // If even the largest capacity is too small, the parts from the last pass are returned.
    for (int32_t regions = kFirstCapacity; regions <= kMaxCapacity; regions += kCapacityStep)
        if (StripSilenceDetect(start, length, ov, bytes, params, rate, regions - 1, &found) == 0) break;
    return found;
}

// Merges two sides into one overview with the lower low and the higher high, so a passage is quiet
// only if both are. The header comes from a, the length from the shorter input; a missing or too
// short input gives an empty result.
std::vector<uint8_t> StripSilenceCombinedOverview(const uint8_t* a, int32_t a_bytes, const uint8_t* b,
                                                  int32_t b_bytes) {
    const int32_t bytes = std::min(a_bytes, b_bytes);
    if (!a || !b || bytes < kOverviewHeaderBytes) return {};
    std::vector<uint8_t> out(a, a + bytes);
    for (int32_t i = kOverviewHeaderBytes; i + 1 < bytes; i += 2) {
        out[size_t(i)] = uint8_t(std::min(int8_t(a[i]), int8_t(b[i])));
        out[size_t(i + 1)] = uint8_t(std::max(int8_t(a[i + 1]), int8_t(b[i + 1])));
    }
    return out;
}

// Bit 2 of ends asks for the start, bit 1 for the end. The result uses the bits the other way
// round: 1 for a moved start, 2 for a moved end, 0 for no change and -1 for a failure. The start
// moves only back and the end only forward, so the span never shrinks.
int32_t SpanSnapToZeroCrossings(uint8_t* e, int64_t* start, int64_t* length, int64_t* anchor, int32_t ends) {
    if (!e || !start || !length || !anchor) return -1;
    // A file that is not open yet is opened here and closed again below, also after a failed read;
    // one already open stays open.
    const bool opened = int16_t(platform::le16(e + afe::kFileRef)) <= 0;
    if (opened && AudioFileOpen(e) != 0) return -1;
    const int64_t frames = I32(e + afe::kFrames);
    int32_t moved = 0, result = 0;
    std::vector<int16_t> v;
    if (ends & 2) {
        // Near the file's beginning there are fewer frames to look back over. One extra frame is
        // read so that the start itself is the last sample in the buffer.
        const int32_t n = int32_t(std::min<int64_t>(*start, kZeroSearchFrames));
        v.assign(size_t(n) + 1, 0);
        if (AudioFileReadFrames(e, v.data(), int32_t(*start - n), n + 1, 16, 0) != 0) {
            result = -1;
        } else {
            // Searches backward for the nearest rise from zero or below to above zero; the span
            // then begins on the first positive sample.
            for (int32_t i = n; i >= 1; --i)
                if (v[size_t(i)] > 0 && v[size_t(i - 1)] <= 0) {
                    const int64_t back = n - i;
                    if (back > 0) {
                        *start -= back, *length += back;
                        // Keeps the anchor on the same frame. An anchor of 0 is left alone and so
                        // moves with the start.
                        if (*anchor != 0) *anchor += back;
                        moved |= 1;
                    }
                    break;
                }
        }
    }
    // Moving the start lengthened the span by the same amount, so this is still the old end.
    const int64_t end = *start + *length;
    if (result == 0 && (ends & 1) && end >= 1) {
        const int32_t n = int32_t(std::min<int64_t>(kZeroSearchFrames, frames - (end - 1)));
        if (n >= 1) {
            v.assign(size_t(n), 0);
            if (AudioFileReadFrames(e, v.data(), int32_t(end - 1), n, 16, 0) != 0) {
                result = -1;
            } else {
                // The first sample is the span's last frame. With the crossing at j = 40 the
                // length grows by 40, and the span ends on the last sample at or below zero.
                for (int32_t j = 0; j + 1 < n; ++j)
                    if (v[size_t(j)] <= 0 && v[size_t(j + 1)] >= 0) {
                        if (j > 0) *length += j, moved |= 2;
                        break;
                    }
            }
        }
    }
    if (opened) AudioFileClose(e);
    return result < 0 ? -1 : moved;
}

int32_t RegionSnapToZeroCrossings(uint8_t* e, int32_t region, int32_t ends) {
    if (!e || region < 0 || region >= AudioEntryRegionCount(e)) return -1;
    uint8_t* r = RegionAt(e, region);
    // The span is worked on in local copies and stored only after success, so a read that fails
    // halfway leaves the region as it was.
    int64_t start = I32(r + arg::kStart), length = I32(r + arg::kLength), anchor = I32(r + arg::kAnchor);
    const int32_t moved = SpanSnapToZeroCrossings(e, &start, &length, &anchor, ends);
    if (moved <= 0) return moved;
    put_le32(r + arg::kStart, uint32_t(start));
    put_le32(r + arg::kLength, uint32_t(length));
    put_le32(r + arg::kAnchor, uint32_t(anchor));
    return moved;
}

// Snaps both ends and returns how many regions changed. It stops with -1 at the first failure, and
// regions already moved keep their new borders.
int32_t RegionsSnapToZeroCrossings(uint8_t* e, int32_t first, int32_t count) {
    int32_t changed = 0;
    for (int32_t i = first; i < first + count; ++i) {
        const int32_t r = RegionSnapToZeroCrossings(e, i, 3);
        if (r < 0) return -1;
        changed += r > 0;
    }
    return changed;
}

int32_t AudioRegionsSnapMarked(int32_t flags) {
    // With the option off nothing is touched, and the marks stay in place.
    if (!(flags & 1) || !(app::Preferences().bytes[kPrefAudioViewOptions] & kViewSnapAfterStretch)) return 0;
    int32_t snapped = 0;
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4) {
        uint8_t* e = AudioFileById(int32_t(id));
        if (!e) continue;
        const int32_t partner = I32(e + afe::kPartner) - 4;
        uint8_t* p = partner >= 0 && partner != int32_t(id) ? AudioFileById(partner) : nullptr;
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i) {
            uint8_t* r = RegionAt(e, i);
            // A non-zero word marks a region to be snapped, except for the one value reserved for
            // another use. The mark is cleared afterwards, whether or not a border moved.
            const int32_t word = I32(r + arg::kTempoCache);
            if (word == 0 || word == rev::kTrimKeepsPlace) continue;
            // The right half follows its left half below.
            if (p && e[afe::kSide] == 1) {
                put_le32(r + arg::kTempoCache, 0);
                continue;
            }
            // Bit 1 is certain to be set here, so flags 1 moves ends only and flags 3 moves both
            // borders.
            if (RegionSnapToZeroCrossings(e, i, flags & 3) > 0) {
                ++snapped;
                r = RegionAt(e, i);
                // Both halves get identical borders; searching the right half by itself could find
                // other crossings and put the two out of step.
                if (p && i < AudioEntryRegionCount(p))
                    for (uint32_t f : {arg::kStart, arg::kLength, arg::kAnchor})
                        std::memcpy(RegionAt(p, i) + f, r + f, 4);
            }
            put_le32(r + arg::kTempoCache, 0);
        }
    }
    return snapped;
}

// Returns how many regions were really added. Those added before a failure stay, and the alert
// appears once. The copies are placeholders that fill_regions overwrites.
int32_t AudioRegionsAppend(int32_t id, int32_t n) {
    int32_t done = 0;
    for (; done < n; ++done)
        if (AudioRegionDuplicate(id, 0, false) < 0) break;
    if (done < n) app::ShowAlert(1, kAlertOutOfMemory);
    return done;
}

int32_t StripSilenceApply(int32_t id, int32_t region, const std::vector<FoundRegion>& found, bool replace) {
    if (found.empty()) return 0;
    // Purging comes first, so the entry and the region index are checked against the pool as it
    // then stands.
    AudioPoolPurgeMarked();
    uint8_t* e = AudioFileById(id);
    if (!e || region < 0 || region >= AudioEntryRegionCount(e)) return 0;
    // Copied out, because the entry is looked up anew after the append and no pointer into it is
    // carried across.
    std::vector<uint8_t> chosen(RegionAt(e, region), RegionAt(e, region) + arg::kSize);
    const int32_t n = int32_t(found.size());
    // The count before the append is the first new index: with 3 regions and 4 parts, the new ones
    // are 3 to 6.
    const int32_t first_new = AudioEntryRegionCount(e);
    if (AudioRegionsAppend(id, n) < n) return 0;
    fill_regions(AudioFileById(id), first_new, chosen.data(), found);
    int32_t partner = -1, their_first = -1;
    if (uint8_t* p = partner_entry(AudioFileById(id)); p && region < AudioEntryRegionCount(p)) {
        partner = AudioFileIdOfEntry(p);
        // The partner gets the same spans but keeps its own region's name and other fields.
        std::vector<uint8_t> theirs(RegionAt(p, region), RegionAt(p, region) + arg::kSize);
        their_first = AudioEntryRegionCount(p);
        if (AudioRegionsAppend(partner, n) == n)
            fill_regions(AudioFileById(partner), their_first, theirs.data(), found);
        else
            partner = -1;
    }
    // Comes after both files are filled, so events are never pointed at unfilled copies.
    if (replace) {
        AudioRegionEventsReplace(id, region, first_new, n);
        if (partner >= 0) AudioRegionEventsReplace(partner, region, their_first, n);
    }
    AudioPoolRegionsEdited();
    AudioPoolPost(kMsgRegionsAdded, id);
    return n;
}

} // namespace mizar::audio::files
