#pragma once
// The contract between the control-surface host and its module libraries: the record `modinfo`
// that every module exports, the model, element-type and element-run descriptions it points to,
// and the layout of SurfaceHostTable. Host and modules are built apart, so field order and slot
// positions never change. Everything here is native: pointers are pointer-sized.
#include <cstdint>

namespace mizar::hardware::surface {

// A model's picture: PNG data, its length and a cache key the host fills in.
struct SurfacePicture {
    const uint8_t* png;
    uint32_t length;
    uint32_t cache_key;
};

struct SurfaceModelRecord {
    int16_t element_count;
    uint8_t flags;      // 0x02 'P' mark, 0x04 copied into the device mode byte, 0x10 '&' mark
    uint8_t type_count; // element types the model uses
    const SurfacePicture* picture;
    uint16_t manufacturer; // one-byte id, or (second + 1) * 128 + third of a three-byte id
    const char* name;
    // The model's element runs; with a run stride of 0 a routine (element) -> run.
    const void* runs;
    uint16_t compat_class;
    uint8_t reserved[6];
};

// A model's runs follow each other in ascending order of their first element and end with a run
// whose first index is at least the model's element count (kSurfaceRunsEnd will do): the host
// reads no further than that run.
constexpr int16_t kSurfaceRunsEnd = 0x7FFF;
struct SurfaceElementRun {
    int16_t first; // index of the run's first element
    uint8_t type;
    uint8_t mode_mask;
    uint16_t flags; // initial element flags, the host keeps the low 14 bits
    const char* name;
    uint16_t word_a;
    uint16_t word_b;
    uint16_t listed; // non-zero: the run's elements are counted and listed
    const char* number_pattern;
};

// An element type's editor pages (the type's page_list): entry 0 holds the page count and the
// module's own menu entries; entry p names the panel specification of page p.
struct SurfacePageEntry {
    uint16_t count;      // entry 0 only
    uint16_t menu_count; // entry 0 only
    const void* menus;   // entry 0 only
    const void* spec;    // the page's panel (the view engine's entry list)
};

struct SurfacePanelRow;
// One editor page of an element type (a SurfacePageEntry's spec): its tab's title and its rows,
// which draw and edit bytes of the shown element's value data (a row's offset counts from the
// start of that data), ended by a row of kind kPanelEnd. A text row with a maximum above 0 shows
// that many characters of the data from its offset; a switch of several mask bits sets or clears
// them together.
struct SurfaceEditorPage {
    const char* title;
    const SurfacePanelRow* rows;
};

struct SurfaceElementType {
    const char* name;
    int32_t name_offset; // of a name inside the element's data, negative: none
    uint16_t name_length;
    int32_t data_size;   // negative: variable
    uint32_t extra_size; // added for an edit-buffer element
    const void* page_list;
};

// One element's value as a message: where its bytes and its name lie. The host prepares it, the
// module's store entry (record_entry) stores it into the element.
// Its first 16 bytes keep their places (modules read the module type at byte 8).
struct SurfaceMessageDescriptor {
    uint8_t type;
    uint8_t device_id;
    uint16_t flags; // the engine's base state, handed to the store entry and taken back after it
    uint8_t unused4[4];
    uint8_t module_type;
    uint8_t model;
    int16_t element; // negative: none
    uint8_t unused12[4];
    void* handle;        // the message bytes (a host handle; the host frees it with the descriptor)
    int32_t offset;      // of the message inside the handle
    int32_t size;        // negative before the module sets it: the element's data size
    int32_t name_offset; // negative: none
    int16_t name_length;
    const char* comment;
};

// A data template item of a module's initial element values: kind 0 count copies of size bytes
// from the pointer (zeros when null); 1 count repetitions of the size items at the pointer; 2 a
// numbered block (the pointer leads to a SurfaceNumberedBlock); 3 nothing.
struct SurfaceTemplateItem {
    const void* pointer;
    uint8_t count_kind; // bits 0-5 count, bits 6-7 kind
    uint8_t size;
};
// Size copies of n source bytes (zeros when null), a counter added to each group of w bytes,
// most significant byte first and without carries, the counter growing by step per copy.
struct SurfaceNumberedBlock {
    int8_t n;
    int8_t w;
    const void* source;
    int32_t step;
};

// A MIDI universal identity reply as slot 271 hands it to a module: manufacturer (a one-byte ID,
// or 128 + the 14-bit value of a three-byte ID 00 xx yy), family and member (14 bits, low byte
// first), the version as received.
struct SurfaceIdentity {
    uint16_t manufacturer = 0;
    uint16_t family = 0;
    uint16_t member = 0;
    uint8_t version[4] = {};
};

// A module's settings panel ("Special Parameters"): rows of a label and a value that the host
// draws and edits in the current device's header, ended by a row of kind kPanelEnd.
enum : uint8_t { kPanelEnd = 0, kPanelSwitch = 1, kPanelNumber = 2, kPanelButton = 3, kPanelText = 4 };
constexpr uint16_t kPanelSwitchOnWhenClear = 0x0001; // the switch shows "On" while its bit is clear
struct SurfacePanelRow {
    uint8_t kind;
    uint8_t mask;    // a switch: its bit of the header byte
    uint16_t flags;  // kPanelSwitchOnWhenClear
    uint16_t offset; // the header byte a switch or number edits
    int16_t minimum, maximum;
    const char* label;
};
struct SurfaceSettingsPanel {
    const char* title;
    // The rows for the current device: they may differ between models and while an update runs.
    const SurfacePanelRow* (*rows)();
    // A value was edited (the header already holds it): its offset, the new value (a switch: 1
    // when its bit is set) and the row's mask; the module sends it to the unit.
    void (*changed)(int32_t offset, int32_t value, int32_t mask);
    void (*pressed)(int32_t row); // a button row was clicked
    // A text row's text (at most size - 1 characters); answers the width of a progress bar
    // drawn under it in `width` pixels, or -1 for none.
    int32_t (*text)(int32_t row, char* out, int32_t size, int32_t width);
};

using SurfaceEntry = int32_t (*)();
using SurfaceDeviceEntry = int32_t (*)(uint8_t* device_record);

// The exported record, fields in their binding order.
struct SurfaceModInfo {
    uint16_t module_version;
    uint16_t interface_version; // the host accepts kSurfaceInterfaceLowest..kSurfaceInterfaceHighest
    uint16_t type;              // low byte: the device type
    const SurfaceModelRecord* models;
    uint16_t model_count;
    const SurfaceElementType* types;
    uint16_t type_stride; // sizeof(SurfaceElementType) of the module's build
    uint16_t run_stride;  // sizeof(SurfaceElementRun), 0: runs is a routine
    uint8_t reserved14[6];
    void* const* host_table; // written by the host before the first entry call
    const char* about;
    const uint8_t* word_table;                  // the words of its compact status texts
    const SurfaceSettingsPanel* settings_panel; // null: none
    SurfaceDeviceEntry element_entry;           // (device record) -> non-zero to accept
    void (*reset_entry)();
    // (value, code 1088 and up, x, y): with x = -32768 the text goes into the 81-byte buffer at y;
    // answers the drawing flags.
    int32_t (*value_format_entry)(intptr_t value, intptr_t code, intptr_t x, intptr_t y);
    // (element) -> 0 nothing, 1 made by the module, -n n zero bytes, else a SurfaceTemplateItem*.
    intptr_t (*element_data_entry)(int32_t element);
    int32_t (*prepare_entry)(void* descriptor, int32_t element); // 0 refuses
    void* (*record_entry)(void* record, int32_t element);
    SurfaceEntry input_entry;  // non-zero when the message was taken
    SurfaceEntry output_entry; // 0 after it sent, 1 when nothing was pending
    int32_t (*query_entry)(intptr_t, intptr_t);
    int32_t (*select_entry)(int32_t now, int32_t before);
    void (*periodic_entry)();
    uint32_t period_ms;
    void* reserved5a;
    // (buffer of 81 bytes, element) -> the number of name characters written.
    int32_t (*element_name_entry)(intptr_t, intptr_t);
    void* reserved62[2];
    SurfaceEntry init_entry;
    int32_t (*release_entry)(int32_t);
    void* reserved72[2];
    // The clear entry: (element, clear in the device as well) -> r >= 0 the elements k+1 .. r-1
    // move down by one, -2 stop the walk, other negatives go on.
    int32_t (*transfer_entry)(intptr_t, intptr_t);
    int32_t (*memory_entry)(int32_t bytes);
    void* reserved82;
    void* host_context; // the host's record of this module
    void (*device_removed_entry)();
    void* reserved8e[2];
    uint16_t transfer_flags; // bit 0 scan every model, bit 1 clear backwards
    uint8_t reserved98[8];
    // (request, element, then up to six arguments); texts and records travel as addresses, so
    // the answer is pointer-wide.
    intptr_t (*dispatch_entry)(int32_t request, intptr_t element, intptr_t a3, intptr_t a4, intptr_t a5,
                               intptr_t a6, intptr_t a7, intptr_t a8);
    void (*job_entry)(intptr_t device);
};

constexpr uint16_t kSurfaceInterfaceLowest = 0x310;
constexpr uint16_t kSurfaceInterfaceHighest = 0x320;

// SurfaceHostTable: 7 header words, then 343 slots.
constexpr int kHostTableHeaderWords = 7;
constexpr int kHostTableSlots = 343;
constexpr int kHostTableWords = kHostTableHeaderWords + kHostTableSlots;
constexpr int HostSlot(int k) {
    return kHostTableHeaderWords + k;
}
// Header words.
constexpr int kHostDrawingPort = 0, kHostMidiSend = 1, kHostMidiReadByte = 2, kHostMidiReadBytes = 3,
              kHostMidiUngetByte = 4, kHostMidiUngetBytes = 5, kHostMidiResetInput = 6;

// The device record a module sees: a 248-byte header, then 8 bytes per element. Its 32-bit
// handle fields (next device, extras, module, owned block; an element's data) hold ids of the
// host's side table, never addresses: a module reaches what they name only through host slots
// (GetSurfaceElement, the element-data slots, the current-device and device-list variables).
constexpr uint32_t kDeviceHeaderBytes = 248;
constexpr uint32_t kElementBytes = 8;
namespace devhdr {
constexpr int kTag = 0, kNext = 4, kName = 14, kModelLow = 46, kOutPort = 47, kChannel = 48, kDeviceId = 49,
              kLowestId = 50, kHighestId = 51, kTimeout = 54, kMinTimeout = 56, kSecondTime = 58,
              kSecondMin = 60, kMode = 62, kIgnoreMask = 64, kType = 65, kElementCount = 66, kVersion = 68,
              kSelected = 74, kLastSent = 76, kDeadline = 82, kState = 86, kWord88 = 88, kExtras = 92,
              kByte96 = 96, kBankMode = 98, kInPort = 99, kModule = 100, kConnection = 104, kByte108 = 108,
              kByte109 = 109, kBlock = 116, kModelHigh = 120, kDefaultsVersion = 224, kSendCount = 234,
              kReceiveCount = 236;
}
// Device state flags (u16 at devhdr::kState).
constexpr uint16_t kDevOutputPending = 0xC1, kDevPortOwnerCall = 0x04, kDevResetDone = 0x10,
                   kDevResetPortsOpen = 0x20, kDevElementsPending = 0x40, kDevRecount = 0x100,
                   kDevPassStarted = 0x200, kDevModuleUnavailable = 0x400;
// Element flags (u16 at 0 of an element record).
constexpr uint16_t kElemEditBuffer = 0x0008, kElemNoSelectMark = 0x0080, kElemReadOnly = 0x0200,
                   kElemPending = 0x0400, kElemModuleFlag = 0x0800, kElemModuleFlag2 = 0x1000,
                   kElemEdited = 0x2000, kElemSelected = 0x8000;

} // namespace mizar::hardware::surface
