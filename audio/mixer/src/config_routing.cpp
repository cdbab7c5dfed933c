#include "audio/mixer/config_routing.h"

#include "audio/mixer/config/config_block.h"
#include "audio/mixer/strip_choices.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

namespace {

constexpr uint32_t kChanModeValid = 1u << 7;

int16_t I16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}

// The channel whose numbering an owner-less output number follows: the first Bus of the block
// (a bus chain is what such numbers are followed through), else its first channel.
const uint8_t* NumberingChannel(uint8_t* block) {
    const uint8_t* first = nullptr;
    for (uint8_t* r = AudioConfigNextRecord(block, block); r && I16(r + rec::kType) >= 0;
         r = AudioConfigNextRecord(block, r)) {
        const int type = I16(r + rec::kType);
        if (!IsChannelType(type)) continue;
        if ((type & ~kStereo) == kTypeBus) return r;
        if (first == nullptr) first = r;
    }
    return first;
}

} // namespace

RoutingTarget AudioRoutingTargetOf(const uint8_t* record) {
    RoutingTarget t;
    t.output = I16(record + chn::kOutput);
    t.input = I16(record + chn::kInput);
    // The channel mode byte holds only where the channel says it is valid.
    t.pair = (platform::le32(record + chn::kFlags) & kChanModeValid) ? int8_t(record[chn::kMode]) : 0;
    t.stereo = (I16(record + rec::kType) & kStereo) != 0;
    t.owner = record;
    return t;
}

bool AudioRouteLookup(int family, const RoutingTarget* target, int16_t* type, int16_t* index) {
    if (target == nullptr || target->output < 0 || family < 0 || family >= kFamilies) return false;
    uint8_t* block = AudioConfigBlockOfFamily(family);
    if (block == nullptr) return false;
    const auto* channel = static_cast<const uint8_t*>(target->owner);
    if (channel == nullptr) channel = NumberingChannel(block);
    if (channel == nullptr) return false;
    const AudioChoiceTarget t = StripOutputTarget(block, channel, target->output);
    // A stereo destination may be held as a mono pair: the driver's states decide what exists.
    if (t.type == 0) return false;
    *type = int16_t(t.type);
    *index = int16_t(t.index);
    return true;
}

} // namespace mizar::audio::config
