#include "audio/mixer/midi_instrument.h"

#include "audio/engine/audio_driver.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/midi_link.h"
#include "audio/engine/mix_channel.h"
#include "audio/engine/tempo_map.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/midi_strip.h"
#include "midiengine/object_processors.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::config {

namespace {
constexpr uint32_t kObjFamily = 147;
constexpr int32_t kNoTime = int32_t(0x80000000u), kNoClock = int32_t(0x80000001u);

bool queue(AudioDriver* d, int index, int32_t at, uint8_t status, uint8_t d1, uint8_t d2, int32_t value) {
    InstrumentChannelEvent e;
    e.position = at == kNoTime || at == kNoClock ? kImmediateEvent : at;
    e.status = status;
    e.data1 = d1;
    e.data2 = d2;
    e.value = value;
    return d->QueueChannelEvent(kKindInstrument, int16_t(index), &e) == 1;
}
// The first driver of the chain that plays; read only, as the engine thread may ask.
AudioDriver* playing_driver() {
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (s->driver != nullptr && s->driver->IsPlaying() != 0) return s->driver;
    return nullptr;
}
} // namespace

int32_t InstrumentSampleTime(int32_t position) {
    if (!playing_driver()) return kNoClock;
    return SongSamplesBetween(AudioTransportStateOf().start_position, position);
}

int32_t InstrumentSampleNow() {
    AudioDriver* d = playing_driver();
    return d ? d->Position() - AudioTransportStateOf().engine_position_at_start : 0;
}

bool InstrumentDeliver(const uint8_t* object, const midi::PluginMidiRecord& r) {
    const uint8_t* record = AudioObjectChannelRecord(object);
    AudioDriver* d = object ? AudioDriverOfFamily(object[kObjFamily]) : nullptr;
    if (!record || !d) return false;
    int index = platform::le16s(record + rec::kIndex);
    if (!queue(d, index, r.sample_time, r.status, r.data1, r.data2, r.tuning_cents)) return false;
    // A late note carries its end: the release goes into the queue with it.
    if (r.end_time != 0 && (r.status & 0xF0) == 0x90)
        queue(d, index, r.end_time, r.status, r.data1, 0, r.tuning_cents);
    return true;
}

// Kept beside the learn target, which the engine's processors read with it.
std::atomic<int32_t>& MixerLearnParameter() {
    return midi::AutomationCapture().learn_parameter;
}

std::atomic<int32_t>& MixerStripChangeDepth() {
    static std::atomic<int32_t> depth{0};
    return depth;
}

void InstallAudioObjectInstrumentServices() {
    midi::AudioObjectHooks& h = midi::AudioObjectServices();
    h.plugin_event = [](const uint8_t* object, int32_t, const midi::PluginMidiRecord& r) {
        InstrumentDeliver(object, r);
    };
    h.sample_time = InstrumentSampleTime;
    h.sample_now = InstrumentSampleNow;
    h.latency_samples = [] { return AudioTransportStateOf().latency; };
    h.learn_parameter = [] { return MixerLearnParameter().load(); };
    h.strip_change_depth = [] { return MixerStripChangeDepth().load(); };
    // The instrument channel a lane is mixing: events already due reach it in this block.
    h.current_channel = [] { return audio::AudioEngineChannelBeingProcessed(); };
    // The MIDI engine asks from its own thread: what the lanes publish, not its thread's state.
    h.processing_channel = audio::AudioEngineIsProcessingChannel;
}

} // namespace mizar::audio::config
