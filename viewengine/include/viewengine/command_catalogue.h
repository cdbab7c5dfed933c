#pragma once
// The command catalogue: the static list of every command keys and MIDI events can run, grouped
// by the window type where it applies. A command's number is its index in the key table of the
// preferences, so numbers never change. Handlers belong to the subsystems that own the commands
// and are installed by them at start-up. GUI thread only.
#include <cstdint>

#include "viewengine/key_commands.h"

namespace mizar::view {

constexpr int kCatalogueGroupCount = 15;
constexpr int kCatalogueCommandCount = 757;
constexpr int kCatalogueDefaultKeyCount = 230;

struct DefaultKey {
    int16_t number;
    uint8_t key, mods, flags;
};

extern CommandGroup g_catalogue_groups[kCatalogueGroupCount];
extern const DefaultKey kCatalogueDefaultKeys[kCatalogueDefaultKeyCount];

// Makes the catalogue the one the key search uses.
void InstallCommandCatalogue();
// Gives a command its handler and parameter; false for a number the catalogue lacks.
bool SetCommandHandler(int number, CommandHandler handler, uint16_t parameter);
// The built-in default key of a command (all zero for none).
KeyCommandEntry DefaultKeyOf(int number);

} // namespace mizar::view
