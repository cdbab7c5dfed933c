// The Functions menu's two windows: Change Gain... (330 x 140) with its relative change and the
// resulting peak, and Function Settings (240 x 240) with the normalize target in percent and dB and
// the two fades' curves. Both are modeless built dialogs over the settings of the editor session.
#include "audio/files/windows/sample_function_dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/files/pool_entry.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_functions.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "viewengine/built_dialog.h"

namespace mizar::audio::files {

namespace {

using view::BuiltDialog;
using view::ValueAccessor;

// State of the one Change Gain window, kept in a function static so that the callback and the
// public functions reach the same copy. The control ids hold what the Add calls returned, and
// dialog is null whenever no window is open. The gain itself lives in the session settings, so it
// outlasts the window; peak does not.
struct GainWindow {
    BuiltDialog* dialog = nullptr;
    uint16_t change = 0, percent = 0, db = 0, search = 0, apply = 0, cancel = 0;
    GainPeak peak;
};
GainWindow& G() {
    static GainWindow g;
    return g;
}

// The same arrangement for Function Settings. Peak and dB are two texts of one stored value,
// normalize_target, which is why a change in either has to rewrite the other.
struct SettingsWindow {
    BuiltDialog* dialog = nullptr;
    uint16_t peak = 0, db = 0, in_curve = 0, in_s = 0, out_curve = 0, out_s = 0;
    bool updating = false; // one field rewrites the other: its change notice is not an edit
};
SettingsWindow& S() {
    static SettingsWindow s;
    return s;
}

// The change is stored in hundredths of a percent: 1250 gives "12.50".
std::string percent_text(int16_t change) {
    char t[16];
    std::snprintf(t, sizeof t, "%.2f", double(change) / 100.0);
    return t;
}

// The normalize target is finer than the gain, with 10000 units to the percent: 985000 gives
// "98.50".
std::string normalize_percent_text(int32_t setting) {
    char t[16];
    std::snprintf(t, sizeof t, "%.2f", double(setting) / 10000.0);
    return t;
}

// Rewrites the two result texts from the current peak and change. It must run after either of them
// changes, as nothing else updates these texts in an open window.
void refresh_gain() {
    GainWindow& g = G();
    if (!g.dialog) return;
    const int16_t change = SampleEditorSessionOf().settings.change_gain;
    if (!g.dialog->Window()) return;
    gui::SetDlgItemText(g.dialog->Window(), g.percent, ChangeGainPercentText(g.peak, change) + " %");
    gui::SetDlgItemText(g.dialog->Window(), g.db, ChangeGainDbText(g.peak, change) + " dB");
}

// Answers the dialog's requests by comparing v.id with the ids stored in G(). Values are read from
// and written to the session settings directly, so Cancel closes the window but does not restore
// the earlier change.
intptr_t gain_value(void*, int op, ValueAccessor& v) {
    GainWindow& g = G();
    SampleFunctionSettings& st = SampleEditorSessionOf().settings;
    switch (op) {
    case view::kDialogValueItems:
        return v.id == g.change ? 8 : 0;
    case view::kDialogValueGet:
        if (v.id == g.change) v.text = percent_text(st.change_gain);
        if (v.id == g.percent) v.text = ChangeGainPercentText(g.peak, st.change_gain);
        if (v.id == g.db) v.text = ChangeGainDbText(g.peak, st.change_gain) + " dB";
        return 0;
    case view::kDialogValueChanged:
        // A notice carrying the field's own text is ignored, so filling the field stores nothing.
        // Other text is parsed and clamped: "500" is stored as 30000, the 300 % limit, while the
        // field keeps what was typed.
        if (v.id == g.change && v.text != percent_text(st.change_gain)) {
            SampleChangeGainSetPercent(std::atof(v.text.c_str()));
            refresh_gain();
        }
        return 0;
    case view::kDialogValuePressed:
        if (v.id == g.search) {
            g.peak = SampleChangeGainSearch();
            refresh_gain();
        } else if (v.id == g.apply) {
            SampleChangeGainApply(st.change_gain);
            if (g.dialog) g.dialog->Close();
        } else if (v.id == g.cancel && g.dialog) {
            g.dialog->Close();
        }
        return 0;
    case view::kDialogValueClosing:
        // Clearing the pointer here covers every way of closing, so later calls do not touch a
        // dialog that is gone.
        g.dialog = nullptr;
        return 0;
    default:
        return 0;
    }
}

// There is no OK or Cancel: each accepted change goes into the session settings at once.
intptr_t settings_value(void*, int op, ValueAccessor& v) {
    SettingsWindow& w = S();
    SampleFunctionSettings& st = SampleEditorSessionOf().settings;
    switch (op) {
    case view::kDialogValueItems:
        return v.id == w.peak || v.id == w.db ? 8 : v.id == w.in_curve || v.id == w.out_curve ? 3 : 0;
    case view::kDialogValueGet:
        if (v.id == w.peak) v.text = normalize_percent_text(st.normalize_target);
        if (v.id == w.db) v.text = NormalizeDbText(st.normalize_target);
        if (v.id == w.in_curve) v.text = std::to_string(st.fade_in_curve);
        if (v.id == w.out_curve) v.text = std::to_string(st.fade_out_curve);
        if (v.id == w.in_s) return st.fade_in_s & 1;
        if (v.id == w.out_s) return st.fade_out_s & 1;
        return 0;
    case view::kDialogValueChanged:
        if (w.updating) return 0;
        // Setting a field's own text (when the window opens) is no edit.
        if (v.id == w.peak && v.text == normalize_percent_text(st.normalize_target)) return 0;
        if (v.id == w.db && v.text == NormalizeDbText(st.normalize_target)) return 0;
        // The field being typed in is left alone and only its partner is rewritten. Typing 50
        // stores 500000, then the dB field gets the text for that target.
        if (v.id == w.peak) {
            SampleSettingsSetPercent(std::atof(v.text.c_str()));
            w.updating = true;
            if (w.dialog) w.dialog->SetControlValue(w.db, 0, NormalizeDbText(st.normalize_target));
            w.updating = false;
        } else if (v.id == w.db) {
            st.normalize_target = NormalizePercentFromDb(std::atof(v.text.c_str()));
            w.updating = true;
            if (w.dialog) w.dialog->SetControlValue(w.peak, 0, normalize_percent_text(st.normalize_target));
            w.updating = false;
        } else if (v.id == w.in_curve) {
            // The clamp has to come before the cast, as int8_t cannot hold every typed number:
            // "200" becomes 99, where the bare cast would give -56.
            st.fade_in_curve = int8_t(std::clamp(std::atoi(v.text.c_str()), -99, 99));
        } else if (v.id == w.out_curve) {
            st.fade_out_curve = int8_t(std::clamp(std::atoi(v.text.c_str()), -99, 99));
        } else if (v.id == w.in_s) {
            st.fade_in_s = v.data ? 1 : 0;
        } else if (v.id == w.out_s) {
            st.fade_out_s = v.data ? 1 : 0;
        }
        return 0;
    case view::kDialogValueClosing:
        w.dialog = nullptr;
        return 0;
    default:
        return 0;
    }
}

} // namespace

// Limits the change to -99 % up to 300 %. The largest stored value, 30000, still fits int16_t; a
// higher limit than 327.67 would not.
void SampleChangeGainSetPercent(double percent) {
    const double clamped = std::clamp(percent, -99.0, 300.0);
    SampleEditorSessionOf().settings.change_gain = int16_t(std::lround(clamped * 100.0));
}

// Limits the target to 1 % up to 100 %, stored as 10000 to 1000000, which needs the 32-bit
// setting.
void SampleSettingsSetPercent(double percent) {
    const double clamped = std::clamp(percent, 1.0, 100.0);
    SampleEditorSessionOf().settings.normalize_target = int32_t(std::lround(clamped * 10000.0));
}

// Needs a current sample entry, and returns false before touching a window that is already open if
// there is none.
bool OpenChangeGainWindow() {
    GainWindow& g = G();
    uint8_t* e = SampleEditorEntry();
    if (!e) return false;
    // The old window goes first: its closing notice sets g.dialog to null, and its callback
    // compares against the ids that are overwritten below.
    if (g.dialog) g.dialog->Close();
    auto* d = new BuiltDialog("Change Gain... " + AudioEntryName(e), kChangeGainWidth, kChangeGainHeight);
    d->AddStatic({10, 12, 110, 14}, gui::SS_LEFT, "Change relative:");
    g.change = d->AddEdit({124, 10, 70, 18});
    d->AddStatic({198, 12, 20, 14}, gui::SS_LEFT, "%");
    d->AddStatic({10, 40, 110, 14}, gui::SS_LEFT, "results in absolute:");
    g.percent = d->AddStatic({124, 40, 120, 14}, gui::SS_LEFT, "---.--");
    g.db = d->AddStatic({250, 40, 70, 14}, gui::SS_LEFT, "--.- dB");
    g.search = d->AddButton({10, 100, 110, 24}, gui::BS_PUSHBUTTON, "Search Maximum");
    g.apply = d->AddButton({160, 100, 70, 24}, gui::BS_DEFPUSHBUTTON, "Change");
    g.cancel = d->AddButton({240, 100, 70, 24}, gui::BS_PUSHBUTTON, "Cancel");
    // Each opening starts with an empty peak, so a maximum found for another sample is not carried
    // over. Search Maximum fills it.
    g.peak = GainPeak{};
    d->SetValueCallback(gain_value);
    // Set before Show, because the callback and refresh_gain work through this pointer. If Show
    // fails it is cleared again before the dialog is deleted, so the open test stays right.
    g.dialog = d;
    if (!d->Show(nullptr)) {
        g.dialog = nullptr;
        delete d;
        return false;
    }
    return true;
}

// Unlike the gain window this one needs no sample entry, since it edits only settings. Opening it
// again closes the old window and builds a new one.
bool OpenFunctionSettingsWindow() {
    SettingsWindow& w = S();
    if (w.dialog) w.dialog->Close();
    auto* d = new BuiltDialog("Function Settings", kFunctionSettingsSize, kFunctionSettingsSize);
    d->AddGroupBox({6, 4, 228, 62}, "Normalize");
    d->AddStatic({14, 22, 80, 14}, gui::SS_LEFT, "Peak at (%)");
    w.peak = d->AddEdit({100, 20, 60, 18});
    d->AddStatic({14, 44, 80, 14}, gui::SS_LEFT, "(dB)");
    w.db = d->AddEdit({100, 42, 60, 18});
    d->AddGroupBox({6, 72, 228, 62}, "Fade In");
    d->AddStatic({14, 90, 80, 14}, gui::SS_LEFT, "Curve");
    w.in_curve = d->AddEdit({100, 88, 40, 18});
    w.in_s = d->AddCheckBox({14, 110, 120, 16}, "(S)  Curve");
    d->AddGroupBox({6, 140, 228, 62}, "Fade Out");
    d->AddStatic({14, 158, 80, 14}, gui::SS_LEFT, "Curve");
    w.out_curve = d->AddEdit({100, 156, 40, 18});
    w.out_s = d->AddCheckBox({14, 178, 120, 16}, "(S)  Curve");
    d->SetValueCallback(settings_value);
    w.dialog = d;
    if (!d->Show(nullptr)) {
        w.dialog = nullptr;
        delete d;
        return false;
    }
    return true;
}

bool ChangeGainWindowOpen() {
    return G().dialog != nullptr;
}
bool FunctionSettingsWindowOpen() {
    return S().dialog != nullptr;
}

} // namespace mizar::audio::files
