// Channel pairing, sources, links, properties, instrument channels and surround panners of the
// ASIO family, over the block's graph. GUI thread.
#include "audio/engine/asio_driver.h"

namespace mizar::audio {
namespace {

constexpr int16_t kPropertyIsInstrument = 769;
constexpr int16_t kPropertyInstrumentWord = 770;
constexpr int16_t kPropertyReWireWord = 771;
constexpr int16_t kPropertyIgnoreMaster = 772;
constexpr int32_t kErrNoChannel = -50;

// Auxiliary and instrument channels exist on demand; every other kind as the engine made it.
MixChannel* Channel(MixGraph& mix, int16_t kind, int16_t index) {
    if (kind == kKindAux || kind == kKindInstrument) return mix.MakeChannel(kind, index);
    return mix.Find(kind, index);
}

} // namespace

int32_t AsioDriver::SetChannelPair(int16_t kind, int16_t index, int16_t mode) {
    // Pairs exist only with split-stereo channels (value selector 49). A track's channel object
    // takes its mode without them too (MixTrackChannel::SetPairValue).
    if (paired_mode == 0) return -1;
    MixChannel* c = Channel(mix, kind, index);
    if (c == nullptr || !mix.SetMode(c, int8_t(mode))) return -1;
    if (kind == kKindTrack) TrackModeChanged(index, int8_t(mode));
    mix.RoutingRebuild();
    return 0;
}

int32_t AsioDriver::SetChannelSource(int16_t kind, int16_t index, int16_t source) {
    MixChannel* c = Channel(mix, kind, index);
    if (c == nullptr) return -1;
    if (paired_mode != 0 && (kind == kKindTrack || kind == kKindBus || kind == kKindAux)) source = -1;
    MixChannel* from = source >= 0 ? Channel(mix, kind, source) : nullptr;
    if (source >= 0 && from == nullptr) return -1;
    if (c->source_channel == from) return 0;
    if (!mix.SetSource(c, from)) return -1;
    mix.RoutingRebuild();
    return 0;
}

int32_t AsioDriver::LinkChannel(int16_t kind, int16_t index, const ChannelLink* link) {
    MixChannel* c = Channel(mix, kind, index);
    if (c == nullptr || link == nullptr) return -1;
    if (kind == kKindAux) {
        // A plug-in output 2 and up: the link names the plug-in and the output number.
        auto* plugin = static_cast<PluginInterface*>(link->block);
        if (plugin == nullptr || link->index < 2) plugin = nullptr;
        MixChannel* from =
            plugin == nullptr && link->index >= 0 ? Channel(mix, link->kind, link->index) : nullptr;
        const int32_t output = plugin != nullptr ? link->index : -1;
        // The configuration names the same source again on every pass: nothing to rebuild.
        if (c->link_plugin == plugin && c->link_output == output && c->linked == from) return 0;
        mix.LinkAux(c, from, plugin, output);
    } else {
        c->linked = link->index >= 0 ? Channel(mix, link->kind, link->index) : nullptr;
    }
    ++routing_changes;
    mix.RoutingRebuild();
    return 0;
}

int32_t AsioDriver::ChannelProperty(int16_t kind, int16_t index, int16_t property) {
    if (kind == kKindInstrument && (property == kPropertyIsInstrument ||
                                    property == kPropertyInstrumentWord || property == kPropertyReWireWord)) {
        if (index < 0 || index >= instruments + rewire) return -1;
        const bool instrument = index < instruments;
        if (property == kPropertyIsInstrument) return instrument ? 1 : 0;
        if (property == kPropertyInstrumentWord)
            return instrument ? (index | 0x20000) : ((index - instruments) | 0x10000);
        return 0; // no ReWire channel words without a ReWire link
    }
    if (property == kPropertyIgnoreMaster) {
        MixChannel* c = Channel(mix, kind, index);
        return c == nullptr ? -1 : c->ignore_master ? 1 : 0;
    }
    return Channel(mix, kind, index) == nullptr ? -1 : 0;
}

int32_t AsioDriver::SetChannelProperty(int16_t kind, int16_t index, int16_t property, int32_t value) {
    if (property != kPropertyIgnoreMaster) return -1;
    MixChannel* c = Channel(mix, kind, index);
    if (c == nullptr) return -1;
    c->ignore_master = value != 0;
    return 0;
}

int32_t AsioDriver::SelectInstrument(int16_t kind, int16_t index, int16_t on) {
    if (kind != kKindInstrument) return kErrNoChannel;
    MixChannel* c = index >= 0 && index < instruments ? mix.MakeChannel(kind, index) : nullptr;
    if (c == nullptr) return kErrNoChannel;
    MixChannel* before = mix.SelectedInstrument();
    MixChannel* now = on != 0 ? c : (before == c ? nullptr : before);
    if (now == before) return 0;
    mix.SelectInstrument(now);
    // Without streaming no block delivers: the instruments that change hands end their notes
    // here and start clean.
    if (!IsStreaming())
        for (MixChannel* x : {before, now})
            mix.PrimeInstrument(x);
    mix.RoutingRebuild();
    return 0;
}

int32_t AsioDriver::QueueChannelEvent(int16_t kind, int16_t index, const void* event) {
    if (kind != kKindInstrument || event == nullptr || index < 0 || index >= kInstrumentChannels) return 0;
    MixChannel* c = mix.Instrument(index);
    if (c == nullptr) return 0;
    mix.pre_roll_offset = pre_roll_offset;
    return mix.QueueEvent(c, *static_cast<const InstrumentChannelEvent*>(event)) ? 1 : 0;
}

int32_t AsioDriver::SetChannelMode(int16_t kind, int16_t index, int32_t panner) {
    MixChannel* c = Channel(mix, kind, index);
    if (c == nullptr) return kErrNoChannel;
    if (mix.SetPanner(c, panner)) mix.RoutingRebuild();
    return 0;
}

int32_t AsioDriver::SetChannelSpeakerGains(int16_t kind, int16_t index, const float* gains) {
    MixChannel* c = Channel(mix, kind, index);
    if (c == nullptr || gains == nullptr) return kErrNoChannel;
    mix.PublishSpeakerGains(c, gains);
    return 0;
}

} // namespace mizar::audio
