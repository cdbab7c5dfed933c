// Editing a lane's curve: hit tests, node operations and the edit step of a mouse move.
#include "editors/automation_lane_edit.h"

#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "midiengine/object_processors.h"
#include "platform/core/byteorder.h"
#include "score/layout/xmap.h"
#include "song/arena.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "viewengine/editor_windows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace mizar::editors {

namespace {

// A lane event keeps its value in the low seven bits of byte 4. The top bit tells the two sorts
// apart: clear for a node, set for a point generated between nodes. Code that reads a value
// therefore masks with 0x7F.
constexpr uint8_t kIntermediate = 0x80;
constexpr uint8_t kTagFine = 187; // the extension unit holding a node's fine value and curve
// A position shares its 32-bit word with the status byte, which takes the low eight bits. One step
// of position is therefore 256, and a position written to an event must have its low byte clear.
constexpr int32_t kMargin = 4, kTick = 256;
// All four are screen pixels. kValueReach is turned into value units by the lane's height before
// use.
constexpr int32_t kNodeReach = 7, kNearReach = 40, kValueReach = 8, kLineReach = 7;

song::SongArena* S() {
    return song::CurrentSong();
}

bool is_node(const uint8_t* e, const AutomationLane& lane) {
    return AutomationLaneEvent(lane, e) && !(e[4] & kIntermediate);
}
bool is_lane_event(const uint8_t* e, const AutomationLane& lane) {
    return AutomationLaneEvent(lane, e);
}
// The flag shares byte 5 with the parameter number, so code that changes it must leave the other
// bits alone.
bool selected(const uint8_t* e) {
    return e[5] & song::ev::kSelected;
}

// Every first unit of the list with its position; `fn` answers false to stop.
template <class Fn> void for_each_event(int32_t n, Fn&& fn) {
    // The list must not change size under a running walk. Callbacks only flip bits or mark events
    // as deleted and leave compaction until the walk is over; one that moves an event stops the
    // walk at once.
    song::SongArena* s = S();
    if (!s || n < 0) return;
    for (song::Addr e = song::FirstEventOfSequence(n); e && s->contains(e + song::ev::kUnit);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        // Extension units belong to the event before them and are not passed on; a callback that
        // needs one asks fine_unit.
        if (w & song::ev::kContinuation) continue;
        if (!fn(e, s->ptr(e), song::WordPosition(w))) break;
    }
}

// The node's extension unit when it has one inside the list.
uint8_t* fine_unit(song::Addr e) {
    song::SongArena* s = S();
    const song::Addr next = song::NextEvent(e);
    // An event of a single unit ends where the next one begins, so the bytes after it belong to
    // another event and must not be read as an extension.
    if (next < e + 2 * song::ev::kUnit || !s->contains(e + 2 * song::ev::kUnit - 1)) return nullptr;
    uint8_t* u = s->ptr(e + song::ev::kUnit);
    return u[3] == kTagFine ? u : nullptr;
}

// Takes out marked events in one go after the walk and passes the count through, so callers can
// return it directly. With nothing marked the list is left alone.
int compact(int32_t sequence, int marked) {
    if (marked) song::CompactEventList(song::kTableSequences, sequence, false);
    return marked;
}

AutomationNode node_of(const uint8_t* e, int32_t at) {
    return AutomationNode{at, e[4] & 0x7F, selected(e)};
}

// Gives a position relative to the sequence, neither clamped nor rounded. The hit tests need it
// raw, because a window around the mouse may begin before bar 1.
int32_t x_to_position(const AutomationLaneArea& a, int32_t x) {
    return (a.editor_clock ? score::EditorXToClock(a.content, x) : ArrangeXToPosition(a.content, x)) -
           a.offset;
}

} // namespace

int32_t AutomationLaneYOfValue(const AutomationLaneArea& a, int value) {
    // With top 0, height 108 and range 0 to 127 the span is 100 pixels: value 0 lies at y 104,
    // value 64 at 54 and value 127 at 4. Upside down, y is mirrored within the lane, so 104
    // becomes 4.
    const int32_t span = std::max(1, a.height - 2 * kMargin);
    const int v = std::clamp(value & 0x7F, a.lo, a.hi);
    const int32_t y =
        a.top + a.height - kMargin - int32_t(int64_t(v - a.lo) * span / std::max(1, a.hi - a.lo));
    return a.upside_down ? 2 * a.top + a.height - y : y;
}

int32_t AutomationLaneXOfPosition(const AutomationLaneArea& a, int32_t position) {
    return a.editor_clock ? score::EditorClockToX(a.content, position + a.offset)
                          : ArrangePositionToX(a.content, position + a.offset);
}

// For positions that will be stored: held at bar 1 or later, then rounded down to a multiple of
// 256, so an offset of 1000 becomes 768.
int32_t AutomationLanePositionOfX(const AutomationLaneArea& a, int32_t x) {
    return std::max(x_to_position(a, x), song::ev::kBar1) & ~(kTick - 1);
}

// Mirrors y the same way as AutomationLaneYOfValue, so drawing and hit testing agree in an
// upside-down lane.
int HyperDrawPointAtMouse(const AutomationLaneArea& a, int32_t y) {
    return AutomationLaneValueAtY(a.upside_down ? 2 * a.top + a.height - y : y, a.top, a.height, a.lo, a.hi);
}

AutomationNode AutomationFindNearestNode(int32_t sequence, const AutomationLane& lane, int32_t from,
                                         int32_t to, int32_t at, int lo, int hi) {
    AutomationNode best;
    int64_t best_distance = std::numeric_limits<int64_t>::max();
    // One value step weighs as much as 256 position units. With a window of 0 to 127 the middle is
    // 63: a node 512 units away at value 63 scores 512 and beats a node right at the position with
    // value 66, which scores 768.
    const int middle = (lo + hi) / 2, weight = hi < 256 ? 256 : 1;
    for_each_event(sequence, [&](song::Addr, const uint8_t* e, int32_t p) {
        // The list is ordered by position, so nothing after this event can lie inside the window.
        if (p > to) return false;
        if (p < from || !is_node(e, lane)) return true;
        const int v = e[4] & 0x7F;
        if (v < lo || v > hi) return true;
        const int64_t d = std::abs(int64_t(p) - at) + int64_t(std::abs(v - middle)) * weight;
        // On a tie the strict comparison keeps the node that comes first in the list.
        if (d < best_distance) {
            best_distance = d;
            best = node_of(e, p);
        }
        return true;
    });
    return best;
}

AutomationNode AutomationNodeAtMouse(int32_t sequence, const AutomationLane& lane,
                                     const AutomationLaneArea& a, int32_t x, int32_t y) {
    const int value = HyperDrawPointAtMouse(a, y);
    // Converts the pixel reach to value units: a range of 127 over 60 pixels gives 127 * 8 / 60 =
    // 16 steps either way. At least 1 is kept, so a tall lane with a small range can still be hit.
    const int tolerance = std::max(1, (a.hi - a.lo) * kValueReach / std::max(1, a.height));
    return AutomationFindNearestNode(sequence, lane, x_to_position(a, x - kNodeReach),
                                     x_to_position(a, x + kNodeReach), x_to_position(a, x),
                                     std::max(a.lo, value - tolerance), std::min(a.hi, value + tolerance));
}

namespace {

// The selected node the last search near the mouse found, program-wide.
struct HoverMemory {
    // One record serves all lanes and sequences, so a hit in one lane replaces what another left.
    // Sequence -1 stands for nothing remembered.
    int32_t sequence = -1;
    AutomationLane lane{};
    int32_t position = 0;
};
HoverMemory& hover_memory() {
    static HoverMemory m;
    return m;
}

// The node of the lane at exactly `position`, when it is still there.
AutomationNode node_at(int32_t sequence, const AutomationLane& lane, int32_t position) {
    // Does not stop at the first match, so of several nodes at one position the last in the list
    // is returned.
    AutomationNode found;
    for_each_event(sequence, [&](song::Addr, const uint8_t* e, int32_t p) {
        if (p > position) return false;
        if (p == position && is_node(e, lane)) found = node_of(e, p);
        return true;
    });
    return found;
}

} // namespace

AutomationNode AutomationSelectedNodeNear(int32_t sequence, const AutomationLane& lane,
                                          const AutomationLaneArea& a, int32_t x) {
    // Only a selection of two or more nodes gets an answer. Leaving here or at the bounds check
    // below does not disturb the remembered node.
    if (AutomationCountSelectedNodes(sequence, lane) < 2) return {};
    if (a.content && !a.editor_clock &&
        (x < ObjectAreaLeft(a.content) || x >= view::ContentU16(a.content, view::content::kWidth)))
        return {};
    // The full value range is searched, so the mouse's height plays no part; only its column and
    // the nodes' distance from the middle value count.
    const AutomationNode n =
        AutomationFindNearestNode(sequence, lane, x_to_position(a, x - kNearReach),
                                  x_to_position(a, x + kNearReach), x_to_position(a, x), a.lo, a.hi);
    HoverMemory& m = hover_memory();
    if (n.found() && n.selected) {
        m = HoverMemory{sequence, lane, n.position};
        return n;
    }
    // An unselected node nearer the mouse does not count: the selected node found before stays.
    if (m.sequence != sequence || m.lane.status != lane.status || m.lane.number != lane.number) return {};
    // The memory holds a position, not an address, because compaction and insertion shift events.
    // The node is looked up again, and it must still exist and still be selected.
    const AutomationNode kept = node_at(sequence, lane, m.position);
    return kept.found() && kept.selected ? kept : AutomationNode{};
}

void AutomationForgetHoverNode() {
    hover_memory() = HoverMemory{};
}

AutomationSegmentHit AutomationLineHitTest(int32_t sequence, const AutomationLane& lane,
                                           const AutomationLaneArea& a, int32_t x, int32_t y) {
    // The neighbouring nodes are filled in even when the line itself is missed: first is the last
    // node at or before the mouse, second the first one after it. Callers must check hit before
    // treating this as a click on the line.
    AutomationSegmentHit hit;
    const int32_t at = x_to_position(a, x);
    for_each_event(sequence, [&](song::Addr, const uint8_t* e, int32_t p) {
        if (!is_node(e, lane)) return true;
        if (p <= at) {
            hit.first = node_of(e, p);
            return true;
        }
        hit.second = node_of(e, p);
        return false;
    });
    // Left of the first node there is no line to hit.
    if (!hit.first.found()) return hit;
    // Right of the last node the line runs on level at that node's value.
    int value = hit.first.value;
    if (hit.second.found()) {
        // The value is taken on the straight line between the nodes: from value 20 at x 100 to
        // value 80 at x 200, the mouse at x 150 gives 20 + 60 * 50 / 100 = 50.
        const int32_t x1 = AutomationLaneXOfPosition(a, hit.first.position),
                      x2 = AutomationLaneXOfPosition(a, hit.second.position);
        if (x < x1 || x > x2) return hit;
        // With both nodes in one column the line there is a vertical step: its start counts.
        if (x2 > x1) value = hit.first.value + (hit.second.value - hit.first.value) * (x - x1) / (x2 - x1);
    }
    hit.value = value;
    hit.hit = std::abs(AutomationLaneYOfValue(a, value) - y) <= kLineReach;
    return hit;
}

int AutomationCountSelectedNodes(int32_t sequence, const AutomationLane& lane) {
    int n = 0;
    for_each_event(sequence, [&](song::Addr, const uint8_t* e, int32_t) {
        n += is_node(e, lane) && selected(e);
        return true;
    });
    return n;
}

// Works on every event of the sequence, whatever its lane, and returns how many had been selected.
int AutomationDeselectAll(int32_t sequence) {
    int n = 0;
    for_each_event(sequence, [&](song::Addr, const uint8_t* c, int32_t) {
        // The walk hands out const pointers into the arena. Flipping a flag in place changes
        // neither size nor order, so the walk may go on.
        uint8_t* e = const_cast<uint8_t*>(c);
        n += selected(e);
        e[5] &= uint8_t(~song::ev::kSelected);
        return true;
    });
    return n;
}

// Takes the first node of the lane at exactly this position. The result says whether a node was
// found, not whether its flag changed, and AutomationSetBorderNodes relies on that to avoid
// duplicates.
bool AutomationSelectNodeAt(int32_t sequence, const AutomationLane& lane, int32_t position, bool select) {
    bool done = false;
    for_each_event(sequence, [&](song::Addr, const uint8_t* c, int32_t p) {
        if (p > position) return false;
        uint8_t* e = const_cast<uint8_t*>(c);
        if (p == position && is_node(e, lane)) {
            e[5] = uint8_t(select ? (e[5] | song::ev::kSelected) : (e[5] & ~song::ev::kSelected));
            done = true;
            return false;
        }
        return true;
    });
    return done;
}

int AutomationDeleteNodesBetween(int32_t sequence, const AutomationLane& lane, int32_t a, int32_t b,
                                 int32_t keep) {
    // The ends may come in either order, as a drag can run leftwards. The upper one is capped
    // below the end marker's range.
    const int32_t from = std::min(a, b), to = std::min<int32_t>(std::max(a, b), song::ev::kEndThreshold - 1);
    int marked = 0;
    for_each_event(sequence, [&](song::Addr e, const uint8_t* p, int32_t at) {
        if (at > to) return false;
        // Generated points go along with the nodes. Selected events stay, which lets callers
        // protect a node by selecting it first.
        if (at >= from && at != keep && is_lane_event(p, lane) && !selected(p)) {
            song::MarkEventDeleted(e);
            ++marked;
        }
        return true;
    });
    return compact(sequence, marked);
}

// Clears the way before a sideways drag. A pair counts only when no unselected node lies between
// its two nodes, so a single selected node clears nothing. For selected nodes at 1024 and 4096 and
// a delta of 512, the stretch from 1280 to 4864 is emptied, one kTick wider at each end.
int AutomationClearMoveTargets(int32_t sequence, const AutomationLane& lane, int32_t delta) {
    // The stretches between neighbouring selected nodes, where they will lie after the move.
    std::vector<std::pair<int32_t, int32_t>> spans;
    bool previous_selected = false;
    int32_t previous = 0;
    for_each_event(sequence, [&](song::Addr, const uint8_t* e, int32_t at) {
        if (!is_node(e, lane)) return true;
        if (selected(e) && previous_selected)
            spans.emplace_back(previous + delta - kTick, at + delta + kTick);
        previous_selected = selected(e);
        previous = at;
        return true;
    });
    int marked = 0;
    for_each_event(sequence, [&](song::Addr e, const uint8_t* p, int32_t at) {
        // The selected nodes are the ones about to move, so they are spared even inside a stretch.
        if (!is_lane_event(p, lane) || selected(p)) return true;
        for (auto [from, to] : spans)
            if (at >= from && at <= to) {
                song::MarkEventDeleted(e);
                ++marked;
                // Neighbouring stretches overlap around the node they share; stopping here keeps
                // an event from being counted twice.
                break;
            }
        return true;
    });
    return compact(sequence, marked);
}

bool AutomationInsertNode(int32_t sequence, const AutomationLane& lane, int32_t position, int value,
                          bool select) {
    uint8_t unit[6];
    // Rounding clears the low byte, which the status is then OR-ed into. A caller that wants to
    // find the node again by position must use this rounded value.
    const int32_t at = std::max(position, song::ev::kBar1) & ~(kTick - 1);
    platform::put_le32(unit, uint32_t(at) | lane.status);
    unit[4] = uint8_t(value & 0x7F);
    unit[5] = uint8_t(lane.number & 0x7F);
    const song::Addr e = song::InsertEventSorted(song::kTableSequences, sequence, at, unit, 1, 0);
    if (!e) return false;
    // The selection is set through the address the insertion returned, after the event is in the
    // list.
    S()->ptr(e)[5] = uint8_t(unit[5] | (select ? song::ev::kSelected : 0));
    return true;
}

int AutomationCurveOfNodeAt(int32_t sequence, const AutomationLane& lane, int32_t position) {
    int curve = 0;
    for_each_event(sequence, [&](song::Addr e, const uint8_t* p, int32_t at) {
        if (at > position) return false;
        if (at == position && is_node(p, lane)) {
            const uint8_t* u = fine_unit(e);
            // The curve is a signed byte in the extension unit. A node without that unit has a
            // straight segment, which is curve 0.
            curve = u ? int(int8_t(u[2])) : 0;
            return false;
        }
        return true;
    });
    return curve;
}

// A curve packs two things: bit 0 is its kind, the rest a signed even bend. The amount uses the
// same packing, and 9999 asks for straight segments. Returns the number of nodes whose curve was
// to change.
int AutomationChangeCurve(int32_t sequence, const AutomationLane& lane, int32_t amount) {
    // Changes are collected by position first and applied afterwards, because giving a node an
    // extension unit shifts the addresses held in the node list.
    struct Bend {
        int32_t position;
        int curve;
    };
    std::vector<Bend> bends;
    song::SongArena* s = S();
    // The selected nodes that start a segment, with their segment's direction.
    struct Node {
        song::Addr e;
        int32_t at;
        int value;
        bool selected;
    };
    std::vector<Node> nodes;
    for_each_event(sequence, [&](song::Addr e, const uint8_t* p, int32_t at) {
        if (is_node(p, lane)) nodes.push_back({e, at, p[4] & 0x7F, selected(p)});
        return true;
    });
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i].selected) continue;
        const uint8_t* u = fine_unit(nodes[i].e);
        const int old = u ? int(int8_t(u[2])) : 0;
        int curve = 0;
        if (amount != 9999) {
            // A curve shapes the segment after its node, so the last node has nothing to bend.
            // Straightening with 9999 still reaches it.
            if (i + 1 == nodes.size()) continue;
            const int kind = amount & 1;
            int32_t a = amount & ~1;
            // Kind 0 turns the sign round on a falling segment; kind 1 applies the amount as it
            // is.
            if (kind == 0 && nodes[i + 1].value < nodes[i].value) a = -a;
            // Bends add up only within one kind. With old curve 10 and amount 4, a rising segment
            // gets 14 and a falling one 6; with old curve 11, which is kind 1, the same amount
            // starts from 0 and gives 4 or -4.
            curve = ((old & 1) == kind && old != 0 ? (old & ~1) : 0) + a;
            // The limits leave room for the kind bit: 98 becomes 99 and -100 becomes -99, so the
            // result fits the signed byte.
            curve = std::clamp(curve, -100, 98) & ~1;
            curve |= kind;
            if (curve == kind) curve = 0; // no bend left: straight
        }
        if (curve != old) bends.push_back({nodes[i].at, curve});
    }
    // Nodes without an extension unit get one, holding their value as the fine key.
    for (const Bend& b : bends) {
        song::Addr e = 0;
        for_each_event(sequence, [&](song::Addr a, const uint8_t* p, int32_t at) {
            if (at > b.position) return false;
            if (at == b.position && is_node(p, lane)) e = a;
            return !e;
        });
        if (!e) continue;
        // An existing extension unit is changed in place, so no address shifts.
        if (uint8_t* u = fine_unit(e)) {
            u[2] = uint8_t(int8_t(b.curve));
            continue;
        }
        // Builds the node as two units, a copy of the old one and the extension. The copy must be
        // taken before the old event is deleted, and the old event removed before the insertion,
        // or two nodes would share the position.
        uint8_t model[12] = {};
        std::memcpy(model, s->ptr(e), 6);
        model[6 + 2] = uint8_t(int8_t(b.curve));
        model[6 + 3] = kTagFine;
        const uint8_t d1 = model[5];
        song::MarkEventDeleted(e);
        song::CompactEventList(song::kTableSequences, sequence, false);
        const song::Addr n =
            song::InsertEventSorted(song::kTableSequences, sequence, b.position, model, 2, 2);
        // Byte 5 is written back so that the node keeps its parameter number and its selection.
        if (n) s->ptr(n)[5] = d1;
    }
    return int(bends.size());
}

namespace {

// Program changes, the sustain pedal and two-valued ranges get no points in between, since
// intermediate values would mean nothing there.
bool stepped_parameter(const AutomationLane& lane, int lo, int hi) {
    const int kind = lane.status & 0xF0, number = lane.number & 0x7F;
    return kind == 0xC0 || (kind == 0xB0 && number == 64) || hi - lo <= 1;
}

struct LineNode {
    int32_t position;
    int value, curve;
    uint8_t unit[song::ev::kUnit];
};

// The generated events of one segment, appended to `out` in position order.
void generate_segment(const LineNode& a, const LineNode& b, const AutomationLane& lane,
                      std::vector<uint8_t>* out) {
    constexpr int32_t kMostSteps = 10000;
    const int32_t span = b.position - a.position;
    const int dv = std::abs(b.value - a.value);
    // A level segment needs no points, and leaving here also keeps dv and span from being zero in
    // the divisions below.
    if (dv == 0 || span <= 0) return;
    const int number = lane.number & 0x7F;
    const bool fine_volume = (lane.status & 0xF0) == 0xB0 && number >= 7 && number <= 10;
    const int64_t least = int64_t(fine_volume ? 15 : 120) * kTick;
    // Starts with one point per value step, but no closer than 15 or 120 kTick. From 0 to 100 over
    // 960 kTick, the 2457 units per step are raised to 30720, which is 120 kTick.
    int64_t step = std::max<int64_t>(span / dv, least);
    // Refined on the straight line, whatever the curve: no step jumps too far.
    for (int t = 3; t < 12 && step > 15 * kTick; t *= 2) {
        const int64_t at = a.value + int64_t(b.value - a.value) * step / span;
        if (std::abs(at - a.value) < t) break;
        step /= 2;
    }
    // Whole multiples of 256 keep the low byte of each position free for the status.
    step = step / kTick * kTick;
    if (step == 0) step = 15 * kTick;
    int last = a.value, count = 0;
    // Points lie strictly between the nodes, which hold the end values themselves. The cap counts
    // steps, including those that yield no event.
    for (int64_t p = a.position + step; p < b.position && count < kMostSteps; p += step, ++count) {
        const int v = std::clamp(int(midi::InterpolateAtPosition(int32_t(p - a.position), 0, span, a.value,
                                                                 b.value - a.value, 0, 127, a.curve)),
                                 0, 127);
        // A repeated value would add an event without any effect.
        if (v == last) continue;
        last = v;
        uint8_t u[song::ev::kUnit];
        std::memcpy(u, a.unit, sizeof u);
        platform::put_le32(u, uint32_t(p) | lane.status);
        u[4] = uint8_t(v | kIntermediate);
        // Written without the selection flag, so generated points start out unselected.
        u[5] = uint8_t(number);
        out->insert(out->end(), u, u + sizeof u);
    }
}

} // namespace

int HyperDrawDeleteGenerated(int32_t sequence, const AutomationLane& lane) {
    int marked = 0;
    for_each_event(sequence, [&](song::Addr e, const uint8_t* p, int32_t) {
        if (is_lane_event(p, lane) && (p[4] & kIntermediate)) {
            song::MarkEventDeleted(e);
            ++marked;
        }
        return true;
    });
    return compact(sequence, marked);
}

// Adds points without removing earlier ones, so HyperDrawDeleteGenerated has to run first, as in
// HyperDrawCleanUp. Returns the number added, 0 when there was nothing to add and -1 when the list
// could not be rewritten.
int HyperDrawRegenerate(int32_t sequence, const AutomationLane& lane, int lo, int hi) {
    if (!S() || sequence < 0 || stepped_parameter(lane, lo, hi)) return 0;
    std::vector<LineNode> nodes;
    for_each_event(sequence, [&](song::Addr e, const uint8_t* p, int32_t at) {
        if (!is_node(p, lane)) return true;
        const uint8_t* fine = fine_unit(e);
        LineNode n{at, p[4] & 0x7F, fine ? int(int8_t(fine[2])) : 0, {}};
        std::memcpy(n.unit, p, sizeof n.unit);
        nodes.push_back(n);
        return true;
    });
    std::vector<uint8_t> generated;
    for (size_t i = 1; i < nodes.size(); ++i)
        generate_segment(nodes[i - 1], nodes[i], lane, &generated);
    if (generated.empty()) return 0;
    // Merged in one pass: each generated event after the events at its own position.
    const std::vector<uint8_t> events = AutomationSnapshotEvents(sequence);
    std::vector<uint8_t> merged;
    merged.reserve(events.size() + generated.size());
    size_t g = 0;
    const auto position_of = [](const uint8_t* u) { return int32_t(platform::le32(u) & 0x7fffff00u); };
    for (size_t i = 0; i + song::ev::kUnit <= events.size(); i += song::ev::kUnit) {
        const uint8_t* u = events.data() + i;
        // Points go in only ahead of an event's first unit. Placed before a continuation they
        // would cut an event off from its extension.
        if (!(platform::le32(u) & song::ev::kContinuation))
            for (; g < generated.size() && position_of(&generated[g]) < position_of(u); g += song::ev::kUnit)
                merged.insert(merged.end(), &generated[g], &generated[g] + song::ev::kUnit);
        merged.insert(merged.end(), u, u + song::ev::kUnit);
    }
    // Points later than the last event go at the end. The snapshot leaves out the end unit, so
    // they still come before it.
    merged.insert(merged.end(), generated.begin() + std::ptrdiff_t(g), generated.end());
    if (!AutomationRestoreEvents(sequence, merged)) return -1;
    song::ValidateSequence(sequence);
    return int(generated.size() / song::ev::kUnit);
}

// Returns only the number deleted; the outcome of the regeneration is not passed on.
int HyperDrawCleanUp(int32_t sequence, const AutomationLane& lane, int lo, int hi) {
    const int deleted = HyperDrawDeleteGenerated(sequence, lane);
    HyperDrawRegenerate(sequence, lane, lo, hi);
    return deleted;
}

std::vector<uint8_t> AutomationSnapshotEvents(int32_t sequence) {
    song::SongArena* s = S();
    if (!s || sequence < 0) return {};
    const song::Addr list = song::EventsOfObject(song::kTableSequences, sequence);
    const int32_t span = list ? song::EventListSpan(s, list) : -1;
    if (span < int32_t(song::ev::kUnit)) return {};
    // The span counts the closing unit, which is left out here. An empty result can mean either an
    // empty list or one that could not be read.
    return std::vector<uint8_t>(s->ptr(list), s->ptr(list) + span - song::ev::kUnit);
}

// Replaces all events but the closing unit. The data must be whole units in position order without
// an end unit, as AutomationSnapshotEvents delivers them.
bool AutomationRestoreEvents(int32_t sequence, const std::vector<uint8_t>& events) {
    song::SongArena* s = S();
    if (!s || sequence < 0) return false;
    song::SongChange lock;
    if (!lock.ok()) return false;
    const song::Addr list = song::EventsOfObject(song::kTableSequences, sequence);
    const int32_t span = list ? song::EventListSpan(s, list) : -1;
    if (span < int32_t(song::ev::kUnit)) return false;
    const int32_t now = span - int32_t(song::ev::kUnit), want = int32_t(events.size());
    // The list is grown or shrunk by the difference only: from 60 bytes to 72 it is shifted by 12,
    // and at equal size not at all.
    if (want != now && song::Failed(song::ArenaShiftData(list, want - now))) return false;
    // The address is fetched again because the shift may have moved the list.
    const song::Addr at = song::EventsOfObject(song::kTableSequences, sequence);
    if (!at || !s->contains(at + uint32_t(want))) return false;
    if (want) std::memcpy(s->ptr(at), events.data(), events.size());
    return true;
}

// The cases are tried in a fixed order: pencil, eraser, curve, a new node when nothing is
// selected, and last the drag of the selection. Curve mode overrides the tool, but needs a
// selected node.
bool AutomationLaneEditStep(int32_t sequence, const AutomationLane& lane, const AutomationEditStep& st,
                            int lo, int hi) {
    if (!S() || sequence < 0) return false;
    const int selected_nodes = AutomationCountSelectedNodes(sequence, lane);
    if (st.curve_mode && selected_nodes == 0) return false;
    if (st.tool == kLaneToolPencil && !st.curve_mode) {
        if (st.pencil) AutomationPencilStep(sequence, lane, st.pencil, st.position, st.value);
        return true;
    }
    if (st.tool == kLaneToolEraser && !st.curve_mode) {
        AutomationDeleteNodesBetween(sequence, lane, st.press_position, st.position);
        return true;
    }
    if (st.curve_mode) {
        // Bit 0 is cleared to make room for the kind: distance 7 with kind 1 becomes 6 | 1. A
        // distance of 0 or 1 changes nothing.
        const int32_t distance = st.curve_distance & ~1;
        if (distance != 0) AutomationChangeCurve(sequence, lane, distance | (st.curve_kind & 1));
        return true;
    }
    if (selected_nodes == 0) {
        // Inserted selected, so the sweep takes an old node at the same place but not the new one.
        const int32_t at = std::max(st.position, song::ev::kBar1) & ~(kTick - 1);
        // The position is already rounded as AutomationInsertNode rounds it, so the deselection
        // two steps later finds the new node.
        if (AutomationInsertNode(sequence, lane, at, st.value, true)) {
            AutomationDeleteNodesBetween(sequence, lane, st.press_position, at);
            AutomationSelectNodeAt(sequence, lane, at, false);
        }
        return true;
    }
    // Dragging the selected nodes: first sideways, then their values.
    const int32_t dx = (st.position - st.press_position) & ~(kTick - 1);
    // The distance is rounded down to a multiple of 256, also when negative: 300 becomes 256 and
    // -300 becomes -512. The low byte of the moved events thus stays untouched.
    if (dx != 0) {
        if (st.copy) {
            std::vector<std::vector<uint8_t>> copies;
            for_each_event(sequence, [&](song::Addr e, const uint8_t* p, int32_t) {
                // Takes the whole event up to the next one, extension included, so the copy keeps
                // its curve. The bytes are held outside the arena because the insertions below
                // shift the list.
                if (is_node(p, lane) && selected(p)) copies.emplace_back(p, p + (song::NextEvent(e) - e));
                return true;
            });
            // The originals stay, deselected; the copies are what moves.
            for_each_event(sequence, [&](song::Addr, const uint8_t* c, int32_t) {
                uint8_t* e = const_cast<uint8_t*>(c);
                if (is_node(e, lane)) e[5] &= uint8_t(~song::ev::kSelected);
                return true;
            });
            for (auto& c : copies) {
                const song::Addr n = song::InsertEventSorted(song::kTableSequences, sequence,
                                                             song::WordPosition(platform::le32(c.data())),
                                                             c.data(), int(c.size() / song::ev::kUnit), 2);
                if (!n) return false;
            }
        } else {
            AutomationClearMoveTargets(sequence, lane, dx);
        }
        // Positions are noted instead of addresses, as each move can reorder the list; every node
        // is then looked up afresh.
        std::vector<int32_t> moved;
        for_each_event(sequence, [&](song::Addr, const uint8_t* p, int32_t at) {
            if (is_node(p, lane) && selected(p)) moved.push_back(at);
            return true;
        });
        // Move from the far end so no node passes another still to move.
        if (dx > 0) std::reverse(moved.begin(), moved.end());
        // With nodes at 1024 and 1280 and a distance of 256, moving 1024 first would put two
        // selected nodes at 1280, and the next search could pick the one already moved.
        for (int32_t at : moved)
            for_each_event(sequence, [&](song::Addr e, const uint8_t* p, int32_t q) {
                if (q > at) return false;
                if (q == at && is_node(p, lane) && selected(p)) {
                    // A node that would land before bar 1 is stopped exactly on it, so several can
                    // end up on the same position.
                    if (q + dx < song::ev::kBar1)
                        song::MoveEventPosition(e, song::ev::kBar1 - q);
                    else
                        song::MoveEventPosition(e, dx);
                    return false;
                }
                return true;
            });
        song::ValidateSequence(sequence);
        // A copying drag only shifts the copies sideways; their values stay as they were.
        if (st.copy) return true;
        AutomationDeleteNodesBetween(sequence, lane, st.press_position, st.position);
    } else if (st.copy) {
        return true;
    }
    if (selected_nodes != 1 && !st.segment_hit) {
        // Several nodes: their values spread from the first by the vertical distance.
        int reference = -1;
        // Stops at the first selected node, whose value is the reference the scaling starts from.
        for_each_event(sequence, [&](song::Addr, const uint8_t* p, int32_t) {
            if (is_node(p, lane) && selected(p)) reference = p[4] & 0x7F;
            return reference < 0;
        });
        if (reference >= 0) AutomationScaleSelected(sequence, lane, reference, st.dy);
        return true;
    }
    // A single node, or the nodes of a segment grabbed by its line, all take the same value
    // change, each held within lo and hi.
    for_each_event(sequence, [&](song::Addr, const uint8_t* c, int32_t) {
        uint8_t* e = const_cast<uint8_t*>(c);
        if (is_node(e, lane) && selected(e))
            e[4] = uint8_t(std::clamp((e[4] & 0x7F) + st.value_change, lo, hi) | (e[4] & kIntermediate));
        return true;
    });
    return true;
}

namespace {

// The value of the last node at or before p; -1 without one.
int value_in_force(int32_t sequence, const AutomationLane& lane, int32_t p) {
    // Keeps overwriting up to p, so the latest node wins. Generated points are ignored.
    int v = -1;
    for_each_event(sequence, [&](song::Addr, const uint8_t* e, int32_t at) {
        if (at > p) return false;
        if (is_node(e, lane)) v = e[4] & 0x7F;
        return true;
    });
    return v;
}

// What the object plays of the parameter now, for a line that has no node yet.
int present_value(int32_t object, const AutomationLane& lane) {
    song::SongArena* s = S();
    song::Addr o = object > 0 ? song::EnvObjectByNumber(object) : 0;
    if (o == song::NullObject(s)) o = 0;
    const uint8_t event[6] = {lane.status, 0, 0, 0, 0, uint8_t(lane.number & 0x7F)};
    song::EventTextRecord r;
    song::EventTextRecordInit(&r);
    song::FormatEventFields(song::kEventFieldValue | song::kEventFieldObjectState, o, event, &r, s);
    // Without a known value the line starts at 64, the middle of the 0 to 127 range.
    return r.value == song::kNoValue ? 64 : std::clamp(int(r.value), 0, 127);
}

} // namespace

// Fences off a range so that it can be dragged alone. For 10240 to 20480 with outer set,
// unselected nodes go to 9216 and 20480 and selected ones to 10240 and 19456. Returns the number
// of these nodes newly made.
int AutomationSetBorderNodes(int32_t sequence, const AutomationLane& lane, int32_t object, int32_t from,
                             int32_t to, bool outer) {
    constexpr int32_t kBeside = 4 * kTick;
    if (!S() || sequence < 0 || to <= from) return 0;
    // Searching up to the largest position tells whether the lane has a node at all. An empty lane
    // first gets one at bar 1, which is not included in the returned count.
    if (value_in_force(sequence, lane, std::numeric_limits<int32_t>::max() - 1) < 0)
        AutomationInsertNode(sequence, lane, song::ev::kBar1, present_value(object, lane), false);
    // Both border values are read before the border nodes go in, so they reflect the line as it
    // was.
    int first = value_in_force(sequence, lane, from);
    if (first < 0) first = present_value(object, lane);
    int last = value_in_force(sequence, lane, to);
    if (last < 0) last = first;
    int made = 0;
    const auto put = [&](int32_t at, int value, bool select) {
        // A node already standing exactly there is taken instead of a second one.
        if (AutomationSelectNodeAt(sequence, lane, at, select)) return;
        made += AutomationInsertNode(sequence, lane, at, value, select);
    };
    if (outer && from - kBeside >= song::ev::kBar1) put(from - kBeside, first, false);
    put(from, first, true);
    // In a range shorter than 4 kTick this falls back onto the first node, which is then reused.
    put(std::max(from, to - kBeside), last, true);
    if (outer) put(to, last, false);
    song::ValidateSequence(sequence);
    return made;
}

namespace {

struct XorLine {
    // Remembers the line now on screen. Inverting the same pixels a second time restores them, so
    // erasing needs exactly the coordinates used for drawing.
    bool shown = false;
    int32_t x = 0, top = 0, y = 0;
};
XorLine& xor_line() {
    static XorLine l;
    return l;
}

void paint_line(void* context) {
    const XorLine* l = static_cast<const XorLine*>(context);
    BeginXorDraw();
    // The extra pixel counts both ends: from 10 to 14 the line is 5 pixels long, and at equal ends
    // it is still one.
    app::DrawVLineXor(l->x, std::min(l->top, l->y), std::abs(l->y - l->top) + 1);
    EndXorDraw();
}

void invert(const XorLine& l) {
    XorLine copy = l;
    app::WindowRecord* r = app::CurrentWindowRecord();
    // Falls back to painting directly when there is no current window record or the window does
    // not take the drawing.
    if (!r || !view::DrawIntoWindowNow(r, paint_line, &copy)) paint_line(&copy);
}

} // namespace

void HyperDrawXorLine(bool show, int32_t x, int32_t top, int32_t y) {
    XorLine& l = xor_line();
    // The old line goes before the new one is drawn, so a call with show set moves the line and a
    // call without it removes it. With no line shown, hiding does nothing.
    if (l.shown) invert(l);
    l.shown = false;
    if (!show) return;
    l = XorLine{true, x, top, y};
    invert(l);
}

} // namespace mizar::editors
