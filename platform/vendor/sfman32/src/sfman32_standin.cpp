// A stand-in for the SoundFont manager library. Its devices come from the settings file
// "sfman32.ini" in the program's Windows folder ($MIZAR_HOME, else the configuration folder),
// one "name=memory in bytes" line each; without devices the entry refuses, as a missing library.
// A bank load reads the file's preset headers; the presets of the file's further banks take the
// positions above the bank's own, held by it as their parent.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/vendor/sfman32/sf2_presets.h"
#include "platform/vendor/sfman32/sfman32.h"

using namespace mizar::sfman;

namespace {

constexpr int32_t kRefused = 1;
constexpr const char* kModes[] = {"General MIDI", "GS"};

// One bank position of a device. The holder is kFree, the position's own number when a file was
// loaded here, or the number of a lower position whose file reaches up to this one. The other
// fields are filled only in the position that was loaded; the ones it covers carry just the
// holder.
struct Bank {
    uint16_t holder = kFree;
    std::string path, name;
    std::vector<Sf2Preset> presets;
    // The lowest bank number found in the file. It lands on the loaded position, and the file's
    // other banks keep their distance from it.
    uint16_t lowest = 0;
    uint64_t bytes = 0;
};

// The used count is the sum of the file sizes of the loaded banks; load_bank keeps it from passing
// the memory size.
struct Device {
    std::string name;
    uint64_t memory = 0, used = 0;
    uint16_t mode = 0;
    Bank banks[kBanks];
};

// Rebuilt by each call of the entry function, which drops the loaded banks and ends the life of
// pointers obtained from device().
std::vector<Device> g_devices;

std::string settings_path() {
    if (const char* home = std::getenv("MIZAR_HOME"); home && *home)
        return std::string(home) + "/sfman32.ini";
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/mizar-obsidian/sfman32.ini";
    const char* h = std::getenv("HOME");
    return std::string(h ? h : ".") + "/.config/mizar-obsidian/sfman32.ini";
}

void read_settings() {
    g_devices.clear();
    std::ifstream in(settings_path());
    std::string line;
    while (std::getline(in, line) && g_devices.size() < 64) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == ';' || line[0] == '#' || eq == std::string::npos || eq == 0) continue;
        Device d;
        d.name = line.substr(0, eq);
        // Reads the leading digits only, so "8MB" means 8 bytes. Text without digits gives 0, and
        // a device of that size answers kNoRoom to a bank load.
        d.memory = std::strtoull(line.c_str() + eq + 1, nullptr, 10);
        g_devices.push_back(std::move(d));
    }
}

Device* device(uint16_t index) {
    return index < g_devices.size() ? &g_devices[index] : nullptr;
}
// Positions 1 to 127 can be loaded, named and cleared. Position 0 can only be asked about, and
// bank_position reports it as free.
bool valid_bank(uint16_t bank) {
    return bank > 0 && bank < kBanks;
}
// Copies a text into a caller's buffer: at most size - 1 characters and the terminator.
int32_t put_text(Buffer* b, const std::string& text) {
    if (!b || !b->data || b->size == 0) return kRefused;
    const size_t n = std::min<size_t>(text.size(), b->size - 1);
    std::memcpy(b->data, text.data(), n);
    b->data[n] = 0;
    return 0;
}
std::string path_of(const Buffer* b) {
    if (!b || !b->data) return {};
    // The text may fill the buffer without a terminator; the size then ends it.
    return std::string(b->data, strnlen(b->data, b->size));
}
std::string stem_of(const std::string& path) {
    // The folder part goes first, so a dot in a folder name cannot cut the text:
    // "/my.sf/Grand.v2.sf2" gives "Grand.v2".
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

int32_t device_count(uint32_t* count) {
    if (!count) return kRefused;
    *count = uint32_t(g_devices.size());
    return 0;
}
// Writes only the name, from byte 22 of the record, and leaves the other bytes as the caller had
// them. The name is cut to 102 - 22 - 1 = 79 characters so that the terminator still fits.
int32_t device_description(uint16_t index, uint8_t* record) {
    Device* d = device(index);
    if (!d || !record) return kRefused;
    char* name = reinterpret_cast<char*>(record + kDescriptionName);
    const size_t room = kDescriptionSize - kDescriptionName - 1;
    const size_t n = std::min(d->name.size(), room);
    std::memcpy(name, d->name.data(), n);
    name[n] = 0;
    return 0;
}
// Serves as both the open and the close entry. It only checks that the device exists; no open
// state is kept, and the other entries do not ask for one.
int32_t open_close(uint16_t index) {
    return device(index) ? 0 : kRefused;
}
// The bank field is both question and answer: the position goes in and its holder comes out, so a
// caller that still needs the position must keep a copy.
int32_t bank_position(uint16_t index, Location* where) {
    Device* d = device(index);
    if (!d || !where || where->bank >= kBanks) return kRefused;
    where->bank = d->banks[where->bank].holder;
    return 0;
}
int32_t mode_list(uint16_t index, Buffer* b) {
    if (!device(index) || !b || !b->data || b->size < 2) return kRefused;
    size_t at = 0;
    for (const char* m : kModes) {
        const size_t n = std::strlen(m) + 1;
        // The extra 1 keeps room for the empty string that ends the list. Both names need 13 + 3 +
        // 1 = 17 bytes; a buffer of 16 gets only the first, and names are never cut in the middle.
        if (at + n + 1 > b->size) break;
        std::memcpy(b->data + at, m, n);
        at += n;
    }
    b->data[at] = 0;
    return 0;
}
int32_t current_mode(uint16_t index, Buffer* b) {
    Device* d = device(index);
    if (!d || !b) return kRefused;
    b->answer = d->mode;
    return 0;
}
int32_t select_mode(uint16_t index, uint16_t mode) {
    Device* d = device(index);
    if (!d || mode >= std::size(kModes)) return kRefused;
    d->mode = mode;
    return 0;
}
// Makes all its checks before it changes the device, so a refused load leaves the banks and the
// used count untouched.
int32_t load_bank(uint16_t index, Location* where, Buffer* path_buffer) {
    Device* d = device(index);
    if (!d || !where || !valid_bank(where->bank) || d->banks[where->bank].holder != kFree) return kRefused;
    const std::string path = path_of(path_buffer);
    std::vector<Sf2Preset> presets;
    uint64_t size = 0;
    if (!ReadSf2PresetsFromFile(path, &presets, &size) || presets.empty()) return kRefused;
    // Written as a subtraction so that the sum cannot overflow: with 100 bytes of memory and 70
    // used, a file of 40 fails because 70 > 60.
    if (size > d->memory || d->used > d->memory - size) return kNoRoom;
    uint16_t lowest = 0xFFFF;
    for (const Sf2Preset& p : presets)
        lowest = std::min(lowest, p.bank);
    // The device positions the file will take, each once however many presets share a bank. A file
    // with banks 0, 1 and 5 loaded at 10 takes 10, 11 and 15; loaded at 126 it takes 126 and 127,
    // and bank 5 falls beyond the last position and is left out.
    std::set<int> covered;
    for (const Sf2Preset& p : presets)
        if (where->bank + (p.bank - lowest) < kBanks) covered.insert(where->bank + (p.bank - lowest));
    // One occupied position refuses the whole load; a file is not loaded in part around another
    // one.
    for (int b : covered)
        if (d->banks[b].holder != kFree) return kRefused;
    // The loaded position is among these and so becomes its own holder, which is what bank_name,
    // bank_file and clear_bank test for.
    for (int b : covered)
        d->banks[b].holder = where->bank;
    Bank& own = d->banks[where->bank];
    own.path = path;
    own.name = stem_of(path);
    own.presets = std::move(presets);
    own.lowest = lowest;
    own.bytes = size;
    d->used += size;
    return 0;
}
int32_t bank_name(uint16_t index, Location* where, Buffer* b) {
    Device* d = device(index);
    if (!d || !where || !valid_bank(where->bank) || d->banks[where->bank].holder != where->bank)
        return kRefused;
    return put_text(b, d->banks[where->bank].name);
}
int32_t bank_file(uint16_t index, Location* where, Buffer* b) {
    Device* d = device(index);
    if (!d || !where || !valid_bank(where->bank) || d->banks[where->bank].holder != where->bank)
        return kRefused;
    return put_text(b, d->banks[where->bank].path);
}
// Works only at the position the file was loaded to; a position it merely covers is refused.
// Clearing frees the covered positions as well.
int32_t clear_bank(uint16_t index, Location* where) {
    Device* d = device(index);
    if (!d || !where || !valid_bank(where->bank) || d->banks[where->bank].holder != where->bank)
        return kRefused;
    const uint16_t bank = where->bank;
    // Must come before the loop, which wipes the byte count along with the bank.
    d->used -= std::min(d->used, d->banks[bank].bytes);
    for (Bank& b : d->banks)
        if (b.holder == bank) b = Bank{};
    return 0;
}
int32_t load_preset(uint16_t, Location*, Location*, Buffer*) {
    return kRefused; // single presets are not loaded by this stand-in
}
int32_t preset_name(uint16_t index, Location* where, Buffer* b) {
    Device* d = device(index);
    if (!d || !where || where->bank >= kBanks) return kRefused;
    const uint16_t holder = d->banks[where->bank].holder;
    if (holder == kFree || holder >= kBanks) return kRefused;
    const Bank& own = d->banks[holder];
    // Turns the device position back into the file's own bank number. A file with banks 2 and 3
    // loaded at 10 has lowest 2, so position 11 asks for 2 + (11 - 10) = 3. If two records share
    // bank and preset, the first in file order answers.
    const int wanted = own.lowest + (where->bank - holder);
    for (const Sf2Preset& p : own.presets)
        if (p.bank == wanted && p.preset == where->preset) return put_text(b, p.name);
    return kRefused;
}
int32_t clear_preset(uint16_t, Location*) {
    return kRefused;
}

// Filled by position, so the order must follow FunctionTable exactly. Several neighbours, such as
// bank_name and bank_file, have the same signature, and the compiler would not notice if they were
// swapped. The null entries are the reserved slots 2, 3 and 7.
FunctionTable g_table = {device_count, device_description, nullptr,     nullptr,   open_close,
                         open_close,   bank_position,      nullptr,     mode_list, current_mode,
                         select_mode,  load_bank,          bank_name,   bank_file, clear_bank,
                         load_preset,  preset_name,        clear_preset};

// Reads the settings again before it checks anything, so even a call refused for its version
// resets the devices and their banks.
int32_t entry(uint32_t version, FunctionTable** table) {
    read_settings();
    if (g_devices.empty() || !table) return kRefused;
    if (version != kVersion) return 2;
    *table = &g_table;
    return 0;
}

} // namespace

extern "C" {
// The export holds the address of the entry function.
__attribute__((visibility("default"))) EntryFunction SFManager = entry;
}
