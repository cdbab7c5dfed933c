#include "viewengine/preferences.h"

#include <cerrno>
#include <cstring>

#include "app/platform/alert.h"
#include "platform/core/atomic_file.h"
#include "platform/core/paths.h"
#include "viewengine/key_commands.h"

namespace mizar::view {

namespace {

PreferencesState g_prefs;

std::string path_of(const std::string& name) {
    return platform::JoinPath(platform::WindowsDirectory(), name);
}

} // namespace

PreferencesState& Preferences() {
    return g_prefs;
}

void ResetPreferences() {
    g_prefs = PreferencesState{};
}

void MarkPreferencesChanged() {
    g_prefs.changed = true;
}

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

void ConvertOldKeyCodes() {
    uint8_t* t = g_prefs.block + kPrefKeyTable;
    for (int n = 0; n < kKeyCommandCount; ++n) {
        uint8_t* e = t + n * 6;
        if (!e[0]) continue;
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
    if (uint32_t(got) < kPrefCurrentLayout)
        std::memmove(g_prefs.block + kPrefKeyTable, g_prefs.block + kPrefOldKeyTable, kPrefOldKeyTableSize);
    if (int8_t(g_prefs.block[kPrefVersion]) < kPrefOldKeyCodesBelow) ConvertOldKeyCodes();
    return 0;
}

void LoadPreferences() {
    g_prefs.file_name = kPreferencesName;
    int r = ReadPreferencesFile(kPreferencesName);
    for (const char* older : kOlderPreferencesNames) {
        if (r != 2) break;
        r = ReadPreferencesFile(older);
    }
    g_prefs.loaded_version = int8_t(g_prefs.block[kPrefVersion]);
    KeyTableFromPreferences();
}

bool SavePreferences() {
    if (!g_prefs.changed) return true;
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
    return true;
}

void KeyTableFromPreferences() {
    std::memcpy(KeyCommands().table, g_prefs.block + kPrefKeyTable, kPrefKeyTableSize);
    RebuildMidiCommandTables();
}

void KeyTableToPreferences() {
    std::memcpy(g_prefs.block + kPrefKeyTable, KeyCommands().table, kPrefKeyTableSize);
}

} // namespace mizar::view
