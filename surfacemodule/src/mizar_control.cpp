// The module of the maker's control surface and its extender. The host finds everything through
// the exported record `modinfo`; the module reaches the host only through the host table whose
// address the host writes into that record. It imports nothing of the host.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "hardware/surface/modinfo.h"
#include "output_buffer.h"

using namespace mizar::hardware::surface;

#ifndef MIZAR_CONTROL_INTERFACE
#define MIZAR_CONTROL_INTERFACE 0x0320
#endif

extern "C" SurfaceModInfo modinfo;

namespace {
#include "pictures.inc"

constexpr uint8_t kModuleType = 0x48;
constexpr int32_t kStateBytes = 1046;
constexpr int kLcdBytes = 112;

SurfacePicture g_main_picture = {kMainPng, sizeof kMainPng, 0};
SurfacePicture g_extender_picture = {kExtenderPng, sizeof kExtenderPng, 0};

const SurfaceElementRun kRun[] = {{0, 0, 0, 0x0108, "Panel", 4, 4, 1, nullptr},
                                  {kSurfaceRunsEnd, 0, 0, 0, nullptr, 0, 0, 0, nullptr}};
const SurfaceElementType kTypes[] = {{"Panel", -1, 10, kStateBytes, 0, nullptr}};
const SurfaceModelRecord kModels[] = {
    {1, 0x10, 1, &g_main_picture, 0xE6, "Mizar Control", kRun, 1, {}},
    {1, 0x10, 1, &g_extender_picture, 0xE6, "Mizar Control XT", kRun, 1, {}},
};

void* slot(int k) {
    return modinfo.host_table ? modinfo.host_table[HostSlot(k)] : nullptr;
}
uint8_t* current_device() {
    void* v = slot(196);
    auto* h = v ? *static_cast<void**>(v) : nullptr;
    // A host handle's first field is the address of its data.
    return h ? *static_cast<uint8_t**>(h) : nullptr;
}

void send_to_host(const uint8_t* bytes, int32_t count) {
    if (!modinfo.host_table) return;
    reinterpret_cast<void (*)(const uint8_t*, int32_t)>(modinfo.host_table[kHostMidiSend])(bytes, count);
}
mizar::control::OutputBuffer g_out = {{}, 0, 0, send_to_host};

// Every message to the surface: F0 00 00 66, the unit's device byte, the command.
void ModuleSysExHeader(uint8_t command) {
    uint8_t* d = current_device();
    uint8_t model = d ? d[devhdr::kModelLow] : 0;
    for (uint8_t b :
         {uint8_t(0xF0), uint8_t(0x00), uint8_t(0x00), uint8_t(0x66), uint8_t(0x10 + model), command})
        g_out.Append(b);
}

int32_t element_entry(uint8_t* device) {
    device[devhdr::kHighestId] = 0;
    device[devhdr::kMode] |= 0x50;
    return 1;
}
void reset_entry() {}
int32_t answers_zero(intptr_t, intptr_t) {
    return 0;
}
int32_t element_data_entry(int32_t) {
    auto set_size = reinterpret_cast<uint8_t* (*)(int32_t, int32_t)>(slot(1));
    uint8_t* p = set_size ? set_size(0, kStateBytes) : nullptr;
    if (!p) return 0;
    std::memset(p, 0, kStateBytes);
    std::memset(p, ' ', kLcdBytes);
    return 1;
}
int32_t prepare_entry() {
    return 1;
}
uint8_t g_empty_record[32] = {};
void* record_entry(void* record, int32_t element) {
    auto* r = static_cast<uint8_t*>(record);
    auto get_element = reinterpret_cast<uint8_t* (*)(int32_t)>(slot(274));
    uint8_t* e = get_element ? get_element(element) : nullptr;
    if (r && e && r[8] == kModuleType && r[0] == e[3]) {
        auto set_text = reinterpret_cast<void* (*)(void*, int32_t)>(slot(278));
        if (set_text) return set_text(record, element);
    }
    return g_empty_record;
}
int32_t input_entry() {
    return 0;
}
int32_t output_entry() {
    g_out.Flush();
    return 1;
}
void periodic_entry() {}
int32_t init_entry() {
    return 0;
}
void device_removed_entry() {}
intptr_t dispatch_entry(int32_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
    return 0;
}
const char kAbout[] = "Mizar Control module for the Mizar Control surface and the Mizar Control XT extender.";
} // namespace

namespace {
SurfaceModInfo make_modinfo() {
    SurfaceModInfo m{};
    m.module_version = 0x0219;
    m.interface_version = MIZAR_CONTROL_INTERFACE;
    m.type = kModuleType;
    m.models = kModels;
    m.model_count = 2;
    m.types = kTypes;
    m.type_stride = sizeof(SurfaceElementType);
    m.run_stride = sizeof(SurfaceElementRun);
    m.about = kAbout;
    m.element_entry = element_entry;
    m.reset_entry = reset_entry;
    m.value_format_entry = answers_zero;
    m.element_data_entry = element_data_entry;
    m.prepare_entry = prepare_entry;
    m.record_entry = record_entry;
    m.input_entry = input_entry;
    m.output_entry = output_entry;
    m.query_entry = answers_zero;
    m.periodic_entry = periodic_entry;
    m.period_ms = 0;
    m.init_entry = init_entry;
    m.device_removed_entry = device_removed_entry;
    m.transfer_flags = 1;
    m.dispatch_entry = dispatch_entry;
    return m;
}
} // namespace

extern "C" {
__attribute__((visibility("default"))) SurfaceModInfo modinfo = make_modinfo();
}

// Kept for the displays: a message framed for the current unit goes out in one piece.
extern "C" __attribute__((visibility("default"))) void
MizarControlSendCommand(uint8_t command, const uint8_t* data, int32_t count) {
    ModuleSysExHeader(command);
    for (int32_t i = 0; i < count; ++i)
        g_out.Append(uint8_t(data[i] & 0x7F));
    g_out.Append(0xF7);
    g_out.Flush();
}
