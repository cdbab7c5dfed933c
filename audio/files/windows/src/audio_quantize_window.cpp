/*
 * Runs the modeless dialog through which the user sets, tries and applies an audio quantize. One
 * static record holds the live dialog and its control ids, and a single value callback turns the
 * controls' reads, edits and presses into changes of the shared quantize settings. Changes to the
 * grid or the correction classify the audio again and then redraw the sample editor. A change of
 * mode replaces the dialog, because the lower rows differ, while the quantize itself goes on. The
 * install routine must run first, since the quantize logic reaches these windows through the hooks
 * it sets.
 */
#include "audio/files/windows/audio_quantize_window.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/mouse_input.h"
#include "audio/files/audio_quantize.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/windows/sample_editor_window.h"
#include "midiengine/transport.h"
#include "midifunctions/quantize.h"
#include "platform/core/clock.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/built_dialog.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::audio::files {

namespace {

using view::BuiltDialog;
using view::ValueAccessor;

constexpr const char* kModeNames = "Audio to MIDI Groove Template\nAudio to Score\nQuantize Engine";
constexpr const char* kQualityNames = " Normal\n High";
constexpr const char* kValueLabels[4] = {
    "Granulation:", "Attack Range:", "Smooth Release:", "Velocity Threshold:"};
constexpr const char* kValueUnits[4] = {"ms", "ms", "%", ""};
constexpr const char* kHint[5] = {"Please make", "sure to", "process clean", "monophonic", "Material."};
// The same id starts the timer when the dialog is activated and kills it when the dialog closes,
// so both places must use this constant.
constexpr uintptr_t kPauseTimer = 0x5150;
constexpr uint16_t kScoreWindowType = 0x7048;

// State of the one live dialog. `dialog` tells the callback which window counts, and the ids
// belong to that window alone. A button id of 0 marks a button the current mode does not have.
// `file_id` is kept so that a change of mode can open the dialog again on the same file.
struct QuantizeDialog {
    BuiltDialog* dialog = nullptr;
    int32_t file_id = -1;
    uint16_t mode = 0, preset = 0, values[4] = {0, 0, 0, 0}, grid = 0, correction = 0;
    uint16_t try_button = 0, use = 0, process = 0, cancel = 0;
    std::vector<std::pair<int32_t, std::string>> grid_values; // {code, name}
    std::vector<std::string> texts;
};
QuantizeDialog& D() {
    static QuantizeDialog d;
    return d;
}

int32_t mode_now() {
    return AudioQuantizeOf().mode;
}

// The order of the four values must match kValueLabels, kValueUnits and the field index given to
// AudioQuantizeSetPresetValue, because the dialog addresses all of them with the same number 0 to
// 3.
uint16_t preset_field(const QuantizePreset& p, int field) {
    const uint16_t v[4] = {p.granulation, p.attack_range, p.smooth_release, p.velocity};
    return v[std::clamp(field, 0, 3)];
}

// Joined in the order of grid_values, so the index of a chosen item can be used directly as an
// index into that vector.
std::string grid_items() {
    std::string items;
    for (const auto& [code, name] : D().grid_values)
        items += (items.empty() ? "" : "\n") + name;
    return items;
}

// A stored code that is not in the list shows as the first item.
int grid_index() {
    const int16_t code = AudioQuantizeSettingsOf().quantize;
    const auto& g = D().grid_values;
    for (size_t i = 0; i < g.size(); ++i)
        if (g[i].first == code) return int(i);
    return 0;
}

// The row below the preset's values: quality for the score, the grid otherwise.
bool quality_row() {
    return mode_now() == kQuantizeScore;
}

void pause_tick(gui::HWND, uint32_t, uintptr_t, uint32_t) {
    AudioQuantizeIdle(int64_t(platform::MicrosecondsNow() / 1000));
}

// The test for an active quantize keeps a dialog that closes after the quantize has finished from
// ending it a second time.
void end_quantize_once() {
    if (AudioQuantizeOf().active) AudioQuantizeEnd();
}

// Lets the dialog go: its window closes at the next message, the quantize stays.
void let_go() {
    // The pointer is cleared before Close, so the closing callback finds that its dialog is no
    // longer the live one and leaves the quantize running. With the two steps swapped, a mere
    // change of mode could end the quantize.
    QuantizeDialog& d = D();
    BuiltDialog* w = d.dialog;
    d.dialog = nullptr;
    if (w) w->Close();
}

// Serves each control by comparing its id with the ids in D(). Combo boxes answer a Get with the
// index as the return value, edit fields with their text in v.text.
intptr_t dialog_value(void* data, int op, ValueAccessor& v) {
    QuantizeDialog& d = D();
    AudioQuantizeSettings& st = AudioQuantizeSettingsOf();
    auto* self = static_cast<BuiltDialog*>(data);
    if (op == view::kDialogValueClosing) {
        // Done for a replaced dialog too, since its timer belongs to its own window and not to the
        // new one.
        if (self && self->Window()) gui::KillTimer(self->Window(), kPauseTimer);
        // Closed by the user: the audio quantize ends with it.
        if (self == d.dialog) {
            // Cleared before the quantize ends, so that a close request arriving through the
            // close_dialog hook finds nothing left to close.
            d.dialog = nullptr;
            end_quantize_once();
        }
        return 0;
    }
    // The ids in D() describe the newest dialog, so a late value from an older one could otherwise
    // be taken for a different control.
    if (self != d.dialog) return 0; // a dialog on its way out
    switch (op) {
    case view::kDialogValueItems:
        if (v.id == d.mode) v.text = kModeNames;
        if (v.id == d.preset) {
            for (int i = 0; i < kQuantizePresetCount; ++i)
                v.text += (i ? "\n" : "") + std::string(kQuantizePresetNames[i]);
        }
        if (v.id == d.grid) v.text = quality_row() ? kQualityNames : grid_items();
        for (uint16_t id : d.values)
            if (v.id == id) return 6;
        return v.id == d.correction ? 6 : 0;
    case view::kDialogValueGet: {
        if (v.id == d.mode) return mode_now();
        if (v.id == d.preset) return st.preset;
        if (v.id == d.grid) return quality_row() ? std::clamp<int>(st.minimum_quality, 0, 1) : grid_index();
        const QuantizePreset p = AudioQuantizeCurrentPreset();
        for (int f = 0; f < 4; ++f)
            if (v.id == d.values[f]) v.text = std::to_string(preset_field(p, f));
        // One field serves two settings: the maximum range for the quantize engine, the time
        // correction for the other two modes. The Changed branch must pick the setting by the same
        // test.
        if (v.id == d.correction)
            v.text = std::to_string(mode_now() == kQuantizeEngine ? st.max_range : st.time_correction);
        return 0;
    }
    case view::kDialogValueChanged: {
        if (v.id == d.mode) {
            const int32_t mode = int32_t(std::clamp<intptr_t>(v.data, 0, 2));
            if (mode == mode_now()) return 0;
            // The mode is stored before the classification and the new dialog, because the layout
            // and the labels are chosen from mode_now().
            AudioQuantizeOf().mode = mode;
            AudioQuantizeClassify(false);
            // The rows below the values differ by mode: the dialog is laid out again.
            OpenAudioQuantizeDialog(d.file_id);
            // By now `d` describes the new dialog, so nothing after this point may compare its ids
            // with the old control's.
            return 0;
        }
        if (v.id == d.preset) {
            if (int(v.data) != st.preset) AudioQuantizeChoosePreset(int(v.data));
            return 0;
        }
        if (v.id == d.grid) {
            if (quality_row()) {
                st.minimum_quality = int8_t(std::clamp<intptr_t>(v.data, 0, 1));
            } else if (v.data >= 0 && size_t(v.data) < d.grid_values.size()) {
                const int32_t code = d.grid_values[size_t(v.data)].first;
                if (code == st.quantize) return 0;
                // The list's code -14 is stored as 0; other codes are stored as they are.
                st.quantize = int16_t(code == -14 ? 0 : code);
                AudioQuantizeUserPresetsWrite();
                AudioQuantizeClassify(false);
                // Drawn last, so that the editor shows the result of the new classification. The
                // hook may be unset.
                if (SampleEditorSessionOf().redraw) SampleEditorSessionOf().redraw();
            }
            return 0;
        }
        // atoi reads leading digits and gives 0 for text without a number: "12 ms" becomes 12. An
        // empty field is skipped below, so clearing it while typing leaves the stored value alone.
        const int32_t typed = std::atoi(v.text.c_str());
        for (int f = 0; f < 4; ++f)
            if (v.id == d.values[f] && !v.text.empty()) AudioQuantizeSetPresetValue(f, typed);
        if (v.id == d.correction && !v.text.empty()) {
            int16_t& field = mode_now() == kQuantizeEngine ? st.max_range : st.time_correction;
            // Limited before the narrowing to 16 bits: 40000 typed becomes 9999 and does not wrap
            // to a negative number.
            const int16_t now = int16_t(std::clamp(typed, -9999, 9999));
            if (now != field) {
                field = now;
                AudioQuantizeClassify(false);
                if (SampleEditorSessionOf().redraw) SampleEditorSessionOf().redraw();
            }
        }
        return 0;
    }
    case view::kDialogValuePressed:
        // Presses go through the button names, so a caller of AudioQuantizeDialogPress takes the
        // same path as a mouse click.
        if (v.id == d.try_button) AudioQuantizeDialogPress("TRY");
        if (v.id == d.use) AudioQuantizeDialogPress("Use");
        if (v.id == d.process) AudioQuantizeDialogPress("Process");
        if (v.id == d.cancel) AudioQuantizeDialogPress("Cancel");
        return 0;
    case view::kDialogValueActivated:
        // SetTimer with the same window and id replaces the running timer, so repeated activations
        // do not add more ticks.
        if (self->Window()) gui::SetTimer(self->Window(), kPauseTimer, 100, pause_tick);
        return 0;
    default:
        return 0;
    }
}

// The text is also recorded, in order of creation, for AudioQuantizeDialogTexts.
uint16_t label(BuiltDialog* d, int x, int y, int w, const std::string& text) {
    D().texts.push_back(text);
    return d->AddStatic({x, y, w, 14}, gui::SS_LEFT, text);
}

uint16_t button(BuiltDialog* d, int x, int y, const std::string& text, bool main) {
    D().texts.push_back(text);
    return d->AddButton({x, y, 80, 22}, main ? gui::BS_DEFPUSHBUTTON : gui::BS_PUSHBUTTON, text);
}

} // namespace

// Opens the dialog for a pool file in the current mode. For an unknown file it returns false
// before touching an open dialog; otherwise the open one is let go without ending its quantize.
bool OpenAudioQuantizeDialog(int32_t file_id) {
    QuantizeDialog& d = D();
    uint8_t* e = AudioFileById(file_id);
    if (!e) return false;
    let_go();
    d.file_id = file_id;
    d.texts.clear();
    d.grid_values.clear();
    // Only codes of 0 and below are offered as a grid.
    for (const auto& g : midifunctions::QuantizeValueMenu())
        if (g.first <= 0) d.grid_values.push_back(g);
    const int32_t mode = mode_now();
    auto* w =
        new BuiltDialog("Quantize for " + AudioEntryName(e), kQuantizeDialogWidth, kQuantizeDialogHeight);
    d.mode = w->AddComboBox({10, 6, 200, 20});
    d.preset = w->AddComboBox({218, 6, 113, 20});
    for (int f = 0; f < 4; ++f) {
        // The four rows lie 22 pixels apart, at y 34, 56, 78 and 100; labels sit two pixels lower
        // to line up with the text in the fields.
        const int y = 34 + 22 * f;
        label(w, 10, y + 2, 118, kValueLabels[f]);
        d.values[f] = w->AddEdit({130, y, 50, 18});
        if (*kValueUnits[f]) label(w, 184, y + 2, 24, kValueUnits[f]);
    }
    const char* row = mode == kQuantizeScore    ? "Minimum Quality:"
                      : mode == kQuantizeGroove ? "Basis Quantize:"
                                                : "Quantize by:";
    label(w, 10, 124, 118, row);
    d.grid = w->AddComboBox({130, 122, 110, 20});
    label(w, 10, 150, 118, mode == kQuantizeEngine ? "Max. Range:" : "Time Correction:");
    d.correction = w->AddEdit({130, 148, 50, 18});
    label(w, 184, 150, 24, "ms");
    // Reset first, because no mode creates all three buttons and an id left from the previous
    // dialog could match another control.
    d.try_button = d.use = d.process = 0;
    if (mode == kQuantizeGroove) {
        d.try_button = button(w, 251, 96, "TRY", false);
        d.use = button(w, 251, 122, "Use", true);
    } else {
        d.process = button(w, 251, 122, "Process", true);
    }
    d.cancel = button(w, 251, 150, "Cancel", false);
    if (mode == kQuantizeScore)
        for (int i = 0; i < 5; ++i)
            label(w, 251, 34 + 12 * i, 84, kHint[i]);
    w->SetValueCallback(dialog_value);
    w->SetCallbackData(w);
    // Set before Show, since the callback ignores values from a dialog that is not the live one,
    // including those asked for while the window is being made.
    d.dialog = w;
    if (!w->Show(nullptr)) {
        // When the window cannot be made the dialog object still belongs to this function, so it
        // is forgotten and deleted here.
        d.dialog = nullptr;
        delete w;
        return false;
    }
    return true;
}

void CloseAudioQuantizeDialog() {
    let_go();
}

bool AudioQuantizeDialogOpen() {
    return D().dialog != nullptr;
}

void* AudioQuantizeDialogWindow() {
    return D().dialog ? D().dialog->Window() : nullptr;
}

std::string AudioQuantizeDialogTexts() {
    std::string all;
    for (const std::string& t : D().texts)
        all += (all.empty() ? "" : "|") + t;
    return all;
}

// Names are compared exactly, capitals included; an unknown name does nothing.
void AudioQuantizeDialogPress(const std::string& b) {
    if (b == "TRY") {
        AudioQuantizeTry();
    } else if (b == "Use" || b == "Process") {
        AudioQuantizeProcess();
        // The dialog stays open when the quantize is still active after processing.
        if (!AudioQuantizeOf().active) CloseAudioQuantizeDialog();
    } else if (b == "Cancel") {
        AudioQuantizeEnd();
    }
}

namespace {

// TRY: the template made in an undo step of the current folder, heard while the button is held,
// and taken back.
void try_while_held(const std::function<void()>& make) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return;
    const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    // A result of 1 gives up before `make` runs, so nothing is changed that the undo at the end
    // could not take back.
    if (view::MakeUndoStep(view::kUndoSequenceDeep, folder) == 1) return;
    view::SetPendingUndoText("Audio to MIDI Groove Template");
    make();
    view::UndoTrimForMemory();
    midi::TransportStart();
    // The held button is polled here, with a wait of one tick between polls so that the loop does
    // not spin.
    while (app::PollMouseState() & app::kMouseLeft)
        app::DelayTicks(1);
    // Playback stops before the undo, so the sequence is not changed back while it is still being
    // played.
    midi::TransportStopAndLocate();
    view::UndoLastStep();
}

} // namespace

// Connects the quantize logic to its windows through function hooks, so that the logic needs no
// knowledge of the dialog, the editor or the score.
void InstallAudioQuantizeWindow() {
    AudioQuantizeHooks& h = AudioQuantizeOf().hooks;
    h.open_dialog = [](int32_t file) { return OpenAudioQuantizeDialog(file); };
    h.close_dialog = [] { CloseAudioQuantizeDialog(); };
    h.post = [](int32_t message, int32_t file, int32_t value) {
        view::PostMsgToWindowValues(uint16_t(message), nullptr, file, value, 0);
    };
    h.open_editor = [](int32_t file, int32_t region) { return AudioOpenSampleEditor(file, region) == 1; };
    h.open_score = [](int32_t sequence) { view::OpenWindowOfType(kScoreWindowType, sequence); };
    h.try_held = try_while_held;
}

} // namespace mizar::audio::files
