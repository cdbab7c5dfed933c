/*
 * Copies audio configurations from another song into the current one, for one family when the
 * configuration window is in front and otherwise for all of them in turn. A source block is
 * checked against the size its song holds for it before its image is copied. When a single family
 * has no block in the source, the first compatible other family is offered to the user instead.
 * Results are negative for failure, 0 for nothing copied and 1 for handled.
 */
#include "audio/mixer/windows/config_song_copy.h"

#include "app/platform/alert.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/windows/config_window.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/song_images.h"

namespace mizar::audio::config {

namespace {

constexpr const char* kNoConfiguration = "[1][No audio configuration|found for &.][Ok]";
constexpr const char* kAcrossFamilies =
    "[1][You're about to copy the|audio configuration|from & to &.][Cancel|Copy]";
// Alert buttons count from 1, so Copy, the second button, is 2.
constexpr int kCopyButton = 2;
constexpr uint32_t kHeaderBytes = 132;
constexpr int kFamilyCountAll = 13;

int16_t I16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}

const char* FamilyName(int family) {
    const char* n = AudioDriverFamilyName(family);
    return n ? n : "";
}

// A source block is copied only when its header agrees with the bytes its song holds for it: the
// copy moves the header's total, which a damaged song could set past the block.
bool SourceBlockSound(song::SongArena* source, const uint8_t* block) {
    if (!source || !block) return false;
    const int32_t real = song::ObjectByteSize(source, source->addr(block));
    // This must come before the header fields are read, as a shorter object does not hold them
    // all.
    if (real < int32_t(kHeaderBytes)) return false;
    const uint32_t total = platform::le32(block + hdr::kTotal), size = platform::le32(block + rec::kSize);
    const int count = I16(block + hdr::kCount);
    // The header and its four-byte table entries must fit in the total: a 132-byte header with 10
    // entries needs at least 172 bytes. The 64-bit sum keeps a huge size from wrapping round.
    return I16(block + rec::kType) == kTypeHeader && size >= kHeaderBytes && count >= 1 &&
           total <= uint32_t(real) && uint64_t(size) + 4ull * uint64_t(count) <= total;
}

} // namespace

int AudioConfigCopyFamilyFromSong(song::SongArena* source, int family, bool all_families) {
    song::SongArena* target = song::CurrentSong();
    if (!source || !target || source == target || family < 0 || family >= kFamilyCountAll) return 0;
    uint8_t* from = AudioConfigBlockOfFamilyInSong(source, family);
    if (from) {
        if (!SourceBlockSound(source, from)) return 0;
        if (!AudioConfigBlockGetOrCreate(family)) return 0;
        if (!view::CopyObjectImage(source, song::kTableScoreObjects, view::AudioConfigKey(family),
                                   view::AudioConfigKey(family)))
            return -1;
        AudioDrivers().config_changed = 2;
        return 1;
    }
    // Copying all families takes each from its own counterpart, without searching the others or
    // asking.
    if (all_families) return 0;
    const uint8_t* own = AudioConfigBlockOfFamily(family);
    if (!own || I16(own + hdr::kCount) < 1) return 0;
    for (int other = 0; other < kFamilyCountAll; ++other) {
        const uint8_t* b = AudioConfigBlockOfFamilyInSong(source, other);
        if (!b || !SourceBlockSound(source, b)) continue;
        const uint32_t code = AudioConfigFamiliesCompatible(family, other, source);
        if (code == 0) continue;
        // The first compatible family settles it. Declining also returns 1, so the caller does not
        // go on to report a missing configuration.
        if (app::ShowAlertFormatted(1, kAcrossFamilies, {FamilyName(other), FamilyName(family)}) !=
            kCopyButton)
            return 1;
        AudioConfigCopyFamily(family, other, code, source);
        AudioDrivers().config_changed = 2;
        return 1;
    }
    return 0;
}

int32_t AudioConfigCopyFromSong(song::SongArena* source) {
    const int single = AudioConfigWindowFrontFamily();
    if (single >= 0) {
        const int r = AudioConfigCopyFamilyFromSong(source, single, false);
        if (r == 0) return app::ShowAlertFormatted(1, kNoConfiguration, {FamilyName(single)});
        return r;
    }
    int32_t result = 0;
    for (int family = 0; family < kFamilyCountAll; ++family) {
        result = AudioConfigCopyFamilyFromSong(source, family, true);
        // A failure ends the run, and families copied before it stay copied.
        if (result < 0) return result;
    }
    return result;
}

void AudioConfigSongCopyInstall() {
    view::AudioConfigCopyHook() = AudioConfigCopyFromSong;
}

} // namespace mizar::audio::config
