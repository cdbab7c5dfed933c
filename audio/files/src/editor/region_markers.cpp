/*
 * Places the draggable markers of a region in the editor, turns drags into new region and loop
 * bounds, and works out ruler steps and the song events that play a region. RegionMarkersLayout
 * builds the markers with their drag functions; RegionMarkerBeginDrag must then store the old
 * bounds, from which each drag function computes afresh. Bounds are worked out in 64 bits,
 * clamped, and written through set_span or set_loop, which also update the same region of a split
 * partner. A region's anchor counts from the region's start, while its loop counts from the start
 * of the file.
 */
#include "audio/files/region_markers.h"

#include <algorithm>

#include "audio/files/pool_entry.h"
#include "audio/files/region_events.h"
#include "audio/files/strip_silence.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio::files {

namespace {

using platform::le32;
using platform::put_le32;

int32_t rd(const uint8_t* r, uint32_t at) {
    return int32_t(le32(r + at));
}
// Narrows to 32 bits without a check, so values must be clamped before they come here.
void wr(uint8_t* r, uint32_t at, int64_t v) {
    put_le32(r + at, uint32_t(int32_t(v)));
}

// Drawn for this program: a downward wedge (anchor), a flag to the right (start), one to the
// left (end), and square brackets with a bar (loop start and end).
constexpr uint16_t kIconAnchor[kMarkerIconHeight] = {0xFFFE, 0x7FFC, 0x3FF8, 0x1FF0,
                                                     0x0FE0, 0x07C0, 0x0380, 0x0100};
constexpr uint16_t kIconStart[kMarkerIconHeight] = {0xC000, 0xF000, 0xFC00, 0xFF00,
                                                    0xFF00, 0xFC00, 0xF000, 0xC000};
constexpr uint16_t kIconEnd[kMarkerIconHeight] = {0x0006, 0x001E, 0x007E, 0x01FE,
                                                  0x01FE, 0x007E, 0x001E, 0x0006};
constexpr uint16_t kIconLoopStart[kMarkerIconHeight] = {0xF800, 0xC000, 0xCCC0, 0xCCC0,
                                                        0xCCC0, 0xCCC0, 0xC000, 0xF800};
constexpr uint16_t kIconLoopEnd[kMarkerIconHeight] = {0x003E, 0x0006, 0x0666, 0x0666,
                                                      0x0666, 0x0666, 0x0006, 0x003E};

int32_t frames_of(const uint8_t* entry) {
    return std::max(0, rd(entry, afe::kFrames));
}
// A region or loop never shrinks below one frame by this limit, even if the marker was laid out
// with a minimum of 0.
int32_t least(const RegionMarker& m) {
    return std::max(m.min_length, 1);
}
// A loop start of 0 counts as no loop, just as a length of 0 does.
bool has_loop(const uint8_t* region) {
    return rd(region, arg::kLoopStart) > 0 && rd(region, arg::kLoopLength) > 0;
}

void copy_span_to_partner(RegionMarker& m) {
    if (!m.partner_region) return;
    for (uint32_t at : {arg::kStart, arg::kLength, arg::kAnchor})
        put_le32(m.partner_region + at, le32(m.region + at));
}
void copy_loop_to_partner(RegionMarker& m) {
    if (!m.partner_region) return;
    for (uint32_t at : {arg::kLoopStart, arg::kLoopLength})
        put_le32(m.partner_region + at, le32(m.region + at));
}

bool set_span(RegionMarker& m, int64_t start, int64_t length, int64_t anchor) {
    // Compared before writing, as the writes would make the answer false. The partner is written
    // even when nothing changed, which brings a differing half back in line.
    const bool changed = rd(m.region, arg::kStart) != start || rd(m.region, arg::kLength) != length ||
                         rd(m.region, arg::kAnchor) != anchor;
    wr(m.region, arg::kStart, start);
    wr(m.region, arg::kLength, length);
    wr(m.region, arg::kAnchor, anchor);
    copy_span_to_partner(m);
    return changed;
}
bool set_loop(RegionMarker& m, int64_t start, int64_t length) {
    const bool changed = rd(m.region, arg::kLoopStart) != start || rd(m.region, arg::kLoopLength) != length;
    wr(m.region, arg::kLoopStart, start);
    wr(m.region, arg::kLoopLength, length);
    copy_loop_to_partner(m);
    return changed;
}

RegionMarker base_marker(uint8_t* entry, uint8_t* region, uint8_t* partner_region, int32_t file_id,
                         int32_t index, int32_t min_length, bool anchor_follows) {
    RegionMarker m;
    m.entry = entry;
    m.region = region;
    m.partner_region = partner_region;
    m.file_id = file_id;
    m.region_index = index;
    m.min_length = min_length;
    m.anchor_follows = anchor_follows;
    return m;
}

} // namespace

const uint16_t* RegionMarkerIcon(RegionMarkerWhich which) {
    switch (which) {
    case kMarkerAnchor:
        return kIconAnchor;
    case kMarkerStart:
        return kIconStart;
    case kMarkerEnd:
        return kIconEnd;
    case kMarkerLoopStart:
        return kIconLoopStart;
    case kMarkerLoopEnd:
        return kIconLoopEnd;
    }
    return kIconAnchor;
}

// Returns no markers for a null entry or an index out of range. The markers hold raw pointers to
// the regions, so they must be laid out again whenever the regions move in memory.
std::vector<RegionMarker> RegionMarkersLayout(uint8_t* entry, uint8_t* partner, int32_t file_id,
                                              int32_t index, const std::function<int32_t(int64_t)>& column_x,
                                              int32_t y, int32_t min_length, bool anchor_follows) {
    std::vector<RegionMarker> out;
    if (!entry || index < 0 || index >= AudioEntryRegionCount(entry)) return out;
    uint8_t* r = RegionAt(entry, index);
    // The partner takes part just when it has a region at the same index; otherwise drags change
    // this entry alone.
    uint8_t* pr = partner && partner != entry && index < AudioEntryRegionCount(partner)
                      ? RegionAt(partner, index)
                      : nullptr;
    const int64_t start = rd(r, arg::kStart), length = rd(r, arg::kLength), anchor = rd(r, arg::kAnchor);
    const int32_t xs = column_x(start), xe = column_x(start + length), xa = column_x(start + anchor);
    auto add = [&](RegionMarkerWhich which, int32_t x, int32_t my, MarkerDrag drag) {
        RegionMarker m = base_marker(entry, r, pr, file_id, index, min_length, anchor_follows);
        m.which = which;
        m.kind = which >= kMarkerLoopStart ? 1 : 0;
        m.x = x;
        m.y = my;
        m.icon = RegionMarkerIcon(which);
        m.drag = drag;
        // Halved extremes mean no limit and still leave room to add an offset without overflowing.
        m.left = INT32_MIN / 2;
        m.right = INT32_MAX / 2;
        out.push_back(m);
        // This pointer is good until the next add, which may reallocate the vector. That is why
        // the start marker's limit is set before the end marker is added.
        return &out.back();
    };
    add(kMarkerAnchor, xa, y + 1, DragRegionAnchor);
    // Start and end drop a row where they would cover the anchor's icon.
    RegionMarker* s =
        add(kMarkerStart, xs, std::abs(xs - xa) < kMarkerOverlap ? y + 10 : y + 2, DragRegionStart);
    s->right = xe - kMarkerEdgeRoom;
    RegionMarker* e = add(kMarkerEnd, xe, std::abs(xe - xa) < kMarkerOverlap ? y + 10 : y + 2, DragRegionEnd);
    e->left = xs - kMarkerEdgeRoom;
    // The loop belongs to the file and is kept in region 0, so other regions get no loop markers.
    if (index == 0 && has_loop(r)) {
        const int64_t ls = rd(r, arg::kLoopStart), ll = rd(r, arg::kLoopLength);
        const int32_t xls = column_x(ls), xle = column_x(ls + ll);
        add(kMarkerLoopStart, xls, y + 2, DragLoopStart);
        add(kMarkerLoopEnd, xle, std::abs(xle - xls) < kMarkerOverlap ? y + 20 : y + 2, DragLoopEnd);
    }
    return out;
}

// Must run once before the first drag call. The delta of a drag is the whole distance from these
// values, not the step since the last call, so a drag that goes back to 0 restores the old bounds.
void RegionMarkerBeginDrag(RegionMarker& m) {
    m.old_start = rd(m.region, arg::kStart);
    m.old_length = rd(m.region, arg::kLength);
    m.old_anchor = rd(m.region, arg::kAnchor);
    m.old_loop_start = rd(m.region, arg::kLoopStart);
    m.old_loop_length = rd(m.region, arg::kLoopLength);
}

bool DragRegionAnchor(RegionMarker& m, int64_t delta) {
    // The anchor may sit exactly on the region's end, as the upper limit is the length itself.
    const int64_t anchor = std::clamp<int64_t>(m.old_anchor + delta, 0, std::max(m.old_length, 0));
    return set_span(m, m.old_start, m.old_length, anchor);
}

// Moves the start and keeps the end. A region at 1000 of length 500 with its anchor at 100,
// dragged by -1200, starts at 0 with length 1500 and anchor 1100: the anchor stays on file frame
// 1100.
bool DragRegionStart(RegionMarker& m, int64_t delta) {
    const int64_t end = int64_t(m.old_start) + m.old_length,
                  absolute_anchor = int64_t(m.old_start) + m.old_anchor;
    int64_t start = m.old_start + delta;
    // With this flag the start stops at the anchor. In a region at 1000 with anchor 100, a delta
    // of 200 gives 1100 and not 1200, and the anchor becomes 0.
    if (m.anchor_follows) start = std::min(start, absolute_anchor);
    // The end stays where it is: the region keeps its least length, and starts at frame 0 at the earliest.
    start = std::min(start, end - least(m));
    start = std::max<int64_t>(start, 0);
    const int64_t length = end - start;
    int64_t anchor = std::max<int64_t>(m.old_anchor - (start - m.old_start), 0);
    // With no anchor of its own, the old one comes back where it fits again.
    if (anchor == 0 && !m.anchor_follows && absolute_anchor > start && absolute_anchor < end)
        anchor = absolute_anchor - start;
    return set_span(m, start, length, std::min(anchor, length));
}

bool DragRegionEnd(RegionMarker& m, int64_t delta) {
    int64_t length = m.old_length + delta;
    const int64_t frames = frames_of(m.entry);
    // The file's length is the upper limit; the lower limits that follow may lengthen the region
    // again.
    length = std::min<int64_t>(length, frames - m.old_start);
    if (m.region_index == 0 && has_loop(m.region)) {
        // The file's loop lives in region 0: the region keeps containing it.
        const int64_t loop_end = int64_t(m.old_loop_start) + m.old_loop_length;
        // With the region at 1000 and length 500, a loop ending at 1400 holds the length at 400
        // when a delta of -300 asks for 200.
        length = std::max<int64_t>(length, loop_end - m.old_start);
    }
    if (m.anchor_follows) length = std::max<int64_t>(length, m.old_anchor);
    length = std::max<int64_t>(length, least(m));
    // An anchor the end passed is dropped while it lies outside, and comes back when it fits.
    const int64_t anchor = m.old_anchor > length ? 0 : m.old_anchor;
    return set_span(m, m.old_start, length, anchor);
}

// Moves the loop's start and keeps its end. A loop from 2000 to 3000 with a least length of 10,
// dragged by 1500, stops at 2990.
bool DragLoopStart(RegionMarker& m, int64_t delta) {
    const int64_t loop_end = int64_t(m.old_loop_start) + m.old_loop_length;
    int64_t start = m.old_loop_start + delta;
    start = std::min(start, loop_end - least(m));
    start = std::max<int64_t>(start, rd(m.region, arg::kStart));
    return set_loop(m, start, loop_end - start);
}

bool DragLoopEnd(RegionMarker& m, int64_t delta) {
    // The region's bounds are read live here, because a loop drag leaves them alone.
    const int64_t region_end = int64_t(rd(m.region, arg::kStart)) + rd(m.region, arg::kLength);
    int64_t length = m.old_loop_length + delta;
    length = std::min(length, region_end - m.old_loop_start);
    length = std::max<int64_t>(length, least(m));
    return set_loop(m, m.old_loop_start, length);
}

bool RegionMarkerLocked(const RegionMarker& m) {
    return m.region && m.region[arg::kLock] != 0;
}

int32_t RegionMarkerSnap(RegionMarker& m) {
    if (m.kind == 0) {
        // The snap writes straight into the region, past set_span, so the partner has to be
        // brought up to date separately.
        const int32_t r = RegionSnapToZeroCrossings(m.entry, m.region_index, 3);
        copy_span_to_partner(m);
        return r;
    }
    // The loop is snapped in local values, so nothing is stored until it has been clipped to the
    // region. If no frames remain after clipping, the loop stays as it was.
    int64_t start = rd(m.region, arg::kLoopStart), length = rd(m.region, arg::kLoopLength), anchor = 0;
    const int32_t r = SpanSnapToZeroCrossings(m.entry, &start, &length, &anchor, 3);
    if (r > 0) {
        // The loop stays inside the region.
        const int64_t rs = rd(m.region, arg::kStart), re = rs + rd(m.region, arg::kLength);
        const int64_t s = std::max(start, rs), e = std::min(start + length, re);
        if (e > s) set_loop(m, s, e - s);
    }
    copy_loop_to_partner(m);
    return r;
}

// Borrows region 0 as a scratch area, because the snap works on a region of the entry: its bytes
// are saved, replaced by the selection, and put back at the end. No return may be added between
// the first write and that copy, or the file would lose its first region's bounds. The selection
// changes just when the snap reports a positive result.
void SnapSelectionToZeroCrossings(uint8_t* entry, int32_t* selection_start, int32_t* selection_end) {
    if (!entry || !selection_start || !selection_end || *selection_end <= *selection_start) return;
    if (AudioEntryRegionCount(entry) < 1) return;
    uint8_t* r = RegionAt(entry, 0);
    uint8_t kept[arg::kSize];
    std::copy(r, r + arg::kSize, kept);
    wr(r, arg::kStart, *selection_start);
    wr(r, arg::kLength, *selection_end - *selection_start);
    wr(r, arg::kAnchor, 0);
    if (RegionSnapToZeroCrossings(entry, 0, 3) > 0) {
        *selection_start = rd(r, arg::kStart);
        *selection_end = *selection_start + rd(r, arg::kLength);
    }
    std::copy(kept, kept + arg::kSize, r);
}

// Puts the frame where playback stopped into the selection and tells whether anything changed.
// With `move_nearer` the closer edge goes there: for 100 to 200 the middle is 150, so 130 moves
// the start and 170 the end. Without it, just an empty selection is moved, and a real one is kept.
bool AuditionSetSelectionEdge(int32_t reached, bool move_nearer, int32_t* selection_start,
                              int32_t* selection_end) {
    if (reached < 0 || reached == *selection_start || reached == *selection_end) return false;
    if (move_nearer) {
        const int64_t middle = (int64_t(*selection_start) + *selection_end) / 2;
        if (reached <= middle)
            *selection_start = reached;
        else
            *selection_end = reached;
        if (*selection_start > *selection_end) std::swap(*selection_start, *selection_end);
        return true;
    }
    if (*selection_start != *selection_end) return false;
    *selection_start = *selection_end = reached;
    return true;
}

// Finds the first of 1, 2, 5, 10, 20, 50 and so on that is wide enough on screen. At 0.01 pixels a
// frame and 40 pixels wanted, 2000 frames give 20 and 5000 give 50, so the answer is 5000. The cap
// on the decades ends the search at extreme zooms.
int64_t RulerSampleStep(double pixels_per_frame, int32_t min_pixels) {
    if (pixels_per_frame <= 0) return 1;
    for (int64_t decade = 1; decade < (int64_t(1) << 50); decade *= 10)
        for (int64_t m : {1, 2, 5})
            if (double(m * decade) * pixels_per_frame >= min_pixels) return m * decade;
    return int64_t(1) << 50;
}

int64_t RulerTimeStep(double pixels_per_frame, int32_t label_width, int32_t rate, int first) {
    const int64_t r = rate > 0 ? rate : 44100;
    int64_t step = 60 * r;
    // The table ends with a 0, so `first` must not lie beyond that entry.
    for (int i = std::max(first, 0); kRulerSteps[i] != 0; ++i) {
        const int16_t n = kRulerSteps[i];
        // A positive entry is whole seconds, a negative one a fraction: -10 at rate 44100 gives
        // 4410 frames. The lower limit of 1 keeps a low rate from giving a step of 0.
        const int64_t frames = n < 0 ? std::max<int64_t>(r / -n, 1) : int64_t(n) * r;
        if (double(frames) * pixels_per_frame >= label_width) return frames;
    }
    // Even the largest step is narrower than a label: it is used all the same.
    return step;
}

// Shows the index counted from 1: index 2 named "Verse" gives "Region 3: Verse", with "ARRANGE:"
// directly in front when asked for.
std::string RegionRulerLabel(int32_t index, const std::string& name, bool in_arrange) {
    return std::string(in_arrange ? "ARRANGE:" : "") + "Region " + std::to_string(index + 1) + ": " + name;
}

namespace {

// Calls `fn` with the selected region events of a sequence in list order, until it returns true.
// With no song, a negative sequence or no event list, it is not called at all.
template <class Fn> void each_selected_region_event(int32_t sequence, Fn fn) {
    song::SongArena* s = song::CurrentSong();
    if (!s || sequence < 0) return;
    const song::Addr list = song::EventsOfObject(song::kTableSequences, sequence);
    if (!list) return;
    for (song::Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        // Checked before any field is read, so that a damaged list ends the walk instead of
        // reading past the song's memory.
        if (!s->contains(e) || e + rev::kSize > s->end()) break;
        if (song::UnitStatus(e) != song::ev::kStatusRegionLaunch || !song::UnitSelected(e)) continue;
        if (fn(e)) return;
    }
}

int16_t i16_at(song::Addr e, uint32_t at) {
    return int16_t(platform::le16(song::CurrentSong()->ptr(e) + at));
}

} // namespace

// Prefers the first selected event that uses the file, and stops there. Failing that, it returns
// the first selected region event of whatever file, or 0 if there is none.
song::Addr FirstAudioEventOfFile(int32_t sequence, int32_t file_id) {
    song::Addr first = 0, of_file = 0;
    each_selected_region_event(sequence, [&](song::Addr e) {
        if (!first) first = e;
        if (i16_at(e, rev::kFileId) == file_id) {
            of_file = e;
            return true;
        }
        return false;
    });
    return of_file ? of_file : first;
}

// Keeps a remembered event position valid: it stays while a selected event of this file and region
// still lies there, and is otherwise replaced by the first match, or 0. Returns 1 when it was set
// anew, even to 0.
int32_t RememberRegionEvent(int32_t sequence, int32_t file_id, int32_t region, int32_t* remembered) {
    if (!remembered) return 0;
    const int32_t offset = sequence >= 0 ? song::TakeSequenceOffset(sequence) : 0;
    std::vector<int32_t> positions;
    each_selected_region_event(sequence, [&](song::Addr e) {
        if (i16_at(e, rev::kFileId) == file_id && i16_at(e, rev::kRegion) == region)
            positions.push_back(song::WordPosition(le32(song::CurrentSong()->ptr(e))) + offset);
        return false;
    });
    // Zero stands for nothing remembered, so it is looked up anew even if an event lies at
    // position 0.
    if (std::find(positions.begin(), positions.end(), *remembered) != positions.end() && *remembered != 0)
        return 0;
    *remembered = positions.empty() ? 0 : positions.front();
    return 1;
}

} // namespace mizar::audio::files
