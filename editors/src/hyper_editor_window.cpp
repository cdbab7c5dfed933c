// The hyper editor window: lanes of beams by event definition, the name column, the panel, the
// gestures in the lanes, the " &Hyper " commands and the delivered messages.
#include "editors/hyper_editor_window.h"

#include "editors/editor_edit_menu.h"
#include "editors/song_position_line.h"

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_window.h"
#include "editors/editor_clear.h"
#include "editors/editor_link.h"
#include "editors/editor_ruler.h"
#include "editors/event_edit.h"
#include "editors/time_grid.h"
#include "editors/tool_box.h"
#include "midiengine/transport.h"
#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "score/layout/xmap.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/catch_switch.h"
#include "viewengine/default_setup.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace mizar::editors {

namespace {

using song::Addr;

// A position word holds the position in bits 8 to 30 and the status in its low byte, so one tick
// is 256 units. An edit that left a remainder below 256 in a position would spill into the status
// when the two are or-ed together.
constexpr int32_t kTick = 256;
constexpr uint8_t kTemplateHZoom = 7;
// Colours are written blue, green, red from the high byte down, so kBeamSelected 0x2040E0 is a
// strong red. The drawing code ors in the 0x02000000 flag when it sets them.
constexpr uint32_t kPanelBack = 0xD8D4D0, kRulerBack = 0xD0CCC8, kFrameLine = 0x606060, kLaneBack = 0xF4F4F0,
                   kLaneBackOdd = 0xE8ECEC, kBeam = 0x404040, kBeamSelected = 0x2040E0,
                   kNameSelected = 0xF0C080;
// Upper bound on the events one line gesture may insert; HyperEditorLine stops there even when the
// line runs on.
constexpr int kMostLineEvents = 501;
// Bit that deliver strips from a message code before comparing it, so a code with and without the
// bit is handled alike.
constexpr int kHeldMessage = 0x80;
// The panel's rows: set name, two switches, tools, then the parameter box from kParamTop.
constexpr int32_t kSwitchTop = 22, kToolTop = 60, kParamTop = 100, kRow = 16;
// The order is shared by draw_panel and panel_click, and both divide the panel into three buttons,
// so a fourth entry needs both changed. The entries are single bytes, which is why sizeof serves
// as the count.
constexpr uint8_t kPanelTools[] = {kHyperToolPointer, kHyperToolLine, kHyperToolEraser};
// One row of the parameter box. The field is a byte offset into the definition and doubles as the
// case label in param_text, panel_click and HyperEditorSetParameter.
struct Param {
    const char* label;
    size_t field;
};
// Row i is drawn at kParamTop + i * kRow and panel_click divides back to the same index, so rows
// can be reordered here alone. A click at y 135 gives (135 - 100) / 16 = 2, the Style row.
constexpr Param kParams[] = {{"Grid", evdef::kGrid},     {"Penwidth", evdef::kPenWidth},
                             {"Style", evdef::kStyle},   {"Delay", evdef::kDelay},
                             {"Length", evdef::kLength}, {"Status", evdef::kStatus},
                             {"Cha", evdef::kChannel},   {"-1-", evdef::kNumber}};

// Null while no song is current, so code that dereferences the result needs an earlier check such
// as sequence_ok or in_song.
song::SongArena* S() {
    return song::CurrentSong();
}

// Tests the last byte of the span, after refusing a null address. Callers pass the whole size they
// are about to read, such as 18 for a 16-bit value at offset 16.
bool in_song(Addr a, uint32_t bytes) {
    return S() && a && S()->contains(a + bytes - 1);
}

// Gate in front of the event list walks: a positive number, a slot state of at most 1 and an
// existing sequence. The number is tested first, so the slot table is not asked about zero or
// negative numbers.
bool sequence_ok(int32_t n) {
    return S() && n > 0 && song::SequenceSlotState(n) <= 1 && song::SequenceByNumber(n);
}

int32_t width_of(const uint8_t* c) {
    return view::ContentU16(c, view::content::kWidth);
}
int32_t height_of(const uint8_t* c) {
    return view::ContentU16(c, view::content::kHeight);
}

// Leaves the fore colour black, and callers rely on it: draw_panel frames its switches and writes
// their labels straight after a fill without setting a colour.
void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t bgr) {
    app::SetForeColorRef(0x02000000u | bgr);
    app::FillBox(x, y, w, h);
    app::SetForeColorRef(0x02000000u);
}

// The background is not erased, because draw_window fills the ruler, the lane area and the panel
// itself. A content without an open window is passed over silently.
void invalidate(const uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(const_cast<uint8_t*>(c));
        w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

int32_t sequence_of(const uint8_t* c) {
    return view::ContentSubject(c);
}

// Start of the sequence in song time, with the low byte cleared to keep whole ticks. Subtract it
// from song positions such as the locators to compare them with event positions in the list.
int32_t sequence_offset(int32_t n) {
    const Addr h = sequence_ok(n) ? song::SequenceByNumber(n) : 0;
    if (!in_song(h + song::seq::kOffset, 4)) return 0;
    return int32_t(song::ReadU32(S(), h + song::seq::kOffset)) & ~255;
}

// Turns a quantize code into a step in ticks, code 0 standing for -6. A record with cycle 960 and
// count 4 gives 240, which is also the fallback for a missing or unsuitable record. The result is
// at least 1, since snap divides by it.
int32_t grid_ticks(int16_t code) {
    int32_t grid = 240;
    if (const midifunctions::QuantizeRecord* r = midifunctions::QuantizeValueRecord(code == 0 ? -6 : code);
        r && r->type == 0 && r->count() > 0 && r->cycle > 0)
        grid = std::max<int32_t>(1, r->cycle / std::max(1, r->count()));
    return grid;
}

// Rounds to the nearest grid step counted from bar 1. With grid 240, 300 ticks give (300 + 120) /
// 240 = 1 step, or 240, and 370 ticks give 480. The half step takes the sign of the distance
// because integer division truncates toward zero, so -300 goes to -240.
int32_t snap(int32_t position, int32_t grid) {
    const int64_t ticks = int64_t(position - song::ev::kBar1) >> 8;
    const int64_t snapped = (ticks + (ticks >= 0 ? grid / 2 : -grid / 2)) / grid * grid;
    return int32_t(std::clamp<int64_t>((snapped << 8) + song::ev::kBar1, song::ev::kMinPosition,
                                       song::ev::kMaxPosition));
}

// A nonzero quantize value of the window overrides the grid of the definition. Grid lines and
// drags go through here, while the line tool reads the definition's grid directly.
int16_t window_grid(const uint8_t* c, const EventDefinition& d) {
    const int16_t q = view::ContentI16(c, hyp::kQuantize);
    return q ? q : int16_t(platform::le16(d.b + evdef::kGrid));
}

// Every first unit of the sequence; `fn` answers false to stop.
template <class Fn> void each_event(int32_t n, Fn&& fn) {
    if (!sequence_ok(n)) return;
    // The successor is looked up after fn has run. So fn may change bytes inside an event, but it
    // must not insert, remove or move units; HyperEditorLine therefore inserts its new events
    // after the walk has ended.
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (!fn(e)) return;
}

// HyperEditorSet may create the default sets and assign one to the sequence, so even this count
// can change the song.
int lane_count(uint8_t* c) {
    return HyperSetDefinitionCount(HyperEditorSet(c));
}

// Tempo fills the lane at 250, after dividing the stored value by 10000: 1200000 in a lane 50 high
// gives 120 * 50 / 250 = 24 pixels. Other values fill it at 127, so 64 gives 25. The result is not
// limited here; draw_beams clamps it.
int32_t beam_height(const EventDefinition& d, Addr e, int32_t h) {
    if (d.is_tempo() || IsTempoEvent(e)) return int32_t(int64_t(GetEventValue(e)) / 10000 * h / 250);
    return GetEventValue(e) * h / 127;
}

// One step of pen width covers 32 ticks, with a floor of two pixels so that beams stay visible
// when zoomed out. Pen width 8 at 16 ticks per pixel gives 8 * 32 / 16 = 16 pixels.
int32_t beam_width(const uint8_t* c, const EventDefinition& d) {
    const int32_t tpp = std::max(1, score::TicksPerPixelOf(c));
    return std::max<int32_t>(2, d.b[evdef::kPenWidth] * 32 / tpp);
}

// ---- Drawing ------------------------------------------------------------------------------------

void draw_beams(uint8_t* c, const EventDefinition& d, int32_t top, int32_t h, int32_t left, int32_t right,
                int* count) {
    const int32_t n = sequence_of(c);
    // The walk begins 64 ticks left of the visible edge, so that a beam starting just outside
    // still shows the part that reaches in.
    const int32_t from = score::EditorXToClock(c, left) - 64 * kTick, to = score::EditorXToClock(c, right);
    const int32_t width = beam_width(c, d);
    // Pen width 16 on a note definition is a mode of its own: the beam is as wide as the note is
    // long.
    const bool whole_notes = d.is_note() && d.b[evdef::kPenWidth] == 16;
    // Style bits 0 and 1 choose the shape, and bit 2 switches off the selection colour.
    const bool highlight = !(d.b[evdef::kStyle] & 0x04);
    const int shape = d.b[evdef::kStyle] & 0x03;
    for (Addr e = FindNextMatchingEvent(song::FirstEventOfSequence(n), d, to); e;
         e = FindNextMatchingEvent(song::NextEvent(e), d, to)) {
        const int32_t at = song::WordPosition(song::UnitWord(e));
        // A long note may start far left of the window and still reach into it, so in whole-note
        // mode the early cut is skipped and the pixel test below decides.
        if (at < from && !whole_notes) continue;
        const int32_t x = score::EditorClockToX(c, at);
        int32_t w = width;
        // The width is the difference of two converted positions, which makes the beam end exactly
        // where the clock of the note's end falls on the ruler scale.
        if (whole_notes)
            w = std::max(2, score::EditorClockToX(c, at + std::max(0, song::EventLengthIfAny(e))) - x);
        if (x + w < left) continue;
        // At least one pixel, so an event of value 0 can still be seen, and at most the lane
        // height, so a high tempo does not run into the lane above.
        const int32_t bh = std::clamp(beam_height(d, e, h), 1, h);
        const uint32_t colour = highlight && song::UnitSelected(e) ? kBeamSelected : kBeam;
        app::SetForeColorRef(0x02000000u | colour);
        const int32_t y = top + h - bh;
        switch (shape) {
        case 1: // outlined
            app::FrameBox(x, y, w, bh);
            break;
        case 2: // a stem with a cap
            app::FillBox(x + w / 2, y, 1, bh);
            app::FillBox(x, y, w, 2);
            break;
        default:
            app::FillBox(x, y, w, bh);
            break;
        }
        // Counted after the culling, so the number is that of beams actually drawn. Ordinary
        // painting passes null.
        if (count) ++*count;
    }
    app::SetForeColorRef(0x02000000u);
}

// A lane occupies h + 2 pixels: the beams use h of them from top + 1, and the separating line lies
// at top + h + 1. HyperLaneTop and HyperLaneAtY depend on the same pitch.
void draw_lane(uint8_t* c, int i, const EventDefinition& d, int32_t top, int32_t h) {
    const int32_t w = width_of(c), panel = view::ContentI16(c, hyp::kPanelWidth);
    const int32_t names = view::ContentI16(c, hyp::kNameWidth), left = panel + names;
    // The name column: the name, the hihat box, the selection.
    fill(panel, top, names, h + 2, d.selected() ? kNameSelected : kPanelBack);
    // The clip ends before the hihat box, so a long name is cut off instead of running through it.
    view::PortClipToRect(panel, top, names - kHihatBoxWidth - 1, h + 2);
    app::SetFontSize(0);
    app::DrawStringTransparent(panel + 2, top + std::max(0, (h + 2 - 12) / 2), d.name());
    view::PortResetClip();
    const int32_t bx = left - kHihatBoxWidth - 1, by = top + std::max(0, (h + 2 - 10) / 2);
    app::SetForeColorRef(0x02000000u);
    app::FrameBox(bx, by, 10, std::min<int32_t>(10, h + 2));
    if (d.b[evdef::kHihat]) app::FillBox(bx + 2, by + 2, 6, std::min<int32_t>(6, h - 2));
    // The lane with its grid and beams.
    view::PortClipToRect(left, top, w - left, h + 2);
    // The fill comes first, then the grid, then the beams; in another order the later layer would
    // cover the earlier one.
    fill(left, top, w - left, h + 2, i % 2 ? kLaneBackOdd : kLaneBack);
    if (c[hyp::kShowGrid]) {
        EditorRulerRecord record;
        // The grid pass takes its step from this temporary record, so two lanes of one window can
        // show different grids.
        record.quantize = window_grid(c, d);
        TimeGridPass grid;
        grid.content = c;
        grid.offset = sequence_offset(sequence_of(c));
        grid.record = &record;
        DrawTimeGrid(grid, left, top + 1, w - left, h);
    }
    draw_beams(c, d, top + 1, h, left, w, nullptr);
    view::PortResetClip();
    app::SetForeColorRef(0x02000000u | 0xB0B0B0);
    // Drawn after the clip is reset because the line spans the name column as well as the lane.
    app::DrawHLine(panel, top + h + 1, w - panel);
    app::SetForeColorRef(0x02000000u);
}

std::string param_text(const EventDefinition& d, const Param& p) {
    char t[32];
    switch (p.field) {
    case evdef::kGrid:
        // The grid is stored as a signed quantize code, not as ticks, so it needs the quantize
        // text instead of a number.
        return midifunctions::QuantizeFieldText(int16_t(platform::le16(d.b + evdef::kGrid)));
    case evdef::kPenWidth:
    case evdef::kStyle:
        std::snprintf(t, sizeof t, "%d", d.b[p.field]);
        return t;
    case evdef::kDelay:
        std::snprintf(t, sizeof t, "%d", int16_t(platform::le16(d.b + evdef::kDelay)));
        return t;
    case evdef::kLength:
        // Lengths are stored in 1/256 ticks; the shift shows whole ticks, and
        // HyperEditorSetParameter shifts back on entry.
        std::snprintf(t, sizeof t, "%u", platform::le32(d.b + evdef::kLength) >> 8);
        return t;
    case evdef::kStatus:
        return song::EventKindName(d.status());
    case evdef::kChannel:
        if (d.any_channel()) return "All";
        // Channels are stored from 0 and shown from 1, so stored channel 9 reads "10".
        std::snprintf(t, sizeof t, "%d", d.channel() + 1);
        return t;
    default:
        if (d.any_number()) return "All";
        std::snprintf(t, sizeof t, "%d", d.number());
        return t;
    }
}

// The parameter box shows this definition, and panel_click takes the starting value for a step
// from it. The answer is -1 when nothing is selected, which leaves the box empty.
int first_selected(int32_t set) {
    for (int i = 0, n = HyperSetDefinitionCount(set); i < n; ++i)
        if (HyperSetDefinition(set, i)[evdef::kSelected]) return i;
    return -1;
}

// Works without a set too: a negative number draws " no set", both switches off and no parameter
// rows.
void draw_panel(uint8_t* c, int32_t set, int32_t width, int32_t h) {
    if (width <= 0) return;
    fill(0, 0, width, h, kPanelBack);
    view::PortClipToRect(0, 0, width - 1, h);
    app::SetFontSize(0);
    app::DrawStringTransparent(4, 4, set >= 0 ? HyperSetName(set) : std::string(" no set"));
    const uint8_t flags = set >= 0 ? HyperSetFlags(set) : 0;
    const char* switches[2] = {"Auto Define", "Fix Value"};
    for (int i = 0; i < 2; ++i) {
        const int32_t by = kSwitchTop + i * (kRow + 1);
        // Switch i lights up from flag bit i, so the order of the labels has to follow the order
        // of the flag bits.
        fill(4, by, width - 8, kRow - 1, (flags & (1 << i)) ? 0x60C060 : 0xC8C4C0);
        app::FrameBox(4, by, width - 8, kRow - 1);
        app::DrawStringTransparent(7, by + 1, switches[i]);
    }
    for (size_t i = 0; i < sizeof kPanelTools; ++i) {
        // panel_click repeats this division to find the tool under the mouse; change both
        // together.
        const int32_t bw = (width - 8) / 3, bx = 4 + int32_t(i) * bw;
        fill(bx, kToolTop, bw - 1, kRow, c[hyp::kTool] == kPanelTools[i] ? 0xFFFFFF : 0xC8C4C0);
        app::FrameBox(bx, kToolTop, bw - 1, kRow);
        // A third of the panel holds no name: the tool's picture, centred.
        DrawToolIcon(kPanelTools[i], bx + (bw - 1 - kToolIconSize) / 2,
                     kToolTop + (kRow - kToolIconSize) / 2);
    }
    // The parameter box of the first selected definition.
    const int lane = set >= 0 ? first_selected(set) : -1;
    if (lane >= 0) {
        const EventDefinition d = HyperSetDefinitionCopy(set, lane);
        for (size_t i = 0; i < std::size(kParams); ++i) {
            const int32_t y = kParamTop + int32_t(i) * kRow;
            app::DrawStringTransparent(4, y, kParams[i].label);
            app::DrawStringTransparent(60, y, param_text(d, kParams[i]));
        }
    }
    view::PortResetClip();
    app::SetForeColorRef(0x02000000u | kFrameLine);
    app::DrawVLine(width - 1, 0, h);
    app::SetForeColorRef(0x02000000u);
}

// The song position's x over the lanes, -1 outside them.
int32_t position_line_x(const uint8_t* c) {
    if (!S()) return -1;
    // The header keeps the position in song time, while the window's scale is that of the
    // sequence, so the sequence's offset is taken off first.
    const int32_t position =
        int32_t(song::HeaderU32(S(), song::hdr::kSongPosition)) - sequence_offset(sequence_of(c));
    const int32_t x = score::EditorClockToX(c, position);
    // A position under the panel or name column counts as outside too, otherwise the line would be
    // painted over them.
    return x < HyperLanesLeft(c) || x >= width_of(c) ? -1 : x;
}

// The line runs down the lanes (to the row for a new definition).
PositionLineArea position_line_area(uint8_t* c) {
    PositionLineArea a;
    a.left = HyperLanesLeft(c);
    a.right = width_of(c);
    a.top = view::ContentU16(c, hyp::kHeaderHeight);
    const int32_t set = HyperEditorSet(c);
    // The lane top at index count is the row for a new definition, so the line ends there or at
    // the window's lower edge, whichever is higher. Without a set the height becomes 0.
    const int32_t bottom = set < 0 ? a.top : std::min(height_of(c), HyperLaneTop(c, lane_count(c)));
    a.height = std::max(0, bottom - a.top);
    return a;
}

// Paints the whole content and afterwards publishes the scroll ranges. The ranges depend on the
// number of lanes, the zoom and the window size, so they are current after a repaint.
void draw_window(uint8_t* c) {
    const int32_t w = width_of(c), h = height_of(c);
    const int32_t top = view::ContentU16(c, hyp::kHeaderHeight), left = HyperLanesLeft(c);
    const int32_t panel = view::ContentI16(c, hyp::kPanelWidth);
    const int32_t set = HyperEditorSet(c);
    app::SetFontSize(0);
    fill(0, 0, w, top, kRulerBack);
    RulerPass ruler;
    ruler.content = c;
    ruler.offset = sequence_offset(sequence_of(c));
    ruler.sequence = sequence_of(c);
    // The clip keeps ruler marks out of the corner above the panel and the names.
    view::PortClipToRect(left, 0, w - left, top);
    RulerDraw(ruler, left, 0, w - left, top);
    view::PortResetClip();
    app::SetForeColorRef(0x02000000u | kFrameLine);
    app::DrawHLine(0, top - 1, w);
    fill(panel, top, w - panel, h - top, 0xFFFFFF);
    const int32_t lh = HyperLaneHeightOf(c);
    const int count = lane_count(c);
    // Lane tops can lie above the ruler's lower edge once the window is scrolled; this clip covers
    // the names and the row for a new definition.
    view::PortClipToRect(panel, top, w - panel, h - top);
    if (set < 0) {
        app::DrawStringTransparent(left + 8, top + 8, "Illegal Hyperset");
    } else {
        for (int i = 0; i < count; ++i) {
            const int32_t y = HyperLaneTop(c, i);
            // Lanes are ordered downward, so the first one below the window ends the loop. The
            // next test skips those scrolled away entirely above the ruler.
            if (y >= h) break;
            if (y + lh + 2 <= top) continue;
            draw_lane(c, i, HyperSetDefinitionCopy(set, i), y, lh);
        }
        // The row for a new definition.
        const int32_t y = HyperLaneTop(c, count);
        if (y < h) {
            fill(panel, y, view::ContentI16(c, hyp::kNameWidth), lh + 2, kPanelBack);
            app::SetForeColorRef(0x02000000u | 0x808080);
            app::DrawStringTransparent(panel + 2, y + std::max(0, (lh + 2 - 12) / 2), " ---");
            app::SetForeColorRef(0x02000000u);
        }
    }
    view::PortResetClip();
    // Painted after the lanes because their fills would wipe the line out. The x of -1 stands for
    // no visible line.
    PaintSongPositionLine(c, position_line_area(c), set < 0 ? -1 : position_line_x(c));
    draw_panel(c, set, panel, h);
    // The scroll ranges: the lanes and one more row high, the sequence and a bar wide.
    const int32_t content_h = (count + 1) * (lh + 2) + 4;
    // The range is the part that does not fit. Three lanes of height 40 need (3 + 1) * 42 + 4 =
    // 172 pixels, so with 100 visible the range is 72.
    view::SetContentU32(c, view::content::kVRange, uint32_t(std::max(0, content_h - (h - top))));
    const int32_t n = sequence_of(c);
    // An empty or short sequence still gets a width of eight times 983040, that is 8 * 3840 ticks,
    // so there is room to draw beyond its end.
    int32_t length = sequence_ok(n) ? std::max(song::GetSequenceLength(n), 983040 * 8) : 983040 * 8;
    // The tempo editor covers the song, so its width follows the song end, measured from bar 1,
    // when that lies further out.
    if (c[hyp::kTempoEditor] && S())
        length = std::max(length, int32_t(song::HeaderU32(S(), song::hdr::kSongEnd)) - song::ev::kBar1);
    // Converts to ticks, then to pixels. The minimum length gives 8847360 / 256 = 34560 ticks, or
    // 2160 pixels at 16 ticks per pixel, from which the visible lane width is taken.
    const int32_t extent = (length + 983040) / 256 / std::max(1, score::TicksPerPixelOf(c));
    view::SetContentU32(c, view::content::kHRange, uint32_t(std::max(0, extent - (w - left))));
}

// ---- Edits --------------------------------------------------------------------------------------

struct ListImage {
    // One event with its continuation units as raw bytes, so sorting or copying it cannot separate
    // a note from its second unit. The first four bytes hold position and status in little-endian
    // order.
    struct Event {
        std::vector<uint8_t> units;
        uint32_t word() const { return platform::le32(units.data()); }
    };
    std::vector<Event> events;
    // The closing unit of the list is kept apart from the events, so sorting cannot move it away
    // from the end.
    std::array<uint8_t, 6> end{};
};

// Copies the events of a sequence out of the song for editing. Folders are refused. After a false
// answer the image may be half filled and must not be written back.
bool read_list(int32_t n, ListImage& out) {
    if (!sequence_ok(n) || song::IsSequenceFolder(n)) return false;
    Addr e = song::FirstEventOfSequence(n);
    for (; e && !song::EventListEndsAt(e);) {
        const Addr next = song::NextEvent(e);
        // A successor that does not lie further on would loop forever, and one past the song would
        // read foreign memory; either one ends the read as a failure.
        if (next <= e || !in_song(e, next - e)) return false;
        out.events.push_back({std::vector<uint8_t>(S()->ptr(e), S()->ptr(e) + (next - e))});
        e = next;
    }
    if (!e || !in_song(e, 6)) return false;
    std::memcpy(out.end.data(), S()->ptr(e), 6);
    return true;
}

bool write_list(int32_t n, ListImage& image) {
    // The sort compares bare positions and is stable, so events at the same time keep their order
    // and copies appended by a drag come after the events already there.
    std::stable_sort(image.events.begin(), image.events.end(),
                     [](const ListImage::Event& a, const ListImage::Event& b) {
                         return (a.word() & 0x7fffff00u) < (b.word() & 0x7fffff00u);
                     });
    std::vector<uint8_t> units;
    for (const auto& ev : image.events)
        units.insert(units.end(), ev.units.begin(), ev.units.end());
    // The closing unit has to follow the last event; the list walks stop on it.
    units.insert(units.end(), image.end.begin(), image.end.end());
    // The whole list is replaced in one call. Event addresses taken before it must not be used
    // afterwards.
    return song::ReplaceEventUnits(song::kTableSequences, n, units);
}

// Matching on a unit image (a copy of the song's bytes).
bool image_matches(const std::vector<uint8_t>& u, const EventDefinition& d) {
    // Works on copied bytes: byte 0 is the status, byte 4 the value, and byte 5 the number with
    // the selection in its top bit.
    if (u.size() < 6 || song::IsContinuationWord(platform::le32(u.data()))) return false;
    // The top bit is masked off, or a selected event would fail to match its own definition.
    if (!d.any_number() && (u[5] & 0x7F) != (d.number() & 0x7F)) return false;
    // With "any channel" just the kind is compared, so an event of status 0x93 matches a
    // definition of 0x90.
    if (u[0] != d.status() && !(d.any_channel() && (u[0] & 0xF0) == (d.status() & 0xF0))) return false;
    // A note needs a nonzero velocity and its second unit, 12 bytes together; a note-on of
    // velocity 0 is a note-off in MIDI.
    if ((u[0] & 0xF0) == 0x90 && ((u[4] & 0x7F) == 0 || u.size() < 12 || u[9] == 0xFE)) return false;
    return true;
}

void deselect_all(int32_t n) {
    if (sequence_ok(n)) song::DeselectAllEvents(song::FirstEventOfSequence(n));
}

// Both ends are inclusive and may come in either order. The count is that of matching events in
// the range, including those that were already selected or have just been toggled off.
int select_between(int32_t n, const EventDefinition& d, int32_t a, int32_t b, bool toggle) {
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    int count = 0;
    each_event(n, [&](Addr e) {
        const int32_t p = song::WordPosition(song::UnitWord(e));
        // The list is sorted by position, so nothing further on can lie in the range.
        if (p > hi) return false;
        if (p >= lo && EventMatchesDefinition(e, d)) {
            if (toggle)
                S()->ptr(e)[5] ^= song::ev::kSelected;
            else
                S()->ptr(e)[5] |= song::ev::kSelected;
            ++count;
        }
        return true;
    });
    return count;
}

// The event of the lane nearest to x within its beam (and 3 pixels beside it).
Addr event_at(uint8_t* c, const EventDefinition& d, int32_t x) {
    const int32_t n = sequence_of(c);
    constexpr int32_t reach = 2; // pixels beside a beam
    const int32_t width = beam_width(c, d);
    Addr best = 0;
    // Starts one above the reach, so a distance of 2 pixels still hits and 3 does not.
    int32_t best_distance = reach + 1;
    for (Addr e = FindNextMatchingEvent(song::FirstEventOfSequence(n), d, 0x7F000000); e;
         e = FindNextMatchingEvent(song::NextEvent(e), d, 0x7F000000)) {
        const int32_t ex = score::EditorClockToX(c, song::WordPosition(song::UnitWord(e)));
        // Events come in ascending position, so once a beam starts beyond the reach all later ones
        // do too.
        if (ex > x + reach) break;
        // With a beam at 10 and 4 wide, x 12 gives 0, x 14 gives 14 - 10 - 4 + 1 = 1, and x 8
        // gives 2.
        const int32_t dist = x < ex ? ex - x : (x - ex < width ? 0 : x - ex - width + 1);
        // The strict comparison lets the earliest event win when two are equally near.
        if (dist < best_distance) best_distance = dist, best = e;
    }
    return best;
}

void post(int code, int32_t n) {
    view::PostMsgToWindow(uint16_t(code), nullptr, n);
}

// Re-addresses an event image to the target definition: its status kind, the target's channel
// when given, its number unless "any".
void readdress(std::vector<uint8_t>& u, const EventDefinition& to) {
    // An event 0x93 moved to a definition of kind 0xB0 with any channel becomes 0xB3, so it keeps
    // its own channel. The selection bit in byte 5 survives the change of number. Units after the
    // first are left alone.
    const uint8_t channel = to.any_channel() ? uint8_t(u[0] & 0x0F) : uint8_t(to.channel() & 0x0F);
    u[0] = uint8_t((to.status() & 0xF0) | channel);
    if (!to.any_number()) u[5] = uint8_t((u[5] & 0x80) | (to.number() & 0x7F));
}

} // namespace

// ---- Public -------------------------------------------------------------------------------------

int HyperEditorLine(int32_t n, const EventDefinition& d, int32_t p0, int v0, int32_t p1, int v1, bool scale,
                    bool selected_only, bool create) {
    // Makes no undo step itself; HyperEditorGesture::Release does that first. The positions are in
    // the sequence's own time, and folders change nothing.
    if (!sequence_ok(n) || song::IsSequenceFolder(n)) return 0;
    // The values are swapped along with the positions, so a line drawn from right to left joins
    // the same two points.
    if (p1 < p0) std::swap(p0, p1), std::swap(v0, v1);
    auto line_at = [&](int32_t p) {
        // Both ends at one position would divide by zero below; the value at the end of the line
        // is used instead.
        if (p1 == p0) return v1;
        // The product is taken in 64 bits because a value difference times a position distance can
        // exceed 32. From 20 to 100 over 960 ticks, the event at 240 ticks gets 20 + 80 * 240 /
        // 960 = 40.
        return v0 + int(int64_t(v1 - v0) * (p - p0) / (p1 - p0));
    };
    const bool note = d.is_note();
    int changed = 0, in_range = 0;
    each_event(n, [&](Addr e) {
        const int32_t p = song::WordPosition(song::UnitWord(e));
        if (p > p1) return false;
        if (p < p0 || !EventMatchesDefinition(e, d)) return true;
        // Counted before the selection test, so unselected events in the range also hold back the
        // creation of new ones further down.
        ++in_range;
        if (selected_only && !song::UnitSelected(e)) return true;
        const int line = line_at(p);
        int v = line;
        // The line acts as a factor relative to its start: at the height of v0 it is 64 / 64, and
        // 32 above it is 96 / 64, which turns a value of 60 into 90. The lower limit of 1 keeps a
        // value from being scaled away to nothing.
        if (scale) v = std::clamp(GetEventValue(e) * (line - v0 + 64) / 64, 1, 127);
        // A velocity of 0 would turn the note-on into a note-off, so notes stay at 1 or above.
        SetEventValue(e, note ? std::max(1, v) : v);
        S()->ptr(e)[5] |= song::ev::kSelected;
        ++changed;
        return true;
    });
    // Notes are changed but not created by a line. Other events are created when the range held
    // none of this definition, or when the caller asks for it.
    if (note || (in_range && !create)) {
        if (changed) post(73, n);
        return changed;
    }
    // New events along the line on the definition's grid, a copy of its template each.
    const int32_t step = grid_ticks(int16_t(platform::le16(d.b + evdef::kGrid))) * kTick;
    // A line that touches the value 1 at either end writes an event on each grid step. Otherwise a
    // step that repeats the previous value is left out, so a flat line makes one event.
    const bool every_step = std::min(v0, v1) == 1;
    uint8_t model[6] = {};
    // The definition may leave the channel or number open; a new event needs both, so each falls
    // back to 0.
    model[0] = d.any_channel() ? uint8_t(d.status() & 0xF0) : d.status();
    model[5] = d.any_number() ? 0 : uint8_t(d.number() & 0x7F);
    int made = 0, last = -1;
    // The counter has 64 bits, so adding a step near the end of the time range cannot overflow.
    for (int64_t p = int64_t(snap(p0, step / kTick)); p <= p1 && made < kMostLineEvents; p += step) {
        // Snapping may land before the start of the line. On a grid of 240 a start at 300 ticks
        // snaps back to 240, which is skipped, and the first event falls on 480.
        if (p < p0) continue;
        const int v = std::clamp(line_at(int32_t(p)), 0, 127);
        if (v == last && !every_step) continue;
        last = v;
        model[4] = uint8_t(v);
        platform::put_le32(model, uint32_t(p) | model[0]);
        const Addr e = song::InsertEventSorted(song::kTableSequences, n, int32_t(p), model, 1, 2);
        // A failed insertion ends the line, but the events made so far stay and are counted and
        // announced.
        if (!e) break;
        S()->ptr(e)[5] |= song::ev::kSelected;
        ++made;
    }
    if (changed || made) post(73, n);
    return changed + made;
}

int HyperEditorDragSelection(int32_t n, int32_t set, int from, int to, int32_t delta, bool copy) {
    // Works on a copy of the list, so nothing in the song has changed if the function returns
    // before write_list.
    ListImage image;
    if (!read_list(n, image)) return 0;
    const EventDefinition source = HyperSetDefinitionCopy(set, from);
    // A target outside the set, or the source lane itself, makes this a plain move in time.
    const bool lanes = to != from && to >= 0 && to < HyperSetDefinitionCount(set);
    const EventDefinition target = lanes ? HyperSetDefinitionCopy(set, to) : source;
    // Notes neither leave their lanes for other data nor come into them.
    const bool readdress_ok = lanes && source.is_note() == target.is_note();
    std::vector<ListImage::Event> copies;
    int moved = 0;
    for (auto& ev : image.events) {
        if (ev.units.size() < 6 || !(ev.units[5] & song::ev::kSelected)) continue;
        ListImage::Event out = ev;
        const uint32_t w = out.word();
        // The mask drops fractions of a tick, since they would land in the status byte. It rounds
        // downward, so -300 becomes -512, and the sum is taken in 64 bits before the clamp.
        const int64_t p = int64_t(w & 0x7fffff00u) + (int64_t(delta) & ~int64_t(255));
        const int32_t position =
            int32_t(std::clamp<int64_t>(p, song::ev::kMinPosition, song::ev::kMaxPosition));
        platform::put_le32(out.units.data(), uint32_t(position) | (w & 0xFF));
        // Tested on the event before its change. Selected events of other lanes move in time with
        // the rest but keep their status and number.
        if (readdress_ok && image_matches(ev.units, source)) readdress(out.units, target);
        // An event that would end up identical is neither counted nor copied, so a copy drag back
        // to the start does not pile duplicates on the originals.
        if (out.units == ev.units) continue;
        ++moved;
        if (copy) {
            // After a copy drag the originals are deselected and the copies stay selected, ready
            // for another drag.
            ev.units[5] &= 0x7F;
            copies.push_back(std::move(out));
        } else {
            ev = std::move(out);
        }
    }
    // Leaves before the undo step, so a drag without effect adds none.
    if (!moved) return 0;
    // The copies were kept aside until now because appending to the vector during the loop over it
    // would invalidate the loop's iterators.
    for (auto& e : copies)
        image.events.push_back(std::move(e));
    view::SetPendingUndoText(copy ? "Copy and Drag" : "Drag");
    // An answer of 1 means that the edit must not go ahead; the song is still untouched here.
    if (view::MakeUndoStep(view::kUndoAudioSequence, n) == 1) return 0;
    if (!write_list(n, image)) return 0;
    post(564, n);
    return moved;
}

void BuildHyperEditorWindowDesc() {
    for (int id : {kHyperEditorTemplateId, kTempoGraphicTemplateId}) {
        uint8_t* t = view::TemplateOfId(id);
        if (!t) continue;
        view::SetContentU16(t, view::content::kType,
                            id == kHyperEditorTemplateId ? kHyperEditorWindowType : kTempoGraphicWindowType);
        t[hyp::kHZoom] = kTemplateHZoom;
        // A negative number means that the window has no set of its own, and HyperEditorSet then
        // looks at the sequence.
        view::SetContentU16(t, hyp::kSet, uint16_t(int16_t(-1)));
        t[hyp::kLaneSize] = uint8_t(kDefaultLaneSize);
        t[hyp::kTempoEditor] = id == kTempoGraphicTemplateId ? 1 : 0;
        t[hyp::kShowGrid] = 1;
        t[hyp::kTool] = kHyperToolPointer;
        t[view::content::kLinks] = link::kCatch | link::kContentCatch;
        view::SetContentU16(t, hyp::kPanelWidth, kHyperPanelWidth);
        view::SetContentU16(t, hyp::kNameWidth, kHyperNameWidth);
        view::SetContentU16(t, hyp::kHeaderHeight, kHyperRulerHeight);
        view::SetContentU32(t, view::content::kProcedure,
                            view::ContentRef(reinterpret_cast<const void*>(&HyperEditorWindowHandler)));
    }
}

// Covers both window types, since the tempo graphic runs through the same handler and commands.
bool IsHyperEditorContent(const uint8_t* c) {
    return c && (view::ContentType(c) == kHyperEditorWindowType ||
                 view::ContentType(c) == kTempoGraphicWindowType);
}

// Tries the window's own set, then the one of the sequence, then creates the default sets and
// takes the first. The last way also assigns that set to the sequence, so a mere query can write
// to the song. The answer is -1 without a song or any set.
int32_t HyperEditorSet(uint8_t* c) {
    if (!c || !S()) return -1;
    const int32_t own = view::ContentI16(c, hyp::kSet);
    // The number is checked against the existing sets, so a window whose set was deleted falls
    // through to the sequence's choice.
    if (own >= 0 && HyperSetAddr(own)) return own;
    const int32_t n = sequence_of(c);
    if (int32_t s = SequenceHyperSet(n); s >= 0) return s;
    EnsureDefaultHyperSets();
    const std::vector<int32_t> sets = HyperSetNumbers();
    if (sets.empty()) return -1;
    if (sequence_ok(n)) SetSequenceHyperSet(n, sets[0]);
    return sets[0];
}

int32_t HyperLaneHeightOf(const uint8_t* c) {
    return HyperLaneHeight(c ? c[hyp::kLaneSize] : kDefaultLaneSize);
}

// With a header of 20, lanes of height 40 and a scroll of 30, lane 2 starts at 20 + 2 * 42 - 30 =
// 74. Scrolled lanes get tops under the ruler or negative ones.
int32_t HyperLaneTop(const uint8_t* c, int lane) {
    return int32_t(view::ContentU16(c, hyp::kHeaderHeight)) + lane * (HyperLaneHeightOf(c) + 2) -
           int32_t(view::ContentU32(c, view::content::kVPosition));
}

int32_t HyperLanesLeft(const uint8_t* c) {
    return view::ContentI16(c, hyp::kPanelWidth) + view::ContentI16(c, hyp::kNameWidth);
}

// Inverse of HyperLaneTop. The result equals the number of lanes for the new-definition row and
// all the space below it, so callers must test against the count before using it as an index. It
// does not exclude the ruler when scrolled; click sorts that out first.
int HyperLaneAtY(const uint8_t* c, int32_t y) {
    const int32_t from = y - HyperLaneTop(c, 0);
    if (from < 0) return -1;
    const int lane = from / (HyperLaneHeightOf(c) + 2);
    const int count = lane_count(const_cast<uint8_t*>(c));
    return std::min(lane, count);
}

// Runs the real drawing code, so the count agrees with what is on screen, but it also paints into
// the current port.
int HyperEditorBeamCount(uint8_t* c, int lane) {
    const int32_t set = HyperEditorSet(c);
    if (lane < 0 || lane >= HyperSetDefinitionCount(set)) return 0;
    int count = 0;
    draw_beams(c, HyperSetDefinitionCopy(set, lane), 0, HyperLaneHeightOf(c), HyperLanesLeft(c), width_of(c),
               &count);
    return count;
}

void HyperEditorNameClick(uint8_t* c, int lane, int32_t x, int modifiers, int) {
    const int32_t set = HyperEditorSet(c);
    const int count = HyperSetDefinitionCount(set);
    if (lane < 0) return;
    if (lane >= count) {
        // The new-definition row.
        HyperEditorCommand(c, kHyperCreateDefinition);
        return;
    }
    // The strip of the hihat box at the right end of the name column has its own click and leaves
    // the selection as it is.
    if (x >= HyperLanesLeft(c) - kHihatBoxWidth - 1) {
        HyperEditorToggleHihat(c, lane);
        return;
    }
    const bool shift = modifiers & kModShiftKey;
    for (int i = 0; i < count; ++i) {
        uint8_t* d = HyperSetDefinition(set, i);
        // Shift toggles the clicked definition and leaves the others; without Shift it becomes the
        // sole one selected.
        if (i == lane)
            d[evdef::kSelected] = shift ? uint8_t(!d[evdef::kSelected]) : 1;
        else if (!shift)
            d[evdef::kSelected] = 0;
    }
    // The definition's events are selected (between the locators while the cycle is on).
    const int32_t n = sequence_of(c);
    if (!shift) deselect_all(n);
    int32_t from = 0, to = 0x7F000000;
    if (S() && S()->data()[midi::transporthdr::kCycleOn]) {
        // The locators are stored in song time and have to be brought into the time of the
        // sequence before comparing.
        from = int32_t(song::HeaderU32(S(), song::hdr::kLeftLocator)) - sequence_offset(n);
        to = int32_t(song::HeaderU32(S(), song::hdr::kRightLocator)) - sequence_offset(n);
    }
    select_between(n, HyperSetDefinitionCopy(set, lane), from, to, false);
    post(527, n);
    post(563, n);
    invalidate(c);
}

bool HyperEditorToggleHihat(uint8_t* c, int lane) {
    const int32_t set = HyperEditorSet(c);
    uint8_t* d = HyperSetDefinition(set, lane);
    if (!d) return false;
    // Asks before switching the hihat on for a definition with an open number, marked by the top
    // bit and hence negative as int8_t. An answer other than 2 leaves the definition unchanged,
    // and switching off does not ask.
    if (!d[evdef::kHihat] && int8_t(d[evdef::kNumber]) < 0 && app::ShowAlert(2, kAlertHihatAny) != 2)
        return false;
    d = HyperSetDefinition(set, lane);
    d[evdef::kHihat] = uint8_t(!d[evdef::kHihat]);
    invalidate(c);
    return true;
}

// Applies one value to all selected definitions and returns how many took it. Values are limited
// here, so callers may pass the raw result of a step.
int HyperEditorSetParameter(uint8_t* c, size_t field, int32_t value) {
    const int32_t set = HyperEditorSet(c), n = sequence_of(c);
    int changed = 0;
    for (int i = 0, count = HyperSetDefinitionCount(set); i < count; ++i) {
        uint8_t* d = HyperSetDefinition(set, i);
        if (!d[evdef::kSelected]) continue;
        switch (field) {
        case evdef::kGrid:
        case evdef::kDelay: {
            const int16_t old = int16_t(platform::le16(d + field));
            const int16_t v = int16_t(std::clamp<int32_t>(value, field == evdef::kGrid ? -40 : -9999,
                                                          field == evdef::kGrid ? 40 : 9999));
            platform::put_le16(d + field, uint16_t(v));
            // A change from 10 to 25 shifts the definition's events by 15 * 256 units. The
            // difference is applied, not the new delay, because the events already carry the old
            // one.
            if (field == evdef::kDelay && v != old) {
                // The definition's events move by the change.
                const EventDefinition def = HyperSetDefinitionCopy(set, i);
                // The selection serves as the mark for the events to move, so afterwards the
                // definition's events are what is selected in the sequence.
                deselect_all(n);
                if (select_between(n, def, 0, 0x7F000000, false)) {
                    ListImage image;
                    if (read_list(n, image)) {
                        for (auto& ev : image.events) {
                            if (!(ev.units[5] & song::ev::kSelected)) continue;
                            const uint32_t w = ev.word();
                            const int64_t p = int64_t(w & 0x7fffff00u) + int64_t(v - old) * kTick;
                            platform::put_le32(ev.units.data(),
                                               uint32_t(std::clamp<int64_t>(p, song::ev::kMinPosition,
                                                                            song::ev::kMaxPosition)) |
                                                   (w & 0xFF));
                        }
                        write_list(n, image);
                        post(564, n);
                    }
                }
                // The list was rewritten meanwhile, so the pointer into the set is fetched again
                // before the loop uses it further.
                d = HyperSetDefinition(set, i);
            }
            break;
        }
        case evdef::kPenWidth:
        case evdef::kStyle:
            // Style has three bits, two for the shape and one for the highlight, hence the limit
            // of 7. Pen width ends at 16, the whole-note mode of draw_beams.
            d[field] = uint8_t(std::clamp(value, 0, field == evdef::kStyle ? 7 : 16));
            break;
        case evdef::kLength:
            platform::put_le32(d + field, uint32_t(std::max(1, value)) << 8);
            break;
        case evdef::kStatus:
            // The low half of the status is the channel, which a change of kind has to keep.
            d[evdef::kStatus] = uint8_t((value & 0xF0) | (d[evdef::kStatus] & 0x0F));
            break;
        case evdef::kChannel:
            // 0x80 marks an open channel. A given channel is also written into the low half of the
            // status, so that the two places agree.
            d[evdef::kChannel] = value < 0 ? 0x80 : uint8_t(value & 0x0F);
            if (value >= 0) d[evdef::kStatus] = uint8_t((d[evdef::kStatus] & 0xF0) | (value & 0x0F));
            break;
        case evdef::kNumber: {
            d[evdef::kNumber] = value < 0 ? 0x80 : uint8_t(value & 0x7F);
            EventDefinition def = HyperSetDefinitionCopy(set, i);
            // The name follows the new number. It is built on a copy and just the name bytes are
            // copied back into the set.
            def.set_name(AutomaticDefinitionName(def, -1));
            std::memcpy(d + evdef::kName, def.b + evdef::kName, evdef::kNameSize);
            break;
        }
        default:
            // Leaves the switch and goes on with the next definition, so an unknown field is not
            // counted as a change.
            continue;
        }
        ++changed;
    }
    if (changed) {
        post(528, n);
        invalidate(c);
    }
    return changed;
}

// ---- Gesture ------------------------------------------------------------------------------------

bool HyperEditorGesture::Press(uint8_t* c, int32_t x, int32_t y, int modifiers, int tool,
                               bool second_button) {
    // Press records the state that Move, HelpText and Release work on, so it comes first. True
    // means that the gesture goes on until the button is released; false means it is finished or
    // has nothing to act on.
    c_ = c;
    sequence_ = sequence_of(c);
    set_ = HyperEditorSet(c);
    lane_ = HyperLaneAtY(c, y);
    tool_ = tool;
    modifiers_ = modifiers;
    second_ = second_button;
    press_x_ = x_ = x, press_y_ = y_ = y;
    moved_ = false;
    // The row for a new definition has an index equal to the count and is turned away here.
    if (!sequence_ok(sequence_) || lane_ < 0 || lane_ >= HyperSetDefinitionCount(set_)) return false;
    const EventDefinition d = HyperSetDefinitionCopy(set_, lane_);
    // A line may start anywhere in the lane, so no event is looked up.
    if (tool_ == kHyperToolLine) return true;
    const Addr hit = event_at(c, d, x);
    on_event_ = hit != 0;
    // The eraser does its work on the press and reports false, so there is no drag and no Release.
    if (tool_ == kHyperToolEraser) {
        if (hit) {
            view::SetPendingUndoText("Delete Events");
            if (view::MakeUndoStep(view::kUndoSequence, sequence_) == 1) return false;
            // Deletion takes two steps, marking the event and then compacting the list. After
            // compaction the address in hit must not be used.
            song::MarkEventDeleted(hit);
            song::CompactEventList(song::kTableSequences, sequence_, false);
            post(72, sequence_);
        }
        return false;
    }
    if (hit) {
        const bool shift = modifiers & kModShiftKey;
        if (shift) {
            song::ToggleEventSelection(hit);
        } else if (!song::UnitSelected(hit)) {
            // Pressing an unselected event makes it the sole selection. Pressing a selected one
            // leaves the selection alone, so the whole group can be dragged.
            deselect_all(sequence_);
            S()->ptr(hit)[5] |= song::ev::kSelected;
        }
        post(563, sequence_);
    }
    return true;
}

void HyperEditorGesture::Move(int32_t x, int32_t y) {
    x_ = x, y_ = y;
    // Up to 2 pixels count as a shaky click. Once set, the flag stays set, so a drag that returns
    // to its start is still a drag.
    if (std::abs(x - press_x_) > 2 || std::abs(y - press_y_) > 2) moved_ = true;
}

const char* HyperEditorGesture::HelpText() const {
    if (tool_ != kHyperToolLine) return "";
    // Shift and Ctrl both restrict the line to selected events; Release draws the further
    // distinction that Ctrl may also create new ones.
    const bool selected = modifiers_ & (kModShiftKey | kModCtrlKey);
    if (second_ && selected) return "Scale & Sel.";
    if (second_) return "Scale";
    if (selected) return "Selected";
    return moved_ ? "End Line    " : "Start Line";
}

int HyperEditorGesture::Release() {
    if (!c_ || set_ < 0 || lane_ < 0) return 0;
    const EventDefinition d = HyperSetDefinitionCopy(set_, lane_);
    // Positions before bar 1 are raised to it, and the low byte is cleared to give whole ticks.
    const int32_t p0 = std::max(song::ev::kBar1, score::EditorXToClock(c_, press_x_)) & ~(kTick - 1);
    const int32_t p1 = std::max(song::ev::kBar1, score::EditorXToClock(c_, x_)) & ~(kTick - 1);
    const int32_t lh = HyperLaneHeightOf(c_);
    if (tool_ == kHyperToolLine) {
        // The beams start one pixel below the lane's top, as draw_lane passes it, so the mouse
        // height is measured from there.
        const int32_t top = HyperLaneTop(c_, lane_) + 1;
        const int v0 = LaneValueAtY(false, press_y_ - top, lh), v1 = LaneValueAtY(false, y_ - top, lh);
        view::SetPendingUndoText("Line");
        if (view::MakeUndoStep(view::kUndoSequence, sequence_) == 1) return 0;
        // The second button scales, Shift or Ctrl limits the line to selected events, and Ctrl
        // also lets it create events where others exist.
        return HyperEditorLine(sequence_, d, p0, v0, p1, v1, second_,
                               modifiers_ & (kModShiftKey | kModCtrlKey), modifiers_ & kModCtrlKey);
    }
    if (on_event_ && moved_) {
        const int32_t grid = grid_ticks(window_grid(c_, d));
        // Both ends are snapped before subtracting, so the drag covers whole grid steps and events
        // keep their distance from the grid. On 240, a drag from 250 to 700 ticks gives 720 - 240
        // = 480, and an event at 250 lands on 730.
        const int32_t delta = (snap(p1, grid) - snap(p0, grid));
        int to = HyperLaneAtY(c_, y_);
        // Letting go outside the lanes keeps the events in their own lane and moves them in time.
        if (to < 0 || to >= HyperSetDefinitionCount(set_)) to = lane_;
        return HyperEditorDragSelection(sequence_, set_, lane_, to, delta, modifiers_ & kModCtrlKey);
    }
    // A click without movement has already changed the selection in Press.
    if (on_event_) return 1;
    // A rubber band (or a click on empty space): the lane's events between the two positions.
    const bool shift = modifiers_ & kModShiftKey;
    // A plain click on empty space clears the selection; with Shift the existing one stays and a
    // rubber band toggles the events inside it.
    if (!shift) deselect_all(sequence_);
    const int selected = moved_ ? select_between(sequence_, d, p0, p1, shift) : 0;
    post(563, sequence_);
    return selected;
}

void HyperEditorLaneClick(uint8_t* c, int32_t x, int32_t y, int modifiers) {
    // Read once at the press, because the second button decides between drawing and scaling for
    // the whole gesture.
    const bool second = app::PollMouseState() & app::kMouseRight;
    HyperEditorGesture g;
    if (!g.Press(c, x, y, modifiers, c[hyp::kTool], second)) {
        invalidate(c);
        return;
    }
    // The loop runs inside the click handler until both buttons are up. Capture keeps the mouse
    // reports coming when the pointer leaves the window, and pending events are processed so that
    // the mouse point advances.
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & (app::kMouseLeft | app::kMouseRight)) {
        const gui::Point at = app::Mouse().lastMousePoint;
        g.Move(at.x, at.y);
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    // The edit is made after the mouse has been released, once the last position is known.
    g.Release();
    invalidate(c);
}

// ---- Commands -----------------------------------------------------------------------------------

namespace {

// Shared by all hyper editor windows and separate from the Clipboard for events. It holds whole
// definitions back to back, so its size is a multiple of kEventDefinitionSize.
std::vector<uint8_t>& definition_clipboard() {
    static std::vector<uint8_t> clip;
    return clip;
}

// Reads the number from the launch event that starts this sequence in its parent, and answers -1
// when there is none. The 18 bytes checked cover the 16-bit field at offset 16.
int32_t object_of(int32_t n) {
    const Addr launch = sequence_ok(n) ? song::FindLaunchOfSequenceInParent(n) : 0;
    if (!in_song(launch, 18)) return -1;
    return platform::le16(S()->ptr(launch + 16)) & 0x7ffc;
}

// Stores the set in the window and in the sequence, so that both agree, and takes over the set's
// lane size. A negative number from a failed creation leaves the present set in place.
void take_set(uint8_t* c, int32_t set) {
    if (set < 0) return;
    view::SetContentU16(c, hyp::kSet, uint16_t(set));
    SetSequenceHyperSet(sequence_of(c), set);
    c[hyp::kLaneSize] = uint8_t(HyperSetLaneSize(set));
    post(67, sequence_of(c));
    invalidate(c);
}

// Nonzero tells the caller to give up before it changes the set.
int set_undo(int32_t set) {
    view::SetPendingUndoText("Hyper Set");
    return view::MakeUndoWithArg(view::kUndoEditorData, -1, set) == 1 ? 1 : 0;
}

int32_t set_for_events(int32_t n) {
    std::vector<EventDefinition> defs;
    const int32_t object = object_of(n);
    each_event(n, [&](Addr e) {
        const uint8_t s = song::UnitStatus(e);
        // Just the channel messages, 0x80 to 0xEF, can become lanes; 0xF0 and above carry no
        // channel.
        if (s < 0x80 || s >= 0xF0) return true;
        // An event covered by a definition already gathered adds none, so a run of equal
        // controllers yields a single lane.
        for (const EventDefinition& d : defs)
            if (EventMatchesDefinition(e, d)) return true;
        if (defs.size() >= size_t(kMostDefinitions)) return false;
        EventDefinition d = DefinitionForEvent(e, object);
        // A note adds a definition made with number -1 for its channel, in place of the one
        // derived from the event itself.
        if (d.is_note()) d = MakeEventDefinition(0x90, -1, d.channel(), 0xC0, " All Velocities");
        defs.push_back(d);
        return true;
    });
    return CreateHyperSet(kMidiControlsName, defs, kDefaultLaneSize);
}

} // namespace

int HyperEditorAutoDefine(uint8_t* c, Addr e) {
    const int32_t set = HyperEditorSet(c);
    if (set < 0 || !in_song(e, 6)) return -1;
    const int lane = FindDefinitionForEvent(set, e);
    // Without the automatic switch the answer is the -1 of the search. An event that already has a
    // lane returned its index whatever the switch says.
    if (lane >= 0 || !(HyperSetFlags(set) & kSetAutoDefine)) return lane;
    const uint8_t s = song::UnitStatus(e);
    if (s < 0x80 || s >= 0xF0) return -1;
    // After the last definition of the same kind, else at the end.
    int at = HyperSetDefinitionCount(set);
    // The loop keeps overwriting the position, so the last match wins. With lanes of kind 0xB0,
    // 0xB0 and 0xE0, an event 0xB2 gets index 2, in front of the 0xE0 lane.
    for (int i = 0; i < HyperSetDefinitionCount(set); ++i)
        if ((HyperSetDefinitionCopy(set, i).status() & 0xF0) == (s & 0xF0)) at = i + 1;
    EventDefinition d = DefinitionForEvent(e, object_of(sequence_of(c)));
    d.b[evdef::kSelected] = 1;
    // The new definition arrives selected, so the others are cleared first and the parameter box
    // shows the new one.
    for (int i = 0; i < HyperSetDefinitionCount(set); ++i)
        HyperSetDefinition(set, i)[evdef::kSelected] = 0;
    if (!InsertEventDefinition(set, at, d)) return -1;
    post(67, sequence_of(c));
    invalidate(c);
    return at;
}

// The first switch holds the commands that work without a valid set, since they create or change
// it; those after it need an existing one. The return value is 0 when nothing was done, otherwise
// 1 or a number of definitions.
int HyperEditorCommand(uint8_t* c, int command) {
    if (!c || !S()) return 0;
    const int32_t n = sequence_of(c);
    int32_t set = HyperEditorSet(c);
    switch (command) {
    case kHyperCreateSet:
        take_set(c, CreateDefaultHyperSet());
        return 1;
    case kHyperCreateGmDrumSet:
        take_set(c, CreateGmDrumSet());
        return 1;
    case kHyperCreateSetForEvents:
        take_set(c, set_for_events(n));
        return 1;
    case kHyperClearSet:
        // The undo step comes before the deletion, as it has to keep the set while it still
        // exists.
        if (set >= 0 && set_undo(set)) return 0;
        if (set >= 0) DeleteHyperSet(set);
        take_set(c, CreateDefaultHyperSet());
        return 1;
    case kHyperNextSet: {
        const std::vector<int32_t> sets = HyperSetNumbers();
        if (sets.empty()) return 0;
        auto it = std::find(sets.begin(), sets.end(), set);
        // From the last set, or from one not in the list, the command goes round to the first.
        take_set(c, it == sets.end() || it + 1 == sets.end() ? sets[0] : *(it + 1));
        return 1;
    }
    default:
        break;
    }
    if (!HyperSetAddrOrAlert(set)) return 0;
    int result = 0;
    switch (command) {
    case kHyperCreateDefinition:
        if (set_undo(set)) return 0;
        result = CreateEventDefinition(set) >= 0;
        break;
    case kHyperDeleteDefinition:
        if (set_undo(set)) return 0;
        result = DeleteSelectedEventDefinitions(set);
        break;
    case kHyperMultiCreate: {
        const int answer =
            app::ShowAlert(1, "[1][Create Event Definitions|for selected or all events|of current sequence?]"
                              "[Cancel|Selected|All]");
        // The answers count from 1 in button order, so 2 is Selected and 3 is All.
        if (answer < 2) return 0;
        if (set_undo(set)) return 0;
        const bool all = answer == 3;
        const uint8_t flags = HyperSetFlags(set);
        // HyperEditorAutoDefine creates nothing while this flag is off, so it is switched on for
        // the loop and the old flags are put back afterwards.
        SetHyperSetFlags(set, uint8_t(flags | kSetAutoDefine));
        int seen = 0;
        std::vector<int32_t> positions;
        each_event(n, [&](Addr e) {
            const uint8_t s = song::UnitStatus(e);
            if (all && ((s & 0xF0) == 0xA0 || s >= 0xF0)) return true;
            if (!all && !song::UnitSelected(e)) return true;
            // Offsets from the start of the list are kept instead of addresses, so they still hold
            // if inserting a definition moves the list. The loop below adds them to the current
            // start.
            positions.push_back(int32_t(e - song::FirstEventOfSequence(n)));
            // At most 30 events are gathered, even for a longer list.
            return ++seen < 30;
        });
        for (int32_t offset : positions) {
            const Addr e = song::FirstEventOfSequence(n) + Addr(offset);
            // Events that a definition made earlier in this loop already covers are passed over,
            // so the result counts new definitions.
            if (FindDefinitionForEvent(set, e) < 0 && HyperEditorAutoDefine(c, e) >= 0) ++result;
        }
        SetHyperSetFlags(set, flags);
        break;
    }
    case kHyperCopyDefinition: {
        std::vector<uint8_t>& clip = definition_clipboard();
        clip.clear();
        for (int i = 0; i < HyperSetDefinitionCount(set); ++i)
            if (const uint8_t* d = HyperSetDefinition(set, i); d[evdef::kSelected])
                clip.insert(clip.end(), d, d + kEventDefinitionSize);
        result = int(clip.size() / kEventDefinitionSize);
        break;
    }
    case kHyperPasteDefinition: {
        const std::vector<uint8_t> clip = definition_clipboard();
        if (clip.empty() || set_undo(set)) return 0;
        int at = HyperSetDefinitionCount(set);
        // Pasted after the last selected definition, or at the end when none is selected.
        for (int i = 0; i < HyperSetDefinitionCount(set); ++i)
            if (HyperSetDefinition(set, i)[evdef::kSelected]) at = i + 1;
        for (size_t k = 0; k + kEventDefinitionSize <= clip.size(); k += kEventDefinitionSize) {
            EventDefinition d;
            std::memcpy(d.b, clip.data() + k, kEventDefinitionSize);
            // The index advances with each insertion, which keeps the copied order; a refused
            // insertion ends the paste with what was inserted so far.
            if (!InsertEventDefinition(set, at++, d)) break;
            ++result;
        }
        break;
    }
    case kHyperSelectAllDefinitions:
        for (int i = 0; i < HyperSetDefinitionCount(set); ++i)
            HyperSetDefinition(set, i)[evdef::kSelected] = 1;
        result = HyperSetDefinitionCount(set);
        break;
    case kHyperAutoDefine:
        SetHyperSetFlags(set, uint8_t(HyperSetFlags(set) ^ kSetAutoDefine));
        result = 1;
        break;
    case kHyperFixValue:
        SetHyperSetFlags(set, uint8_t(HyperSetFlags(set) ^ kSetFixValue));
        result = 1;
        break;
    default:
        break;
    }
    post(67, n);
    post(527, n);
    invalidate(c);
    return result;
}

// ---- Window -------------------------------------------------------------------------------------

namespace {

void panel_click(uint8_t* c, int32_t x, int32_t y, int modifiers) {
    const int32_t width = view::ContentI16(c, hyp::kPanelWidth);
    const int32_t set = HyperEditorSet(c);
    if (y < kSwitchTop) {
        HyperEditorCommand(c, kHyperNextSet);
    } else if (y < kSwitchTop + 2 * (kRow + 1)) {
        // Each switch row is 17 pixels high, so y 22 to 38 hits the first and 39 to 55 the second.
        HyperEditorCommand(c, (y - kSwitchTop) / (kRow + 1) == 0 ? kHyperAutoDefine : kHyperFixValue);
    } else if (y >= kToolTop && y < kToolTop + kRow) {
        // The clamp gives the margins to the outer tools. In a panel 104 wide a button measures
        // 32, and x 70 gives 66 / 32 = 2, the eraser.
        const size_t i = size_t(std::clamp<int32_t>((x - 4) / std::max(1, (width - 8) / 3), 0, 2));
        c[hyp::kTool] = kPanelTools[i];
    } else if (y >= kParamTop && set >= 0) {
        const size_t row = size_t((y - kParamTop) / kRow);
        const int lane = first_selected(set);
        if (row >= std::size(kParams) || lane < 0) return;
        // The left half steps down, the right half up; Shift steps by ten.
        const int step = (x < width / 2 ? -1 : 1) * ((modifiers & kModShiftKey) ? 10 : 1);
        const EventDefinition d = HyperSetDefinitionCopy(set, lane);
        const size_t f = kParams[row].field;
        int32_t value = 0;
        switch (f) {
        case evdef::kGrid:
        case evdef::kDelay:
            value = int16_t(platform::le16(d.b + f)) + step;
            break;
        case evdef::kLength:
            // A length step is 60 ticks, or 600 with Shift. A result below 1 is raised to 1 by
            // HyperEditorSetParameter.
            value = int32_t(platform::le32(d.b + f) >> 8) + step * 60;
            break;
        case evdef::kStatus:
            // One step is the next message kind, 0x10 apart, from 0x80 to 0xE0.
            value = std::clamp((d.status() & 0xF0) + step * 16, 0x80, 0xE0);
            break;
        case evdef::kChannel:
            value =
                d.any_channel() ? (step > 0 ? 0 : -1) : (d.channel() + step > 15 ? 15 : d.channel() + step);
            break;
        case evdef::kNumber:
            value = d.any_number() ? (step > 0 ? 0 : -1) : std::min(127, d.number() + step);
            break;
        default:
            value = d.b[f] + step;
            break;
        }
        // The value comes from the first selected definition but goes to all selected ones, so
        // differing values become equal.
        HyperEditorSetParameter(c, f, value);
    }
    invalidate(c);
}

void click(uint8_t* c, int32_t x, int32_t y) {
    const int modifiers = EffectiveModifiers(app::MainLoop().modifierState);
    const int clicks = std::max<int>(1, app::Mouse().clickKind);
    const int32_t panel = view::ContentI16(c, hyp::kPanelWidth);
    const int32_t top = view::ContentU16(c, hyp::kHeaderHeight), left = HyperLanesLeft(c);
    // The panel runs the full height, beside the ruler as well, so it is tested before the ruler.
    if (x < panel) {
        panel_click(c, x, y, modifiers);
        return;
    }
    if (y < top) {
        RulerPass ruler;
        ruler.content = c;
        ruler.offset = sequence_offset(sequence_of(c));
        ruler.sequence = sequence_of(c);
        // A click above the name column is treated as one at the left edge of the lanes, where the
        // ruler scale begins.
        RulerClick(c, ruler, std::max(x, left), y, 0, top, modifiers);
        invalidate(c);
        return;
    }
    // Below the ruler it is certain that the lane found is one the user can see, not one scrolled
    // under the ruler.
    const int lane = HyperLaneAtY(c, y);
    if (x < left) {
        HyperEditorNameClick(c, lane, x, modifiers, clicks);
        return;
    }
    HyperEditorLaneClick(c, x, y, modifiers);
}

void retitle(uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record)
        view::SetWindowTitleText(w->record, view::WindowTitleOfContent(c));
}

// Goes through the delivered messages up to the one with code 0 and gathers the need to repaint,
// so several messages cause one invalidation.
void deliver(uint8_t* c) {
    const int32_t subject = sequence_of(c);
    bool redraw = false;
    for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m) {
        // Messages of another song do not concern this window.
        if (m->song != S()) continue;
        uint16_t code = uint16_t(m->code & ~kHeldMessage);
        // A subject of 0 or less addresses all windows; otherwise it has to be the sequence shown
        // here.
        const bool own = m->subject <= 0 || m->subject == subject;
        // The 0x100 bit is removed just for the codes listed. It cannot be masked off in general,
        // because a code such as 822 contains that bit itself.
        if (code & 0x100) {
            switch (code & ~0x100) {
            case 67:
            case 72:
            case 73:
            case 517:
            case 527:
            case 528:
            case 563:
            case 564:
                code = uint16_t(code & ~0x100);
                break;
            default:
                break;
            }
        }
        switch (code) {
        case 72:
        case 73:
        case 563:
        case 564:
        case 569:
        case 692: {
            const int32_t n = GetLinkedContentSequence(c, m);
            // A linked window follows to the other sequence if it exists and is no folder. When it
            // does not change over, the message still repaints the window if it concerns the
            // present sequence.
            if (n > 0 && n != subject && sequence_ok(n) && !song::IsSequenceFolder(n)) {
                view::SetContentU16(c, view::content::kSubject, uint16_t(n));
                // The window's own set is dropped, so that HyperEditorSet picks the one belonging
                // to the new sequence.
                view::SetContentU16(c, hyp::kSet, uint16_t(int16_t(-1)));
                retitle(c);
                redraw = true;
            } else if (own) {
                redraw = true;
            }
            break;
        }
        case 567:
            retitle(c);
            break;
        case 67:
        case 517:
        case 526:
        case 527:
        case 528:
        case 560:
        case 566:
        case 656:
        case 822:
        case 1027:
        case 1032:
        case 1034:
        case 1035:
        case 1045:
        case 1047:
        case 1048:
        case 1049:
        case 1053:
            redraw = true;
            break;
        case 1046:
            // Playback moves the line alone, without repainting the lanes.
            MoveSongPositionLine(c, position_line_area(c), HyperEditorSet(c) < 0 ? -1 : position_line_x(c));
            break;
        default:
            break;
        }
    }
    if (redraw) invalidate(c);
}

// With one of these bits set, an item function answers a question about its menu entry and must
// change nothing. The low byte carries the command.
constexpr int kAskEnabled = 0x100, kAskChecked = 0x200;

// Prefers the current content and falls back to the active window, and answers null when neither
// is a hyper editor; the menu functions have to allow for that.
uint8_t* command_content() {
    uint8_t* c = view::CurrentContent();
    if (IsHyperEditorContent(c)) return c;
    if (view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
        w && IsHyperEditorContent(w->content()))
        return w->content();
    return nullptr;
}

int16_t hyper_item(int16_t a) {
    uint8_t* c = command_content();
    const int command = a & 0xFF;
    if (a & kAskChecked) {
        const int32_t set = c ? HyperEditorSet(c) : -1;
        if (command == kHyperAutoDefine) return set >= 0 && (HyperSetFlags(set) & kSetAutoDefine);
        if (command == kHyperFixValue) return set >= 0 && (HyperSetFlags(set) & kSetFixValue);
        return 0;
    }
    if (a & kAskEnabled) {
        if (!c) return 0;
        // Paste stays disabled until a definition has been copied.
        if (command == kHyperPasteDefinition) return !definition_clipboard().empty();
        return 1;
    }
    return int16_t(HyperEditorCommand(c, command));
}

int16_t edit_item(int16_t a) {
    return int16_t(view::EditMenuCommand(a));
}

int16_t clear_item(int16_t a) {
    uint8_t* c = command_content();
    if (a & kAskChecked) return 0;
    // On a folder the window shows the notes of its sequences: Clear takes theirs, not its regions.
    if (c && song::IsSequenceFolder(view::ContentSubject(c))) {
        if (a & kAskEnabled) return 1;
        ClearSelectionInFolderEditor(c);
        return 0;
    }
    const int32_t n = c ? sequence_of(c) : 0;
    // Enabled just while something in the sequence is selected, so the entry is greyed for an
    // empty selection.
    if (a & kAskEnabled)
        return c && sequence_ok(n) && song::CountSelectedEvents(song::kTableSequences, n) > 0;
    if (c) EditDeleteEvents(n, 0);
    return 0;
}

int16_t select_all_item(int16_t a) {
    uint8_t* c = command_content();
    // The mask covers both question bits; asked about a check mark, the item answers 0.
    if (a & 0x300) return (a & kAskEnabled) && c ? 1 : 0;
    if (!c) return 0;
    const int32_t set = HyperEditorSet(c), n = sequence_of(c);
    // Selects what the lanes show. Events without a definition in the set are neither selected nor
    // deselected.
    for (int i = 0; i < HyperSetDefinitionCount(set); ++i)
        select_between(n, HyperSetDefinitionCopy(set, i), 0, 0x7F000000, false);
    post(563, n);
    invalidate(c);
    return 0;
}

int16_t lane_size_item(int16_t a) {
    uint8_t* c = command_content();
    if (a & 0x300) return (a & kAskEnabled) && c ? 1 : 0;
    if (!c) return 0;
    const int step = (a & 0xFF) == 1 ? 1 : -1;
    c[hyp::kLaneSize] = uint8_t(std::clamp(c[hyp::kLaneSize] + step, 0, 39));
    // The size is stored in the set as well as in the window, so take_set finds it again when the
    // set is chosen later.
    SetHyperSetLaneSize(HyperEditorSet(c), c[hyp::kLaneSize]);
    invalidate(c);
    return 0;
}

int16_t grid_item(int16_t a) {
    uint8_t* c = command_content();
    if (a & kAskChecked) return c && c[hyp::kShowGrid];
    if (a & kAskEnabled) return c ? 1 : 0;
    if (c) c[hyp::kShowGrid] = uint8_t(!c[hyp::kShowGrid]);
    invalidate(c);
    return 0;
}

using app::kMenuAsksChecked;
using app::kMenuAsksEnabled;
using app::MenuItem;
#include "app/menu_list_macros.h"
// Lets the menu ask hyper_item whether the entry is enabled; the command itself travels in the low
// byte.
#define CMD(title, command) ITEM(title, hyper_item, (command) | kMenuAsksEnabled)
#define CHECK kMenuAsksChecked | kMenuAsksEnabled

MenuItem g_edit[] = {
    ITEM(" Undo|^Z|Undoes the last action", edit_item, 0x0100),
    ITEM("&Redo|^Y", edit_item, 0x0106),
    ITEM("Undo History...", edit_item, 0x0107),
    SEP,
    ITEM(" Cut|^X|Cuts the selection and moves it on the Clipboard", EditorClipboardMenuItem,
         0 | kMenuAsksEnabled),
    ITEM(" Copy|^C|Copies the selection to the Clipboard", EditorClipboardMenuItem, 1 | kMenuAsksEnabled),
    ITEM(" Paste|^V|Inserts the Clipboard contents at the insertion point", EditorClipboardMenuItem,
         2 | kMenuAsksEnabled),
    ITEM(" Paste at original Position", EditorClipboardMenuItem, 3 | kMenuAsksEnabled),
    ITEM(" Paste Replace", EditorClipboardMenuItem, 4 | kMenuAsksEnabled),
    ITEM(" Clear|BS|Deletes the selection", clear_item, kMenuAsksEnabled),
    SEP,
    ITEM(" Select &All|^A|Selects all Objects or text", select_all_item, kMenuAsksEnabled),
    END};
MenuItem g_hyper[] = {CMD(" Create Hyper Set", kHyperCreateSet),
                      CMD("Create GM Drum Set", kHyperCreateGmDrumSet),
                      CMD(" Create Hyper Set For Current Events", kHyperCreateSetForEvents),
                      CMD(" Clear Hyper Set", kHyperClearSet),
                      SEP,
                      CMD(" Create Event Definition", kHyperCreateDefinition),
                      CMD(" Delete Event Definition", kHyperDeleteDefinition),
                      CMD(" Multi Create Event Definition...", kHyperMultiCreate),
                      SEP,
                      CMD(" Copy Event Definition", kHyperCopyDefinition),
                      CMD(" Paste Event Definition", kHyperPasteDefinition),
                      CMD(" Select All Event Definitions", kHyperSelectAllDefinitions),
                      SEP,
                      ITEM("Auto Define", hyper_item, kHyperAutoDefine | CHECK),
                      ITEM("Fix Value", hyper_item, kHyperFixValue | CHECK),
                      END};
// The arguments 1 and 2 are what lane_size_item tells apart: 1 makes lanes taller, anything else
// smaller.
MenuItem g_view[] = {ITEM("  Grid", grid_item, CHECK), SEP,
                     ITEM(" Taller Lanes", lane_size_item, 1 | kMenuAsksEnabled),
                     ITEM(" Smaller Lanes", lane_size_item, 2 | kMenuAsksEnabled), END};
MenuItem g_bar[] = {SUB(" &Edit ", g_edit), SUB(" &Hyper ", g_hyper), SUB(" &View ", g_view), END};

// Called on each paint. The menu bar is set once, while the record has none, and the click handler
// is simply assigned again.
void attach_window_parts(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    if (!w->record->menus) {
        w->record->menus = HyperEditorMenuBar();
        app::WindowMenusChanged(w->record);
    }
    // The lambda captures nothing and finds its window at the moment of the click, so the same
    // function serves several windows. The content is made current before the handler runs, which
    // is what command_content looks at first.
    w->record->handlers[app::kClick] = [](intptr_t, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew) return 0;
        view::SetCurrentContent(ew->content());
        const gui::Point at = app::Mouse().lastMousePoint;
        HyperEditorWindowHandler(ew->content(), at.x, at.y, 0, 1);
        return 0;
    };
}

} // namespace

void* HyperEditorMenuBar() {
    return g_bar;
}

void InstallHyperEditorWindow() {
    BuildHyperEditorWindowDesc();
    view::SetTemplateProcedure(kHyperEditorTemplateId, HyperEditorWindowHandler);
    view::SetTemplateProcedure(kTempoGraphicTemplateId, HyperEditorWindowHandler);
    view::SetCatchSwitch(kHyperEditorWindowType, [](uint8_t* c) { SetWindowCatch(c, true); });
    // Opened from the arrange, the editor shows the selected object's sequence.
    view::SetWindowTypeOpener(kHyperEditorTemplateId, [](int type) {
        // Starts from the usual subject, which stays in force when the active window is no arrange
        // window or has no suitable object selected.
        int32_t subject = view::WindowTypeSubject(type);
        if (view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
            w && IsArrangeContent(w->content()) && S()) {
            const Addr launch =
                song::FindFirstSelectedLaunch(song::FirstEventOfSequence(ArrangeFolder(w->content())));
            // The 14 bytes checked cover the 16-bit sequence number at offset 12, which is then
            // used just if that sequence exists.
            if (in_song(launch, 14) && song::UnitStatus(launch) == song::ev::kStatusLaunch) {
                const int32_t n = song::ReadI16(S(), launch + 12);
                if (sequence_ok(n)) subject = n;
            }
        }
        return view::OpenWindowOfType(kHyperEditorWindowType, subject) != nullptr;
    });
}

// One entry for messages, clicks and painting, told apart by the mode. Notices about the
// rectangle, closing and ending are ignored, and a mode not named here paints.
int32_t HyperEditorWindowHandler(uint8_t* c, int32_t x, int32_t y, int32_t, int32_t mode) {
    if (!c || !S()) return 0;
    if (mode == view::kProcDelivery) {
        deliver(c);
        return 0;
    }
    if (mode == view::kProcWindowRect || mode == view::kProcCloseNotice || mode == view::kProcEndNotice)
        return 0;
    // Lane tops, the ruler and mouse hits are all built on these two sizes, so missing values are
    // filled in before a click or a paint uses them.
    if (view::ContentU16(c, hyp::kHeaderHeight) == 0)
        view::SetContentU16(c, hyp::kHeaderHeight, kHyperRulerHeight);
    if (view::ContentI16(c, hyp::kNameWidth) <= 0) view::SetContentU16(c, hyp::kNameWidth, kHyperNameWidth);
    if (mode == 1) {
        click(c, x, y);
        return 0;
    }
    attach_window_parts(c);
    if (HyperEditorSet(c) < 0 && !c[hyp::kAlerted]) {
        // Set before the alert, so a repaint while it is open does not raise a second one; the
        // window complains once.
        c[hyp::kAlerted] = 1;
        app::ShowAlert(1, kAlertIllegalHyperset);
    }
    draw_window(c);
    return 0;
}

} // namespace mizar::editors
