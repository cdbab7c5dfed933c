/*
 * Connects the program to a SoundFont library loaded at run time and wraps its function table in
 * calls that name, load, clear, save and restore banks. One shared Link holds the module, the
 * table and a status that is tested before the table is used. Devices are addressed by index, and
 * a second group of functions takes a device name, turns it into an index through a cached list
 * and passes on to the first group. Texts come back through caller buffers, and results are mostly
 * codes that SoundFontErrorText turns into words.
 */
#include "app/platform/soundfont_link.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "platform/core/paths.h"
#include "platform/modules/modules.h"
#include "platform/vendor/sfman32/sfman32.h"

namespace mizar::app {

namespace {

using sfman::Buffer;
using sfman::FunctionTable;
using sfman::Location;

// These codes double as indices into kErrorTexts, so both must keep the same order; 11 has a text
// there but no constant in this list.
constexpr int32_t kOk = 0, kNoLibrary = 1, kBadTable = 2, kBadIndex = 3, kBadData = 4, kOpenFailed = 5,
                  kBankTaken = 6, kBankZero = 7, kPresetRefused = 8, kUnexpected = 9, kNoMemory = 10,
                  kParentBank = 12;
constexpr int kPathBytes = 260, kNameSlot = 64;
// A saved state is a 212-byte header followed by 272-byte records. The path field starts at 12 and
// takes kPathBytes, so 12 + 260 fills the record exactly.
constexpr uint32_t kStateMark = 991999, kHeaderSize = 212, kRecordSize = 272, kRecordPath = 12;
constexpr uint32_t kHeaderName = 24, kHeaderNameBytes = 62;

const char* const kErrorTexts[] = {"No error",
                                   "SoundFont Master DLL not found",
                                   "SoundFont Master DLL invalid FunctionTable",
                                   "Invalid index",
                                   "Invalid Data Format",
                                   "Can't open SoundFont Device",
                                   "Can't load bank to this position",
                                   "Access to bank 0 is denied !",
                                   "Can't load preset to this position",
                                   "Unexpected SoundFont Error",
                                   "Not enough SoundFont memory",
                                   "Invalid SoundFont Device",
                                   "Can't access bank. Please clear parent bank first."};

// The link to the library: made before the entry routine runs and closed at exit.
struct Link {
    platform::ModuleHandle module = nullptr;
    sfman::EntryFunction* entry = nullptr;
    FunctionTable* table = nullptr;
    int32_t status = kNoLibrary;

    Link() { open(); }
    ~Link() { close(); }
    // Each stage leaves its own status: no module gives kNoLibrary, a missing or failing entry
    // kBadTable, a device that will not open kOpenFailed. A library that reports no devices still
    // ends as kOk.
    void open() {
        module = nullptr, entry = nullptr, table = nullptr;
        // Only the program's own copy: nothing from the current folder or a search path.
        const std::string path = platform::ProgramDirectory() + platform::MapModuleName(sfman::kLibraryName);
        module = platform::LoadModule(path);
        if (!module) {
            status = kNoLibrary;
            return;
        }
        entry = static_cast<sfman::EntryFunction*>(platform::FindSymbol(module, sfman::kExportName));
        // The exported symbol is a variable holding the routine's address, hence the test of both
        // the pointer and what it points at.
        if (!entry || !*entry || (*entry)(sfman::kVersion, &table) != 0 || !table) {
            table = nullptr;
            status = kBadTable;
            return;
        }
        status = kOk;
        for (uint16_t d = 0; d < count(); ++d)
            if (!table->open || table->open(d) != 0) {
                status = kOpenFailed;
                break;
            }
    }
    void close() {
        // The loop needs no device count: it stops at the first index that the library refuses to
        // close.
        if (status == kOk && table && table->close)
            for (uint16_t d = 0; d < 0xFFFF && table->close(d) == 0; ++d) {
            }
        if (module) platform::FreeModule(module);
        module = nullptr, entry = nullptr, table = nullptr;
        status = kNoLibrary;
    }
    uint16_t count() const {
        uint32_t n = 0;
        if (!table || !table->device_count || table->device_count(&n) != 0) return 0;
        return uint16_t(n);
    }
};

Link& link() {
    // A function-local static is built on first use, so code that runs earlier in the static
    // initialisation still finds a made link.
    static Link l;
    return l;
}
// The link is made during the static initialisation, before the entry routine.
[[maybe_unused]] const bool g_link_made = (link(), true);

struct DeviceList {
    char names[kSoundFontDevices][kNameSlot] = {};
    uint16_t count = 0;
};
DeviceList& devices() {
    static DeviceList d;
    return d;
}

struct State {
    std::string folder; // where the ".SF2" chooser opens
    SoundFontFileAsker asker = nullptr;
};
State& state() {
    static State s;
    return s;
}

void fill_list() {
    DeviceList& d = devices();
    // An empty list is not remembered: with a count of 0 the library is asked again on the next
    // call.
    if (d.count != 0) return;
    d.count = std::min<uint16_t>(SoundFontDeviceCount(), kSoundFontDevices);
    for (uint16_t i = 0; i < d.count; ++i)
        SoundFontManagerDeviceName(i, d.names[i], kNameSlot);
}

// Clears the caller's buffer and copies at most size - 1 characters.
void put(char* buffer, int16_t size, const char* text) {
    if (!buffer || size <= 0) return;
    std::memset(buffer, 0, size_t(size));
    std::strncpy(buffer, text, size_t(size - 1));
}

bool ready(uint16_t device) {
    return link().status == kOk && link().table && device < link().count();
}

// Which bank holds the position: the bank itself, another (its parent) or sfman::kFree; false
// when the library refuses.
bool holder_of(uint16_t device, uint16_t bank, uint16_t* holder) {
    FunctionTable* t = link().table;
    // where goes in with the bank asked about and comes back with the holder, as the library
    // writes its answer into it.
    Location where{bank, 0};
    if (!t->bank_position || t->bank_position(device, &where) != 0) return false;
    *holder = where.bank;
    return true;
}

// Shared by the bank name, bank file and preset name calls; entry selects which function of the
// table is run. The library fills a local text first, so a refused call leaves the caller's buffer
// untouched.
int32_t text_entry(int32_t (*FunctionTable::*entry)(uint16_t, Location*, Buffer*), uint16_t device,
                   Location where, char* buffer, int16_t size) {
    char text[kPathBytes] = {};
    // The library is told at most kPathBytes, the length of text, even if the caller's buffer is
    // larger: a size of 1000 becomes 260, and 64 stays 64.
    Buffer b{uint32_t(std::clamp<int>(size, 0, kPathBytes)), text, 1, 0};
    auto f = link().table->*entry;
    if (!f || b.size == 0 || f(device, &where, &b) != 0) return kUnexpected;
    text[kPathBytes - 1] = 0;
    put(buffer, size, text);
    return kOk;
}

} // namespace

int32_t SoundFontLinkStatus() {
    return link().status;
}

uint16_t SoundFontDeviceCount() {
    return link().status == kOk ? link().count() : 0;
}

int32_t SoundFontManagerDeviceName(uint16_t device, char* buffer, int16_t size) {
    if (buffer && size > 0) std::memset(buffer, 0, size_t(size));
    if (link().status != kOk) return link().status;
    if (device >= link().count()) return kBadIndex;
    uint8_t record[sfman::kDescriptionSize] = {};
    platform::put_le16(record, sfman::kDescriptionSize);
    FunctionTable* t = link().table;
    if (!t->device_description || t->device_description(device, record) != 0) return kUnexpected;
    // The name is copied within the record and ends at its end at the latest.
    record[sfman::kDescriptionSize - 1] = 0;
    put(buffer, size, reinterpret_cast<const char*>(record + sfman::kDescriptionName));
    return kOk;
}

int32_t SoundFontBankName(uint16_t device, uint16_t bank, char* buffer, int16_t size) {
    // Cleared before any check, so an error or a free bank leaves an empty string.
    put(buffer, size, "");
    if (link().status != kOk) return link().status;
    if (!ready(device)) return kBadIndex;
    if (bank == 0) return kOk;
    uint16_t holder = 0;
    if (!holder_of(device, bank, &holder) || holder == sfman::kFree) return kOk;
    // The position belongs to a parent bank: parent 5 gives "Used by bank 005".
    if (holder != bank) {
        char text[32];
        std::snprintf(text, sizeof text, "Used by bank %03d", int(holder));
        put(buffer, size, text);
        return kOk;
    }
    return text_entry(&FunctionTable::bank_name, device, {bank, 0}, buffer, size);
}

int32_t SoundFontBankFilePath(uint16_t device, uint16_t bank, char* buffer, int16_t size) {
    put(buffer, size, "");
    if (link().status != kOk) return link().status;
    if (!ready(device)) return kBadIndex;
    if (bank == 0) return kOk;
    uint16_t holder = 0;
    // A position held by a parent is not handled apart here, so a caller that wants parents only
    // must compare the holder itself, as SoundFontSaveState does.
    if (!holder_of(device, bank, &holder) || holder == sfman::kFree) return kOk;
    return text_entry(&FunctionTable::bank_file, device, {bank, 0}, buffer, size);
}

int32_t SoundFontPresetName(uint16_t device, uint16_t bank, uint16_t preset, char* buffer, int16_t size) {
    put(buffer, size, "");
    if (link().status != kOk) return link().status;
    if (!ready(device)) return kBadIndex;
    if (bank != 0) {
        uint16_t holder = 0;
        if (!holder_of(device, bank, &holder) || holder == sfman::kFree) return kOk;
    }
    // The result is dropped: a preset whose name cannot be read is kOk with an empty buffer.
    text_entry(&FunctionTable::preset_name, device, {bank, preset}, buffer, size);
    return kOk;
}

// A null path clears the bank, any other loads a file into it. Loading needs a free position, so a
// bank in use must be cleared first.
int32_t SoundFontSetBank(uint16_t device, uint16_t bank, const char* path) {
    if (link().status != kOk) return link().status;
    if (!ready(device)) return kBadIndex;
    if (bank == 0) return kBankZero;
    FunctionTable* t = link().table;
    uint16_t holder = 0;
    if (!path) {
        // Clearing is repeated until the library reports the position free, with kBanks rounds as
        // the limit so that a position which never becomes free cannot hang the program.
        for (int guard = 0; guard < sfman::kBanks; ++guard) {
            if (!holder_of(device, bank, &holder)) return kBankTaken;
            if (holder == sfman::kFree) return kOk;
            if (holder != bank) return kParentBank;
            Location where{bank, 0};
            if (!t->clear_bank || t->clear_bank(device, &where) != 0) return kBankTaken;
        }
        return kBankTaken;
    }
    if (!holder_of(device, bank, &holder)) return kBankTaken;
    if (holder == bank) return kBankTaken;
    if (holder != sfman::kFree) return kParentBank;
    Location where{bank, 0};
    // The library gets a private copy of the path, cut to 259 characters; b.size counts the
    // characters without the terminator.
    std::string copy(path, strnlen(path, kPathBytes - 1));
    Buffer b{uint32_t(copy.size()), copy.data(), 1, 0};
    if (!t->load_bank) return kBankTaken;
    const int32_t r = t->load_bank(device, &where, &b);
    if (r == 0) return kOk;
    return r == sfman::kNoRoom ? kNoMemory : kBankTaken;
}

// With a null buffer nothing is written and the return value is the size needed, so a caller can
// ask first and allocate. With no banks loaded that is 212; with two it is 212 + 2 * 272 = 756. If
// the device name cannot be read, the result is 0.
int32_t SoundFontSaveState(uint16_t device, uint8_t* buffer, int32_t capacity) {
    char name[kHeaderNameBytes] = {};
    if (SoundFontManagerDeviceName(device, name, int16_t(sizeof name)) != kOk) return 0;
    FunctionTable* t = link().table;
    char mode_text[64] = {};
    Buffer mode{sizeof mode_text, mode_text, 0, 0};
    const uint16_t current = t->current_mode && t->current_mode(device, &mode) == 0 ? mode.answer : 0;
    uint32_t written = kHeaderSize, records = 0;
    for (uint16_t bank = 1; bank < sfman::kBanks; ++bank) {
        char path[kPathBytes];
        if (SoundFontBankFilePath(device, bank, path, kPathBytes) != kOk || !path[0]) continue;
        // Parents only: a position held by another bank comes back with its parent.
        uint16_t holder = 0;
        if (!holder_of(device, bank, &holder) || holder != bank) continue;
        if (buffer) {
            // A record that does not fit is left out of the size and the count alike, so the
            // header still describes just the records present.
            if (capacity < 0 || uint64_t(written) + kRecordSize > uint64_t(capacity)) continue;
            uint8_t* r = buffer + written;
            std::memset(r, 0, kRecordSize);
            platform::put_le32(r, kRecordSize);
            platform::put_le16(r + 4, bank);
            // 0xFFFF as the preset marks a whole-bank record, which SoundFontRestoreState tests
            // for.
            platform::put_le16(r + 6, 0xFFFF);
            platform::put_le16(r + 8, 0xFFFF);
            std::memcpy(r + kRecordPath, path, strnlen(path, kPathBytes - 1));
        }
        written += kRecordSize;
        ++records;
    }
    if (buffer && capacity >= int32_t(kHeaderSize)) {
        std::memset(buffer, 0, kHeaderSize);
        platform::put_le32(buffer, kHeaderSize);
        platform::put_le32(buffer + 4, kStateMark);
        platform::put_le16(buffer + 8, current);
        platform::put_le32(buffer + 12, records);
        platform::put_le32(buffer + 16, kHeaderSize);
        std::memcpy(buffer + kHeaderName, name, strnlen(name, kHeaderNameBytes - 1));
    }
    return int32_t(written);
}

int32_t SoundFontRestoreState(uint16_t device, const uint8_t* data, int32_t size) {
    if (link().status != kOk) return link().status;
    if (!ready(device)) return kBadIndex;
    if (!data || size < int32_t(kHeaderSize)) return kBadData;
    const uint32_t header = platform::le32(data);
    if (platform::le32(data + 4) != kStateMark || header < kHeaderSize || header > uint32_t(size))
        return kBadData;
    // Every record is checked before the device changes: a damaged block leaves its banks alone.
    const uint32_t count = platform::le32(data + 12);
    // 64-bit offsets keep at + n from wrapping when a record gives a length near the 32-bit limit.
    const uint64_t first = platform::le32(data + 16);
    if (first < header || first > uint64_t(size)) return kBadData;
    {
        uint64_t at = first;
        for (uint32_t i = 0; i < count; ++i) {
            if (at + 4 > uint64_t(size)) return kBadData;
            const uint32_t n = platform::le32(data + at);
            // With at least kRecordSize bytes, the later read of 259 path bytes at offset 12 stays
            // inside the record; longer records are stepped over by their own length.
            if (n < kRecordSize || at + n > uint64_t(size)) return kBadData;
            at += n;
        }
    }
    FunctionTable* t = link().table;
    // The saved mode, when the device lists it.
    char modes[512] = {};
    Buffer list{sizeof modes, modes, 0, 0};
    const uint16_t mode = platform::le16(data + 8);
    if (t->mode_list && t->mode_list(device, &list) == 0) {
        int modes_listed = 0;
        // The list is a run of zero-terminated names ended by an empty one: for "A" and "BC", at
        // moves from 0 to 2 to 5.
        for (size_t at = 0; at < sizeof modes && modes[at]; at += strnlen(modes + at, sizeof modes - at) + 1)
            ++modes_listed;
        if (mode < modes_listed && t->select_mode) t->select_mode(device, mode);
    }
    // SoundFontSetBank loads only into a free position, so the banks are emptied first. Results
    // are ignored here; a position still in use makes its own load fail below.
    for (uint16_t bank = 1; bank < sfman::kBanks; ++bank)
        SoundFontSetBank(device, bank, nullptr);
    uint64_t at = first;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = data + at;
        const uint32_t n = platform::le32(r);
        // The stored name need not end within its field: it is cut to the field.
        char path[kPathBytes];
        std::memcpy(path, r + kRecordPath, kPathBytes - 1);
        path[kPathBytes - 1] = 0;
        const uint16_t bank = platform::le16(r + 4), preset = platform::le16(r + 6);
        int32_t result;
        if (preset == 0xFFFF) {
            result = SoundFontSetBank(device, bank, path);
        } else {
            Location from{0, platform::le16(r + 8)}, to{bank, preset};
            std::string copy(path);
            Buffer b{uint32_t(copy.size()), copy.data(), 1, 0};
            result = t->load_preset && t->load_preset(device, &from, &to, &b) == 0 ? kOk : kPresetRefused;
        }
        // The first failure ends the restore; banks loaded by earlier records stay loaded.
        if (result != kOk) return result;
        at += n;
    }
    return kOk;
}

const char* SoundFontErrorText(int32_t code) {
    return code >= 0 && code < int32_t(std::size(kErrorTexts)) ? kErrorTexts[code] : nullptr;
}

int32_t IsSoundFontDevice(const char* name) {
    return SoundFontDeviceIndex(name) != kNoSoundFontDevice;
}

uint16_t SoundFontDeviceIndex(const char* name) {
    fill_list();
    if (!name) return kNoSoundFontDevice;
    const DeviceList& d = devices();
    for (uint16_t i = 0; i < d.count; ++i)
        if (d.names[i][0] && std::strcmp(d.names[i], name) == 0) return i;
    return kNoSoundFontDevice;
}

int32_t SoundFontBankNameOf(const char* device, uint16_t bank, char* buffer, int16_t size) {
    const uint16_t i = SoundFontDeviceIndex(device);
    return i == kNoSoundFontDevice ? kSoundFontInvalidDevice : SoundFontBankName(i, bank, buffer, size);
}

int32_t SoundFontPresetNameOf(const char* device, uint16_t bank, uint16_t preset, char* buffer,
                              int16_t size) {
    const uint16_t i = SoundFontDeviceIndex(device);
    return i == kNoSoundFontDevice ? kSoundFontInvalidDevice
                                   : SoundFontPresetName(i, bank, preset, buffer, size);
}

int32_t SoundFontSaveDeviceState(const char* device, uint8_t* buffer, int32_t capacity) {
    const uint16_t i = SoundFontDeviceIndex(device);
    return i == kNoSoundFontDevice ? kSoundFontInvalidDevice : SoundFontSaveState(i, buffer, capacity);
}

int32_t SoundFontRestoreDeviceState(const char* device, const uint8_t* data, int32_t size) {
    const uint16_t i = SoundFontDeviceIndex(device);
    return i == kNoSoundFontDevice ? kSoundFontInvalidDevice : SoundFontRestoreState(i, data, size);
}

int32_t SoundFontLoadOrClearBank(const char* device, uint16_t bank, int clear) {
    const uint16_t i = SoundFontDeviceIndex(device);
    if (i == kNoSoundFontDevice) return kSoundFontInvalidDevice;
    if (clear) return SoundFontSetBank(i, bank, nullptr);
    char chosen[kPathBytes] = {};
    // Without a chosen file the call still counts as kOk and leaves the bank as it was.
    if (!AskSoundFontFile(chosen)) return kOk;
    char previous[kPathBytes] = {};
    // The old path is read before clearing, while the bank still holds it. It is loaded again if
    // the new file is refused, and r still reports that refusal.
    SoundFontBankFilePath(i, bank, previous, kPathBytes);
    SoundFontSetBank(i, bank, nullptr);
    const int32_t r = SoundFontSetBank(i, bank, chosen);
    if (r != kOk && previous[0]) SoundFontSetBank(i, bank, previous);
    return r;
}

// Returns 1 with a path chosen, else 0 with path left untouched. path must have room for
// kPathBytes, all of which are cleared before the copy.
int32_t AskSoundFontFile(char* path) {
    State& s = state();
    if (!path || !s.asker) return 0;
    const std::string chosen =
        s.asker("Load SoundFont Bank", s.folder, "SoundFont Files (*.SF2) (*.sf2 *.SF2)");
    if (chosen.empty() || chosen.size() >= size_t(kPathBytes)) return 0;
    const size_t slash = chosen.find_last_of('/');
    if (slash != std::string::npos) s.folder = chosen.substr(0, slash + 1);
    std::memset(path, 0, kPathBytes);
    std::memcpy(path, chosen.data(), chosen.size());
    return 1;
}

void ShowSoundFontError(int32_t code) {
    if (code == kOk) return;
    fill_list();
    const char* text = SoundFontErrorText(code);
    const std::string alert = std::string("[1][") + (text ? text : "Unexpected SoundFont Error") + "][OK]";
    ShowAlert(1, alert.c_str());
}

void SetSoundFontFileAsker(SoundFontFileAsker asker) {
    state().asker = asker;
}

const std::string& SoundFontFolder() {
    return state().folder;
}

void SoundFontLinkReopen() {
    link().close();
    link().open();
    // Names read through the old link are dropped, so the next lookup by name fills the list anew.
    devices() = DeviceList{};
}

} // namespace mizar::app
