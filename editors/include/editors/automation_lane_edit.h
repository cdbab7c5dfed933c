#pragma once
// Editing a lane's curve with the mouse: the hit tests (the node under the mouse, the selected
// node near it, the segment under it), the edit step each mouse move runs (pencil, eraser, new
// nodes, node drags with copy), the rubber-band line at the mouse, and the node operations behind
// them. Positions are the automation sequence's own. Current song, GUI thread only.
#include <cstdint>
#include <vector>

#include "editors/automation_lane.h"

namespace mizar::editors {

struct TrackRowInfo;

// Where a lane's curve is drawn: the window content maps positions to x, the area's height (with
// its margin of 4) maps the parameter's range to y.
struct AutomationLaneArea {
    uint8_t* content = nullptr;
    int32_t top = 0, height = 0;
    int lo = 0, hi = 127;
    // The editors' own position scale (matrix, score) instead of the arrange window's.
    bool editor_clock = false;
    // Added to the sequence's positions before they map to x: an arrange object's place in the song.
    int32_t offset = 0;
    // The highest value at the bottom (pan in an arrange object).
    bool upside_down = false;
};
int32_t AutomationLaneYOfValue(const AutomationLaneArea& area, int value);
int32_t AutomationLaneXOfPosition(const AutomationLaneArea& area, int32_t position);
int32_t AutomationLanePositionOfX(const AutomationLaneArea& area, int32_t x);

struct AutomationNode {
    int32_t position = -1; // -1: none
    int value = 0;
    bool selected = false;
    bool found() const { return position >= 0; }
};

// The nodes of the lane's parameter in [from, to] whose value lies in [lo, hi], the nearest to
// `at` and to the middle of [lo, hi] (the value distance weighs 256 times below 256); intermediate
// nodes are not nodes here.
AutomationNode AutomationFindNearestNode(int32_t sequence, const AutomationLane& lane, int32_t from,
                                         int32_t to, int32_t at, int lo, int hi);
// Within 7 pixels either side of x and 8 pixels of y.
AutomationNode AutomationNodeAtMouse(int32_t sequence, const AutomationLane& lane,
                                     const AutomationLaneArea& a, int32_t x, int32_t y);
// The nearest node within 40 pixels of x when it is selected, at least two nodes are and x lies in
// the objects area; when the nearest is not selected, the selected node this search found last
// (while it is still there and selected).
AutomationNode AutomationSelectedNodeNear(int32_t sequence, const AutomationLane& lane,
                                          const AutomationLaneArea& a, int32_t x);
void AutomationForgetHoverNode();

struct AutomationSegmentHit {
    bool hit = false;
    AutomationNode first, second; // second not found: the segment runs flat to the end
    int value = 0;                // the line's value at the mouse
};
// The segment between the last node at or before the mouse's position and the next one, when the
// line there lies within 7 pixels of y.
AutomationSegmentHit AutomationLineHitTest(int32_t sequence, const AutomationLane& lane,
                                           const AutomationLaneArea& a, int32_t x, int32_t y);

// Node operations.
int AutomationCountSelectedNodes(int32_t sequence, const AutomationLane& lane);
int AutomationDeselectAll(int32_t sequence);
bool AutomationSelectNodeAt(int32_t sequence, const AutomationLane& lane, int32_t position, bool select);
// Unselected nodes of the parameter in [min(a, b), max(a, b)], but a node at `keep` (-1: none).
int AutomationDeleteNodesBetween(int32_t sequence, const AutomationLane& lane, int32_t a, int32_t b,
                                 int32_t keep = -1);
// For each two neighbouring selected nodes, the unselected nodes where they are moving to.
int AutomationClearMoveTargets(int32_t sequence, const AutomationLane& lane, int32_t delta);
// A node with the value at the position (unselected unless `select`); false without room.
bool AutomationInsertNode(int32_t sequence, const AutomationLane& lane, int32_t position, int value,
                          bool select);
// The selected nodes' curve bytes: 9999 straightens them; else each segment with a following node
// bends by `amount` (kind in bit 0), kept within -100 .. 98.
int AutomationChangeCurve(int32_t sequence, const AutomationLane& lane, int32_t amount);
// The curve byte of the node at the position (0 without its extension unit).
int AutomationCurveOfNodeAt(int32_t sequence, const AutomationLane& lane, int32_t position);

// Nodes at a range's borders with the values in force there: selected at `from` and 4 ticks
// before `to`, with `outer` also unselected ones 4 ticks before `from` and at `to`; a line
// without nodes first gets one at bar 1 with the object's present value. Answers the nodes made.
int AutomationSetBorderNodes(int32_t sequence, const AutomationLane& lane, int32_t object, int32_t from,
                             int32_t to, bool outer);

// The edit step one mouse move runs, from the sequence as it was at the press.
constexpr int kLaneToolEraser = 3, kLaneToolPencil = 14;
struct AutomationEditStep {
    int tool = 0;
    bool curve_mode = false, copy = false, segment_hit = false;
    int32_t press_position = 0, position = 0;
    int value = 0;        // at the mouse
    int value_change = 0; // of the dragged node since the press
    int32_t dy = 0;       // upwards from the press, in pixels
    int32_t curve_distance = 0;
    int curve_kind = 0;
    AutomationPencil* pencil = nullptr;
};
// Answers whether the lane wants a redraw.
bool AutomationLaneEditStep(int32_t sequence, const AutomationLane& lane, const AutomationEditStep& step,
                            int lo, int hi);

// The events of a sequence as bytes, and putting them back (a drag restarts from the press each
// move).
std::vector<uint8_t> AutomationSnapshotEvents(int32_t sequence);
bool AutomationRestoreEvents(int32_t sequence, const std::vector<uint8_t>& events);

// The rubber-band line: a vertical line in XOR from y up to the lane's top at x; the one shown
// before goes first; `show` false only takes it away.
void HyperDrawXorLine(bool show, int32_t x, int32_t top, int32_t y);
// The value under the mouse of a lane area.
int HyperDrawPointAtMouse(const AutomationLaneArea& area, int32_t y);

// Generated events: what plays a line between two nodes (straight or along the first node's
// curve), written with bit 7 of the value byte. Switch-like parameters (program changes, the
// sustain pedal, two-value ranges) play as steps and get none.
// Deletes the parameter's generated events; answers how many.
int HyperDrawDeleteGenerated(int32_t sequence, const AutomationLane& lane);
// Writes the generated events between every two neighbouring nodes with different values, one per
// value step, at least 15 ticks apart for controllers 7 to 10 and 120 for the rest (finer where a
// step would jump 3 values or more), at most 10,000 a segment. Answers the count, -1 without room
// (nothing changed then).
int HyperDrawRegenerate(int32_t sequence, const AutomationLane& lane, int lo, int hi);
// Both, in this order, after an edit; answers the count deleted.
int HyperDrawCleanUp(int32_t sequence, const AutomationLane& lane, int lo, int hi);

} // namespace mizar::editors
