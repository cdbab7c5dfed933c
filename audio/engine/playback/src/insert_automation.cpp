/*
 * Records a parameter change on a channel insert in one of two ways. If the channel has an audio
 * object and the position is below 128, the value goes to the mixer as a scaled parameter.
 * Otherwise it becomes a three-byte control change, sent to the target in the shared g_output.
 * InsertAutomationInstall has to run first, since it sets the record hook that leads here.
 */
#include "audio/engine/playback/insert_automation.h"

#include <algorithm>

#include "audio/engine/insert_traffic.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/strip_params.h"
#include "environment/mixer_parameter.h"
#include "midiengine/midi_message.h"
#include "song/event_texts.h"
#include "song/model_state.h"

namespace mizar::audio {

namespace {
InsertAutomationOutput g_output;
constexpr int kMixerPositions = 128; // positions of 128 and above are not mixer automation
} // namespace

InsertAutomationOutput& InsertAutomationOutputOf() {
    return g_output;
}

bool InsertAutomationControlChange(const InsertRecord* r, int position, uint32_t value, uint8_t out[3]) {
    if (!r || !r->channel || position < 0) return false;
    const int controller = int(r->controller1) + position;
    if (controller < 0 || controller >= 128) return false;
    const uint32_t steps = size_t(position) < r->params.size() ? r->params[size_t(position)].steps : 0;
    // Rescales a parameter of more than 127 steps: with 255 steps, a value of 128 goes out as 128
    // * 127 / 255 = 63. The 64-bit product keeps large values from wrapping.
    const uint32_t v = steps > 127 ? uint32_t(uint64_t(value) * 127 / steps) : value;
    out[0] = uint8_t(0xB0 + r->channel->index % 16);
    out[1] = uint8_t(controller);
    out[2] = uint8_t(v);
    return true;
}

void InsertRecordAutomation(InsertRecord* r, int position, uint32_t value, int mode) {
    if (!r || !r->channel || position < 0) return;
    uint8_t* object = config::ChannelAudioObject(r->channel);
    if (object && position < kMixerPositions) {
        const uint32_t steps = size_t(position) < r->params.size() ? r->params[size_t(position)].steps : 0;
        int32_t numerator = 0, denominator = 0;
        config::Value7ToRatio(int32_t(std::min<uint32_t>(steps, 0x7fffffff)), &numerator, &denominator);
        // The recorded value is a fraction of full scale whose top byte is the 7-bit value.
        const int64_t scaled = std::clamp<int64_t>(int64_t(value) * denominator, 0, 0x7fffffff);
        environment::MixerSetParameter(object, r->number + environment::kMixerInsertParameterBase, position,
                                       int32_t(scaled), environment::kMixerKindValue, mode);
        return;
    }
    song::SongArena* s = song::CurrentSong();
    if (!s || !g_output.object) return;
    // Nothing is sent unless this lookup succeeds for the channel's index modulo 16, the same
    // number that the status byte carries.
    if (!song::FindAudioObjectDownstream(g_output.object, r->channel->index % 16)) return;
    uint8_t bytes[3];
    if (!InsertAutomationControlChange(r, position, value, bytes)) return;
    midi::MidiSendBytes(g_output.target, 3, 0, bytes);
}

void InsertAutomationInstall() {
    InsertTrafficHooksOf().record = InsertRecordAutomation;
}

} // namespace mizar::audio
