/*
 * Repairs the stored audio preferences in place and reports whether the block changed. Values out
 * of range are replaced on every check, while whole groups get their defaults only when their bit
 * in the init word is clear. The driver records are normalized after those defaults are in, then
 * the popups are set from the stored driver names. Hooks supply the card, sampler, level table and
 * processor steps and are skipped when unset.
 */
#include "audio/engine/prefs_check.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/kapi_driver.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

using namespace prefs;

namespace {

constexpr const char* kAlertCalibration =
    "[1][Warning!|Calibration is disabled by|manual tempo correction.][Ok|Enable]";
constexpr uint8_t kDirectIoDefaults[8] = {0x10, 3, 50, 24, 0, 0, 0, 0};
constexpr uint8_t kAsioDefaults[4] = {0x50, 0, 50, 24};
constexpr uint8_t kPcAvDefaults[8] = {0x50, 0, 50, 24, 0, 0, 0, 0};
constexpr uint8_t kKlangdeckDefaults[8] = {0x50, 4, 50, 24, 0, 0, 0, 0};
constexpr const char* kSpeakers[9] = {"L", "R", "ML", "MR", "RL", "RR", "RM", "C", "LFE"};
constexpr uint32_t kExtensionBytes = 8;
constexpr size_t kAsioNameBytes = 32;
constexpr uint32_t kCardSettingsPresent = 11994;
constexpr uint8_t kRecordTracks = 3, kBussesBit = 0x80;
constexpr uint16_t kBit8758 = 0x0001, kBitBusses = 0x0002, kBitDirectIo = 0x0008, kBitAsio = 0x0010,
                   kBitPcAv = 0x0040, kBitKlangdeck = 0x0080, kBitProcessBuffer = 0x0400;

uint8_t* B() {
    return app::Preferences().bytes;
}

// A driver record's track count is even and 4 to 128; "64 Busses" needs its group's defaults.
void normalize_record(uint32_t at, uint16_t init_bits) {
    uint8_t* r = B() + at;
    // Odd counts round up before the clamp: 5 becomes 6, 0 becomes 4, and 255 rounds to 256 and is
    // cut to 128. The sum is an int, so 255 + 1 doesn't wrap.
    int tracks = std::clamp((r[kRecordTracks] + 1) & ~1, 4, 128);
    r[kRecordTracks] = uint8_t(tracks);
    if (!(init_bits & kBitBusses)) r[0] &= uint8_t(~kBussesBit);
}

// The driver popups hold the index of the stored name in the family's list; names are read
// within their fields, terminated or not.
void DriverPopupsFromNames() {
    AudioPrefsPopups& popups = AudioPrefsPopupsOf();
    const std::string asio = app::Preferences().Text(app::PreferencesBlock::kAsioDriverName,
                                                     app::PreferencesBlock::kAsioDriverNameLength + 1);
    // The maximum is the last valid index, so an empty driver list gives -1, the same value the
    // index takes when no name is stored.
    popups.asio.maximum = int(AsioDrivers().size()) - 1;
    popups.asio.index = asio.empty() ? -1 : AsioDriverIndexByName(asio.substr(0, kAsioNameBytes));
    const std::string kapi = app::Preferences().Text(kPcAvDriverName, kPcAvDriverNameLength + 1);
    popups.pcav.maximum = int(KapiDrivers().size()) - 1;
    popups.pcav.index = kapi.empty() ? -1 : KapiDriverIndexByName(kapi.substr(0, kPcAvDriverNameLength));
}

} // namespace

bool AudioPrefsCheck() {
    uint8_t* p = B();
    // A full copy taken before the first repair; the result at the end comes from comparing
    // against it, so an edit that restores the same bytes doesn't count as a change.
    const std::vector<uint8_t> before(p, p + app::PreferencesBlock::kSize);
    if (p[kAudio8784] == 0) {
        p[kAudio8784] = 132;
        p[kAudio8820] |= 0x01;
    }
    // Read as signed, so stored bytes of 128 and up count as negative and are reset along with 0.
    // The companion byte is reset with it even if its own value was usable.
    if (int8_t(p[kScrubResponse]) < 1) p[kScrubResponse] = p[kScrubCompanion] = 2;
    if (platform::le16(p + kAudio364) == 0) platform::put_le16(p + kAudio364, 150);
    if (p[kEngineOptions] & kManualTempoCorrection) {
        // Answer 2 is the second button, Enable: it clears the manual correction flag. With any
        // other answer the flag stays, and the alert comes up again at the next check.
        if (app::ShowAlert(1, kAlertCalibration) == 2) {
            p[kEngineOptions] &= uint8_t(~kManualTempoCorrection);
            app::MarkPreferencesChanged();
        }
    }
    if (platform::le16s(p + kQuantizeSelection) == -14) platform::put_le16(p + kQuantizeSelection, 0);
    if (p[kAudio8787] == 0) p[kAudio8787] = 16;
    if (int8_t(p[kVersion]) < 7) p[kAudio8785] = 1;
    std::memset(p + kCleared8792, 0, 6);
    if (platform::le32s(p + kAudio8748) <= 0) platform::put_le32(p + kAudio8748, 1000000);
    // Read once and used for all the group tests below. The word itself is written back only after
    // the last group, so each test sees the state from before this check.
    const uint16_t bits = platform::le16(p + kInitBits);
    if (!(bits & kBit8758)) platform::put_le16(p + kAudio8758, 1000);
    if (!(bits & kBitDirectIo)) std::memcpy(p + kDirectIoRecord, kDirectIoDefaults, 8);
    if (!(bits & kBitAsio)) {
        std::memcpy(p + kAsioRecord, kAsioDefaults, 4);
        app::Preferences().SetText(app::PreferencesBlock::kAsioDriverName,
                                   app::PreferencesBlock::kAsioDriverNameLength, "");
    }
    if (!(bits & kBitPcAv)) std::memcpy(p + kPcAvRecord, kPcAvDefaults, 8);
    if (!(bits & kBitKlangdeck)) std::memcpy(p + kKlangdeckRecord, kKlangdeckDefaults, 8);
    // Has to follow the default copies above, so that fresh and stored records alike go through
    // the same limits.
    for (uint32_t at : {kDirectIoRecord, kAsioRecord, kPcAvRecord, kKlangdeckRecord})
        normalize_record(at, bits);
    DriverPopupsFromNames();
    if (int8_t(p[kKlangdeckRecord + 1]) < 0) p[kKlangdeckRecord + 1] = 0;
    AudioPrefsCheckHooks& hooks = AudioPrefsCheckHooksOf();
    // The card defaults are also loaded when the group's bit is set but the presence byte is zero.
    if ((!(bits & kInitCard) || p[kCardSettingsPresent] == 0) && hooks.card_defaults) hooks.card_defaults();
    if (!(bits & kInitSurround))
        std::memcpy(p + kSurroundOutputTable, kSurroundPresetTable[kSurroundDefault], 9);
    for (int i = 0; i < 9; ++i) {
        char* ext = reinterpret_cast<char*>(p + kBounceExtensions + kExtensionBytes * uint32_t(i));
        if (ext[0] == 0) {
            std::memset(ext, 0, kExtensionBytes);
            std::string text = std::string("-") + kSpeakers[i];
            // At most 7 of the 8 bytes are copied over a cleared field, so the text always ends in
            // a zero. The last speaker gives "-LFE" and four zero bytes. An extension already
            // filled in is left alone.
            std::memcpy(ext, text.data(), std::min<size_t>(text.size(), kExtensionBytes - 1));
        }
    }
    p[kAudio13040] &= uint8_t(~0x10);
    if (!(bits & kBitProcessBuffer)) p[kProcessBufferRange] = 2;
    // With all group bits set, the next check keeps what the user has stored in these groups.
    platform::put_le16(p + kInitBits, uint16_t(bits | kAllGroupsDone));
    if (hooks.sampler_defaults) hooks.sampler_defaults();
    if (hooks.level_table_build) hooks.level_table_build();
    if (hooks.processor_path) hooks.processor_path(int8_t(p[kProcessorType]));
    // Compared after the hooks have run, so whatever they write into the block counts as a change
    // too.
    return std::memcmp(before.data(), p, before.size()) != 0;
}

} // namespace mizar::audio
