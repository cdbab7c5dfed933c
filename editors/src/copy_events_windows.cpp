// The windows of "Copy MIDI Events" and "Repeat Objects": their fields edit the settings in the
// song header, so they show what the song holds each time they open.
#include <cstdlib>
#include <memory>

#include "copy_events_internal.h"
#include "editors/copy_midi_events.h"
#include "platform/gui/plain_window.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "viewengine/position_fields.h"

namespace mizar::editors {

namespace {

// The index is the byte stored at copyhdr::kAdjustment. kAdjustmentGrid in copy_midi_events.cpp is
// indexed by the same byte, so both tables must keep the same order and length.
const char* const kAdjustmentNames[9] = {"Auto", "None",    "Bar",    "Beat",   "Format",
                                         "1/96", "Seconds", "Frames", "QFrames"};

song::SongArena* S() {
    return song::CurrentSong();
}
// Returns a reference into the song's own memory, so an assignment changes the setting at once.
// The song is not checked here: callers test S() first, and they use the reference straight away
// instead of keeping it.
uint8_t& header_byte(uint32_t offset) {
    return *S()->ptr(S()->base + offset);
}

std::string position_text(uint32_t offset) {
    return view::FixedBlanksToSpaces(view::FormatPositionText(int32_t(song::HeaderU32(S(), offset))));
}

// The ints are the ids the window hands out while its fields are built, -1 until then. A rebuild
// overwrites them together with the window.
struct CopyWindow {
    std::unique_ptr<gui::PlainWindow> window;
    int left = -1, right = -1, destination = -1, destination_label = -1, copies = -1, copies_label = -1,
        new_sequence = -1, mode = -1;
};
// subject, tempo and offer_aliases are set at each opening, not when the window is built. The "Do
// It" handler reads them through R() at the click, so a window that is already open can be turned
// to another subject.
struct RepeatWindow {
    std::unique_ptr<gui::PlainWindow> window;
    int32_t subject = -1;
    bool tempo = false;
    bool offer_aliases = false;
    int copies = -1, adjustment = -1, as = -1, as_label = -1;
};
CopyWindow& C() {
    static CopyWindow w;
    return w;
}
RepeatWindow& R() {
    static RepeatWindow w;
    return w;
}

// Refreshes the whole dialog from the song header and does nothing without a window or a song.
// Handlers that change what other fields show, such as the mode menu, call it after writing the
// header.
void show_copy_fields() {
    CopyWindow& w = C();
    if (!w.window || !S()) return;
    const uint8_t mode = header_byte(copyhdr::kMode);
    w.window->SetText(w.left, position_text(copyhdr::kLeft));
    w.window->SetText(w.right, position_text(copyhdr::kRight));
    w.window->SetText(w.destination, position_text(copyhdr::kDestination));
    w.window->SetText(w.copies, std::to_string(song::HeaderU16(S(), copyhdr::kCopies)));
    // A mode byte outside the table shows the first name; the header itself is left as it is.
    w.window->SetText(w.mode, CopyModeName(mode < kCopyModeCount ? mode : 0));
    w.window->SetChecked(w.new_sequence, header_byte(copyhdr::kOptions) & copyhdr::kNewSequence);
    // Remove needs no destination; only the modes that paste several times count copies.
    const bool remove = mode == kRemoveRange;
    w.window->SetVisible(w.destination, !remove);
    w.window->SetVisible(w.destination_label, !remove);
    w.window->SetVisible(w.new_sequence, !remove);
    // This comparison rests on the order of the modes: the copy and move modes that take a count
    // stand before kMoveRotate, while rotate, swap and remove follow.
    w.window->SetVisible(w.copies, mode < kMoveRotate);
    w.window->SetVisible(w.copies_label, mode < kMoveRotate);
    w.window->Repaint();
}

// Adds one labelled row whose edit handler writes straight to the header word at `offset`. The
// offset is captured by value because the handler outlives this call. `label_id` is passed only
// where the label must be hidden later.
int position_field(gui::PlainWindow& win, const char* label, uint32_t offset, int* label_id = nullptr) {
    win.NewRow();
    const int l = win.AddLabel(label);
    if (label_id) *label_id = l;
    const int id = win.AddLineEdit([offset](const std::string& text) {
        const int32_t p = view::ParsePositionText(text);
        // Text that parses to zero or less is dropped, and the header keeps its last position.
        if (S() && p > 0) song::SetHeaderU32(S(), offset, uint32_t(p));
    });
    win.EndRow();
    return id;
}

// Shared by both dialogs and bound to the same header word, so a count typed in one is what the
// other shows when it opens.
int copies_field(gui::PlainWindow& win, int* label_id) {
    win.NewRow();
    *label_id = win.AddLabel("Number of Copies");
    const int id = win.AddLineEdit([](const std::string& text) {
        // Text without a leading number counts as 0, and the value is held to 0..32767 before it
        // is narrowed: "-3" stores 0 and "40000" stores 32767.
        const long v = std::strtol(text.c_str(), nullptr, 10);
        if (S()) song::SetHeaderU16(S(), copyhdr::kCopies, uint16_t(v < 0 ? 0 : v > 32767 ? 32767 : v));
    });
    win.EndRow();
    return id;
}

// Replaces the window and its ids as a whole. The handlers reach the current window through C()
// and hold no pointer to it.
void build_copy_window() {
    CopyWindow& w = C();
    w.window = std::make_unique<gui::PlainWindow>("Copy MIDI Events", 210, 170);
    gui::PlainWindow& win = *w.window;
    w.left = position_field(win, "Left Locator", copyhdr::kLeft);
    w.right = position_field(win, "Right Locator", copyhdr::kRight);
    w.destination = position_field(win, "Destination", copyhdr::kDestination, &w.destination_label);
    w.copies = copies_field(win, &w.copies_label);
    win.NewRow();
    // The box starts unchecked whatever the song says; show_copy_fields must run after the build
    // to set it from the header.
    w.new_sequence = win.AddCheckBox("Create New Sequence", false, [](bool on) {
        if (!S()) return;
        uint8_t& b = header_byte(copyhdr::kOptions);
        // The options byte also holds the alias choice of the repeat dialog, so only this one bit
        // is changed.
        b = uint8_t(on ? b | copyhdr::kNewSequence : b & ~copyhdr::kNewSequence);
    });
    win.EndRow();
    std::vector<gui::PlainMenuEntry> modes;
    for (int m = 0; m < kCopyModeCount; ++m)
        modes.push_back({CopyModeName(m),
                         [m] {
                             if (S()) header_byte(copyhdr::kMode) = uint8_t(m);
                             show_copy_fields();
                         },
                         {}});
    win.NewRow();
    win.AddLabel("Mode");
    w.mode = win.AddMenuButton(CopyModeName(0), modes);
    win.EndRow();
    win.NewRow();
    win.AddStretch();
    win.AddButton("Cancel", [] { C().window->Close(); });
    // The window stays open after the command, so the same copy can be run again with other
    // settings.
    win.AddButton("Do it", [] {
        CopyMidiEventsDoIt();
        show_copy_fields();
    });
    win.EndRow();
}

// Counterpart of show_copy_fields. The alias row depends on w.offer_aliases, so that flag must be
// set before this runs.
void show_repeat_fields() {
    RepeatWindow& w = R();
    if (!w.window || !S()) return;
    const uint8_t adjustment = header_byte(copyhdr::kAdjustment);
    w.window->SetText(w.copies, std::to_string(song::HeaderU16(S(), copyhdr::kCopies)));
    w.window->SetText(w.adjustment, kAdjustmentNames[adjustment < 9 ? adjustment : 0]);
    w.window->SetText(w.as, (header_byte(copyhdr::kOptions) & copyhdr::kAsAliases) ? "Aliases" : "Copies");
    w.window->SetVisible(w.as, w.offer_aliases);
    w.window->SetVisible(w.as_label, w.offer_aliases);
    w.window->Repaint();
}

void build_repeat_window() {
    RepeatWindow& w = R();
    w.window = std::make_unique<gui::PlainWindow>("Repeat Objects", 222, 130);
    gui::PlainWindow& win = *w.window;
    // The count is shown in every case here, so its label id is not kept.
    int label = -1;
    w.copies = copies_field(win, &label);
    std::vector<gui::PlainMenuEntry> adjustments;
    for (int a = 0; a < 9; ++a)
        adjustments.push_back({kAdjustmentNames[a],
                               [a] {
                                   if (S()) header_byte(copyhdr::kAdjustment) = uint8_t(a);
                                   show_repeat_fields();
                               },
                               {}});
    win.NewRow();
    win.AddLabel("Adjustment");
    w.adjustment = win.AddMenuButton(kAdjustmentNames[0], adjustments);
    win.EndRow();
    // Makes the handler for one menu entry: as(true) sets the alias bit and as(false) clears it,
    // leaving the other option bits alone.
    const auto as = [](bool aliases) {
        return [aliases] {
            if (!S()) return;
            uint8_t& b = header_byte(copyhdr::kOptions);
            b = uint8_t(aliases ? b | copyhdr::kAsAliases : b & ~copyhdr::kAsAliases);
            show_repeat_fields();
        };
    };
    win.NewRow();
    w.as_label = win.AddLabel("as");
    w.as = win.AddMenuButton("Copies", {{"Copies", as(false), {}}, {"Aliases", as(true), {}}});
    win.EndRow();
    win.NewRow();
    win.AddStretch();
    win.AddButton("Cancel", [] { R().window->Close(); });
    // The window closes whatever the command returns, unlike the copy dialog.
    win.AddButton("Do It", [] {
        if (R().tempo)
            RepeatTempoEventsDoIt();
        else
            RepeatObjectsDoIt(R().subject, R().offer_aliases);
        R().window->Close();
    });
    win.EndRow();
}

} // namespace

void OpenCopyMidiEventsWindow() {
    // A closed window is built anew, while an open one is kept and only refreshed and shown.
    if (!C().window || !C().window->IsOpen()) build_copy_window();
    show_copy_fields();
    C().window->Show();
}

void OpenRepeatObjectsWindow(int32_t subject, bool offer_aliases, bool tempo) {
    if (!R().window || !R().window->IsOpen()) build_repeat_window();
    // These are set after the build and before show_repeat_fields, which reads offer_aliases. They
    // are also replaced when the window was already open, so the next "Do It" works on the new
    // subject.
    R().subject = subject;
    // Tempo changes cannot be aliased, so the tempo case wins over the caller's offer.
    R().offer_aliases = offer_aliases && !tempo;
    R().tempo = tempo;
    show_repeat_fields();
    R().window->Show();
}

// False when the window was never built or is closed, without trying to write a picture.
bool SaveCopyMidiEventsPicture(const std::string& path) {
    return C().window && C().window->IsOpen() && C().window->SavePicture(path);
}
bool SaveRepeatObjectsPicture(const std::string& path) {
    return R().window && R().window->IsOpen() && R().window->SavePicture(path);
}
void CloseCopyMidiEventsWindows() {
    if (C().window && C().window->IsOpen()) C().window->Close();
    if (R().window && R().window->IsOpen()) R().window->Close();
}

} // namespace mizar::editors
