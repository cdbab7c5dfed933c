#pragma once
// Opening the Preferences window at a page, for callers outside the shell (the VS recorder
// family opens page 6, its own settings). The shell installs the window's opener; until then the
// request is only remembered. GUI thread.
#include <functional>

namespace mizar::app {

using PreferencesOpener = std::function<void(int page)>;
void SetPreferencesOpener(PreferencesOpener opener);
void OpenPreferencesPage(int page);
// The page of the last request (0 before any), for the shell's first opening and for tests.
int LastPreferencesPageRequested();

} // namespace mizar::app
