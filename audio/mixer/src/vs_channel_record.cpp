/*
 * Applies a controller value to a channel record of the VS family and, for an even-numbered track,
 * to the stereo channel of its pair as well. The result merges the change flags of both writes and
 * is 0 when nothing was committed.
 */
#include "audio/mixer/vs_channel_record.h"

#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/strip_params.h"

namespace mizar::audio {
namespace {

uint32_t set_one(uint8_t* block, int type, int index, int controller, int value) {
    uint8_t* channel = config::AudioConfigFind(block, nullptr, type, index);
    if (!channel) return 0;
    uint32_t flags = config::AudioFaderApplyToRecord(block, channel, controller, value);
    if (flags) config::AudioConfigRecordCommit(nullptr, block, channel, flags);
    return flags;
}

} // namespace

uint32_t ChannelRecordSetByController(int kind, int index, int controller, int value) {
    if (kind < 0 || kind > 15 || index < 0 || value < 0 || value > 127) return 0;
    uint8_t* block = config::AudioConfigBlockOfFamily(kFamilyVs);
    if (!block) return 0;
    int type = config::kTypeTrack + kind;
    uint32_t flags = set_one(block, type, index, controller, value);
    // Index 4 also drives stereo channel 2, index 5 does not: controller 10 at 20 applies 20 to
    // track 4 and 64 to the stereo channel.
    if (!(type & config::kStereo) && index % 2 == 0) {
        int stereo = type | config::kStereo;
        // The stereo channel of the pair takes the left track's values but stays centred.
        flags |= set_one(block, stereo, index / 2, controller, controller == 10 ? 64 : value);
    }
    return flags;
}

} // namespace mizar::audio
