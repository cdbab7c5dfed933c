// The bounce's remembered choices, speaker labels and surround table and the crossfade settings
// come from the preferences file: the panel's record, its names and sizes, and crossfades of
// sample runs stay within their ranges whatever bytes they hold.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/playback/bounce.h"
#include "audio/engine/prefs_check.h"
#include "audio/engine/tempo_map.h"
#include "midifunctions/crossfade.h"

using namespace mizar;

// Fills the bounce, surround and crossfade bytes of the zeroed preferences block from the front of
// the input, then drives two separate paths over it. The first opens a bounce on one or two local
// channel states that share a slot, queries its record and closes it. The second loads the
// crossfade settings from the same block and blends 32-bit and 16-bit runs made from the bytes
// left over.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* p = app::Preferences().bytes;
    std::memset(p, 0, app::PreferencesBlock::kSize);
    size_t at = 0;
    // Copies only what is left when fewer than n bytes remain, so at never passes size and size -
    // at can't wrap. The rest of the field keeps its zeros.
    auto take = [&](uint32_t offset, size_t n) {
        const size_t k = std::min(n, size - at);
        std::memcpy(p + offset, data + at, k);
        at += k;
    };
    take(audio::kPrefBounceFileFormat, 4);
    take(audio::kPrefBounceDithering, 1);
    take(audio::prefs::kSurroundOutputTable, 9);
    take(audio::prefs::kBounceExtensions, 72);
    take(midifunctions::kPrefCrossfadeTime, 3);
    uint32_t flags = 0;
    if (at + 4 <= size) {
        std::memcpy(&flags, data + at, 4);
        at += 4;
    }
    int32_t span = 0;
    if (at + 4 <= size) {
        std::memcpy(&span, data + at, 4);
        at += 4;
    }

    app::AlertTestReset();
    app::AlertTestAnswers({1, 1});
    audio::AudioDriverSlot slot;
    slot.family = audio::kFamilyAsio;
    slot.slot_flags = flags;
    audio::AudioChannelState left, right;
    left.slot = right.slot = &slot;
    right.index = 1;
    if (audio::BounceOpen(&left, (flags & 1) ? &right : nullptr, "Output 1-2") == 1) {
        audio::BounceRecord& r = *audio::BounceCurrent();
        // The mask keeps the length between 0 and 2^30 - 1: a span of -1 becomes 0x3fffffff, not a
        // negative length.
        audio::BounceRangeChanged(r, audio::kBar1Position, audio::kBar1Position + (span & 0x3fffffff));
        volatile int64_t bytes = audio::BounceBytesNeeded(r);
        (void)bytes;
        // Runs from -1 to kSpeakerCount inclusive, so indexes just outside the table are asked for
        // too.
        for (int s = -1; s <= audio::kSpeakerCount; ++s)
            (void)audio::BounceSpeakerLabel(s);
        (void)audio::BounceBaseName(r);
        (void)audio::BounceInfoDraw(r);
        (void)audio::BouncePanelHeight(r);
        audio::BounceClose();
    }

    midifunctions::CrossfadeLoad(p);
    // Whole samples only: 11 bytes left give n = 2, and fewer than 4 give empty runs.
    const size_t n = (size - at) / 4;
    std::vector<int32_t> a(n), b(n), out(n);
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(&a[i], data + at + 4 * i, 4);
        // Multiplied as unsigned, because a signed product could overflow, which is undefined.
        b[i] = int32_t(uint32_t(a[i]) * 2654435761u);
    }
    midifunctions::Crossfade32(out.data(), a.data(), b.data(), int32_t(n));
    std::vector<int16_t> a16(n), b16(n), out16(n);
    for (size_t i = 0; i < n; ++i) {
        a16[i] = int16_t(a[i]);
        b16[i] = int16_t(b[i] >> 16);
    }
    midifunctions::Crossfade16Default(out16.data(), a16.data(), b16.data(), int32_t(n));
    for (size_t i = 0; i < n; ++i)
        (void)midifunctions::CrossfadeGain(a[i], 65536, int8_t(b[i]));
    return 0;
}
