#pragma once
// Forming key events from key messages, key names for display, the text export of the key table,
// and the default keys. Our own tables stand in for the system's keyboard-layout services (a US
// layout). GUI thread only.
#include <cstdint>
#include <string>

#include "viewengine/key_commands.h"

namespace mizar::view {

// The last key message: its virtual-key code, the character it types (lower case; 0 for none)
// and the key code word (the character, or the virtual key with 0x8000 outside '0' to 'Z'; 0x4000
// for keypad and extended keys).
struct KeyState {
    uint8_t vk = 0;
    uint8_t character = 0;
    uint16_t code_word = 0;
    uint8_t mods = 0;
};
KeyState& LastKey();

// A key-down message (key_data as the message's lparam: bit 24 extended key). 0 for Shift, Ctrl
// and Alt alone, else 1 after storing the key state.
int VirtualKeyToKeyCode(int vk, uint32_t key_data, uint16_t modifiers);
// The last key as a virtual-key event and as a character event (the character with flag bit 0
// clear when the key has one).
KeyCommandEntry VirtualKeyEvent();
KeyCommandEntry CharacterEvent();

// "" for no key; "A", "Num-5", "F3", "Page Up", "Esc"... "(key ?)" when the key has no name.
std::string KeyName(const KeyCommandEntry& entry);
// A menu's key hint: "Ctrl+", "Alt+", "Shift+" as present, then the key name; "" for no key.
std::string KeyHintText(const KeyCommandEntry& entry);
// The key hint of the catalogue command whose name is a menu item's title (before its '|'), ""
// when none has that name or it has no key.
std::string MenuKeyHintForTitle(const char* title);
// The catalogue command whose name is a menu item's title (before its '|'), or -1.
int KeyCommandOfMenuTitle(const char* title);
// A key hint drawn beside a menu item the view engine draws itself: the modifier symbols (Alt,
// Ctrl, Shift, right button, 11 pixels each) then the key name. The width includes one
// character's room before it.
int32_t KeyHintWidth(const KeyCommandEntry& entry);
void DrawKeyHint(int32_t x, int32_t y, int32_t line_height, const KeyCommandEntry& entry);
// "sh ", "al ", "ct ", "co " for Shift, Alt, Ctrl and the right button, three blanks for each absent.
std::string ModifierColumnText(uint8_t mods);

void SetDefaultKeyOfCommand(int number);
void LoadDefaultKeyCommands();
// 0 all preferences except commands (asks first), 1 all key commands, 2 all MIDI commands.
// Answers 1 when it changed something.
int InitializeCommands(int choice);

struct KeyListFilter {
    bool hide_unused = false, hide_used = false;
    std::string find;
};
bool KeyCommandPassesFilter(int number, const KeyListFilter& filter);
// The table as text for a word processor, group by group (CR LF lines).
std::string KeyCommandsText(const KeyListFilter& filter);

// The characters typed into a window in quick succession (keys less than 750 ms apart), for the
// windows that select by a typed name.
struct TypeAheadState {
    char text[21] = {};
    int length = 0;
    int letters = 0; // typed characters from ':' up, without Ctrl, Alt or the right button
};
TypeAheadState& TypeAhead();

// A window's own key handling; true when it used the last key (LastKey(), TypeAhead()).
using WindowKeyHandler = bool (*)(const uint8_t* content);

// What the key dispatch asks of other parts of the program.
struct KeyDispatchHooks {
    uint64_t (*clock_ms)() = nullptr;          // a millisecond clock; no repeat timing without it
    bool (*text_entry_active)() = nullptr;     // a text field has the keys
    void (*recall_screenset)(int number, bool copy) = nullptr;
    void (*refresh_menu_hints)(int command) = nullptr; // the menus show a changed key (0: all)
    // The value being edited shows as one character and takes keys itself.
    bool (*tracked_value_is_character)() = nullptr;
    // Without an editor: the active window's main object (arrow keys of name views, the
    // recording options' letters) before the global commands.
    WindowKeyHandler main_object_key = nullptr;
    void (*search_help)() = nullptr; // F1 that no command took
    void (*edit_clear)() = nullptr;  // Edit > Clear, for Delete and Backspace in editors
    // The editors' own keys, by window: '+' and '-' of the event list, the typed names of the
    // environment and the arrange window, the audio window's initials, the sequence editors'
    // single letters (every other window).
    WindowKeyHandler event_window_nudge = nullptr;
    WindowKeyHandler environment_type_ahead = nullptr;
    WindowKeyHandler audio_window_letter = nullptr;
    WindowKeyHandler arrange_type_ahead = nullptr;
    WindowKeyHandler sequence_editor_letters = nullptr;
    uint64_t last_key_ms = 0;
};
KeyDispatchHooks& KeyDispatch();
constexpr uint16_t kKeyCommandsWindowType = 5;

// True when the previous key came less than 750 ms ago; notes this key's time.
bool KeyWithinRepeatTime();
// The last key in the window whose content is given (null: the global commands). 0 when a
// command ran or the key was used, kNoKeyCommand when none matched.
int DispatchKeyCommand(const uint8_t* content);
// The global key slot: the global commands, then the screenset digits ('1' to '9'; Alt and two
// digits for 10 to 99; Shift asks whether to copy). Clears the flag when it used the key.
void GlobalKeyHook(int32_t key, int32_t* unused_flag);

} // namespace mizar::view
