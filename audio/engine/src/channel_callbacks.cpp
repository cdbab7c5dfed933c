/*
 * Turns changes of volume, pan, routing and sends into driver calls, using the values cached in
 * each channel record to leave out many calls that would change nothing. Level updates join
 * volume, fine gain and pan into a left and a right gain. Route updates first settle the active
 * state, then for most kinds the pairing, and then the destination, which a lookup installed
 * beforehand has to resolve. Pair changes of tracks and buses need the engine paused;
 * AudioPauseOnce does this on first need, and a configuration pass encloses the updates between
 * AudioConfigPassPauseBegin and AudioConfigPassPauseEnd so that they share one pause.
 */
#include "audio/engine/channel_callbacks.h"

#include "audio/engine/driver_transport.h"

#include <algorithm>

#include "audio/engine/driver_startup.h"
#include "audio/engine/play_segments.h"

namespace mizar::audio {
namespace {

AudioRouteLookupFn& route_lookup() {
    static AudioRouteLookupFn fn = nullptr;
    return fn;
}

AudioAuxSourceFn& aux_lookup() {
    static AudioAuxSourceFn fn = nullptr;
    return fn;
}

constexpr uint32_t kCapScaledSends = 0x400;

// Level and route calls go through driver2, while the meters further down are read from driver. A
// null result makes the update functions return 0.
AudioDriver* driver_of(const AudioChannelState* r) {
    return r && r->slot ? r->slot->driver2 : nullptr;
}

// The low three bits are shared by a mono type and its stereo form: 73 gives 1 just as type 1
// does.
int16_t kind_of(const AudioChannelState* r) {
    return int16_t(r->type & 7);
}

// Keeps volume and pan of a record; answers whether either changed.
bool keep_level(AudioChannelState* r, int16_t code, int32_t value, int32_t gain) {
    // The new values are kept before the driver is called, so a caller that must retry after a
    // failure has to restore them itself. Other codes report no change.
    if (code == kCodeVolume) {
        bool changed = r->volume != value || r->gain != gain;
        r->volume = int16_t(value);
        r->gain = gain;
        return changed;
    }
    if (code == kCodePan) {
        bool changed = r->pan != value;
        r->pan = int16_t(value);
        return changed;
    }
    return false;
}

int32_t record_gain(const AudioChannelState* r) {
    // Negative means not set yet. Volume then counts as silence, and in record_pan an unset pan
    // counts as the centre, 64.
    int32_t v = r->volume < 0 ? 0 : r->volume;
    return AudioGainOfVolume(v, r->gain);
}

int32_t record_pan(const AudioChannelState* r) {
    return r->pan < 0 ? 64 : r->pan;
}

AudioChannelState* input_record(AudioChannelState* r, int offset) {
    if (!r->slot || r->input < 0) return nullptr;
    return AudioDriverChannelState(r->slot, kTypeInput, r->input + offset);
}

// Common part of the route callbacks: the active state. The instrument route marks the slot when
// a channel becomes active.
void route_active(AudioChannelState* r, const RoutingTarget* target, bool mark_slot = false) {
    int8_t active = target ? 1 : 0;
    // Only a change reaches the driver, so a pass that repeats the same configuration costs no
    // call.
    if (active != r->active) {
        r->active = active;
        if (AudioDriver* d = driver_of(r)) d->SetChannelActive(kind_of(r), int16_t(r->index), active);
        if (active && mark_slot) r->slot->state_word |= 0x80000000u;
    }
}

void route_pair(AudioChannelState* r, const RoutingTarget* target) {
    int8_t pair = target ? target->pair : 0;
    // A track without a channel mode of its own is paired by a stereo track's record.
    if (r->type == kTypeTrack && !(r->flags & 0x80)) pair = target && target->stereo ? 1 : 0;
    if (pair == r->pair) return;
    r->pair = pair;
    AudioDriver* d = driver_of(r);
    if (r->type == kTypeTrack) {
        // The pause comes before the pair value changes, as it does for buses below; other kinds
        // change pairing without one.
        AudioPauseOnce(r->slot);
        if (r->track_channel) r->track_channel->SetPairValue(pair);
        // The play lists follow: only a pair's second half plays its lead's stereo files.
        AudioOrganizeRequest().fetch_or(1);
    } else {
        if (r->type == kTypeBus) AudioPauseOnce(r->slot);
        if (d) d->SetChannelPair(kind_of(r), int16_t(r->index), pair);
    }
}

// Output step: destinations, the route operation of the kind, the surround mode.
void route_output(AudioChannelState* r, const RoutingTarget* target) {
    // Inputs and auxes can always be routed, other kinds only with flag 0x20. A record that cannot
    // is set to output 0 without a driver call.
    bool routes = r->type == kTypeInput || r->type == kTypeAux || (r->flags & 0x20);
    if (!routes) {
        r->output = 0;
        return;
    }
    int16_t output = target ? target->output : 0;
    if (output == r->output) return;
    // These stand when there is no target. With a target that cannot be resolved, both become -1.
    int16_t first = 0, second = 1;
    if (target) first = AudioChannelRouteTarget(r->slot, target, &second);
    AudioDriver* d = driver_of(r);
    if (!d) return;
    int32_t result = 0;
    int16_t idx = int16_t(r->index);
    switch (r->type) {
    case kTypeInput:
        result = d->SetInputRoute(idx, first, second);
        break;
    case kTypeBus:
        result = d->SetBusRoute(idx, first, second);
        break;
    case kTypeTrack:
        result = r->track_channel ? r->track_channel->SetOutputRoute(first, second) : -1;
        break;
    default:
        result = d->SetChannelRoute(kind_of(r), idx, first, second);
        break;
    }
    // Inputs and auxes keep the new output even if the driver refused. The other kinds keep the
    // old one, so the next pass sees a difference and tries again.
    if (r->type == kTypeInput || r->type == kTypeAux || result == 0) r->output = output;
    // Output -2 stands for surround and hands over the record's block. Any other output passes 0,
    // which ends an earlier surround mode.
    d->SetChannelMode(kind_of(r), idx, output == -2 ? r->surround_block : 0);
}

} // namespace

// The near side keeps full gain and only the far side drops. For a gain of 6,400, pan 32 gives
// left 6,400 and right 3,200, pan 64 gives both in full, and pan 127 gives left 0.
void AudioPanLaw(int32_t g, int32_t pan, int32_t* left, int32_t* right) {
    int64_t gain = g;
    *right = pan < 64 ? int32_t(gain * pan / 64) : g;
    *left = pan > 64 ? int32_t(gain * (127 - pan) / 64) : g;
}

// The fine gain counts only if its top byte agrees with the volume. For volume 90, 0x5A123456 is
// used as it is, while a gain that starts with 0x40 is stale and 0x5A000000 is used instead.
int32_t AudioGainOfVolume(int32_t volume, int32_t gain) {
    return (uint32_t(gain) >> 24) == uint32_t(volume) ? gain : int32_t(uint32_t(volume) << 24);
}

int32_t AudioSlotMeterLevel(AudioDriverSlot* slot, int16_t type, int16_t index, int16_t side) {
    if (!slot || !slot->driver || index < 0) return 0;
    // Without a successful refresh of this family the meters are out of date, so 0 is returned
    // instead of an old level.
    if (!(AudioDrivers().meter_refreshed_mask & slot->family_bit)) return 0;
    AudioDriver& d = *slot->driver;
    int32_t level = 0;
    // Pair 3 covers channels 6 and 7, so side 1 gives 7.
    int16_t stereo_index = int16_t(2 * index + side);
    switch (type) {
    case kTypeInput:
        level = d.MeterLevel(1, index, 0);
        break;
    case kTypeAux:
        level = d.MeterLevel(2, index, side);
        break;
    case kTypeInstrument:
        level = d.MeterLevel(3, index, side);
        break;
    case kTypeOutput:
        level = d.MeterLevel(4, index, 0);
        break;
    case kTypeBus:
        level = d.MeterLevel(5, index, side);
        break;
    case 73:
        level = d.MeterLevel(1, stereo_index, 0);
        break;
    case 74:
        level = d.MeterLevel(2, stereo_index, 0);
        break;
    case 75:
        level = d.MeterLevel(3, stereo_index, 0);
        break;
    case 76:
        level = d.MeterLevel(4, stereo_index, 0);
        break;
    case 77:
        level = d.MeterLevel(5, stereo_index, 0);
        break;
    case kTypeTrack:
    case kTypeStereoFirst: {
        AudioChannelState* r =
            AudioDriverChannelRecord(slot->family, type == kTypeTrack ? index : stereo_index);
        if (!r) return 0;
        // A recording track shows the meter of its input.
        if (r->recording > 0) return AudioSlotTrackInputLevel(slot, type, index, side);
        if (r->track_channel) level = r->track_channel->MeterLevel(side);
        break;
    }
    default:
        return 0;
    }
    // Drops the low 19 bits, so small differences between readings do not show.
    return int32_t(uint32_t(level) & ~0x7FFFFu);
}

int32_t AudioSlotTrackInputLevel(AudioDriverSlot* slot, int16_t type, int16_t index, int16_t side) {
    if (!slot || !slot->driver || index < 0 || (type != kTypeTrack && type != kTypeStereoFirst)) return 0;
    if (!(AudioDrivers().meter_refreshed_mask & slot->family_bit)) return 0;
    const int16_t n = type == kTypeTrack ? index : int16_t(2 * index + side);
    const AudioChannelState* r = AudioDriverChannelRecord(slot->family, n);
    if (!r || r->input < 0) return 0;
    // A paired track records from two neighbouring inputs: with input 4, side 1 reads input 5. An
    // unpaired track shows the same input for both sides.
    const int input = r->input + ((r->flags & 0x80) && r->pair == 1 ? side : 0);
    return int32_t(uint32_t(slot->driver->MeterLevel(1, int16_t(input), 0)) & ~0x7FFFFu);
}

// Answers 0 and leaves the slot alone when the hardware monitors. Otherwise the whole state word
// is replaced, including the top bit that route_active may have set.
int32_t AudioSlotStartCheck(AudioDriverSlot* slot, int32_t value) {
    if (!slot || AudioFamilyHardwareMonitoring(slot, nullptr)) return 0;
    slot->state_word = value ? 3 : (AudioStartup().start_check_bit0 ? 5 : 7);
    return 1;
}

// Families 2 and 6 always monitor in hardware. The six in the first test do so unless software
// monitoring is switched on for them, and the rest never do.
int32_t AudioFamilyHardwareMonitoring(AudioDriverSlot* slot, const AudioChannelState*) {
    if (!slot) return 0;
    int f = slot->family;
    if (f == 1 || f == 5 || f == 8 || f == 9 || f == 10 || f == 11)
        return AudioStartup().software_monitoring[f] ? 0 : 1;
    if (f == 2 || f == 6) return 1;
    return 0;
}

int32_t AudioTrackLevelUpdate(AudioChannelState* r, int16_t code, int32_t value, int32_t gain) {
    if (!driver_of(r)) return 0;
    // While such a track records, its fader has to act on the monitored input and not on the
    // track's playback.
    if (r->recording > 0 && AudioFamilyHardwareMonitoring(r->slot, r)) {
        bool native = AudioFamilyIsNative(r->family);
        if (code == kCodeVolume) {
            // Without a native engine the track's own record is passed on, so the level goes to
            // the input with the track's index.
            if (!native) return AudioInputLevelUpdate(r, code, value, gain);
            // The second input of a pair is set first; the answer returned comes from the first
            // input.
            if ((r->flags & 0x80) && r->pair == 1)
                if (AudioChannelState* next = input_record(r, 1))
                    AudioInputLevelUpdate(next, code, value, gain);
            if (AudioChannelState* in = input_record(r, 0))
                return AudioInputLevelUpdate(in, code, value, gain);
        } else if (code == kCodePan && AudioFamilyHasNativeEngine(r->family)) {
            if (AudioChannelState* in = input_record(r, 0))
                return AudioInputLevelUpdate(in, code, value, gain);
        }
        return 0;
    }
    if (!r->track_channel) return 0;
    if (code == kCodeVolume) {
        // Volume and gain are kept before the driver answers, while the pan below is kept only if
        // the driver took it.
        r->volume = int16_t(value);
        r->gain = gain;
        return r->track_channel->SetLevel(int16_t(value), AudioGainOfVolume(value, gain));
    }
    if (code == kCodePan) {
        int32_t result = r->track_channel->SetPan(int16_t(value));
        if (result == 0) r->pan = int16_t(value);
        return result;
    }
    return 0;
}

int32_t AudioInputLevelUpdate(AudioChannelState* r, int16_t code, int32_t value, int32_t gain) {
    AudioDriver* d = driver_of(r);
    if (!d || !keep_level(r, code, value, gain)) return 0;
    int32_t left, right;
    // The driver takes one gain for each side, so a change of either volume or pan sends both
    // again.
    AudioPanLaw(record_gain(r), record_pan(r), &left, &right);
    return d->SetInputLevel(int16_t(r->index), left, right);
}

int32_t AudioChannelLevelUpdate(AudioChannelState* r, int16_t code, int32_t value, int32_t gain) {
    AudioDriver* d = driver_of(r);
    if (!d || !keep_level(r, code, value, gain)) return 0;
    int32_t left, right;
    AudioPanLaw(record_gain(r), record_pan(r), &left, &right);
    return d->SetChannelLevel(kind_of(r), int16_t(r->index), left, right);
}

int32_t AudioOutputLevelUpdate(AudioChannelState* r, int16_t code, int32_t value, int32_t gain) {
    AudioDriver* d = driver_of(r);
    if (!d || code != kCodeVolume) return 0;
    int32_t g = AudioGainOfVolume(value, gain);
    r->gain = g;
    // Outputs have no pan, and a master gets the same gain on both sides. The volume is kept only
    // on success, the gain in either case.
    int32_t result = r->type == kTypeMaster ? d->SetChannelLevel(kKindMaster, int16_t(r->index), g, g)
                                            : d->SetOutputLevel(int16_t(r->index), g);
    if (result == 0) r->volume = int16_t(value);
    return result;
}

int32_t AudioBusLevelUpdate(AudioChannelState* r, int16_t code, int32_t value, int32_t gain) {
    AudioDriver* d = driver_of(r);
    if (!d) return 0;
    // Buses with this flag have a pan. The others, below, get one gain for both sides and react to
    // volume only.
    if (r->flags & 0x8000) {
        int16_t old_volume = r->volume, old_pan = r->pan;
        int32_t old_gain = r->gain;
        // Nothing is sent until both volume and pan are known. The first one to arrive is kept and
        // goes out together with the second.
        if (!keep_level(r, code, value, gain) || r->volume < 0 || r->pan < 0) return 0;
        int32_t left, right;
        AudioPanLaw(record_gain(r), record_pan(r), &left, &right);
        int32_t result = d->SetBusLevel(int16_t(r->index), left, right);
        if (result != 0) {
            // Restored so that the same value counts as a change next time and is sent again.
            r->volume = old_volume;
            r->pan = old_pan;
            r->gain = old_gain;
        }
        return result;
    }
    if (code != kCodeVolume) return 0;
    int32_t g = AudioGainOfVolume(value, gain);
    int32_t result = d->SetBusLevel(int16_t(r->index), g, g);
    if (result == 0) {
        r->volume = int16_t(value);
        r->gain = gain;
    }
    return result;
}

void AudioRouteLookupInstall(AudioRouteLookupFn lookup) {
    route_lookup() = lookup;
}

void AudioAuxSourceLookupInstall(AudioAuxSourceFn lookup) {
    aux_lookup() = lookup;
}

// Answers the driver's number for the destination and puts the second half into second; both are
// -1 if the target cannot be resolved.
int16_t AudioChannelRouteTarget(AudioDriverSlot* slot, const RoutingTarget* target, int16_t* second) {
    *second = -1;
    int16_t type = 0, index = 0;
    if (!slot || !target || !route_lookup() || !route_lookup()(slot->family, target, &type, &index))
        return -1;
    AudioChannelState* r = AudioDriverChannelState(slot, type, index);
    if (!r) return -1;
    int16_t first = int16_t(r->index);
    // Buses are numbered after the outputs: with 8 outputs, bus 2 is destination 10.
    if (r->type == kTypeBus) first = int16_t(first + slot->counts[kListOutput]);
    // A stereo destination at 4 gives 4 and 5, a mono one gives 4 twice.
    bool stereo = type >= kTypeStereoFirst;
    *second = stereo ? int16_t(first + 1) : first;
    return first;
}

namespace {
bool g_pass_paused = false;
// The answer of AudioEnginePause, which AudioEngineResume needs to undo that pause.
uint32_t g_pass_state = 0;
} // namespace

void AudioPauseOnce(AudioDriverSlot* slot) {
    // The slot's bit ends repeated calls early, and g_pass_paused keeps a second slot from pausing
    // the engine again, which would overwrite the state to resume.
    if (!slot || (slot->flags16 & 0x80)) return;
    slot->flags16 |= 0x80;
    if (g_pass_paused) return;
    g_pass_paused = true;
    g_pass_state = AudioEnginePause();
}

// Forgets the stored state without resuming, so it must not run while a pause from an earlier pass
// is still held.
void AudioConfigPassPauseBegin() {
    g_pass_paused = false;
    g_pass_state = 0;
}

void AudioConfigPassPauseEnd() {
    const uint32_t state = g_pass_state;
    g_pass_paused = false;
    g_pass_state = 0;
    // Also called when nothing was paused, then with state 0.
    AudioEngineResume(state);
}

int32_t AudioInputRouteUpdate(AudioChannelState* r, const RoutingTarget* target) {
    if (!driver_of(r)) return 0;
    route_active(r, target);
    if (!target) {
        // Losing the target only ends the surround mode; the driver's route stays as it is.
        if (r->output == -2) {
            driver_of(r)->SetChannelMode(kKindInput, int16_t(r->index), 0);
            r->output = -1;
        }
        return 0;
    }
    route_output(r, target);
    return 0;
}

// The aux's source as its configuration names it; a stereo record's second member takes the
// next channel or output.
void route_aux_link(AudioChannelState* r, const RoutingTarget* target, AudioDriver* d) {
    if (!aux_lookup()) return;
    // Kind 1 with index -1 means no source. It stays in force when the lookup fails or names
    // nothing usable.
    ChannelLink link{1, -1, nullptr};
    AudioAuxSource source;
    const int16_t side = target->stereo ? int16_t(r->index & 1) : int16_t(0);
    if (aux_lookup()(r->slot->family, target, &source)) {
        // Plug-in outputs below 2 are not linked. For a stereo aux with source output 4, the odd
        // member takes output 5.
        if (source.plugin != nullptr && source.output >= 2) {
            link = {int16_t(source.type & 7), int16_t(source.output + side), source.plugin};
        } else if (source.plugin == nullptr && source.index >= 0) {
            if (AudioChannelState* from = AudioDriverChannelState(r->slot, source.type, source.index))
                link = {kind_of(from), int16_t(from->index + side), nullptr};
        }
    }
    // A plug-in's output is linked again each time: a new plug-in may take the old one's place.
    if (link.kind == r->link_kind && link.index == r->link_index && link.block == r->link_block &&
        link.block == nullptr)
        return;
    r->link_kind = link.kind;
    r->link_index = link.index;
    r->link_block = link.block;
    // An aux not fed by an input must not name a real one: with 8 inputs, input 3 is raised to 8,
    // the first number past them.
    int16_t input = target->input;
    if (link.kind != 1 && link.index >= 0 && input < r->slot->counts[kListInput])
        input = int16_t(r->slot->counts[kListInput]);
    r->input = input;
    d->LinkChannel(kKindAux, int16_t(r->index), &link);
}

int32_t AudioAuxRouteUpdate(AudioChannelState* r, const RoutingTarget* target) {
    AudioDriver* d = driver_of(r);
    if (!d) return 0;
    route_active(r, target);
    route_pair(r, target);
    if (!target) {
        r->input = -2;
        ChannelLink unlink{1, -1, nullptr};
        r->link_kind = 1;
        r->link_index = -1;
        r->link_block = nullptr;
        d->LinkChannel(kKindAux, int16_t(r->index), &unlink);
        // Has to come before output is overwritten below, since -2 is the only sign that surround
        // is on.
        if (r->output == -2) d->SetChannelMode(kKindAux, int16_t(r->index), 0);
        if (r->output != -1) {
            r->output = -1;
            d->SetChannelRoute(kKindAux, int16_t(r->index), -1, -1);
        }
        return 0;
    }
    route_aux_link(r, target, d);
    route_output(r, target);
    return 0;
}

int32_t AudioBusRouteUpdate(AudioChannelState* r, const RoutingTarget* target) {
    if (!driver_of(r)) return 0;
    route_active(r, target);
    route_pair(r, target);
    route_output(r, target);
    return 0;
}

int32_t AudioInstrumentRouteUpdate(AudioChannelState* r, const RoutingTarget* target) {
    if (!driver_of(r)) return 0;
    route_active(r, target, true);
    if (r->type == kTypeTrack) route_pair(r, target);
    route_output(r, target);
    if (r->type == kTypeTrack && (r->flags & 0x2) && target) {
        // The configuration counts stereo inputs in pairs: pair 3 gives track 5, the odd half,
        // input 7. A paired track with a mono target keeps the first input, 6, and the meter code
        // adds the side.
        int input = target->input;
        if (target->stereo)
            input = 2 * input + (r->index & 1);
        else if ((r->flags & 0x80) && r->pair == 1)
            input = 2 * input;
        // Doubling turns an unset -1 into -2, so negative results are brought back to -1.
        if (input < 0) input = -1;
        r->input = int16_t(input);
    }
    return 0;
}

int32_t AudioSendUpdate(AudioSendItem* item, int16_t code, int32_t value) {
    if (!item || code != kCodeVolume || !item->owner) return 0;
    AudioChannelState* r = item->owner;
    AudioDriver* d = driver_of(r);
    if (!d) return 0;
    auto send = [&](int32_t v) {
        if (r->type == kTypeTrack)
            return r->track_channel ? r->track_channel->SetSendLevel(item->send_slot, v) : -1;
        return d->SetSendLevel(kind_of(r), int16_t(r->index), item->send_slot, v);
    };
    if (!(r->slot->channel_caps & kCapScaledSends)) {
        if (value == item->level) return 0;
        int32_t result = send(value);
        if (result == 0) item->level = int16_t(value);
        return result;
    }
    // The raw level is kept before the volume is worked in, so the next call compares the combined
    // value and resends when only the owner's volume has changed.
    item->level = int16_t(value);
    int32_t v = value;
    // Volume 90 is unity: a send of 100 at volume 45 gives 50. Above 90 the product can pass 127,
    // so it is clamped before the comparison.
    if (item->fader == 0) v = value * ((r->volume < 0 ? 0 : r->volume) & 127) / 90;
    v = std::clamp(v, 0, 127);
    if (v == item->combined) return 0;
    int32_t result = send(v);
    if (result == 0) item->combined = int16_t(v);
    return result;
}

int32_t AudioSendRouteUpdate(AudioSendItem* item, const RoutingTarget* target, int16_t fader) {
    if (!item || !item->owner) return 0;
    int16_t type = 0, index = -1;
    const int family = item->owner->slot ? item->owner->slot->family : -1;
    // The lookup may have written part of its answer before it failed, so both values are reset.
    // Index -1 then disconnects the send.
    if (!target || !route_lookup() || !route_lookup()(family, target, &type, &index)) type = 0, index = -1;
    return AudioSendRouteToChannel(item, type, index, target && target->stereo, fader);
}

int32_t AudioSendRouteToChannel(AudioSendItem* item, int16_t type, int16_t index, bool stereo_target,
                                int16_t fader) {
    if (!item || !item->owner) return 0;
    AudioChannelState* r = item->owner;
    AudioDriverSlot* slot = r->slot;
    AudioDriver* d = driver_of(r);
    if (!d) return 0;
    int16_t first = -1, second = -1;
    if (index >= 0)
        if (AudioChannelState* dest = AudioDriverChannelState(slot, type, index)) {
            first = int16_t(dest->index);
            // Without capability 0x800, buses are numbered after the outputs, as in
            // AudioChannelRouteTarget.
            if (dest->type == kTypeBus && !(slot->channel_caps & 0x800))
                first = int16_t(first + slot->counts[kListOutput]);
            if (type >= kTypeStereoFirst && dest->next) {
                // From a stereo destination at 4, a stereo target gives an odd owner only 5 and an
                // even one only 4, while a mono source feeds both.
                if (stereo_target)
                    first = int16_t(first + (r->index & 1));
                else
                    second = int16_t(first + 1);
            }
        }
    if (fader != item->fader) {
        item->fader = fader;
        // Neither 255 nor -1 lies in the range 0 to 127, so the next AudioSendUpdate is sure to
        // send.
        item->level = 255;
        item->combined = -1;
    }
    if (first != item->first || second != item->second) {
        int32_t result =
            r->type == kTypeTrack
                ? (r->track_channel ? r->track_channel->SetSendRoute(item->send_slot, first, second) : -1)
                : d->SetSendRoute(kind_of(r), int16_t(r->index), item->send_slot, first, second);
        // After a failure the old route stays cached, so the next call sees the difference and
        // tries again.
        if (result == 0) {
            item->first = first;
            item->second = second;
            // A new route starts the slot's gains at 0: the level is sent again.
            item->level = 255;
            item->combined = -1;
        }
    }
    // Tells whether a destination was found, not whether the driver accepted it.
    return first >= 0 ? 1 : 0;
}

} // namespace mizar::audio
