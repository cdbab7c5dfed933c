#pragma once
// The window "DS2416 Routing": the card's input and output patches as rows of value fields,
// a settings popup ("Load Setting", "Save Setting" and the ".PST" files of the settings folder),
// "Reset" and "OK". The layout and the edits are plain functions; the window draws and routes
// clicks to them. GUI thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/menu.h"

namespace mizar::hardware::ds2416 {

constexpr int32_t kDs2416RoutingWidth = 305, kDs2416RoutingHeight = 474;
constexpr const char* kDs2416RoutingTitle = "DS2416 Routing";

enum class Ds2416RoutingKind { kNone, kInput, kOutput, kSettings, kReset, kOk };

struct Ds2416RoutingItem {
    Ds2416RoutingKind kind = Ds2416RoutingKind::kNone;
    int index = 0; // channel or output
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// Every clickable item of the window, in window coordinates.
const std::vector<Ds2416RoutingItem>& Ds2416RoutingLayout();
Ds2416RoutingItem Ds2416RoutingHit(int32_t x, int32_t y);
// The shown value of an input or output row.
std::string Ds2416RoutingValueText(const Ds2416RoutingItem& item);

// Edits of the window: the value is clamped to the sources that exist; the bits the card does
// not use are kept. Each change re-applies the patches.
void Ds2416SetInputPatch(int channel, int source);
void Ds2416SetOutputPatch(int output, int source);
void Ds2416ResetFromWindow();

// The ".PST" files of a folder, sorted by name (full paths).
std::vector<std::string> Ds2416SettingsFiles(const std::string& folder);
// The card's settings popup: "Load Setting", "Save Setting", a separator, then one entry per
// settings file (its name; commands from kCardSettingsFileBase in the order of `files`). The
// caller destroys it.
constexpr uintptr_t kCardSettingsLoad = 3000, kCardSettingsSave = 3001, kCardSettingsFileBase = 2000;
gui::HMENU CardSettingsMenu(const std::vector<std::string>& files);

// Opens the window (or brings it to the front); null when it cannot be made.
void* Ds2416OpenRoutingWindow();
// Closes it; and whether it is open.
void Ds2416CloseRoutingWindow();
// Writes the window's picture to a PNG file (false when it is not open).
bool Ds2416RoutingWindowToPng(const std::string& path);

} // namespace mizar::hardware::ds2416
