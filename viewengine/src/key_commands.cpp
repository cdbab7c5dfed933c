/*
 * Finds the command for a key or MIDI event in one shared table, runs it, and records new
 * assignments the user teaches. FindKeyCommand searches number ranges in order, and a match counts
 * if the catalogue offers that command to the current window; RunKeyCommand then acts on the
 * record. A MIDI event is first sifted by OfferMidiRemoteEvent through bit masks, waits in a ring,
 * and is matched exactly once ProcessQueuedMidiCommands takes it out. The masks are derived data,
 * so changes to the table's MIDI fields or to the catalogue must be followed by
 * RebuildMidiCommandTables.
 */
#include "viewengine/key_commands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "app/window_management.h"
#include "song/model_state.h"
#include "viewengine/key_names.h"
#include "viewengine/undo.h"

namespace mizar::view {

namespace {

// The table is plain memory while the masks, packed events and ring counters are atomics.
// OfferMidiRemoteEvent therefore works from those derived copies and leaves the table alone.
KeyCommandState g_keys;

constexpr uint32_t kSongRemoteByte = 307; // bit 0x10 set: the song's MIDI remote is off
constexpr uint8_t kSongRemoteOff = 0x10;

struct Range {
    int high, low;
};
// Searched from each range's highest number down; window commands come first.
constexpr Range kContentRanges[] = {{3949, 3200}, {999, 800}, {669, 550}, {449, 400},
                                    {330, 40},    {399, 331}, {1600, 1500}};
// Both lists together cover 1 to 1600 and 3200 to 3949 without overlap. A number outside them is
// not reached by a key, but DispatchMidiCommand walks the whole table and can still run it.
constexpr Range kGlobalRanges[] = {{1499, 1000}, {799, 670}, {549, 450}, {39, 1}};
constexpr int kSongFree[] = {751, 752, 758, 760, 785};

// Group type 0 fits everywhere, even without a window; the other types need a nonzero window type.
// 0x7F and 0x7E are wildcards and must be tested before the masked comparison. That one ignores
// bits outside 0x13F, so group 0x24 also accepts window 0x64.
bool group_allows(uint16_t group_type, uint16_t window_type) {
    if (group_type == 0) return true;
    if (group_type == 0x7F) return window_type != 0;
    if (group_type == 0x7E) return (window_type & 0x2000) || window_type == 0x9C;
    return window_type != 0 && (group_type & 0x13F) == (window_type & 0x13F);
}

// kModAny counts only in the table entry, where it makes the modifiers irrelevant. With flag_mask
// 5 both the virtual-key bit (1) and the keypad bit (4) must agree; with 1 the keypad bit is
// ignored.
bool key_matches(const KeyCommandEntry& e, const KeyCommandEntry& ev, uint8_t flag_mask) {
    return e.key == ev.key && (e.mods == ev.mods || (e.mods & kModAny)) &&
           (e.flags & flag_mask) == (ev.flags & flag_mask);
}

// The accepted record for the command in the window, or null.
const CommandRecord* accepted(int number, uint16_t window_type, bool content) {
    // These numbers are refused while a window has the key, even if a group would allow them. They
    // are found by a search without content, as GlobalKeyHook makes.
    if (content && ((number >= 707 && number <= 730) || (number >= 751 && number <= 760))) return nullptr;
    // A number may stand in several groups; the first one that allows the window supplies the
    // record.
    for (int g = 0; g < g_keys.group_count; ++g) {
        const CommandGroup& group = g_keys.groups[g];
        if (!group_allows(group.type, window_type)) continue;
        for (int i = 0; i < group.count; ++i)
            if (group.commands[i].number == number) return &group.commands[i];
    }
    return nullptr;
}

// Runs the first match at once in the given mode and returns its number, or -1 if none matched.
// The result of RunKeyCommand is not looked at, so a command that declined to act still ends the
// search.
int search(const KeyCommandEntry& ev, const KeyContext& ctx, int mode, uint8_t flag_mask, int skip) {
    auto try_range = [&](Range r, uint16_t window_type, bool content) -> int {
        for (int n = r.high; n >= r.low; --n) {
            if (n == skip || !key_matches(g_keys.table[n], ev, flag_mask)) continue;
            const CommandRecord* rec = accepted(n, window_type, content);
            if (!rec) continue;
            // Noted before the run, so that a handler which calls ForgetLastKeyCommand is not
            // overruled afterwards.
            g_keys.last = rec;
            g_keys.last_window_type = window_type;
            g_keys.last_valid = true;
            RunKeyCommand(rec, mode);
            return n;
        }
        return -1;
    };
    if (ctx.content) {
        // With keyboard input on, 998 down to 900 are tried first as if the window were of type
        // 0x24, whatever its real type.
        if (ctx.keyboard_input) {
            int n = try_range({998, 900}, 0x24, true);
            if (n >= 0) return n;
        }
        for (Range r : kContentRanges) {
            int n = try_range(r, ctx.window_type, true);
            if (n >= 0) return n;
        }
    }
    for (Range r : kGlobalRanges) {
        // Window type 0 leaves just the groups of type 0, so a search without content finds no
        // window commands.
        int n = try_range(r, ctx.content ? ctx.window_type : 0, ctx.content);
        if (n >= 0) return n;
    }
    return -1;
}

} // namespace

KeyCommandState& KeyCommands() {
    return g_keys;
}

void ResetKeyCommands() {
    for (KeyCommandEntry& e : g_keys.table) e = KeyCommandEntry{};
    g_keys.groups = nullptr;
    g_keys.group_count = 0;
    g_keys.learn_mode = 0;
    g_keys.selected_command = -1;
    g_keys.alerts_quiet = false;
    g_keys.run_without_handler = nullptr;
    g_keys.learning_window_active.store(false);
    g_keys.ring.written.store(0);
    g_keys.ring.read.store(0);
    g_keys.ring.refused.store(0);
    ForgetLastKeyCommand();
    RebuildMidiCommandTables();
}

// The groups are kept by pointer, not copied, and must outlive their use here. The remembered last
// command points into the old catalogue and has to go, and the masks cover catalogued numbers
// alone, so they are built again.
void SetCommandCatalogue(const CommandGroup* groups, int count) {
    g_keys.groups = groups;
    g_keys.group_count = count;
    ForgetLastKeyCommand();
    RebuildMidiCommandTables();
}

// Looks at no window type, unlike accepted(), and returns the first record with the number.
// Without a match it gives null and leaves *group as it was.
const CommandRecord* FindCatalogueCommand(int number, const CommandGroup** group) {
    for (int g = 0; g < g_keys.group_count; ++g)
        for (int i = 0; i < g_keys.groups[g].count; ++i)
            if (g_keys.groups[g].commands[i].number == number) {
                if (group) *group = &g_keys.groups[g];
                return &g_keys.groups[g].commands[i];
            }
    return nullptr;
}

void ForgetLastKeyCommand() {
    g_keys.last = nullptr;
    g_keys.last_valid = false;
}

// Strips marker characters from the front of a title, then copies up to the first '|'. For example
// "  @ABOpen|x" gives "Open": two spaces go, then '@' with its two characters. A null record or
// title gives an empty string, and size 0 or less writes nothing.
void CommandDisplayName(char* out, int size, const CommandRecord* record) {
    if (size <= 0) return;
    out[0] = 0;
    if (!record || !record->title) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(record->title);
    for (;;) {
        if (*p == ' ' || *p == '}' || *p == '~' || *p == 0xA5) {
            ++p;
        } else if (*p == '@') {
            // The tests run left to right and stop at the terminator, so a title cut short after
            // '@' is not read past its end. Such a remainder is copied as ordinary text.
            if (p[1] == '\\' && p[2] == 'x' && p[3] && p[4] && p[5])
                p += 6;
            else if (p[1] && p[2])
                p += 3;
            else
                break;
        } else if (*p == '{' && p[1] == '@') {
            // Drops the brace alone; the next round handles the '@'. A brace before anything else
            // belongs to the name.
            ++p;
        } else {
            break;
        }
    }
    int n = 0;
    // At most 38 characters are taken, so the 64-byte buffers of the callers always have room.
    for (; *p && *p != '|' && n < 38 && n < size - 1; ++p) out[n++] = *p == 0xB7 ? '*' : char(*p);
    out[n] = 0;
}

// Returns 1 for a command that counts as handled, even if nothing ran, and 0 for a null record.
// kStateQuery is the exception: its result is the handler's own answer, or 0 if the command has no
// state to ask for.
int RunKeyCommand(const CommandRecord* record, int mode) {
    if (!record) return 0;
    char name[64];
    CommandDisplayName(name, sizeof name, record);
    switch (mode) {
    case kTellUse:
        if (!g_keys.alerts_quiet) app::ShowAlert(1, ("[1][This key command is used for:|" + std::string(name) + "][OK]").c_str());
        return 1;
    case kRun: {
        if (!song::CurrentSong()) {
            bool free = false;
            for (int n : kSongFree) free |= record->number == n;
            if (!free) return 1; // handled, but nothing runs without a song
        }
        if (!record->handler) {
            // Asked with 0x0100 first; the command is run with 0 only if that answer is not zero.
            if (g_keys.run_without_handler && g_keys.run_without_handler(record->number, 0x0100)) {
                SetPendingUndoText(name);
                g_keys.run_without_handler(record->number, 0);
            }
            return 1;
        }
        // The low byte is the handler's argument and bit 0x0100 means that it must be asked before
        // running. Parameter 0x0103 calls handler(0x0103) and, unless that returns 0, handler(3).
        // A refusal leaves the pending undo text alone.
        if ((record->parameter & 0x0100) && record->handler((record->parameter & 0xFF) | 0x0100) == 0) return 1;
        SetPendingUndoText(name);
        record->handler(record->parameter & 0xFF);
        return 1;
    }
    case kSelect:
        g_keys.selected_command = record->number;
        return 1;
    case kFoundOnly:
        return 1;
    case kStateQuery:
        if (!record->handler)
            return g_keys.run_without_handler ? g_keys.run_without_handler(record->number, 0x0100) : 0;
        if (record->parameter & 0x0200) return record->handler((record->parameter & 0xFF) | 0x0200);
        if (record->parameter & 0x0100) return record->handler((record->parameter & 0xFF) | 0x0100);
        return 0;
    }
    return 1;
}

// Skips the key comparison but not the window check: 0 means that no group offers the number to
// this window. With kRun any accepted command gives 1, which DispatchMidiCommand relies on.
int RunKeyCommandByNumber(int number, uint16_t window_type, bool content, int mode) {
    const CommandRecord* rec = accepted(number, window_type, content);
    if (!rec) return 0;
    g_keys.last = rec;
    g_keys.last_window_type = window_type;
    g_keys.last_valid = true;
    return RunKeyCommand(rec, mode);
}

// Returns 0 if the key was used and kNoKeyCommand if not, never the command's number. An exact
// search comes first; a second one ignores the keypad bit, so a keypad '*' can reach a command set
// to the plain '*'.
int FindKeyCommand(const KeyCommandEntry& ev, const KeyContext& ctx, int mode) {
    if (ev.key == 0) return kNoKeyCommand;
    if (ctx.content) {
        // Holds for Backspace as a character; as a virtual key (flag 1) it goes through the normal
        // search. It counts as used in every mode, but clears only with kRun.
        if (ev.key == 8 && ev.mods == 0 && !(ev.flags & 1)) {
            // Backspace in an editor clears its selection.
            if (mode == kRun && ctx.window_type && KeyDispatch().edit_clear) {
                app::MarkCurrentSongChanged();
                KeyDispatch().edit_clear();
            }
            return 0;
        }
        // A repeated key in the same type of window goes straight to the last command, ahead of
        // others with the same key. The entry is compared again, since its key may have been
        // changed meanwhile.
        if (g_keys.last_valid && g_keys.last && g_keys.last_window_type == ctx.window_type) {
            const KeyCommandEntry& e = g_keys.table[g_keys.last->number];
            if (key_matches(e, ev, 5)) {
                RunKeyCommand(g_keys.last, mode);
                return 0;
            }
        }
    }
    if (search(ev, ctx, mode, 5, -1) >= 0) return 0;
    // Digits 1 to 9, '+' and '-' get no second search, so a keypad 7 does not trigger a command
    // set to the plain 7.
    bool screenset_key = !(ev.flags & 1) && ((ev.key >= '1' && ev.key <= '9') || ev.key == '+' || ev.key == '-');
    if (screenset_key) return kNoKeyCommand;
    return search(ev, ctx, mode, 1, -1) >= 0 ? 0 : kNoKeyCommand;
}

// Gives the key to the selected command and returns the number of another command that already has
// it, or -1. That one keeps its key; the user is merely told. Plain Backspace clears the
// assignment instead.
int LearnKey(const KeyCommandEntry& ev, uint16_t window_type) {
    int sel = g_keys.selected_command;
    if (sel < 0 || sel >= kKeyCommandCount) return -1;
    KeyCommandEntry& e = g_keys.table[sel];
    if (ev.key == 8 && ev.mods == 0) {
        if (g_keys.learn_mode & 5) e.key = e.mods = e.flags = 0;
        if (g_keys.learn_mode & 2) e.status = e.number = e.on = 0;
        // Needed for either kind of clearing: zeroing the flags also drops bit 2, which had kept
        // the command out of the MIDI masks.
        RebuildMidiCommandTables();
        return -1;
    }
    e.key = ev.key;
    e.mods = ev.mods;
    // Bit 2 belongs to the entry and survives; bits 1 and 4 describe the new key.
    e.flags = uint8_t((e.flags & 2) | (ev.flags & 5));
    if (e.key == 0) return -1;
    // The entry hidden meanwhile, so the search finds only another command with the key.
    KeyCommandEntry kept = e;
    e.key = 0;
    // With window_type 0 just the commands that work without a window are compared.
    KeyContext ctx{window_type != 0, window_type, false};
    int other = search(ev, ctx, kTellUse, 5, sel);
    e = kept;
    return other;
}

// MIDI remote.

namespace {

// Status, number and on flag of an incoming event as the table keeps them; false to ignore it.
bool derive(const uint8_t ev[3], uint8_t* status, uint8_t* number, uint8_t* on) {
    uint8_t s = ev[0];
    if (s < 0x80) return false;
    switch (s & 0xF0) {
    // A note-off becomes a note-on with the on flag clear: 0x83 with note 60 gives 0x93, 60, 0,
    // the same as 0x93 with velocity 0.
    case 0x80:
        *status = uint8_t(0x90 | (s & 15)), *number = ev[1], *on = 0;
        return true;
    case 0x90:
    case 0xB0:
        *status = s, *number = ev[1], *on = ev[2] != 0;
        return true;
    case 0xC0:
        *status = s, *number = ev[1], *on = 0;
        return true;
    case 0xE0:
        *status = s, *number = 0, *on = 0;
        return true;
    // Pressure messages have no number to compare, so 0xFF stands in for it in learned entries and
    // events alike.
    default:
        *status = s, *number = 0xFF, *on = 0;
        return true;
    }
}

} // namespace

// Collects the masks in locals and stores them when complete, so a reader never meets a
// half-cleared set. Each mask has one bit per channel: status 0x93 with note 60 sets bit 3 in
// notes[60]. Masks ignore the on flag and let more through than DispatchMidiCommand will match.
void RebuildMidiCommandTables() {
    uint16_t notes[128] = {}, controls[128] = {}, programs[128] = {};
    uint16_t pressure = 0, bend = 0;
    bool any = false;
    for (int g = 0; g < g_keys.group_count; ++g)
        for (int i = 0; i < g_keys.groups[g].count; ++i) {
            int n = g_keys.groups[g].commands[i].number;
            if (n < 0 || n >= kKeyCommandCount) continue;
            const KeyCommandEntry& e = g_keys.table[n];
            if (!e.status || (e.flags & 2)) continue;
            uint16_t bit = uint16_t(1u << (e.status & 15));
            uint8_t num = e.number & 0x7F;
            switch (e.status & 0xF0) {
            case 0x80: case 0x90: case 0xA0: notes[num] |= bit; break;
            case 0xB0: controls[num] |= bit; break;
            case 0xC0: programs[num] |= bit; break;
            case 0xD0: pressure |= bit; break;
            case 0xE0: bend |= bit; break;
            default: continue;
            }
            any = true;
        }
    for (int i = 0; i < 128; ++i) {
        g_keys.note_mask[i].store(notes[i], std::memory_order_relaxed);
        g_keys.control_mask[i].store(controls[i], std::memory_order_relaxed);
        g_keys.program_mask[i].store(programs[i], std::memory_order_relaxed);
    }
    g_keys.pressure_mask.store(pressure, std::memory_order_relaxed);
    g_keys.bend_mask.store(bend, std::memory_order_relaxed);
    // Bit 24 marks an assigned event, so 0 can mean none. Status 0x90, number 60, on 1 packs to
    // 0x1903C01.
    auto packed = [](int n) -> uint32_t {
        const KeyCommandEntry& e = g_keys.table[n];
        if (!e.status) return 0;
        return 0x1000000u | uint32_t(e.status) << 16 | uint32_t(e.number) << 8 | e.on;
    };
    g_keys.remote_switch.store(packed(kRemoteSwitchCommand), std::memory_order_relaxed);
    g_keys.tap_event.store(packed(kTapTempoCommand), std::memory_order_relaxed);
    // Stored last with release: whoever acquires this value also sees the masks written before it.
    g_keys.any_midi.store(any, std::memory_order_release);
}

// Returns true only if the event went into the ring. While the learning window is active every
// channel message is queued, past the tap, remote-off and mask tests.
bool OfferMidiRemoteEvent(uint8_t status, uint8_t data1, uint8_t data2) {
    if (status < 0x80 || status >= 0xF0) return false;
    bool queue = g_keys.learning_window_active.load(std::memory_order_relaxed);
    if (!queue) {
        const uint8_t ev[3] = {status, data1, data2};
        uint8_t st, num, on;
        derive(ev, &st, &num, &on);
        // Status and number as the table keeps them (a note-off as note-on of its channel).
        // Pitch bend is matched by its status alone.
        bool bend = (st & 0xF0) == 0xE0;
        auto same = [&](uint32_t packed) {
            if (!packed || ((packed >> 16) & 0xFF) != st) return false;
            return bend || ((packed >> 8) & 0xFF) == num;
        };
        uint32_t tap = g_keys.tap_event.load(std::memory_order_relaxed);
        // Tap tempo is called right here instead of waiting in the ring. The opposite press or
        // release is recognised too, and neither is queued.
        if (same(tap)) {
            if ((tap & 0xFF) == on && g_keys.tap_tempo) g_keys.tap_tempo();
            return false;
        }
        // With the remote off just the switch command's own event passes, otherwise MIDI could not
        // reach that command.
        if (g_keys.remote_off.load(std::memory_order_relaxed)) {
            if (!same(g_keys.remote_switch.load(std::memory_order_relaxed))) return false;
            queue = true;
        }
    }
    if (!queue) {
        if (!g_keys.any_midi.load(std::memory_order_acquire)) return false;
        uint16_t bit = uint16_t(1u << (status & 15));
        uint8_t num = data1 & 0x7F;
        switch (status & 0xF0) {
        case 0x80: case 0x90: case 0xA0: queue = g_keys.note_mask[num].load(std::memory_order_relaxed) & bit; break;
        case 0xB0: queue = g_keys.control_mask[num].load(std::memory_order_relaxed) & bit; break;
        case 0xC0: queue = g_keys.program_mask[num].load(std::memory_order_relaxed) & bit; break;
        case 0xD0: queue = g_keys.pressure_mask.load(std::memory_order_relaxed) & bit; break;
        case 0xE0: queue = g_keys.bend_mask.load(std::memory_order_relaxed) & bit; break;
        }
    }
    if (!queue) return false;
    MidiCommandRing& r = g_keys.ring;
    // The counters run on freely and are reduced only for indexing; their unsigned difference is
    // the fill level even after a wrap. This holds for one writer and one reader.
    uint32_t w = r.written.load(std::memory_order_relaxed);
    // A full ring refuses the event rather than write over ones the idle loop has not read.
    if (w - r.read.load(std::memory_order_acquire) >= MidiCommandRing::kSize) {
        r.refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    uint8_t* slot = r.events[w % MidiCommandRing::kSize];
    slot[0] = status, slot[1] = data1, slot[2] = data2;
    // Released after the three bytes are in place, so a reader that sees the new count sees them
    // too.
    r.written.store(w + 1, std::memory_order_release);
    return true;
}

int ProcessQueuedMidiCommands(const KeyContext& ctx) {
    MidiCommandRing& r = g_keys.ring;
    int ran = 0;
    for (;;) {
        uint32_t rd = r.read.load(std::memory_order_relaxed);
        if (rd == r.written.load(std::memory_order_acquire)) break;
        uint8_t ev[3];
        std::memcpy(ev, r.events[rd % MidiCommandRing::kSize], 3);
        // The slot may be overwritten from here on, hence the copy above. Advancing before the
        // dispatch also keeps a handler that empties the ring itself from running this event
        // twice.
        r.read.store(rd + 1, std::memory_order_release);
        if (DispatchMidiCommand(ev, ctx) >= 0) ++ran;
    }
    return ran;
}

// Returns the number of the command that ran or -1. In a window of type 5 the event is learned
// instead.
int DispatchMidiCommand(const uint8_t ev[3], const KeyContext& ctx) {
    uint8_t status, number, on;
    if (!derive(ev, &status, &number, &on)) return -1;
    if (ctx.content && ctx.window_type == 5) {
        LearnMidiCommand(ev);
        return -1;
    }
    bool bend = (status & 0xF0) == 0xE0;
    for (int n = 0; n < kKeyCommandCount; ++n) {
        const KeyCommandEntry& e = g_keys.table[n];
        // The lowest number wins, but a command the window does not accept is passed over, so one
        // event can serve different commands in different windows.
        if (e.status != status || e.on != on || (!bend && e.number != number)) continue;
        if (RunKeyCommandByNumber(n, ctx.content ? ctx.window_type : 0, ctx.content, kRun)) return n;
    }
    return -1;
}

void LearnMidiCommand(const uint8_t ev[3]) {
    uint8_t s = ev[0];
    if (s < 0x80 || s >= 0xF0 || (s & 0xF0) == 0xA0) return;
    uint8_t status, number, on;
    derive(ev, &status, &number, &on);
    // Without the MIDI learn bit an event selects the command it is assigned to and changes
    // nothing in the table.
    if (!(g_keys.learn_mode & 2)) {
        for (int n = 0; n < kKeyCommandCount; ++n) {
            const KeyCommandEntry& e = g_keys.table[n];
            bool bend = (status & 0xF0) == 0xE0;
            if (e.status == status && e.on == on && (bend || e.number == number)) {
                g_keys.selected_command = n;
                return;
            }
        }
        return;
    }
    int sel = g_keys.selected_command;
    if (sel < 0 || sel >= kKeyCommandCount) return;
    KeyCommandEntry& e = g_keys.table[sel];
    e.status = status;
    e.on = on;
    if ((status & 0xF0) != 0xE0) e.number = number;
    // A learned event is meant to work: the song's MIDI remote goes on.
    if (song::SongArena* song = song::CurrentSong()) song->data()[kSongRemoteByte] &= uint8_t(~kSongRemoteOff);
    // OfferMidiRemoteEvent tests this flag and not the song's byte, so both must change together.
    g_keys.remote_off.store(false, std::memory_order_relaxed);
    RebuildMidiCommandTables();
}

} // namespace mizar::view
