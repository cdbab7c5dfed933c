#pragma once
// Typing a value: the text of the tracked object's value goes into one entry field over the
// object; when the field closes the text becomes the new value, absolute or, after a sign,
// relative. The same field takes names. GUI thread only; at most one field is open.
#include "viewengine/spec.h"

#include <cstdint>
#include <string>

namespace mizar::view {

using EntryEndRoutine = void (*)();

// Where the field becomes a child edit window of the editor window: the window layer installs
// these; without them the field is the model alone (its text, selection and place).
struct EntryFieldHost {
    void (*create)(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& text,
                   int32_t select_start, int32_t select_end) = nullptr;
    // The child's text as the user left it.
    std::string (*text)() = nullptr;
    void (*destroy)() = nullptr;
    // The child's text and selection, read before an Edit command and written after it.
    void (*read)(std::string* text, int32_t* select_start, int32_t* select_end) = nullptr;
    void (*write)(const std::string& text, int32_t select_start, int32_t select_end) = nullptr;
};

struct EntryFieldState {
    bool open = false;
    std::string text;             // the field's text
    char* destination = nullptr;  // where the text goes when the field closes
    int32_t max_length = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    EntryEndRoutine end_routine = nullptr;
    // The message posted when the field closes; subject -4 means none.
    uint16_t change_code = 0;
    int32_t change_subject = -4, change_a = 0, change_b = 0;
    int32_t word = 0;             // the word to select on open, 0 for the whole text
    bool at_end = false;          // the selected word is the last one
    int32_t select_start = 0, select_end = 0;
    bool ending = false;          // the end routine is running
    bool cancelled = false;       // while the end routine runs: the field was left with Escape
    bool typing = false;
    // Geometry the field is placed by: the current area (none when width is 0) and the panel.
    int32_t area_left = 0, area_top = 0, area_right = 0, area_bottom = 0;
    int32_t panel_right = 0;
    int32_t char_width = 7, line_height = 14;
    // Posted change messages (code, subject, a, b) go here; null posts them to the field's window.
    void (*post)(uint16_t code, int32_t subject, int32_t a, int32_t b) = nullptr;
    uint8_t* window_content = nullptr; // the editor window the field was opened in
    EntryFieldHost host;
    std::string undo_text;             // the text before the last edit command
    bool can_undo = false;
    // A close of the window asked for while the field was open runs when it closes.
    bool close_pending = false;
    void (*close_window)() = nullptr;
    // The score editor's own field end, when the score owns the field.
    bool score_owns = false;
    void (*score_end)() = nullptr;
};
EntryFieldState& EntryField();
void ResetEntryField();

struct TypedEntryState {
    char text[20] = {};    // the typed value text; "!" or empty: nothing to commit
    PortState port;        // the port as it was when typing started
    bool relative = false; // a signed text is being parsed as a step
    bool cancel = false;   // a format's text routine stopped the commit
};
TypedEntryState& TypedEntry();

// Starts typed entry on the tracked object; true when a field opened.
bool SpecTypeValueKey();
bool SpecTypeIntoObject(SpecEntry* object, uint8_t* data);
// The end routine of typed value entry.
void SpecCommitTypedValue();

// Opens the field over the rectangle (null: the tracked object's cell) with the buffer's text.
void SpecBeginTextEntry(char* buffer, int32_t max_length, const int32_t* rectangle);
// Opens `characters` wide at (x, y), kept inside the current area.
void SpecOpenValueEntry(char* buffer, int32_t characters, int32_t x, int32_t y, int32_t font_code);
void SpecOpenValueEntryHere(char* buffer, int32_t characters);
// Closes the field: the text into the destination, the end routine, the change message.
bool SpecEndTextEntry();
// Escape: closes the field keeping what it opened with (the destination is left alone, a typed
// value is not set); the end routine runs and sees `cancelled`.
bool SpecCancelTextEntry();
void SpecClearTextEntry();
// Puts text into the open field as if typed (the field's own text, cut at nothing).
void SpecEntrySetText(const std::string& text);

// Draws the field from its model (when no child window stands for it): on its own, and as the
// last part of its window's paint.
void SpecDrawEntryField();
void SpecDrawEntryFieldOf(const uint8_t* content);

// Edit commands of the field; argument bit 0x100 asks whether the command is enabled.
bool SpecEntryHasSelection();
uint16_t SpecEntryUndo(uint16_t argument);
uint16_t SpecEntryCut(uint16_t argument);
uint16_t SpecEntryCopy(uint16_t argument);
uint16_t SpecEntryClear(uint16_t argument);
uint16_t SpecEntryPaste(uint16_t argument);
uint16_t SpecEntrySelectAll(uint16_t argument);
// The start of the word after `position` in text (blanks and 0xA0 separate words), -1 for none.
int32_t SpecEntryNextWord(const char* text, int32_t position);

} // namespace mizar::view
