#pragma once
// Installs the window layer's alert box, owned by the frame, as the presenter of every alert the
// program shows. While a box shows, the busy and modal counters are raised so that the idle task
// waits.

namespace mizar::app {

void InstallAlertBox();

} // namespace mizar::app
