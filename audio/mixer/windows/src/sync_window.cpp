/*
 * Shows audio synchronisation values, followed by one offset for each driver family that has a
 * driver, in a plain window that can stay open while they change. Opening builds the rows and
 * keeps their label ids; an update reads every value again as text and touches a label only when
 * the text differs from what it last showed. Opening also puts the refresh function into a hook,
 * and closing clears it, so the hook is set only for a window that was opened.
 */
#include "audio/mixer/windows/sync_window.h"

#include <memory>
#include <vector>

#include "audio/engine/chain_services.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/sync_check.h"
#include "platform/gui/plain_window.h"

namespace mizar::audio::windows {

namespace {

// Two groups of parallel vectors: values and shown share the index of the field list, while
// families, family_of and family_shown share one index per family row. Each row must push to all
// vectors of its group.
struct SyncWindow {
    std::unique_ptr<gui::PlainWindow> window;
    std::vector<int> values;        // the value label of each field
    std::vector<std::string> shown; // what each shows
    std::vector<int> families;      // the offset labels of the active families
    std::vector<int> family_of;
    std::vector<std::string> family_shown;
};
SyncWindow& W() {
    static SyncWindow w;
    return w;
}

std::string FieldText(const SyncWindowField& f) {
    if (f.code == 14) return AudioSyncTimeText();
    return std::to_string(AudioSyncWindowValue(f.code));
}

} // namespace

void AudioSyncWindowOpen() {
    SyncWindow& w = W();
    if (w.window && w.window->IsOpen()) {
        w.window->Show();
        return;
    }
    // Starting from a fresh state drops a closed window with its label ids. Otherwise the new rows
    // would be appended behind the old ones and the indices would no longer match the fields.
    w = SyncWindow{};
    w.window =
        std::make_unique<gui::PlainWindow>("Synchronisation", kSyncWindowWidth, AudioSyncWindowHeight());
    for (const SyncWindowField& f : AudioSyncFieldsInit()) {
        w.window->NewRow();
        w.window->AddLabel(f.label);
        w.window->AddStretch();
        w.values.push_back(w.window->AddLabel("-0000000")); // room for the widest value
        w.window->EndRow();
        w.shown.emplace_back();
    }
    w.window->AddLabel("SSA:");
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next) {
        if (s->driver == nullptr) continue;
        w.window->NewRow();
        w.window->AddLabel(AudioDriverFamilyName(s->family));
        w.window->AddStretch();
        w.families.push_back(w.window->AddLabel("-000000"));
        w.window->EndRow();
        // The family number is kept rather than the slot pointer, so an update looks the slot up
        // again and shows 0 if it is gone.
        w.family_of.push_back(s->family);
        w.family_shown.emplace_back();
    }
    // Losing activation alone doesn't mean closing, so the hook is cleared only if the window is
    // no longer open by then.
    w.window->OnActivation([](bool active) {
        if (!active && W().window && !W().window->IsOpen()) AudioSyncWindowClosed();
    });
    AudioSyncWindowRefreshHook() = &AudioSyncWindowRefresh;
    w.window->Show();
    // Forced, so that every placeholder text is replaced at once.
    AudioSyncWindowUpdate(true);
}

void AudioSyncWindowUpdate(bool force) {
    SyncWindow& w = W();
    if (!w.window || !w.window->IsOpen()) return;
    const std::vector<SyncWindowField>& fields = AudioSyncFieldsInit();
    for (size_t i = 0; i < fields.size() && i < w.values.size(); ++i) {
        const std::string text = FieldText(fields[i]);
        if (force || text != w.shown[i]) {
            w.window->SetText(w.values[i], text);
            w.shown[i] = text;
        }
    }
    for (size_t i = 0; i < w.families.size(); ++i) {
        const AudioDriverSlot* s = AudioDriverSlotByFamily(w.family_of[i]);
        const std::string text = std::to_string(s != nullptr ? s->sync_offset : 0);
        if (force || text != w.family_shown[i]) {
            w.window->SetText(w.families[i], text);
            w.family_shown[i] = text;
        }
    }
}

void AudioSyncWindowRefresh() {
    AudioSyncWindowUpdate(false);
}

void AudioSyncWindowClosed() {
    AudioSyncWindowRefreshHook() = nullptr;
}

bool AudioSyncWindowIsOpen() {
    return W().window && W().window->IsOpen();
}

bool AudioSyncWindowSavePicture(const std::string& path) {
    return AudioSyncWindowIsOpen() && W().window->SavePicture(path);
}

} // namespace mizar::audio::windows
