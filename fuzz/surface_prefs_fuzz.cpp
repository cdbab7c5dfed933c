// A preferences file is outside input: whatever it holds, reading it must check every length,
// load only whole records and leave the tables usable.
#include <cstdint>
#include <cstdio>

#include "hardware/surface/assignments.h"
#include "surface_fuzz_setup.h"

using namespace mizar::hardware::surface;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        surfacefuzz::SetUpSurfaces(false);
        LoadSurfacePreferences(); // no file yet: the spec is set
        return true;
    }();
    (void)once;
    mizar::platform::MakeDirectories(SurfacePrefsSpec().folder);
    if (std::FILE* f = std::fopen(SurfacePrefsSpec().path().c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    ReadSurfacePreferences();
    // Everything read must be walkable: the devices, their elements and the records.
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        for (int k = 0; k < mizar::platform::le16(d->data + devhdr::kElementCount); ++k)
            if (Handle e = ElementDataHandle(d, k)) (void)e->data[0];
    for (int32_t i = 0; i < AssignmentListCount(); ++i)
        if (!AssignmentRecordValid(AssignmentAt(i)->data, mizar::app::HandleGetSize(AssignmentAt(i))))
            __builtin_trap();
    ClearAssignments();
    while (SurfaceDeviceListHead())
        DeleteSurfaceDevice(SurfaceDeviceListHead());
    return 0;
}
