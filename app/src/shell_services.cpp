#include "app/shell_services.h"

#include "app/cursors.h"
#include "app/editor_link.h"
#include "app/input_services.h"
#include "app/interchange.h"
#include "app/main_loop.h"
#include "app/platform/audio_files.h"
#include "app/platform/scratch_files.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "editors/sample_editor_launch.h"
#include "hardware/ds2416/ds2416_settings.h"
#include "midiengine/transport.h"
#include "midifunctions/crossfade.h"
#include "platform/gui/application.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "viewengine/built_dialog.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/key_commands.h"
#include "viewengine/key_names.h"
#include "viewengine/messages.h"
#include "viewengine/mouse_tracking.h"
#include "viewengine/plain_windows.h"
#include "viewengine/preferences.h"
#include "viewengine/property_sheets.h"
#include "viewengine/screensets.h"
#include "viewengine/transport_panel.h"
#include "viewengine/typed_entry.h"
#include "viewengine/undo.h"

// Each of these grows into its own part of the shell; until then it keeps its place in the order.
namespace mizar::app::pending {

constexpr gui::WPARAM kKeyF4 = 0x73, kKeyF6 = 0x75;

void InitPatternsAndCursor() {
    SetArrowCursor();
}
void LoadPreferences() {
    view::LoadPreferences();
}
void SavePreferences() {
    view::SavePreferences();
}
void CheckPreferences() {
    // The audio side's part of the check: the one the shell installed (the card's settings, the
    // audio preferences and the sampler's repair), else the card's settings alone.
    if (!view::PreferenceCheckHooks().audio)
        view::PreferenceCheckHooks().audio = [] { hardware::ds2416::Ds2416PrefsCheck(); };
    view::CheckPreferences();
    midifunctions::CrossfadeLoad(view::Preferences().block);
}
void SetAllFilesFilterName(const char* name) {
    app::SetAllFilesFilterName(name ? name : "All Files");
}
void InitSongManagerCursor() {}
void TransportFieldsInit() {
    view::TransportFieldsInit();
}
void SpecClearTextEntry() {
    view::SpecClearTextEntry();
}
void InitExternalEditorLink() {
    app::InitExternalEditorLink();
    // The outside sample editor's launcher hands files over through the link.
    editors::SampleEditorLinkHooks hooks;
    hooks.has_linked_editor = [] { return !app::LinkedEditorWindow().empty(); };
    hooks.announce = [] { app::AnnounceToExternalEditors(); };
    hooks.send_path = [](int32_t code, const std::string& path) {
        return app::SendPathToExternalEditors(code, path);
    };
    hooks.send_sync = [](int32_t code, int64_t value) { app::SendToExternalEditors(code, value); };
    editors::SetSampleEditorLinkHooks(std::move(hooks));
}
void ReleaseExternalEditorLink() {
    app::ReleaseExternalEditorLink();
}
void UnloadInterchangeLibrary() {
    app::UnloadInterchangeLibrary();
}
void CloseOpenFiles() {
    app::ScratchFilesCloseAll();
}
bool IsPropertySheetMessage(const void* msg) {
    return view::PropertySheet::IsPropertySheetMessage(
        const_cast<gui::Msg*>(static_cast<const gui::Msg*>(msg)));
}
bool IsModelessDialogMessage(const void* msg) {
    return view::BuiltDialog::IsModelessDialogMessage(
        const_cast<gui::Msg*>(static_cast<const gui::Msg*>(msg)));
}
// Ctrl+F4 closes the active MDI child and Ctrl+F6 moves to the next one, as MDI frames do.
bool TranslateMdiSysAccel(const void* message) {
    const auto* m = static_cast<const gui::Msg*>(message);
    if (!m || (m->message != gui::WM_KEYDOWN && m->message != gui::WM_SYSKEYDOWN)) return false;
    if (!(gui::GetAsyncKeyState(gui::VK_CONTROL) & 0x8000)) return false;
    gui::HWND client = Shell().mdiClient;
    if (!client) return false;
    gui::HWND active = gui::MdiGetActive(client);
    if (!active) return false;
    if (m->wparam == kKeyF4) {
        gui::PostMessage(active, gui::WM_CLOSE, 0, 0);
        return true;
    }
    if (m->wparam == kKeyF6) {
        gui::SendMessage(client, gui::WM_MDINEXT, reinterpret_cast<gui::WPARAM>(active), 0);
        return true;
    }
    return false;
}
void ActiveWindowSubject() {
    view::ActiveWindowSubject();
}
void SwapAndDispatchMessages() {
    view::SwapAndDispatchMessages();
}
// MIDI commands run in the context of the active window; the Key Commands window learns them.
void ProcessQueuedMidiCommands() {
    view::KeyContext context;
    if (view::KeyCommandsWindowActive()) {
        context = view::KeyContext{true, view::kKeyCommandsWindowType, false};
    } else if (WindowRecord* r = ActiveWindowRecord(); r && r->content) {
        context = view::KeyContext{true, view::ContentType(static_cast<const uint8_t*>(r->content)), false};
    }
    song::SongArena* s = song::CurrentSong();
    view::KeyCommands().remote_off.store(s && (s->data()[307] & 0x10), std::memory_order_relaxed);
    view::MidiCommandRing& ring = view::KeyCommands().ring;
    bool queued = ring.written.load() != ring.read.load();
    view::ProcessQueuedMidiCommands(context);
    if (queued && context.window_type == view::kKeyCommandsWindowType) view::RefreshKeyCommandsWindow();
}
void UpdateCursorUnderMouse(int moving) {
    app::UpdateCursorUnderMouse(moving);
}
// A flag the MIDI engine reads: the sequencer engine is running.
void MarkEngineFlagInPreferences() {
    view::Preferences().block[342] |= 0x80;
}
bool ReleaseMidiInBackground() {
    return view::Preferences().block[339] & 0x04;
}
bool FormKeyEvent(uintptr_t virtual_key, intptr_t key_data) {
    return view::VirtualKeyToKeyCode(int(virtual_key), uint32_t(key_data), ReadModifierKeys()) != 0;
}
void EngineClockSetup() {}
void MarkEngineSongUsable() {}
void HandleEngineSongSwitch() {
    view::HandleEngineSongSwitch();
}
bool EngineSongPlaying() {
    // The engine song's play byte, the high byte of the header word at its offset.
    song::SongArena* s = song::SongModel().engine.load();
    return s != nullptr && ((song::HeaderU16(s, midi::transporthdr::kPlaying) >> 8) & 1) != 0;
}
bool HaveCurrentAndEngineSong() {
    return false;
}
void EditorViewIdle(void* content) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(static_cast<uint8_t*>(content)))
        view::SpecSetCurrentRoot(&w->root);
    view::SpecBeginMouseTracking();
    view::PortResetClip();
}
void UndoTrimForMemory() {
    view::UndoTrimForMemory();
}
bool InPlaceTextEditOpen() {
    return view::EntryField().open;
}

} // namespace mizar::app::pending
