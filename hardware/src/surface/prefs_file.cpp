// The control-surface preferences file: the global block, the group rows, the modules, every
// device with its element values and names, the modules' model and type records, the port names
// and every assignment, as an 'SSCF' chunk file read at start and written at quit.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/platform/alert.h"
#include "assignment_state.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/files.h"
#include "hardware/surface/surface_windows.h"
#include "midiengine/port_layer.h"
#include "platform/core/paths.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
const char* const kAlertIncomplete =
    "[2][The Preferences are not loaded completely. Do not save them, as you would overwrite the Preferences "
    "file with incomplete data.][OK]"; // P1
const char* const kAlertCannotBind = "[2][Could not initialize device \"^0\" which is necessary to load the "
                                     "entries stored in the Preferences "
                                     "file.|A Module or Adaptation file was not found or could not be loaded "
                                     "for another reason.][Abort]";                         // P2
// The answer is the button's place counted from 1, so the order "Don't save|Cancel|OK" must stay
// in step with kDontSave and kCancel. The text for an incomplete file uses the same order.
const char* const kAlertAskSave = "[0][Save Preferences to \"^0\"?][Don't save|Cancel|OK]"; // P3
const char* const kAlertAskSaveIncomplete =
    "[2][The Preferences are not loaded completely.|Save them to \"^0\" anyway?][Don't save|Cancel|OK]"; // P4
// The parameters are set in the order device name, product text, module name. Answer 1 ends the
// whole read, 2 passes over this device's items, and 3 loads them.
const char* const kAlertOtherVersion =
    "[2][Entries for device \"^0\" have been saved using a different version of ^1 Module \"^2\". Loading "
    "them "
    "with the current Module might lead to incompatible data. Load them anyway?][Cancel|Skip|Load]"; // P5
const char* const kProductText = "Mizar Control Surfaces";
const char* const kPrefsName = "Mizar Control Surfaces Preferences.PRF";
const char* const kLibrarianPrefsName = "PatchHaven Voreinstellungen.PRF";
const char* const kLanguageFolder = "English";
const char* const kSettingsFolder = "Control Surface Plug-ins 5.5.1/";
constexpr uint32_t kSscf = FourCC("SSCF");
constexpr uint32_t kGs = FourCC("GS  "), kCsgr = FourCC("CSGR"), kModu = FourCC("MODU"),
                   kDev = FourCC("DEV "), kCicn = FourCC("CICN"), kItnm = FourCC("ITNM"),
                   kItem = FourCC("ITEM"), kModl = FourCC("MODL"), kType = FourCC("TYPE"),
                   kPort = FourCC("PORT"), kFadr = FourCC("FADR"), kWopt = FourCC("WOPT");
// A device chunk leaves out the first 8 bytes of the header, so the field at header offset n lies
// at n - 8 in the chunk. Both read_device and write_device depend on this shift.
constexpr uint32_t kDevChunkBytes = kDeviceHeaderBytes - 8, kRowBytes = 4 * kGroupSettings;
constexpr uint32_t kModuBytes = 128, kCicnHead = 16, kItemHead = 4, kPortNameBytes = 32;
constexpr uint32_t kOldRowBytes = 128, kOldRowSettings = 32;
constexpr uint32_t kExtraRecordBytes = 24, kExtraName = 20;
constexpr int kDontSave = 1, kCancel = 2;

// Fields swapped when a file with big-endian numbers is read.
const int16_t kSwapGlobal[] = {0,   2,   4,   6,   8,   10,  12,   160,  162,  164,  166,  168,
                               170, 314, 318, 320, 322, 328, 6330, 6332, -143, -153, -157, 1};
const int16_t kSwapDevice[] = {8, 10, 12, 54, 56, 58, 60, 66, 72, 74, 90, 96, 104, 106, 1};
const int16_t kSwapIcon[] = {-1, -5, -9, 12, 14, 1};
const int16_t kSwapItem[] = {0, 2, 1};
const int16_t kSwapModel[] = {2, 1};
const int16_t kSwapAssignment[] = {-3, -9, -23, -27, 6, 20, 1};

// Applies to one device at a time and starts again at kReadItems with each device read. It keeps
// the alerts about a missing module or another module version from coming back for every single
// item.
enum ItemState { kReadItems, kSkipItems, kLoadAnyway };

struct PrefsState {
    // The block is kept in the file's little-endian layout and is reached through g16 and p16. The
    // live settings are a second copy in SurfacePreferences, so the two must be synchronised
    // before writing and after reading.
    uint8_t global[kGlobalPrefsBytes] = {};
    app::FileSpec spec;
    // Set once a file was read or none was found. WriteSurfacePreferences does nothing before
    // that, so a file that was never read is not overwritten with an empty state.
    bool known = false;
    bool complete = true; // nothing read yet is nothing missing
    bool loaded = false;
    // Entry 0 holds the output names and entry 1 the input names. A block is either read from the
    // file or built on demand, and stays until FreeSurfacePortNames.
    Handle port_names[2] = {};
    std::string (*output_name)(int) = nullptr;
    std::string (*input_name)(int) = nullptr;
    int (*outputs)() = nullptr;
    int (*inputs)() = nullptr;
};
PrefsState& P() {
    static PrefsState p;
    return p;
}

// Carries the context from one chunk to the next, since the chunks do not name their owner: icons
// and items belong to the last device, type names to the last model record, and rows and ports go
// by their count.
struct ReadState {
    int rows = 0;
    int types = 0;
    int ports = 0;
    bool ignore_module_records = false;
    ItemState items = kReadItems;
    Handle device = nullptr;
    SurfaceModule* module = nullptr;
};

void free_handle(Handle h) {
    if (!h) return;
    // The id is withdrawn before the memory goes, so that a stored id can no longer lead to the
    // freed handle.
    SurfaceForgetObject(h);
    app::HandleFree(h);
}
Handle chunk_handle(SurfaceFile* f, uint32_t size) {
    Handle h = SurfaceNewHandleQuiet(size);
    if (h && ReadSurfaceChunkBody(f, h, 0)) {
        free_handle(h);
        return nullptr;
    }
    return h;
}

// ---- The global block and what the rest of the layer keeps of it.
uint16_t g16(int at) {
    return platform::le16(P().global + at);
}
void p16(int at, uint16_t v) {
    platform::put_le16(P().global + at, v);
}
// Treats 0 as "never set" and fills in a working value; fields already set are left alone, so it
// can run more than once.
void apply_global_defaults() {
    uint8_t* g = P().global;
    if (!g16(gprefs::kWord6332)) p16(gprefs::kWord6332, 200);
    if (!g[gprefs::kByte6426]) g[gprefs::kByte6426] = 100;
    // The flash time decides for three fields. Feedback flags or controls power of 0 are kept as a
    // choice when the flash time is set, and are replaced only together with it.
    if (!g16(gprefs::kFlashTime)) {
        p16(gprefs::kFlashTime, 20);
        g[gprefs::kFeedbackFlags] = 0x3F;
        g[gprefs::kControlsPower] = 1;
    }
    if (!g16(gprefs::kResolution)) p16(gprefs::kResolution, 128);
    if (!g[gprefs::kPacing]) g[gprefs::kPacing] = 50;
}
// Copies the stored block into the live settings, and layer_to_global copies the same seven fields
// back. A field added to only one of them would be lost at the next start or at the next save.
void global_to_layer() {
    const uint8_t* g = P().global;
    SurfacePrefs& p = SurfacePreferences();
    p.relative_resolution = g16(gprefs::kResolution);
    p.feedback_flags = g[gprefs::kFeedbackFlags];
    p.long_name_flags = g[gprefs::kLongNames];
    p.flash_hold = g16(gprefs::kFlashTime);
    p.refresh_load = g[gprefs::kPacing];
    p.flags = g[gprefs::kTouchFlags];
    p.controls_power = g[gprefs::kControlsPower];
}
void layer_to_global() {
    uint8_t* g = P().global;
    const SurfacePrefs& p = SurfacePreferences();
    p16(gprefs::kResolution, p.relative_resolution);
    g[gprefs::kFeedbackFlags] = p.feedback_flags;
    g[gprefs::kLongNames] = p.long_name_flags;
    p16(gprefs::kFlashTime, p.flash_hold);
    g[gprefs::kPacing] = p.refresh_load;
    g[gprefs::kTouchFlags] = p.flags;
    g[gprefs::kControlsPower] = p.controls_power;
}
bool names_off() {
    return P().global[gprefs::kNameFlags] & 0x02;
}
// The settings are plain integers, and atomic_ref makes each access to a cell atomic. The relaxed
// order used by the callers guarantees whole values but no order between different cells.
std::atomic_ref<int32_t> setting_cell(int row, int setting) {
    return std::atomic_ref<int32_t>(A().settings[row][setting]);
}

// ---- Reading.
int32_t read_global(SurfaceFile* f, uint32_t size, ReadState& rs) {
    Handle h = SurfaceNewHandleQuiet(kGlobalPrefsBytes);
    if (!h) return kChunkGoOn;
    std::memset(h->data, 0, kGlobalPrefsBytes);
    if (ReadSurfaceChunkBody(f, h, 0)) {
        free_handle(h);
        return kChunkGoOn;
    }
    (void)size;
    uint8_t* g = P().global;
    std::memcpy(g, h->data, kGlobalPrefsBytes);
    free_handle(h);
    SwapSurfaceRecord(g, kSwapGlobal, kGlobalPrefsBytes);
    p16(4, 0);
    // A block with another layout number is marked as layout 1 and its module records are ignored
    // for the rest of this read. With the right layout, modifier bits 0x03 have the same effect on
    // the records.
    if (g[gprefs::kLayout] != 1) {
        if (g[gprefs::kLayout] == 0 && (g[gprefs::kFlags] & 0x02)) g[gprefs::kSaveLevel] = 3;
        rs.ignore_module_records = true;
        g[gprefs::kLayout] = 1;
    } else {
        rs.ignore_module_records = (SurfaceModifierWord() & 0x03) != 0;
    }
    // Must come after the copy and before global_to_layer, so that fields the file holds as 0
    // reach the live settings with their working values.
    apply_global_defaults();
    if (g16(gprefs::kVersion) < kSurfacePrefsVersion) {
        // Older files kept settings 0 to 31 of each group inside the global block.
        for (int row = 0; row < kSurfaceGroups; ++row)
            for (int s = 0; s < kGroupSettings; ++s) {
                int32_t v = 0;
                // The old rows hold 32 settings of 4 bytes, 128 bytes a group: setting 5 of group
                // 2 lies 2 * 128 + 20 = 276 bytes behind their start. Settings from 32 on did not
                // exist there and become 0.
                if (s < int(kOldRowSettings))
                    v = int32_t(platform::le32(g + gprefs::kOldGroupRows + row * kOldRowBytes + 4 * s));
                setting_cell(row, s).store(v, std::memory_order_relaxed);
            }
    }
    global_to_layer();
    rs.rows = 0;
    return kChunkGoOn;
}

// A row carries no group number; the nth row read belongs to group n. Rows beyond the last group
// are passed over, and a failed read does not use up a group.
int32_t read_row(SurfaceFile* f, ReadState& rs) {
    if (rs.rows >= kSurfaceGroups) return kChunkGoOn;
    uint8_t row[kRowBytes] = {};
    // Never reads past the chunk's end. The settings that a short row lacks stay 0 from the
    // cleared buffer.
    const uint32_t n = uint32_t(std::min<int64_t>(kRowBytes, f->chunk_end - f->position));
    if (ReadSurfaceFile(f, int32_t(n), row)) return kChunkGoOn;
    for (int s = 0; s < kGroupSettings; ++s)
        setting_cell(rs.rows, s).store(int32_t(platform::le32(row + 4 * s)), std::memory_order_relaxed);
    ++rs.rows;
    return kChunkGoOn;
}

int32_t read_module(SurfaceFile* f, uint32_t size) {
    // Module names are far shorter than the buffer; a longer chunk is cut.
    char text[kModuBytes] = {};
    // One byte less than the buffer is read, so the name always ends with a zero.
    const uint32_t n = std::min(size, kModuBytes - 1);
    if (ReadSurfaceFile(f, int32_t(n), text)) return kChunkGoOn;
    return RegisterSurfaceModuleName(text) < 0 ? kChunkAbort : kChunkGoOn;
}

// Devices are added at the tail so that the list keeps the file's order. Assignments are saved
// with a device's place in this list, so another order would attach them to the wrong device.
void append_device(Handle d) {
    LayerState& s = L();
    if (!s.list_head) {
        s.list_head = d;
        return;
    }
    Handle last = s.list_head;
    while (NextSurfaceDevice(last))
        last = NextSurfaceDevice(last);
    Put32(last, devhdr::kNext, SurfaceIdOf(d));
}

// Rebuilds a full header from the chunk, clears what only had meaning in the run that saved it,
// and makes the device the target of the icon and item chunks that follow.
int32_t read_device(SurfaceFile* f, ReadState& rs) {
    Handle d = SurfaceNewHandleClear(kDeviceHeaderBytes);
    if (!d) return kChunkAbort;
    Handle body = SurfaceNewHandleQuiet(kDevChunkBytes);
    if (!body) {
        free_handle(d);
        return kChunkAbort;
    }
    // A longer chunk is cut at the header's end, a shorter one zero-filled.
    ReadSurfaceChunkBody(f, body, 0);
    std::memcpy(d->data + 8, body->data, kDevChunkBytes);
    free_handle(body);
    if (f->error) {
        free_handle(d);
        return kChunkGoOn;
    }
    uint8_t* h = d->data;
    SwapSurfaceRecord(h, kSwapDevice, kDeviceHeaderBytes);
    std::memcpy(h, "VEDP", 4);
    platform::put_le32(h + devhdr::kNext, 0);
    platform::put_le16(h + 12, 0);
    platform::put_le16(h + devhdr::kState, 0);
    platform::put_le16(h + devhdr::kLastSent, 0xFFFF);
    platform::put_le32(h + devhdr::kExtras, 0);
    platform::put_le32(h + 112, 0);
    platform::put_le32(h + devhdr::kBlock, 0);
    SurfaceModule* m = SurfaceModuleForType(h[devhdr::kType]);
    // The link is made from the type byte, so the module names must have been read first. A type
    // without a loaded module gets 0, and read_item then tries to bind the module when the first
    // item arrives.
    platform::put_le32(h + devhdr::kModule, m && m->modinfo ? SurfaceIdOf(m->modinfo) : 0);
    std::memset(h + devhdr::kSendCount, 0, 6);
    append_device(d);
    SurfaceIdOf(d);
    L().current = d;
    rs.device = d;
    rs.items = kReadItems;
    return kChunkGoOn;
}

// Two ids can point into the block, one to its start and one to the data behind the 16-byte head.
// Both are withdrawn before the block is freed.
void forget_block(Handle d) {
    void* block = SurfaceObjectOf(Get32(d, devhdr::kBlock));
    if (!block) return;
    if (app::MemBlockSize(block) >= kCicnHead) SurfaceForgetObject(static_cast<uint8_t*>(block) + kCicnHead);
    SurfaceForgetObject(block);
    app::MemBlockFree(block);
    Put32(d, devhdr::kBlock, 0);
}

int32_t read_icon(SurfaceFile* f, uint32_t size, ReadState& rs) {
    if (!rs.device || (SurfaceModifierWord() & 0x04) || size < kCicnHead) return kChunkGoOn;
    auto* block = static_cast<uint8_t*>(SurfaceNewPtrQuiet(size));
    if (!block) return kChunkGoOn;
    if (ReadSurfaceFile(f, int32_t(size), block)) {
        app::MemBlockFree(block);
        return kChunkGoOn;
    }
    SwapSurfaceRecord(block, kSwapIcon, size);
    // The head's first word names the block's data behind the head.
    platform::put_le32(block, SurfaceIdOf(block + kCicnHead));
    platform::put_le16(block + 12, 0);
    // A second icon chunk for the same device replaces the first, so the old block is released
    // before the link is overwritten.
    forget_block(rs.device);
    Put32(rs.device, devhdr::kBlock, SurfaceIdOf(block));
    return kChunkGoOn;
}

uint32_t extra_name_id(const uint8_t* extra) {
    return platform::le32(extra + kExtraName);
}

// Reads element data or an element name for the last device. Both begin with the element's number
// and the module version that wrote them, and both need the device's module bound for the element
// types and sizes.
int32_t read_item(SurfaceFile* f, uint32_t code, uint32_t size, ReadState& rs) {
    Handle d = rs.device;
    if (!d || rs.items == kSkipItems || size < kItemHead) return kChunkGoOn;
    uint8_t head[kItemHead];
    if (ReadSurfaceFile(f, kItemHead, head)) return kChunkGoOn;
    SwapSurfaceRecord(head, kSwapItem, kItemHead);
    L().current = d;
    SurfaceModInfo* mi = BindSurfaceDevice(false);
    // The binding works on the current device, and the element calls below do too, so the device
    // is made current again in case the binding changed it.
    L().current = d;
    if (!mi) {
        const std::string name = SurfaceDeviceName(d);
        app::SetAlertParams(name.c_str());
        ShowSurfaceAlert(kAlertCannotBind);
        rs.items = kSkipItems;
        // Marks the whole read as incomplete, which brings the warning at its end and another
        // question before saving. Only this device's items are dropped; reading goes on with the
        // next device.
        SurfacePrefsComplete() = false;
        return kChunkGoOn;
    }
    const int32_t k = platform::le16(head);
    // The number is unsigned, so only the upper limit needs a test. An element that the device
    // does not have is passed over without ending the device's other items.
    if (k >= ElementCount(d) || !HasElements(d)) return kChunkGoOn;
    if (platform::le16(head + 2) != mi->module_version && rs.items != kLoadAnyway) {
        const std::string name = SurfaceDeviceName(d);
        SurfaceModule* m = SurfaceModuleForType(d->data[devhdr::kType]);
        const std::string module = m ? m->Name() : std::string();
        app::SetAlertParams(name.c_str(), kProductText, module.c_str());
        const int answer = app::ShowAlert(1, kAlertOtherVersion);
        if (answer == 1) return kChunkAbort;
        if (answer == 2) {
            rs.items = kSkipItems;
            return kChunkGoOn;
        }
        rs.items = kLoadAnyway;
    }
    if (code == kItem) {
        const int32_t type_size = SurfaceElementTypeSize(k);
        // The data never gets smaller than the element's type asks for. A chunk of 24 bytes holds
        // 20 bytes of data; with a type size of 32 the element gets 32, and with 16 it keeps all
        // 20.
        const int32_t n = std::max(int32_t(size - kItemHead), type_size);
        if (!SetSurfaceElementDataSize(k, n)) {
            rs.items = kSkipItems;
            return kChunkGoOn;
        }
        ReadSurfaceChunkBody(f, ElementDataHandle(d, k), 0);
        return kChunkGoOn;
    }
    if (names_off()) return kChunkGoOn;
    uint8_t* extra = GetSurfaceElementExtra(k);
    Handle name = extra ? chunk_handle(f, size - kItemHead) : nullptr;
    if (!name) {
        rs.items = kSkipItems;
        return kChunkGoOn;
    }
    extra = FindSurfaceElementExtra(k); // the allocation may have moved the extras
    // An element may already have a name, from an earlier chunk for instance. The old handle is
    // freed before its id is replaced, as nothing would lead to it afterwards.
    free_handle(static_cast<Handle>(SurfaceObjectOf(extra_name_id(extra))));
    platform::put_le32(extra + kExtraName, SurfaceIdOf(name));
    return kChunkGoOn;
}

int32_t read_model(SurfaceFile* f, uint32_t size, ReadState& rs) {
    if (rs.ignore_module_records) return kChunkGoOn;
    rs.types = 0;
    if (size < 6) return kChunkGoOn;
    // The file leaves out the record's first two bytes. They are put back as zeros so that the
    // offsets used below are those of the record in memory; write_module_records skips the same
    // two bytes.
    Handle h = SurfaceNewHandleQuiet(size + 2);
    if (!h) return kChunkGoOn;
    h->data[0] = h->data[1] = 0;
    if (ReadSurfaceFile(f, int32_t(size), h->data + 2)) {
        free_handle(h);
        return kChunkGoOn;
    }
    SwapSurfaceRecord(h->data, kSwapModel, size + 2);
    rs.module = SurfaceModuleForType(h->data[5]);
    // On success the module's array owns the handle. If the module is unknown or the array refuses
    // it, it is still ours and must be freed.
    if (!rs.module || !HandleArraySet(&rs.module->offered, h->data[4], h)) free_handle(h);
    return kChunkGoOn;
}

int32_t read_type(SurfaceFile* f, uint32_t size, ReadState& rs) {
    if (rs.ignore_module_records) return kChunkGoOn;
    // Counted before any test that can drop the chunk, so a name that fails to load leaves the
    // following names at their own numbers.
    const int n = rs.types++;
    if (!rs.module || size < 2) return kChunkGoOn;
    Handle h = chunk_handle(f, size);
    if (h && !HandleArraySet(&rs.module->model_names, n, h)) free_handle(h);
    return kChunkGoOn;
}

int32_t read_ports(SurfaceFile* f, uint32_t size, ReadState& rs) {
    if (rs.ports >= 2) return kChunkGoOn;
    // The first port chunk is the outputs and the second the inputs. The number is used up even if
    // the read fails, so that input names do not land in the place of the outputs.
    const int k = rs.ports++;
    Handle h = chunk_handle(f, size);
    if (!h) return kChunkGoOn;
    FreeSurfacePortNames(k);
    P().port_names[k] = h;
    return kChunkGoOn;
}

// Tag byte, a length of at most four variable-length bytes, the data; the list ends with 0.
// Answers the offset of the first item that does not end inside the record, or of its end byte.
uint32_t whole_items_end(const uint8_t* r, uint32_t size, bool* terminated) {
    uint32_t at = kAssignmentHeadBytes;
    *terminated = false;
    // Steps from item to item: a tag at 20 with length byte 3 puts the next tag at 20 + 1 + 1 + 3
    // = 25. The returned offset never exceeds `size`, given a record that holds at least the head.
    while (at < size) {
        if (r[at] == 0) {
            *terminated = true;
            return at;
        }
        uint32_t p = at + 1, length = 0;
        bool ended = false;
        for (int i = 0; i < 4 && p < size; ++i) {
            const uint8_t b = r[p++];
            // Each byte adds seven bits, highest first, and its top bit says that another follows:
            // 0x81 0x00 is 1 * 128 + 0 = 128.
            length = (length << 7) | (b & 0x7F);
            if (!(b & 0x80)) {
                ended = true;
                break;
            }
        }
        // A length without a final byte or data reaching past the record makes the item invalid as
        // a whole; the list is then cut before its tag. The sum is formed in 64 bits so that it
        // cannot wrap.
        if (!ended || uint64_t(p) + length > size) return at;
        at = p + length;
    }
    return at;
}

int32_t read_assignment(SurfaceFile* f, uint32_t size) {
    if (size < kAssignmentHeadBytes) return kChunkGoOn;
    // One byte more than the chunk, so that a list without its end byte can be closed.
    Handle h = SurfaceNewHandleQuiet(size + 1);
    if (!h) return kChunkAbort;
    if (ReadSurfaceFile(f, int32_t(size), h->data)) {
        free_handle(h);
        return kChunkGoOn;
    }
    SwapSurfaceRecord(h->data, kSwapAssignment, size);
    bool terminated = false;
    const uint32_t end = whole_items_end(h->data, size, &terminated);
    // Closes the list after its last whole item, which may overwrite the tag of a broken one. If
    // the items fill the chunk completely, `end` equals `size` and the zero goes into the extra
    // byte.
    h->data[end] = 0;
    app::HandleSetSize(h, end + 1);
    if (!AssignmentRecordValid(h->data, end + 1)) {
        free_handle(h);
        return kChunkGoOn;
    }
    // The count shows whether the list took the record. If it did not grow by one, the handle is
    // still ours: it is freed and the read ends.
    const int32_t before = AssignmentListCount();
    InsertAssignment(h, -1, false);
    if (AssignmentListCount() != before + 1) {
        free_handle(h);
        return kChunkAbort;
    }
    return kChunkGoOn;
}

// The window options kept across runs: pairs of bytes, a window kind and the first byte of its
// option word. Only the Setup window's view (list or icons) is taken back; other kinds and bits
// are left as the program starts them.
constexpr uint8_t kSetupViewBit = 0x04;
int32_t read_window_options(SurfaceFile* f, uint32_t size) {
    uint8_t pairs[64] = {};
    // An odd last byte has no partner and is dropped, and at most 32 pairs are looked at.
    const uint32_t n = std::min<uint32_t>(size, sizeof pairs) & ~1u;
    if (n == 0 || ReadSurfaceFile(f, int32_t(n), pairs)) return kChunkGoOn;
    for (uint32_t i = 0; i < n; i += 2) {
        if (pairs[i] != kDeviceListWindow) continue;
        if (SurfaceWindowTemplate* t =
                SurfaceWindowTemplateOf(uint16_t(kSurfaceWindowFlag + kDeviceListWindow)))
            t->options[0] = uint8_t((t->options[0] & ~kSetupViewBit) | (pairs[i + 1] & kSetupViewBit));
    }
    return kChunkGoOn;
}
void write_window_options(SurfaceFile* f) {
    const SurfaceWindowTemplate* t =
        SurfaceWindowTemplateOf(uint16_t(kSurfaceWindowFlag + kDeviceListWindow));
    if (!t) return;
    const uint8_t pairs[2] = {uint8_t(kDeviceListWindow), uint8_t(t->options[0] & kSetupViewBit)};
    // A negative length means that many bytes from plain memory. Zero or a positive number goes
    // with a handle and is the offset at which its data starts.
    WriteSurfaceChunk(f, pairs, kWopt, -int32_t(sizeof pairs));
}

// Sends each chunk to its reader, with the ReadState passed through `argument`. Unknown codes are
// passed over, so a file with additional chunk types can still be read.
int32_t prefs_chunk(SurfaceFile* f, uint32_t code, uint32_t size, intptr_t argument) {
    ReadState& rs = *reinterpret_cast<ReadState*>(argument);
    switch (code) {
    case kGs:
        return read_global(f, size, rs);
    case kCsgr:
        return read_row(f, rs);
    case kModu:
        return read_module(f, size);
    case kDev:
        return read_device(f, rs);
    case kCicn:
        return read_icon(f, size, rs);
    case kItnm:
    case kItem:
        return read_item(f, code, size, rs);
    case kModl:
        return read_model(f, size, rs);
    case kType:
        return read_type(f, size, rs);
    case kPort:
        return read_ports(f, size, rs);
    case kFadr:
        return read_assignment(f, size);
    case kWopt:
        return read_window_options(f, size);
    default:
        return kChunkGoOn;
    }
}

bool prefs_file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
// Exchanges the file only for the time of the read. Afterwards the normal name is back, so the
// next save goes there and not into the file just read.
void read_from(const app::FileSpec& spec) {
    const app::FileSpec normal = P().spec;
    P().spec = spec;
    ReadSurfacePreferences();
    P().spec = normal;
}

// ---- Writing.
bool level_selects(uint8_t level, uint16_t flags) {
    if (level >= 4) return true;
    if (level >= 3 && (flags & 0x200)) return true;
    if (level >= 2 && (flags & 0x282) == 0x82) return true;
    return level >= 1 && (flags & 0x282) == 0x80;
}

// The name the element's data holds at its type's name field, cut at its first zero and at the data.
std::string data_name(Handle d, int k) {
    Handle data = ElementDataHandle(d, k);
    const SurfaceElementType* t = SurfaceElementTypeAt(DeviceModInfo(d), ElementAt(d, k)[3]);
    if (!data || !t || t->name_offset < 0) return {};
    const uint32_t size = app::HandleGetSize(data), at = uint32_t(t->name_offset);
    if (at >= size) return {};
    // The element's data can be shorter than its type's name field, so the length is limited to
    // the bytes present. strnlen then stops at a zero but does not need one.
    const uint32_t n = std::min<uint32_t>(t->name_length, size - at);
    const char* p = reinterpret_cast<const char*>(data->data + at);
    return std::string(p, strnlen(p, n));
}

// Writes one chunk in two steps: the head opens it under its code, and the body follows with code
// 0 as its continuation. The body comes from the handle if there is one, otherwise from `data` and
// `length`.
int32_t write_item(SurfaceFile* f, uint32_t code, int k, uint16_t format, const void* data, int32_t length,
                   Handle handle) {
    uint8_t head[kItemHead];
    platform::put_le16(head, uint16_t(k));
    platform::put_le16(head + 2, format);
    if (WriteSurfaceChunk(f, head, code, -int32_t(kItemHead))) return f->error;
    return handle ? WriteSurfaceChunk(f, handle, 0, 0) : WriteSurfaceChunk(f, data, 0, -length);
}

void write_elements(SurfaceFile* f, Handle d) {
    if (!HasElements(d)) return;
    SurfaceModInfo* mi = ReloadSurfaceModuleForType(d->data[devhdr::kType]);
    L().current = d;
    if (!mi) return;
    Handle extras = static_cast<Handle>(SurfaceObjectOf(Get32(d, devhdr::kExtras)));
    const uint8_t level = P().global[gprefs::kSaveLevel];
    // At level 0 no data is selected, so a device without extras writes no element chunks at all.
    if (level == 0 && !extras) return;
    const uint16_t format = mi->module_version;
    if (extras && !names_off()) {
        const uint32_t n = app::HandleGetSize(extras) / kExtraRecordBytes;
        // Names held in the extras are written first. An extra without a name has an id that leads
        // to no handle and is left out.
        for (uint32_t i = 0; i < n && !f->error; ++i) {
            const uint8_t* x = extras->data + i * kExtraRecordBytes;
            Handle name = static_cast<Handle>(SurfaceObjectOf(extra_name_id(x)));
            if (name) write_item(f, kItnm, platform::le16s(x), format, nullptr, 0, name);
        }
    }
    for (int k = 0; k < ElementCount(d) && !f->error; ++k) {
        Handle data = ElementDataHandle(d, k);
        if (!data) continue;
        const uint16_t flags = platform::le16(ElementAt(d, k));
        if (level_selects(level, flags)) {
            write_item(f, kItem, k, format, nullptr, 0, data);
        } else if (!(flags & kElemReadOnly) && !FindSurfaceElementExtra(k) && !names_off()) {
            const std::string name = data_name(d, k);
            if (!name.empty()) write_item(f, kItnm, k, format, name.data(), int32_t(name.size()), nullptr);
        }
    }
}

void write_device(SurfaceFile* f, Handle d) {
    uint8_t body[kDevChunkBytes];
    // Works on a copy, because the live header still needs the ids that are cleared for the file.
    std::memcpy(body, d->data + 8, kDevChunkBytes);
    // Run-time ids mean nothing to the next run.
    for (int at : {devhdr::kExtras, devhdr::kModule, 112, devhdr::kBlock})
        platform::put_le32(body + at - 8, 0);
    WriteSurfaceChunk(f, body, kDev, -int32_t(kDevChunkBytes));
    auto* block = static_cast<uint8_t*>(SurfaceObjectOf(Get32(d, devhdr::kBlock)));
    if (block) {
        const uint32_t size = app::MemBlockSize(block);
        if (size >= kCicnHead) {
            // The block's first word is an id of this run, so the file gets 0 there. It is put
            // back right after the write, because the running program goes on using the block.
            const uint32_t first = platform::le32(block);
            platform::put_le32(block, 0);
            WriteSurfaceChunk(f, block, kCicn, -int32_t(size));
            platform::put_le32(block, first);
        }
    }
    write_elements(f, d);
}

void write_module_records(SurfaceFile* f) {
    for (int type = 1; type <= 254 && !f->error; ++type) {
        SurfaceModule* m = SurfaceModuleForType(type);
        if (!m) continue;
        // Each record carries its own number in byte 4, so the descending order does no harm when
        // they are read back.
        for (int32_t k = HandleArrayCount(m->offered) - 1; k >= 0; --k) {
            Handle h = HandleArrayEntry(m->offered, k);
            // Records with bit 0x08 in their first byte are not saved. The size must exceed 2
            // because the writing starts behind the first two bytes.
            if (h && app::HandleGetSize(h) > 2 && !(h->data[0] & 0x08)) WriteSurfaceChunk(f, h, kModl, 2);
        }
        for (int32_t k = 0; k < HandleArrayCount(m->model_names); ++k)
            if (Handle h = HandleArrayEntry(m->model_names, k)) WriteSurfaceChunk(f, h, kType, 0);
    }
}

void write_assignments(SurfaceFile* f) {
    for (int32_t i = 0; i < AssignmentListCount() && !f->error; ++i) {
        Handle h = AssignmentAt(i);
        if (!h || app::HandleGetSize(h) < kAssignmentHeadBytes) continue;
        uint8_t* r = h->data;
        const uint32_t id = AsgDevice(r);
        Handle d = AssignmentDevice(r);
        const uint16_t index = d ? SurfaceDeviceIndex(d) : 0xFFFF;
        // The device as its place in the list, sign-extended from 16 bits, marked by the top byte.
        SetAsgDevice(r, index == 0xFFFF ? 0xFFFFFFFFu : (uint32_t(int32_t(int16_t(index))) | 0xFF000000u));
        WriteSurfaceChunk(f, h, kFadr, 0);
        // Undoes the change made for the file, since the live record must keep the device's id.
        // The device at place 3 is written as 0xFF000003, and a missing one as 0xFFFFFFFF.
        SetAsgDevice(r, id);
    }
}

// The order of the chunks is part of the format: the global block resets the row count, module
// names must precede the devices that use them, and items directly follow their device.
int32_t prefs_writer(SurfaceFile* f, intptr_t) {
    // The settings may have changed during the run, so the block is brought up to date before it
    // is written.
    layer_to_global();
    p16(gprefs::kVersion, kSurfacePrefsVersion);
    WriteSurfaceChunk(f, P().global, kGs, -int32_t(kGlobalPrefsBytes));
    for (int row = 0; row < kSurfaceGroups; ++row) {
        uint8_t bytes[kRowBytes];
        // A group without Track Lock takes the selected track again at the next start: its track
        // and split lower track are not kept.
        const bool locked = setting_cell(row, 36).load(std::memory_order_relaxed) != 0;
        for (int s = 0; s < kGroupSettings; ++s) {
            // With setting 36 at 0, settings 34 and 35 are written as 0; the cells themselves keep
            // their values for the rest of this run.
            const bool follows = !locked && (s == 34 || s == 35);
            platform::put_le32(bytes + 4 * s,
                               follows ? 0u : uint32_t(setting_cell(row, s).load(std::memory_order_relaxed)));
        }
        WriteSurfaceChunk(f, bytes, kCsgr, -int32_t(kRowBytes));
    }
    // The added 1 takes the closing zero of the name into the chunk.
    for (SurfaceModule* m = SurfaceModuleList(); m; m = m->next)
        WriteSurfaceChunk(f, m->name_block.c_str(), kModu, -int32_t(m->name_block.size() + 1));
    Handle previous = L().current;
    for (Handle d = L().list_head; d && !f->error; d = NextSurfaceDevice(d)) {
        const uint8_t lock = app::HandleGetState(d);
        app::HandleLock(d);
        L().current = d;
        write_device(f, d);
        app::HandleSetState(d, lock);
    }
    L().current = previous;
    write_module_records(f);
    for (int k = 0; k < 2; ++k) {
        // The kept block may still be the one read at the start. It is dropped so that the next
        // call builds it from the ports present now.
        FreeSurfacePortNames(k);
        Handle names = SurfacePortNamesBlock(k);
        WriteSurfaceChunk(f, names, kPort, 0);
    }
    write_assignments(f);
    write_window_options(f);
    return f->error ? 0 : 1;
}

std::string default_output_name(int i) {
    const auto& outs = midi::Ports().outputs;
    return i >= 0 && size_t(i) < outs.size() ? std::string(outs[size_t(i)].caps.name) : std::string();
}
std::string default_input_name(int i) {
    const auto& ins = midi::Ports().inputs;
    return i >= 0 && size_t(i) < ins.size() ? std::string(ins[size_t(i)].caps.name) : std::string();
}
int default_outputs() {
    return int(midi::Ports().outputs.size());
}
int default_inputs() {
    return int(midi::Ports().inputs.size());
}
} // namespace

uint8_t* SurfaceGlobalPrefs() {
    return P().global;
}
app::FileSpec& SurfacePrefsSpec() {
    return P().spec;
}
bool& SurfacePrefsKnown() {
    return P().known;
}
bool& SurfacePrefsComplete() {
    return P().complete;
}
bool SurfacePreferencesLoaded() {
    return P().loaded;
}

// Answers the language's subfolder with a trailing slash if it exists as a directory, otherwise
// the module folder itself, so a file name can be appended to the result.
std::string SurfaceLanguageFolder() {
    const std::string modules = SurfaceModuleFolder();
    struct stat st;
    const std::string language = modules + kLanguageFolder;
    return ::stat(language.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? language + "/" : modules;
}

// A null pointer selects the default built on the MIDI port lists. Name blocks already built are
// not renewed by this; FreeSurfacePortNames makes the next request use the new source.
void SetSurfacePortNameSource(std::string (*output)(int), std::string (*input)(int), int (*outputs)(),
                              int (*inputs)()) {
    P().output_name = output;
    P().input_name = input;
    P().outputs = outputs;
    P().inputs = inputs;
}

// The block stays owned by this state, so callers must not free it. It is built once and kept, and
// a change of ports shows only after FreeSurfacePortNames.
Handle SurfacePortNamesBlock(int k) {
    if (k < 0 || k > 1) return nullptr;
    PrefsState& p = P();
    if (p.port_names[k]) return p.port_names[k];
    auto name = k == 0 ? (p.output_name ? p.output_name : &default_output_name)
                       : (p.input_name ? p.input_name : &default_input_name);
    const int count =
        k == 0 ? (p.outputs ? p.outputs : &default_outputs)() : (p.inputs ? p.inputs : &default_inputs)();
    const int first = k == 0 ? 0 : 1; // the inputs are headed by the name for any port
    // Each name takes 32 bytes, and inputs get one entry more in front: two inputs make 96 bytes.
    // The cleared memory supplies the closing zero, as at most 31 characters are copied per name.
    Handle h = SurfaceNewHandleClear(uint32_t(kPortNameBytes * (count + first)));
    if (!h) return nullptr;
    if (k == 1) std::strcpy(reinterpret_cast<char*>(h->data), "any"); // Jx
    for (int i = 0; i < count; ++i)
        std::strncpy(reinterpret_cast<char*>(h->data + kPortNameBytes * (i + first)), name(i).c_str(),
                     kPortNameBytes - 1);
    p.port_names[k] = h;
    return h;
}

void FreeSurfacePortNames(int k) {
    if (k < 0 || k > 1) return;
    free_handle(P().port_names[k]);
    P().port_names[k] = nullptr;
}

std::string SurfacePrefsFolder() {
    return platform::WindowsDirectory() + kSettingsFolder;
}

// Sets only the fields named here and leaves the rest of the block alone; those still 0 are filled
// at the end. The live settings change only with ApplySurfaceGlobalPrefs.
void ApplySurfaceDefaults() {
    uint8_t* g = P().global;
    p16(8, 30);
    p16(10, 2);
    p16(12, 1);
    g[gprefs::kFlags] = 0x84;
    g[15] = 250;
    g[gprefs::kLayout] = 1;
    g[gprefs::kSaveLevel] = 3;
    const uint16_t pairs[8] = {80, 66, 2, 4, 10, 4, 3, 3};
    for (int i = 0; i < 8; ++i)
        p16(160 + 2 * i, pairs[i]);
    g[316] = 8;
    g[gprefs::kQuitFlags] = 0x40; // the question before saving starts off
    p16(320, 15);
    p16(322, 2);
    g[325] = 4;
    // The rebuild function is optional and is called only when one has been set.
    if (SurfaceKeyCommandTablesRebuild()) SurfaceKeyCommandTablesRebuild()();
    g[6425] = 2;
    apply_global_defaults();
}

void (*&SurfaceKeyCommandTablesRebuild())() {
    static void (*rebuild)() = nullptr;
    return rebuild;
}

void ApplySurfaceGlobalPrefs() {
    global_to_layer();
}

void LoadSurfacePreferences() {
    PrefsState& p = P();
    p.loaded = true;
    const std::string folder = SurfacePrefsFolder();
    // The normal name is fixed before looking for a file, so saving goes there even if the
    // settings come from the other file or from none.
    app::FileSpecMake(0, 0, folder, kPrefsName, p.spec);
    if (prefs_file_exists(p.spec.path())) {
        ReadSurfacePreferences();
        return;
    }
    app::FileSpec librarian;
    app::FileSpecMake(0, 0, folder, kLibrarianPrefsName, librarian);
    if (prefs_file_exists(librarian.path())) {
        read_from(librarian);
        return;
    }
    if (prefs_file_exists(p.spec.path()))
        ReadSurfacePreferences();
    else
        p.known = true;
}

void ReadSurfacePreferences() {
    PrefsState& p = P();
    Handle previous = L().current;
    // Set before the read because read_item can clear it on the way; afterwards a failed result
    // can only clear it too, never set it again.
    p.complete = true;
    ReadState rs;
    SurfaceFile f;
    f.spec = p.spec;
    const int32_t r =
        ReadSurfaceChunkFile(&f, kSscf, &prefs_chunk, "Preferences", reinterpret_cast<intptr_t>(&rs));
    if (r != 1) p.complete = false;
    // Runs after the last chunk, when all devices and assignments of the file are in their lists.
    RebuildAssignmentIndexes(1);
    L().current = previous;
    if (!p.complete) ShowSurfaceAlert(kAlertIncomplete);
    // Set even after an incomplete read. The protection of the file then lies in the warning and
    // in the other question that CloseSurfacePreferences asks.
    p.known = true;
}

void WriteSurfacePreferences() {
    PrefsState& p = P();
    if (!p.known) return;
    // With no file chosen yet, the normal folder and name are used, and the folder is created if
    // needed.
    if (p.spec.name.empty()) app::FileSpecMake(0, 0, SurfacePrefsFolder(), kPrefsName, p.spec);
    platform::MakeDirectories(p.spec.folder);
    SurfaceFile f;
    f.spec = p.spec;
    WriteSurfaceChunkFile(&f, kSscf, &prefs_writer, "Preferences", 0);
}

// Answers 0 if the user cancels or a module refuses, and up to that point nothing has been saved
// or deleted. Without `ask`, known preferences are saved without a question.
int32_t CloseSurfacePreferences(int32_t ask) {
    PrefsState& p = P();
    bool save = p.known;
    if (ask && p.known) {
        const std::string name = p.spec.name;
        app::SetAlertParams(name.c_str());
        int answer = 3;
        // An incomplete read always brings the question, whatever the quit flags say. For a
        // complete one, bit 0x02 decides; without it the answer stays 3 and the file is saved.
        if (!p.complete)
            answer = app::ShowAlert(1, kAlertAskSaveIncomplete);
        else if (p.global[gprefs::kQuitFlags] & 0x02)
            answer = app::ShowAlert(3, kAlertAskSave);
        if (answer == kCancel) return 0;
        save = answer != kDontSave;
    }
    for (SurfaceModule* m = SurfaceModuleList(); m; m = m->next)
        if (NotifySurfaceModuleRelease(m, 1) == 0) return 0;
    // Saving must come before the clearing below, as the writer goes through the live assignments
    // and devices.
    if (save) WriteSurfacePreferences();
    ClearAssignments();
    // Takes the head again in each pass, since the deleted device cannot lead to the next one. The
    // loop ends only because DeleteSurfaceDevice removes the device from the list.
    while (L().list_head)
        DeleteSurfaceDevice(L().list_head);
    return 1;
}

int32_t ShutdownSurfaceLayer(int32_t ask) {
    const int32_t r = CloseSurfacePreferences(ask);
    UnloadAllSurfaceModules();
    return r;
}

void detail::ResetPrefsFileState() {
    // The name blocks are freed first, because assigning a fresh state would only drop the
    // pointers to them. The four port sources are carried over the reset.
    FreeSurfacePortNames(0);
    FreeSurfacePortNames(1);
    PrefsState& p = P();
    auto out = p.output_name;
    auto in = p.input_name;
    auto outs = p.outputs;
    auto ins = p.inputs;
    p = PrefsState{};
    SetSurfacePortNameSource(out, in, outs, ins);
}

} // namespace mizar::hardware::surface
