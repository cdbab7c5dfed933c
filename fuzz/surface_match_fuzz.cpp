// Assignment records come from modules and files, input bytes from the surfaces: whatever they
// hold, installing, indexing and matching must read inside what came and change only records.
#include <cstdint>
#include <cstring>
#include <vector>

#include "../tests/hardware_surface/modules/dispatch_state.h"
#include "app/platform/alert.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/surface.h"
#include "platform/core/byteorder.h"
#include "platform/modules/modules.h"
#include "testsupport/checkout_paths.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::surface;

// A module's record is a static buffer of its own: the host may read it up to its limit.
constexpr size_t kTemplateBuffer = 4096;

Handle g_device = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* module = [] {
        app::SetAlertPresenter([](const app::ParsedAlert&) { return 1; });
        SetSurfaceProgramFolder(SURFACE_MATCH_FUZZ_ROOT);
        InitSurfaceSubsystem();
        g_device = AddSurfaceDeviceOfModel(0x23, 0);
        SurfaceModule* m = SurfaceModuleForType(0x23);
        return m ? m->library : nullptr;
    }();
    if (!module || !g_device || size < 2) return 0;
    auto* dm = static_cast<DmState*>(platform::FindSymbol(module, "dm_state"));
    if (!dm) return 0;
    dm->count = 0;
    dm->value_width = data[0] & 15;
    dm->label_width = data[0] >> 4;
    std::memset(dm->templates13, 0, sizeof dm->templates13);
    // Records: a count, then for each a 16-bit length and its bytes; the rest is MIDI input.
    size_t pos = 2;
    const int records = data[1] % 16;
    std::vector<std::vector<uint8_t>> buffers;
    for (int k = 0; k < records && pos + 2 <= size; ++k) {
        size_t n = platform::le16(data + pos);
        pos += 2;
        n = std::min(n, size - pos);
        std::vector<uint8_t> b(kTemplateBuffer, 0);
        std::memcpy(b.data(), data + pos, std::min(n, kTemplateBuffer));
        // Every other record comes from a file, with the size it has there.
        if (k & 1) {
            if (Handle h = AssignmentFromBytes(data + pos, uint32_t(n))) InsertAssignment(h, -1, false);
        } else {
            buffers.push_back(std::move(b));
        }
        pos += n;
    }
    for (size_t k = 0; k < buffers.size(); ++k)
        dm->templates13[k] = buffers[k].data();
    InstallModuleDefaultAssignments(g_device, -1);
    RebuildAssignmentIndexes(1);
    // The input as engine events of one unit each: status, then two data bytes.
    while (pos + 3 <= size) {
        uint8_t event[10] = {};
        event[0] = data[pos] | 0x80;
        event[5] = data[pos + 1] & 0x7F;
        event[4] = data[pos + 2] & 0x7F;
        platform::put_le32(event + 6, 0x7fffffffu);
        MatchSurfaceInput(event, data[pos + 1] >> 7);
        pos += 3;
    }
    RunSurfaceCalls();
    RefreshSurfaceFeedback();
    ClearAssignments();
    return 0;
}
