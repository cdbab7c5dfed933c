/*
 * Shows the program's alerts as message boxes. InstallAlertBox registers present, which turns a
 * parsed alert into a box owned by the frame window, and a pair of hooks that count the alert as
 * busy and modal while it is up.
 */
#include "app/alert_box.h"

#include "app/platform/alert.h"
#include "app/platform/main_loop_state.h"
#include "app/startup.h"
#include "platform/gui/message_box.h"

namespace mizar::app {
namespace {

gui::BoxIcon icon_of(AlertIcon icon) {
    switch (icon) {
    case AlertIcon::Exclamation:
        return gui::BoxIcon::Exclamation;
    case AlertIcon::Question:
        return gui::BoxIcon::Question;
    case AlertIcon::Stop:
        return gui::BoxIcon::Stop;
    default:
        return gui::BoxIcon::None;
    }
}

int present(const ParsedAlert& alert) {
    gui::MessageBoxSpec spec;
    spec.title = alert.title;
    for (size_t i = 0; i < alert.lines.size(); ++i) {
        // Breaks go between lines only, so the text does not end with an empty line.
        if (i) spec.text.push_back('\n');
        spec.text += alert.lines[i];
    }
    spec.buttons = alert.buttons;
    // An alert that names no buttons still needs one to be answered with.
    if (spec.buttons.empty()) spec.buttons.push_back("OK");
    spec.default_button = alert.default_button;
    spec.icon = icon_of(alert.icon);
    spec.owner = Shell().frameWindow;
    return gui::ShowMessageBox(spec);
}

} // namespace

void InstallAlertBox() {
    SetAlertPresenter(present);
    AlertModalHooks hooks;
    hooks.begin = [] {
        ++MainLoop().busyCounter;
        ++MainLoop().modalCounter;
    };
    hooks.end = [] {
        // Lowered in the reverse order of begin; each begin needs its end, or the counters stay
        // raised.
        --MainLoop().modalCounter;
        --MainLoop().busyCounter;
    };
    SetAlertModalHooks(std::move(hooks));
}

} // namespace mizar::app
