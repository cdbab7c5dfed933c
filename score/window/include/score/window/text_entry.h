#pragma once
// Typing a score text (a text, lyric, chord symbol or repeat ending) into the in-place text
// field where it stands: opened on the event, written back into it when the field ends. Tab in a
// lyric or chord moves on to the next note through the window's hook. GUI thread only.
#include <cstdint>
#include <string>

#include "platform/gui/window.h"
#include "score/window/text_field.h"
#include "song/arena.h"

namespace mizar::score {

constexpr const char* kSpecialTextQuestion = "[1][This special text object type is|not editable directly. "
                                             "Convert|to a standard text object?][OK|Cancel]";
constexpr const char* kUndoTextInput = "Text Input";
constexpr const char* kUndoInsertLyric = "Insert Lyric";
constexpr const char* kUndoInsertChord = "Insert Chord";

struct TextEntryState {
    bool editing = false;
    gui::HWND window = nullptr;
    uint8_t* window_record = nullptr; // for the messages the write posts
    uint32_t table = 0;
    int32_t number = 0;
    song::Addr event = 0;
    int32_t event_offset = -1; // from the start of its list, which stays while the field is open
    uint8_t kind = 0;
    bool create = false; // the event is new: the write inserts it
    int chord_part = -1; // the part of a chord symbol being edited
    bool cancelled = false;
    char text[kTextFieldMaxText + 1] = {};
    const char* undo_text = kUndoTextInput;
    int32_t x = 0, y = 0;  // the field's origin
    bool inserted = false; // the event was put in for this entry: a cancel takes it out again
    // The window's search for the next lyric or chord place after `from` (Shift: any note, or
    // the beat grid for chords): the position and the field's origin there, false for none.
    bool (*next_place)(const TextEntryState& entry, int32_t from, bool shift, int32_t* position, int32_t* x,
                       int32_t* y) = nullptr;
    int32_t zoom = 1024; // the window's scale of font sizes, 1024 = 100 %
    int commits = 0;
    // What the text menus chose while the field was open (-1: as the event has it), stored with
    // the text so that one undo step takes both back.
    int alignment = -1, size = -1, face = -1;
};
TextEntryState& TextEntry();
void ResetTextEntry();

// Opens the field on a text event at (x, y) (its baseline origin in the window). A tempo mark is
// never edited; a special text asks to be converted first. A chord part >= 0 edits that part.
// True when the field opened.
bool EditTextObject(gui::HWND window, uint8_t* window_record, uint32_t table, int32_t number,
                    song::Addr event, int32_t x, int32_t y, bool create, int chord_part = -1);
// Writes the typed text into the event unless the entry was cancelled; refreshes the window.
void CommitTextEdit();
// Ends the entry without writing.
void CancelTextEdit();
// The alignment, size and face the open entry shows (the menus' choices over the event's own);
// false when no text or lyric is being typed.
bool TextEntryAttributes(int* alignment, int* size, int* face);
// A text menu's choice for the open entry (-1 leaves a value): the field shows it at once.
bool SetTextEntryAttributes(int alignment, int size, int face);
// Tab: commits, then for lyrics and chords opens the field on the next place.
void EnterNextText(bool shift);

} // namespace mizar::score
