// The merge of the staves' display lists into the linear view's x map.
#include "score/layout/linear_view.h"

#include <algorithm>

#include "platform/core/byteorder.h"
#include "score/layout/staff_layout.h"

namespace mizar::score {

namespace {

constexpr uint8_t kMergeFlag = 0x40, kBeatStart = 0x20;
constexpr uint8_t kSpecialBarType = dobj::kSpecialBar;

int16_t field16(const ScoreDisplayList& l, size_t at) {
    return at + 2 <= l.end ? int16_t(platform::le16(l.bytes.data() + at)) : 0;
}

// The space a sign passed on the way adds in front of the staff's next object.
int32_t sign_space(const ScoreDisplayList& l, size_t r) {
    switch (RecordType(l, r)) {
    case dobj::kClef:
    case dobj::kTime:
        return std::max<int16_t>(field16(l, r + 10), 0);
    case dobj::kKey:
    case kSpecialBarType:
        return std::max<int16_t>(field16(l, r + 12), 0);
    default:
        return 0;
    }
}

enum class Walk { Found, End, NeedsMore };

// Moves the cursor from `from` on to the next object that takes part in the merge, adding the
// signs' spaces; a staff-state record with distance 0 or a list without its end record means
// the layout stopped there.
Walk walk_to_object(MergeStaff& s, size_t from, size_t* state_at) {
    const ScoreDisplayList& l = *s.list;
    for (size_t r = from; r < l.end;) {
        const uint16_t size = RecordSize(l, r);
        if (size < dobj::kHeader || r + size > l.end) return Walk::End;
        const uint8_t type = RecordType(l, r);
        if (type == dobj::kState && r + dobj::kStateDistance + 4 <= l.end &&
            platform::le32(l.bytes.data() + r + dobj::kStateDistance) == 0) {
            s.cursor = r;
            *state_at = r;
            return Walk::NeedsMore;
        }
        if (RecordFlags(l, r) & kMergeFlag) {
            s.cursor = r;
            return Walk::Found;
        }
        s.front += sign_space(l, r);
        r += size;
    }
    s.cursor = l.end;
    *state_at = SIZE_MAX;
    return Walk::NeedsMore;
}

// Walks on, laying the staff out further when the walk meets the end of what was laid out.
// False when the merge has to start again (the list changed under the cursor).
bool advance(MergeStaff& s, size_t from, int32_t position) {
    for (int guard = 0; guard < 64; ++guard) {
        size_t state_at = SIZE_MAX;
        const Walk w = walk_to_object(s, from, &state_at);
        if (w == Walk::Found) return true;
        if (w == Walk::End || !s.extend) {
            s.done = true;
            return true;
        }
        const size_t before = s.list->end;
        s.extend(s.user, position + kExtendDistance);
        if (state_at != SIZE_MAX) {
            // The record there must still be the staff-state record the walk stopped at.
            if (state_at >= s.list->end || RecordType(*s.list, state_at) != dobj::kState) return false;
            if (platform::le32(s.list->bytes.data() + state_at + dobj::kStateDistance) == 0 &&
                s.list->end == before) {
                // Nothing more came: step over it.
                from = NextRecord(*s.list, state_at);
                if (from == state_at) {
                    s.done = true;
                    return true;
                }
                continue;
            }
            from = state_at + RecordSize(*s.list, state_at);
        } else {
            if (s.list->end <= before) {
                s.done = true;
                return true;
            }
            from = before; // the layout's prefix stays as it was
        }
    }
    s.done = true;
    return true;
}

int32_t cursor_position(const MergeStaff& s) {
    return s.done ? kNoClock : RecordPosition(*s.list, s.cursor);
}

int32_t scaled_x(int64_t clock_span, int64_t x, int64_t d) {
    return int32_t(std::clamp<int64_t>(clock_span * x / d, INT32_MIN, INT32_MAX));
}

} // namespace

MergeResult MergeStaffLists(std::vector<MergeStaff>& staves, ScoreXMap& map, int32_t x_limit,
                            int proportional, int constant, size_t max_points) {
    MergeResult result;
    for (int attempt = 0;; ++attempt) {
        bool restart = false;
        int32_t first = kNoClock;
        for (MergeStaff& s : staves) {
            s.cursor = 0, s.front = 0, s.behind = 0;
            s.done = !s.list;
            if (!s.done && !advance(s, 0, kBar1Position)) restart = attempt < kMaxMergeRestarts;
            first = std::min(first, cursor_position(s));
        }
        if (restart) {
            ++result.restarts;
            continue;
        }
        if (first >= kNoClock) {
            map.Reset(map.folder_offset);
            result.extent = kWholeExtent;
            return result;
        }
        map.points.clear();
        int32_t running = 0;
        int32_t P = first;
        bool limited = false;
        while (P < kNoClock) {
            if (running >= x_limit && x_limit > 0) {
                limited = true;
                break;
            }
            if (max_points && map.points.size() + 1 >= max_points) {
                result.map_full = true;
                limited = true;
                break;
            }
            int32_t F = 0, T = 0, B = 0;
            for (MergeStaff& s : staves) {
                if (cursor_position(s) != P) continue;
                const ScoreDisplayList& l = *s.list;
                const int32_t front = s.front + std::max<int16_t>(field16(l, s.cursor + 8), 0);
                s.front = 0;
                if (RecordFlags(l, s.cursor) & kBeatStart)
                    B = std::max(B, s.behind);
                else
                    T = std::max(T, front + s.behind);
                F = std::max(F, front);
                s.behind = std::max<int16_t>(field16(l, s.cursor + 10), 0);
            }
            const int32_t step = std::max(T, B + F);
            for (MergeStaff& s : staves) {
                if (cursor_position(s) == P) {
                    if (!advance(s, NextRecord(*s.list, s.cursor), P) && attempt < kMaxMergeRestarts) {
                        restart = true;
                        break;
                    }
                } else {
                    s.behind = std::max(0, s.behind - step);
                }
            }
            if (restart) break;
            int32_t x = running + step;
            if (!map.points.empty())
                x += DurationSpacing(P - map.points.back().clock, proportional, constant);
            map.points.push_back(XMapPoint{int16_t(std::clamp(F, 0, 0x7FFF)), P, x});
            running = x;
            P = kNoClock;
            for (const MergeStaff& s : staves)
                P = std::min(P, cursor_position(s));
        }
        if (restart) {
            ++result.restarts;
            continue;
        }
        const XMapPoint last = map.points.back();
        result.extent = limited ? last.x : kWholeExtent;
        // The closing point continues the average spacing of the laid-out part.
        const int32_t D = std::max(last.clock - map.folder_offset - kBar1Position, kMinClock);
        map.points.push_back(
            XMapPoint{0, kNoClock, scaled_x(int64_t(kNoClock) - map.folder_offset, last.x, D)});
        return result;
    }
}

} // namespace mizar::score
