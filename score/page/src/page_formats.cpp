// The "Move Bars" drag over the page view's lines.
#include "score/page/page_formats.h"

#include <algorithm>
#include <cstdlib>

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/window_record.h"
#include "editors/help_tag.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "score/draw/score_view.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/page/page_view.h"
#include "score/window/score_formats.h"
#include "score/window/staff_drags.h"
#include "score/window/staff_table.h"
#include "song/model_state.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

namespace mizar::score {

namespace pb = pagebuf;
namespace sf = scoreformat;

namespace {

// A drag has to leave the band from -8 to 8 pixels before it counts: dy of -9 is the first value
// that moves bars up, 9 the first that moves them down. With no previous line, kNoUpZone takes the
// place of kUpThreshold, so an ordinary upward drag stays idle.
constexpr int32_t kUpThreshold = -8, kDownThreshold = 9, kNoUpZone = -9999;
constexpr const char* kLeftMarginTag = " Left Stave Margin:";
constexpr const char* kRightMarginTag = " Right Stave Margin:";

// Whether the map position lies on a bar line of the sequence's signatures.
bool on_bar_line(int32_t position, int32_t sequence, int32_t offset) {
    SignatureInfo sig;
    // The signature lookup works in the sequence's own time, so the folder offset comes off first.
    // With position 10000, offset 400, relative_position 1920 and bar_length 3840, from is 9600 -
    // 1920 = 7680, two whole bars, so the position is a bar line.
    ComputeBarPositionAt(position - offset, sequence, &sig);
    // Also keeps a zero length out of the modulo below.
    if (sig.bar_length <= 0) return false;
    const int64_t from = int64_t(position - offset) - sig.relative_position;
    return from >= 0 && from % sig.bar_length == 0;
}

int32_t system_first(const PageBuffer& b, size_t s) {
    return PageI32(b, s + pb::kSystemFirst);
}

// The system record before or after one, across pages (-1 when none).
int64_t neighbour(const PageBuffer& b, size_t s, bool forward) {
    const int16_t link = PageI16(b, s + (forward ? pb::kSystemForward : pb::kSystemBack));
    if (link == 0 || link == pb::kLastLink) return -1;
    // The stored link may be negative. Only its size is kept here, and the sign is set again from
    // the direction asked for: a link of -120 is followed as 120 forward or as -120 backward.
    const int16_t d = link < 0 ? int16_t(-link) : link;
    const int64_t to = FollowLink(b, s, forward ? d : int16_t(-d));
    // A link that leads to a record without the system tag counts as no neighbour, so callers can
    // read system fields from any result that is not negative.
    return to >= 0 && PageTagAt(b, size_t(to)) == pb::kSystemTag ? to : -1;
}

} // namespace

// Splits the bar lines inside a line at x, given in page units. An unreadable system or a map with
// fewer than three points gives the default result. Passing INT32_MIN as x puts nothing before it,
// which is how MoveBarsDrag asks for the total alone.
LineBars CountBarsOfLine(const PageBuffer& b, size_t system, int32_t x, int32_t sequence, int32_t offset) {
    LineBars out;
    SystemView sys;
    if (!ReadSystem(b, system, &sys) || sys.map.size() < 3) return out;
    // The line's points after its first, without the break and the closing point.
    for (size_t k = 1; k + 2 < sys.map.size(); ++k) {
        const XMapPoint& p = sys.map[k];
        if (!on_bar_line(p.clock, sequence, offset)) continue;
        ++out.total;
        // The point's left edge decides, not its x: a bar line at x 500 with width 20 counts as
        // before for any press right of 480. The map is walked in order, so last_before ends as
        // the latest such clock, while first_after keeps the first clock found, with 0 meaning not
        // set yet.
        if (p.x - p.width < x) {
            ++out.before;
            out.last_before = p.clock;
        } else if (!out.first_after) {
            out.first_after = p.clock;
        }
    }
    return out;
}

// Tracks the pointer until release, then turns the final zone into bar counts stored in the score
// layout. Zone 1 gives the bars left of the press to the previous line, zone 2 ends this line
// before the pressed bar, and zone 0 writes nothing. The split point is fixed by the press; later
// horizontal movement plays no part.
MoveBarsResult MoveBarsDrag(uint8_t* content, int32_t x, int32_t y, bool alt, DragPointer pointer,
                            void* user) {
    MoveBarsResult r;
    PageViewState* pv = PageViewOf(content);
    ScoreWindowData* w = ScoreWindowDataOf(content);
    int32_t ux = 0, uy = 0;
    if (!pv || !w || !pointer || !WindowToPagePoint(content, x, y, &ux, &uy)) return r;
    const PageBuffer& b = pv->buffer;
    const int64_t found = FindSystemAtY(b, uy, IsPrintView(content));
    if (found < 0) return r;
    const size_t s = size_t(found);
    const int32_t sequence = view::ContentSubject(content);
    // A negative instrument set is treated as set 0, here and in PageLineAtPoint, so both address
    // the same layout events.
    const int32_t set = std::max(w->instrument_set, 0);
    const int32_t offset = w->xmap.folder_offset;
    const int16_t back = PageI16(b, s + pb::kSystemBack);
    const int64_t previous = back != 0 && back != pb::kLastLink ? neighbour(b, s, false) : -1;
    const int32_t up_threshold = previous >= 0 ? kUpThreshold : kNoUpZone;
    const LineBars here = CountBarsOfLine(b, s, ux, sequence, offset);
    int zone = 0;
    int32_t py = y;
    for (int guard = 0; guard < (1 << 24); ++guard) {
        // The release sample is still evaluated before the loop ends, so the zone at the moment of
        // release is the one that counts.
        const bool held = pointer(user, &py);
        const int32_t dy = py - y;
        const int z = dy < up_threshold ? 1 : dy >= kDownThreshold ? 2 : 0;
        // The first round sets the status even though the zone is still 0; after that it changes
        // only with the zone.
        if (z != zone || guard == 0) {
            zone = z;
            r.last_status = z == 1 ? kMoveBarsUp : z == 2 ? kMoveBarsDown : kMoveBarsIdle;
        }
        if (!held) break;
    }
    r.zone = zone;
    if (zone == 0) return r;
    // Positions of the lines read before anything is written: the writes may move the buffer's
    // view of the song, never the buffer itself.
    const int32_t this_first = system_first(b, s);
    // One undo step is made ahead of all the writes, so the calls below pass the bare field
    // without kWithUndo. A result of 1 ends the drag with the layout untouched and the zone
    // reported as 0.
    if (MakeScoreLayoutUndo(sequence, set, nullptr) == 1) {
        r.zone = 0;
        return r;
    }
    if (zone == 1) {
        const size_t p = size_t(previous);
        // The previous line is counted and its first clock read before its new value is written.
        // With 3 bar lines counted there and 2 before the press, the new value is 3 + 2 + 1 = 6.
        const LineBars prev = CountBarsOfLine(b, p, INT32_MIN, sequence, offset);
        const int32_t prev_first = system_first(b, p);
        r.changes +=
            SetScoreLayoutValue(sequence, set, prev_first, sf::kBarsField, prev.total + here.before + 1) > 0;
        if (alt) {
            if (here.first_after)
                r.changes += SetScoreLayoutValue(sequence, set, here.first_after, sf::kBarsField,
                                                 here.total - here.before - 1) > 0;
        } else {
            // The position passed lies kSixtyTicks beyond the previous line's first clock, not on
            // it, because the count just written sits on that clock. The returned number goes into
            // changes as it is, whereas each value set adds at most 1.
            r.changes += DeleteScoreLayoutEvents(sequence, set, prev_first + sf::kSixtyTicks);
        }
    } else {
        // Only the bars left of the press stay: with 2 bar lines before it, this line's value
        // becomes 2.
        r.changes += SetScoreLayoutValue(sequence, set, this_first, sf::kBarsField, here.before) > 0;
        const int64_t next = neighbour(b, s, true);
        if (alt && next >= 0) {
            const LineBars after = CountBarsOfLine(b, size_t(next), INT32_MIN, sequence, offset);
            r.changes += SetScoreLayoutValue(sequence, set, here.last_before, sf::kBarsField,
                                             after.total - here.before + here.total) > 0;
        } else if (!alt) {
            r.changes += DeleteScoreLayoutEvents(sequence, set, this_first + sf::kSixtyTicks);
        }
    }
    // Sent once after all the writes, since none of them carried kPost.
    view::MsgQueuePost(sf::kMsgLayoutChanged, nullptr, song::CurrentSong(), sequence, set, 0, 0);
    r.last_status = kMoveBarsIdle;
    return r;
}

// Finds the line under a window point and the page positions of its two ends. On false, out is
// left as it was.
bool PageLineAtPoint(uint8_t* content, int32_t x, int32_t y, PageLineAt* out) {
    PageViewState* pv = PageViewOf(content);
    ScoreWindowData* w = ScoreWindowDataOf(content);
    int32_t ux = 0, uy = 0;
    if (!pv || !w || !out || !WindowToPagePoint(content, x, y, &ux, &uy)) return false;
    const PageBuffer& b = pv->buffer;
    const int64_t found = FindSystemAtY(b, uy, IsPrintView(content));
    SystemView sys;
    if (found < 0 || !ReadSystem(b, size_t(found), &sys) || sys.map.size() < 2) return false;
    out->system = size_t(found);
    out->first = system_first(b, out->system);
    out->left = PageI32(b, out->system + pb::kSystemLeft);
    // The last map point is the closing one, so the line's right end is the point before it; the
    // size check above keeps this index valid.
    out->right = sys.map[sys.map.size() - 2].x;
    out->sequence = view::ContentSubject(content);
    out->set = std::max(w->instrument_set, 0);
    return true;
}

// Sets one end's shift back to 0 after asking the user. Returns 1 only when the value was written.
int ResetLocalMargin(uint8_t* content, int side, int32_t x, int32_t y) {
    PageLineAt line;
    if ((side != kLeftLineMargin && side != kRightLineMargin) || !PageLineAtPoint(content, x, y, &line))
        return 0;
    ScoreLayoutEvent ev;
    const song::Addr e = FindScoreLayoutEvent(line.sequence, line.set, line.first);
    if (!e || !ReadScoreLayoutEvent(e, &ev)) return 0;
    // An end that has no shift is left alone without showing the alert.
    if ((side == kLeftLineMargin ? ev.left_shift : ev.right_shift) == 0) return 0;
    if (app::ShowAlert(1, kAlertResetLocalMargin) != 2) return 0;
    const int field = side == kLeftLineMargin ? sf::kLeftField : sf::kRightField;
    return SetScoreLayoutValue(line.sequence, line.set, line.first, field | sf::kWithUndo | sf::kPost, 0) > 0
               ? 1
               : 0;
}

// Shifts one end of the line at the press by a distance in window pixels. The result of
// SetScoreLayoutValue is passed on unchanged.
int MoveLocalMargin(uint8_t* content, int side, int32_t x, int32_t y, int32_t pixels) {
    PageLineAt line;
    if (pixels == 0 || (side != kLeftLineMargin && side != kRightLineMargin) ||
        !PageLineAtPoint(content, x, y, &line))
        return 0;
    int32_t from = 0, to = 0, uy = 0;
    // Both ends of the movement are converted and then subtracted, so the stored amount is in page
    // units at the current zoom.
    if (!WindowToPagePoint(content, x, y, &from, &uy) || !WindowToPagePoint(content, x + pixels, y, &to, &uy))
        return 0;
    const int field = side == kLeftLineMargin ? sf::kLeftField : sf::kRightField;
    // The drag starts where the line ends now: the margin moves on from its value.
    return SetScoreLayoutValue(line.sequence, line.set, line.first,
                               field | sf::kAdd | sf::kWithUndo | sf::kPost,
                               std::clamp<int32_t>(to - from, INT16_MIN, INT16_MAX));
}

namespace {

struct MarginHelp {
    int side = 0;
    int32_t space = 1;
    int32_t x = 0, y = 0; // the press, in screen coordinates
};
void margin_moved(int32_t dx, int32_t, void* context) {
    const auto* h = static_cast<const MarginHelp*>(context);
    // Integer division cuts towards zero: with space 8, a dx of 6 shows 12 and -3 shows -6.
    editors::DrawHelpTagText(h->side == kLeftLineMargin ? kLeftMarginTag : kRightMarginTag,
                             std::to_string(dx * 16 / h->space), h->x + dx, h->y);
}

// The line's end follows the pointer as a vertical line over the line's height, with the amount
// in sixteenths of a staff space beside it. The pixels moved.
int32_t drag_margin(uint8_t* content, app::WindowRecord* record, int side, const PageLineAt& line, int32_t x,
                    int32_t y) {
    const PageViewState* pv = PageViewOf(content);
    const ScoreView* sv = ScoreViewOf(content);
    int32_t page[4] = {0, 0, 0, 0};
    if (!pv || !sv || !PageRectAtPoint(content, x, y, page)) return 0;
    const int32_t f = ScoreViewFactor(*sv);
    // The factor is in 1024ths: with f at 512, 300 page units become 150 pixels. The product is
    // taken in 64 bits so that large positions do not overflow.
    auto px = [f](int64_t units) { return int32_t((units * f) >> 10); };
    const int32_t end = page[0] + px(side == kLeftLineMargin ? line.left : line.right);
    const int32_t top = page[1] + px(PageI32(pv->buffer, line.system + pb::kSystemTop));
    const int32_t bottom = page[1] + px(PageI32(pv->buffer, line.system + pb::kSystemBottom));
    OutlineDrag d;
    d.origin_x = x, d.origin_y = y;
    d.min_dx = -staffdrag::kMarginRange, d.max_dx = staffdrag::kMarginRange;
    // The outline is relative to the press. Both x values are equal, which makes it a vertical
    // line, and its height is at least one pixel.
    d.records.push_back(
        {end - x, top - y, end - x, std::max(bottom, top + 1) - y, outline::kX0 | outline::kX1});
    gui::Point screen{x, y};
    if (record->window) gui::ClientToScreen(record->window, &screen);
    // Lives on the stack and is handed over by address, so it has to outlast DragOutlines. The
    // space is raised to at least 1 because margin_moved divides by it.
    MarginHelp help{side, std::max<int32_t>(ScoreMetrics().staff_space, 1), screen.x, screen.y};
    d.moved = margin_moved;
    d.context = &help;
    editors::BeginHelpTagDrawing(0);
    DragOutlines(record, d);
    editors::EndHelpTagDrawing();
    return d.dx;
}

struct BarsTrack {
    app::WindowRecord* record = nullptr;
    bool started = false;
    int32_t y = 0;
};
// The real pointer for MoveBarsDrag: its y while the button is held.
bool bars_pointer(void* user, int32_t* y) {
    auto* t = static_cast<BarsTrack*>(user);
    if (!t->started) {
        t->started = true;
        *y = t->y;
        return app::StillDown();
    }
    // Each idle round sleeps 5 ms, so after about 500 seconds without vertical movement the wait
    // ends and the button is reported as released.
    for (int guard = 0; guard < 100000 && app::StillDown(); ++guard) {
        app::PollMouseState();
        const int32_t now = app::Mouse().lastMousePoint.y;
        if (now != t->y) {
            t->y = now;
            *y = now;
            return true;
        }
        gui::ProcessPendingEvents();
        platform::SleepMilliseconds(5);
    }
    *y = app::Mouse().lastMousePoint.y;
    return false;
}

} // namespace

// A press near either end of a line works on that margin, and one elsewhere on the line starts the
// bar drag. Returns whether the click was used.
bool PageLayoutToolClick(uint8_t* content, int32_t x, int32_t y, int clicks) {
    PageLineAt line;
    if (!IsPageView(content) || !PageLineAtPoint(content, x, y, &line)) return false;
    int32_t ux = 0, reach_u = 0, uy = 0;
    if (!WindowToPagePoint(content, x, y, &ux, &uy) ||
        !WindowToPagePoint(content, x + kMarginReach, y, &reach_u, &uy))
        return false;
    // The reach is measured in pixels and converted, so the grab area looks equally wide at any
    // zoom. The left end is tested first and wins on a line so short that both ends are within
    // reach.
    const int32_t reach = std::max(reach_u - ux, 1);
    const int side = std::abs(ux - line.left) <= reach    ? kLeftLineMargin
                     : std::abs(ux - line.right) <= reach ? kRightLineMargin
                                                          : 0;
    if (side && clicks > 1) {
        ResetLocalMargin(content, side, x, y);
        return true;
    }
    view::EditorWindow* w = view::EditorWindowOfContent(content);
    // When the button is already up there is no drag: a click at a margin still counts as used,
    // one elsewhere does not.
    if (!w || !w->record || !app::StillDown()) return side != 0;
    if (side) {
        // The drag runs first, as an argument. If it ends where it began it gives 0, and
        // MoveLocalMargin then writes nothing.
        MoveLocalMargin(content, side, x, y, drag_margin(content, w->record, side, line, x, y));
        if (w->record->window) gui::InvalidateRect(w->record->window, nullptr, false);
        return true;
    }
    BarsTrack t{w->record, false, y};
    // The sign bit is set while the Alt key is down. It is read once, before the drag, so pressing
    // or releasing Alt later has no effect.
    const bool alt = gui::GetAsyncKeyState(gui::VK_MENU) < 0;
    MoveBarsDrag(content, x, y, alt, bars_pointer, &t);
    return true;
}

} // namespace mizar::score
