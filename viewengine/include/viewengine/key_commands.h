#pragma once
// Key and MIDI commands: one table of assignments indexed by command number, searched for a key
// event over fixed number ranges (the window commands' ranges first) and restricted to the
// catalogue groups allowed for the window; and the MIDI remote, whose events the MIDI input
// queues for the idle loop. GUI thread only, except OfferMidiRemoteEvent (the MIDI input thread).
#include <atomic>
#include <cstdint>

namespace mizar::view {

// 6 bytes as the preferences keep them.
struct KeyCommandEntry {
    uint8_t key = 0;    // character (lower case) or, with flag bit 0, a virtual-key code
    uint8_t mods = 0;   // 0x04 Shift, 0x08 Ctrl, 0x10 Alt, 0x20 right button, 0x40 any modifiers
    uint8_t status = 0; // MIDI status of the assigned event; note-off kept as note-on
    uint8_t number = 0; // note, controller or program number; 0xFF channel pressure
    uint8_t on = 0;     // the assigned note or controller had a non-zero velocity or value
    uint8_t flags = 0;  // bit 0 virtual key, bit 1 no MIDI remote, bit 2 keypad or extended
};
static_assert(sizeof(KeyCommandEntry) == 6);

constexpr int kKeyCommandCount = 5000;
constexpr int kNoKeyCommand = 0xFFFE;
constexpr uint8_t kModShift = 0x04, kModCtrl = 0x08, kModAlt = 0x10, kModRight = 0x20, kModAny = 0x40;

// A handler gets the parameter's low byte; with 0x0100 added it answers whether the command is
// enabled, with 0x0200 whether it is checked.
using CommandHandler = int (*)(int parameter);
struct CommandRecord {
    int16_t number;
    const char* title;
    CommandHandler handler;
    uint16_t parameter;
};
// Type 0 global; 0x7F any window; 0x7E sequence-bound windows (flag 0x2000) and type 0x9C; else
// the window types that agree with it in bits 0x13F.
struct CommandGroup {
    uint16_t type;
    const char* title;
    const CommandRecord* commands;
    int count;
};

// What the key arrives in: no content for the global search.
struct KeyContext {
    bool content = false;
    uint16_t window_type = 0;
    bool keyboard_input = false; // a sequence-bound editor with keyboard input on
};

enum KeyCommandMode { kTellUse = 0, kRun = 1, kSelect = 2, kFoundOnly = 3, kStateQuery = 4 };

// The MIDI commands queued by the MIDI input: a single-producer ring that refuses when full.
struct MidiCommandRing {
    static constexpr uint32_t kSize = 10;
    uint8_t events[kSize][3] = {};
    std::atomic<uint32_t> written{0}, read{0};
    std::atomic<uint32_t> refused{0};
};

struct KeyCommandState {
    KeyCommandEntry table[kKeyCommandCount];
    const CommandGroup* groups = nullptr;
    int group_count = 0;
    // The last found command, for the fast repeat.
    const CommandRecord* last = nullptr;
    uint16_t last_window_type = 0;
    bool last_valid = false;
    // MIDI remote lookup: channel masks by number (bit n = channel n+1).
    std::atomic<uint16_t> note_mask[128], control_mask[128], program_mask[128];
    std::atomic<uint16_t> pressure_mask{0}, bend_mask{0};
    std::atomic<bool> any_midi{false};
    std::atomic<bool> learning_window_active{false};
    // The song's MIDI remote is off: only the event of the remote's own switch is queued.
    std::atomic<bool> remote_off{false};
    // The MIDI events of the remote switch (492) and of Tap Tempo (532), packed as
    // 0x1000000 | status << 16 | number << 8 | on; 0 for none. Tap Tempo runs at once on the
    // MIDI input's thread, through tap_tempo, and is never queued.
    std::atomic<uint32_t> remote_switch{0}, tap_event{0};
    void (*tap_tempo)() = nullptr;
    MidiCommandRing ring;
    // The Key Commands window's learning.
    int learn_mode = 0; // bit 0 Learn Key, bit 1 Learn MIDI, bit 2 Learn sep. Key
    // Runs (or, with 0x100 or 0x200 in the parameter, asks about) a command that has no handler
    // of its own, such as one that a menu item of the same name carries out.
    int (*run_without_handler)(int number, int parameter) = nullptr;
    int selected_command = -1;
    bool alerts_quiet = false;
};

KeyCommandState& KeyCommands();
// Empties the table and the ring, forgets the catalogue (tests, start-up).
void ResetKeyCommands();
void SetCommandCatalogue(const CommandGroup* groups, int count);
const CommandRecord* FindCatalogueCommand(int number, const CommandGroup** group);

// 0 when a command was found (and run in `mode`), kNoKeyCommand when none matched.
int FindKeyCommand(const KeyCommandEntry& event, const KeyContext& context, int mode);
// 0 when the command is in no group allowed for the window type; else RunKeyCommand's answer.
int RunKeyCommandByNumber(int number, uint16_t window_type, bool content, int mode);
int RunKeyCommand(const CommandRecord* record, int mode);
void ForgetLastKeyCommand();
// "This key command is used for:" and the command's name, cut at '|' and to 38 characters.
void CommandDisplayName(char* out, int size, const CommandRecord* record);

// MIDI remote.
void RebuildMidiCommandTables();
constexpr int kRemoteSwitchCommand = 492, kTapTempoCommand = 532;
// MIDI input thread: queues an event that some command is assigned to. No allocation, no locks.
bool OfferMidiRemoteEvent(uint8_t status, uint8_t data1, uint8_t data2);
// Idle: runs the queued events in the context of the active window; answers how many ran.
int ProcessQueuedMidiCommands(const KeyContext& context);
int DispatchMidiCommand(const uint8_t event[3], const KeyContext& context);
// The Key Commands window's learning of a MIDI event for the selected command.
void LearnMidiCommand(const uint8_t event[3]);
// The Key Commands window's learning of a key for the selected command; names a command that
// already uses it. Answers the other command's number, or -1.
int LearnKey(const KeyCommandEntry& event, uint16_t window_type);

} // namespace mizar::view
