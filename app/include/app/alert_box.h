#pragma once
// The alert box of the window layer: every alert the program shows goes through it once it is
// installed. A plain modal box with the alert's lines and buttons; while it shows, the busy and
// modal counters are raised so that the idle task waits.

namespace mizar::app {

void InstallAlertBox();

} // namespace mizar::app
