/*
 * Keeps the track switches of MMC Control objects as one byte each and converts them to and from
 * the MIDI bitmap, which packs seven switches into a byte. Toggling and receiving find their
 * object through mmc_object, which returns null for anything else, and set the redraw flag when a
 * switch changes. Building a message only reads the object it is given.
 */
#include "environment/env_mmc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "environment/env_objects.h"
#include "song/model_state.h"

namespace mizar::environment {

namespace {

uint8_t* mmc_object(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    if (!s || n <= 0 || EnvObjectSlotState(n) != 0) return nullptr;
    const song::Addr a = EnvObjectOfSong(s, n);
    uint8_t* o = a ? s->ptr(a) : nullptr;
    if (!o || o[envobj::kType] != kEnvTypeMmcControl) return nullptr;
    // The switches lie inside the object's fixed part.
    if (int32_t(int16_t(o[0] | o[1] << 8)) < int32_t(mmc::kSwitches + mmc::kSwitchCount)) return nullptr;
    return o;
}

} // namespace

size_t EnvMmcTrackReadyMessage(const uint8_t* o, uint8_t out[mmc::kMessageBytes]) {
    static constexpr uint8_t kHead[] = {0xF0, 0x7F, 0x00, 0x06, 0x40, 0x0C, 0x4F, mmc::kBitmapBytes};
    // The third byte of the head is only a place for the device number, which the next line fills
    // in, cut to 7 bits as MIDI data bytes must be.
    std::memcpy(out, kHead, sizeof kHead);
    out[2] = uint8_t(o[mmc::kDevice] & 0x7F);
    for (int i = 0; i < mmc::kBitmapBytes; ++i) {
        uint8_t byte = 0;
        // Bit 7 stays clear in a data byte, so a byte carries seven switches: switch 9 is bit 2 of
        // byte 1, since 7 * 1 + 2 = 9.
        for (int b = 0; b < 7; ++b)
            if (o[mmc::kSwitches + 7 * i + b]) byte |= uint8_t(1 << b);
        out[sizeof kHead + i] = byte;
    }
    out[mmc::kMessageBytes - 1] = 0xF7;
    return mmc::kMessageBytes;
}

int EnvMmcToggleSwitch(int32_t n, int k) {
    uint8_t* o = mmc_object(n);
    if (!o || k < 0 || k >= mmc::kSwitchCount) return -1;
    uint8_t& s = o[mmc::kSwitches + k];
    s = s ? 0 : 1;
    o[mmc::kFlags] |= mmc::kRedraw;
    return s;
}

int EnvMmcReceiveTrackReady(int device, const uint8_t* bitmap, size_t received) {
    if (!bitmap) return 0;
    // The message says how long it is: never read past what came in.
    const int bytes = int(std::min<size_t>(received, mmc::kBitmapBytes));
    int changed = 0;
    const int32_t end = int32_t(song::TableByteSize(song::kTableEnvironment));
    // State 3 means the number lies past the table; free slots are passed over by mmc_object.
    for (int32_t n = 4; n < end && EnvObjectSlotState(n) != 3; n += 4) {
        uint8_t* o = mmc_object(n);
        if (!o) continue;
        const int own = o[mmc::kDevice];
        // The wildcard works both ways: an object set to all devices takes any message, and a
        // message to all devices reaches any object.
        if (!(own == mmc::kAllDevices || own == device || device == mmc::kAllDevices)) continue;
        bool any = false;
        for (int i = 0; i < bytes; ++i)
            for (int b = 0; b < 7; ++b) {
                const uint8_t v = (bitmap[i] >> b) & 1;
                uint8_t& s = o[mmc::kSwitches + 7 * i + b];
                if (s != v) s = v, any = true;
            }
        if (any) {
            o[mmc::kFlags] |= mmc::kRedraw;
            ++changed;
        }
    }
    return changed;
}

const char* EnvMmcSwitchLabel(int k) {
    switch (k) {
    case 0:
        return "V";
    case 1:
        return "";
    case 2:
        return "TC";
    case 3:
        return "A1";
    case 4:
        return "A2";
    default: {
        // The text is shared between calls, so a numbered label lasts only until the next one is
        // asked for. Switch 5 gives "1".
        static char text[16];
        std::snprintf(text, sizeof text, "%d", k - 4);
        return text;
    }
    }
}

} // namespace mizar::environment
