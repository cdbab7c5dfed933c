// The " &Optimize File(s)" settings window: one line, the label and the preservation field, over
// the command's own state.
#include "audio/files/windows/optimize_settings.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "audio/files/optimize.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "viewengine/built_dialog.h"

namespace mizar::audio::files {

namespace {

// dialog is null while no window is open; field is the id that AddEdit gave, by which value
// recognises calls about the edit field.
struct OptimizeWindow {
    view::BuiltDialog* dialog = nullptr;
    uint16_t field = 0;
};
OptimizeWindow& W() {
    static OptimizeWindow w;
    return w;
}

// Typed text goes through atoi and the clamp, so letters or a negative number become 0 and a
// number above kPreservationMaxMs becomes that limit.
intptr_t value(void*, int op, view::ValueAccessor& v) {
    OptimizeWindow& w = W();
    switch (op) {
    case view::kDialogValueItems:
        return v.id == w.field ? 5 : 0;
    case view::kDialogValueGet:
        if (v.id == w.field) v.text = std::to_string(AudioOptimize().preservation_ms);
        return 0;
    case view::kDialogValueChanged:
        if (v.id == w.field) OptimizeSetPreservation(std::atoi(v.text.c_str()));
        return 0;
    case view::kDialogValueClosing:
        w.dialog = nullptr;
        return 0;
    default:
        return 0;
    }
}

} // namespace

void OptimizeSetPreservation(int32_t ms) {
    AudioOptimize().preservation_ms = std::clamp(ms, 0, kPreservationMaxMs);
}

bool OpenOptimizeSettingsWindow() {
    OptimizeWindow& w = W();
    if (w.dialog) w.dialog->Close();
    auto* d = new view::BuiltDialog(" &Optimize File(s)", kOptimizeSettingsWidth, kOptimizeSettingsHeight);
    d->AddStatic({10, 10, 150, 14}, gui::SS_LEFT, "Additional Preservation [ms]");
    w.field = d->AddEdit({160, 8, 50, 18});
    d->SetValueCallback(value);
    w.dialog = d;
    // If the window can't be shown it is deleted here and the pointer cleared, so
    // OptimizeSettingsWindowOpen doesn't report it. Once shown, it isn't deleted in this code; the
    // closing call just drops the pointer.
    if (!d->Show(nullptr)) {
        w.dialog = nullptr;
        delete d;
        return false;
    }
    return true;
}

bool OptimizeSettingsWindowOpen() {
    return W().dialog != nullptr;
}

} // namespace mizar::audio::files
