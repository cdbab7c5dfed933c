#pragma once
// Shared set-up of the surface file fuzz targets: a settings folder of their own, alerts that
// answer their first button, and two devices of the fuzz module that take every message.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/platform/alert.h"
#include "hardware/surface/files.h"
#include "hardware/surface/surface.h"
#include "platform/core/byteorder.h"
#include "platform/core/paths.h"
#include "testsupport/checkout_paths.h"

namespace surfacefuzz {

inline void SetUpSurfaces(bool devices) {
    using namespace mizar::hardware::surface;
    // A settings folder of this process; those of runs that ended (libFuzzer may end a run
    // without the exit handlers) are removed first.
    namespace fs = std::filesystem;
    const std::string prefix = "mizar-surface-fuzz-";
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), e)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const long pid = std::atol(name.c_str() + prefix.size());
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0) fs::remove_all(entry.path(), e);
    }
    const fs::path folder = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
    fs::create_directories(folder, e);
    ::setenv("MIZAR_HOME", folder.c_str(), 1);
    static fs::path made = folder;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(made, ignored);
    });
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
