/*
 * Shows the current song's transport settings as a panel of small records that can be clicked or
 * typed into. InstallTransportPanel ties two routines to template 4: TransportPanelProc lays the
 * records out if needed and hands them to the current walk, while TransportPanelContent turns
 * delivered messages into a mask of records to redraw. Values are read from the song's header by
 * byte offset whenever a record is painted. The records, their layout and the callbacks share the
 * one TransportPanel() state, and Port() carries the cell size to the paint and click routines, so
 * it has to be set before them.
 */
#include "viewengine/transport_panel.h"

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/gdi_device.h"
#include "app/window_record.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "viewengine/column_layout.h"
#include "viewengine/draw/port_fills.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/typed_entry.h"
#include "viewengine/value_formats.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace mizar::view {

namespace {

using Kind = TransportFieldKind;

constexpr int32_t kPanelTextSize = 102, kLargeTextSize = 101, kSmallTextSize = 100;
constexpr int16_t kLabelHeight = 8, kGap = 5, kInset = 4;
// Room for the window's frame and title bar around the panel.
constexpr int16_t kFrameWidth = 8, kFrameHeight = 30;
constexpr int16_t kBarDisplayWidth = 266, kSmpteDisplayWidth = 270;
// The header is read up to the end of the transport's copy of the settings.
constexpr uint32_t kHeaderNeeded = 764;
constexpr uint16_t kDisplayWord = 242, kLargeDisplay = 257;
// Shares one 32-bit mask with the field bits 0 to 26; TransportPanelContent masks it out before
// using the rest as record numbers.
constexpr uint32_t kHandOn = kTransportHandOn;
// A lit switch's face, and the colours of the symbols that carry one (0x02BBGGRR).
constexpr uint32_t kLitColour = 0x0280E0FF, kGlyphColour = 0x02202020, kRecordColour = 0x022020D0,
                   kPlayColour = 0x02188018;
// The song position, the punch range and the Drop switch, for the blinking Record switch.
constexpr uint16_t kSongPositionOffset = 38, kPunchInOffset = 114, kPunchOutOffset = 118, kDropOffset = 243;
constexpr uint16_t kMemoryOffset = 528, kClickOffset = 688, kRecordModeOffset = 234;

struct FieldSpec {
    const char* label;
    uint16_t offset;
    Kind kind;
    uint8_t chars;
    uint8_t part; // Number: its byte count; Switch: 1 inverted; Activity: 0 in, 1 out
};

// The rows stand in the order of the kField indexes, since TransportPanel() copies row i to
// fields[i]. Records may share a byte: Play and Stop both read 613, and part 1 makes Stop light up
// when it is zero.
constexpr FieldSpec kFieldSpecs[kTransportFieldCount] = {
    {"Position", 420, Kind::BarPosition, 15, 0},
    {"SMPTE", 512, Kind::SmpteTime, 15, 0},
    {"Left Locator", 640, Kind::BarPosition, 14, 0},
    {"Right Locator", 644, Kind::BarPosition, 14, 0},
    {"Tempo", 664, Kind::Tempo, 10, 0},
    {"Sig", 620, Kind::Number, 3, 1},
    {"/", 621, Kind::Denominator, 3, 0},
    {"Format", 622, Kind::Number, 3, 1},
    {"Song End", 632, Kind::BarPosition, 14, 0},
    {"Memory", 528, Kind::Number, 10, 4},
    {"Rec", 616, Kind::Switch, 5, 0},
    {"Pause", 614, Kind::Switch, 6, 0},
    {"Play", 613, Kind::Switch, 5, 0},
    {"Stop", 613, Kind::Switch, 5, 1},
    {"<<", 488, Kind::Switch, 3, 0},
    {">>", 488, Kind::Switch, 3, 0},
    {"Cycle", 624, Kind::Switch, 5, 0},
    {"Drop", 625, Kind::Switch, 5, 0},
    {"Replace", 617, Kind::Switch, 7, 0},
    {"Solo", 618, Kind::Switch, 5, 0},
    {"Sync", 626, Kind::Switch, 5, 0},
    {"Click", 688, Kind::Switch, 5, 0},
    {"Drop In", 648, Kind::BarPosition, 14, 0},
    {"Drop Out", 652, Kind::BarPosition, 14, 0},
    {"MIDI In", 382, Kind::Activity, 10, 0},
    {"MIDI Out", 382, Kind::Activity, 10, 1},
    {"", 420, Kind::PositionBar, 14, 0},
};

// What 526, 1026 and 1039 redraw besides the position records: every field whose text the
// display format or the signature changes.
constexpr int kFormatDependent[6] = {kFieldNumerator,   kFieldDenominator,  kFieldFormat,
                                     kFieldLeftLocator, kFieldRightLocator, kFieldSongEnd};
constexpr int kPositionRecords[3] = {kFieldBarPosition, kFieldSmpte, kFieldPositionBar};

// The records by lines: positions, locators, tempo and signature with the transport switches;
// SMPTE, the mode switches; the position bar, drop locators, song end and MIDI activity.
constexpr int kLayoutOrder[kTransportFieldCount] = {
    kFieldBarPosition, kFieldLeftLocator, kFieldTempo,        kFieldNumerator, kFieldDenominator,
    kFieldRecord,      kFieldPause,       kFieldPlay,         kFieldStop,      kFieldRewind,
    kFieldForward,     kFieldSmpte,       kFieldRightLocator, kFieldMemory,    kFieldFormat,
    kFieldCycle,       kFieldDrop,        kFieldReplace,      kFieldSolo,      kFieldSync,
    kFieldClick,       kFieldPositionBar, kFieldDropIn,       kFieldDropOut,   kFieldSongEnd,
    kFieldActivityIn,  kFieldActivityOut};

const char* const kBarParts[4] = {"Bar", "Beat", "Div", "Tick"};
const char* const kSmpteParts[4] = {"Hour", "Min", "Sec", "Frame"};

void paint_field(SpecEntry* e, int32_t x, int32_t y, uint8_t* data);

// Null stands for no song or too short a block. The pointer leads into the song's own memory, so
// it is fetched at each use rather than kept.
const uint8_t* header() {
    song::SongArena* s = song::CurrentSong();
    if (!s || s->block_size() < kHeaderNeeded) return nullptr;
    return s->data();
}

bool large_display(const uint8_t* h) {
    return h && platform::le16(h + kDisplayWord) == kLargeDisplay;
}

// Selects the size, measures and puts the former size back. If the metrics come out as zero, 12
// and 7 are used so that the layout does not get empty cells; relayout_to_font corrects it later.
int32_t font_metric(int32_t size, bool height) {
    const int32_t previous = app::SetFontSize(size);
    // Digits decide the widths: a proportional font's average character is narrower.
    const int32_t v =
        height ? app::Gdi().line_height : std::max<int32_t>(app::Gdi().char_width, app::TextWidth("0"));
    app::SetFontSize(previous);
    return v > 0 ? v : (height ? 12 : 7);
}

// Expects the port's cell to have the record's own size. A field that takes typing never reaches
// switch_click, so a single click on it does nothing; the others are passed on by index.
void click_field(SpecEntry* e, int32_t x, int32_t y, uint8_t*) {
    TransportPanelState& p = TransportPanel();
    for (int i = 0; i < kTransportFieldCount; ++i) {
        if (&p.fields[i].entry != e) continue;
        if (TransportFieldTakesEntry(i)) {
            // A double click types the value; a single click leaves it.
            if (app::Mouse().clickKind == 2) {
                const bool labelled = p.fields[i].labelled;
                const int16_t label_h = labelled ? kLabelHeight : 0;
                // The box starts below the label and leaves out the gap. With a line height of 16
                // a row is 16 + 8 + 5 = 29, and 29 - 8 - 5 gives 16 again.
                BeginTransportEntry(i, x, y + label_h, Port().cell_width - kGap,
                                    Port().cell_height - label_h - (labelled ? kGap : 0));
            }
            return;
        }
        if (p.switch_click) p.switch_click(i);
    }
}

// The field being typed into, and its text while the entry field is open.
int g_entry_field = -1;
// Static because the entry field goes on using it after BeginTransportEntry has returned, until
// end_entry reads it. It holds 15 characters and the terminator.
char g_entry_text[16];

void end_entry() {
    const int field = g_entry_field;
    // Cleared before typed_value runs, so that a callback which opens another entry keeps its new
    // index.
    g_entry_field = -1;
    TransportPanelState& p = TransportPanel();
    if (field >= 0 && p.typed_value) p.typed_value(field, g_entry_text);
}

// The song position, its time and the cycle and drop locators take typed positions too.
bool takes_position(uint16_t offset) {
    return offset == 420 || offset == 512 || offset == 640 || offset == 644 || offset == 648 || offset == 652;
}

void make_entry(TransportField& f) {
    // Wipes the place and size too, so the layout has to fill those in after this call, while kind
    // and header_offset have to be set before it.
    f.entry = SpecEntry{};
    f.entry.kind = kSpecPainted;
    // Switches and the memory field act on a click, the typed fields on a double click; the other
    // records only show.
    const bool clicks = f.kind == Kind::Switch || f.header_offset == kMemoryOffset ||
                        f.header_offset == 664 || (f.header_offset >= 620 && f.header_offset <= 622) ||
                        (f.kind != Kind::SubField && takes_position(f.header_offset));
    // A record without a click routine carries its label in op1. The sub-fields of the large
    // displays fall here, although they share the offsets 420 and 512.
    f.entry.op1 =
        clicks ? SpecOperand::Of(static_cast<SpecRoutine>(click_field)) : SpecOperand::Text(f.label);
    f.entry.op2 = SpecOperand::Of(static_cast<SpecRoutine>(paint_field));
}

// A field record is found again from its entry, which is its first member.
TransportField* field_of(SpecEntry* e) {
    TransportPanelState& p = TransportPanel();
    // Both arrays are searched, since the sub-fields of the large displays paint through the same
    // routine.
    for (TransportField& f : p.fields)
        if (&f.entry == e) return &f;
    for (TransportField& f : p.sub_fields)
        if (&f.entry == e) return &f;
    return nullptr;
}

// Splits a position or time text into its four numbers.
std::array<std::string, 4> four_parts(const std::string& text) {
    std::array<std::string, 4> out;
    size_t part = 0;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty() && part < 4) out[part++] = cur;
        cur.clear();
    };
    for (char c : FixedBlanksToSpaces(text)) {
        if (c >= '0' && c <= '9')
            cur += c;
        else if (c == '-' && cur.empty())
            cur += c;
        else
            flush();
    }
    flush();
    return out;
}

std::string activity_text(int which) {
    if (which == 0 && TransportPanel().chord_text) {
        const char* chord = TransportPanel().chord_text();
        if (chord && *chord) return chord;
    }
    uint32_t word = 0;
    uint8_t d1 = 0, d2 = 0;
    auto source = TransportPanel().activity;
    // Without a source, or when it returns false, the word becomes zero, which MidiActivityText
    // writes as "No In" or "No Out".
    if (!source || !source(which, &word, &d1, &d2)) word = 0;
    return MidiActivityText(which == 1, word, d1, d2);
}

void draw_position_bar(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* hd) {
    PortDrawSunkenFrame(x, y, w, h);
    if (!hd || w < 4) return;
    const int64_t position = int32_t(platform::le32(hd + 420));
    const int64_t end = int32_t(platform::le32(hd + 250));
    const int64_t span = end - kBar1Position;
    // A song end at or before bar 1 leaves no span to divide by, so only the frame shows.
    if (span <= 0) return;
    // 64 bits keep the product from overflowing. The frame takes 2 pixels on each side: with w 104
    // and the position a quarter into the span, 25 of 100 pixels are filled. Positions outside the
    // span are clamped.
    int64_t at = (position - kBar1Position) * (w - 4) / span;
    if (at < 0) at = 0;
    if (at > w - 4) at = w - 4;
    app::FillBox(x + 2, y + 2, int32_t(at), h - 4);
}

void paint_field(SpecEntry* e, int32_t x, int32_t y, uint8_t*) {
    TransportField* f = field_of(e);
    if (!f) return;
    ++f->draws;
    // A click is taken after the walk, when the window's own label setting is back in force.
    f->labelled = TransportPanel().show_labels;
    PortState& p = Port();
    if (!p.drawing) return;
    const int32_t w = p.cell_width, h = p.cell_height;
    // The whole cell is cleared first, as a shorter value would leave the end of the old one
    // standing.
    app::EraseBox(x, y, w, h);
    const uint8_t* hd = header();
    const int16_t label_h = TransportPanel().show_labels ? kLabelHeight : 0;
    if (f->kind == Kind::Switch) {
        const bool lit = TransportSwitchLit(*f);
        // A symbol needs no label: the switch takes the label's room too.
        const int32_t bw = w - kGap, bh = h - kGap, by = y;
        if (Widgets().look_3d)
            PortDrawRaisedFrame(x, by, bw, bh);
        else
            app::FrameBox(x, by, bw, bh);
        if (lit) {
            const uint32_t before = app::SetForeColorRef(kLitColour);
            // The fill keeps 2 pixels inside the frame, and the colour goes back at once so that
            // the text or symbol on top is not drawn in it.
            app::FillBox(x + 2, by + 2, bw - 4, bh - 4);
            app::SetForeColorRef(before);
        }
        // The click switch looks different while the song records: it then sets the record click.
        const bool second_look = f->header_offset == kClickOffset && hd && hd[kRecordModeOffset];
        if (f->glyph != TransportGlyph::None) {
            DrawTransportGlyph(f->glyph, x + 2, by + 2, bw - 4, bh - 4, second_look);
        } else {
            const int32_t previous = app::SetFontSize(kSmallTextSize);
            PortDrawTextRect(x, by, bw, bh, 0, f->label, 0);
            app::SetFontSize(previous);
        }
        // Time code arriving shows as a small square in the Sync switch's corner.
        if (const int32_t n = TransportPanel().reception_square;
            n > 0 && f == &TransportPanel().fields[kFieldSync])
            app::FillBox(x + 3, by + 3, n, n);
        return;
    }
    if (f->label && *f->label && label_h) {
        SpecEntry label{};
        label.kind = kSpecLabel;
        label.op1 = SpecOperand::Text(f->label);
        DrawSmallField(&label, x, y, nullptr);
    }
    if (f->kind == Kind::PositionBar) {
        draw_position_bar(x, y + label_h, w - kGap, h - label_h - kGap, hd);
        return;
    }
    // A value never runs into its neighbour, whatever the font makes of its digits.
    const PortState saved = Port();
    if (PortClipToRect(x, y, w - 2, h)) {
        app::GdiDevice* device = app::Gdi().device;
        const int32_t giant = TransportPanel().giant_height;
        if (giant > 0 && device) {
            // Giant text is centred by height: a 40-pixel font in a 60-pixel cell starts 10 pixels
            // down, and one taller than the cell starts at its top.
            app::GdiFont font = app::CurrentFont();
            font.height = giant;
            font.width = 0;
            device->Text(x + 4, y + std::max(0, (h - giant) / 2), TransportFieldText(*f), font, 0, nullptr);
        } else if (f == &TransportPanel().fields[kFieldNumerator] && !label_h) {
            // Without labels a "/" follows the numerator, which leans on it.
            app::DrawStringRight(x + w - 2, y + label_h, TransportFieldText(*f));
        } else {
            app::DrawString(x, y + label_h, TransportFieldText(*f));
        }
    }
    // Undoes the clip of PortClipToRect, also when that returned false and no text was drawn;
    // otherwise the next records would be clipped to this cell.
    Port() = saved;
    PortApplyClip();
}

app::GdiPoint pt(int32_t x, int32_t y) {
    app::GdiPoint p;
    p.x = x;
    p.y = y;
    return p;
}

void triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const app::GdiPoint p[3] = {pt(x0, y0), pt(x1, y1), pt(x2, y2)};
    app::FillPolygon(3, p);
}

// A triangle pointing right (dir 1) or left (dir -1) with its tip at tip_x.
void arrow_head(int32_t tip_x, int32_t cy, int32_t half, int dir) {
    triangle(tip_x, cy, tip_x - dir * half, cy - half, tip_x - dir * half, cy + half);
}

void ellipse(int32_t x, int32_t y, int32_t w, int32_t h, bool filled) {
    app::GdiRect r;
    r.left = x;
    r.top = y;
    r.right = x + w;
    r.bottom = y + h;
    if (filled)
        app::FillEllipse(r);
    else
        app::FrameEllipse(r);
}

} // namespace

// The byte at the record's offset lights the switch, turned round when part is 1. The Record
// switch differs while the bytes at 234 and 243 are both set: with a punch range of 100 to 200 it
// follows its own byte from 100 to 199 and the blink phase elsewhere.
bool TransportSwitchLit(const TransportField& f) {
    const uint8_t* hd = header();
    if (!hd || f.kind != Kind::Switch) return false;
    const bool lit = (hd[f.header_offset] != 0) != (f.part != 0);
    // The Record switch is told by its address, so f has to be the panel's own record; a copy
    // would not blink.
    if (&f != &TransportPanel().fields[kFieldRecord] || !hd[kDropOffset] || !hd[kRecordModeOffset])
        return lit;
    const int32_t at = int32_t(platform::le32(hd + kSongPositionOffset));
    const int32_t in = int32_t(platform::le32(hd + kPunchInOffset)),
                  out = int32_t(platform::le32(hd + kPunchOutOffset));
    if (at >= in && at < out) return lit;
    return MessageQueue().blink_phase;
}

// Both click_field and BeginTransportEntry ask here. A field added to the list also needs the
// click routine from make_entry, or no double click reaches it.
bool TransportFieldTakesEntry(int field) {
    return field == kFieldTempo || field == kFieldNumerator || field == kFieldDenominator ||
           field == kFieldFormat || field == kFieldBarPosition || field == kFieldSmpte ||
           field == kFieldLeftLocator || field == kFieldRightLocator || field == kFieldDropIn ||
           field == kFieldDropOut;
}

bool BeginTransportEntry(int field, int32_t x, int32_t y, int32_t w, int32_t h) {
    // Without typed_value the typed text would have nowhere to go, so no entry is opened then.
    if (!TransportFieldTakesEntry(field) || !header() || !TransportPanel().typed_value) return false;
    std::string text = TransportFieldText(TransportPanel().fields[field]);
    const size_t first = text.find_first_not_of(' ');
    // Padding blanks in front would use up the limited length; a text of blanks alone becomes
    // empty.
    text = first == std::string::npos ? std::string() : text.substr(first);
    std::snprintf(g_entry_text, sizeof g_entry_text, "%s", text.c_str());
    g_entry_field = field;
    const int32_t rect[4] = {x, y, std::max<int32_t>(w, 24), std::max<int32_t>(h, 12)};
    const int32_t length = field == kFieldTempo ? 9
                           : field == kFieldNumerator || field == kFieldDenominator || field == kFieldFormat
                               ? 2
                               : int32_t(sizeof g_entry_text) - 1;
    SpecBeginTextEntry(g_entry_text, length, rect);
    EntryField().end_routine = end_entry;
    return EntryField().open;
}

void DrawTransportGlyph(TransportGlyph g, int32_t x, int32_t y, int32_t w, int32_t h, bool second) {
    if (g == TransportGlyph::None || w < 4 || h < 4) return;
    // Symbols are square, sized to the smaller side, with odd sizes so that they centre on a pixel.
    // Small switches give the symbol nearly the whole face.
    const int32_t side = std::min(w, h);
    // Up to 16 pixels the symbol takes all but two of them, above that three fifths. Setting the
    // lowest bit makes the size odd: side 16 gives 14, then 15, and side 30 gives 18, then 19.
    int32_t s = side <= 16 ? side - 2 : side * 3 / 5;
    s = std::max<int32_t>(5, s | 1);
    const int32_t cx = x + w / 2, cy = y + h / 2, l = cx - s / 2, t = cy - s / 2, half = s / 2;
    const uint32_t colour = g == TransportGlyph::Record ? kRecordColour
                            : g == TransportGlyph::Play ? kPlayColour
                                                        : kGlyphColour;
    const uint32_t before_text = app::SetForeColorRef(colour);
    // The whole pen is kept because the next two calls change it. Pen and text colour are put back
    // at the end, so the cases have to break and not return.
    const auto before_pen = app::Gdi().pen;
    app::SetPenWidth(1);
    app::PenFollowsTextColor();
    const int32_t bar = std::max<int32_t>(2, s / 3);
    switch (g) {
    case TransportGlyph::Record:
        ellipse(l, t, s, s, true);
        break;
    case TransportGlyph::Pause:
        // With s 15 both bars are 5 wide, starting at l + 1 and l + 9, which leaves a gap of 3.
        app::FillBox(l + 1, t, bar, s);
        app::FillBox(l + s - 1 - bar, t, bar, s);
        break;
    case TransportGlyph::Play:
        triangle(l + 1, t, l + s, cy, l + 1, t + s);
        break;
    case TransportGlyph::Stop:
        app::FillBox(l + 1, t + 1, s - 2, s - 2);
        break;
    case TransportGlyph::Rewind:
        // With cx 20 and half 7 the tips lie at 13 and 20, so the base of the first head meets the
        // tip of the second.
        arrow_head(cx - half, cy, half, -1);
        arrow_head(cx, cy, half, -1);
        break;
    case TransportGlyph::Forward:
        arrow_head(cx + half, cy, half, 1);
        arrow_head(cx, cy, half, 1);
        break;
    case TransportGlyph::Cycle: {
        // A loop: a flat ring with an arrow head running along its top.
        const int32_t lw = std::min(w - 2, s * 3 / 2), lh = std::max<int32_t>(5, s * 3 / 4);
        const int32_t lx = cx - lw / 2, ly = cy - lh / 2;
        ellipse(lx, ly, lw, lh, false);
        ellipse(lx + 1, ly + 1, lw - 2, lh - 2, false);
        arrow_head(cx + std::max<int32_t>(2, lw / 6), ly, std::max<int32_t>(2, lh / 3), 1);
        break;
    }
    case TransportGlyph::Drop: {
        // The punch range: two brackets on a line with the dropped part filled between them.
        const int32_t lw = std::min(w - 2, s * 3 / 2), lx = cx - lw / 2;
        app::FillBox(lx, cy, lw, 1);
        app::FillBox(lx + lw / 4, t, 1, s);
        app::FillBox(lx + lw - lw / 4, t, 1, s);
        // With lw 22 the brackets stand at lx + 5 and lx + 17 and the fill covers lx + 7 to lx +
        // 15, one pixel clear of both.
        app::FillBox(lx + lw / 4 + 2, cy - half / 2, lw - 2 * (lw / 4) - 3, half + 1);
        break;
    }
    case TransportGlyph::Replace: {
        // A new take over an old one: an outlined box behind a filled one.
        const int32_t b = s * 2 / 3;
        app::FrameBox(l, t, b, b);
        app::FillBox(l + s - b, t + s - b, b, b);
        break;
    }
    case TransportGlyph::Solo:
        // One voice singled out: a spot inside a ring.
        ellipse(l, t, s, s, false);
        ellipse(l + 1, t + 1, s - 2, s - 2, false);
        // The spot's size is odd, so it centres on cx and cy: s 15 gives 7 pixels.
        ellipse(cx - s / 5, cy - s / 5, 2 * (s / 5) + 1, 2 * (s / 5) + 1, true);
        break;
    case TransportGlyph::Sync: {
        // Two clocks following each other: arrows both ways.
        const int32_t lw = std::min(w - 2, s * 3 / 2), lx = cx - lw / 2, a = std::max<int32_t>(2, s / 4);
        // The lines end where the heads begin. With s 15 and a 3 they lie at t + 3 and t + 11,
        // equally far from the middle row t + 7.
        app::FillBox(lx, t + a, lw - a, 1);
        arrow_head(lx + lw, t + a, a, 1);
        app::FillBox(lx + a, t + s - a - 1, lw - a, 1);
        arrow_head(lx, t + s - a - 1, a, -1);
        break;
    }
    case TransportGlyph::Click: {
        // A metronome: its case as an outline, the pendulum leaning right.
        const app::GdiPoint body[5] = {pt(cx - half / 3, t), pt(cx + half / 3, t), pt(l + s - 1, t + s - 1),
                                       pt(l, t + s - 1), pt(cx - half / 3, t)};
        // The first point is repeated as the fifth, since a polyline does not close itself.
        app::DrawPolyline(5, body);
        app::DrawLine(cx, t + s - 2, cx + half, t + 1);
        if (second) {
            // The record click: a record spot at the foot.
            app::SetForeColorRef(kRecordColour);
            ellipse(cx - 2, t + s - 6, 5, 5, true);
        }
        break;
    }
    default:
        break;
    }
    app::Gdi().pen = before_pen;
    app::SetForeColorRef(before_text);
}

namespace {

// Hands one record to the walk's leaf callback at its place in the panel.
void hand_record(TransportField& f, int32_t x, int32_t y, uint8_t* base) {
    PortState& p = Port();
    const int16_t cw = p.cell_width, ch = p.cell_height;
    SpecEntry* e = &f.entry;
    const int32_t fx = x + e->x, fy = y + e->y;
    p.cell_width = e->width;
    p.cell_height = e->height;
    // The base lies kTransportDataStart bytes into the header, so taking the same start off gives
    // the header plus the offset. Signed arithmetic lets an offset before the start count
    // backwards.
    uint8_t* data = base ? base + (int32_t(f.header_offset) - int32_t(kTransportDataStart)) : nullptr;
    if (Walk().no_culling || SpecRectVisible(fx, fy, e->width, e->height)) Walk().leaf(e, fx, fy, data);
    Port().cell_width = cw;
    Port().cell_height = ch;
}

// The metrics the records were laid out with.
int32_t g_laid_line = 0, g_laid_char = 0;

// The panel window whose size its last layout changed; the update cycle resizes it, outside the
// paint that found the change.
uint8_t* g_resize_pending = nullptr;

// A layout made before the window's fonts existed is redone at the first paint.
void relayout_to_font() {
    // A layout made with the fallback metrics 12 and 7 is redone here once the real font gives,
    // say, 16 and 8. The window is only noted for resizing.
    if (font_metric(kPanelTextSize, true) == g_laid_line && font_metric(kPanelTextSize, false) == g_laid_char)
        return;
    TransportFieldsInit();
    g_resize_pending = CurrentContent();
}

// The panel's size is that of the client area, so the frame's share is measured from the window:
// 308 outside and 300 inside give 8, and a panel of 400 then needs 408.
void resize_panel_window(uint8_t* c) {
    EditorWindow* w = c ? EditorWindowOfContent(c) : nullptr;
    if (!w || !w->record || !w->record->window) return;
    const TransportPanelState& p = TransportPanel();
    SetContentU16(c, content::kWidth, uint16_t(p.width));
    SetContentU16(c, content::kHeight, uint16_t(p.height));
    const gui::Rect outer = gui::GetWindowRect(w->record->window),
                    inner = gui::GetClientRect(w->record->window);
    gui::Rect place = outer;
    if (gui::HWND parent =
            gui::IsChildWindow(w->record->window) ? gui::GetParent(w->record->window) : nullptr) {
        // A child window is moved in its parent's client coordinates, whereas GetWindowRect gives
        // screen coordinates.
        gui::Point origin{outer.left, outer.top};
        gui::ScreenToClient(parent, &origin);
        place.left = origin.x, place.top = origin.y;
    }
    gui::MoveWindow(w->record->window, place.left, place.top, p.width + (outer.width() - inner.width()),
                    p.height + (outer.height() - inner.height()), true);
    gui::InvalidateRect(w->record->window, nullptr, false);
}

// Field i sets bit i, so the list 0, 1, 4 gives 19. Indexes have to stay below 32.
uint32_t record_bits(const int* list, int n) {
    uint32_t bits = 0;
    for (int i = 0; i < n; ++i)
        bits |= 1u << list[i];
    return bits;
}

// Lives on the stack of TransportPanelContent and points into the delivered messages, so neither
// it nor its pointers may be kept once redraw_records returns.
struct PanelRedraw {
    uint32_t records = 0;
    std::array<const InternalMessage*, kMessageSlots + 1> handed{};
    int handed_count = 0;
};

// With the large displays on, bit 0 leads to sub-fields 0 to 3 and bit 1 to sub-fields 4 to 7. The
// two locators' bits then draw nothing, as the displays lie over them.
void redraw_records(void* context) {
    auto* r = static_cast<PanelRedraw*>(context);
    TransportPanelState& p = TransportPanel();
    const bool large = large_display(header());
    for (int i = 0; i < kTransportFieldCount; ++i) {
        if (!(r->records & (1u << i))) continue;
        if (large && i <= kFieldRightLocator) {
            // The large displays stand for the first four records.
            if (i <= kFieldSmpte)
                for (int s = 0; s < 4; ++s)
                    SpecRedrawObject(&p.sub_fields[i * 4 + s].entry);
            continue;
        }
        SpecRedrawObject(&p.fields[i].entry);
    }
    for (int i = 0; i < r->handed_count; ++i)
        if (p.handle_message) p.handle_message(r->handed[size_t(i)]);
}

// The transport's own codes refresh the fields bound to the header bytes they concern.
void refresh_transport_fields(const InternalMessage* m) {
    const uint8_t* h = header();
    if (!h || !m) return;
    // Takes a byte range of the header, not a record. 617 with 11 bytes reaches 627 and so takes
    // in Replace, Solo, the signature, Format, Cycle, Drop and Sync; 640 with 16 bytes covers both
    // locators and both drop positions.
    auto refresh = [h](uint32_t at, uint32_t n) { SpecRefreshData(h + at, n); };
    switch (m->code & ~kMsgHeld) {
    case 1025:
    case 1045:
        refresh(612, 5);
        refresh(688, 1);
        break;
    case 1034:
    case 1035:
        refresh(617, 11);
        refresh(528, 4);
        break;
    case 1032:
    case 1048:
        refresh(616, 1);
        refresh(624, 2);
        refresh(640, 16);
        break;
    case 1049:
        refresh(640, 16);
        break;
    case 1047:
        refresh(664, 4);
        break;
    default:
        break;
    }
}

} // namespace

// Filled in on the first call. The initialiser works on s directly, and neither it nor make_entry
// may call TransportPanel(), which would enter the initialisation of made a second time.
TransportPanelState& TransportPanel() {
    static TransportPanelState s;
    static bool made = [] {
        for (int i = 0; i < kTransportFieldCount; ++i) {
            TransportField& f = s.fields[i];
            const FieldSpec& d = kFieldSpecs[i];
            f.label = d.label;
            f.header_offset = d.offset;
            f.kind = d.kind;
            f.chars = d.chars;
            f.part = d.part;
            // Relies on the glyphs following the order of the switch fields from Record to Click,
            // with Record as 1.
            if (i >= kFieldRecord && i <= kFieldClick) f.glyph = TransportGlyph(i - kFieldRecord + 1);
            make_entry(f);
        }
        s.root.kind = kSpecProcedure;
        s.root.op2 = SpecOperand::Of(static_cast<SpecRoutine>(TransportPanelProc));
        s.handle_message = refresh_transport_fields;
        return true;
    }();
    (void)made;
    return s;
}

void TransportFieldsInit() {
    TransportPanelState& p = TransportPanel();
    const int32_t line = font_metric(kPanelTextSize, true), cw = font_metric(kPanelTextSize, false);
    // Each line is a column structure of its own: the records are too unlike in width to share
    // columns across lines. Cells lie 5 pixels apart both ways.
    std::vector<ColumnEntry> cells;
    cells.reserve(kTransportFieldCount);
    for (int i : kLayoutOrder) {
        ColumnEntry c;
        c.starts_line = i == kFieldSmpte || i == kFieldPositionBar;
        c.chars = p.fields[i].chars;
        c.extra_width = kGap;
        c.extra_height = int16_t(kLabelHeight + kGap);
        cells.push_back(c);
    }
    const StyleMeasure measure = [line, cw](uint16_t) { return StyleMetrics{int16_t(cw), int16_t(line)}; };
    // On false the former places and laid_out stay as they were, so a first layout is tried again
    // at the next TransportPanelProc.
    if (!NumberColumnLines(cells)) return;
    MeasureColumnLines(cells, measure);
    int16_t right = 0, bottom = 0, x = kInset, y = kInset;
    const int16_t row = int16_t(line + kLabelHeight + kGap);
    for (size_t n = 0; n < cells.size(); ++n) {
        if (n && cells[n].starts_line) {
            x = kInset;
            y = int16_t(y + row);
        }
        SpecEntry& e = p.fields[kLayoutOrder[n]].entry;
        e.x = x;
        e.y = y;
        e.width = int16_t(p.fields[kLayoutOrder[n]].chars * cw + kGap);
        e.height = row;
        x = int16_t(x + e.width);
        right = std::max<int16_t>(right, x);
        bottom = std::max<int16_t>(bottom, int16_t(y + row));
    }
    // The large position displays: four sub-fields each over the first records' place, the bar
    // display 266 and the SMPTE display 270 pixels wide, with labels of 8 and 7 pixels.
    const int32_t large_line = font_metric(kLargeTextSize, true);
    const SpecEntry& first = p.fields[kFieldBarPosition].entry;
    for (int d = 0; d < 2; ++d) {
        const int16_t width = d ? kSmpteDisplayWidth : kBarDisplayWidth;
        const int16_t label = d ? 7 : 8;
        for (int s = 0; s < 4; ++s) {
            TransportField& f = p.sub_fields[d * 4 + s];
            f.label = d ? kSmpteParts[s] : kBarParts[s];
            f.header_offset = d ? 512 : 420;
            f.kind = Kind::SubField;
            f.part = uint8_t(s);
            f.smpte = d == 1;
            f.chars = 4;
            make_entry(f);
            // 266 / 4 is 66, so the four parts of the bar display start 0, 66, 132 and 198 pixels
            // from the first record.
            f.entry.x = int16_t(first.x + s * (width / 4));
            f.entry.y = int16_t(first.y + d * (label + large_line + kGap));
            f.entry.width = int16_t(width / 4);
            f.entry.height = int16_t(label + large_line + kGap);
            // The large displays count in the panel's size even while the small records show, so
            // changing between them needs no new layout.
            right = std::max<int16_t>(right, int16_t(f.entry.x + f.entry.width));
            bottom = std::max<int16_t>(bottom, int16_t(f.entry.y + f.entry.height));
        }
    }
    p.width = int16_t(right + kInset);
    p.height = int16_t(bottom + kInset);
    p.laid_out = true;
    g_laid_line = line, g_laid_char = cw;
    if (uint8_t* t = TemplateOfId(4)) {
        SetContentU16(t, content::kWidth, uint16_t(p.width + kFrameWidth));
        SetContentU16(t, content::kHeight, uint16_t(p.height + kFrameHeight));
    }
}

// Sets the small text size and a cell 8 pixels high for one draw, then puts both back; the cell
// width stays the caller's.
void DrawSmallField(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data) {
    if (!entry) return;
    const int32_t previous = app::SetFontSize(kSmallTextSize);
    PortState& p = Port();
    const int16_t ch = p.cell_height;
    p.cell_height = kLabelHeight;
    SpecDrawObject(entry, x, y, data);
    Port().cell_height = ch;
    app::SetFontSize(previous);
}

std::string TransportFieldText(const TransportField& f) {
    const uint8_t* h = header();
    // MIDI activity does not depend on the header, so it is answered before the test for a song;
    // the other kinds give an empty text without one.
    if (f.kind == Kind::Activity) return activity_text(f.part ? 1 : 0);
    if (!h) return {};
    const uint8_t* at = h + f.header_offset;
    switch (f.kind) {
    case Kind::BarPosition:
        return FixedBlanksToSpaces(FormatPositionText(int32_t(platform::le32(at))));
    case Kind::SmpteTime:
        return FixedBlanksToSpaces(FormatTime(platform::le32(at), 0));
    case Kind::Tempo: {
        char b[40];
        char* end = TempoText(b, int32_t(platform::le32(at)));
        return FixedBlanksToSpaces(std::string(b, end));
    }
    case Kind::Number: {
        std::string other;
        if (f.header_offset == kMemoryOffset && TransportPanel().memory_text &&
            TransportPanel().memory_text(&other))
            return other;
        return std::to_string(f.part == 4 ? int32_t(platform::le32(at)) : int32_t(at[0]));
    }
    case Kind::Denominator:
        // The byte is an exponent: 2 gives 4 and 3 gives 8. Anything above 6 stays at 64, which
        // also keeps the shift in range.
        return std::to_string(1 << (at[0] > 6 ? 6 : at[0]));
    case Kind::SubField: {
        const std::string whole =
            f.smpte ? FormatTime(platform::le32(at), 0) : FormatPositionText(int32_t(platform::le32(at)));
        return four_parts(whole)[f.part & 3];
    }
    default:
        return {};
    }
}

// Does the work of hand_record for a caller that picks the place and size itself; the entry's own
// are not used. The font size is left to the caller.
void HandTransportField(TransportField& f, int32_t x, int32_t y, int16_t w, int16_t h) {
    const uint8_t* hd = header();
    uint8_t* base = hd ? const_cast<uint8_t*>(hd) + kTransportDataStart : nullptr;
    PortState& p = Port();
    const int16_t cw = p.cell_width, ch = p.cell_height;
    p.cell_width = w;
    p.cell_height = h;
    uint8_t* data = base ? base + (int32_t(f.header_offset) - int32_t(kTransportDataStart)) : nullptr;
    if (Walk().no_culling || SpecRectVisible(x, y, w, h)) Walk().leaf(&f.entry, x, y, data);
    Port().cell_width = cw;
    Port().cell_height = ch;
}

std::string MidiActivityText(bool output, uint32_t word, uint8_t data1, uint8_t data2) {
    char b[48];
    // The top bit marks a long event. The word 0x80000002 with data 1 and 64 gives "001 064", and
    // a length code of 0 still shows one byte.
    if (int32_t(word) < 0) {
        // A long event: the bytes it brought, as far as its length code gives them.
        const int count = std::clamp(int(word & 0x07), 1, 2);
        const uint8_t bytes[2] = {data1, data2};
        std::string out;
        for (int i = 0; i < count; ++i) {
            std::snprintf(b, sizeof b, "%s%03d", i ? " " : "", bytes[i]);
            out += b;
        }
        return out;
    }
    const uint8_t status = uint8_t(word & 0xFF);
    if (status < 0x10) return output ? "No Out" : "No In";
    static const char* const kKinds[8] = {"Off", "Note", "Poly", "Ctrl", "Prog", "Press", "Bend", "Sys"};
    // Status 0x93 gives kind 1, "Note", on channel 4. Status 0xC2 with first data byte 5 gives
    // kind 4 and the text "Prog  3   5", without a second value.
    const int kind = (status >> 4) & 7;
    const int channel = (status & 0x0F) + 1;
    if (kind == 4 || kind == 7)
        std::snprintf(b, sizeof b, "%-5s%2d %3d", kKinds[kind], channel, data1 & 0x7F);
    else
        std::snprintf(b, sizeof b, "%-5s%2d %3d %s", kKinds[kind], channel, data2,
                      NoteNameCell(data1 & 0x7F, false));
    return FixedBlanksToSpaces(b);
}

void TransportPanelProc(SpecEntry*, int32_t x, int32_t y, uint8_t*) {
    TransportPanelState& p = TransportPanel();
    if (!p.laid_out) TransportFieldsInit();
    // The layout is checked against the font only when there is a device to paint on, and before
    // the records are handed out, so that this same paint already uses the new places.
    if (Port().drawing && app::Gdi().device) relayout_to_font();
    const int32_t previous = app::SetFontSize(kPanelTextSize);
    const uint8_t* h = header();
    uint8_t* base = h ? const_cast<uint8_t*>(h) + kTransportDataStart : nullptr;
    if (Port().drawing) {
        PortDrawShadowBox(x + 1, y + 1, p.width - 3, p.height - 3);
        PortDrawSunkenFrame(x + 2, y + 2, p.width - 5, p.height - 5);
    }
    const bool large = large_display(h);
    for (int i = 0; i < kTransportFieldCount; ++i) {
        // The large displays take the place of the first four records; handing out both would draw
        // them over each other.
        if (large && i <= kFieldRightLocator) continue;
        hand_record(p.fields[i], x, y, base);
    }
    if (large) {
        app::SetFontSize(kLargeTextSize);
        for (TransportField& f : p.sub_fields)
            hand_record(f, x, y, base);
    }
    app::SetFontSize(previous);
}

uint32_t TransportPanelRecords(const InternalMessage& m) {
    // Messages of another song, and those with kMsgFinal set, ask for no redraw.
    if (m.song != song::CurrentSong() || (m.code & kMsgFinal)) return 0;
    switch (m.code & ~kMsgHeld) {
    case 1025:
    case 1032:
    case 1034:
    case 1035:
    case 1038:
    case 1045:
    case 1048:
    case 1049:
        // These codes name no record here: the message itself goes to handle_message, which
        // decides what to refresh.
        return kHandOn;
    case 1047:
        // A new display format redraws the fields whose text it shapes.
        return DisplayFormatChanged()
                   ? kHandOn | record_bits(kFormatDependent, 6) | record_bits(kPositionRecords, 3)
                   : kHandOn;
    case 1046:
        return record_bits(kPositionRecords, 3);
    case 526:
    case 1026:
    case 1039:
        return record_bits(kFormatDependent, 6) | record_bits(kPositionRecords, 3);
    case 1030:
        return 1u << kFieldMemory;
    default:
        return 0;
    }
}

int32_t TransportPanelContent(uint8_t* content, int32_t, int32_t, int32_t, int32_t mode) {
    if (mode != kProcDelivery || !content) return 0;
    // The pending size is applied before the redraw, so the records are drawn into a window that
    // already has it.
    if (g_resize_pending == content) {
        g_resize_pending = nullptr;
        resize_panel_window(content);
    }
    PanelRedraw r;
    // A message with code 0 ends the list. The bits of all messages are gathered first, so a
    // record that several of them ask for is drawn once.
    for (const InternalMessage* m = DeliveredMessages(); m->code; ++m) {
        const uint32_t bits = TransportPanelRecords(*m);
        r.records |= bits & ~kHandOn;
        if ((bits & kHandOn) && r.handed_count < int(r.handed.size())) r.handed[size_t(r.handed_count++)] = m;
    }
    if (!r.records && !r.handed_count) return 0;
    EditorWindow* w = EditorWindowOfContent(content);
    if (!w || !w->record) return 0;
    // If the window cannot be drawn into at once, it is invalidated and the next paint shows the
    // header's current values.
    if (!DrawIntoWindowNow(w->record, redraw_records, &r))
        gui::InvalidateRect(w->record->window, nullptr, false);
    return 0;
}

void InstallTransportPanel() {
    TransportPanelState& p = TransportPanel();
    SetTemplateProcedure(4, TransportPanelContent);
    SetTemplateObjectList(4, &p.root);
    TransportFieldsInit();
}

void ResetTransportPanelDraws() {
    TransportPanelState& p = TransportPanel();
    for (TransportField& f : p.fields)
        f.draws = 0;
    for (TransportField& f : p.sub_fields)
        f.draws = 0;
}

} // namespace mizar::view
