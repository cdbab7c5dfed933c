// The hyper-draw gesture: how a press, the moves while held and the release edit the nodes of one
// kind of event, on top of the lane's node operations and edit step.
#include "editors/hyper_draw_edit.h"

#include "app/mouse_input.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/help_tag.h"
#include "platform/core/clock.h"
#include "platform/gui/window.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/scroll_areas.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cstdlib>

namespace mizar::editors {

namespace {

constexpr int kUndoSequence = 2;
constexpr int32_t kTick = 256;
constexpr int kSustainPedal = 64;

struct Node {
    int32_t position;
    int value;
    bool ramp_before = false; // generated events lie between it and the node before
};

bool is_node(const uint8_t* e, const AutomationLane& lane) {
    return AutomationLaneEvent(lane, e) && !(e[4] & 0x80);
}

std::vector<Node> nodes_of(int32_t sequence, const AutomationLane& lane) {
    std::vector<Node> out;
    song::SongArena* s = song::CurrentSong();
    if (!s) return out;
    bool generated = false;
    for (song::Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        if (!s->contains(e + song::ev::kUnit)) break;
        const uint8_t* p = s->ptr(e);
        if (is_node(p, lane)) {
            out.push_back({song::WordPosition(song::UnitWord(e)), p[4] & 0x7F, generated});
            generated = false;
        } else if (AutomationLaneEvent(lane, p)) {
            generated = true;
        }
    }
    return out;
}

bool sustain_pedal(const AutomationLane& lane) {
    return (lane.status & 0xF0) == 0xB0 && (lane.number & 0x7F) == kSustainPedal;
}

// Program changes and the sustain pedal play as steps: nothing is generated between their nodes.
bool stepped(const AutomationLane& lane) {
    return (lane.status & 0xF0) == 0xC0 || sustain_pedal(lane);
}

// Before an edit: a line without nodes gets one at bar 1, the old step shapes keep hold points so
// they survive generated events, and the generated events go (they are written again at the end).
void prepare_line(int32_t sequence, const AutomationLane& lane, int start_value) {
    std::vector<Node> nodes = nodes_of(sequence, lane);
    if (nodes.empty()) AutomationInsertNode(sequence, lane, song::ev::kBar1, start_value, false);
    if (!stepped(lane))
        for (size_t i = 1; i < nodes.size(); ++i)
            // Only a segment that played as a step (nothing generated in it) keeps its shape.
            if (!nodes[i].ramp_before && nodes[i].position - nodes[i - 1].position > 241 * kTick &&
                std::abs(nodes[i].value - nodes[i - 1].value) > 1)
                AutomationInsertNode(sequence, lane, nodes[i].position - 4 * kTick, nodes[i - 1].value,
                                     false);
    HyperDrawDeleteGenerated(sequence, lane);
}

bool toggle_node(int32_t sequence, const AutomationLane& lane, const AutomationNode& n) {
    return AutomationSelectNodeAt(sequence, lane, n.position, !n.selected);
}

int value_at(const AutomationLaneArea& area, int32_t y) {
    return HyperDrawPointAtMouse(area, y);
}

} // namespace

AutomationLane HyperDrawLaneOfRecord(const uint8_t* r) {
    AutomationLane lane;
    const uint8_t kind = r[3];
    if (kind == 0 || kind > 131) return lane;
    const uint8_t channel = (r[2] & 0x10) ? (r[2] & 0x0F) : 0;
    lane.channel = channel;
    if (kind > 128) {
        // Channel pressure, pitch bend and program change: the value byte alone, no number.
        constexpr uint8_t kStatus[3] = {0xD0, 0xE0, 0xC0};
        lane.status = uint8_t(kStatus[kind - 129] | channel);
        lane.number = 128;
        return lane;
    }
    lane.status = uint8_t(((r[2] & 0x40) ? 0x50 : 0xB0) | channel);
    lane.number = kind;
    return lane;
}

bool HyperDrawGesture::Press(int32_t sequence, const AutomationLane& lane, const AutomationLaneArea& area,
                             int32_t x, int32_t y, int modifiers, int tool, bool double_click) {
    if (!song::CurrentSong() || sequence < 0 || lane.status == 0) return false;
    sequence_ = sequence, lane_ = lane, area_ = area, tool_ = tool;
    double_click_ = double_click;
    press_x_ = x, press_y_ = last_y_ = y;
    press_position_ = AutomationLanePositionOfX(area, x);
    const int start_value = value_at(area, y);
    const bool shift = modifiers & kModShiftKey, ctrl = modifiers & kModCtrlKey, alt = modifiers & kModAltKey;
    const bool near_selected = AutomationSelectedNodeNear(sequence, lane, area, x).found();
    const bool select_mode = (shift && !ctrl) || (shift && ctrl && !near_selected);
    curve_ = ctrl && alt && !shift;
    if (tool == kLaneToolEraser || tool == kLaneToolPencil) AutomationDeselectAll(sequence);
    view::SetPendingUndoText("Hyper Draw");
    if ((!select_mode || ctrl) && view::MakeUndoStep(kUndoSequence, sequence) == 1) return false;
    undo_ = !select_mode || ctrl;

    if (select_mode) {
        // Shift: a click toggles a node, or a segment's two nodes together.
        const AutomationNode n = AutomationNodeAtMouse(sequence, lane, area, x, y);
        const AutomationSegmentHit s =
            n.found() ? AutomationSegmentHit{} : AutomationLineHitTest(sequence, lane, area, x, y);
        if (n.found()) {
            toggle_node(sequence, lane, n);
        } else if (s.hit) {
            if (AutomationCountSelectedNodes(sequence, lane) < 2) AutomationDeselectAll(sequence);
            const bool both = !s.second.found() || s.first.selected != s.second.selected;
            AutomationSelectNodeAt(sequence, lane, s.first.position, both || !s.first.selected);
            if (s.second.found())
                AutomationSelectNodeAt(sequence, lane, s.second.position, both || !s.second.selected);
        }
        if (n.found() || s.hit) {
            if (undo_) view::UndoTrimForMemory();
            return false;
        }
        // Nothing hit: a rubber band over the area gives a range of nodes to select.
        band_ = true;
        band_add_ = false;
        band_borders_ = ctrl;
        band_outer_ = alt;
        band_x_ = x;
        HyperDrawRubberBand() = {true, x, x};
        return true;
    }

    prepare_line(sequence, lane, start_value);
    const AutomationNode near = AutomationSelectedNodeNear(sequence, lane, area, x);
    if ((modifiers & (kModShiftKey | kModCtrlKey | kModAltKey)) == kModCtrlKey && !near.found()) {
        // Ctrl: the kind's nodes from the mouse on become the selection; held, it is dragged.
        AutomationDeselectAll(sequence);
        for (const Node& n : nodes_of(sequence, lane))
            if (n.position >= press_position_) AutomationSelectNodeAt(sequence, lane, n.position, true);
        select_to_end_ = true;
        node_value_ = alt_value_ = start_value;
        value_offset_ = 0;
        before_ = AutomationSnapshotEvents(sequence);
        view::PostMsgToWindow(563, nullptr, sequence);
        return true;
    }
    const AutomationNode node = AutomationNodeAtMouse(sequence, lane, area, x, y);
    segment_ = AutomationLineHitTest(sequence, lane, area, x, y);
    AutomationNode dragged;
    if (tool == kLaneToolEraser || tool == kLaneToolPencil) {
        // These tools ignore what was hit: they sweep from the press. The eraser's sweep starts at
        // the node under the mouse, so that a click on a node takes it away.
        if (tool == kLaneToolEraser && node.found()) press_position_ = node.position;
    } else if (curve_) {
        AutomationNode from = near.found() ? near : node;
        if (!from.found() && segment_.first.found()) from = segment_.first;
        if (from.found() && !from.selected) {
            AutomationDeselectAll(sequence);
            AutomationSelectNodeAt(sequence, lane, from.position, true);
        }
        dragged = from;
        segment_click_ = segment_.hit && !node.found();
    } else if (near.found()) {
        dragged = near;
    } else if (node.found()) {
        if (!node.selected) AutomationDeselectAll(sequence);
        AutomationSelectNodeAt(sequence, lane, node.position, true);
        dragged = node;
    } else if (segment_.hit && segment_.second.found()) {
        // A segment: held, both its nodes move; a click sets a node on the line.
        AutomationDeselectAll(sequence);
        segment_click_ = true;
    } else {
        // Empty space: a new node at the mouse, which the drag then follows.
        AutomationDeselectAll(sequence);
    }
    on_node_ = dragged.found();
    node_value_ = on_node_ ? dragged.value : start_value;
    value_offset_ = on_node_ ? start_value - dragged.value : 0;
    alt_value_ = node_value_;
    before_ = AutomationSnapshotEvents(sequence);
    return true;
}

void HyperDrawGesture::Step(int32_t x, int32_t y, int modifiers) {
    AutomationRestoreEvents(sequence_, before_);
    song::ValidateSequence(sequence_);
    AutomationEditStep st;
    st.tool = tool_;
    st.curve_mode = curve_;
    st.segment_hit = segment_drag_;
    st.press_position = press_position_;
    st.position = AutomationLanePositionOfX(area_, x);
    int value;
    if (modifiers & kModAltKey && !curve_) {
        // Alt: one value per pixel, the position stays.
        alt_value_ = std::clamp(alt_value_ + (last_y_ - y), 0, 127);
        value = alt_value_;
        st.position = press_position_;
    } else {
        value = std::clamp(value_at(area_, y) - value_offset_, area_.lo, area_.hi);
    }
    last_y_ = y;
    if (sustain_pedal(lane_)) value = value < 48 ? 0 : value > 80 ? 127 : value;
    st.value = value;
    st.value_change = value - node_value_;
    st.dy = press_y_ - y;
    if (curve_) {
        const int32_t dx = x - press_x_, dy = press_y_ - y;
        st.curve_kind = std::abs(dx) > std::abs(dy) ? 1 : 0;
        st.curve_distance = std::abs(dx) > std::abs(dy) ? dx : dy;
    } else {
        st.copy = (modifiers & (kModShiftKey | kModCtrlKey | kModAltKey)) == kModCtrlKey;
    }
    st.pencil = &pencil_;
    if (tool_ == kLaneToolPencil) pencil_ = AutomationPencil{};
    AutomationLaneEditStep(sequence_, lane_, st, area_.lo, area_.hi);
}

void HyperDrawGesture::Move(int32_t x, int32_t y, int modifiers) {
    if (sequence_ < 0) return;
    if (band_) {
        band_x_ = x;
        HyperDrawRubberBand().x1 = x;
        moved_ = true;
        return;
    }
    if (!moved_ && x == press_x_ && y == press_y_) return;
    if (!moved_ && segment_click_ && !curve_) {
        // The segment is held: its two nodes go with the mouse.
        AutomationRestoreEvents(sequence_, before_);
        AutomationSelectNodeAt(sequence_, lane_, segment_.first.position, true);
        AutomationSelectNodeAt(sequence_, lane_, segment_.second.position, true);
        before_ = AutomationSnapshotEvents(sequence_);
        node_value_ = segment_.value;
        segment_drag_ = true;
        on_node_ = true;
    }
    moved_ = true;
    Step(x, y, modifiers);
}

void HyperDrawGesture::Release(bool held) {
    if (sequence_ < 0) return;
    if (band_) {
        HyperDrawRubberBand() = {};
        const int32_t a = AutomationLanePositionOfX(area_, std::min(press_x_, band_x_));
        const int32_t b = AutomationLanePositionOfX(area_, std::max(press_x_, band_x_));
        // Ctrl: border nodes keep the line's shape outside the range before it is selected.
        if (band_borders_) {
            HyperDrawDeleteGenerated(sequence_, lane_);
            AutomationSetBorderNodes(sequence_, lane_, 0, a, b, band_outer_);
        }
        if (!band_add_)
            for (const Node& n : nodes_of(sequence_, lane_))
                AutomationSelectNodeAt(sequence_, lane_, n.position, false);
        for (const Node& n : nodes_of(sequence_, lane_))
            if (n.position >= a && n.position <= b)
                AutomationSelectNodeAt(sequence_, lane_, n.position, true);
        if (band_borders_) {
            HyperDrawRegenerate(sequence_, lane_, area_.lo, area_.hi);
            song::CompactEventList(song::kTableSequences, sequence_, false);
        }
        view::PostMsgToWindow(band_borders_ ? 564 : 563, nullptr, sequence_);
        if (undo_) view::UndoTrimForMemory();
        sequence_ = -1;
        return;
    }
    if (!moved_) {
        if (select_to_end_) {
            // A double click that is not held takes every node of the kind.
            if (double_click_ && !held)
                for (const Node& n : nodes_of(sequence_, lane_))
                    AutomationSelectNodeAt(sequence_, lane_, n.position, true);
        } else if (curve_) {
            if (segment_click_) AutomationChangeCurve(sequence_, lane_, 9999);
        } else if (segment_click_) {
            AutomationInsertNode(sequence_, lane_, AutomationLanePositionOfX(area_, press_x_), segment_.value,
                                 true);
        } else if (on_node_ && tool_ != kLaneToolEraser && tool_ != kLaneToolPencil) {
            // A quick click removes the node; a held one stays.
            if (!held) {
                const AutomationNode n = AutomationNodeAtMouse(sequence_, lane_, area_, press_x_, press_y_);
                if (n.found()) {
                    AutomationSelectNodeAt(sequence_, lane_, n.position, false);
                    AutomationDeleteNodesBetween(sequence_, lane_, n.position, n.position);
                }
            }
        } else if (!on_node_) {
            Step(press_x_, press_y_, 0);
        }
    }
    if (segment_drag_) {
        for (const Node& n : nodes_of(sequence_, lane_))
            AutomationSelectNodeAt(sequence_, lane_, n.position, false);
    }
    HyperDrawRegenerate(sequence_, lane_, area_.lo, area_.hi);
    song::CompactEventList(song::kTableSequences, sequence_, false);
    view::PostMsgToWindow(564, nullptr, sequence_);
    if (undo_) view::UndoTrimForMemory();
    sequence_ = -1;
}

HyperDrawBand& HyperDrawRubberBand() {
    static HyperDrawBand band;
    return band;
}

bool HyperDrawGesture::TagValue(int* value, int32_t* position) const {
    song::SongArena* s = song::CurrentSong();
    if (!s || sequence_ < 0) return false;
    for (song::Addr e = song::FirstEventOfSequence(sequence_); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        const uint8_t* p = s->ptr(e);
        if (is_node(p, lane_) && (p[5] & song::ev::kSelected)) {
            *value = p[4] & 0x7F;
            *position = song::WordPosition(song::UnitWord(e));
            return true;
        }
    }
    return false;
}

void HyperDrawEdit(uint8_t* content, int32_t sequence, const AutomationLane& lane,
                   const AutomationLaneArea& area, int32_t x, int32_t y, int modifiers, int tool) {
    HyperDrawGesture g;
    if (!g.Press(sequence, lane, area, x, y, modifiers, tool, app::Mouse().clickKind == 2)) {
        if (view::EditorWindow* w = view::EditorWindowOfContent(content); w && w->record && w->record->window)
            gui::InvalidateRect(w->record->window, nullptr, false);
        return;
    }
    const uint32_t start = platform::TickCount();
    bool held = false;
    app::CaptureMouse(app::CurrentWindowRecord());
    gui::Point last{x, y};
    const bool curve = (modifiers & (kModCtrlKey | kModAltKey | kModShiftKey)) == (kModCtrlKey | kModAltKey);
    bool tag = false;
    auto window = [&]() -> gui::HWND {
        view::EditorWindow* w = view::EditorWindowOfContent(content);
        return w && w->record ? w->record->window : nullptr;
    };
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        held = held || platform::TickCount() - start >= uint32_t(kHyperDrawHoldTicks);
        // At the area's left or right edge the content scrolls, and the step runs at the new place.
        const bool scrolled =
            !curve && content &&
            view::SpecAutoScroll(content, 0x200, platform::TickCount(), p.x, p.y, false) != 0;
        if (scrolled || p.x != last.x || p.y != last.y) {
            g.Move(p.x, p.y, modifiers);
            last = p;
            if (gui::HWND hw = window()) gui::InvalidateRect(hw, nullptr, false);
        }
        // Held for 200 ms, the help tag shows the first selected node.
        int value = 0;
        int32_t position = 0;
        if (held && !g.Banding() && g.TagValue(&value, &position)) {
            if (!tag) BeginHelpTagDrawing(1026);
            tag = true;
            gui::Point screen = p;
            if (gui::HWND hw = window()) gui::ClientToScreen(hw, &screen);
            DrawHelpTagText("Hyper Draw", std::to_string(value) + "  " + view::FormatPositionText(position),
                            screen.x, screen.y);
        }
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    if (tag) EndHelpTagDrawing();
    held = held || platform::TickCount() - start >= uint32_t(kHyperDrawHoldTicks);
    g.Release(held);
    if (view::EditorWindow* w = view::EditorWindowOfContent(content); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

} // namespace mizar::editors
