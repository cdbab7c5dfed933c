/*
 * Keeps the runtime side of a send slot in step with its send record. A driver slot with its own
 * send_state hook does the work itself; otherwise a send item is created on first need, held in
 * the sub state and routed to the destination the record names. Volume changes then reach that
 * item through the param callback.
 */
#include "audio/mixer/send_states.h"

#include "audio/engine/channel_callbacks.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/strip_choices.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

namespace {

// Send record fields.
constexpr uint32_t kSendPre = 18, kSendDestination = 20, kSendSize = 22;

void SendParam(intptr_t target, int parameter, int32_t value, int32_t) {
    auto* st = reinterpret_cast<AudioSubState*>(target);
    if (parameter == kCodeVolume && st->send_item) AudioSendUpdate(st->send_item.get(), kCodeVolume, value);
}

} // namespace

bool AudioSlotKeepsSends(const AudioDriverSlot* slot) {
    return slot != nullptr && (slot->send_state != nullptr || slot->send_route != nullptr);
}

int32_t AudioSendStateUpdate(AudioDriverSlot* slot, AudioSubState* st, const uint8_t* send, int16_t outputs,
                             const uint8_t* header, const uint8_t* channel) {
    if (slot == nullptr || st == nullptr) return 0;
    if (slot->send_state) return slot->send_state(slot, st, send, outputs);
    if (send == nullptr || header == nullptr || channel == nullptr ||
        platform::le32(send + rec::kSize) < kSendSize) {
        // The route is withdrawn while the item still exists, and only then is the item released;
        // its fader setting is passed back unchanged.
        if (st->send_item) AudioSendRouteToChannel(st->send_item.get(), 0, -1, false, st->send_item->fader);
        st->send_item.reset();
        st->param = nullptr;
        return 0;
    }
    if (!st->send_item) {
        st->send_item = std::make_shared<AudioSendItem>();
        st->send_item->owner = st->owner;
        st->send_item->send_slot = st->index;
    }
    st->param = SendParam;
    // Read as signed, so 0xFFFF becomes -1. A negative number skips the lookup and leaves a
    // default target; a target of type 0 is routed with index -1.
    const int32_t destination = int16_t(platform::le16(send + kSendDestination));
    const AudioChoiceTarget t =
        destination >= 0 ? SendDestinationRecord(header, channel, destination) : AudioChoiceTarget{};
    const bool stereo = (int16_t(platform::le16(channel + rec::kType)) & kStereo) != 0;
    // A pre-fader send is not scaled by the channel's volume.
    AudioSendRouteToChannel(st->send_item.get(), int16_t(t.type), int16_t(t.type ? t.index : -1), stereo,
                            send[kSendPre] ? 1 : 0);
    return 1;
}

} // namespace mizar::audio::config
