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
// command. Menu command numbers are the command + 1. Given the plug-in's name, the files of its
// settings folder are offered too (PluginSettingsMenu).
void SettingsMenuOpen(PluginSlotState& slot, int32_t x, int32_t y, void* owner, const std::string& plugin_name = {});
// The settings files of a plug-in's own folder, offered with the menu's commands.
// "Plug-In Settings/<name>/" in the program's folder (the per-user one when that is read-only),
// made when missing; empty when it cannot be made.
std::string PluginSettingsFolder(const std::string& plugin_name);
// Where "Plug-In Settings" is made instead of the program's folder (tests); empty: the program's.
void SettingsSetRoot(const std::string& folder);
struct SettingsFileEntry {
    std::string name, path;
    int depth = 0;       // 0 in the folder itself, 1 in a sub-folder, ...
    bool folder = false; // a sub-folder: its files follow at depth + 1
};
// ".pst", ".fxb" and ".fxp" files under the folder (any case), each folder's files by name
// (ignoring case) before its sub-folders.
std::vector<SettingsFileEntry> SettingsFolderList(const std::string& folder);
// The file after (previous: before) the slot's current one, wrapping; with no current file the
// first (previous: the last). Empty when the list has no files.
std::string SettingsNeighbour(const std::vector<SettingsFileEntry>& list, const PluginSlotState& slot,
                              bool previous);
// Loads a file of any of the three forms into the slot and remembers it; 0 or the error.
int32_t SettingsLoadFile(PluginSlotState& slot, const std::string& path);
// The commands and the files of the plug-in's folder as one popup, the slot's file checked;
// step 1 or -1 loads the next or previous file without showing it. False when the folder
// cannot be made (the caller then shows the plain menu).
bool PluginSettingsMenu(PluginSlotState& slot, const std::string& plugin_name, int32_t x, int32_t y, void* owner,
                        int step = 0);
constexpr uint32_t kSettingsFileCommand = 1000; // menu command of the list's first file
// The settings button: a framed box with the small menu arrow, lowered while its menu is open.
constexpr int32_t kSettingsButtonWidth = 17, kSettingsButtonHeight = 18;
void SettingsButtonDraw(int32_t x, int32_t y, bool pressed);

const SettingsBlock& SettingsClipboard();
void SettingsClipboardClear();

// " : Plug-In", " : Name" or " : Name : Setting" (".pst" dropped) for a plug-in window.
std::string PluginWindowTitle(const PluginSlotState* slot, const std::string& plugin_name, bool plugin_window);

} // namespace mizar::audio::hosting
