#include "hardware/surface_host.h"

#include "hardware/surface/assignment_list.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/device_undo.h"
#include "hardware/surface/modal.h"

#include <cstring>
#include <new>

#include "hardware/surface/files.h"
#include "hardware/surface/install.h"
#include "hardware/surface/module_progress.h"
#include "hardware/surface/panel_services.h"
#include "hardware/surface/scan.h"
#include "hardware/surface/surface.h"
#include "hardware/surface/surface_windows.h"
#include "hardware/surface/transfer.h"
#include "hardware/surface_input.h"
#include "midiengine/engine_notices.h"
#include "midiengine/midi_input.h"
#include "midiengine/multitask.h"
#include "midiengine/port_layer.h"
#include "surface/state.h"

namespace mizar::hardware {
namespace {
bool& running() {
    static bool r = false;
    return r;
}
} // namespace

namespace surface {

detail::LayerState& detail::L() {
    static LayerState s;
    return s;
}

void SetSurfaceTemplateName(const char* name);

void InstallSurfaceEngineHooks() {
    // Every input event is offered to the assignments before it is routed (real-time thread).
    midi::SetSurfaceInputMatcher(
        [](const uint8_t* event, uint16_t port) { return AskSurfaceTakesInput(event, port) ? 3 : 0; });
    // Ports that carry surface feedback take no ordinary events, except from job 21.
    midi::Ports().surface_port_reserved = [](int index) { return PortCarriesSurfaceFeedback(index); };
    midi::MultitaskJobHooks().surface_send_begin = &SuspendSurfacePortFilter;
    midi::MultitaskJobHooks().surface_send_end = &ResumeSurfacePortFilter;
    midi::EngineNoticeHookSet().surface_feed = &SurfacePeriodicDriver;
}

int InitSurfaceSubsystem() {
    using namespace detail;
    LayerState& s = L();
    SurfaceKeepReserve();
    ResetWindowParameters();
    SetSurfaceTemplateName("No Device");
    if (!s.default_device) {
        s.default_device = app::HandleAlloc(kDeviceHeaderBytes);
        if (!s.default_device) return 0;
        app::HandleLock(s.default_device);
        std::memcpy(s.default_device->data, SurfaceDeviceTemplate(), kDeviceHeaderBytes);
    }
    if (!EnsureSurfaceModuleFolder()) return 0;
    SurfaceInitLists();
    InitSurfaceRefreshQueue();
    s.current = s.default_device;
    // The MIDI ports tell the layer when they were opened again.
    midi::Ports().surface_ports_opened = &SurfacePortsReopened;
    InstallSurfaceEngineHooks();
    InstallSongSurfaceProgram();
    ScanSurfaceModuleFolder();
    ApplySurfaceDefaults();
    // The import offers the Install window when no device took a file.
    SurfaceImportHookSet().show_install = &ShowInstallWindow;
    // Texts of the module layer's keys come from the modules.
    app::SetModuleTextLookup([](app::TextId id) { return SurfaceModuleText(id); });
    // An import keeps what the user copied: the clipboard is stashed around it.
    SurfaceImportHookSet().stash_clipboard = &StashSurfaceClipboard;
    SurfaceImportHookSet().restore_clipboard = &RestoreSurfaceClipboard;
    InstallDeviceUndoHooks();
    // Alerts and file selectors take the surfaces over while they are open.
    InstallSurfaceModalHooks();
    SelectSurfaceDevice(nullptr);
    return 1;
}

void ResetSurfaceLayerForTest() {
    using namespace detail;
    LayerState& s = L();
    CloseAllSurfaceWindows();
    ResetAssignmentEditing();
    ResetLearnMode();
    ResetDragState();
    ResetSurfaceModal();
    ClearAssignments();
    FreeModelList();
    ResetSurfaceScan();
    ClearSurfaceClipboard();
    StashSurfaceClipboard();
    ClearSurfaceClipboard();
    SurfaceUndoHookSet() = SurfaceUndoHooks{};
    while (s.list_head)
        DeleteSurfaceDevice(s.list_head);
    UnloadAllSurfaceModules();
    for (SurfaceModule* m = s.modules; m;) {
        SurfaceModule* next = m->next;
        delete m;
        m = next;
    }
    std::string folder = s.program_folder;
    Handle reserve = s.reserve, def = s.default_device;
    s.~LayerState();
    new (&s) LayerState();
    s.program_folder = folder;
    s.reserve = reserve;
    s.default_device = def;
    s.current = def;
    ResetMidiState();
    ResetPrefsFileState();
    InitSurfaceRefreshQueue();
    ResetSurfaceModuleProgress();
}

} // namespace surface

void InitSurfaceSubsystem() {
    running() = surface::InitSurfaceSubsystem() != 0;
}
void StopControlSurfaces() {
    // The surfaces' preferences are written (asking when the user wants to be asked).
    if (running()) surface::ShutdownSurfaceLayer(1);
    running() = false;
}
bool SurfacesRunning() {
    return running();
}

} // namespace mizar::hardware
