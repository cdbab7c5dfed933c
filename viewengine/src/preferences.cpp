/*
 * Keeps the preferences as one raw byte block and moves it between disk, memory and the live key
 * table. Loading reads a file into the block, brings older key layouts to the current place and
 * pushes the keys into the command table. CheckPreferences raises an older block version by
 * version and fills in defaults. Saving runs when a change was marked, pulls the live keys back
 * into the block and writes it through an atomic file. The keys thus exist twice, so each use has
 * to sync the two copies in the right direction first.
 */
#include "viewengine/preferences.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "platform/core/atomic_file.h"
#include "platform/core/paths.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/key_commands.h"
#include "viewengine/key_names.h"
#include "viewengine/position_fields.h"

namespace mizar::view {

namespace {

PreferencesState g_prefs;
// The fields other layers keep by offset live in this block from the start, so they are read,
// checked and saved with it.
[[maybe_unused]] const bool g_storage_installed = (app::SetPreferencesStorage(g_prefs.block, kPreferencesSize), true);

std::string path_of(const std::string& name) {
    return platform::JoinPath(platform::WindowsDirectory(), name);
}

} // namespace

PreferencesState& Preferences() {
    return g_prefs;
}

void ResetPreferences() {
    // Assigned in place, so the address handed to SetPreferencesStorage stays valid.
    g_prefs = PreferencesState{};
    std::memset(g_prefs.block, 0, kPreferencesSize);
    app::ClearPreferencesChanged();
}

void MarkPreferencesChanged() {
    g_prefs.changed = true;
    // What the display readers took from the block follows the change.
    ReadFieldPreferences();
}

// Gives the character a key types without Shift: letters in lower case, keypad keys like the main
// ones, punctuation as on a US layout. 0 means no character, as for a function key.
uint8_t VirtualKeyCharacter(uint8_t vk) {
    if (vk >= 'A' && vk <= 'Z') return uint8_t(vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9') return vk;
    if (vk >= 0x60 && vk <= 0x69) return uint8_t('0' + vk - 0x60); // keypad digits
    switch (vk) {
    case 0x08: return 8;
    case 0x09: return 9;
    case 0x0D: return 13;
    case 0x1B: return 27;
    case 0x20: return ' ';
    case 0x6A: return '*';
    case 0x6B: return '+';
    case 0x6D: return '-';
    case 0x6E: return '.';
    case 0x6F: return '/';
    case 0xBA: return ';';
    case 0xBB: return '=';
    case 0xBC: return ',';
    case 0xBD: return '-';
    case 0xBE: return '.';
    case 0xBF: return '/';
    case 0xC0: return '`';
    case 0xDB: return '[';
    case 0xDC: return '\\';
    case 0xDD: return ']';
    case 0xDE: return '\'';
    default: return 0;
    }
}

// Rewrites the key table in place from virtual key codes to characters. It must not run twice on
// the same table: key A, 0x41, becomes 'a', 0x61, and a second pass would take 0x61 for keypad 1
// and store '1'. The version byte raised at the end prevents that on the next read.
void ConvertOldKeyCodes() {
    uint8_t* t = g_prefs.block + kPrefKeyTable;
    for (int n = 0; n < kKeyCommandCount; ++n) {
        uint8_t* e = t + n * 6;
        if (!e[0]) continue;
        // Old bit 0 moves to bit 2, which frees bit 0 to say that the byte is still a key code.
        // With old flags of 1, key A ends with 4 and F1 (0x70) with 5.
        uint8_t flags = uint8_t((e[5] & ~5) | ((e[5] & 1) ? 4 : 0));
        if (uint8_t c = VirtualKeyCharacter(e[0])) {
            e[0] = c;
            flags &= ~1;
        } else {
            flags |= 1;
        }
        e[5] = flags;
    }
    // Converted once: the block now holds the current key form.
    if (int8_t(g_prefs.block[kPrefVersion]) < kPrefOldKeyCodesBelow) g_prefs.block[kPrefVersion] = kPrefOldKeyCodesBelow;
}

// Returns 0 on success, 2 for a missing file and otherwise an errno value after an alert. The
// missing file stays silent because LoadPreferences goes on to another name.
int ReadPreferencesFile(const std::string& name) {
    std::string path = path_of(name);
    std::string data;
    errno = 0;
    // A longer file is read only as far as the block goes.
    long got = platform::ReadFileHead(path, g_prefs.block, kPreferencesSize);
    if (got < 0) {
        int err = errno;
        if (err == ENOENT) return 2;
        app::ShowAlert(1, ("[3][The preferences file could not be read.|" + std::string(std::strerror(err)) + "][OK]").c_str());
        return err ? err : EIO;
    }
    // A file shorter than the current layout has its keys at the old place. They have to move
    // before the conversion below, which works on the new place.
    if (uint32_t(got) < kPrefCurrentLayout)
        std::memmove(g_prefs.block + kPrefKeyTable, g_prefs.block + kPrefOldKeyTable, kPrefOldKeyTableSize);
    if (int8_t(g_prefs.block[kPrefVersion]) < kPrefOldKeyCodesBelow) ConvertOldKeyCodes();
    return 0;
}

// Tries the older names in order while the result is "missing"; a file that exists but cannot be
// read ends the search. file_name keeps the current name even if an older file was read, so the
// next save writes under the current name.
void LoadPreferences() {
    app::SetPreferencesStorage(g_prefs.block, kPreferencesSize);
    g_prefs.file_name = kPreferencesName;
    int r = ReadPreferencesFile(kPreferencesName);
    for (const char* older : kOlderPreferencesNames) {
        if (r != 2) break;
        r = ReadPreferencesFile(older);
    }
    g_prefs.loaded_version = int8_t(g_prefs.block[kPrefVersion]);
    KeyTableFromPreferences();
}

static_assert(kPreferencesSize == app::PreferencesBlock::kSize);

// Returns true when the block was written or nothing was marked changed. The marks are cleared
// after the commit, so a failed save is tried again at the next call.
bool SavePreferences() {
    // The pages of other subsystems mark the shared block changed on their side.
    if (!g_prefs.changed && !app::PreferencesChanged()) return true;
    // The live table holds the keys in use, so it enters the block first. Its leading part then
    // goes to the old place too, which keeps both tables in the file in step.
    KeyTableToPreferences();
    std::memcpy(g_prefs.block + kPrefOldKeyTable, g_prefs.block + kPrefKeyTable, kPrefOldKeyTableSize);
    platform::AtomicFile f(path_of(g_prefs.file_name));
    if (!f.open()) {
        int err = f.error();
        // A write-protected or locked place keeps its old file without a word.
        if (err == EROFS || err == EACCES || err == EPERM) return false;
        app::ShowAlert(1, ("[3][The preferences could not be saved.|" + std::string(std::strerror(err)) + "][OK]").c_str());
        return false;
    }
    bool ok = !g_prefs.fail_next_write && f.write(g_prefs.block, kPreferencesSize);
    g_prefs.fail_next_write = false;
    if (!ok || !f.commit()) {
        f.abandon();
        app::ShowAlert(1, "[3][The preferences could not be saved.|The old file was kept.][OK]");
        return false;
    }
    g_prefs.changed = false;
    app::ClearPreferencesChanged();
    return true;
}

// Replaces the live table, so key changes not yet taken by KeyTableToPreferences are lost.
void KeyTableFromPreferences() {
    std::memcpy(KeyCommands().table, g_prefs.block + kPrefKeyTable, kPrefKeyTableSize);
    RebuildMidiCommandTables();
}

void KeyTableToPreferences() {
    std::memcpy(g_prefs.block + kPrefKeyTable, KeyCommands().table, kPrefKeyTableSize);
}

namespace {

uint8_t* P() {
    return g_prefs.block;
}
// Low byte first, whatever the machine's own order: 0x8014 is stored as 14 80.
void put16(uint32_t at, uint16_t v) {
    P()[at] = uint8_t(v), P()[at + 1] = uint8_t(v >> 8);
}
uint16_t get16(uint32_t at) {
    return uint16_t(P()[at] | P()[at + 1] << 8);
}
void put32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) P()[at + uint32_t(i)] = uint8_t(v >> (8 * i));
}
int8_t version() {
    return int8_t(P()[kPrefVersion]);
}
void set_version(int v) {
    P()[kPrefVersion] = uint8_t(v);
}

PreferenceChecks g_checks;

struct Builtin {
    uint8_t resource[kBuiltinResourceSize] = {};
    uint8_t block[kPreferencesSize] = {};
    bool built = false;
};
Builtin g_builtin;

// The resource is made from the catalogue's default keys: zero elsewhere, the rest of the defaults
// come from CheckPreferences.
void build_builtin() {
    if (g_builtin.built) return;
    uint8_t* r = g_builtin.resource;
    r[kPrefVersion] = uint8_t(kBuiltinVersion);
    for (const DefaultKey& d : kCatalogueDefaultKeys) {
        // Numbers outside 1 to 999 are skipped; number 10 lands 60 bytes into the table.
        if (d.number <= 0 || d.number >= 1000) continue;
        uint8_t* e = r + kPrefOldKeyTable + 6 * uint32_t(d.number);
        e[0] = d.key, e[1] = d.mods, e[5] = d.flags;
    }
    std::memcpy(g_builtin.block, r, kBuiltinResourceSize);
    std::memset(g_builtin.block + kPrefKeyTable, 0, kPrefKeyTableSize);
    std::memcpy(g_builtin.block + kPrefKeyTable, g_builtin.block + kPrefOldKeyTable, kPrefOldKeyTableSize);
    g_builtin.built = true;
}

void defaults_version0() {
    P()[336] |= 1;
    P()[324] = 1;
    P()[326] = 1;
    put16(328, 1);
    put16(332, 1);
    P()[338] = 1;
    // A first run plays through the ASIO family (a sound card or "Null"), not the driver prompt:
    // its bit 0x200 in the big-endian mask of the enabled families.
    P()[kPrefAudioFamiliesEnabled + 2] = 0x02;
    // The sampler's built-in settings: options (bits 2, 4 and the initialised bit 15), the
    // reserved 3, "SR Conversion" Best, the reserved 128 and 25, the instrument editor's view
    // mask and "Velocity Curve" -10. The sampler's start-up repair leaves them as they are.
    put16(12700, 0x8014);
    P()[12702] = 3;
    P()[12703] = 1;
    put16(12704, 128);
    put16(12706, 25);
    put32(12868, 0xFF1FDEF1u);
    P()[12872] = uint8_t(-10);
}

// 24 base colours round the hue circle, each with its lighter, pale and darker companions.
void build_colour_table() {
    // The 65534 at 7454 is also the mark by which CheckPreferences knows that the table was built.
    put16(7454, 65534), put16(7456, 65534), put16(7458, 65534);
    int32_t rgb[3] = {65535, 0, 0};
    // 65535 is 4 * 16383 + 3, so a rise from 0 takes five colours: 16383, 32766, 49149, 65532 and
    // the cap at 65535. The other three of the eight lower the falling part, so colour 7 is
    // (16386, 0, 65535).
    constexpr int32_t kStep = 16383;
    for (int c = 0; c < 24; ++c) {
        // Colours 0-7 raise blue, 8-15 green, 16-23 red; once the rising one is at the top the
        // one raised before it falls.
        int rise = c < 8 ? 2 : c < 16 ? 1 : 0;
        int fall = rise == 2 ? 0 : rise == 1 ? 2 : 1;
        if (rgb[rise] < 65535)
            rgb[rise] = std::min(65535, rgb[rise] + kStep);
        else
            rgb[fall] = std::max(0, rgb[fall] - kStep);
        for (int k = 0; k < 3; ++k) {
            uint32_t v = uint32_t(rgb[k]);
            // The companions follow in blocks of 24 colours, 144 bytes each. A part of 65535 gives
            // 65535, 41778 and 52428; a part of 0 gives 43690, 28671 and 0.
            put16(kPrefColourTable + 6 * uint32_t(c) + 2 * uint32_t(k), uint16_t(v));
            put16(kPrefColourTable + 144 + 6 * uint32_t(c) + 2 * uint32_t(k), uint16_t((v + 131071) / 3));
            put16(kPrefColourTable + 288 + 6 * uint32_t(c) + 2 * uint32_t(k), uint16_t(v / 5 + 28671));
            put16(kPrefColourTable + 432 + 6 * uint32_t(c) + 2 * uint32_t(k), uint16_t((4 * v) / 5));
        }
    }
}

void set_click_events() {
    struct Click {
        uint8_t velocity, note;
    };
    constexpr Click kClicks[3] = {{127, 91}, {112, 84}, {60, 48}};
    constexpr uint32_t kAt[3] = {43746, 43758, 43770};
    bool valid = true;
    for (uint32_t at : kAt) valid &= (P()[at] | P()[at + 1] << 8 | P()[at + 2] << 16 | uint32_t(P()[at + 3]) << 24) == 144;
    if (valid && version() >= 23) return;
    // A version 22 block whose three records start with 144 keeps them and takes just the new
    // version and the byte at 43740.
    if (!(valid && version() == 22)) {
        P()[43743] = P()[43744] = P()[43745] = 64;
        for (int i = 0; i < 3; ++i) {
            put32(kAt[i], 144);
            P()[kAt[i] + 4] = kClicks[i].velocity;
            P()[kAt[i] + 5] = kClicks[i].note;
            put32(kAt[i] + 6, uint32_t(-122880));
            P()[kAt[i] + 10] = P()[kAt[i] + 11] = 0;
        }
    }
    set_version(23);
    P()[43740] = 90;
}

} // namespace

PreferenceChecks& PreferenceCheckHooks() {
    return g_checks;
}

const uint8_t* BuiltinPreferencesResource(uint32_t* size) {
    build_builtin();
    if (size) *size = kBuiltinResourceSize;
    return g_builtin.resource;
}

const uint8_t* LoadBuiltinPreferences() {
    build_builtin();
    return g_builtin.block;
}

// Compares with value, which need not be zero; a count of 0 gives true.
bool IsZeroFilled(const uint8_t* bytes, uint8_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (bytes[i] != value) return false;
    return true;
}

void PreferenceColour(int n, uint16_t rgb[3]) {
    for (int k = 0; k < 3; ++k) rgb[k] = n >= 0 && n < 128 ? get16(kPrefColourTable + 6 * uint32_t(n) + 2 * uint32_t(k)) : 0;
}

void SetPreferenceColour(int n, const uint16_t rgb[3]) {
    if (n < 0 || n >= 128) return;
    for (int k = 0; k < 3; ++k) put16(kPrefColourTable + 6 * uint32_t(n) + 2 * uint32_t(k), rgb[k]);
    MarkPreferencesChanged();
}

// Runs the upgrade steps in ascending order. A step tests the version byte that an earlier one may
// just have raised, so the order matters: version 0 goes through 6, 9, 14, 15 and 21 to 23, while
// version 20 goes to 21 and 23.
void CheckPreferences() {
    // The last call here copies the block's keys over the live table, so the live keys have to
    // enter the block first.
    KeyTableToPreferences();
    if (version() == 0) {
        defaults_version0();
        LoadDefaultKeyCommands();
        KeyTableToPreferences();
    } else if (P()[13212] == 0) {
        std::memcpy(P() + 13212, P() + 13170, 4);
        std::memcpy(P() + 13216, P() + 13174, 2);
    }
    if (version() < 2) {
        P()[43742] = 1;
        put16(388, 0);
    } else if (version() <= 3) {
        put16(388, 0);
    }
    if (version() < 6) {
        set_version(6);
        P()[340] |= 0x10;
    }
    // Byte 349 doubles as the mark: once it is 255 this step is skipped, and a 0 set later in 348
    // survives.
    if (P()[349] == 0) {
        P()[352] = P()[348] = 0;
        P()[353] = P()[349] = 255;
    }
    if (get16(7454) != 65534 || IsZeroFilled(P() + kPrefColourFilled, 0, 546)) build_colour_table();
    if (g_checks.audio) g_checks.audio();
    if (g_checks.score) g_checks.score();
    if (!(P()[11106] & 1)) {
        P()[11106] |= 1;
        put32(11082, 20);
        if (g_checks.curve_defaults) g_checks.curve_defaults();
    }
    if (version() < 7) {
        P()[337] |= 0x90;
        P()[8740] = 1;
        P()[342] |= 0x80;
        set_version(9);
    } else if (version() == 7) {
        P()[8740] = 1;
        P()[342] |= 0x80;
        set_version(9);
    } else if (version() == 8) {
        set_version(9);
    }
    if (version() < 14) {
        set_version(14);
        P()[13156] = P()[13157] = 127;
        P()[13158] = 27;
    }
    if (P()[13169] == 0) P()[13169] = 1;
    if (version() < 15) {
        set_version(15);
        std::memcpy(P() + kPrefKeyTable, P() + kPrefOldKeyTable, kPrefOldKeyTableSize);
    }
    if (version() < 16) {
        put32(8204, 0xFFFFFFFFu);
        put16(8208, 0);
        P()[337] |= 0x40;
        put16(43276, 30);
    } else if (version() <= 18) {
        P()[337] |= 0x40;
        put16(43276, 30);
    }
    if (version() < 21) {
        set_version(21);
        P()[13158] &= uint8_t(~4);
    }
    set_click_events();
    if (g_checks.automation) g_checks.automation();
    g_prefs.loaded_version = std::max<int8_t>(g_prefs.loaded_version, 9);
    KeyTableFromPreferences();
}

// Takes just the key commands from another preferences file, then saves. Returns 0 on success, -1
// for a file too short, otherwise an errno value.
int ImportKeyCommandsFrom(const std::string& path) {
    std::vector<uint8_t> file(kPreferencesSize);
    errno = 0;
    long got = platform::ReadFileHead(path, file.data(), file.size());
    if (got < 0) return errno ? errno : EIO;
    uint32_t size = uint32_t(got);
    bool current = size >= kPrefCurrentLayout;
    uint32_t from = current ? kPrefKeyTable : kPrefOldKeyTable;
    uint32_t bytes = current ? kPrefKeyTableSize : kPrefOldKeyTableSize;
    // A file too short for its own layout imports nothing.
    if (size < from + bytes) return -1;
    // The live keys go in first, so slots beyond the end of an old layout's table keep their
    // commands.
    KeyTableToPreferences();
    std::memcpy(g_prefs.block + kPrefKeyTable, file.data() + from, bytes);
    if (int8_t(file[kPrefVersion]) < kPrefOldKeyCodesBelow) {
        int8_t own = int8_t(g_prefs.block[kPrefVersion]);
        ConvertOldKeyCodes();
        g_prefs.block[kPrefVersion] = uint8_t(own); // the file's age says nothing of our block's
    }
    // Both calls have to come before SavePreferences. Without the mark it could return with
    // nothing written, and without the push into the live table it would copy the previous live
    // keys back over the import.
    MarkPreferencesChanged();
    KeyTableFromPreferences();
    // The file in use is kept as a backup (an older backup gives way) before the block replaces it.
    std::string current_path = path_of(g_prefs.file_name);
    std::string name = g_prefs.file_name;
    std::string backup_name = name.substr(0, name.rfind('.')) + ".bak";
    std::string backup = path_of(backup_name);
    // A rename may refuse a target that exists, so the old backup is removed and the rename tried
    // again. If that fails too, as when there is no file yet, the keys are saved without a backup
    // or a notice.
    if (std::rename(current_path.c_str(), backup.c_str()) != 0) {
        std::remove(backup.c_str());
        if (std::rename(current_path.c_str(), backup.c_str()) != 0) {
            return SavePreferences() ? 0 : EIO;
        }
    }
    if (!SavePreferences()) return EIO;
    app::ShowAlert(1, ("[1][Your current file|\"" + name + "\"|has been renamed to|\"" + backup_name + "\".|][Ok]").c_str());
    return 0;
}

} // namespace mizar::view
