#pragma once
// Shared set-up of the surface file fuzz targets: a settings folder of their own, alerts that
// answer their first button, and two devices of the fuzz module that take every message.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/platform/alert.h"
#include "hardware/surface/files.h"
#include "hardware/surface/surface.h"
#include "platform/core/byteorder.h"
#include "platform/core/paths.h"

namespace surfacefuzz {

inline void SetUpSurfaces(bool devices) {
    using namespace mizar::hardware::surface;
    char folder[] = "/tmp/mizar-surface-fuzz-XXXXXX";
    static std::string made;
    if (::mkdtemp(folder)) {
        made = folder;
        ::setenv("MIZAR_HOME", folder, 1);
        std::atexit([] { std::filesystem::remove_all(made); });
    }
    mizar::app::SetAlertPresenter([](const mizar::app::ParsedAlert&) { return 1; });
    SetSurfaceProgramFolder(SURFACE_FUZZ_ROOT);
    InitSurfaceSubsystem();
    if (!devices) return;
    for (int model : {0, 1}) {
        uint8_t h[kDeviceHeaderBytes];
        std::memcpy(h, SurfaceDeviceTemplate(), sizeof h);
        h[devhdr::kType] = 0x21;
        h[devhdr::kModelLow] = uint8_t(model);
        if (Handle d = CreateSurfaceDevice(h)) d->data[devhdr::kIgnoreMask] = 0;
    }
}

} // namespace surfacefuzz
