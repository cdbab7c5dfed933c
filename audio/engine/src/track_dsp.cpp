/*
 * Loads one DSP plug-in onto an audio channel and keeps its settings in step with a stored
 * configuration block. TrackDspUpdate is the centre: it removes a plug-in that no longer fits,
 * creates and attaches a new one when needed, then passes four stored 7-bit values to
 * TrackDspSetParameter. The channel's dsp record is the shared state; it holds the instance, the
 * step count of each parameter and the values last accepted. Creation must come before any
 * parameter is set, because the step counts used for scaling are read from the new instance.
 */
#include "audio/engine/track_dsp.h"

#include <algorithm>

#include "audio/engine/insert_slots.h"
#include "audio/engine/plugin_interface.h"

namespace mizar::audio {

namespace {

TrackDspHooks g_hooks;
constexpr int32_t kCanDoParameterCount = 515;
constexpr uint32_t kChannelPaired = 0x80;
// Object parameter k drives plug-in parameter kPluginParam[k]; parameter 3 is the on/off.
constexpr int16_t kPluginParam[3] = {2, 3, 1};

AudioDriver* DriverOf(const AudioChannelState* c) {
    return c && c->slot ? c->slot->driver : nullptr;
}
bool IsPair(const AudioChannelState* c) {
    return (c->flags & kChannelPaired) && c->pair == 1;
}
bool SecondHalf(const AudioChannelState* c) {
    return c->partner && c->partner->index < c->index;
}
// A channel with its own track_channel handles its plug-ins there; only without one is the driver
// asked, by kind and index. With neither there is nothing to detach, which counts as success,
// whereas Attach answers -1 in the same case so that the caller gives the instance back.
int32_t Detach(AudioChannelState* c, PluginInterface* p) {
    if (c->track_channel) return c->track_channel->RemovePlugin(p);
    AudioDriver* d = DriverOf(c);
    return d ? d->DetachFromChannel(p, int16_t(kKindTrack), int16_t(c->index)) : 0;
}
int32_t Attach(AudioChannelState* c, PluginInterface* p, int32_t position) {
    if (c->track_channel) return c->track_channel->InsertPlugin(p, position);
    AudioDriver* d = DriverOf(c);
    return d ? d->AttachToChannel(p, int16_t(kKindTrack), int16_t(c->index), int16_t(position)) : -1;
}
void Report(const AudioChannelState* c, int32_t e) {
    if (e != 0) AudioDriverReportError(c->slot ? c->slot->family : 0, e);
}

} // namespace

TrackDspHooks& TrackDspHooksOf() {
    return g_hooks;
}

// Scales 0..steps to 0..127, rounded to the nearest value by doubling, adding one and halving. For
// value 1 of 2 steps: 254 / 2 = 127, plus 1 is 128, halved is 64. The 64-bit product cannot
// overflow, and values outside the range are clamped.
uint8_t TrackDspValue7(int32_t value, int32_t steps) {
    if (steps <= 0) return 0;
    const int64_t v = (int64_t(value) * 254 / steps + 1) / 2;
    return uint8_t(std::clamp<int64_t>(v, 0, 127));
}

void TrackDspRemove(AudioChannelState* c) {
    if (!c || !c->dsp.instance) return;
    PluginInterface* p = c->dsp.instance;
    // The record is emptied before the driver calls, so the channel no longer counts as having a
    // DSP while they run; p keeps the pointer they need. The release is attempted even when
    // detaching reported an error.
    c->dsp = TrackDspState{};
    Report(c, Detach(c, p));
    if (AudioDriver* d = DriverOf(c)) Report(c, d->ReleasePluginInstance(p));
}

int32_t TrackDspAttachPosition(const AudioChannelState*) {
    return 0; // one DSP record per channel, ahead of the inserts
}

// The position is the number of inserts with a smaller number, plus one when a DSP sits in front.
// With a DSP loaded and inserts numbered 0, 2 and 5, the last one gets 1 + 2 = 3. The whole list
// is walked, so it need not be sorted.
int32_t TrackDspAttachPosition(const InsertRecord* r) {
    if (!r || !r->channel) return 0;
    int32_t n = r->channel->dsp.instance ? 1 : 0;
    const AudioChannelState* c = r->channel;
    const InsertRecord* list = c->insert_lists[1] ? c->insert_lists[1] : c->insert_lists[0];
    for (const InsertRecord* i = list; i; i = i->next)
        if (i != r && i->number < r->number) ++n;
    return n;
}

void TrackDspSlotsCheck(AudioDriverSlot* slot) {
    if (slot && AudioFamilyIsNative(slot->family) && slot->counts[kListInstrument] == 0) slot->dsp_count = 0;
}

// Returns 1 when an instance is present and the values were passed on, even if the plug-in refused
// one of them, and 0 otherwise. The config block is also written to: type, conversion mark,
// initialised mark and values may change.
int32_t TrackDspUpdate(AudioChannelState* c, uint8_t object_flags, uint8_t* config) {
    if (!c || !c->slot) return 0;
    AudioDriverSlot* slot = c->slot;
    const int family = slot->family;
    // The smaller of both counts is the limit, so that a valid type is also a valid index into the
    // registry below.
    const int count = std::min(PluginFamilyInstrumentCount(family), PluginInstrumentTable().count);
    auto valid = [&](int type) { return type >= 0 && type < count; };
    // The type byte is read as signed, so 128 to 255 become negative and mean no plug-in, which
    // unloads the present one. A slot out of range, checked next, leaves it loaded.
    if (!config || !valid(int8_t(config[dspcfg::kType]))) {
        TrackDspRemove(c);
        return 0;
    }
    const int dsp_slot = int8_t(config[dspcfg::kSlot]);
    if (dsp_slot < 0 || dsp_slot >= std::max<int>(slot->dsp_count, 1)) return 0;
    const bool stereo = IsPair(c) || ((object_flags & kDspObjectStereo) && family != kFamilyDs2416);
    int type = int8_t(config[dspcfg::kType]);
    // The channel count is fixed when an instance is created, so a change between mono and stereo
    // needs a new instance just as a change of type does.
    if (c->dsp.instance && (c->dsp.type != type || c->dsp.stereo != stereo)) TrackDspRemove(c);
    if (!c->dsp.instance) {
        const uint8_t song_flags = g_hooks.song_format_flags ? g_hooks.song_format_flags() : 0;
        if (config[dspcfg::kConversion] == 0 && !(song_flags & 0x0c)) {
            // Older songs count their types from 4 lower; the raised type must still be one.
            if (!valid(type + kDspOldSongTypeOffset)) return 0;
            type += kDspOldSongTypeOffset;
            config[dspcfg::kType] = uint8_t(type);
        }
        // The mark stops the type from being raised again on the next call. It is set before the
        // return for the second half of a pair, so that half's config is converted too although it
        // gets no instance.
        config[dspcfg::kConversion] = dspcfg::kConvertedMark;
        if (stereo && SecondHalf(c)) return 0;
        AudioDriver* d = DriverOf(c);
        if (!d) return 0;
        PluginInterface* p = nullptr;
        const int16_t channels = stereo ? 2 : 1;
        int32_t e = d->CreatePluginInstance(&p, PluginInstrumentTable().registry[type], channels, channels);
        // Success without an instance is turned into -1. On any failure the instance is released
        // here, because c->dsp does not hold it yet and TrackDspRemove would not find it.
        if (e == 0 && p)
            e = Attach(c, p, TrackDspAttachPosition(c));
        else if (e == 0)
            e = -1;
        if (e != 0) {
            if (p) d->ReleasePluginInstance(p);
            Report(c, e);
            return 0;
        }
        c->dsp = TrackDspState{};
        c->dsp.instance = p;
        c->dsp.stereo = stereo;
        c->dsp.param_count = p->CanDo(kCanDoParameterCount);
        uint8_t now[3] = {};
        for (int k = 0; k < 3; ++k) {
            // A plug-in parameter exists only if its index is below the count. Object parameter 1
            // maps to plug-in parameter 3, so it needs a count of at least 4; otherwise it is
            // skipped.
            if (c->dsp.param_count <= kPluginParam[k]) continue;
            c->dsp.steps[k] = std::max<int32_t>(p->ParameterSteps(kPluginParam[k]), 0);
            if (c->dsp.steps[k] > 0)
                now[k] = TrackDspValue7(p->GetParameter(kPluginParam[k]), c->dsp.steps[k]);
        }
        uint8_t* values = config + dspcfg::kValues;
        // A config never initialised takes over the plug-in's own three values, while the on/off
        // value stays as stored.
        if (config[dspcfg::kInitialised] < dspcfg::kInitialisedMark) {
            config[dspcfg::kInitialised] = dspcfg::kInitialisedMark;
            std::copy(now, now + 3, values);
        } else if (!(song_flags & 0xfc) && values[2] == now[2]) {
            values[3] = 1;
        }
        c->dsp.type = int16_t(type);
    }
    for (int k = 0; k < 4; ++k)
        TrackDspSetParameter(c, k, config[dspcfg::kValues + uint32_t(k)] & 127);
    return 1;
}

int32_t TrackDspSetParameter(AudioChannelState* c, int parameter, int32_t value) {
    if (!c || !c->dsp.instance || !DriverOf(c) || parameter < 0 || parameter > 3) return 0;
    TrackDspState& s = c->dsp;
    const uint8_t v7 = uint8_t(value & 127);
    // Values equal to the last accepted one are not sent again, which lets TrackDspUpdate pass all
    // four on every call.
    if (s.last[parameter] == v7) return 0;
    int32_t answer = 0;
    if (parameter == 3) {
        answer = s.instance->SetParameter(0, v7 ? 1 : 0);
    } else {
        const int32_t steps = s.steps[parameter];
        // Scales 0..127 back to 0..steps, rounding down: with 2 steps, 64 gives 128 / 127 = 1 and
        // only 127 gives 2.
        if (steps > 0)
            answer = s.instance->SetParameter(kPluginParam[parameter], int32_t(int64_t(v7) * steps / 127));
        else
            answer = -1; // nothing to set: the value is kept only
        if (steps == 0) {
            s.last[parameter] = v7;
            return 0;
        }
    }
    // A refused value is not remembered, so the next call with the same value tries again.
    if (answer == 0) s.last[parameter] = v7;
    return answer;
}

} // namespace mizar::audio
