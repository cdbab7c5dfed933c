/*
 * Finds the catalogue entry for a command number and runs it in the right window. Key presses and
 * control surfaces both end in RunCommand, which offers the number to the active editor window,
 * then to the other application windows, and at last to the global groups; the first entry found
 * ends the search. Because the search switches window and content, RunCommand saves the drawing
 * context and the song beforehand and puts them back afterwards. Key presses also keep a shared
 * repeat count.
 */
#include "viewengine/command_run.h"

#include "app/mouse_input.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "platform/core/clock.h"
#include "song/model_state.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

namespace mizar::view {
namespace {

CommandRepeat g_repeat;

constexpr int kSurfaceSongChanged = 754, kSurfaceAlias = 761, kSurfaceAliasTarget = 796;

// Numbers an editor leaves to the global tables even when a window group names them.
bool global_only(int number) {
    return (number >= 707 && number <= 730) || (number >= 751 && number <= 760);
}

// A group of the window's own (not the global table) that holds the command.
const CommandRecord* window_entry(int number, uint16_t window_type) {
    if (global_only(number)) return nullptr;
    const KeyCommandState& k = KeyCommands();
    for (int g = 0; g < k.group_count; ++g) {
        const CommandGroup& group = k.groups[g];
        if (group.type == 0) continue;
        // Type 0x7F fits a window of nonzero type, 0x7E one with bit 0x2000 or of type 0x9C; other
        // groups compare only the bits in 0x13F, so window type 0x1010 matches group type 0x10.
        const bool allows = group.type == 0x7F ? window_type != 0
                            : group.type == 0x7E
                                ? (window_type & 0x2000) || window_type == 0x9C
                                : window_type != 0 && (group.type & 0x13F) == (window_type & 0x13F);
        if (!allows) continue;
        for (int i = 0; i < group.count; ++i)
            if (group.commands[i].number == number) return &group.commands[i];
    }
    return nullptr;
}

const CommandRecord* global_entry(int number) {
    const KeyCommandState& k = KeyCommands();
    for (int g = 0; g < k.group_count; ++g) {
        if (k.groups[g].type != 0) continue;
        for (int i = 0; i < k.groups[g].count; ++i)
            if (k.groups[g].commands[i].number == number) return &k.groups[g].commands[i];
    }
    return nullptr;
}

// Offers the command to one window as the current one; true when its catalogue took it.
bool offer(app::WindowRecord* record, int command) {
    EditorWindow* w = EditorWindowOfRecord(record);
    if (!w || !w->content()) return false;
    const CommandRecord* entry = window_entry(command, ContentType(w->content()));
    if (!entry) return false;
    PortSwitchToWindow(record);
    RunKeyCommand(entry, kRun);
    return true;
}

} // namespace

CommandRepeat& CommandRepeatState() {
    return g_repeat;
}

int RunKeyCommand(int command) {
    app::DiscardMouseEvents();
    app::Mouse().lastMouseKeys = 0; // a key command starts with no buttons or modifiers held
    app::SaveDocumentChangedFlag();
    const uint32_t now = platform::TickCount();
    // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32
    // ticks. Each press renews the time, so quick presses of one command count 0, 1, 2 and so on.
    if (command == g_repeat.last && now - g_repeat.time < kCommandRepeatMs)
        ++g_repeat.count;
    else
        g_repeat.count = 0;
    g_repeat.last = command;
    g_repeat.time = now;
    return RunCommand(command, kCommandFromKey);
}

int RunCommand(int command, int /*source*/) {
    if (command < 0 || command > kLastCommandNumber) return 0;
    const DrawContextSave saved = PortSaveContext();
    song::SongArena* song = song::CurrentSong();
    int result = 0;
    app::WindowRecord* active = app::ActiveWindowRecord();
    // With no editor window active the window groups are passed over and only the global table is
    // tried.
    if (active && EditorWindowOfRecord(active)) {
        if (offer(active, command)) result = 1;
        for (app::WindowRecord* r = app::FirstAppWindow(); r && !result; r = app::NextAppWindow(r))
            if (r != active && offer(r, command)) result = 1;
    }
    if (!result) {
        if (const CommandRecord* entry = global_entry(command)) {
            // A global command runs with no current content, so its handler does not act on a
            // window left over from before.
            SetCurrentContent(nullptr);
            RunKeyCommand(entry, kRun);
            result = 1;
        }
    }
    if (song::CurrentSong() != song) song::SetCurrentSong(song);
    PortRestoreContext(saved);
    return result;
}

int RunSurfaceCommand(int command) {
    if (command == kSurfaceSongChanged) {
        song::SongArena* s = song::CurrentSong();
        app::DocumentRecord* d = s ? app::DocumentOfSong(s) : nullptr;
        return d && app::DocumentSongChanged(d) ? 1 : 0;
    }
    if (command == kSurfaceAlias) command = kSurfaceAliasTarget;
    return RunCommand(command, kCommandFromSurface);
}

// Two passes: groups of exactly this window type first, then the remaining ones, so the window's
// own entry wins over a duplicate elsewhere. Type 0 goes straight to the second pass, which then
// covers the whole table. Parameters match on their low byte alone: 0x0106 finds 0x0006.
const CommandRecord* FindCommandEntryByHandler(CommandHandler handler, uint16_t parameter,
                                               uint16_t window_type) {
    const KeyCommandState& k = KeyCommands();
    auto in_groups = [&](bool own) -> const CommandRecord* {
        for (int g = 0; g < k.group_count; ++g) {
            if ((k.groups[g].type == window_type && window_type != 0) != own) continue;
            for (int i = 0; i < k.groups[g].count; ++i) {
                const CommandRecord& c = k.groups[g].commands[i];
                if (c.handler == handler && (c.parameter & 0xFF) == (parameter & 0xFF)) return &c;
            }
        }
        return nullptr;
    };
    if (const CommandRecord* c = window_type != 0 ? in_groups(true) : nullptr) return c;
    return in_groups(false);
}

const CommandRecord* FindCommandEntry(int command) {
    return FindCatalogueCommand(command, nullptr);
}

void EmptyHook() {}

} // namespace mizar::view
