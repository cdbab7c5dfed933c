#include "app/main_loop.h"

#include "app/menus.h"

#include "app/cursors.h"
#include "app/documents.h"
#include "app/frame_window.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/main_loop_state.h"
#include "app/shell_services.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "audio/engine/audio_idle.h"
#include "audio/engine/playback/bounce.h"
#include "audio/engine/rewire_link.h"
#include "editors/help_tag.h"
#include "environment/track_mixer.h"
#include "midiengine/engine_lifecycle.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "score/score_print.h"
#include "song/file/song_file.h"

namespace mizar::app {
namespace {

MainLoopObserver& observer() {
    static MainLoopObserver o = nullptr;
    return o;
}

bool is_modifier_key(gui::WPARAM key) {
    return key == gui::VK_SHIFT || key == gui::VK_CONTROL || key == gui::VK_MENU;
}

bool key_down(int vk) {
    return gui::GetAsyncKeyState(vk) < 0;
}

// The view engine's mouse-over update for windows whose type asks for it.
int32_t mouse_over_update(intptr_t, intptr_t) {
    if (WindowRecord* r = CurrentWindowRecord()) pending::EditorViewIdle(r->content);
    return 0;
}

void idle_handler() {
    WindowRecord* record = ActiveWindowRecord();
    if (!record) record = ActiveFloatingRecord();
    if (record) {
        CallWindowHandler(record, kIdle);
        if (record->type & 0x100)
            CallWindowHandler(record, -1, reinterpret_cast<intptr_t>(&mouse_over_update));
        return;
    }
    midi::HandleEngineNotices();
    pending::SwapAndDispatchMessages();
}

} // namespace

void SetMainLoopObserver(MainLoopObserver o) {
    observer() = o;
}

void RunMainLoop() {
    ShellGlobals& shell = Shell();
    MainLoopState& loop = MainLoop();
    SetArrowCursor();
    gui::SetTimer(shell.frameWindow, kMainTimerId, kMainTimerPeriodMs, MainTimerProc);
    // Keys typed while the song opens wait for it (with those the start-up picture handed on):
    // a nested wait would otherwise run them on no song, or on one half read.
    gui::HoldKeyMessages(shell.frameWindow, true);
    gui::ShowWindow(shell.frameWindow, gui::SW_SHOW);

    OpenDocumentFile(shell.commandLineFile);
    if (!CurrentDocument()) OpenAutoloadSong();
    gui::HoldKeyMessages(shell.frameWindow, false);
    SyncAppActiveState(true);
    if (observer()) observer()();

    if (loop.quitFlag) return;
    gui::Msg msg;
    while (gui::GetMessage(&msg)) {
        loop.lastMessageX = msg.point.x;
        loop.lastMessageY = msg.point.y;
        ResetCursorTimer();
        if ((msg.message == gui::WM_KEYDOWN || msg.message == gui::WM_SYSKEYDOWN) &&
            !is_modifier_key(msg.wparam))
            RefreshWindowMenus(ActiveWindowRecord(), -1);
        if (!pending::IsPropertySheetMessage(&msg) && !pending::IsModelessDialogMessage(&msg) &&
            !pending::TranslateMdiSysAccel(&msg)) {
            gui::TranslateMessage(&msg);
            gui::DispatchMessage(&msg);
        }
        if (loop.quitFlag) break;
    }
}

void MainTimerProc(gui::HWND, uint32_t, uintptr_t, uint32_t) {
    MainLoopState& loop = MainLoop();
    if (loop.busyCounter != 0 || loop.printCounter != 0) return;
    loop.busyCounter = 1;
    ReadModifierKeys();
    if (loop.windowsExist && loop.hooks.idle) loop.hooks.idle();
    --loop.busyCounter;
    if (!loop.sizingFlag) pending::UpdateCursorUnderMouse(0);
}

uint16_t ReadModifierKeys() {
    MainLoopState& loop = MainLoop();
    uint16_t state = 0;
    if (loop.mouseButtons & 2) state |= kModRightButton;
    if (key_down(gui::VK_SHIFT)) state |= kModShift;
    if (key_down(gui::VK_CONTROL)) state |= kModCtrl;
    if (key_down(gui::VK_MENU)) state |= kModAlt;
    // A key's commands also count the modifiers held when it was pressed: a quick Ctrl+2 is read
    // after both keys are up.
    if (uint32_t held = 0; gui::KeyMessageModifiers(&held)) {
        if (held & 1) state |= kModShift;
        if (held & 2) state |= kModCtrl;
        if (held & 4) state |= kModAlt;
    }
    loop.modifierState = state;
    return state;
}

void IdleTask() {
    MainLoopState& loop = MainLoop();
    if (++loop.idleNesting != 0 || loop.modalCounter != 0) {
        --loop.idleNesting;
        return;
    }
    if (TerminationPending() && gui::IsWindow(Shell().frameWindow)) {
        TerminationPending() = false;
        QuitWithoutQuestions();
    }
    pending::ActiveWindowSubject();
    environment::MixerRebuildStrips(0);
    idle_handler();
    RunDeferredCall();
    RunDeferredCalls();
    audio::AudioIdle(true);
    audio::BounceIdle();
    // Files that later starts of the program handed over open here, one per tick.
    if (!PendingOpenRequests().empty()) {
        std::string path = PendingOpenRequests().front();
        PendingOpenRequests().erase(PendingOpenRequests().begin());
        OpenDocumentFile(path);
    }
    pending::ProcessQueuedMidiCommands();
    pending::HandleEngineSongSwitch();
    // The structure check a song read leaves for this pass.
    song::file::RunPendingSongCheck();
    --loop.idleNesting;
}

void RequestQuit() {
    MainLoop().quitFlag = true;
}

void OnQuit() {
    // A ReWire program that still runs may veto the quit ("Ok" keeps the program).
    if (!audio::ReWireQuitCheck()) return;
    if (CloseAllDocuments(kSaveBeforeQuit) != 0) return;
    RequestQuit();
}

void QuitWithoutQuestions() {
    MainLoop().quitQuietly = true;
    while (DocumentRecord* d = FirstDocument())
        CloseDocument(d);
    CloseWindowsOfDocument(nullptr);
    RequestQuit();
}

// A cancelled or failed save keeps its document, and then the program too.
void QuitAfterClosingAll() {
    if (CloseAllDocuments(kSaveBeforeQuit) != 0) return;
    RequestQuit();
}

int32_t EditorWindowIdle(intptr_t, intptr_t, intptr_t) {
    WindowRecord* r = CurrentWindowRecord();
    pending::EditorViewIdle(r ? r->content : nullptr);
    editors::UpdateHelpTagAtMouse(r ? static_cast<uint8_t*>(r->content) : nullptr);
    score::FlushScoreDeferredUpdate();
    if (!pending::InPlaceTextEditOpen()) pending::UndoTrimForMemory();
    int32_t& request = midi::transportRequestCode();
    if (request == midi::kTransportRequestStop)
        midi::TransportStop(0);
    else if (request == midi::kTransportRequestRecord)
        midi::TransportRecord(0);
    request = 0;
    return 0;
}

} // namespace mizar::app
