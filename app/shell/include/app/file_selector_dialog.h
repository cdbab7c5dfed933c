#pragma once
// Puts the window layer's file selector behind the selector logic and the audio save dialogs.
#include "app/platform/file_selector.h"

namespace mizar::app {

// Installs the selector dialog runner and the save dialog of the audio name rules.
void InstallFileSelectorDialog();
// The runner itself, for callers that install their own around it.
int RunSelectorDialogInWindow(const SelectorDialogSpec& spec, SelectorEvents& events);

} // namespace mizar::app
