#pragma once
// Editing a hyper-draw line with the mouse: a click on empty space sets a node, a node is dragged
// by its value and position, a quick click (or the eraser) removes nodes, Shift selects, Ctrl+Alt
// bends the segment after a node. The events between nodes are generated again at the end of
// each gesture, which is one undo step. Current song, GUI thread only.
#include <cstdint>
#include <vector>

#include "editors/automation_lane_edit.h"

namespace mizar::editors {

// The kind a HyperDraw record names as a lane of node operations: control changes (1..127, 128
// for controller 0) and fader events; status 0 for the kinds whose value lies elsewhere.
AutomationLane HyperDrawLaneOfRecord(const uint8_t* record);

constexpr int32_t kHyperDrawHoldTicks = 200; // ms before a held click keeps its node

// The rubber band of a selecting gesture, while it runs (window x coordinates), for drawing.
struct HyperDrawBand {
    bool active = false;
    int32_t x0 = 0, x1 = 0;
};
HyperDrawBand& HyperDrawRubberBand();

class HyperDrawGesture {
public:
    // Answers false when the gesture is over with the press (a selection click, a refused undo
    // step, nothing to edit).
    // Ctrl alone beside every selected node selects the kind's nodes from the mouse to the end,
    // which a held button drags; a `double_click` that is not held selects all of them.
    bool Press(int32_t sequence, const AutomationLane& lane, const AutomationLaneArea& area, int32_t x,
               int32_t y, int modifiers, int tool, bool double_click = false);
    void Move(int32_t x, int32_t y, int modifiers);
    // `held`: the button stayed down long enough to keep a clicked node.
    void Release(bool held);
    // Whether the press started a rubber band (a selecting press on empty space).
    bool Banding() const { return band_; }
    // What the help tag shows: the first selected node's value and position; false without one.
    bool TagValue(int* value, int32_t* position) const;

private:
    void Step(int32_t x, int32_t y, int modifiers);
    int32_t sequence_ = -1;
    AutomationLane lane_{};
    AutomationLaneArea area_{};
    int tool_ = 0;
    bool undo_ = false, curve_ = false, on_node_ = false, moved_ = false, segment_drag_ = false,
         segment_click_ = false, band_ = false, band_add_ = false, band_borders_ = false, band_outer_ = false,
         select_to_end_ = false, double_click_ = false;
    int32_t band_x_ = 0;
    AutomationSegmentHit segment_{};
    int32_t press_x_ = 0, press_y_ = 0, last_y_ = 0, press_position_ = 0;
    int node_value_ = 0, value_offset_ = 0, alt_value_ = 0;
    AutomationPencil pencil_{};
    std::vector<uint8_t> before_;
};

// The whole gesture in the matrix's hyper-draw area (window coordinates), while the button is held;
// the click's kind (a double click) is the mouse's.
void HyperDrawEdit(uint8_t* content, int32_t sequence, const AutomationLane& lane,
                   const AutomationLaneArea& area, int32_t x, int32_t y, int modifiers, int tool);

} // namespace mizar::editors
