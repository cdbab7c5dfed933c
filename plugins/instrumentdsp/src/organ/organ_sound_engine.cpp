/*
 * Connects one organ manual's keyboard handling to a tone generator that makes the sound. The
 * voice turns key events into generator calls tagged with its manual, and sends drawbar
 * controllers to the head engine as parameters. The sound engine owns the voice and rebuilds it in
 * EnginePrepare. Its generator and manual may be set before or after that, since it keeps them and
 * passes them on to a voice that exists.
 */
#include "plugins/instrumentdsp/organ/organ_sound_engine.h"

namespace mizar::plugins {

void OrganVoice::StartVoice(int32_t key, float tuning, float velocity, int32_t) noexcept {
    if (!generator) return;
    // Tuning belongs to the generator as a whole, so it is set before the key event that should
    // use it.
    generator->SetTuning(tuning);
    generator->KeyEvent(manual, key, velocity, true);
}

void OrganVoice::ReleaseVoice(int32_t key, float velocity) noexcept {
    if (generator) generator->KeyEvent(manual, key, velocity, false);
}

void OrganVoice::FirstKeyDown(float velocity) noexcept {
    if (generator) generator->TriggerPercussion(manual, velocity);
}

void OrganVoice::NoteOnSeen(float velocity) noexcept {
    if (!generator || !engine) return;
    // Counts the held keys in this engine's records, each adding one, for the generator to weigh
    // in the click.
    int32_t held = 0;
    for (const EngineKeyRecord& k : engine->keyRecords)
        held += k.held != 0;
    generator->TriggerKeyClick(manual, velocity, held);
}

void OrganVoice::NoteOffSeen(float velocity) noexcept {
    if (generator) generator->TriggerReleaseClick(manual, velocity);
}

void OrganVoice::ControlChange(int32_t number, int32_t value) noexcept {
    InstrumentVoice::ControlChange(number, value);
    if (number >= 70 && number <= 78) {
        // The drawbar controllers, inverted: controller value 0 pulls the drawbar all the way out.
        const float v = 1.0f - ControllerValue(number);
        InstrumentEngine* target = organEngine;
        if (!target) return;
        // The lower manual uses all nine controllers, while the pedals accept only 70 and 72 as
        // their first and second drawbar. Other combinations are dropped here without reaching the
        // generator.
        if (manual == kLowerManual)
            target->SetPluginParameterNormalized(kOrganLowerDrawbarParameter + (number - 70), v);
        else if (manual == kPedalManual && (number == 70 || number == 72))
            target->SetPluginParameterNormalized(kOrganPedalDrawbarParameter + (number == 72 ? 1 : 0), v);
        return;
    }
    if (generator) generator->ControlChange(number, value);
}

// Without a head engine the buffers are sized for 512 frames.
OrganSoundEngine::OrganSoundEngine(InstrumentEngine* h) : InstrumentEngine(h ? h->maxFrames : 512), head(h) {
    if (h) {
        DspAlgorithmSetSampleRate(*this, h->sampleRate);
        owner = h->owner;
    }
    allocationMode = kKeyMapped;
    voiceCount = 85;
    polyphony = 85;
    lowKey = 36;
}

OrganSoundEngine::~OrganSoundEngine() {
    // The voice is a member and is destroyed before the base class, which must not be left
    // pointing at it.
    voiceSet = nullptr;
}

int32_t OrganSoundEngine::EnginePrepare(int32_t inputs, int32_t outputs, float rate) {
    DspAlgorithmSetSampleRate(*this, rate);
    DspAlgorithmSetControlPeriod(*this, kEngineControlPeriod);
    // Cleared before the assignment below destroys the old voice, and set again only once the new
    // one is wired up.
    voiceSet = nullptr;
    voice = std::make_unique<OrganVoice>(this);
    voice->organEngine = head;
    voice->SetToneGenerator(generator);
    voice->SetManualIndex(manual);
    voiceSet = voice.get();
    inputChannels = inputs;
    outputChannels = outputs;
    voice->PrepareVoices();
    InstrumentEngineReset();
    return 0;
}

// Passes on keys outside this engine's range with the manual they came from; without a listener
// they are ignored.
void OrganSoundEngine::KeyOutOfRangeOn(int32_t key, int32_t velocity) noexcept {
    if (keyListener) keyListener->OrganKeyNotice(true, manual, key, velocity);
}

void OrganSoundEngine::KeyOutOfRangeOff(int32_t key, int32_t velocity) noexcept {
    if (keyListener) keyListener->OrganKeyNotice(false, manual, key, velocity);
}

void OrganSoundEngine::SetManualIndex(int32_t m) noexcept {
    manual = m;
    if (voice) voice->SetManualIndex(m);
}

// Both ranges end at key 108: 85 keys from 24, or 73 keys from 36.
void OrganSoundEngine::SetExtendedKeyRange(bool extended) noexcept {
    voiceCount = polyphony = extended ? 85 : 73;
    lowKey = extended ? 24 : 36;
}

void OrganSoundEngine::SetToneGenerator(OrganToneGenerator* g) noexcept {
    generator = g;
    if (voice) voice->SetToneGenerator(g);
}

} // namespace mizar::plugins
