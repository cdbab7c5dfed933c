/*
 * Passes page requests to an installed opener and remembers the last page asked for, even when no
 * opener is set.
 */
#include "app/platform/preferences_page.h"

namespace mizar::app {
namespace {
struct PageState {
    PreferencesOpener opener;
    int last = 0;
};
PageState& state() {
    static PageState s;
    return s;
}
} // namespace

void SetPreferencesOpener(PreferencesOpener opener) {
    state().opener = std::move(opener);
}

void OpenPreferencesPage(int page) {
    state().last = page;
    if (state().opener) state().opener(page);
}

int LastPreferencesPageRequested() {
    return state().last;
}

} // namespace mizar::app
