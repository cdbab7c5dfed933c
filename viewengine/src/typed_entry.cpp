/*
 * Opens a text field over a value in the editor, lets the user type, and turns the text back into
 * a value when the field closes. SpecTypeValueKey formats the tracked value, opens the field on
 * that buffer and installs SpecCommitTypedValue. SpecEndTextEntry later copies the typed text into
 * the buffer and runs that routine, which parses it and sets the value. The steps share EntryField
 * (the open field), TypedEntry (the buffer and a saved port) and Port. The edit commands work on
 * the same field, syncing with the host's child window before and after a change.
 */
#include "viewengine/typed_entry.h"

#include "app/platform/gdi.h"
#include "viewengine/draw/widget_draw.h"
#include "viewengine/editor_windows.h"
#include "viewengine/hit_test.h"
#include "viewengine/messages.h"
#include "viewengine/typed_numbers.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"

#include <algorithm>
#include <cstring>

namespace mizar::view {

namespace {

constexpr int kChainSteps = 8;
constexpr uint16_t kFormatNote = 214;
constexpr int32_t kTypedTextMax = int32_t(sizeof(TypedEntryState::text)) - 1;

bool is_blank(char c) {
    // The cast matters: where char is signed, 0xA0 (the no-break space) is negative and would not
    // match.
    return c == ' ' || uint8_t(c) == 0xA0;
}

bool is_name_list(uint16_t format) {
    return format >= 256 && format <= 768;
}

// The entry of the modifier chain that holds the value: adapters in front of it are skipped.
SpecEntry* value_leaf(SpecEntry* e) {
    // The chain lies in adjacent entries, so ++e is the next one; after eight adapters in a row
    // the search gives up with null.
    for (int step = 0; e && step < kChainSteps; ++step, ++e)
        if (e->leaf_kind() != kSpecAdapter) return e;
    return nullptr;
}

int32_t minimum_of(SpecEntry* e) {
    if (e->leaf_kind() == kSpecHandlerObject)
        return e->handler ? e->handler(kValueMinimum, 0, 0, e, Port().value_data) : 0;
    return e->minimum;
}

int32_t maximum_of(SpecEntry* e) {
    if (e->leaf_kind() == kSpecHandlerObject)
        return e->handler ? e->handler(kValueMaximum, 0, 0, e, Port().value_data) : 0;
    return e->maximum;
}

void put_text(const char* text) {
    // Longer text is cut so that the terminator still fits the buffer.
    const size_t n = strnlen(text, size_t(kTypedTextMax));
    std::memcpy(TypedEntry().text, text, n);
    TypedEntry().text[n] = 0;
}

// Writes the value's text into the typed text; answers the field length in characters, 0 when
// the object takes no typing.
int32_t typed_text_of(SpecEntry* e) {
    if (e->leaf_kind() == kSpecHandlerObject) {
        // A nonzero answer from the handler refuses typing.
        if (!e->handler || e->handler(146, 0, 0, e, Port().value_data)) return 0;
    } else if (!e->is_value()) {
        return 0;
    } else if (e->leaf_kind() == kSpecNumber && (e->flags & 0x80)) {
        return 0;
    }
    const int32_t minimum = minimum_of(e), maximum = maximum_of(e);
    // Widened to 64 bits because a full int32 range would overflow the subtraction.
    if (int64_t(maximum) - minimum < 1) return 0; // fewer than two values
    const int32_t value = e->leaf_kind() == kSpecHandlerObject ? e->handler(kValueGet, 0, 0, e, Port().value_data)
                                                               : SpecGetValue(e, Port().value_data);
    if (is_name_list(e->format)) {
        int32_t width = 0;
        const char* name = ValueNameItem(e->format, value, &width);
        if (name) {
            // A width from 1 to 254 is the name's length; with any other width the name is read up
            // to its terminator.
            std::string n(name, width > 0 && width < 255 ? size_t(width) : std::strlen(name));
            while (!n.empty() && (is_blank(n.back()) || n.back() == 0)) n.pop_back();
            size_t lead = 0;
            while (lead < n.size() && is_blank(n[lead])) ++lead;
            // A name made of blanks alone gives length 0, which SpecTypeValueKey takes as no
            // typing.
            put_text(n.c_str() + lead);
            return int32_t(std::strlen(TypedEntry().text));
        }
    }
    if (e->format == kFormatNote) {
        std::string n = FormattedText(value, kFormatNote);
        n.erase(std::remove_if(n.begin(), n.end(), is_blank), n.end());
        put_text(n.c_str());
        // Room for the longest usual spelling, such as "C#-2".
        return 4;
    }
    char number[24];
    // NumToText answers the end of the digits, and the terminator is written here. The number
    // shown is value plus display offset; SpecCommitTypedValue subtracts the same offset.
    char* end = NumToText(number, value + SpecValueDisplayOffset(e), 65);
    *end = 0;
    const char* start = number;
    while (is_blank(*start)) ++start;
    put_text(start);
    // A range of 0 to 999 spans 999 and gets 4 characters; 0 to 1000 gets 8.
    return int64_t(maximum) - minimum >= 1000 ? 8 : 4;
}

} // namespace

EntryFieldState& EntryField() {
    static EntryFieldState s;
    return s;
}

// Replaces both states whole, host callbacks and panel bounds included, without running the end
// routine or host.destroy.
void ResetEntryField() {
    EntryField() = EntryFieldState{};
    TypedEntry() = TypedEntryState{};
}

TypedEntryState& TypedEntry() {
    static TypedEntryState s;
    return s;
}

// Answers true only if a field is open afterwards; a painted item that handled the key itself
// still answers false.
bool SpecTypeValueKey() {
    SpecEntry* tracked = Port().tracked;
    SpecEntry* e = value_leaf(tracked);
    if (!e) return false;
    if (e->leaf_kind() == kSpecPainted) {
        // A callback item takes the key itself.
        if (SpecRoutine r = e->op1.routine()) r(e, 0, 0, nullptr);
        SpecRedrawTrackedObject();
        return false;
    }
    int32_t length = typed_text_of(e);
    if (length == 0) return false;
    // The port is saved because Port() may describe another object by the time the field closes;
    // the commit puts it back to find the same tracked value.
    TypedEntry().port = Port();
    TypedEntry().cancel = false;
    if (length > 20 || length < 1) length = 20;
    SpecOpenValueEntryHere(TypedEntry().text, length);
    // Set after opening: if a field was already open, opening ends it, which runs and then clears
    // the routine installed at that moment.
    EntryField().end_routine = SpecCommitTypedValue;
    return EntryField().open;
}

bool SpecTypeIntoObject(SpecEntry* object, uint8_t* data) {
    return SpecFocusObject(object, data) && SpecTypeValueKey();
}

// Runs as the end routine, after the field's text has reached TypedEntry().text. It moves Port()
// to the saved port; SpecEndTextEntry restores the caller's port afterwards.
void SpecCommitTypedValue() {
    TypedEntryState& t = TypedEntry();
    if (t.text[0] == 0 || t.text[0] == '!') {
        t.cancel = false; // nothing to set: a raised cancel must not stop the next commit
        return;
    }
    Port() = t.port;
    if (t.cancel) {
        t.cancel = false;
        return;
    }
    SpecEntry* e = value_leaf(Port().tracked);
    if (!e) return;
    const char* text = t.text;
    // TypedNumber reads from this text and position.
    TypedText().text = text;
    TypedText().position = 0;
    if (e->leaf_kind() == kSpecNumber && is_name_list(e->format)) {
        const uint32_t v = ParseNameListValue(text, e->format, minimum_of(e), maximum_of(e));
        // A name that matches nothing leaves the value as it was.
        if (v != kNoNameMatch) SpecSetTrackedValue(0, int32_t(v));
        return;
    }
    const int32_t offset = SpecValueDisplayOffset(e);
    // A minus sign is a value of its own where the range reaches below zero.
    if (text[0] == '+' || (text[0] == '-' && int64_t(minimum_of(e)) + offset >= 0)) {
        t.relative = true;
        TypedText().position = 1;
        int32_t step = ParseValueText(text + 1, kTypedTextMax, false);
        t.relative = false;
        if (text[0] == '-') step = -step;
        SpecSetTrackedValue(1, step);
        return;
    }
    const int32_t value = ParseValueText(text, kTypedTextMax + 1, false);
    // Undoes the display offset: with offset 1, a typed 1 is stored as 0.
    SpecSetTrackedValue(0, int32_t(int64_t(value) - offset));
}

void SpecOpenValueEntry(char* buffer, int32_t characters, int32_t x, int32_t y, int32_t font_code) {
    EntryFieldState& f = EntryField();
    // The field's font by the code: the small field sizes open in size 0, the large one in size 1.
    const int32_t size = font_code == 102 ? 1 : (font_code == 100 || font_code == 101) ? 0 : font_code;
    // Without a device the field keeps the character size it had before.
    if (app::Gdi().device) {
        const FontMetrics m = PortFontMetricsForSize(size);
        if (m.char_width > 0 && m.line_height > 0) f.char_width = m.char_width, f.line_height = m.line_height;
    }
    const int32_t width = characters * f.char_width;
    const bool area = f.area_right > f.area_left;
    // The edit area takes precedence over the panel edge. With area_right 300 the limit is 281, so
    // a field 56 wide asked for at x 250 moves left to 225.
    const int32_t right = area ? f.area_right - 19 : f.panel_right - 10;
    if ((area || f.panel_right > 0) && x + width > right) x = right - width;
    if (area) {
        // Applied after the right-hand limit, so the left edge wins when the field is wider than
        // the area.
        x = std::max(x, f.area_left + 3);
        if (y < f.area_top + 3) y = (f.area_top + 3 + f.line_height > f.area_bottom) ? f.area_top + 1 : f.area_top + 3;
    }
    // With a line height of 16, a cell 12 high shifts the field and one 13 high does not.
    if (Port().cell_height > 0 && Port().cell_height < f.line_height - 3) {
        x += 24;
        y += 2;
    }
    const int32_t rectangle[4] = {x, y, width, f.line_height};
    SpecBeginTextEntry(buffer, characters, rectangle);
}

void SpecOpenValueEntryHere(char* buffer, int32_t characters) {
    SpecOpenValueEntry(buffer, characters, Port().object_x, Port().object_y, app::Gdi().size_index);
}

void SpecBeginTextEntry(char* buffer, int32_t max_length, const int32_t* rectangle) {
    EntryFieldState& f = EntryField();
    f.typing = true;
    // Opening a second field first ends the first one, including its end routine.
    if (f.open) SpecEndTextEntry();
    if (rectangle) {
        f.x = rectangle[0], f.y = rectangle[1], f.width = rectangle[2] + 1, f.height = rectangle[3];
    } else {
        f.x = Port().object_x, f.y = Port().object_y, f.width = Port().cell_width + 1, f.height = f.line_height;
    }
    // The field keeps clear of the window's right edge and its scroll bar.
    const int32_t overlap = f.x + f.width - (Port().clip_right - 22);
    // With clip_right 400 the limit is 378: a field at x 350 and 57 wide overlaps by 29 and
    // shrinks to 28. It keeps at least one unit.
    if (Port().clip_right > 0 && overlap > 0) f.width = std::max(1, f.width - overlap);
    f.destination = buffer;
    f.max_length = max_length;
    std::string text = buffer ? buffer : "";
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Empty text becomes one blank, so there is a character to select.
    if (text.empty()) text = " ";
    if (int32_t(text.size()) > max_length && max_length > 0) text.resize(size_t(max_length));
    f.text = text;
    f.open = true;
    f.at_end = false;
    f.window_content = CurrentContent();
    f.can_undo = false;
    f.select_start = 0, f.select_end = int32_t(f.text.size());
    // Selects a later word instead of the whole text. In "12 3 4", word 1 selects the "3" and word
    // 2 the "4", where at_end becomes true. If there are too few words, the whole text stays
    // selected.
    if (f.word > 0) {
        int32_t start = 0;
        for (int32_t n = 0; n < f.word && start >= 0; ++n) start = SpecEntryNextWord(f.text.c_str(), start);
        if (start >= 0) {
            int32_t end = start;
            while (end < int32_t(f.text.size()) && !is_blank(f.text[size_t(end)])) ++end;
            f.select_start = start, f.select_end = end;
            f.at_end = SpecEntryNextWord(f.text.c_str(), start) < 0;
        }
    }
    if (f.host.create) f.host.create(f.x, f.y, f.width, f.height, f.text, f.select_start, f.select_end);
}

bool SpecEndTextEntry() {
    EntryFieldState& f = EntryField();
    // An end routine that calls back in here stops at this test, so the field is not ended twice.
    if (f.ending) return true;
    if (!f.open) return false;
    // Ending clears the word, so one wanted for the next field has to be set once no field is
    // open.
    f.word = 0;
    if (f.score_owns && f.score_end) {
        f.score_end();
        return true;
    }
    const PortState port = Port();
    if (f.host.text && !f.cancelled) f.text = f.host.text();
    // The end routine takes no arguments, so a cancel reaches the commit through this flag.
    if (f.cancelled && f.end_routine == SpecCommitTypedValue) TypedEntry().cancel = true;
    if (f.destination && !f.cancelled) {
        // The destination needs room for max_length + 1 bytes, counting the terminator.
        const size_t n = std::min(f.text.size(), size_t(std::max(0, f.max_length)));
        std::memcpy(f.destination, f.text.data(), n);
        f.destination[n] = 0;
    }
    // Copied before the end routine runs, so the message posted below is the one set up
    // beforehand, whatever the routine does to the field.
    const EntryEndRoutine end = f.end_routine;
    const uint16_t code = f.change_code;
    const int32_t subject = f.change_subject, a = f.change_a, b = f.change_b;
    f.open = false;
    if (end) {
        f.ending = true;
        end();
        f.ending = false;
    }
    f.cancelled = false;
    if (f.host.destroy) f.host.destroy();
    f.end_routine = nullptr;
    f.destination = nullptr;
    f.text.clear();
    f.typing = false;
    // Posted after the end routine, so receivers find the new value already set. The post hook
    // replaces the window message.
    if (code) {
        if (f.post)
            f.post(code, subject, a, b);
        else if (f.window_content)
            PostMsgToWindowValues(code, f.window_content, subject, a, b);
    }
    SpecClearTextEntry();
    f.window_content = nullptr;
    Port() = port;
    PortApplyClip();
    if (f.close_pending) {
        // Lowered before the call, so a nested end does not close the window again.
        f.close_pending = false;
        if (f.close_window) f.close_window();
    }
    return true;
}

bool SpecCancelTextEntry() {
    EntryFieldState& f = EntryField();
    // These cases have nothing to discard here and take the plain path, which answers for each of
    // them.
    if (f.ending || !f.open || f.score_owns) return SpecEndTextEntry();
    f.cancelled = true;
    return SpecEndTextEntry();
}

void SpecClearTextEntry() {
    EntryFieldState& f = EntryField();
    // A change_code of 0 means no message is posted when the field ends.
    f.change_code = 0, f.change_subject = -4, f.change_a = 0, f.change_b = 0;
}

void SpecEntrySetText(const std::string& text) {
    EntryField().text = text;
    EntryField().select_start = EntryField().select_end = int32_t(text.size());
    if (EntryField().open && EntryField().host.write) EntryField().host.write(text, int32_t(text.size()), int32_t(text.size()));
}

namespace {
// Private to these commands: Cut and Copy fill it, Paste reads it.
std::string& entry_clipboard() {
    static std::string s;
    return s;
}
// With a child edit window the child holds what the user typed: the commands start from it and
// leave their result in it.
void pull_child() {
    EntryFieldState& f = EntryField();
    if (f.open && f.host.read) f.host.read(&f.text, &f.select_start, &f.select_end);
}
// Passes the answer through so that a command can write back and return in one statement.
uint16_t push_child(uint16_t answer) {
    EntryFieldState& f = EntryField();
    if (f.open && f.host.write) f.host.write(f.text, f.select_start, f.select_end);
    return answer;
}
// Edits keep the text before them for one undo.
void note_undo() {
    EntryField().undo_text = EntryField().text;
    EntryField().can_undo = true;
}
void erase_selection() {
    EntryFieldState& f = EntryField();
    f.text.erase(size_t(f.select_start), size_t(f.select_end - f.select_start));
    f.select_end = f.select_start;
}
} // namespace

uint16_t SpecEntryUndo(uint16_t argument) {
    EntryFieldState& f = EntryField();
    // Bit 0x100 asks whether the command is available, without running it; the other edit commands
    // follow the same convention.
    if (argument & 0x100) return f.open && f.can_undo;
    if (!f.open || !f.can_undo) return 0;
    pull_child();
    // Swapping keeps the text being replaced, so a second undo brings it back.
    std::swap(f.text, f.undo_text);
    f.select_start = 0, f.select_end = int32_t(f.text.size());
    return push_child(1);
}

bool SpecEntryHasSelection() {
    pull_child();
    return EntryField().open && EntryField().select_end > EntryField().select_start;
}

uint16_t SpecEntryCut(uint16_t argument) {
    if (argument & 0x100) return SpecEntryHasSelection();
    if (!SpecEntryHasSelection()) return 0;
    // Copies before erasing, while the selection still exists.
    SpecEntryCopy(0);
    note_undo();
    erase_selection();
    return push_child(1);
}

uint16_t SpecEntryCopy(uint16_t argument) {
    if (argument & 0x100) return SpecEntryHasSelection();
    if (!SpecEntryHasSelection()) return 0;
    const EntryFieldState& f = EntryField();
    entry_clipboard() = f.text.substr(size_t(f.select_start), size_t(f.select_end - f.select_start));
    return 1;
}

uint16_t SpecEntryClear(uint16_t argument) {
    if (argument & 0x100) return SpecEntryHasSelection();
    if (!SpecEntryHasSelection()) return 0;
    note_undo();
    erase_selection();
    return push_child(1);
}

uint16_t SpecEntryPaste(uint16_t argument) {
    if (argument & 0x100) return 1;
    EntryFieldState& f = EntryField();
    if (!f.open) return 0;
    pull_child();
    note_undo();
    erase_selection();
    f.text.insert(size_t(f.select_start), entry_clipboard());
    // The caret lands behind the inserted text: start 2 with 3 characters gives 5. Length is not
    // limited here; SpecEndTextEntry cuts to max_length when it copies.
    f.select_start = f.select_end = f.select_start + int32_t(entry_clipboard().size());
    return push_child(1);
}

uint16_t SpecEntrySelectAll(uint16_t argument) {
    if (argument & 0x100) return 1;
    pull_child();
    EntryField().select_start = 0;
    EntryField().select_end = int32_t(EntryField().text.size());
    return push_child(1);
}

// Skips the rest of the current word and the blanks behind it: from 0 in "12 3 4" it answers 3.
// Null text or no further word gives -1.
int32_t SpecEntryNextWord(const char* text, int32_t position) {
    if (!text) return -1;
    const int32_t n = int32_t(std::strlen(text));
    int32_t i = position;
    while (i < n && !is_blank(text[i])) ++i;
    while (i < n && is_blank(text[i])) ++i;
    return i < n ? i : -1;
}

} // namespace mizar::view
