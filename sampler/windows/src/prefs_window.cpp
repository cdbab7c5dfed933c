// "Sampler Preferences": the sampler's user settings in the preferences block, each written as
// it changes; "Sample storage" runs its change rule.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/platform/preferences_block.h"
#include "platform/gui/controls.h"
#include "sampler/sampler_prefs.h"
#include "sampler/windows/sampler_windows.h"
#include "viewengine/built_dialog.h"

namespace mizar::sampler {

namespace {

using view::BuiltDialog;
using view::ValueAccessor;

// A row's number, 0 to 6, is what bits 4 to 6 of the type bytes keep, so reordering these names
// would change what stored settings mean.
constexpr const char* kTypeNames = "------\nNote\nP-Press\nControl\nProgram\nC-Press\nPitchBd";

// The open window and the ids its controls got when built. A non-null dialog means the window is
// open; closing or a failed show puts everything back to zero.
struct PrefsWindow {
    BuiltDialog* dialog = nullptr;
    uint16_t sr = 0, storage = 0, curve = 0, search = 0, read_key = 0, key_pos = 0;
    uint16_t previous_value = 0, previous_type = 0, next_value = 0, next_type = 0, close = 0;
};
PrefsWindow g_prefs;

uint8_t* block() {
    return app::Preferences().bytes;
}

// Text without a leading number reads as 0, so an emptied field stores 0 rather than keeping the
// old value. A number out of range goes to the nearer limit: 200 becomes 127 in a 0 to 127 field.
int32_t number(const std::string& text, int32_t low, int32_t high) {
    return std::clamp(int32_t(std::strtol(text.c_str(), nullptr, 10)), low, high);
}

// "Auto" is row 0, so row n stands for position n and the row number can be stored as it is.
std::string key_positions() {
    std::string items = "Auto";
    for (int i = 1; i <= 30; ++i)
        items += "\n" + std::to_string(i);
    return items;
}

// The edit fields' text is taken as typed; the window's copy of the sampler settings follows.
void typed(uint16_t id, const std::string& text) {
    PrefsWindow& w = g_prefs;
    // The curve is signed but kept in one byte: -5 is stored as 251, and the reading side casts
    // through int8_t to get -5 back.
    if (id == w.curve) block()[kPrefSamplerVelocityCurve] = uint8_t(int8_t(number(text, -20, 20)));
    if (id == w.previous_value) block()[kPrefSamplerPreviousValue] = uint8_t(number(text, 0, 127));
    if (id == w.next_value) block()[kPrefSamplerNextValue] = uint8_t(number(text, 0, 127));
}

// One callback serves the whole dialog: op says what is wanted and v.id which control. Lists trade
// a row number through the return value and v.data, edit fields trade text through v.text.
intptr_t prefs_value(void*, int op, ValueAccessor& v) {
    PrefsWindow& w = g_prefs;
    uint8_t* p = block();
    switch (op) {
    case view::kDialogValueItems:
        if (v.id == w.sr) v.text = "Normal\nBest";
        if (v.id == w.storage) v.text = "Original\n32 Bit Float";
        if (v.id == w.search) v.text = "Local Volumes\nExternal Volumes\nAll Volumes";
        if (v.id == w.read_key) v.text = "file / filename\nfilename / file\nfile only\nfilename only";
        if (v.id == w.key_pos) v.text = key_positions();
        if (v.id == w.previous_type || v.id == w.next_type) v.text = kTypeNames;
        if (v.id == w.curve || v.id == w.previous_value || v.id == w.next_value) return 3;
        return 0;
    case view::kDialogValueGet:
        if (v.id == w.sr) return p[kPrefSamplerSrConversion] != 0;
        if (v.id == w.storage) return (p[kPrefSamplerOptions] & kSamplerOptionFloatStorage) != 0;
        // A stored byte beyond the list shows as the last row, so 7 shows as "All Volumes"; the
        // block keeps its byte until the user chooses again.
        if (v.id == w.search) return std::min<int>(p[kPrefSamplerSearchVolumes], 2);
        if (v.id == w.read_key) return std::min<int>(p[kPrefSamplerReadKeyMode], 3);
        if (v.id == w.key_pos) return std::min<int>(p[kPrefSamplerKeyNamePosition], 30);
        if (v.id == w.previous_type) return (p[kPrefSamplerPreviousType] >> 4) & 7;
        if (v.id == w.next_type) return (p[kPrefSamplerNextType] >> 4) & 7;
        if (v.id == w.curve) v.text = std::to_string(int8_t(p[kPrefSamplerVelocityCurve]));
        if (v.id == w.previous_value) v.text = std::to_string(p[kPrefSamplerPreviousValue]);
        if (v.id == w.next_value) v.text = std::to_string(p[kPrefSamplerNextValue]);
        return 0;
    case view::kDialogValueChanged: {
        // A negative row counts as row 0. Without this the narrowing cast would turn -1 into 255.
        const uint8_t choice = uint8_t(std::max<intptr_t>(v.data, 0));
        if (v.id == w.sr) p[kPrefSamplerSrConversion] = choice != 0;
        if (v.id == w.search) p[kPrefSamplerSearchVolumes] = std::min<uint8_t>(choice, 2);
        if (v.id == w.read_key) p[kPrefSamplerReadKeyMode] = std::min<uint8_t>(choice, 3);
        if (v.id == w.key_pos) p[kPrefSamplerKeyNamePosition] = std::min<uint8_t>(choice, 30);
        // The row goes into bits 4 to 6, with bit 7 set and the low four bits clear: "P-Press",
        // row 2, is stored as 0xA0, and (0xA0 >> 4) & 7 gives 2 back.
        if (v.id == w.previous_type) p[kPrefSamplerPreviousType] = uint8_t(0x80 | (choice & 7) << 4);
        if (v.id == w.next_type) p[kPrefSamplerNextType] = uint8_t(0x80 | (choice & 7) << 4);
        if (v.id == w.curve || v.id == w.previous_value || v.id == w.next_value) typed(v.id, v.text);
        if (v.id == w.storage) {
            const bool now = choice != 0, was = (p[kPrefSamplerOptions] & kSamplerOptionFloatStorage) != 0;
            // Choosing the storage already in force ends here, so SamplerStorageChanged runs on a
            // real switch and not on a repeated choice.
            if (now == was) return 0;
            // The two states are known to differ, so the XOR sets this bit to the new choice and
            // leaves the other option bits alone. It is written before the change rule runs, which
            // can then see the new value.
            p[kPrefSamplerOptions] = uint8_t(p[kPrefSamplerOptions] ^ kSamplerOptionFloatStorage);
            SamplerStorageChanged();
        }
        SamplerPrefsRead();
        app::MarkPreferencesChanged();
        return 0;
    }
    case view::kDialogValuePressed:
        if (v.id == w.close) {
            // The fields' last typing counts.
            for (uint16_t id : {w.curve, w.previous_value, w.next_value})
                typed(id, w.dialog->GetControlText(id));
            SamplerPrefsRead();
            w.dialog->Close();
        }
        return 0;
    case view::kDialogValueClosing:
        // Typing reached the block as it changed (the controls are gone by now).
        SamplerPrefsRead();
        w = PrefsWindow{};
        return 0;
    default:
        return 0;
    }
}

} // namespace

// Answers true when the window was open already, and then rebuilds and resets nothing.
bool SamplerPreferencesOpen(bool from_plugin) {
    (void)from_plugin;
    PrefsWindow& w = g_prefs;
    if (w.dialog) return true;
    app::MarkPreferencesChanged();
    // The event types as the lists show them: channel bits cleared, bit 7 set.
    for (size_t at : {kPrefSamplerPreviousType, kPrefSamplerNextType})
        block()[at] = uint8_t((block()[at] & 0xF0) | 0x80);
    // Read after the type bytes are put in order, so the sampler's copy starts from the values the
    // lists show: a stored 0x23 has just become 0xA0.
    SamplerPrefsRead();
    auto* d = new BuiltDialog("Sampler Preferences", kSamplerPrefsWindowWidth, kSamplerPrefsWindowHeight);
    auto row = [d](int line, const char* label) {
        d->AddStatic({10, 9 + 22 * line, 130, 14}, gui::SS_LEFT, label);
        return 6 + 22 * line;
    };
    w.sr = d->AddComboBox({145, row(0, "SR Conversion"), 115, 20});
    w.storage = d->AddComboBox({145, row(1, "Sample storage"), 115, 20});
    w.curve = d->AddEdit({145, row(2, "Velocity Curve"), 50, 18});
    w.search = d->AddComboBox({145, row(3, "Search samples on:"), 115, 20});
    w.read_key = d->AddComboBox({145, row(4, "Read key note from"), 115, 20});
    w.key_pos = d->AddComboBox({145, row(5, "Key note at filename pos:"), 115, 20});
    // The two trigger lines: the value, then its event type on the same line.
    d->AddStatic({10, 9 + 22 * 6, 130, 14}, gui::SS_LEFT, "Previous instrument:");
    w.previous_value = d->AddEdit({145, 6 + 22 * 6, 40, 18});
    w.previous_type = d->AddComboBox({190, 6 + 22 * 6, 70, 20});
    d->AddStatic({10, 9 + 22 * 7, 130, 14}, gui::SS_LEFT, "Next instrument:");
    w.next_value = d->AddEdit({145, 6 + 22 * 7, 40, 18});
    w.next_type = d->AddComboBox({190, 6 + 22 * 7, 70, 20});
    w.close = d->AddButton({190, 182, 70, 20}, gui::BS_DEFPUSHBUTTON, "Close");
    d->SetValueCallback(prefs_value);
    w.dialog = d;
    if (!d->Show(nullptr)) {
        // The struct is reset as well as the dialog deleted, or the stale pointer would make the
        // next open report success.
        w = PrefsWindow{};
        delete d;
        return false;
    }
    return true;
}

void* SamplerPreferencesWindowHandle() {
    return g_prefs.dialog ? g_prefs.dialog->Window() : nullptr;
}

} // namespace mizar::sampler
