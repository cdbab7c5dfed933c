/*
 * Connects the alert layer to the box presenter and gives it hooks that count the main loop as
 * busy and modal.
 */
#include "app/alert_box.h"

#include "app/platform/alert.h"
#include "app/alert_box_presenter.h"
#include "app/platform/main_loop_state.h"
#include "app/shell_globals.h"

namespace mizar::app {

void InstallAlertBox() {
    // The frame window is read at each alert, so it need not exist yet at installation.
    SetAlertPresenter([](const ParsedAlert& alert) { return PresentAlertInBox(alert, Shell().frameWindow); });
    AlertModalHooks hooks;
    hooks.begin = [] {
        ++MainLoop().busyCounter;
        ++MainLoop().modalCounter;
    };
    hooks.end = [] {
        --MainLoop().modalCounter;
        --MainLoop().busyCounter;
    };
    SetAlertModalHooks(std::move(hooks));
}

} // namespace mizar::app
