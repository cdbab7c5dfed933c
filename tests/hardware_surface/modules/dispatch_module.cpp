// A surface module with a dispatcher, for the assignment tests. Every request it gets is kept in
// dm_state and, for requests 2 to 10 and 17, also sent to the surface as one SysEx message:
// F0 7D request element, each number argument as five 7-bit groups (lowest first), the text's
// bytes for requests 4 to 7, F7. Requests 13 and 14 hand out the records the test set.
#include <cstdint>
#include <cstring>

#include "hardware/surface/modinfo.h"

using namespace mizar::hardware::surface;

#include "dispatch_state.h"

extern "C" {
__attribute__((visibility("default"))) DmState dm_state;
}

// Declared ahead because send() reads the host table from it, while its definition has to wait
// until the entries it points to exist.
extern "C" SurfaceModInfo modinfo;
namespace {
const SurfaceElementRun kRuns[] = {
    {0, 0, 0, 0, "Control", 0, 0, 1, nullptr},
    {kSurfaceRunsEnd, 0, 0, 0, nullptr, 0, 0, 0, nullptr},
};
const SurfaceElementType kTypes[] = {{"Control", -1, 0, 0, 0, nullptr}};
const SurfaceModelRecord kModels[] = {{1, 0x10, 1, nullptr, 0x7D, "Dispatch Surface", kRuns, 1, {}}};

void send(const uint8_t* bytes, int32_t n) {
    // make_modinfo() leaves host_table null, so nothing may be sent before the host has filled it
    // in. Its slots carry no type, hence the cast to the signature of the send call.
    reinterpret_cast<void (*)(const uint8_t*, int32_t)>(modinfo.host_table[kHostMidiSend])(bytes, n);
}

void send_request(const DmRequest& r, int numbers, const char* text, intptr_t length) {
    uint8_t m[256];
    int n = 0;
    m[n++] = 0xF0;
    m[n++] = 0x7D;
    m[n++] = uint8_t(r.request);
    m[n++] = uint8_t(r.element & 0x7F);
    const intptr_t args[6] = {r.a3, r.a4, r.a5, r.a6, r.a7, r.a8};
    // Five groups of seven bits cover all 32 bits of an argument. For example, 300 is sent as 2C
    // 02 00 00 00, and -1 as 7F 7F 7F 7F 0F.
    for (int i = 0; i < numbers; ++i)
        for (int k = 0; k < 5; ++k)
            m[n++] = uint8_t((uint32_t(args[i]) >> (7 * k)) & 0x7F);
    // Header and numbers take 34 bytes at most. Stopping the text at 250 leaves room for the
    // closing F7 in the 256-byte buffer.
    for (intptr_t i = 0; text && i < length && n < 250; ++i)
        m[n++] = uint8_t(text[i] & 0x7F);
    m[n++] = 0xF7;
    send(m, n);
}

intptr_t dispatch(int32_t request, intptr_t element, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6,
                  intptr_t a7, intptr_t a8) {
    DmRequest r{request, element, a3, a4, a5, a6, a7, a8, {}};
    const bool texts = request >= 4 && request <= 7;
    if (texts && a3) {
        // The text field starts out zeroed and takes at most 95 of its 96 bytes, so the logged
        // copy stays terminated. A negative length copies nothing.
        const intptr_t n = a4 < 95 ? a4 : 95;
        std::memcpy(r.text, reinterpret_cast<const char*>(a3), size_t(n > 0 ? n : 0));
    }
    // Once 512 requests are logged, later ones are still answered and sent but no longer recorded.
    if (dm_state.count < 512) dm_state.log[dm_state.count++] = r;
    switch (request) {
    case 2:
        send_request(r, 6, nullptr, 0);
        return dm_state.value_width;
    case 3:
        return dm_state.label_width;
    case 4:
    case 5:
    case 6:
    case 7:
        // The caller's text goes out here, not the logged copy, so a message can carry more than
        // 95 characters.
        send_request(r, 0, reinterpret_cast<const char*>(a3), a4);
        return 0;
    case 8:
    case 10:
        send_request(r, 0, nullptr, 0);
        return 0;
    case 1:
        // The mask keeps the variant within 0 to 3, and an element outside 0 to 63 gets a null
        // template.
        return element >= 0 && element < 64 ? reinterpret_cast<intptr_t>(dm_state.templates1[element][a3 & 3])
                                            : 0;
    case 13:
        return element >= 0 && element < 64 ? reinterpret_cast<intptr_t>(dm_state.templates13[element]) : 0;
    case 14:
        return element >= 0 && element < 64 ? reinterpret_cast<intptr_t>(dm_state.templates14[element]) : 0;
    case 17:
        // The result is written through the caller's pointer, which may be null. The log entry was
        // made earlier and holds the pointer itself, not this value.
        if (a3) *reinterpret_cast<int32_t*>(a3) = 0x3FFF;
        send_request(r, 0, nullptr, 0);
        return element;
    default:
        return 0;
    }
}

int32_t element_entry(uint8_t*) {
    return 1;
}
int32_t output_entry() {
    return 1;
}
} // namespace

namespace {
SurfaceModInfo make_modinfo() {
    // Value initialisation leaves each entry not set below null.
    SurfaceModInfo m{};
    m.module_version = 0x0100;
    m.interface_version = 0x0320;
    m.type = 0x23;
    m.models = kModels;
    m.model_count = 1;
    m.types = kTypes;
    m.type_stride = sizeof(SurfaceElementType);
    m.run_stride = sizeof(SurfaceElementRun);
    m.element_entry = element_entry;
    m.output_entry = output_entry;
    m.dispatch_entry = dispatch;
    return m;
}
} // namespace

extern "C" {
__attribute__((visibility("default"))) SurfaceModInfo modinfo = make_modinfo();
}
