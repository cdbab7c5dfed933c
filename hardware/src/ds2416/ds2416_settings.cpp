/*
 * Keeps the card's input and output patches in the program's preferences block and carries them to
 * the audio configuration and to a settings file. The patch bytes are the shared state: the reset,
 * the preference check and the record reader write them, and PatchSource reads them back. Writing
 * the bytes changes no track by itself, so Ds2416ApplyPatchChange has to run for the tracks to
 * follow; it updates track records, driver states and record buses, then channel names. Loading a
 * file runs this whole path, while saving only copies the bytes out.
 */
#include "hardware/ds2416/ds2416_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/platform/preferences_block.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "platform/core/byteorder.h"
#include "platform/core/paths.h"

namespace mizar::hardware::ds2416 {
namespace {

using app::PreferencesBlock;

const char* const kOutputs[14] = {"REC 1-2",     "REC 3-4",     "REC 5-6",     "REC 7-8",    "AX44#1 1-2",
                                  "AX44#1 3-4",  "AX44#2 1-2",  "AX44#2 3-4",  "Analog",     "Digital",
                                  "(IO A2 5-6)", "(IO A2 7-8)", "(IO B2 5-6)", "(IO B2 7-8)"};
// Indexed by output patch value. The defaults give outputs 0 to 6 the source of their own number
// and the rest source 7.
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

// Ds2416PatchSourceText relies on the 0 for a channel outside 0 to 23: no source is below it, so
// the channel is turned away before it serves as an index.
int Ds2416PatchSourceCount(int channel) {
    if (channel >= 0 && channel < 8) return 2;
    if (channel >= 8 && channel < 20) return 4;
    if (channel >= 20 && channel < 24) return 3;
    return 0;
}

// Channel and source count from 0, the text from 1. Channel 13 with source 2 has k = 1 and half =
// 4, which gives "SUB IN 6"; with source 0 it gives "Playback 14".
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
    // Only channels 20 to 23 get here, so k is 0 to 3 and k + 5 runs from 5 to 8.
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
// The REC outputs, 0 to 3, start at source 0; the others start at source 4, " Output 3-4 ".
int Ds2416OutputFirstSource(int output) {
    return output < 4 ? 0 : 4;
}

// Changes the preference bytes alone; marking them changed is left to the caller, as
// Ds2416PrefsCheck does.
void Ds2416ResetPatches() {
    PreferencesBlock& p = app::Preferences();
    uint8_t* in = p.bytes + PreferencesBlock::kCardInPatches;
    std::memset(in, 0, PreferencesBlock::kCardInPatchCount);
    // 4 and 8 leave bits 0 and 1 clear, so PatchSource still answers 0 for these channels.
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

// Handed out by reference, so a reader can also clear it; Ds2416ApplyPatchChange sets it.
bool& Ds2416PatchesChanged() {
    static bool changed = false;
    return changed;
}

namespace {

using audio::config::chn::kFlags;
constexpr uint32_t kFlagsB = kFlags + 4;        // the record's second flag word
constexpr uint32_t kPlaybackBit = 2;            // the channel plays back (source 0)
constexpr uint32_t kInputFlag = 2, kOutputFlag = 0x20; // in the second word: input / output in use
constexpr int kTypeTrack = 64, kTypeStereoTrack = 72;

// Buses by channel index, -1 until Ds2416SetRecordBus stores one.
std::array<int16_t, 64>& RecordBuses() {
    static std::array<int16_t, 64> buses = [] {
        std::array<int16_t, 64> b{};
        b.fill(-1);
        return b;
    }();
    return buses;
}

// A channel's source: the patch's bits 0 and 1; channels without a patch play back.
int PatchSource(int channel) {
    // Ds2416ApplyPatchChange(-1) asks for as many tracks as exist, which may be more than there
    // are patch bytes.
    if (channel < 0 || channel >= int(PreferencesBlock::kCardInPatchCount)) return 0;
    return app::Preferences().bytes[PreferencesBlock::kCardInPatches + size_t(channel)] & 3;
}

void SetBits(uint8_t* at, uint32_t bits, bool on) {
    const uint32_t v = platform::le32(at);
    platform::put_le32(at, on ? v | bits : v & ~bits);
}

void UpdateTracksOf(int channel) {
    const int source = PatchSource(channel);
    Ds2416UpdateTrackRecord(kTypeTrack, channel, source);
    // Two neighbouring channels share a stereo record: 6 and 7 both map to 3, so the one updated
    // last decides its playback bit.
    Ds2416UpdateTrackRecord(kTypeStereoTrack, channel / 2, source);
}

} // namespace

// True means that the record exists, even if nothing in it changed; Ds2416ApplyPatchChange(-1)
// ends its loop on the first false.
bool Ds2416UpdateTrackRecord(int type, int index, int source) {
    uint8_t* block = audio::config::AudioConfigBlockOfFamily(kDs2416SettingsFamily);
    uint8_t* r = block ? audio::config::AudioConfigFind(block, nullptr, type, index) : nullptr;
    if (r == nullptr) return false;
    // Kept so that the driver's state is touched only when playback was switched on or off. Going
    // from source 1 to 2 leaves the bit clear and ends without a new bus.
    const uint32_t before = platform::le32(r + kFlags);
    SetBits(r + kFlags, kPlaybackBit, source == 0);
    SetBits(r + kFlagsB, kPlaybackBit, source == 0);
    audio::AudioChannelState* state = audio::AudioDriverChannelStateOfFamily(kDs2416SettingsFamily, type, index);
    if (state != nullptr && platform::le32(r + kFlags) != before) {
        // Armed channels may now record from another bus: the audio side counts them again.
        if (state->recording > 0) audio::AudioDriversNotify(0x20);
        Ds2416SetRecordBus(state, source);
    }
    return true;
}

void Ds2416SetRecordBus(audio::AudioChannelState* state, int source) {
    if (state == nullptr) return;
    const int c = state->index;
    if (source != 0) {
        state->flags &= ~kPlaybackBit;
        // The bus depends on the index alone, not on which nonzero source is chosen: 0 to 7 keep
        // their number, 8 to 11 take 4 to 7, and higher ones repeat 0 to 3, so 9 gives 5 and 17
        // gives 1.
        if (c < int(RecordBuses().size())) RecordBuses()[size_t(c)] = int16_t(c < 8 ? c : c < 12 ? c - 4 : c % 4);
    } else {
        // The stored bus stays in the table; the flag alone says that the channel plays back.
        state->flags |= kPlaybackBit;
        audio::AudioDrivers().config_changed |= 1;
    }
}

int Ds2416RecordBus(int channel) {
    return channel >= 0 && channel < int(RecordBuses().size()) ? RecordBuses()[size_t(channel)] : -1;
}

// Builds the name that each record of this type would get if set up now, and writes it where the
// stored one differs. Without commit the names change in the block only, and channels using the
// input or output are not visited.
void Ds2416RefreshChannelNames(int family, int type, bool commit) {
    namespace cfg = audio::config;
    uint8_t* block = cfg::AudioConfigBlockOfFamily(family);
    if (block == nullptr) return;
    const bool stereo = (type & cfg::kStereo) != 0;
    const int kind = type & 7;
    for (uint8_t* r = cfg::AudioConfigNextRecord(block, block); r && int16_t(platform::le16(r + cfg::rec::kType)) >= 0;
         r = cfg::AudioConfigNextRecord(block, r)) {
        if (int16_t(platform::le16(r + cfg::rec::kType)) != type) continue;
        const int index = int16_t(platform::le16(r + cfg::rec::kIndex));
        // A scratch record keeps the setup away from the live record's other fields. It has at
        // least kTable bytes, even for a type with a smaller record.
        std::vector<uint8_t> fresh(size_t(std::max(cfg::AudioConfigRecordSizeOfType(type), int32_t(cfg::chn::kTable))));
        cfg::AudioConfigRecordInit(block, fresh.data(), type, index);
        if (std::memcmp(fresh.data() + cfg::chn::kName, r + cfg::chn::kName, cfg::chn::kNameSize) == 0) continue;
        std::memcpy(r + cfg::chn::kName, fresh.data() + cfg::chn::kName, cfg::chn::kNameSize);
        if (!commit) continue;
        cfg::AudioConfigRecordCommit(nullptr, block, r, 32);
        // The channels fed by this input or playing into this output show its name too.
        if (kind != 1 && kind != 4) continue;
        for (uint8_t* c = cfg::AudioConfigNextRecord(block, block); c && int16_t(platform::le16(c + cfg::rec::kType)) >= 0;
             c = cfg::AudioConfigNextRecord(block, c)) {
            if (!cfg::IsChannelType(int16_t(platform::le16(c + cfg::rec::kType)))) continue;
            const uint32_t flags = platform::le32(c + kFlagsB);
            // The number counts only while its flag marks it in use. The stereo test below is
            // needed because an index alone would mix up mono and stereo records.
            const bool uses = kind == 1 ? (flags & kInputFlag) && int16_t(platform::le16(c + cfg::chn::kInput)) == index
                                        : (flags & kOutputFlag) && int16_t(platform::le16(c + cfg::chn::kOutput)) == index;
            const bool c_stereo = (int16_t(platform::le16(c + cfg::rec::kType)) & cfg::kStereo) != 0;
            if (uses && c_stereo == stereo) cfg::AudioConfigRecordCommit(nullptr, block, c, 32);
        }
    }
}

// A negative channel stands for all of them. One from kDs2416PlaybackChannels up updates no track,
// but the names are still refreshed and the change is marked.
void Ds2416ApplyPatchChange(int channel) {
    if (channel >= 0 && channel < kDs2416PlaybackChannels) {
        UpdateTracksOf(channel);
    } else if (channel < 0) {
        // Every track record while one exists; records past the patches play back.
        for (int i = 0; Ds2416UpdateTrackRecord(kTypeTrack, i, PatchSource(i)); ++i)
            Ds2416UpdateTrackRecord(kTypeStereoTrack, i / 2, PatchSource(i));
    }
    // The low three bits give the kind that Ds2416RefreshChannelNames tests: 1 for inputs 65 and
    // 73, 0 for tracks 64 and 72, 4 for outputs 68 and 76.
    for (int type : {65, 73, 64, 72, 68, 76})
        Ds2416RefreshChannelNames(kDs2416SettingsFamily, type, true);
    Ds2416PatchesChanged() = true;
    app::MarkPreferencesChanged();
}

// The tag is at 0, input patches at 4, output patches at 52 and the options at 80.
// Ds2416TakeSettingsRecord uses the same offsets, so both must change together.
void Ds2416BuildSettingsRecord(uint8_t record[kDs2416SettingsSize]) {
    const PreferencesBlock& p = app::Preferences();
    std::memset(record, 0, kDs2416SettingsSize);
    std::memcpy(record, kTag, 4);
    std::memcpy(record + 4, p.bytes + PreferencesBlock::kCardInPatches, 48);
    std::memcpy(record + 52, p.bytes + PreferencesBlock::kCardOutPatches, 28);
    record[80] = p.bytes[PreferencesBlock::kCardOptions];
}

// Size and tag are checked before anything is written, so a refused record leaves the preferences
// as they were. The caller still has to apply the patches.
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
    // A short file leaves got below the record size and is refused; bytes past the record are not
    // read.
    const size_t got = std::fread(record, 1, sizeof record, f);
    std::fclose(f);
    if (!Ds2416TakeSettingsRecord(record, got)) return false;
    Ds2416ApplyPatchChange(-1);
    return true;
}

// Writes to a temporary file beside the target and renames it once complete, so a failed write
// leaves the old settings in place.
bool Ds2416SaveSettingsFile(const std::string& path, std::string* error) {
    uint8_t record[kDs2416SettingsSize];
    Ds2416BuildSettingsRecord(record);
    const std::string temporary = path + ".tmp";
    auto fail = [&](const char* what) {
        // Built before the remove below, which may set errno itself.
        if (error) *error = std::string(what) + " \"" + path + "\": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    };
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) return fail("Could not write");
    const bool written = std::fwrite(record, 1, sizeof record, f) == sizeof record;
    // fclose comes first so that the file is closed even after a failed write; its result counts
    // because buffered bytes may be written only now.
    if (std::fclose(f) != 0 || !written) return fail("Could not write");
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return fail("Could not replace");
    return true;
}

namespace {

// The folder a link `folder` + ".lnk" points to, "" when there is no such link to a folder.
std::string LinkedFolder(const std::string& folder) {
    const std::string link = folder + ".lnk";
    struct stat st {};
    // lstat looks at the link itself, stat at what it leads to. An ordinary file fails here, a
    // dangling link or a link to a file fails on the next line.
    if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "";
    if (::stat(link.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    // Given a null buffer, realpath allocates the result, which has to be released with free.
    char* real = ::realpath(link.c_str(), nullptr);
    if (real == nullptr) return "";
    std::string target = real;
    std::free(real);
    return target;
}

} // namespace

// A link wins over the folder, which is otherwise created when needed. An empty result means that
// it could not be created.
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
