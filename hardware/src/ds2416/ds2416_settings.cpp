#include "hardware/ds2416/ds2416_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "app/platform/preferences_block.h"
#include "platform/core/paths.h"

namespace mizar::hardware::ds2416 {
namespace {

using app::PreferencesBlock;

const char* const kOutputs[14] = {"REC 1-2",     "REC 3-4",     "REC 5-6",     "REC 7-8",    "AX44#1 1-2",
                                  "AX44#1 3-4",  "AX44#2 1-2",  "AX44#2 3-4",  "Analog",     "Digital",
                                  "(IO A2 5-6)", "(IO A2 7-8)", "(IO B2 5-6)", "(IO B2 7-8)"};
const char* const kOutputSources[8] = {" Input 1-2  ", " Input 3-4  ", " Input 5-6  ", " Input 7-8  ",
                                       " Output 3-4 ", " Output 5-6 ", " Effect Send", " Output 1-2 "};
// The settings file's tag: '2416' stored least significant byte first.
const uint8_t kTag[4] = {'6', '1', '4', '2'};
// The audio preferences' groups given their defaults (a little-endian 16-bit word): the card's.
constexpr uint8_t kAudioPrefsInitCard = 0x20;

std::string Numbered(const char* prefix, int n) {
    return std::string(prefix) + std::to_string(n);
}

} // namespace

int Ds2416PatchSourceCount(int channel) {
    if (channel >= 0 && channel < 8) return 2;
    if (channel >= 8 && channel < 20) return 4;
    if (channel >= 20 && channel < 24) return 3;
    return 0;
}

std::string Ds2416PatchSourceText(int channel, int source) {
    static const char* const inputs[4] = {"Analog L", "Analog R", "Digital L", "Digital R"};
    static const char* const returns[4] = {"Effect 1 L", "Effect 1 R", "Effect 2 L", "Effect 2 R"};
    if (source < 0 || source >= Ds2416PatchSourceCount(channel)) return "";
    if (channel < 8)
        return source == 0 ? Numbered("Playback ", channel + 1) : Numbered("IO-B2 ", channel + 1);
    if (channel < 16) {
        const int k = channel < 12 ? channel - 8 : channel - 12; // 0 to 3
        const int half = channel < 12 ? 0 : 4;
        switch (source) {
        case 0:
            return Numbered("Playback ", channel + 1);
        case 1:
            return Numbered(channel < 12 ? "AX44#2 " : "AX44#1 ", k + 1);
        case 2:
            return Numbered("SUB IN ", half + k + 1);
        default:
            return Numbered("IO-A2 ", half + k + 1);
        }
    }
    if (channel < 20) {
        const int k = channel - 16;
        switch (source) {
        case 0:
            return inputs[k];
        case 1:
            return Numbered("AX44#1 ", k + 1);
        case 2:
            return Numbered("SUB IN ", k + 1);
        default:
            return Numbered("IO-A2 ", k + 1);
        }
    }
    const int k = channel - 20;
    switch (source) {
    case 0:
        return returns[k];
    case 1:
        return Numbered("SUB IN ", k + 5);
    default:
        return Numbered("IO-A2 ", k + 5);
    }
}

const char* Ds2416OutputName(int output) {
    return output >= 0 && output < 14 ? kOutputs[output] : "";
}
const char* Ds2416OutputSourceText(int source) {
    return source >= 0 && source < 8 ? kOutputSources[source] : "";
}
int Ds2416OutputFirstSource(int output) {
    return output < 4 ? 0 : 4;
}

void Ds2416ResetPatches() {
    PreferencesBlock& p = app::Preferences();
    uint8_t* in = p.bytes + PreferencesBlock::kCardInPatches;
    std::memset(in, 0, PreferencesBlock::kCardInPatchCount);
    in[16] = in[17] = 4;
    in[18] = in[19] = 8;
    std::memset(p.bytes + PreferencesBlock::kCardInPatchesExtra, 0, PreferencesBlock::kCardInPatchCount);
    uint8_t* out = p.bytes + PreferencesBlock::kCardOutPatches;
    for (size_t n = 0; n < PreferencesBlock::kCardOutPatchBytes; ++n)
        out[n] = n < 7 ? uint8_t(n) : 7;
    p.bytes[PreferencesBlock::kCardOptions] = 0;
}

void Ds2416PrefsCheck() {
    PreferencesBlock& p = app::Preferences();
    uint8_t* bits = p.bytes + PreferencesBlock::kAudioPrefsInitBits;
    // Output patch 4 is never 0 once the defaults were filled: a 0 there means no card settings.
    if (!(bits[0] & kAudioPrefsInitCard) || p.bytes[PreferencesBlock::kCardSettingsPresent] == 0) {
        Ds2416ResetPatches();
        bits[0] |= kAudioPrefsInitCard;
        app::MarkPreferencesChanged();
    }
}

bool& Ds2416PatchesChanged() {
    static bool changed = false;
    return changed;
}

void Ds2416ApplyPatchChange(int) {
    Ds2416PatchesChanged() = true;
    app::MarkPreferencesChanged();
}

void Ds2416BuildSettingsRecord(uint8_t record[kDs2416SettingsSize]) {
    const PreferencesBlock& p = app::Preferences();
    std::memset(record, 0, kDs2416SettingsSize);
    std::memcpy(record, kTag, 4);
    std::memcpy(record + 4, p.bytes + PreferencesBlock::kCardInPatches, 48);
    std::memcpy(record + 52, p.bytes + PreferencesBlock::kCardOutPatches, 28);
    record[80] = p.bytes[PreferencesBlock::kCardOptions];
}

bool Ds2416TakeSettingsRecord(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kDs2416SettingsSize || std::memcmp(data, kTag, 4) != 0) return false;
    PreferencesBlock& p = app::Preferences();
    std::memcpy(p.bytes + PreferencesBlock::kCardInPatches, data + 4, 48);
    std::memcpy(p.bytes + PreferencesBlock::kCardOutPatches, data + 52, 28);
    p.bytes[PreferencesBlock::kCardOptions] = data[80];
    return true;
}

bool Ds2416LoadSettingsFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t record[kDs2416SettingsSize];
    const size_t got = std::fread(record, 1, sizeof record, f);
    std::fclose(f);
    if (!Ds2416TakeSettingsRecord(record, got)) return false;
    Ds2416ApplyPatchChange(-1);
    return true;
}

bool Ds2416SaveSettingsFile(const std::string& path, std::string* error) {
    uint8_t record[kDs2416SettingsSize];
    Ds2416BuildSettingsRecord(record);
    const std::string temporary = path + ".tmp";
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + " \"" + path + "\": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    };
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) return fail("Could not write");
    const bool written = std::fwrite(record, 1, sizeof record, f) == sizeof record;
    if (std::fclose(f) != 0 || !written) return fail("Could not write");
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return fail("Could not replace");
    return true;
}

namespace {

// The folder a link `folder` + ".lnk" points to, "" when there is no such link to a folder.
std::string LinkedFolder(const std::string& folder) {
    const std::string link = folder + ".lnk";
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "";
    if (::stat(link.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    char* real = ::realpath(link.c_str(), nullptr);
    if (real == nullptr) return "";
    std::string target = real;
    std::free(real);
    return target;
}

} // namespace

std::string Ds2416SettingsFolderIn(const std::string& base) {
    const std::string folder = platform::JoinPath(base, kDs2416SettingsFolder);
    const std::string linked = LinkedFolder(folder);
    if (!linked.empty()) return linked;
    return platform::MakeDirectories(folder) ? folder : std::string();
}

std::string Ds2416SettingsFolderPath() {
    // A shortcut beside the program is followed even when the program's folder is read-only.
    const std::string linked = LinkedFolder(platform::JoinPath(platform::ProgramDirectory(), kDs2416SettingsFolder));
    if (!linked.empty()) return linked;
    return Ds2416SettingsFolderIn(platform::WritableProgramDirectory());
}

} // namespace mizar::hardware::ds2416
