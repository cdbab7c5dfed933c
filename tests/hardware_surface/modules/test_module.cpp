// A control-surface module for the host's tests. Its version, type and behaviour come from
// compile definitions; tm_state lets the test see what the module saw.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "hardware/surface/modinfo.h"

using namespace mizar::hardware::surface;

#ifndef TM_VERSION
#define TM_VERSION 0x0320
#endif
#ifndef TM_TYPE
#define TM_TYPE 0x21
#endif
#ifndef TM_ELEMENTS
#define TM_ELEMENTS 3
#endif
#ifndef TM_TAKE
#define TM_TAKE 0
#endif
#ifdef TM_GENERIC
#define TM_FIRST_MODEL "Generic SysEx"
#else
#define TM_FIRST_MODEL "Test Surface"
#endif

extern "C" {
struct TmState {
    int inputs;
    uint8_t last[64];
    int last_len;
    void* last_device;
    int take;
    void* probe_current;
    void* probe_head;
    int probe_service;
    int resets;
    int element_calls;
    int inits;
    int outputs;
    // Every byte the input entry read, in order.
    uint8_t log[16384];
    int log_len;
    int stores;
    int reject_stores;
    int last_store_element;
    uint16_t last_store_flags;
    // The clear entry: calls, the answer (k + clear_answer when not negative), its second argument.
    int clear_calls;
    int clear_answer;
    int clear_in_device;
    // What the initial-data entry answers.
    intptr_t data_answer;
    int data_calls;
    // The device query: calls, confirmations, a fixed answer (0: ask by identity requests) and
    // the listening time it asks for.
    int query_calls;
    int confirm_calls;
    int scan_answer;
    int listen_ms;
    int format_calls;
    // The prepare entry: 0 leaves the descriptor, 1 a size beyond the data, 2 a negative offset,
    // 3 a handle of its own whose name lies outside it.
    int prepare_mode;
    // The device query answers only for a device asked through another device, on its port
    // `hosted_port` (or on all ports from one at or below it).
    int hosted_only;
    int hosted_port;
};
__attribute__((visibility("default")))
TmState tm_state{0,  {}, 0, nullptr, TM_TAKE, nullptr, nullptr, 0, 0, 0, 0, 0, {}, 0, 0, 0,
                 -1, 0,  0, 1,       0,       0,       0,       0, 0, 0, 0, 0, 0,  0, 0};
}

// What the settings panel's callbacks were handed.
extern "C" {
struct TmPanel {
    int changes, offset, value, mask, presses, current_ok;
};
__attribute__((visibility("default"))) TmPanel tm_panel{0, 0, 0, 0, 0, 0};
}

#ifndef TM_NO_MODINFO
extern "C" SurfaceModInfo modinfo;
namespace {
void* const* host();
template <typename F> F slot(int k) {
    return reinterpret_cast<F>(host()[HostSlot(k)]);
}

const SurfaceElementRun kRuns[] = {
    {0, 0, 0, 0x4008 | 0x8000, "Edit", 0, 0, 1, nullptr},
    {2, 0, 0, 0, "Bank", 0, 0, 1, nullptr},
    {kSurfaceRunsEnd, 0, 0, 0, nullptr, 0, 0, 0, nullptr},
};
// A numbered model: 64 patches A1 to H8, then 12 faders that hold no name.
const SurfaceElementRun kNumberedRuns[] = {
    {0, 0, 0, 0, "Patches", 0, 0, 1,
     "A\x08"
     "1\x08"},
    {64, 1, 0, 0, "Faders", 0, 0, 1, nullptr},
    {kSurfaceRunsEnd, 0, 0, 0, nullptr, 0, 0, 0, nullptr},
};
// A large model: 1,000 memories numbered A00 to J99.
const SurfaceElementRun kLargeRuns[] = {
    {0, 0, 0, 0, "Memories", 0, 0, 1,
     "A\x0A"
     "0\x64"},
    {kSurfaceRunsEnd, 0, 0, 0, nullptr, 0, 0, 0, nullptr},
};
// Patches have two editor pages over the bytes behind their names: "Common" with a level (byte
// 12, 0 to 100) and a mute bit (bit 0x01 of byte 13), and "Tone" with a number from 1 to 9 in
// byte 14 and a text line.
const SurfacePanelRow kCommonRows[] = {
    {kPanelNumber, 0, 0, 12, 0, 100, "Level"},
    {kPanelSwitch, 0x01, 0, 13, 0, 1, "Mute"},
    {kPanelEnd, 0, 0, 0, 0, 0, nullptr},
};
const SurfacePanelRow kToneRows[] = {
    {kPanelText, 0, 0, 0, 0, 0, "Tone settings"},
    {kPanelNumber, 0, 0, 14, 1, 9, "Tone"},
    {kPanelEnd, 0, 0, 0, 0, 0, nullptr},
};
const SurfaceEditorPage kPageSpecs[2] = {{"Common", kCommonRows}, {"Tone", kToneRows}};
const SurfacePageEntry kPatchPages[] = {{2, 0, nullptr, &kPageSpecs[0]}, {0, 0, nullptr, &kPageSpecs[1]}};
// The settings panel: a switch shown "On" while bit 0x04 of byte 200 is clear, a number in byte
// 201 from 2 to 9, a button and a text line; what reached the module is counted in tm_panel.
const SurfacePanelRow kPanelRows[] = {
    {kPanelSwitch, 0x04, kPanelSwitchOnWhenClear, 200, 0, 1, "Click"},
    {kPanelNumber, 0, 0, 201, 2, 9, "Level"},
    {kPanelButton, 0, 0, 0, 0, 0, "Go"},
    {kPanelText, 0, 0, 0, 0, 0, "Serial"},
    {kPanelEnd, 0, 0, 0, 0, 0, nullptr},
};
const uint8_t* tm_current_header();
const SurfaceSettingsPanel kSettingsPanel = {
    "Test Settings", [] { return &kPanelRows[0]; },
    [](int32_t offset, int32_t value, int32_t mask) {
        ++tm_panel.changes, tm_panel.offset = offset, tm_panel.value = value, tm_panel.mask = mask;
        // The module reads the edited device as the current one.
        const uint8_t* d = tm_current_header();
        tm_panel.current_ok = d && offset >= 0 && offset < 248 && ((d[offset] & 0x04) != 0) == (value != 0);
    },
    [](int32_t) { ++tm_panel.presses; },
    [](int32_t row, char* out, int32_t size, int32_t width) {
        std::snprintf(out, size_t(size), "TM-%d", row);
        return width / 2;
    }};
#ifdef TM_TRANSFER
// The patch name sits in the middle of its data: four bytes before it, six after.
const SurfaceElementType kTypes[] = {{"Patch", 4, 6, 16, 0, kPatchPages}, {"Fader", -1, 0, 2, 0, nullptr}};
#else
const SurfaceElementType kTypes[] = {{"Patch", 0, 8, 16, 0, kPatchPages}, {"Fader", -1, 0, 2, 0, nullptr}};
#endif
// The numbered model's picture: 48 x 16 pixels, a dark panel with a row of faders.
const uint8_t kNumberedPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x10, 0x08, 0x02, 0x00, 0x00, 0x00, 0xdf, 0xcc, 0x6b,
    0xe6, 0x00, 0x00, 0x00, 0x31, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xd0, 0xb0, 0x89, 0x1a,
    0x54, 0x88, 0x61, 0x90, 0x3a, 0xe8, 0xc4, 0x89, 0x4b, 0x40, 0x84, 0x2c, 0x31, 0x50, 0x22, 0xa3,
    0x0e, 0x1a, 0x75, 0xd0, 0xa8, 0x83, 0x46, 0x1d, 0x34, 0xea, 0xa0, 0x51, 0x07, 0x91, 0xe7, 0xa0,
    0xd1, 0xda, 0x1e, 0x27, 0x02, 0x00, 0xa4, 0x06, 0x75, 0x2e, 0x64, 0xcb, 0xb8, 0x89, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};
const SurfacePicture kNumberedPicture = {kNumberedPng, sizeof kNumberedPng, 0};
const SurfaceModelRecord kModels[] = {
    {TM_ELEMENTS, 0x10, 1, nullptr, 4275, TM_FIRST_MODEL, kRuns, 1, {}},
    {3, 0x10, 1, nullptr, 0x41, "Other Surface", kRuns, 2, {}},
    {3, 0x10, 1, nullptr, 4275, "A model whose name is long!!!", kRuns, 3, {}},
    {76, 0x10, 2, &kNumberedPicture, 4275, "Numbered Surface", kNumberedRuns, 4, {}},
    {1000, 0x10, 1, nullptr, 4275, "Large Surface", kLargeRuns, 5, {}},
};

// Stores a renamed or received message; a rejection answers -1.
void* store_entry(void* record, int32_t element) {
    auto* d = static_cast<SurfaceMessageDescriptor*>(record);
    ++tm_state.stores;
    tm_state.last_store_element = element;
    tm_state.last_store_flags = d->flags;
    d->flags |= 0x0100; // the module's word back in the base state
    if (tm_state.reject_stores) return reinterpret_cast<void*>(intptr_t(-1));
    auto set_text = slot<int32_t (*)(void*, int32_t)>(278);
    return reinterpret_cast<void*>(intptr_t(set_text(record, element)));
}
int32_t prepare_entry(void* descriptor, int32_t) {
    auto* d = static_cast<SurfaceMessageDescriptor*>(descriptor);
    if (tm_state.prepare_mode == 1) d->size = 1 << 30;
    if (tm_state.prepare_mode == 2) d->offset = -4;
    if (tm_state.prepare_mode == 3) {
        d->handle = slot<void* (*)(uint32_t)>(30)(8); // a new host handle of 8 bytes
        d->size = 4;
        d->name_offset = 6;
        d->name_length = 6;
    }
    return 1;
}
int32_t clear_entry(intptr_t k, intptr_t in_device) {
    ++tm_state.clear_calls;
    tm_state.clear_in_device = int(in_device);
    return tm_state.clear_answer >= 0 ? int32_t(k) + tm_state.clear_answer : tm_state.clear_answer;
}
intptr_t data_entry(int32_t) {
    ++tm_state.data_calls;
    return tm_state.data_answer;
}
uint8_t* device_bytes() {
    void* h = *static_cast<void**>(host()[HostSlot(196)]);
    return h ? *static_cast<uint8_t**>(h) : nullptr; // a host handle starts with its data's address
}
// The device query by identity requests: a request for every ID of the asked range, and on
// confirmation the reply compared with the model's manufacturer and family (its class).
int32_t scan_query(intptr_t, intptr_t mode) {
    ++tm_state.query_calls;
    if (tm_state.scan_answer) return tm_state.scan_answer;
    uint8_t* h = device_bytes();
    if (!h || h[46] >= sizeof kModels / sizeof kModels[0]) return 0;
    if (tm_state.hosted_only && int16_t(h[104] | h[105] << 8) < 0) return 0;
    if (tm_state.hosted_only) {
        const bool from_port_on = (h[86] & 0x04) != 0;
        if (from_port_on ? h[47] > tm_state.hosted_port : h[47] != tm_state.hosted_port) return 0;
    }
    auto identity = slot<int32_t (*)(SurfaceIdentity*)>(271);
    if (mode == 1) {
        ++tm_state.confirm_calls;
        SurfaceIdentity id;
        const int32_t got = identity(&id);
        const SurfaceModelRecord& model = kModels[h[46]];
        return got == model.manufacturer && id.family == model.compat_class ? 1 : 0;
    }
    const uint8_t lowest = h[50], highest = h[51];
    if (identity(nullptr) == 0) return 0;
    auto send = reinterpret_cast<void (*)(const uint8_t*, int32_t)>(host()[kHostMidiSend]);
    for (int i = lowest + 1; i <= highest && i < 128; ++i) {
        const uint8_t request[6] = {0xF0, 0x7E, uint8_t(i), 0x06, 0x01, 0xF7};
        send(request, 6);
    }
    return tm_state.listen_ms ? tm_state.listen_ms : 40;
}
// Its own value format: "v" and the value, written into the host's buffer.
int32_t format_entry(intptr_t value, intptr_t code, intptr_t x, intptr_t y) {
    ++tm_state.format_calls;
    if (x != -32768 || !y) return 0;
    char* out = reinterpret_cast<char*>(y);
    int n = 0;
    out[n++] = 'v';
    long v = long(value);
    char digits[24];
    int d = 0;
    do {
        digits[d++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 && d < 20);
    while (d > 0)
        out[n++] = digits[--d];
    out[n] = 0;
    return code == 1089 ? 1 << 26 : 0;
}
int32_t element_entry(uint8_t*) {
    ++tm_state.element_calls;
    return 1;
}
void reset_entry() {
    ++tm_state.resets;
}
int32_t init_entry() {
    ++tm_state.inits;
    return 0;
}
int32_t input_entry() {
    ++tm_state.inputs;
    tm_state.last_device = *static_cast<void**>(host()[HostSlot(196)]);
    auto read = reinterpret_cast<uint16_t (*)()>(host()[kHostMidiReadByte]);
    int n = 0;
    uint16_t status = read();
    if (status != 0xFFFF) tm_state.last[n++] = uint8_t(status);
    int want = status == 0xF0 ? 60 : ((status & 0xE0) == 0xC0 ? 1 : 2);
    while (n < want + 1 && n < 64) {
        uint16_t b = read();
        if (b == 0xFFFF) break;
        tm_state.last[n++] = uint8_t(b);
        if (b == 0xF7) break;
    }
    tm_state.last_len = n;
    for (int i = 0; i < n && tm_state.log_len < int(sizeof tm_state.log); ++i)
        tm_state.log[tm_state.log_len++] = tm_state.last[i];
    return tm_state.take;
}
// Sends nothing, but takes back the marks of the device's three elements as a module does after
// sending them.
int32_t output_entry() {
    ++tm_state.outputs;
    slot<void (*)(int32_t, int32_t)>(12)(0, 2);
    return 1;
}
const uint8_t* tm_current_header() {
    void* h = *static_cast<void**>(host()[HostSlot(196)]);
    return h ? *static_cast<uint8_t**>(h) : nullptr;
}
} // namespace

#ifdef TM_TRANSFER
// Texts of its own (English, group 128): a key, and two named lists under "zz".
struct TmResource {
    uint32_t type, number;
    const unsigned char* data;
    uint32_t size;
};
const unsigned char kTmTexts[] =
    "ma:Transfer text\r\nzz:\r\nColours\r\nRed\r\nGreen\r\n\r\nShapes\r\nSquare\r\n\r\n"
    "zy:after\r\n";
const TmResource kTmResources[] = {{0x54455854, 328, kTmTexts, sizeof kTmTexts - 1}, {0, 0, nullptr, 0}};
extern "C" __attribute__((visibility("default"))) const TmResource* MizarResourceTable() {
    return kTmResources;
}
#endif

// Calls the service loop through the table and reads the two device variables.
extern "C" __attribute__((visibility("default"))) void tm_probe() {
    tm_state.probe_service = slot<int32_t (*)()>(18)();
    tm_state.probe_current = *static_cast<void**>(host()[HostSlot(196)]);
    tm_state.probe_head = *static_cast<void**>(host()[HostSlot(217)]);
}

namespace {
SurfaceModInfo make_modinfo() {
    SurfaceModInfo m{};
    m.module_version = 0x0100;
    m.interface_version = TM_VERSION;
    m.type = TM_TYPE;
    m.models = kModels;
    m.model_count = 5;
    m.types = kTypes;
    m.type_stride = sizeof(SurfaceElementType);
    m.run_stride = sizeof(SurfaceElementRun);
    m.element_entry = element_entry;
    m.reset_entry = reset_entry;
    m.init_entry = init_entry;
    m.input_entry = input_entry;
    m.output_entry = output_entry;
    m.record_entry = store_entry;
    m.settings_panel = &kSettingsPanel;
#ifdef TM_SCAN
    m.query_entry = scan_query;
#endif
#ifdef TM_TRANSFER
    m.prepare_entry = prepare_entry;
    m.value_format_entry = format_entry;
    m.transfer_entry = clear_entry;
    m.element_data_entry = data_entry;
#endif
    return m;
}
} // namespace

extern "C" {
__attribute__((visibility("default"))) SurfaceModInfo modinfo = make_modinfo();
}
namespace {
void* const* host() {
    return modinfo.host_table;
}
} // namespace
#endif
