// The parameter panel of the event list: the Catch, Link, MIDI In and MIDI Out switches, the kind
// buttons that filter or create, and the quantize selector.
#include "editors/editor_link.h"
#include "editors/event_edit.h"
#include "editors/event_filter_buttons.h"
#include "editors/event_list_tools.h"
#include "editors/event_list_window.h"
#include "editors/tempo_edit.h"
#include "editors/tool_box.h"

#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "environment/env_objects.h"
#include "midifunctions/quantize.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"

#include <algorithm>

namespace mizar::editors {

namespace {

constexpr int32_t kButtonWidth = 44, kButtonHeight = 18, kLeft = 4, kGap = 2;
// Two switch rows of 20 pixels and a margin of 8 put the kind buttons at 48. Eight buttons in
// three columns fill three rows, which is what kQuantizeTop allows for.
constexpr int32_t kKindsTop = 2 * (kButtonHeight + kGap) + 8, kKindColumns = 3;
constexpr int32_t kQuantizeTop = kKindsTop + 3 * kEventFilterButtonSize + 8;
constexpr int kKindButtons = kEventFilterButtons + 1; // and the other events, which only create
// With this tool a click on a kind button creates an event instead of switching the filter.
constexpr int kToolPencil = 14;
// The status nibble each kind button creates: notes, program, pitch bend, control, channel
// pressure, poly pressure, SysEx, meta.
constexpr int kKindNibbles[kKindButtons] = {9, 0xC, 0xE, 0xB, 0xD, 0xA, 0xF, 7};

struct Box {
    int32_t x, y, w, h;
    // The right and bottom edges lie outside, so a point on the border of two touching boxes
    // belongs to one of them only.
    bool contains(int32_t px, int32_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The four switches: Catch and Link above, MIDI In and MIDI Out below.
Box switch_box(int i) {
    // Switch 3 is in column 1 and row 1: x is 4 + 46 = 50 and y is 2 + 20 = 22.
    return {kLeft + (i % 2) * (kButtonWidth + kGap), kGap + (i / 2) * (kButtonHeight + kGap), kButtonWidth,
            kButtonHeight};
}
Box kind_box(int i) {
    return {kLeft + (i % kKindColumns) * kEventFilterButtonSize,
            kKindsTop + (i / kKindColumns) * kEventFilterButtonSize, kEventFilterButtonSize,
            kEventFilterButtonSize};
}
Box quantize_box() {
    // Spans both switch columns: 2 x 44 + 2 = 90 pixels.
    return {kLeft, kQuantizeTop, 2 * kButtonWidth + kGap, kButtonHeight};
}
// The tool buttons of the list's clicks, below the quantize selector.
constexpr int32_t kToolsTop = kQuantizeTop + kButtonHeight + kGap + 4;
constexpr int kToolColumns = 5;

void text_button(const Box& b, const char* title, bool lit) {
    app::EraseBox(b.x, b.y, b.w, b.h);
    app::FrameBox(b.x, b.y, b.w, b.h);
    const int32_t w = app::TextWidth(title);
    // A title wider than the button starts 2 pixels inside the left edge rather than left of the
    // frame.
    app::DrawStringTransparent(b.x + std::max(2, (b.w - w) / 2), b.y + 2, title);
    if (lit) app::InvertBox(b.x + 1, b.y + 1, b.w - 2, b.h - 2);
}

std::string quantize_name(int16_t code) {
    // A code without a record, such as the number of a sequence that is gone, is shown as off.
    const midifunctions::QuantizeRecord* r = midifunctions::QuantizeValueRecord(code);
    return r ? r->Name() : std::string("off");
}

// Marks the whole window for repainting, as a click can change the list beside the panel too;
// content without a window is skipped.
void redraw(const uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (w && w->record && w->record->window) gui::InvalidateRect(w->record->window, nullptr, false);
}

constexpr uint16_t kTempoListType = 8331, kObjectListType = 151, kSignatureListType = 34;
// The frame rates as the selector lists them, six characters each.
constexpr const char kFrameRates[] = "  24    25  (30d)   30  29.97d29.97 ";

void draw_kinds(const uint8_t* c) {
    const uint16_t filter = view::ContentU16(c, evl::kFilter);
    for (int i = 0; i < kEventFilterButtons; ++i) {
        const Box b = kind_box(i);
        DrawEventFilterIcon(b.x, b.y, i, filter & kEventFilterMasks[i]);
    }
    // This button only creates events and has no filter mask, so it is never lit.
    text_button(kind_box(kEventFilterButtons), "Meta", false);
}

// The Fader's SysEx settings in its object list: " Checksum", " Value" and " Position", each a
// fixed-width list of names; a click takes the next name, Shift the one before.
struct FaderSelector {
    const char* title;
    uint32_t at; // the Fader record's byte
    const char* names;
    // The names string must hold width x count characters, because names are found by offset
    // alone.
    int width, count;
};
constexpr FaderSelector kFaderSelectors[] = {
    {" Checksum", 161, " off     Roland  Yamaha  Sum     2's com 1's com", 8, 6},
    {" Value", 156,
     " Auto        One byte    MSB/LSB     LSB/MSB     BCD 4 LSB  "
     " BCD 4 MSB   2 Nibbles L 3 Nibbles L 4 Nibbles L 2 Nibbles M"
     " 3 Nibbles M 4 Nibbles M 2 ASCII M   3 ASCII M   4 ASCII M  ",
     12, 15},
    {" Position", 160,
     " Auto   last   last-1 last-2 last-3 last-4 last-5"
     " last-6 last-7 last-8 last-9last-10last-11",
     7, 13},
};
// The same height as kQuantizeTop: the object list has no quantize selector, so the Fader's
// settings take its place.
constexpr int32_t kSysexTop = kKindsTop + 3 * kEventFilterButtonSize + 8;

Box fader_box(int i) {
    // The 16 pixels above the first selector hold the heading.
    return {kLeft, kSysexTop + 16 + i * (kButtonHeight + kGap), 2 * kButtonWidth + kGap, kButtonHeight};
}

// Gives the record of the Fader the list shows, or null for any other subject. The pointer leads
// into the song's own bytes, so fetch it again after anything that may move them.
uint8_t* fader_of(const uint8_t* c) {
    song::SongArena* s = song::CurrentSong();
    const int32_t n = view::ContentSubject(c);
    const song::Addr a = s && n >= 0 ? song::EnvObjectByNumber(n) : 0;
    // Makes sure that the settings at 156, 160 and 161 lie inside the song before they are read or
    // written.
    if (!a || !s->contains(a + 170)) return nullptr;
    uint8_t* o = s->ptr(a);
    return o[environment::envobj::kType] == environment::kEnvTypeFader ? o : nullptr;
}

std::string selector_name(const FaderSelector& f, int code) {
    // Checksum code 1 takes characters 8 to 15, " Roland ", and the loop below cuts only the
    // trailing blank. Codes outside the list show its first or last name.
    std::string name(f.names + f.width * std::clamp(code, 0, f.count - 1), size_t(f.width));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

void draw_fader_selectors(const uint8_t* c) {
    const uint8_t* o = fader_of(c);
    if (!o) return;
    app::DrawStringTransparent(kLeft, kSysexTop, " Sysex:");
    for (int i = 0; i < 3; ++i) {
        const FaderSelector& f = kFaderSelectors[i];
        text_button(fader_box(i), selector_name(f, o[f.at]).c_str(), false);
    }
}

// Writes the next code into the Fader's record. Returns false if no selector was hit, so that the
// caller can try the other buttons.
bool fader_selector_click(uint8_t* c, int32_t x, int32_t y, int modifiers) {
    uint8_t* o = fader_of(c);
    if (!o) return false;
    for (int i = 0; i < 3; ++i) {
        if (!fader_box(i).contains(x, y)) continue;
        const FaderSelector& f = kFaderSelectors[i];
        const int code = std::clamp(int(o[f.at]), 0, f.count - 1);
        // Adding count - 1 steps back without going negative: for Checksum, Shift on code 0 gives
        // (0 + 5) % 6 = 5.
        o[f.at] = uint8_t(((modifiers & 4) ? code + f.count - 1 : code + 1) % f.count);
        return true;
    }
    return false;
}

// The tempo list: "Create", the frame-rate selector and "Detect" below the Catch switch.
Box create_box() {
    // Takes the place of the MIDI In switch, which the tempo list does not show.
    return switch_box(2);
}
Box rate_box() {
    return {kLeft, kKindsTop, 2 * kButtonWidth + kGap, kButtonHeight};
}
Box detect_box() {
    return {kLeft, kKindsTop + kButtonHeight + kGap, 2 * kButtonWidth + kGap, kButtonHeight};
}

std::string frame_rate_name(int code) {
    // Code 3 takes characters 18 to 23, "  30  ", which is trimmed on both sides to "30".
    std::string name(kFrameRates + 6 * std::clamp(code, 0, 5), 6);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // Each name in the table has a visible character, so the search always finds a start; a blank
    // entry would make substr throw.
    return name.substr(name.find_first_not_of(' '));
}

// The tempo list's tool box, below "Detect".
constexpr int32_t kTempoToolsTop = kKindsTop + 3 * (kButtonHeight + kGap) + 4;

void draw_tempo_panel(const uint8_t* c) {
    text_button(create_box(), "Create", false);
    // Without a song the selector shows the first rate, 24.
    const int code = song::CurrentSong() ? song::CurrentSong()->data()[song::kFrameRateByte] : 0;
    text_button(rate_box(), ("SMPTE " + frame_rate_name(code)).c_str(), false);
    text_button(detect_box(), "Detect", FrameRateDetect());
    DrawToolGrid(c, kLeft, kTempoToolsTop, kToolColumns);
}

// Inserts a tempo event at the song position with the tempo there: one undo step.
void create_tempo_event() {
    song::SongArena* s = song::CurrentSong();
    if (!s) return;
    // A song position before bar 1 is raised to bar 1.
    const int32_t at = std::max(int32_t(song::HeaderU32(s, song::hdr::kSongPosition)), song::ev::kBar1);
    view::SetPendingUndoText("Create Event");
    if (view::MakeUndoStep(8, 0) == 1) return;
    song::InsertTempoEvent(0, at, 0, view::TempoAtPosition(at), 2, 1);
    RequestTempoListUpdate();
    view::PostSongMsg(1047);
}

// Serves the signature list as well, which has only the Catch switch: the type test after it turns
// away that list's other clicks. False means that nothing was hit.
bool tempo_panel_click(uint8_t* c, int32_t x, int32_t y, int modifiers) {
    if (switch_box(0).contains(x, y)) {
        CatchButtonClicked(c, false);
    } else if (view::ContentType(c) != kTempoListType) {
        return false;
    } else if (create_box().contains(x, y)) {
        create_tempo_event();
        // A new event makes the stored height out of date, so it is cleared.
        view::SetContentU32(c, evl::kListHeight, 0);
    } else if (rate_box().contains(x, y)) {
        // Each click takes the next rate (Shift the one before).
        const int code = song::CurrentSong() ? song::CurrentSong()->data()[song::kFrameRateByte] : 0;
        // Six rates in a ring: from code 5 a click goes to 0, and with Shift code 0 goes to 5.
        ChooseFrameRate(((modifiers & 4) ? code + 5 : code + 1) % 6);
    } else if (detect_box().contains(x, y)) {
        ToggleFrameRateDetect();
    } else if (const int tool = ToolGridToolAt(c, kLeft, kTempoToolsTop, kToolColumns, x, y); tool >= 0) {
        SetContentTool(c, uint8_t(tool));
    } else {
        return false;
    }
    return true;
}

} // namespace

// Paints one of three layouts chosen by content type. Boxes drawn here must match those tested in
// EventListPanelClick, so change both together.
void DrawEventListPanel(uint8_t* c, int32_t height) {
    app::EraseBox(0, 0, kEventListPanelWidth, height);
    const uint16_t type = view::ContentType(c);
    if (type == kTempoListType || type == kSignatureListType) {
        text_button(switch_box(0), "Catch", WindowLinks(c) & link::kCatch);
        if (type == kTempoListType) draw_tempo_panel(c);
        // A frame one pixel wide serves as the line between the panel and the list.
        app::FrameBox(kEventListPanelWidth - 1, 0, 1, height);
        return;
    }
    if (type == kObjectListType) {
        text_button(switch_box(1), "Link", WindowLinks(c) & link::kLink);
        draw_kinds(c);
        draw_fader_selectors(c);
        app::FrameBox(kEventListPanelWidth - 1, 0, 1, height);
        return;
    }
    const uint8_t links = WindowLinks(c);
    text_button(switch_box(0), "Catch", links & link::kCatch);
    // One button shows two link states: it is lit for either, and the plus sign marks the content
    // one. The MIDI In switch below works the same way.
    text_button(switch_box(1), (links & link::kContentCatch) ? "Link+" : "Link",
                links & (link::kLink | link::kContentCatch));
    text_button(switch_box(2), (links & link::kMidiInSetsValues) ? "In Val" : "MIDI In",
                links & (link::kMidiIn | link::kMidiInSetsValues));
    text_button(switch_box(3), "Out", links & link::kMidiOut);
    draw_kinds(c);
    const Box q = quantize_box();
    text_button(q, ("Q " + quantize_name(view::ContentI16(c, evl::kQuantize))).c_str(), false);
    DrawToolGrid(c, kLeft, kToolsTop, kToolColumns);
    app::FrameBox(kEventListPanelWidth - 1, 0, 1, height);
}

// Tests the boxes in turn and returns true if one took the click, after asking for a repaint. The
// order matters in the object list, where the first Fader selector begins 16 pixels below the top
// of the 18 pixel quantize box and must be tried before it.
bool EventListPanelClick(uint8_t* c, int32_t x, int32_t y, int modifiers, bool double_click) {
    if (!c || x < 0 || x >= kEventListPanelWidth) return false;
    constexpr int kShift = 4, kCtrl = 8, kSecondButton = 32;
    const int16_t subject = view::ContentSubject(c);
    const uint16_t type = view::ContentType(c);
    if (type == kTempoListType || type == kSignatureListType) {
        if (!tempo_panel_click(c, x, y, modifiers)) return false;
    } else if (type == kObjectListType && fader_selector_click(c, x, y, modifiers)) {
    } else if (type == kObjectListType && (switch_box(0).contains(x, y) || switch_box(2).contains(x, y) ||
                                           switch_box(3).contains(x, y) || quantize_box().contains(x, y))) {
        // The object list does not draw these four buttons; without this branch a click on their
        // empty places would still work them.
        return false;
    } else if (switch_box(0).contains(x, y)) {
        // The second argument is true only when Shift and Ctrl are both held and tool 0 is chosen.
        CatchButtonClicked(c, (modifiers & kShift) && (modifiers & kCtrl) && c[evl::kTool] == 0);
    } else if (switch_box(1).contains(x, y)) {
        LinkButtonClicked(c, double_click);
    } else if (switch_box(2).contains(x, y)) {
        MidiInButtonClicked(c, double_click);
    } else if (switch_box(3).contains(x, y)) {
        MidiOutButtonClicked(c);
    } else if (const int tool =
                   type != kObjectListType ? ToolGridToolAt(c, kLeft, kToolsTop, kToolColumns, x, y) : -1;
               tool >= 0) {
        SetContentTool(c, uint8_t(tool));
    } else if (quantize_box().contains(x, y)) {
        QuantizeSelectorClick(c, evl::kQuantize, subject, modifiers);
    } else {
        int kind = -1;
        for (int i = 0; i < kKindButtons && kind < 0; ++i)
            if (kind_box(i).contains(x, y)) kind = i;
        if (kind < 0) return false;
        // Three ways lead to creating: the second mouse button, the pencil, or the Meta button,
        // which has no entry among the filter masks and so must not reach the filter branch.
        const bool create =
            (modifiers & kSecondButton) || c[evl::kTool] == kToolPencil || kind >= kEventFilterButtons;
        if (create) {
            // The song may stand before the sequence begins, so the position is held at bar 1 or
            // later.
            const int32_t at = std::max(EventListSongPositionInSequence(subject), song::ev::kBar1);
            // The Note button passes nibble 9, which EditCreateEvent maps to slot 8. The list
            // scrolls only if an event was made, since the new event is then the selected one.
            if (EditCreateEvent(subject, kKindNibbles[kind], at)) EventListScrollToSelection(c);
        } else {
            // Exclusive or flips the one bit of this kind: a first click hides its events, a
            // second shows them again, and the other kinds keep their setting.
            view::SetContentU16(c, evl::kFilter,
                                uint16_t(view::ContentU16(c, evl::kFilter) ^ kEventFilterMasks[kind]));
        }
        // Both a new event and a changed filter alter which rows the list has, so the stored
        // height is cleared in either case.
        view::SetContentU32(c, evl::kListHeight, 0);
    }
    redraw(c);
    return true;
}

} // namespace mizar::editors
