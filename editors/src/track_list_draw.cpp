// Drawing one track-list row: number, buttons, channel, instrument icon, instrument and name.
#include "app/platform/gdi.h"
#include "editors/arrange_window.h"
#include "editors/automation_lane.h"
#include "editors/automation_menus.h"
#include "editors/cell_drawing.h"
#include "editors/track_activity.h"
#include "editors/track_list.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/draw/port.h"

#include <algorithm>
#include <cstdio>

namespace mizar::editors {
namespace {

// Each value packs blue, green and red from the high byte down, so kCurrentBack is blue 0xF8,
// green 0xE8, red 0xD0, a light blue. ref() turns them into the form GDI takes.
constexpr uint32_t kRowBack = 0xE8E4E0, kCurrentBack = 0xF8E8D0, kLaneBack = 0xD8DCE0, kLine = 0x808080;
constexpr uint32_t kMuteOn = 0x2080E0, kRecordOn = 0x2020D0, kProtectOn = 0x909090;

// The frame round a row that a drag would give its objects: the environment's frame of a
// selected object, red 192, green 48 (these constants are blue, green, red).
constexpr uint32_t kDropFrame = 0x0030C0;

// A run of rows in one window: first is included and first + count is not. A null content means
// that no row is framed. The pointer is only compared, never read through.
struct DropRows {
    const uint8_t* content = nullptr;
    int first = 0, count = 0;
};
// One range shared by all windows, so setting it for one window drops the frame of another.
// SetTrackDropRows writes it and frame_drop_row reads it.
DropRows& drop_rows() {
    static DropRows d;
    return d;
}

// The high byte 2 marks a palette-relative COLORREF, which lets GDI pick the nearest palette entry
// on a palette display. ref(0) is black.
uint32_t ref(uint32_t bgr) {
    return 0x02000000u | bgr;
}

// Row numbers repeat from window to window, so the content pointer has to match as well. With
// first 3 and count 2, rows 3 and 4 get the frame and row 5 returns at once.
void frame_drop_row(const uint8_t* content, int track, int32_t left, int32_t top, int32_t width, int32_t h) {
    const DropRows& d = drop_rows();
    if (!d.content || d.content != content || track < d.first || track >= d.first + d.count) return;
    view::PortClipToRect(left, top, width, h);
    app::SetForeColorRef(ref(kDropFrame));
    // Two pixels wide along the row's edges (a box frames the rectangle round it).
    app::FrameBox(left + 1, top + 1, width - 2, h - 2);
    app::FrameBox(left + 2, top + 2, width - 4, h - 4);
    app::SetForeColorRef(ref(0));
    view::PortResetClip();
}

// Leaves the fore colour black rather than what it was before, so a caller that wants another
// colour must set it after this call.
void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t bgr) {
    app::SetForeColorRef(ref(bgr));
    app::FillBox(x, y, w, h);
    app::SetForeColorRef(ref(0));
}

// The three buttons are small letters in boxes; a pressed button is filled in its colour. The
// state adds 3 on the current track, which draws the box in bold.
void draw_button(int32_t x, int32_t row_top, int32_t row_h, char letter, bool on, bool current,
                 uint32_t on_colour) {
    const IconPlacement p = ButtonIconPlacement(row_h);
    // Leaves before the colours are pushed, which keeps the push and pop in pairs.
    if (p.visible_h <= 0) return;
    view::PortPushColors();
    view::PortClipToRect(x, row_top, kButtonWidth, row_h);
    const int32_t y = row_top + p.y;
    if (on) fill(x + 1, y + 1, kButtonWidth - 2, p.h - 2, on_colour);
    // Has to follow the fill, which resets the fore colour. The frame runs along the edge of the
    // filled box, so it is drawn over it.
    app::SetForeColorRef(ref(current ? 0 : 0x404040));
    app::FrameBox(x + 1, y + 1, kButtonWidth - 2, p.h - 2);
    const char text[2] = {letter, 0};
    app::RestoreTextColor();
    app::DrawStringTransparent(x + 4, y + 1, text);
    view::PortResetClip();
    view::PortPopColors();
}

void draw_text_clipped(const ColumnBox& box, int32_t y, int32_t clip_top, int32_t clip_h,
                       const std::string& text) {
    // An empty box is how the layout leaves out a column, and nothing is clipped or drawn for it.
    if (box.w <= 0 || text.empty()) return;
    view::PortClipToRect(box.x, clip_top, box.w, clip_h);
    app::DrawStringTransparent(box.x + 1, y, text);
    view::PortResetClip();
}

// The instrument icon in the object's colour, centred in its column and clipped to the row.
void draw_icon(const ColumnBox& box, int32_t row_top, int32_t row_h, const uint8_t* object, bool shadow) {
    const IconPlacement p = InstrumentIconPlacement(row_h);
    if (!object || p.h == 0 || box.w <= 0) return;
    view::PortClipToRect(box.x, row_top, box.w, row_h);
    // The shadow switch is shared by whatever draws through Cells(), so it is put back after this
    // one icon.
    const bool kept = Cells().icon_shadow;
    Cells().icon_shadow = shadow;
    // In a column narrower than 25 the offset turns negative: a width of 21 starts the icon 2
    // pixels left of the box, and the clip cuts both sides evenly. The mask keeps the low seven
    // bits of the colour byte, so 0x85 gives 5.
    DrawTextShadowed(box.x + (box.w - 25) / 2, row_top + p.y, object[environment::envobj::kIcon],
                     object[environment::envobj::kColor] & 0x7F, 0, false);
    Cells().icon_shadow = kept;
    view::PortResetClip();
}

// The lane button at the row's right: checked while a lane row of the same object lies below.
void draw_lane_button(int32_t folder, int track, int32_t left, int32_t top, int32_t width, int32_t h) {
    if (width < kLaneButtonLeast || h < kLaneButtonSize + 4) return;
    const int32_t x = left + width - kLaneButtonSize - 3, y = top + 2;
    // The last track has no row below it; 0 then leaves the button unchecked.
    const uint32_t below = track < TrackCount(folder) ? TrackRecord(folder, track + 1) : 0;
    song::SongArena* s = song::CurrentSong();
    // Finds the object a row belongs to by climbing past lane rows to the nearest ordinary one. If
    // row 4 is ordinary with object 7 and rows 5 and 6 are lanes, all three give 7. The result is
    // -1 when a record is missing or the top is reached. It relies on a current song, which
    // DrawTrackListRow has checked.
    const auto object_of = [&](int t) {
        for (; t >= 1; --t) {
            const uint32_t r = TrackRecord(folder, t);
            if (!r) return -1;
            if (!(s->ptr(r)[kTrackFlags] & kTrackLane)) return int(platform::le16(s->ptr(r) + kTrackObject));
        }
        return -1;
    };
    const bool checked =
        below && (s->ptr(below)[kTrackFlags] & kTrackLane) && object_of(track) == object_of(track + 1);
    fill(x, y, kLaneButtonSize, kLaneButtonSize, 0xFFFFFF);
    app::SetForeColorRef(ref(kLine));
    app::FrameBox(x, y, kLaneButtonSize, kLaneButtonSize);
    if (checked) {
        app::SetForeColorRef(ref(0));
        app::DrawLine(x + 2, y + 5, x + 4, y + 8);
        app::DrawLine(x + 4, y + 8, x + 8, y + 2);
    }
    app::SetForeColorRef(ref(0));
}

} // namespace

// Paints from back to front: background and bottom line, lane button, then either the automation
// lane or the columns, and the drop frame last so that nothing covers it. The drawing helpers set
// and reset their own clip, so the row's clip is released before they run.
void DrawTrackListRow(uint8_t* content, int32_t folder, int track, int32_t left, int32_t top, int32_t width,
                      int32_t h) {
    song::SongArena* s = song::CurrentSong();
    const uint32_t r = TrackRecord(folder, track);
    if (!s || !r || h <= 0) return;
    const uint8_t* rec = s->ptr(r);
    // The floor of 12 gives the layout a usable text height even when the font reports a smaller
    // one.
    const int32_t line = std::max<int32_t>(app::Gdi().line_height, 12);
    // The header words are unsigned; the cast makes a stored 0xFFFF compare as -1 instead of
    // 65535.
    const bool current = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder)) == folder &&
                         int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack)) == track;
    const TrackRowLayout L = LayoutTrackRow(content, folder, track, left, width, h, line);
    const uint16_t cols = TrackListColumns(content);
    // With the automation option off, a lane record is drawn like an ordinary track.
    const bool lane = (rec[kTrackFlags] & kTrackLane) && (content[arr::kOptionFlags] & kOptionAutomation);
    view::PortClipToRect(left, top, width, h);
    fill(left, top, width, h, lane ? kLaneBack : current ? kCurrentBack : kRowBack);
    app::SetForeColorRef(ref(kLine));
    app::DrawHLine(left, top + h - 1, width);
    app::SetForeColorRef(ref(0));
    view::PortResetClip();
    if (content[arr::kOptionFlags] & kOptionAutomation) draw_lane_button(folder, track, left, top, width, h);
    if (lane) {
        // Without a hook the lane keeps just its background and button. The width stops one pixel
        // short of the lane button, which starts at width - kLaneButtonSize - 3, so the lane does
        // not paint over it.
        if (auto f = ArrangeWindowHooks().draw_automation_lane)
            f(content, TrackRowInfo{track, top, h, r, 0}, left, width - kLaneButtonSize - 4);
        // Needed here too, because a lane row returns before the call at the end.
        frame_drop_row(content, track, left, top, width, h);
        return;
    }
    const bool muted = rec[kTrackState] & kTrackMuted;
    const int32_t ty = top + L.text_y;
    app::RestoreTextColor();
    if (L.number.w) {
        char number[8];
        // Pads to two digits, so track 7 reads "07".
        std::snprintf(number, sizeof number, "%02d", track);
        draw_text_clipped(L.number, ty, top, h, number);
        // With the mute column hidden, a star over the number is what shows the mute.
        if (!(cols & kColMute) && muted)
            draw_text_clipped(ColumnBox{L.number.x + 1, L.number.w}, ty, top, h, "*");
    }
    // Stands outside the number test, so activity still shows at the row's left edge when that
    // column is hidden.
    DrawTrackActivityCell(content, track, L.number.w > 0 ? L.number.x : left + 1, top, h);
    if (L.mute.w) draw_button(L.mute.x, top, h, 'M', muted, current, kMuteOn);
    if (L.record.w)
        draw_button(L.record.x, top, h, 'R', rec[kTrackFlags] & kTrackRecordEnabled, current, kRecordOn);
    if (L.protect.w)
        draw_button(L.protect.x, top, h, 'P', rec[kTrackFlags] & kTrackProtected, current, kProtectOn);
    if (L.channel.w) draw_text_clipped(L.channel, ty, top, h, TrackChannelText(folder, track));
    const int32_t object = int32_t(platform::le16(rec + kTrackObject));
    const song::Addr oa = song::EnvObjectByNumber(object);
    // Stays null for a missing object, the null object or an address outside the arena; draw_icon
    // then draws nothing.
    const uint8_t* o = oa && oa != song::NullObject(s) && s->contains(oa + environment::envobj::kColor)
                           ? s->ptr(oa)
                           : nullptr;
    if (L.icon.w) draw_icon(L.icon, top, h, o, cols & kColShadow);
    const std::string instrument = TrackInstrumentText(folder, track), name = TrackNameText(folder, track);
    if (L.instrument.w) draw_text_clipped(L.instrument, ty, top, h, instrument);
    // The bar marks tracks that have a name of their own.
    if (L.marker.w && !name.empty()) {
        app::SetForeColorRef(ref(0x404040));
        app::FillBox(L.marker.x, top + 2, 2, h - 4);
        app::SetForeColorRef(ref(0));
    }
    if (L.name.w) {
        if (L.two_lines && !L.instrument.w && !name.empty()) {
            // Without an instrument column a tall row shows the instrument above the name.
            draw_text_clipped(L.name, ty, top, h, instrument);
            draw_text_clipped(ColumnBox{L.name.x + app::CharWidth(' '), L.name.w}, top + L.second_y, top, h,
                              name);
        } else if (!name.empty()) {
            draw_text_clipped(L.name, ty, top, h, name);
        } else if (!L.instrument.w) {
            // An unnamed track falls back to its instrument, unless the instrument column already
            // shows it.
            draw_text_clipped(L.name, ty, top, h, instrument);
        }
    }
    if (content[arr::kOptionFlags] & kOptionAutomation)
        DrawAutomationTrackMode(folder, track, left, top, width, h);
    frame_drop_row(content, track, left, top, width, h);
}

// Stores the range and draws nothing; the result tells the caller whether the frames on screen are
// out of date. A null content or a count of 0 or less clears the range. Setting rows 3 and 4 twice
// returns true, then false, and clearing afterwards returns true once.
bool SetTrackDropRows(const uint8_t* content, int first, int count) {
    DropRows now;
    if (content && count > 0) now = DropRows{content, first, count};
    DropRows& d = drop_rows();
    // Compared before the assignment below, which overwrites the old range.
    const bool changed = now.content != d.content || now.first != d.first || now.count != d.count;
    d = now;
    return changed;
}

} // namespace mizar::editors
