// A module's progress window: one scope of the program's progress window while it is open.
#include "hardware/surface/module_progress.h"

#include "app/platform/progress_scope.h"

namespace mizar::hardware::surface {

namespace {
// The scope is kept beside the state and not in it, so callers of SurfaceModuleProgressState see
// the values but not the scope.
struct ModuleProgress {
    SurfaceModuleProgress state;
    app::ProgressScope scope;
};
ModuleProgress& MP() {
    static ModuleProgress p;
    return p;
}
} // namespace

const SurfaceModuleProgress& SurfaceModuleProgressState() {
    return MP().state;
}

// A second Begin without an End keeps the open scope and only changes the text and zeroes the
// numbers, so opens counts openings, not calls.
intptr_t SurfaceModuleProgressBegin(int32_t, const char* text) {
    ModuleProgress& p = MP();
    p.state.text = text ? text : "";
    p.state.position = p.state.total = 0;
    if (!p.state.open) {
        app::ProgressScopeOpen(p.scope, true);
        p.state.open = true;
        ++p.state.opens;
    }
    app::ProgressScopeUpdate(p.scope, 0, 0, p.state.text.c_str(), "", 0);
    return 0;
}

intptr_t SurfaceModuleProgressUpdate(int32_t position, int32_t total) {
    ModuleProgress& p = MP();
    // Begin zeroes position and total, so it has to run before they are stored.
    if (!p.state.open) SurfaceModuleProgressBegin(0, "");
    p.state.position = position;
    p.state.total = total;
    app::ProgressScopeUpdate(p.scope, position, total, p.state.text.c_str(), "", 0);
    return 0;
}

intptr_t SurfaceModuleProgressEnd() {
    ModuleProgress& p = MP();
    if (!p.state.open) return 0;
    app::ProgressScopeClose(p.scope);
    p.state.open = false;
    return 0;
}

// The scope is closed first: clearing open beforehand would make End return early and leave it
// open.
void ResetSurfaceModuleProgress() {
    SurfaceModuleProgressEnd();
    MP().state = SurfaceModuleProgress{};
}

} // namespace mizar::hardware::surface
