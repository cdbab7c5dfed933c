#pragma once
// Commands named by number (key commands, MIDI remote, control surfaces): offered to the open
// editor windows first, the first window whose catalogue takes it runs it, otherwise it runs
// globally. GUI thread only.
#include <cstdint>

#include "viewengine/key_commands.h"

namespace mizar::view {

constexpr int kLastCommandNumber = 3949;
constexpr uint32_t kCommandRepeatMs = 500;

// Sources of a command.
constexpr int kCommandFromKey = 1, kCommandFromSurface = 4;

struct CommandRepeat {
    int last = -1;
    uint32_t time = 0;
    int count = 0; // runs of the same command, each within 500 ms of the one before
};
CommandRepeat& CommandRepeatState();

// Runs `command` as a key would: pending mouse events go, the document's changed flag is kept,
// a repeat within 500 ms of the same command counts up.
int RunKeyCommand(int command);
// Every open editor window in turn, as the current one, until one takes the command; then the
// global run. Answers 1 when some catalogue held the command, else 0 (numbers outside 0..3949 too).
int RunCommand(int command, int source);
// The surfaces' entry: 754 answers whether the current song is changed; 761 runs as 796.
int RunSurfaceCommand(int command);

// The catalogue entry with the handler and parameter (the window type's own group counted
// first), or with the number; null when none.
const CommandRecord* FindCommandEntryByHandler(CommandHandler handler, uint16_t parameter,
                                               uint16_t window_type = 0);
const CommandRecord* FindCommandEntry(int command);

// Called where a hook must be set and nothing is to happen.
void EmptyHook();

} // namespace mizar::view
