// Clicks and drags in the editors' bar ruler: the song position, the cycle and autodrop ranges,
// markers from a range, and the window's sequence limits (the root folder's start included).
#include "app/mouse_input.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/editor_ruler.h"
#include "editors/help_tag.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "score/layout/xmap.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"

#include <algorithm>

namespace mizar::editors {

namespace {

using song::Addr;

// Runs one mouse gesture in the ruler from button down to button up. RulerClick calls Press, which
// fixes what was grabbed, then Move for each new pointer position, then Release, which applies the
// result. Cycle and autodrop drags write the song header as they go and reach the transport's
// settings only at release, while limit drags keep just a preview in SequenceLimitDrag until then.
// Press must have returned true before Move or Release is called, since both rely on the content,
// pass and press position it stores.
constexpr int32_t kTick = 256, kLimitGrab = 24;
constexpr uint32_t kHoldTicks = 200;
constexpr uint32_t kCycleOn = 242, kDropOn = 243, kCycleLeft = 258, kCycleRight = 262, kDropLeft = 266,
                   kDropRight = 270;
constexpr int kUndoSequenceDeep = 5;
constexpr int kMessageLocators = 1049, kMessageMarkers = 560, kMessageLength = 566, kMessageRedraw = 564;

song::SongArena* S() {
    return song::CurrentSong();
}

// Needs a current song; callers check for one first or run inside a gesture that Press accepted.
int32_t header_i32(uint32_t at) {
    return int32_t(song::HeaderU32(S(), at));
}

// Division drops any part of a tick towards zero, so -512 units give "-2" and -100 give "0".
std::string signed_text(int32_t units) {
    const int32_t ticks = units / kTick;
    return (ticks < 0 ? "-" : "") + std::to_string(std::abs(ticks));
}

} // namespace

// The pointer's x becomes a song position by adding the pass's offset, and anything before 0
// counts as 0 before the snap. The second button or a zoom under 10 selects a different grid from
// the usual one.
int32_t RulerGesture::position_at(int32_t x) const {
    const int32_t at = score::EditorXToClock(content_, x) + pass_.offset;
    const int zoom = content_[score::xmap::kHorizontalZoom];
    return view::SnapPositionToGrid(std::max(at, 0), 0, second_ || zoom < 10 ? 0x402 : 0x401);
}

// Writes the header fields that the ruler draws from, so a drag shows at once. The transport's own
// settings stay as they were until commit_ranges copies them at release.
void RulerGesture::set_range(int32_t left, int32_t right) {
    const bool drop = kind_ == Kind::Drop;
    song::SetHeaderU32(S(), drop ? kDropLeft : kCycleLeft, uint32_t(std::max(left, 0)));
    song::SetHeaderU32(S(), drop ? kDropRight : kCycleRight, uint32_t(std::max(right, 0)));
    view::PostMsgToWindow(kMessageLocators, nullptr, 0);
}

// The transport keeps its own settings of the ranges and plays from a locator list it builds from
// them: the range drawn here becomes those settings, or its next recalculation would undo it.
namespace {
void commit_ranges() {
    namespace th = midi::transporthdr;
    song::SongArena* s = S();
    if (!s) return;
    song::SetHeaderU32(s, th::kLeftSet, uint32_t(header_i32(kCycleLeft)));
    song::SetHeaderU32(s, th::kRightSet, uint32_t(header_i32(kCycleRight)));
    song::SetHeaderU32(s, th::kDropLeftSet, uint32_t(header_i32(kDropLeft)));
    song::SetHeaderU32(s, th::kDropRightSet, uint32_t(header_i32(kDropRight)));
    s->data()[th::kCycleSet] = s->data()[kCycleOn];
    s->data()[th::kDropSet] = s->data()[kDropOn];
    // This has to come last, as it works from the settings just written. Both ranges and both
    // switches are copied each time, whichever of them the gesture changed.
    midi::ApplyCycleSettings(false);
}
} // namespace

void RulerGesture::show_tag() {
    const bool drop = kind_ == Kind::Drop;
    if (kind_ == Kind::Cycle || drop) {
        const int32_t left = header_i32(drop ? kDropLeft : kCycleLeft);
        const int32_t right = header_i32(drop ? kDropRight : kCycleRight);
        // Only the cycle can be reversed. With left at 2560 and right at 1024 the tag reads "Skip"
        // and (1024 - 2560) / 256 = -6 ticks.
        const bool reversed = !drop && right < left;
        tag_op_ = drop ? " Drop" : reversed ? "   at" : "Cycle";
        tag_value_ = view::FormatPositionText(left - pass_.offset) + (reversed ? "  Skip " : "  Length ") +
                     signed_text(right - left);
    } else if (kind_ == Kind::LimitStart || kind_ == Kind::LimitEnd) {
        const SequenceLimitDragState& d = SequenceLimitDrag();
        const int32_t length = song::GetSequenceLength(pass_.sequence);
        tag_op_ = "Start";
        // Shows the limits as they would be after release. A length of 4096 with the start dragged
        // by 512 leaves 3584 units, shown as 14.
        tag_value_ = view::FormatPositionText(song::ev::kBar1 + d.start_delta) + "  Length " +
                     signed_text(length + d.end_delta - d.start_delta);
    }
}

bool RulerGesture::Press(uint8_t* content, const RulerPass& pass, int32_t x, int32_t y, int32_t ruler_top,
                         int32_t height, int modifiers, bool second) {
    content_ = content;
    pass_ = pass;
    pass_.content = content;
    ruler_top_ = ruler_top;
    height_ = height;
    second_ = second;
    shift_ = modifiers & kModShiftKey;
    moved_ = switched_on_ = false;
    tag_op_.clear();
    tag_value_.clear();
    kind_ = Kind::None;
    if (!content || !S()) return false;
    // Clears any preview left by an earlier gesture, so that the limits are tested and drawn at
    // their real places.
    SequenceLimitDrag() = {};
    // The limit boxes first.
    if (pass.sequence > 0 && song::SequenceByNumber(pass.sequence)) {
        const int32_t length = song::GetSequenceLength(pass.sequence);
        const int32_t end_x = score::EditorClockToX(content, song::ev::kBar1 + length);
        const int32_t start_x = score::EditorClockToX(content, song::ev::kBar1);
        // The limit boxes lie outside the sequence, to the right of its end and to the left of its
        // start, and run the full height of the ruler. Testing them first lets them win over the
        // locator strips they cross.
        if (x >= end_x && x < end_x + kLimitGrab) kind_ = Kind::LimitEnd;
        if (x >= start_x - kLimitGrab && x < start_x) kind_ = Kind::LimitStart;
    }
    press_position_ = position_at(x);
    const RulerLayout l = RulerLayoutOf(height, pass.smpte);
    const int32_t ry = y - ruler_top;
    // The area above the marker line sets ranges, anything else the song position. In a ruler with
    // an area of 14 or less there is no room for strips, so every click outside a limit box sets
    // the position.
    if (kind_ == Kind::None && l.area > 14 && ry >= 0 && ry <= l.marker_line) {
        const bool drop_on = S()->data()[kDropOn] != 0;
        const bool in_drop_strip = ry > l.strip && drop_on && S()->data()[kCycleOn] != 0;
        // Autodrop is meant by Ctrl without the second button, or by a press in the lower strip
        // while both ranges are on, which is when RulerDraw shows them one above the other.
        kind_ = ((modifiers & kModCtrlKey) && !second) || in_drop_strip ? Kind::Drop : Kind::Cycle;
        const uint32_t on = kind_ == Kind::Drop ? kDropOn : kCycleOn;
        if (!S()->data()[on]) {
            S()->data()[on] = 1;
            // Remembered for two reasons: a range that was off is drawn anew rather than grabbed,
            // and Release must not take the same click as the one that switches it off again.
            switched_on_ = true;
        }
        const bool drop = kind_ == Kind::Drop;
        // Move computes from these starting values each time instead of adding up small steps, so
        // dragging back to the press point restores the range exactly.
        old_left_ = header_i32(drop ? kDropLeft : kCycleLeft);
        old_right_ = header_i32(drop ? kDropRight : kCycleRight);
        const int32_t lo = std::min(old_left_, old_right_), hi = std::max(old_left_, old_right_);
        // Shift or the second button takes the nearer end, the left one on a tie. With a range of
        // 1024 to 4096, a press at 2048 is 1024 from the left and 2048 from the right, so it takes
        // the left. Without them, a press inside takes the whole range and one outside starts a
        // new range there.
        if ((shift_ || second) && !switched_on_) {
            grab_ = std::abs(press_position_ - old_left_) <= std::abs(press_position_ - old_right_)
                        ? Grab::LeftEnd
                        : Grab::RightEnd;
        } else if (!switched_on_ && press_position_ >= lo && press_position_ < hi) {
            grab_ = Grab::Whole;
        } else {
            grab_ = Grab::NewRange;
            anchor_ = press_position_;
        }
        show_tag();
        return true;
    }
    if (kind_ == Kind::LimitStart || kind_ == Kind::LimitEnd) {
        show_tag();
        return true;
    }
    kind_ = Kind::SongPosition;
    midi::SetSongPosition(std::max(press_position_, song::ev::kBar1), 769);
    return true;
}

void RulerGesture::Move(int32_t x, int32_t) {
    const int32_t at = position_at(x);
    // Stays set once the snapped position has changed, even if the pointer returns to its start,
    // so the release is not mistaken for a click.
    if (at != press_position_) moved_ = true;
    switch (kind_) {
    case Kind::SongPosition:
        midi::SetSongPosition(std::max(at, song::ev::kBar1), 769);
        break;
    case Kind::Cycle:
    case Kind::Drop: {
        if (!moved_) break;
        if (grab_ == Grab::NewRange) {
            set_range(std::min(anchor_, at), std::max(anchor_, at));
        } else if (grab_ == Grab::Whole) {
            // Both move together, never before position 0.
            const int32_t delta = std::max(at - press_position_, -std::min(old_left_, old_right_));
            // With old ends of 1024 and 4096 and a drag of -2048, delta is held to -1024 and the
            // range becomes 0 to 3072, its length unchanged.
            set_range(old_left_ + delta, old_right_ + delta);
        } else if (grab_ == Grab::LeftEnd) {
            // The cycle's left end may pass the right one: a reversed cycle skips.
            set_range(kind_ == Kind::Drop ? std::min(at, old_right_) : at, old_right_);
        } else {
            // An autodrop end stops at the opposite one, while the cycle's right end may go below
            // the left and so reverse it.
            set_range(old_left_, kind_ == Kind::Drop ? std::max(at, old_left_) : at);
        }
        show_tag();
        break;
    }
    case Kind::LimitStart:
        SequenceLimitDrag().start_delta = at - press_position_;
        show_tag();
        break;
    case Kind::LimitEnd: {
        const int32_t length = song::GetSequenceLength(pass_.sequence);
        // The sequence keeps at least one tick. For a length of 4096 the delta cannot go below 256
        // - 4096 = -3840.
        SequenceLimitDrag().end_delta = std::max(at - press_position_, kTick - length);
        show_tag();
        break;
    }
    case Kind::None:
        break;
    }
}

// The result tells whether the gesture changed or set something. The kind is cleared at once, so a
// second call without a new Press does nothing and returns false.
bool RulerGesture::Release(int32_t, int32_t y, bool held) {
    const Kind kind = kind_;
    kind_ = Kind::None;
    if (kind == Kind::Cycle || kind == Kind::Drop) {
        const uint32_t on = kind == Kind::Drop ? kDropOn : kCycleOn;
        // A click switches the range off only if it was short, stayed on its grid position, had no
        // Shift and did not itself switch the range on.
        if (!moved_ && !held && !shift_ && !switched_on_) {
            S()->data()[on] = 0; // a short click switches the range off
            commit_ranges();
            view::PostMsgToWindow(kMessageLocators, nullptr, 0);
            return true;
        }
        const int32_t left = header_i32(kind == Kind::Drop ? kDropLeft : kCycleLeft);
        const int32_t right = header_i32(kind == Kind::Drop ? kDropRight : kCycleRight);
        // An empty cycle is switched off before commit_ranges, so that the transport receives the
        // switch already cleared.
        if (kind == Kind::Cycle && left == right) S()->data()[kCycleOn] = 0;
        commit_ranges();
        if (y >= ruler_top_ + height_ && left != right) {
            // Released below the ruler: a marker of the range.
            const int32_t from = std::min(left, right), length = std::max(std::abs(right - left), kTick);
            view::SetPendingUndoText("Create Marker");
            song::CreateMarker(from, length, "", true, 0);
            view::PostMsgToWindow(kMessageMarkers, nullptr, 0);
        }
        return moved_ || switched_on_;
    }
    if (kind == Kind::LimitStart || kind == Kind::LimitEnd) {
        const SequenceLimitDragState d = SequenceLimitDrag();
        // The preview is cleared before the change is applied; otherwise the next drawing would
        // add the deltas to limits that had already moved.
        SequenceLimitDrag() = {};
        const int32_t n = pass_.sequence;
        const bool root = n == header_i32(song::hdr::kRootFolder);
        const bool end = kind == Kind::LimitEnd;
        if (end ? d.end_delta == 0 : d.start_delta == 0) return false;
        view::SetPendingUndoText(root ? (end ? "Song End" : "Song Start")
                                      : (end ? "Right Limit" : "Left Limit"));
        if (end) {
            if (view::MakeUndoStep(kUndoSequenceDeep, n) == 1) return false;
            song::SetSequenceLength(n, std::max(kTick, song::GetSequenceLength(n) + d.end_delta), kTick);
            view::PostMsgToWindow(kMessageLength, nullptr, n);
            return true;
        }
        // The root folder has no launch in a parent, so its start is the song's start and is moved
        // there. The second button makes the events stay at their stored positions.
        if (root) return MoveSongStart(d.start_delta, second_);
        const Addr launch = song::FindLaunchOfSequenceInParent(n);
        if (!launch) return false;
        // The start of a sequence is the place of its launch, which is an event of the parent. The
        // undo step therefore covers the parent, and the sequence itself only if no parent number
        // is stored.
        const int32_t parent = int32_t(song::ReadU32(S(), song::SequenceByNumber(n) + song::seq::kParent));
        if (view::MakeUndoStep(kUndoSequenceDeep, parent > 0 ? parent : n) == 1) return false;
        if (song::MoveLaunchKeepContent(launch, d.start_delta, true) != 0) return false;
        view::PostMsgToWindow(kMessageRedraw, nullptr, n);
        view::PostMsgToWindow(kMessageLength, nullptr, n);
        return true;
    }
    return kind == Kind::SongPosition;
}

bool MoveSongStart(int32_t delta, bool keep_events) {
    if (!S() || delta == 0) return false;
    const int32_t old_start = header_i32(song::hdr::kSongStart);
    const int32_t old_end = header_i32(song::hdr::kSongEnd);
    const int32_t offset = ClampSongStartOffset(int64_t(old_start) - song::ev::kBar1 + delta);
    // The real distance after rounding and limiting, which can differ from delta. With the start
    // at bar 1 and a delta of 300 the offset is 256, so the start moves by 256 and the events by
    // -256.
    const int32_t moved = offset - (old_start - song::ev::kBar1);
    if (moved == 0) return false;
    // Must be written before the events are shifted, because ShiftSongEvents reads this field as
    // the earliest position it allows.
    song::SetHeaderU32(S(), song::hdr::kSongStart, uint32_t(song::ev::kBar1 + offset));
    // The events keep their places in the song's time: they move the other way.
    if (!keep_events && ShiftSongEvents(-moved) != 0) {
        // ShiftSongEvents refuses as a whole, so putting the header fields back is enough to
        // return to the state before the call.
        song::SetHeaderU32(S(), song::hdr::kSongStart, uint32_t(old_start));
        song::SetHeaderU32(S(), song::hdr::kSongEnd, uint32_t(old_end));
        return false;
    }
    view::PostMsgToWindow(694, nullptr, 0);
    return true;
}

// Stays in its own loop until both buttons are up and does not return before the gesture is
// finished.
void RulerClick(uint8_t* content, const RulerPass& pass, int32_t x, int32_t y, int32_t ruler_top,
                int32_t height, int modifiers) {
    RulerGesture g;
    // Looked up afresh at each use, since the events handled inside the loop may change which
    // window shows the content. A null result just skips the redraw or the conversion to screen
    // coordinates.
    auto window = [&]() -> gui::HWND {
        view::EditorWindow* w = view::EditorWindowOfContent(content);
        return w && w->record ? w->record->window : nullptr;
    };
    const bool second = (modifiers & kModSecondButton) || (app::PollMouseState() & app::kMouseRight);
    if (!g.Press(content, pass, x, y, ruler_top, height, modifiers, second)) return;
    const uint32_t start = platform::TickCount();
    app::CaptureMouse(app::CurrentWindowRecord());
    gui::Point last{x, y};
    bool tag = false;
    while (app::PollMouseState() & (app::kMouseLeft | app::kMouseRight)) {
        const gui::Point p = app::Mouse().lastMousePoint;
        if (p.x != last.x || p.y != last.y) {
            g.Move(p.x, p.y);
            last = p;
            if (gui::HWND hw = window()) gui::InvalidateRect(hw, nullptr, false);
            if (!g.tag_operation().empty()) {
                // The tag is begun with the first movement that has text to show, so a plain click
                // shows none, and it is ended below only if it was begun.
                if (!tag) BeginHelpTagDrawing(1026);
                tag = true;
                gui::Point screen = p;
                if (gui::HWND hw = window()) gui::ClientToScreen(hw, &screen);
                DrawHelpTagText(g.tag_operation(), g.tag_value(), screen.x, screen.y);
            }
        }
        // InvalidateRect only marks the window for painting; pending events have to be handled
        // here for the drag to become visible while the button is down.
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    if (tag) EndHelpTagDrawing();
    // Uses the last position that Move saw, so the result matches what was shown. A press of 200
    // counts or more is a hold and does not switch a range off.
    g.Release(last.x, last.y, platform::TickCount() - start >= kHoldTicks);
    if (gui::HWND hw = window()) gui::InvalidateRect(hw, nullptr, false);
}

} // namespace mizar::editors
