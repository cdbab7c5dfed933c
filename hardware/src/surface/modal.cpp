// The surfaces during alerts and file selectors: the normal assignment set put aside, the
// modules' temporary set for the alert installed and fed, the text scrolled, and everything put
// back when the dialog closes.
#include "hardware/surface/modal.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/file_selector.h"
#include "assignment_state.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/assignments.h"
#include "platform/gui/file_dialog.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "state.h"

namespace mizar::hardware::surface {

namespace {

struct ModalState {
    bool active = false;
    bool swapped = false;
    bool batch_open = false;
    int type = 0;
    uint32_t saved_engine_flags = 0;
    std::vector<Handle> saved_list; // the normal set while the temporary one is live
    std::string text;
    std::vector<std::string> buttons;
    uint32_t next_scroll = 0;
    // Read by the real-time matcher for function 17.
    std::atomic<int32_t> offset{0};
    std::atomic<int32_t> width{0};
    std::atomic<int32_t> text_length{0};
    std::atomic<bool> scroll_stopped{false};
    std::atomic<bool> holding{false};
};
ModalState& modal_state() {
    static ModalState m;
    return m;
}

const std::string kModalNoText;

// Changes of the live list happen with the index marked busy, as every other editor's do.
struct ModalIndexBusy {
    ModalIndexBusy() { RaiseAssignmentIndexBusy(1); }
    ~ModalIndexBusy() { RaiseAssignmentIndexBusy(-1); }
};

// The temporary records go; the matcher may still read them, so they are retired, not freed.
void modal_drop_temporary_set() {
    auto& list = detail::A().list;
    if (list.empty()) return;
    ModalIndexBusy busy;
    for (Handle h : list)
        RetireAssignmentRecord(h);
    list.clear();
}

// The matcher may still be reading the normal set's old index: it waits with the others.
void modal_retire_saved_index() {
    if (detail::InputSnapshot* old = detail::A().modal_saved.exchange(nullptr)) {
        detail::A().retired.push_back(old);
        detail::FreeRetiredSnapshots();
    }
}

void modal_clear_texts(ModalState& m) {
    m.text.clear();
    m.buttons.clear();
    m.text_length.store(0, std::memory_order_relaxed);
}

void modal_refresh_all(intptr_t, intptr_t, intptr_t) {
    SurfaceRefreshDevice(nullptr, false);
}

// GUI thread, from the surfaces' call ring.
void modal_choose_button(intptr_t memory_offset, intptr_t, intptr_t) {
    if (!modal_state().active) return;
    app::AlertSurfaceAnswer() = int16_t(memory_offset >= 0 ? memory_offset + 1 : memory_offset);
}
void modal_set_offset(intptr_t, intptr_t, intptr_t value) {
    SetAlertTextOffset(int32_t(value));
}

void modal_file_selector_opened() {
    ShowFileSelectorOnSurfaces();
}
void modal_file_selector_closed() {
    LeaveSurfaceModal();
}
} // namespace

bool ModalSurfacesBlocked() {
    const song::SongArena* s = song::CurrentSong();
    return s && song::SongLockByte(s) != 0;
}

void EnterSurfaceModal(int alert_type) {
    ModalState& m = modal_state();
    // Without a device that shows assignments there is nothing to take over.
    bool shown = false;
    for (Handle d = SurfaceDeviceListHead(); d && !shown; d = NextSurfaceDevice(d))
        shown = DeviceOnline(d);
    if (!shown || ModalSurfacesBlocked() || AssignmentIndexBuilds() > 0) {
        m.active = false;
        return;
    }
    m.active = true;
    m.type = std::clamp(alert_type, 0, 3);
    if (!m.swapped) {
        uint32_t& flags = SurfaceEngineState();
        m.saved_engine_flags = flags;
        flags |= 0x100;
        BeginSurfaceUpdate();
        m.batch_open = true;
        m.holding.store(true);
        SurfaceResendAll();
        m.holding.store(false);
        ModalIndexBusy busy;
        m.saved_list = std::move(detail::A().list);
        detail::A().list.clear();
        // The normal set's input index stays readable: its mode selects and group settings
        // still answer while the alert is open.
        detail::A().modal_saved.store(detail::A().input.exchange(nullptr));
        m.swapped = true;
    }
    // A second alert replaces the first one's texts and temporary set; the saved set stays.
    modal_clear_texts(m);
    modal_drop_temporary_set();
    RebuildAssignmentIndexes(1);
    m.offset.store(0);
    m.scroll_stopped.store(false);
    m.next_scroll = SurfaceTicks() + kModalScrollPauseMs;
}

void AppendModalText(const char* text, int32_t length) {
    ModalState& m = modal_state();
    if (!m.active || !text || length <= 0) return;
    const std::string line = CopyDisplayText(std::string(text, size_t(length)));
    try {
        if (!m.text.empty()) m.text += ' ';
        m.text += line;
    } catch (const std::bad_alloc&) {
        m.text.clear(); // left out rather than shown in part
    }
    m.text_length.store(int32_t(m.text.size()), std::memory_order_relaxed);
}

void AddModalButton(const char* text, int32_t length) {
    ModalState& m = modal_state();
    if (!m.active || !text || length < 0 || int(m.buttons.size()) >= kModalButtons) return;
    m.buttons.push_back(CopyDisplayText(std::string(text, size_t(length))));
}

int32_t InstallModalAssignments() {
    ModalState& m = modal_state();
    if (!m.active) return 0;
    int32_t created = 0;
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        created += InstallModuleDefaultAssignments(d, int32_t(m.buttons.size()));
    if (m.batch_open) {
        m.batch_open = false;
        EndSurfaceUpdate();
    }
    return created;
}

void ScrollModalText() {
    ModalState& m = modal_state();
    if (!m.active) return;
    // Surface actions are carried out while the dialog's loop runs.
    RunSurfaceCalls();
    RunSurfaceDeferredCalls();
    if (!m.active || m.scroll_stopped.load()) return;
    const uint32_t now = SurfaceTicks();
    if (int32_t(now - m.next_scroll) < 0) return;
    const int32_t offset = m.offset.load(), maximum = ModalTextMaximum();
    if (offset < maximum) {
        const int32_t next = std::min(offset + kModalScrollStep, maximum);
        m.next_scroll = now + (next == maximum ? kModalScrollPauseMs : kModalScrollStepMs);
        SetAlertTextOffset(next);
    } else {
        m.next_scroll = now + kModalScrollPauseMs;
        if (offset != 0) SetAlertTextOffset(0);
    }
}

void LeaveSurfaceModal() {
    ModalState& m = modal_state();
    if (!m.swapped) {
        m.active = false;
        return;
    }
    if (m.batch_open) {
        m.batch_open = false;
        EndSurfaceUpdate();
    }
    SurfaceEngineState() = m.saved_engine_flags;
    SurfaceResendAll();
    // The alert's text and button names are values of the temporary set: they are blanked before
    // it goes, or cells the normal set leaves empty would keep showing them.
    NotifyAssignmentRange(kClassGlobal, -1, -1, -1, -1, 0x8000);
    modal_drop_temporary_set();
    modal_clear_texts(m);
    {
        ModalIndexBusy busy;
        detail::A().list = std::move(m.saved_list);
        m.saved_list.clear();
        modal_retire_saved_index();
    }
    m.swapped = false;
    m.active = false;
    m.holding.store(true);
    RebuildAssignmentIndexes(1);
    m.holding.store(false);
    QueueSurfaceDeferredCall(&modal_refresh_all, 0, 0, 0);
}

void ShowAlertOnSurfaces(const std::string& text) {
    EnterSurfaceModal(1);
    AppendModalText(text.data(), int32_t(text.size()));
    InstallModalAssignments();
}
void ShowAlertOnSurfaces(app::TextId text) {
    ShowAlertOnSurfaces(app::TextOf(nullptr, text));
}
void ShowFileSelectorOnSurfaces() {
    ShowAlertOnSurfaces(std::string("There is a file select dialog on the screen"));
}

bool SurfaceModalActive() {
    return modal_state().active;
}
bool SurfaceModalSwapped() {
    return modal_state().swapped;
}
int SurfaceModalAlertType() {
    return modal_state().type;
}
const std::string& ModalText() {
    return modal_state().text;
}
int32_t ModalButtonCount() {
    return int32_t(modal_state().buttons.size());
}
const std::string& ModalButtonText(int32_t n) {
    const auto& b = modal_state().buttons;
    return n >= 0 && size_t(n) < b.size() ? b[size_t(n)] : kModalNoText;
}

int32_t ModalTextOffset() {
    return modal_state().offset.load(std::memory_order_relaxed);
}
int32_t ModalTextMaximum() {
    const ModalState& m = modal_state();
    const int32_t width = m.width.load(std::memory_order_relaxed);
    // Until a display has shown the text nothing is known to be hidden.
    if (width <= 0) return 0;
    return std::max(0, m.text_length.load(std::memory_order_relaxed) - width);
}
void RememberModalDisplayWidth(int32_t width) {
    modal_state().width.store(width, std::memory_order_relaxed);
}
void SetAlertTextOffset(int32_t offset) {
    ModalState& m = modal_state();
    const int32_t value = std::clamp(offset, 0, std::max(ModalTextMaximum(), 0));
    if (value == m.offset.load()) return;
    m.offset.store(value);
    SurfaceNotifyParameter(kClassGlobal, 17, -1, 0);
}
void StopModalScrolling() {
    modal_state().scroll_stopped.store(true, std::memory_order_relaxed);
}
bool ModalHoldsAbsoluteElements() {
    return modal_state().holding.load(std::memory_order_relaxed);
}
void PostModalButton(int32_t memory_offset) {
    PostSurfaceCall(&modal_choose_button, memory_offset, 0, 0, kCallAppend);
}
void PostModalTextOffset(int32_t offset) {
    PostSurfaceCall(&modal_set_offset, 0, 0, offset, kCallReplaceC);
}

void InstallSurfaceModalHooks() {
    app::AlertSurfaceMirror mirror;
    mirror.begin = [](int icon) { EnterSurfaceModal(icon); };
    mirror.add_line = [](const std::string& l) { AppendModalText(l.data(), int32_t(l.size())); };
    mirror.add_button = [](const std::string& b) {
        const std::string word = app::AlertButtonWord(b);
        AddModalButton(word.data(), int32_t(word.size()));
    };
    mirror.show = [] { InstallModalAssignments(); };
    mirror.poll = [] { ScrollModalText(); };
    mirror.end = [] { LeaveSurfaceModal(); };
    app::SetAlertSurfaceMirror(std::move(mirror));
    app::SetFileSelectorSurfaceHooks(&modal_file_selector_opened, &modal_file_selector_closed);
    gui::SetFileDialogHooks(&modal_file_selector_opened, &modal_file_selector_closed);
}

void ResetSurfaceModal() {
    ModalState& m = modal_state();
    if (m.swapped) {
        // The normal set comes back so that whoever clears the list frees it.
        modal_drop_temporary_set();
        detail::A().list = std::move(m.saved_list);
        modal_retire_saved_index();
    }
    if (m.batch_open) EndSurfaceUpdate();
    m.active = m.swapped = m.batch_open = false;
    m.saved_list.clear();
    modal_clear_texts(m);
    m.offset.store(0);
    m.width.store(0);
    m.scroll_stopped.store(false);
    m.holding.store(false);
}

} // namespace mizar::hardware::surface
