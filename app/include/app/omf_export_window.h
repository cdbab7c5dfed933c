#pragma once
// The "OMF Export" options window: the six export options and " OK " / "Cancel".
#include <string>

namespace mizar::app {

// Makes the export command open this window.
void InstallOmfExportWindow();
void OpenOmfExportWindow();
bool OmfExportWindowOpen();
bool SaveOmfExportWindowPicture(const std::string& path); // as a PNG file

} // namespace mizar::app
