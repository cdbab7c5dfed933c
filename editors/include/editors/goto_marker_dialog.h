#pragma once
// The "Marker #" dialog ("Goto Marker"): a marker's number typed, and OK selects that marker and
// locates to it. GUI thread only.
#include <string>

namespace mizar::editors {

// Opens the dialog on the current song; false without a song or markers.
bool OpenGotoMarkerDialog();
// The number typed (from 1): answers whether such a marker exists (OK is then enabled).
bool GotoMarkerDialogSetText(const std::string& text);
// OK: goes to the typed marker and closes; false (the dialog stays) when there is no such marker.
bool GotoMarkerDialogOk();
bool SaveGotoMarkerDialogPicture(const std::string& path);
void CloseGotoMarkerDialog();

} // namespace mizar::editors
