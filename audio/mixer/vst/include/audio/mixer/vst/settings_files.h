#pragma once
// Plug-in settings: the settings block exchanged with a plug-in slot and kept in ".pst" files, the
// program and bank images and foreign files read as settings, the settings menu's commands, the
// settings clipboard and the plug-in window's title. GUI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/plugin_slot.h"

namespace mizar::audio::hosting {

constexpr int32_t kSettingsHeader = 24;
constexpr uint32_t kTagPPST = 0x50505354;
constexpr uint32_t kTagSAMP = 0x53414d50;
constexpr uint32_t kTagNvEf = 0x4e764566;
constexpr uint32_t kTagCcnK = 0x43636e4b;
constexpr size_t kSettingsFileMax = 16u << 20;
// Errors besides the system's: a file that is not settings data of any form.
constexpr int32_t kSettingsDamaged = -39;
constexpr int32_t kSettingsNotOpened = 1;

using SettingsBlock = std::vector<uint8_t>;

// The slot's settings as a block; empty when the plug-in gives none.
SettingsBlock SettingsBuild(PluginSlotState& slot);
// Applies a block: 0, or -1 when it was refused (damaged, or another plug-in's parameter list),
// in which case nothing of it reached the slot.
int32_t SettingsApply(const uint8_t* block, size_t size, PluginSlotState& slot);
inline int32_t SettingsApply(const SettingsBlock& b, PluginSlotState& slot) {
    return SettingsApply(b.data(), b.size(), slot);
}
// The offset of the inner block when the outer header is doubled, else 0.
size_t SettingsSkipOuterHeader(const uint8_t* block, size_t size);

// ".PST" from "Warm.pst"; empty when the name has no three-character type.
std::string SettingsFileType(const std::string& name);
// Reads a settings file into a block of its form (the type is taken from the name unless
// `as_pst`). 0; kSettingsNotOpened when it cannot be opened (nothing reported); otherwise an error
// that has been reported and no block.
int32_t SettingsFileRead(const std::string& path, bool as_pst, SettingsBlock& out);
// Writes the block so that a failure leaves the old file whole. 0 or the reported error.
int32_t SettingsFileWrite(const std::string& path, const SettingsBlock& block);
// Reads the file as ".PST", remembers it in the slot and applies it.
int32_t SettingsFileLoadInto(const std::string& path, PluginSlotState& slot);

// The dialogs and the error report the commands use; tests install their own. A dialog answers
// the chosen path, empty when cancelled.
struct SettingsHooks {
    std::string (*askOpen)(const std::string& folder) = nullptr;
    std::string (*askSave)(const std::string& folder, const std::string& name) = nullptr;
    void (*report)(int32_t code) = nullptr;
};
void SettingsSetHooks(const SettingsHooks& hooks);
void SettingsSetFolder(const std::string& folder); // where the dialogs start

enum SettingsCommand : int32_t {
    kSettingsCopy = 0,
    kSettingsPaste = 1,
    kSettingsLoad = 2,
    kSettingsSaveAs = 3,
    kSettingsSave = 4,
    kSettingsNext = 5,
    kSettingsPrevious = 6,
};
struct SettingsMenuItem {
    const char* text; // null: a separator
    int32_t command;
    bool enabled;
};
std::vector<SettingsMenuItem> SettingsMenuItems(const PluginSlotState& slot);
// Runs a command on the slot; nothing without a plug-in object or while the slot is busy.
void SettingsMenuCommand(PluginSlotState& slot, int32_t command);
// Shows the menu as a popup at a screen point (the button's lower left corner) and runs the chosen
// command. Menu command numbers are the command + 1.
void SettingsMenuOpen(PluginSlotState& slot, int32_t x, int32_t y, void* owner);
const SettingsBlock& SettingsClipboard();
void SettingsClipboardClear();

// " : Plug-In", " : Name" or " : Name : Setting" (".pst" dropped) for a plug-in window.
std::string PluginWindowTitle(const PluginSlotState* slot, const std::string& plugin_name, bool plugin_window);

} // namespace mizar::audio::hosting
