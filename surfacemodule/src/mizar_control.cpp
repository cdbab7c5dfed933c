// The module of the maker's control surface and its extender. The host finds everything through
// the exported record `modinfo`; the module reaches the host only through the host table whose
// address the host writes into that record. It imports nothing of the host.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "control.h"
#include "hardware/surface/modinfo.h"

using namespace mizar::hardware::surface;

#ifndef MIZAR_CONTROL_INTERFACE
#define MIZAR_CONTROL_INTERFACE 0x0320
#endif

extern "C" SurfaceModInfo modinfo;

namespace {
#include "pictures.inc"

using namespace mizar::control;

constexpr uint8_t kModuleType = 0x48;

SurfacePicture g_main_picture = {kMainPng, sizeof kMainPng, 0};
SurfacePicture g_extender_picture = {kExtenderPng, sizeof kExtenderPng, 0};

const SurfaceElementRun kRun[] = {{0, 0, 0, 0x0108, "Panel", 4, 4, 1, nullptr},
                                  {kSurfaceRunsEnd, 0, 0, 0, nullptr, 0, 0, 0, nullptr}};
// The page list is filled in with the record: its rows are built from the module's names.
SurfaceElementType g_types[] = {{"Panel", -1, 10, kStateBytes, 0, nullptr}};
const SurfaceModelRecord kModels[] = {
    {1, 0x10, 1, &g_main_picture, 0xE6, "Mizar Control", kRun, 1, {}},
    {1, 0x10, 1, &g_extender_picture, 0xE6, "Mizar Control XT", kRun, 1, {}},
};

void* slot(int k) {
    return modinfo.host_table ? modinfo.host_table[HostSlot(k)] : nullptr;
}
template <typename F> F host(int k) {
    return reinterpret_cast<F>(slot(k));
}

void send_to_host(const uint8_t* bytes, int32_t count) {
    if (!modinfo.host_table) return;
    reinterpret_cast<void (*)(const uint8_t*, int32_t)>(modinfo.host_table[kHostMidiSend])(bytes, count);
}
mizar::control::OutputBuffer g_out = {{}, 0, 0, send_to_host};

int32_t element_entry(uint8_t* device) {
    device[devhdr::kHighestId] = 0;
    device[devhdr::kMode] |= 0x50;
    return 1;
}
int32_t answers_zero(intptr_t, intptr_t, intptr_t, intptr_t) {
    return 0;
}
intptr_t element_data_entry(int32_t) {
    auto set_size = host<uint8_t* (*)(int32_t, int32_t)>(1);
    uint8_t* p = set_size ? set_size(0, kStateBytes) : nullptr;
    if (!p) return 0;
    InitImage(p);
    ResetDisplayFields();
    return 1;
}
int32_t prepare_entry(void*, int32_t) {
    return 1;
}
uint8_t g_empty_record[32] = {};
void* record_entry(void* record, int32_t element) {
    auto* r = static_cast<uint8_t*>(record);
    auto get_element = host<uint8_t* (*)(int32_t)>(274);
    uint8_t* e = get_element ? get_element(element) : nullptr;
    if (r && e && r[8] == kModuleType && r[0] == e[3]) {
        auto set_text = host<void* (*)(void*, int32_t)>(278);
        if (set_text) return set_text(record, element);
    }
    return g_empty_record;
}
int32_t output_entry() {
    uint8_t* e = ElementRecord(0);
    if (e && (Get16(e, 0) & kElemPending)) {
        ClearElementMark();
        SurfaceWriteDisplay(0, img::kFaderLow);
        return 0;
    }
    g_out.Flush();
    return 1;
}
void periodic_entry() {
    DisplayPeriodic();
    FirmwarePeriodic();
    g_out.Flush();
}
int32_t init_entry() {
    ResetFirmwareShared(); // a new run: no unit asked, none updating
    return 0;
}
int32_t query_entry(intptr_t a, intptr_t b) {
    return QueryEntry(a, b);
}
intptr_t dispatch_entry(int32_t request, intptr_t element, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6,
                        intptr_t a7, intptr_t a8) {
    return Dispatch(request, element, a3, a4, a5, a6, a7, a8);
}
const char kAbout[] = "Mizar Control module for the Mizar Control surface and the Mizar Control XT extender.";

// The settings panel: the main unit's settings, its firmware button and serial number; the
// extender has no settings of its own; during an update only its status.
const SurfacePanelRow kMainRows[] = {
    {kPanelSwitch, 1, kPanelSwitchOnWhenClear, hdr::kSettings, 0, 1, "Transport Button Click"},
    {kPanelSwitch, 8, kPanelSwitchOnWhenClear, hdr::kSettings, 0, 1, "Touchless movable faders"},
    {kPanelNumber, 0, 0, hdr::kSensitivity, 0, 7, "Fader Touch Sensitivity"},
    {kPanelNumber, 0, 0, hdr::kBacklight, 0, 127, "Backlight Saver Timeout (min)"},
    {kPanelButton, 0, 0, 0, 0, 0, "Write Firmware"},
    {kPanelText, 0, 0, 0, 0, 0, "Serial No."},
    {kPanelEnd, 0, 0, 0, 0, 0, nullptr},
};
const SurfacePanelRow kExtenderRows[] = {
    {kPanelButton, 0, 0, 0, 0, 0, "Write Firmware"},
    {kPanelText, 0, 0, 0, 0, 0, "Serial No."},
    {kPanelEnd, 0, 0, 0, 0, 0, nullptr},
};
const SurfacePanelRow kUpdateRows[] = {
    {kPanelText, 0, 0, 0, 0, 0, "Firmware"},
    {kPanelEnd, 0, 0, 0, 0, 0, nullptr},
};
const SurfacePanelRow* panel_rows() {
    const uint8_t* d = Device();
    if (d && d[hdr::kFirmware] != 0) return kUpdateRows;
    return MainUnit() ? kMainRows : kExtenderRows;
}
void panel_changed(int32_t offset, int32_t value, int32_t mask);
void panel_pressed(int32_t row) {
    if (panel_rows()[row].kind == kPanelButton) WriteFirmwareButton();
}
int32_t panel_text(int32_t row, char* out, int32_t size, int32_t width);
const SurfaceSettingsPanel kSettingsPanel = {"Settings", panel_rows, panel_changed, panel_pressed,
                                             panel_text};
} // namespace

namespace {
SurfaceModInfo make_modinfo() {
    SurfaceModInfo m{};
    m.module_version = 0x0219;
    m.interface_version = MIZAR_CONTROL_INTERFACE;
    m.type = kModuleType;
    m.models = kModels;
    m.model_count = 2;
    g_types[0].page_list = ControlPageList();
    m.types = g_types;
    m.type_stride = sizeof(SurfaceElementType);
    m.run_stride = sizeof(SurfaceElementRun);
    m.about = kAbout;
    m.settings_panel = &kSettingsPanel;
    m.element_entry = element_entry;
    m.reset_entry = ResetEntry;
    m.value_format_entry = answers_zero;
    m.element_data_entry = element_data_entry;
    m.prepare_entry = prepare_entry;
    m.record_entry = record_entry;
    m.input_entry = InputEntry;
    m.output_entry = output_entry;
    m.query_entry = query_entry;
    m.periodic_entry = periodic_entry;
    m.period_ms = 50; // held LCD text and the version query wait for their time here
    m.init_entry = init_entry;
    m.device_removed_entry = DeviceRemoved;
    m.transfer_flags = 1;
    m.dispatch_entry = dispatch_entry;
    return m;
}
} // namespace

extern "C" {
__attribute__((visibility("default"))) SurfaceModInfo modinfo = make_modinfo();
}

namespace mizar::control {

OutputBuffer& Out() {
    return g_out;
}
void* DeviceHandle() {
    void* v = slot(196);
    return v ? *static_cast<void**>(v) : nullptr;
}
uint8_t* Device() {
    // A host handle's first field is the address of its data.
    return HeaderOf(DeviceHandle());
}
void* HostService(int k) {
    return slot(k);
}
bool HasImage() {
    auto size = host<int32_t (*)(int32_t)>(270);
    return Device() && size && size(0) == kStateBytes;
}
void InitImage(uint8_t* p) {
    std::memset(p, 0, kStateBytes);
    std::memset(p, ' ', img::kLcdEnd);
}
uint8_t* Image() {
    if (!Device()) return nullptr;
    auto set_size = host<uint8_t* (*)(int32_t, int32_t)>(1);
    if (!set_size) return nullptr;
    if (HasImage()) return set_size(0, kStateBytes);
    if (!element_data_entry(0)) return nullptr;
    return set_size(0, kStateBytes);
}
uint32_t Ticks() {
    auto ticks = host<uint32_t (*)()>(20);
    return ticks ? ticks() : 0;
}
void MarkImageDirty() {
    if (auto mark = host<int32_t (*)(int32_t)>(15)) mark(0);
}
void ReportImage(int32_t offset, int32_t count) {
    if (auto report = host<void (*)(int32_t, int32_t, int32_t)>(16)) report(0, offset, count);
}
uint8_t* ElementRecord(int32_t k) {
    auto get = host<uint8_t* (*)(int32_t)>(274);
    return get ? get(k) : nullptr;
}
void ClearElementMark() {
    if (auto clear = host<void (*)(int32_t, int32_t)>(12)) clear(0, 0);
}
int16_t ReadUnitBytes(uint8_t* into, int32_t n, int32_t timeout_ms) {
    if (!modinfo.host_table) return -1;
    return reinterpret_cast<int16_t (*)(uint8_t*, int32_t, int32_t)>(modinfo.host_table[kHostMidiReadBytes])(
        into, n, timeout_ms);
}
void WakeAt(uint32_t when) {
    uint8_t* d = Device();
    if (!d) return;
    if (when == 0) when = 1; // a deadline of 0 means none
    const uint32_t now = Get32(d, hdr::kDeadline);
    if (now == 0 || int32_t(when - now) < 0) Put32(d, hdr::kDeadline, when);
}
void SysExHeader(uint8_t command) {
    uint8_t* d = Device();
    const uint8_t model = d ? d[hdr::kModel] : 0;
    for (uint8_t b :
         {uint8_t(0xF0), uint8_t(0x00), uint8_t(0x00), uint8_t(0x66), uint8_t(0x10 + model), command})
        g_out.Append(b);
}
void SendSysEx(uint8_t command, const uint8_t* data, int count) {
    SysExHeader(command);
    for (int i = 0; i < count; ++i)
        g_out.Append(uint8_t(data[i] & 0x7F));
    g_out.Append(0xF7);
    g_out.Flush();
}

} // namespace mizar::control

// Kept for the displays: a message framed for the current unit goes out in one piece.
extern "C" __attribute__((visibility("default"))) void
MizarControlSendCommand(uint8_t command, const uint8_t* data, int32_t count) {
    mizar::control::SendSysEx(command, data, count);
}

// The answer to a unit's challenge belongs to the units served: a build for other units sets its own.
extern "C" __attribute__((visibility("default"))) void
MizarControlSetResponse(void (*response)(const uint8_t challenge[4], uint8_t answer[4])) {
    mizar::control::SetResponseFunction(response);
}

// The settings panel's callback: a unit setting was edited (its header offset, the new value and
// the edited object's flag); it is stored and sent to the unit at once.
extern "C" __attribute__((visibility("default"))) void
MizarControlSettingChanged(int32_t offset, int32_t value, int32_t flag) {
    using namespace mizar::control;
    uint8_t* d = Device();
    if (!d) return;
    if (offset == hdr::kSettings) {
        const uint8_t bit = flag == 8 ? 8 : 1;
        d[hdr::kSettings] = uint8_t(value ? (d[hdr::kSettings] | bit) : (d[hdr::kSettings] & ~bit));
    } else if (offset == hdr::kSensitivity || offset == hdr::kBacklight) {
        d[offset] = uint8_t(value & 0x7F);
    } else {
        return;
    }
    SendSetting(offset, flag);
}

// The settings panel's "Write Firmware" button: the update of the current unit from the boot
// loader's start, or from the erase when a modifier key says the boot loader already runs.
extern "C" __attribute__((visibility("default"))) void MizarControlWriteFirmware() {
    mizar::control::WriteFirmwareButton();
}

// The settings panel's status view during an update: the unit's name and its step; answers the
// width of the progress bar in `width` pixels while packets are sent, else -1.
extern "C" __attribute__((visibility("default"))) int32_t MizarControlFirmwareStatus(char* text, int32_t size,
                                                                                     int32_t width) {
    using namespace mizar::control;
    const uint8_t* d = Device();
    if (!d || !text || size <= 0) return -1;
    const char* step = FirmwareStatusText(d[hdr::kFirmware]);
    int n = 0;
    for (const char* p = reinterpret_cast<const char*>(d + 14); *p && n < 31 && n + 1 < size; ++p)
        text[n++] = *p;
    if (*step && n + 2 < size) {
        text[n++] = ':';
        text[n++] = ' ';
    }
    for (const char* p = step; *p && n + 1 < size; ++p)
        text[n++] = *p;
    text[n] = 0;
    const int state = d[hdr::kFirmware];
    if (state != 10 && state != 12) return -1;
    return int32_t(int64_t(width) * Get32(d, hdr::kFirmwareSent) / fw::kImageBytes);
}

namespace {
void panel_changed(int32_t offset, int32_t value, int32_t mask) {
    MizarControlSettingChanged(offset, value, mask);
}
// The serial line, or during an update the unit's name and its step.
int32_t panel_text(int32_t row, char* out, int32_t size, int32_t width) {
    using namespace mizar::control;
    const uint8_t* d = Device();
    if (!d || !out || size <= 0) return -1;
    if (panel_rows()[row].kind != kPanelText) return -1;
    if (d[hdr::kFirmware] != 0) return MizarControlFirmwareStatus(out, size, width);
    int n = 0;
    for (int i = 0; i < 7 && n + 1 < size; ++i) {
        const uint8_t c = d[hdr::kSerial + i];
        out[n++] = c >= 0x20 && c < 0x7F ? char(c) : c == 0 ? '-' : '?';
    }
    out[n] = 0;
    return -1;
}
} // namespace
