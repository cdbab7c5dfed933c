/*
 * Translates virtual keys into key events, names and draws them, manages the default assignments,
 * and decides who gets a key. VirtualKeyToKeyCode must come first for each key: it fills the
 * shared last-key state, from which the event builders and the dispatcher read. A key goes to the
 * window's commands, then to type-ahead and the window's own handlers; a key that belongs to a
 * global command is left for GlobalKeyHook, which also recalls screensets by digit. The remaining
 * functions read the command table and catalogue for menu hints, lists and text export.
 */
#include "viewengine/key_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/preferences.h"

namespace mizar::view {

namespace {

KeyState g_key;

uint16_t content_type_of(const uint8_t* content) {
    return ContentType(content);
}

constexpr uint8_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;
// The extended-key bit in the key data of a Windows key message.
constexpr uint32_t kExtendedKeyBit = 1u << 24;

bool is_keypad_symbol(int vk) {
    return vk == 0x6A || vk == 0x6B || vk == 0x6D || vk == 0x6E || vk == 0x6F;
}

// Names of keys that type no visible character, as the system's key-name tables give them.
const char* named_key(uint8_t vk, bool extended) {
    switch (vk) {
    case 0x08: return "Backspace";
    case 0x09: return "Tab";
    case 0x0D: return extended ? "Num Enter" : "Enter";
    case 0x10: return "Shift";
    case 0x11: return extended ? "Right Ctrl" : "Ctrl";
    case 0x12: return extended ? "Right Alt" : "Alt";
    case 0x13: return "Pause";
    case 0x14: return "Caps Lock";
    case 0x1B: return "Esc";
    case 0x20: return "Space";
    // Navigation keys without the extended bit come from the keypad with Num Lock off, so they
    // carry the keypad's names.
    case 0x21: return extended ? "Page Up" : "Num 9";
    case 0x22: return extended ? "Page Down" : "Num 3";
    case 0x23: return extended ? "End" : "Num 1";
    case 0x24: return extended ? "Home" : "Num 7";
    case 0x25: return extended ? "Left" : "Num 4";
    case 0x26: return extended ? "Up" : "Num 8";
    case 0x27: return extended ? "Right" : "Num 6";
    case 0x28: return extended ? "Down" : "Num 2";
    case 0x2C: return "Prnt Scrn";
    case 0x2D: return extended ? "Insert" : "Num 0";
    case 0x2E: return extended ? "Delete" : "Num Del";
    case 0x6A: return "Num *";
    case 0x6B: return "Num +";
    case 0x6D: return "Num -";
    case 0x6E: return "Num Del";
    case 0x6F: return "Num /";
    case 0x90: return "Num Lock";
    case 0x91: return "Scroll Lock";
    default: return nullptr;
    }
}

// The character a virtual key types in upper case (letters) as the key-name tables show it.
uint8_t shown_character(uint8_t vk) {
    if (vk >= 'A' && vk <= 'Z') return vk;
    if (vk >= 0x60 && vk <= 0x69) return 0; // keypad digits are named
    uint8_t c = VirtualKeyCharacter(vk);
    return c > 32 ? c : 0;
}

} // namespace

KeyState& LastKey() {
    return g_key;
}

// Returns 0 for Shift, Ctrl or Alt alone and leaves the previous key in place. Otherwise the code
// word holds the character or virtual key in its low byte, the modifiers from bit 8, 0x4000 for a
// keypad or extended key and 0x8000 for a key without a character. The plain 5 gives 0x0035, the
// keypad 5 gives 0x4035. Modifiers above 0x3F would run into the two top bits.
int VirtualKeyToKeyCode(int vk, uint32_t key_data, uint16_t modifiers) {
    if (vk == kVkShift || vk == kVkControl || vk == kVkMenu) return 0;
    uint16_t word;
    uint8_t character;
    if (vk >= '0' && vk <= '9') {
        word = uint16_t(vk), character = uint8_t(vk);
    } else if (vk >= 0x60 && vk <= 0x69) {
        character = uint8_t('0' + vk - 0x60), word = uint16_t(character | 0x4000);
    } else if (is_keypad_symbol(vk)) {
        character = VirtualKeyCharacter(uint8_t(vk)), word = uint16_t(character | 0x4000);
    } else if (uint8_t c = VirtualKeyCharacter(uint8_t(vk))) {
        character = c, word = c;
    } else {
        character = 0;
        // Left (0x25), if it types nothing, becomes 0x8025, and 0xC025 once the extended bit is
        // added.
        word = uint16_t(vk | ((vk < '0' || vk > 'Z') ? 0x8000 : 0));
    }
    if (key_data & kExtendedKeyBit) word |= 0x4000;
    uint8_t mods = uint8_t(modifiers);
    // Either of the two lowest bits sets both. VirtualKeyEvent masks them out, so command matching
    // does not see them.
    if (mods & 3) mods |= 3;
    g_key.vk = uint8_t(vk);
    g_key.character = (word & 0x8000) ? 0 : character;
    g_key.code_word = uint16_t(word | (mods << 8));
    g_key.mods = mods;
    return 1;
}

// Describes the last key by its virtual key: flag 1 marks that form, flag 4 a keypad or extended
// key. The keypad 5 gives key 0x65 with flags 5.
KeyCommandEntry VirtualKeyEvent() {
    KeyCommandEntry e;
    e.key = g_key.vk;
    e.mods = g_key.mods & 0x3C;
    e.flags = (g_key.code_word & 0x4000) ? 5 : 1;
    return e;
}

// The same key by its character: the keypad 5 gives 0x35 with flags 4. A key without a character
// gives the same event as VirtualKeyEvent, so callers test for a character before they search both
// forms.
KeyCommandEntry CharacterEvent() {
    KeyCommandEntry e = VirtualKeyEvent();
    if (g_key.character) {
        e.key = g_key.character;
        e.flags &= uint8_t(~1);
    }
    return e;
}

std::string KeyName(const KeyCommandEntry& e) {
    if (!e.key) return {};
    bool keypad = e.flags & 4;
    // A visible character names itself, with letters in upper case. The hyphen tells the forms
    // apart: character '5' from the keypad is "Num-5", the virtual key 0x65 is "Num 5".
    if (!(e.flags & 1) && e.key > 32) {
        char c = char(e.key >= 'a' && e.key <= 'z' ? e.key - 32 : e.key);
        return keypad ? std::string("Num-") + c : std::string(1, c);
    }
    // A virtual key, or a control character typed as one.
    uint8_t vk = e.key;
    // Of the control characters just these five have the same code as their virtual key, so they
    // can use the names below.
    if (!(e.flags & 1)) {
        switch (e.key) {
        case 8: case 9: case 13: case 27: case 32: break;
        default: return "(key ?)";
        }
    }
    // 0x70 to 0x87 are F1 to F24, for example 0x7B - 0x6F = 12.
    if (vk >= 0x70 && vk <= 0x87) return "F" + std::to_string(vk - 0x6F);
    if (vk >= 0x60 && vk <= 0x69) return "Num " + std::to_string(vk - 0x60);
    // Navigation keys without the extended flag are the keypad's.
    bool extended = keypad || !(vk >= 0x21 && vk <= 0x2E);
    // The line above treats keys outside the navigation block as extended, which would turn every
    // Enter into "Num Enter". Enter therefore goes by its real keypad flag.
    if (vk == 0x0D) extended = keypad;
    if (const char* n = named_key(vk, extended)) return n;
    if (uint8_t c = shown_character(vk)) return std::string(1, char(c));
    return "(key ?)";
}

// Gives the modifiers in a fixed order, whatever order they were pressed in. kModRight has no text
// here, though DrawKeyHint draws a symbol for it. An entry without a key gives an empty string.
std::string KeyHintText(const KeyCommandEntry& e) {
    if (!e.key) return {};
    std::string t;
    if (e.mods & kModCtrl) t += "Ctrl+";
    if (e.mods & kModAlt) t += "Alt+";
    if (e.mods & kModShift) t += "Shift+";
    return t + KeyName(e);
}

// Finds a command by its visible title and returns its number, or -1. The first match in catalogue
// order wins. CommandDisplayName cuts names at 38 characters, so a longer menu title finds
// nothing.
int KeyCommandOfMenuTitle(const char* title) {
    if (!title) return -1;
    std::string t = title;
    size_t start = t.find_first_not_of(' ');
    if (start == std::string::npos) return -1;
    // The first '|' cannot lie before start, as just spaces are skipped, so the length does not
    // underflow. "  Open|x" leaves "Open".
    t = t.substr(start, t.find('|') == std::string::npos ? std::string::npos : t.find('|') - start);
    if (t.empty()) return -1;
    const KeyCommandState& k = KeyCommands();
    for (int g = 0; g < k.group_count; ++g)
        for (int i = 0; i < k.groups[g].count; ++i) {
            const CommandRecord& r = k.groups[g].commands[i];
            char name[64];
            CommandDisplayName(name, sizeof name, &r);
            if (t == name && r.number > 0 && r.number < kKeyCommandCount) return r.number;
        }
    return -1;
}

std::string MenuKeyHintForTitle(const char* title) {
    int n = KeyCommandOfMenuTitle(title);
    return n < 0 ? std::string() : KeyHintText(KeyCommands().table[n]);
}

namespace {

constexpr int32_t kSymbolStep = 11, kSymbolHeight = 12;
// Counting and drawing both walk this list, which keeps the measured width and the drawn symbols
// in step.
constexpr uint8_t kSymbolOrder[] = {kModAlt, kModCtrl, kModShift, kModRight};

int symbol_count(uint8_t mods) {
    int n = 0;
    for (uint8_t m : kSymbolOrder) n += (mods & m) ? 1 : 0;
    return n;
}

// One modifier symbol in its 11 x 12 cell: Alt a switch, Ctrl a caret, Shift an arrow up, the
// right mouse button a mouse with its right half dark.
void draw_symbol(uint8_t mod, int32_t x, int32_t y) {
    switch (mod) {
    case kModAlt:
        app::DrawLine(x + 1, y + 4, x + 4, y + 4);
        app::DrawLine(x + 4, y + 4, x + 7, y + 9);
        app::DrawLine(x + 7, y + 9, x + 9, y + 9);
        app::DrawLine(x + 6, y + 4, x + 9, y + 4);
        break;
    case kModCtrl:
        app::DrawLine(x + 1, y + 7, x + 5, y + 3);
        app::DrawLine(x + 5, y + 3, x + 9, y + 7);
        break;
    case kModShift:
        app::DrawLine(x + 5, y + 1, x + 1, y + 5);
        app::DrawLine(x + 5, y + 1, x + 9, y + 5);
        app::FrameBox(x + 3, y + 5, 5, 5);
        break;
    case kModRight:
        app::FrameBox(x + 1, y + 1, 9, 10);
        app::FillBox(x + 5, y + 1, 5, 5);
        break;
    default:
        break;
    }
}

} // namespace

// Two modifiers add 22 to the name's width, and one character width is added as a margin.
int32_t KeyHintWidth(const KeyCommandEntry& e) {
    return app::TextWidth(KeyName(e)) + kSymbolStep * symbol_count(e.mods) + app::Gdi().char_width;
}

void DrawKeyHint(int32_t x, int32_t y, int32_t line_height, const KeyCommandEntry& e) {
    if (!e.key) return;
    const int n = symbol_count(e.mods);
    int32_t sy = y;
    // A line of 20 puts the 12-high symbols 4 lower. Just the symbol cells are erased; the name is
    // drawn transparently, so its background must already be clear.
    if (line_height > kSymbolHeight) {
        app::EraseBox(x, y, kSymbolStep * n, line_height);
        sy = y + (line_height - kSymbolHeight) / 2;
    }
    int32_t sx = x;
    for (uint8_t m : kSymbolOrder)
        if (e.mods & m) {
            draw_symbol(m, sx, sy);
            sx += kSymbolStep;
        }
    // A line lower than the font would give a negative offset and push the text above y; it starts
    // at y instead.
    const int32_t ty = y + std::max<int32_t>(0, (line_height - app::Gdi().line_height) / 2);
    app::DrawStringTransparent(sx, ty, KeyName(e));
}

// Absent modifiers become blanks, so the text is always 12 characters wide and the columns line
// up.
std::string ModifierColumnText(uint8_t mods) {
    std::string t;
    t += (mods & kModShift) ? "sh " : "   ";
    t += (mods & kModAlt) ? "al " : "   ";
    t += (mods & kModCtrl) ? "ct " : "   ";
    t += (mods & kModRight) ? "co " : "   ";
    return t;
}

// Number 0 and numbers past the table are ignored. The MIDI masks are not rebuilt here, so the
// caller does that once after its last change, as LoadDefaultKeyCommands does.
void SetDefaultKeyOfCommand(int number) {
    if (number <= 0 || number >= kKeyCommandCount) return;
    KeyCommandEntry& e = KeyCommands().table[number];
    const uint8_t* builtin = LoadBuiltinPreferences();
    if (builtin) {
        // Takes over the whole six-byte entry, including its MIDI event, so the struct and the
        // stored table must keep the same layout. Command 100 lies 600 bytes into the table.
        std::memcpy(&e, builtin + kPrefKeyTable + 6 * uint32_t(number), 6);
        return;
    }
    KeyCommandEntry d = DefaultKeyOf(number);
    // Without built-in preferences just the key part is replaced; flag 2 and the MIDI event stay.
    e.key = d.key, e.mods = d.mods, e.flags = uint8_t((e.flags & 2) | d.flags);
}

void LoadDefaultKeyCommands() {
    const uint8_t* builtin = LoadBuiltinPreferences();
    if (builtin) {
        std::memcpy(KeyCommands().table, builtin + kPrefKeyTable, kPrefKeyTableSize);
        // The older place keeps the first thousand commands for older versions.
        std::memcpy(Preferences().block + kPrefOldKeyTable, builtin + kPrefOldKeyTable, kPrefOldKeyTableSize);
    } else {
        // Touches only commands that have a default, so other keys remain unless the caller has
        // cleared them first.
        for (const DefaultKey& d : kCatalogueDefaultKeys) SetDefaultKeyOfCommand(d.number);
    }
    RebuildMidiCommandTables();
}

// Choice 0 resets the preferences but keeps the commands, 1 restores the default keys, 2 removes
// all MIDI events. Returns 1 when done, and 0 if the user cancels or the choice is unknown.
int InitializeCommands(int choice) {
    KeyCommandEntry* t = KeyCommands().table;
    switch (choice) {
    case 0: {
        if (app::ShowAlert(1, "[1][Are you sure to|initialize all Preference|Settings except the|Key & MIDI Commands?]"
                              "[Cancel|Init]") != 2)
            return 0;
        // Brings the current table into the block first; otherwise the copy kept below could be
        // older than the keys in use.
        KeyTableToPreferences();
        uint8_t kept[kPrefKeyTableSize];
        std::memcpy(kept, Preferences().block + kPrefKeyTable, kPrefKeyTableSize);
        std::memset(Preferences().block, 0, kPreferencesSize);
        CheckPreferences();
        // Put back after CheckPreferences, so that the kept table replaces whatever the block
        // holds there by then.
        std::memcpy(Preferences().block + kPrefKeyTable, kept, kPrefKeyTableSize);
        KeyTableFromPreferences();
        break;
    }
    case 1:
        // All keys are cleared first because the defaults may cover just part of the table.
        for (int n = 0; n < kKeyCommandCount; ++n) t[n].key = t[n].mods = t[n].flags = 0;
        LoadDefaultKeyCommands();
        break;
    case 2:
        for (int n = 0; n < kKeyCommandCount; ++n) t[n].status = t[n].number = t[n].on = 0;
        break;
    default:
        return 0;
    }
    MarkPreferencesChanged();
    RebuildMidiCommandTables();
    return 1;
}

// The number indexes the table unchecked, so the caller must keep it in range, as KeyCommandsText
// does. With both hide options on nothing passes. The search ignores case and looks anywhere in
// the name; a command missing from the catalogue has an empty name and fails any search text.
bool KeyCommandPassesFilter(int number, const KeyListFilter& f) {
    const KeyCommandEntry& e = KeyCommands().table[number];
    if (f.hide_unused && !e.key) return false;
    if (f.hide_used && e.key) return false;
    if (!f.find.empty()) {
        const CommandRecord* r = FindCatalogueCommand(number, nullptr);
        char name[64];
        CommandDisplayName(name, sizeof name, r);
        std::string a = name, b = f.find;
        // The cast matters: tolower is undefined for the negative values that characters above 127
        // can have as plain char.
        for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (a.find(b) == std::string::npos) return false;
    }
    return true;
}

// Lists the commands that pass the filter, one line each with tabs between modifiers, key and
// name. A group's heading waits for its first passing command, so empty groups leave no trace.
std::string KeyCommandsText(const KeyListFilter& filter) {
    constexpr size_t kLimit = 50000;
    std::string out;
    const KeyCommandState& k = KeyCommands();
    for (int g = 0; g < k.group_count; ++g) {
        const CommandGroup& group = k.groups[g];
        bool listed = false;
        for (int i = 0; i < group.count; ++i) {
            const CommandRecord& r = group.commands[i];
            if (r.number <= 0 || r.number >= kKeyCommandCount || !KeyCommandPassesFilter(r.number, filter)) continue;
            if (!listed) out += std::string(" -------- ") + group.title + " -------- \r\n";
            listed = true;
            const KeyCommandEntry& e = k.table[r.number];
            char name[64];
            CommandDisplayName(name, sizeof name, &r);
            char line[160];
            std::snprintf(line, sizeof line, "%-12s\t%-10s\t%s\r\n", ModifierColumnText(e.mods).c_str(), KeyName(e).c_str(),
                          name);
            out += line;
        }
        if (listed) out += "\r";
    }
    // Text beyond the export buffer's room is dropped.
    if (out.size() > kLimit) out.resize(kLimit);
    return out;
}

// ---- Dispatch ---------------------------------------------------------------------------------

namespace {

KeyDispatchHooks g_dispatch;
// First digit of a two-digit screenset number, kept from one GlobalKeyHook call to the next. 0 can
// mean none because the hook does not accept the digit 0.
int g_pending_digit = 0;

KeyContext context_of(const uint8_t* content) {
    KeyContext c;
    if (!content) return c;
    c.content = true;
    c.window_type = content_type_of(content);
    return c;
}

} // namespace

KeyDispatchHooks& KeyDispatch() {
    return g_dispatch;
}

// Tells whether this key came less than 750 ms after the one before: 1000 then 1600 is true, 1000
// then 1750 is not. Each call also records the time, so a second call for the same key would
// measure against the first.
bool KeyWithinRepeatTime() {
    uint64_t now = g_dispatch.clock_ms ? g_dispatch.clock_ms() : 0;
    bool within = g_dispatch.last_key_ms && now - g_dispatch.last_key_ms < 750;
    // 0 is reserved for no key yet, so a clock reading of 0 is stored as 1. Without a clock the
    // unsigned difference 0 - 1 is huge and the answer stays false.
    g_dispatch.last_key_ms = now ? now : 1;
    return within;
}

namespace {

constexpr uint16_t kEventWindowType = 0x2081, kEventWindowType2 = 0x208B, kEnvironmentWindowType = 0x1010,
                   kAudioWindowType = 0x1015, kArrangeWindowType = 0x7049;
constexpr uint8_t kVkDelete = 0x2E, kVkF1 = 0x70;

// A hook that is not set counts as a key not handled.
bool call(WindowKeyHandler h, const uint8_t* content) {
    return h && h(content);
}

// The window's own keys, after the key commands had their turn.
bool window_keys(const uint8_t* content, uint16_t type) {
    const KeyDispatchHooks& h = g_dispatch;
    uint8_t ch = LastKey().character;
    switch (type) {
    case kEventWindowType:
    case kEventWindowType2:
        // If the nudge handler declines, '+' and '-' still go on to the letter handler.
        if ((ch == '+' || ch == '-') && call(h.event_window_nudge, content)) return true;
        return call(h.sequence_editor_letters, content);
    case kEnvironmentWindowType: return call(h.environment_type_ahead, content);
    case kAudioWindowType: return call(h.audio_window_letter, content);
    case kArrangeWindowType: return call(h.arrange_type_ahead, content);
    default: return call(h.sequence_editor_letters, content);
    }
}

// Returns 0 when the key was used and kNoKeyCommand when others may have it. The virtual key is
// searched before the character, so a command set to the key itself wins over one set to what it
// types.
int dispatch(const uint8_t* content) {
    KeyCommandEntry v = VirtualKeyEvent(), c = CharacterEvent();
    const KeyState& key = LastKey();
    bool has_char = key.character != 0;
    // Taken before any return, so the time of every dispatched key counts for the next one.
    bool quick = KeyWithinRepeatTime();
    if (g_dispatch.tracked_value_is_character && g_dispatch.tracked_value_is_character()) return kNoKeyCommand;
    if (!content) {
        // Without a window the main object has the first claim, even before the global commands.
        // F1 opens the help only if no command uses it.
        if (call(g_dispatch.main_object_key, nullptr)) return 0;
        if (has_char && FindKeyCommand(v, KeyContext{}, kRun) == 0) return 0;
        if (FindKeyCommand(c, KeyContext{}, kRun) == 0) return 0;
        if (key.vk == kVkF1 && g_dispatch.search_help) {
            g_dispatch.search_help();
            return 0;
        }
        return kNoKeyCommand;
    }
    KeyContext ctx = context_of(content);
    // Every key ends here in this window, so commands cannot be run by key while their keys are
    // being set.
    if (ctx.window_type == kKeyCommandsWindowType) {
        // The Key Commands window learns keys: as their character unless "Learn sep. Key" asks
        // for the key itself.
        int mode = KeyCommands().learn_mode;
        bool separate = (mode & 4) && !(v.key == 8 && v.mods == 0);
        if (mode & 5) {
            LearnKey(separate || !has_char ? v : c, 0);
        } else {
            LearnKey(v, 0);
        }
        return 0;
    }
    TypeAheadState& t = TypeAhead();
    bool plain = !(key.mods & (kModCtrl | kModAlt | kModRight));
    // While a name is being typed its letters go to the window, not to the window's commands.
    bool typing = quick && t.letters > 0 && plain && key.character >= '0';
    if (!typing) {
        // A pause or a modifier ends the name; the text below starts afresh with this key.
        t = TypeAheadState{};
        if (has_char && FindKeyCommand(v, ctx, kRun) == 0) return 0;
        if (FindKeyCommand(c, ctx, kRun) == 0) return 0;
    }
    // A key of a global command is left to the global key hook, not typed into the window.
    if (FindKeyCommand(v, KeyContext{}, kFoundOnly) == 0) return kNoKeyCommand;
    if (has_char && FindKeyCommand(c, KeyContext{}, kFoundOnly) == 0) return kNoKeyCommand;
    // Up to 20 characters and the terminator are kept. Further ones are not stored, but the window
    // still gets the key.
    if (has_char && t.length < 20) {
        t.text[t.length++] = char(key.character);
        t.text[t.length] = 0;
        // ':' follows '9', so digits join the text without counting as letters, and a number alone
        // does not hold back the commands.
        if (plain && key.character >= ':') ++t.letters;
    }
    if (window_keys(content, ctx.window_type)) return 0;
    // Delete clears the selection only after commands and window handlers have declined it.
    if (key.vk == kVkDelete && !has_char && g_dispatch.edit_clear) {
        g_dispatch.edit_clear();
        return 0;
    }
    return kNoKeyCommand;
}

} // namespace

// One state for all windows; dispatch resets it and the window handlers can read the typed text
// from it.
TypeAheadState& TypeAhead() {
    static TypeAheadState t;
    return t;
}

int DispatchKeyCommand(const uint8_t* content) {
    return dispatch(content);
}

// Takes keys without a window: global commands first, then the digits 1 to 9 as screensets.
// *unused_flag is set to 0 when the key was used and otherwise left alone, also while text is
// being entered.
void GlobalKeyHook(int32_t, int32_t* unused_flag) {
    if (g_dispatch.text_entry_active && g_dispatch.text_entry_active()) return;
    if (DispatchKeyCommand(nullptr) != kNoKeyCommand) {
        if (unused_flag) *unused_flag = 0;
        return;
    }
    const KeyState& k = LastKey();
    uint8_t ch = k.character;
    // Keypad digits carry 0x4000 and are not taken as screensets.
    if (ch < '1' || ch > '9' || (k.code_word & 0x4000)) return;
    int digit = ch - '0';
    // Alt with a digit just stores it. Alt+1 and then 2 recalls screenset 12, whether or not Alt
    // is still held for the second digit.
    if ((k.mods & kModAlt) && !g_pending_digit) {
        g_pending_digit = digit;
        if (unused_flag) *unused_flag = 0;
        return;
    }
    int number = g_pending_digit ? g_pending_digit * 10 + digit : digit;
    // Cleared before the question below, so a cancelled copy does not leave a digit for the next
    // key.
    g_pending_digit = 0;
    bool copy = false;
    if (k.mods & kModShift) {
        std::string n = std::to_string(number);
        int answer = app::ShowAlert(1, ("[1][Do you want to copy the current screenset to screenset " + n +
                                        "?][Cancel|Recall " + n + "|Copy to " + n + "]")
                                           .c_str());
        // Button 1 cancels and the key still counts as used; 2 recalls the screenset and 3 copies
        // to it.
        if (answer <= 1) {
            if (unused_flag) *unused_flag = 0;
            return;
        }
        copy = answer == 3;
    }
    if (g_dispatch.recall_screenset) g_dispatch.recall_screenset(number, copy);
    if (unused_flag) *unused_flag = 0;
}

} // namespace mizar::view
