/*
 * Holds the routing form's layout and hit test, and carries its edits into the preferences. Patch
 * values live in the shared preferences bytes and have no copy here: the setters clamp a choice,
 * store it, then call Ds2416ApplyPatchChange, so the byte must be written first.
 */
#include "hardware/ds2416/ds2416_routing.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>

#include "app/platform/preferences_block.h"
#include "hardware/ds2416/ds2416_settings.h"
#include "platform/core/paths.h"

namespace mizar::hardware::ds2416 {
namespace {

using app::PreferencesBlock;

// The form: margins 10, a titled box per patch kind, rows 17 units apart below a heading.
constexpr int32_t kMargin = 10, kRowHeight = 17, kFirstRow = 30;
constexpr int32_t kInputBoxX = kMargin, kInputBoxW = 130;
constexpr int32_t kOutputBoxX = 160, kOutputBoxW = 135;

std::vector<Ds2416RoutingItem> BuildLayout() {
    std::vector<Ds2416RoutingItem> items;
    for (int c = 0; c < 24; ++c) {
        // Leaves a gap of 8 before channel 16 and another before channel 20: channel 20 lies at 10
        // + 30 + 340 + 16 = 396.
        const int32_t extra = (c >= 16 ? 8 : 0) + (c >= 20 ? 8 : 0);
        items.push_back({Ds2416RoutingKind::kInput, c, kInputBoxX + 60,
                         kMargin + kFirstRow + c * kRowHeight + extra, kInputBoxW - 64, kRowHeight - 2});
    }
    for (int n = 0; n < 14; ++n)
        items.push_back({Ds2416RoutingKind::kOutput, n, kOutputBoxX + 66,
                         kMargin + kFirstRow + n * kRowHeight, kOutputBoxW - 70, kRowHeight - 2});
    items.push_back({Ds2416RoutingKind::kSettings, 0, kOutputBoxX, 300, kOutputBoxW, 22});
    items.push_back({Ds2416RoutingKind::kReset, 0, kOutputBoxX, 330, kOutputBoxW, 22});
    items.push_back({Ds2416RoutingKind::kOk, 0, kOutputBoxX, kDs2416RoutingHeight - 36, kOutputBoxW, 24});
    return items;
}

// Returns a reference into the preferences, so assigning to it changes them directly. The index is
// not checked here.
uint8_t& InByte(int channel) {
    return app::Preferences().bytes[PreferencesBlock::kCardInPatches + size_t(channel)];
}
uint8_t& OutByte(int output) {
    return app::Preferences().bytes[PreferencesBlock::kCardOutPatches + size_t(output)];
}

bool EndsWithPst(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return tail == ".PST";
}

} // namespace

const std::vector<Ds2416RoutingItem>& Ds2416RoutingLayout() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<Ds2416RoutingItem> items = BuildLayout();
    return items;
}

// Right and bottom edges are exclusive. Rows are 15 high at a pitch of 17, so a click in the gap
// between them gives the default item.
Ds2416RoutingItem Ds2416RoutingHit(int32_t x, int32_t y) {
    for (const Ds2416RoutingItem& i : Ds2416RoutingLayout())
        if (x >= i.x && x < i.x + i.w && y >= i.y && y < i.y + i.h) return i;
    return {};
}

std::string Ds2416RoutingValueText(const Ds2416RoutingItem& item) {
    if (item.kind == Ds2416RoutingKind::kInput)
        return Ds2416PatchSourceText(item.index, InByte(item.index) & 3);
    if (item.kind == Ds2416RoutingKind::kOutput) return Ds2416OutputSourceText(OutByte(item.index));
    return "";
}

void Ds2416SetInputPatch(int channel, int source) {
    if (channel < 0 || channel >= 24) return;
    const int last = Ds2416PatchSourceCount(channel) - 1;
    source = std::clamp(source, 0, last);
    // Only the low two bits hold the source; the upper six are kept. A byte of 134 with source 1
    // becomes 132 | 1 = 133.
    InByte(channel) = uint8_t((InByte(channel) & ~3) | source);
    Ds2416ApplyPatchChange(channel);
}

void Ds2416SetOutputPatch(int output, int source) {
    if (output < 0 || output >= 14) return;
    OutByte(output) = uint8_t(std::clamp(source, Ds2416OutputFirstSource(output), 7));
    // Outputs are numbered after all inputs in this call, so the input count is added.
    Ds2416ApplyPatchChange(int(PreferencesBlock::kCardInPatchCount) + output);
}

void Ds2416ResetFromWindow() {
    Ds2416ResetPatches();
    // Passes -1 in place of a single patch number, after the reset has filled in the preferences.
    Ds2416ApplyPatchChange(-1);
}

std::vector<std::string> Ds2416SettingsFiles(const std::string& folder) {
    std::vector<std::string> files;
    // An empty name or a folder that cannot be opened gives an empty list, not an error.
    DIR* d = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (d == nullptr) return files;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (EndsWithPst(name)) files.push_back(platform::JoinPath(folder, name));
    }
    ::closedir(d);
    // The directory gives names in no fixed order; sorting keeps the menu stable. It compares
    // bytes, so capitals come before small letters.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace mizar::hardware::ds2416
