// What the arrange window does with the internal messages of an update cycle, and Catch.
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "editors/arrange_hyper_draw.h"
#include "editors/arrange_window.h"
#include "editors/track_activity.h"
#include "editors/track_list.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

#include <algorithm>

namespace mizar::editors {
namespace {

// Turns the messages of one update cycle into scrolls, redraw requests and hook calls for an
// arrange window, and keeps its view on the song position. ArrangeDeliver walks the delivered
// list, which ends at code 0, twice: first to decide on one HyperDraw refresh, then to act on the
// messages that are not for another song. The transport bar and the track activity pass follow
// once the messages have had their effect. ArrangeCatch, called for the song position messages,
// moves the position line and, with Catch on, the horizontal scroll. Redraws here mark the window
// as invalid, while the transport bar is drawn directly.
constexpr int32_t kUnitsPerBar = 983040;

// The mode is just recorded in the stats and does not change what is invalidated. It is recorded
// even when the content has no window, and a later redraw in the same cycle overwrites it.
void full_redraw(uint8_t* c, int mode) {
    ArrangeWindowStats().last_draw_mode = mode;
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// The bar ruler alone: the cycle, drop and locators it shows changed.
void ruler_redraw(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record || !w->record->window) return;
    const int32_t header = view::ContentU16(c, arr::kHeaderHeight);
    // The ruler is the lowest strip of the header, so its top is measured up from the header's
    // bottom edge. A header shorter than the ruler would give a negative top, hence the limit at
    // 0.
    const gui::Rect ruler{0, std::max(0, header - kRulerHeight),
                          int32_t(view::ContentU16(c, view::content::kWidth)), header};
    gui::InvalidateRect(w->record->window, &ruler, false);
}

void object_redraw(uint8_t* c, int mode) {
    ArrangeWindowStats().object_redraws++;
    full_redraw(c, mode);
}

void help_tag(uint8_t* c, int code) {
    if (auto f = ArrangeWindowHooks().help_tag) f(c, code);
}

// The header field is unsigned, so the cast restores the sign: a stored 0xFFFF comes back as -1,
// not as 65535.
int32_t current_track() {
    return int16_t(song::HeaderU16(song::CurrentSong(), song::hdr::kCurrentTrack));
}
int32_t current_folder() {
    return int16_t(song::HeaderU16(song::CurrentSong(), song::hdr::kCurrentFolder));
}

// The tail that 73, 564 and 692 share: the objects and the parameter box follow the change.
void structure_changed(uint8_t* c, const view::InternalMessage* m, bool for_folder, bool next_is_69) {
    // Flags of 5 end the handling before any redraw or help tag, though the caller still skips a
    // following 69.
    if (m->flags == 5) return;
    if (for_folder) {
        if (next_is_69)
            full_redraw(c, 8965);
        else
            object_redraw(c, 261);
    }
    if (m->subject < 0) help_tag(c, m->code);
    // This does not depend on the folder. If the change was for this folder too, both redraws are
    // requested and 1280 is the mode left in the stats.
    if (m->flags == 11) full_redraw(c, 1280);
}

// The transport bar takes its share of the cycle's messages inside the window's drawing.
struct BarPlace {
    uint8_t* content;
    int32_t y, width, height;
};
void deliver_transport_bar(uint8_t* c) {
    const ArrangeHooks& h = ArrangeWindowHooks();
    if (!(c[arr::kOptionFlags] & kOptionTransport) || !h.deliver_transport_bar || !h.transport_bar_height)
        return;
    const int32_t bar = h.transport_bar_height(c);
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (bar <= 1 || !w || !w->record) return;
    // The bar starts one pixel below the rows and gives up one pixel of height for it: rows ending
    // at 400 with a bar of 20 give y 401 and height 19. That is why a height of 1 or less draws
    // nothing. The lambda captures nothing, so the values travel through this local, which is gone
    // once the function returns.
    BarPlace place{c, RowsBottom(c) + 1, view::ContentU16(c, view::content::kWidth), bar - 1};
    view::DrawIntoWindowNow(
        w->record,
        [](void* p) {
            const auto* b = static_cast<const BarPlace*>(p);
            ArrangeWindowHooks().deliver_transport_bar(b->content, 0, b->y, b->width, b->height);
        },
        &place);
}

} // namespace

void ArrangeDeliver(uint8_t* c) {
    song::SongArena* song = song::CurrentSong();
    // Read once before the loops, so all messages of the cycle are compared with the same folder,
    // even when a 518 among them calls ShowFolder.
    const int32_t folder = ArrangeFolder(c);
    // The HyperDraw window follows the selection and the edits of what it shows, and the active
    // window (1050).
    for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m)
        if ((m->code & ~0x80) == 73 || m->code == 563 || m->code == 564 || m->code == 1050) {
            // One refresh covers the whole cycle, so the search stops at the first match. The mask
            // lets 201, which is 73 with bit 7, count as well.
            RefreshHyperDrawWindow();
            break;
        }
    for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m) {
        if (m->song && m->song != song) continue;
        // A negative subject addresses every folder, so it passes in whatever folder this window
        // shows.
        const bool for_folder = m->subject < 0 || m->subject == folder;
        const bool from_here = m->target == c;
        uint16_t code = m->code;
        // Variants with bit 7 fall back to their plain code unless listed.
        switch (code) {
        case 69 | 0x80:
        case 73 | 0x80:
            break;
        default:
            // For example 642 is handled as 514. 197 and 201, the variants listed above, stay as
            // they are and match no case below. Codes from 0x400 up are left alone.
            if ((code & 0x80) && code < 0x400) code = uint16_t(code & ~0x80);
        }
        switch (code) {
        case 69:
            if (for_folder) {
                // Rows may have gone, so the scroll is pulled back until at least 18 pixels of
                // content remain below it: a content height of 300 limits it to 282, and a height
                // of 10 to 0.
                view::SetContentU32(
                    c, view::content::kVPosition,
                    uint32_t(std::min<int32_t>(int32_t(view::ContentU32(c, view::content::kVPosition)),
                                               std::max(0, RowsContentHeight(c) - 18))));
                full_redraw(c, 8453);
            }
            break;
        case 71:
            // A window that is itself the target of the message keeps its scroll; others showing
            // the folder follow the track.
            if (for_folder && !from_here && m->value1 > 0) ScrollToTrack(c, int(m->value1));
            if (for_folder) object_redraw(c, 64);
            break;
        case 72:
            full_redraw(c, 1280);
            break;
        case 73:
        case 564:
        case 692:
            if (code == 692 && !for_folder) break;
            structure_changed(c, m, for_folder, m[1].code == 69);
            // A 69 right behind is taken together with this message and does not reach its own
            // case. Looking at m[1] stays inside the list because m is not the end entry.
            if (for_folder && m[1].code == 69) ++m;
            break;
        case 514:
        case 522:
        case 523:
        case 778:
            full_redraw(c, 1280);
            break;
        case 524:
            if (!from_here) full_redraw(c, 1280);
            break;
        case 515:
        case 557:
        case 561:
            if (!from_here) object_redraw(c, code == 561 ? 261 : 6);
            break;
        case 518:
            // With the content link on, the window switches to the folder named in value1, unless
            // it shows that folder already or the number is not a sequence folder.
            if ((c[arr::kViewB] & kViewContentLink) && m->value1 > 0 && m->value1 != folder &&
                song::IsSequenceFolder(int32_t(m->value1)))
                ShowFolder(c, int32_t(m->value1));
            break;
        case 526:
            if (c[arr::kViewA] & kViewGrid) object_redraw(c, 6);
            object_redraw(c, 4);
            help_tag(c, code);
            break;
        case 531:
            if (c[arr::kOptionFlags] & kOptionAutoZoom) {
                // If MarkOnlyTrack reports true, the other windows are told by a 561 and the
                // scroll below is skipped. If it reports false, the message is handled as without
                // auto zoom.
                if (MarkOnlyTrack(folder, current_track())) {
                    object_redraw(c, 261);
                    view::PostMsgToWindow(561, c, folder);
                    break;
                }
            }
            if (current_folder() == folder) {
                ScrollToTrack(c, current_track());
                full_redraw(c, 1280);
            }
            break;
        case 532:
            if (for_folder) ScrollToTrack(c, int(m->value1));
            break;
        case 560:
        case 1035:
        case 1045:
            help_tag(c, code);
            break;
        case 562:
            if (for_folder) full_redraw(c, 1280);
            break;
        case 563:
            if (for_folder) object_redraw(c, 64);
            break;
        case 566:
        case 694:
        case 822:
            if (for_folder || code != 566) {
                help_tag(c, code);
                full_redraw(c, 8198);
            }
            break;
        case 567:
            full_redraw(c, 4360);
            break;
        case 568:
        case 824:
            if (for_folder) full_redraw(c, m->flags == 41 ? 2308 : 2432);
            break;
        case 569:
            if (for_folder) object_redraw(c, m->value1 ? 64 : 4);
            break;
        case 1027:
        case 1053:
            // With the line already shown these two codes do nothing, whereas 1046 calls
            // ArrangeCatch in either case.
            if (!c[arr::kLineShown])
                ArrangeCatch(c, int32_t(song::HeaderU32(song, song::hdr::kSongPosition)));
            break;
        case 1030:
        case 1033:
            if (auto f = ArrangeWindowHooks().recording_preview) f(c, code);
            break;
        case 1044:
            if (auto f = ArrangeWindowHooks().files_dropped; f && from_here) f(c, m->value1, m->value2);
            break;
        case 1034:
            object_redraw(c, 4);
            help_tag(c, code);
            break;
        case 1046:
            ArrangeCatch(c, int32_t(song::HeaderU32(song, song::hdr::kSongPosition)));
            break;
        case 1032:
        case 1048:
        case 1049:
            ruler_redraw(c);
            help_tag(c, code);
            break;
        case 1047:
        case 1303:
            if (code == 1303) object_redraw(c, 6);
            if (c[arr::kViewB] & kViewSmpteRuler) help_tag(c, code);
            break;
        default:
            break;
        }
    }
    deliver_transport_bar(c);
    TrackActivityPass(c);
}

void ArrangeCatch(uint8_t* c, int32_t position) {
    const bool catching = c[arr::kViewB] & kViewCatch;
    if (!c[arr::kLineShown] && !catching) return;
    const int32_t x = ArrangePositionToX(c, position);
    const int32_t left = ObjectAreaLeft(c), width = view::ContentU16(c, view::content::kWidth) - left;
    if (width <= 0) return;
    // X is kept in 16 bits and read back signed, so a line left of the window survives: -5 is
    // stored as 65531 and compares as -5. It is stored before the hook runs because the line
    // drawing takes it from the content.
    if (!c[arr::kLineShown] || int16_t(view::ContentU16(c, arr::kLineX)) != x) {
        view::SetContentU16(c, arr::kLineX, uint16_t(int16_t(x)));
        if (auto f = ArrangeWindowHooks().song_position_line) f(c, true);
    }
    if (!catching) return;
    int32_t scroll = int32_t(view::ContentU32(c, view::content::kHPosition));
    const int32_t units = ArrangeUnitsPerPixel(c);
    // The content's pixel of a position at scroll 0; the object area keeps a small slack before
    // bar 1, which is the 10 pixels the bar of the position stands from the left edge.
    auto pixel_of = [&](int64_t p) { return int32_t((p - song::ev::kBar1) / units); };
    constexpr int32_t kSlack = 10;
    if (c[arr::kContentFlags] & kContentScrollInPlay) {
        // Scrolling in play keeps the line at the middle of the content.
        scroll = std::max(0, pixel_of(position) + kSlack - (width - 14) / 2);
    } else {
        // The view turns a page before the line reaches the right edge: a width of 600 leaves a
        // margin of 60, a width of 200 the minimum of 24. A line left of the object area also
        // turns it.
        const int32_t margin = std::max(24, width / 10);
        if (x > left + width - margin || x < left) {
            const int64_t bar = (int64_t(position) - song::ev::kBar1) / kUnitsPerBar;
            // Rounds down to the start of the bar: 2000000 units after bar 1 is bar index 2, so
            // the view starts at 1966080 units. At 1000 units per pixel that is scroll 1966.
            // Positions before bar 1 end at 0.
            scroll = std::max(0, pixel_of(song::ev::kBar1 + bar * kUnitsPerBar));
        }
    }
    // This runs on each position message, so the redraw is requested just when the scroll really
    // changes.
    if (scroll != int32_t(view::ContentU32(c, view::content::kHPosition))) {
        view::SetContentU32(c, view::content::kHPosition, uint32_t(scroll));
        view::SetContentU16(c, arr::kLastScroll, uint16_t(scroll));
        ArrangeWindowStats().scrolls++;
        full_redraw(c, 1280);
    }
}

} // namespace mizar::editors
