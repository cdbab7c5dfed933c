/*
 * Renders a polyphonic plucked keyboard: shared smoothers write damper, bend and pressure into
 * control regions, the voices build up a mix from them, and an effect chain works on that mix in
 * place. PrepareVoices does the wiring and must precede RenderVoices, which chooses plain or
 * lane-grouped processing for each piece and keeps the effects running for a tail after the last
 * voice. Effect settings are stored in fields, from which the Update methods configure the stages.
 * Notes and per-key settings go on to the voices.
 */
#include "plugins/instrumentdsp/clavinet/plucked_keyboard_sound_engine.h"

#include "graphics/exceptions.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/pitched_oscillator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace mizar::plugins {
namespace {

// The control regions are the voices' slots 0 to 5: the smoothers here fill 0 to 2 and the voices
// use the rest. Mix region 0 carries the exciter signal, 1 and 2 the output channels.
constexpr int32_t kControlRegions = 6;
constexpr int32_t kMixRegions = 3;
// These have to agree with the slots connected in PluckedKeyVoice::Wire; swapping the first two
// would put bend on the string's damper input.
constexpr int32_t kDamperRegion = 0, kBendRegion = 1, kPressureRegion = 2;
constexpr int32_t kCodePressure = kControllerChannelPressure;
constexpr int32_t kCodeVelocity = kControllerVelocity;
constexpr int32_t kExpressionController = 11;

float* AlignTo16(float* p) noexcept {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    // An address ending in 4 moves on by 12 bytes, which is 3 floats, and an aligned one stays.
    // The 16 spare floats in each allocation cover the shift.
    return p + ((16 - (at & 15)) & 15) / sizeof(float);
}

} // namespace

PluckedKeyboardSoundEngine::PluckedKeyboardSoundEngine(InstrumentEngine* e, int32_t ch) : InstrumentVoice(e) {
    if (ch < 1 || ch > 2) graphics::GfxThrowSystemError(graphics::kGfxErrorFail);
    channels = ch;
    // The engine is passed twice, as the processing context and as the source of the bend range.
    for (auto& v : voices)
        v = std::make_unique<PluckedKeyVoice>(e, e);
    bendSmoother = std::make_unique<Smoother>(e);
    damperSmoother = std::make_unique<Smoother>(e);
    pressureSmoother = std::make_unique<Smoother>(e);
    colorFilters = std::make_unique<BiquadCascade>(5, channels, e);
    wah = std::make_unique<FuzzWahUnit>(e);
    modDelay = std::make_unique<ModDelayKernel>();
    phaser = std::make_unique<PhaserKernel>();
    compressor = std::make_unique<CompressorStage>();
    distortion = std::make_unique<DistortionStage>();
    // Regions sized for four lanes whatever the path in force, each 16-byte aligned.
    controlFloats_ = (KeyVoiceControlSlotFloats(*e) + 3) & ~3;
    // Both slot lengths are already multiples of four, so the rounding leaves them as they are and
    // each region has the length of the voices' own slots.
    mixFloats_ = (KeyVoiceAudioSlotFloats(*e) + 3) & ~3;
    controlMemory_ = std::make_unique<float[]>(size_t(controlFloats_) * kControlRegions + 16);
    mixMemory_ = std::make_unique<float[]>(size_t(mixFloats_) * kMixRegions + 16);
    control_ = AlignTo16(controlMemory_.get());
    mix_ = AlignTo16(mixMemory_.get());
}

PluckedKeyboardSoundEngine::~PluckedKeyboardSoundEngine() = default;

void PluckedKeyboardSoundEngine::PrepareVoices() {
    // All voices share one set of regions, so they have to run one after another or as lanes of a
    // group.
    for (auto& v : voices)
        v->Wire(control_, mix_, channels);
    for (DspObject* o :
         {static_cast<DspObject*>(bendSmoother.get()), static_cast<DspObject*>(damperSmoother.get()),
          static_cast<DspObject*>(pressureSmoother.get()), static_cast<DspObject*>(colorFilters.get())})
        o->Prepare();
    bendSmoother->SetOutput(0, ControlRegion(kBendRegion));
    damperSmoother->SetOutput(0, ControlRegion(kDamperRegion));
    pressureSmoother->SetOutput(0, ControlRegion(kPressureRegion));
    for (Smoother* s : {bendSmoother.get(), damperSmoother.get(), pressureSmoother.get()})
        s->SmootherSetTime(50.0f);
    DspObjectSetActive(*colorFilters, 0);
    // Input and output are the same region, here and for the wah below, so both work in place on
    // the voice mix.
    colorFilters->SetInput(0, MixRegion(1));
    colorFilters->SetOutput(0, MixRegion(1));
    if (channels == 2) {
        colorFilters->SetInput(1, MixRegion(2));
        colorFilters->SetOutput(1, MixRegion(2));
    }
    wah->Prepare();
    wah->SetInput(0, MixRegion(1));
    wah->SetOutput(0, MixRegion(1));
    if (channels == 2) {
        wah->SetInput(1, MixRegion(2));
        wah->SetOutput(1, MixRegion(2));
    } else {
        wah->SetOutput(1, nullptr);
    }
    wah->FuzzWahSelectMode(-1);
    wah->FuzzWahSetPedal(0.0f);
    wah->FuzzWahSetLevel(-2.0f);
    wah->FuzzWahSetRelativeQ(0.4f);
    wah->FuzzWahSetAutoWahDepth(0.0f);
    wah->FuzzWahSetAutoWahAttack(50.0f);
    wah->FuzzWahSetAutoWahRelease(150.0f);
    compressor->CompressorStageConfigure(channels, channels);
    distortion->DistortionStageConfigure(channels, channels);
    phaser->PhaserKernelConfigure(channels, channels);
    modDelay->ModDelayKernelConfigure(channels, channels, engine->sampleRate);
    // The records keep pointing at the mix; RunChain only changes their frame counts.
    chainRecords[0].samples = MixRegion(1);
    chainRecords[1].samples = MixRegion(2);
    for (auto& r : chainRecords)
        r.frames = 0;
    // Passes the stored settings to the stages once they are configured, and leaves tailFrames up
    // to date.
    UpdateCompressor();
    UpdateDistortion();
    UpdateModulation();
}

void PluckedKeyboardSoundEngine::ResetVoices() noexcept {
    for (auto& v : voices)
        v->ResetAll();
    bendSmoother->Reset();
    damperSmoother->Reset();
    pressureSmoother->Reset();
    colorFilters->Reset();
    wah->Reset();
    compressor->CompressorStageReset();
    distortion->DistortionStageReset();
    phaser->PhaserKernelReset();
    modDelay->ModDelayKernelClear();
    std::fill(std::begin(voiceBusy), std::end(voiceBusy), uint8_t(0));
    // With this flag cleared, the next sounding piece restarts the wah sweep; the zero countdown
    // drops a tail still running.
    effectsRunning = false;
    tailCountdown = 0;
}

// A curve of 0 or less gives a fixed level whatever the velocity, so -0.25 gives 0.75. A curve of
// 1 is linear and others are exponents: 2 turns 0.5 into 0.25. Holding v at 0 or above keeps pow
// from returning NaN for a negative base with a fractional exponent.
float PluckedKeyboardSoundEngine::ShapeVelocity(float v) const noexcept {
    const float c = velocityCurve;
    if (c <= 0.0f) return c + 1.0f;
    if (c == 1.0f) return v;
    return std::pow(std::max(v, 0.0f), c);
}

void PluckedKeyboardSoundEngine::StartVoice(int32_t voice, float pitch, float velocity,
                                            int32_t legato) noexcept {
    if (voice < 0 || voice >= kPluckedVoices) return;
    // Marks the voice at once; RenderVoices later replaces the flag with what the string reports.
    voiceBusy[voice] = 1;
    // Legato codes other than 1 and 2 become 0, a fresh start.
    voices[size_t(voice)]->StartNote(pitch, ShapeVelocity(velocity), legato == 2 ? 2 : legato == 1 ? 1 : 0);
}

void PluckedKeyboardSoundEngine::ReleaseVoice(int32_t voice, float release_velocity) noexcept {
    if (voice < 0 || voice >= kPluckedVoices) return;
    voices[size_t(voice)]->ReleaseNote(release_velocity);
}

int32_t PluckedKeyboardSoundEngine::FadeVoice(int32_t voice, int32_t fade) noexcept {
    if (voice < 0 || voice >= kPluckedVoices) return 0;
    voices[size_t(voice)]->FadeOut(fade);
    return 1;
}

void PluckedKeyboardSoundEngine::SetBendSemitones(float semitones) noexcept {
    bendSmoother->SmootherSetTarget(semitones, false);
}

void PluckedKeyboardSoundEngine::SetChannelPressure(float v) noexcept {
    // With the wah or the damper on channel pressure, pressure drives that pedal instead.
    if (wahController == kCodePressure || damperController == kCodePressure) return;
    pressureSmoother->SmootherSetTarget(v, false);
}

void PluckedKeyboardSoundEngine::SetPolyPressure(int32_t voice, float v) noexcept {
    if (voice >= 0 && voice < kPluckedVoices) voices[size_t(voice)]->SetKeyPressure(v);
}

void PluckedKeyboardSoundEngine::SetExpressionGain(float g) noexcept {
    BuiltinPlugin* o = engine ? engine->owner : nullptr;
    if (!o) return;
    // Relaxed stores give another thread no guaranteed order between the gain and the flag. The
    // flag is not cleared here, so later calls only change the gain.
    o->outputGainB.store(g, std::memory_order_relaxed);
    o->gainStageActive.store(true, std::memory_order_relaxed);
}

void PluckedKeyboardSoundEngine::ControlChange(int32_t number, int32_t value) noexcept {
    InstrumentVoice::ControlChange(number, value);
    if (!engine) return;
    float v = 0.0f;
    if (wahController != kPluckedNoController && TakeChangedController(wahController, v))
        engine->SetPluginParameterNormalized(kPluckedWahPedalParameter, v);
    // Velocity drives the damper in reverse: 0.8 sets the parameter to 0.2.
    if (damperController != kPluckedNoController && TakeChangedController(damperController, v))
        engine->SetPluginParameterNormalized(kPluckedDamperParameter,
                                             damperController == kCodeVelocity ? 1.0f - v : v);
    // Expression acts as output gain only while neither pedal uses that controller.
    if (wahController != kExpressionController && damperController != kExpressionController &&
        TakeChangedController(kExpressionController, v))
        SetExpressionGain(v);
}

void PluckedKeyboardSoundEngine::PluckedSoundSetDamperController(int32_t code) noexcept {
    damperController = code;
    // ControlChange stops updating the gain once a pedal takes over expression, so without this a
    // lowered gain would stay in force.
    if (code == kExpressionController) SetExpressionGain(1.0f);
    // SetChannelPressure ignores new values from here on, so the last one is brought down to 0
    // instead of being held.
    if (code == kCodePressure) pressureSmoother->SmootherSetTarget(0.0f, false);
    // Looks at both pedals, so that moving one off velocity does not switch it off for the other.
    if (engine)
        engine->velocityAsController = wahController == kCodeVelocity || damperController == kCodeVelocity;
}

void PluckedKeyboardSoundEngine::PluckedSoundSetWahController(int32_t code) noexcept {
    wahController = code;
    if (code == kExpressionController) SetExpressionGain(1.0f);
    if (code == kCodePressure) pressureSmoother->SmootherSetTarget(0.0f, false);
    if (engine)
        engine->velocityAsController = wahController == kCodeVelocity || damperController == kCodeVelocity;
}

// Goes to silent voices as well, so a note sounds the same whichever voice plays it next.
void PluckedKeyboardSoundEngine::PluckedSoundBroadcast(int32_t id, float value) noexcept {
    for (auto& v : voices)
        v->SetParameter(id, value);
}

void PluckedKeyboardSoundEngine::PluckedSoundSetFamilyValue(int32_t family, int32_t index,
                                                            float value) noexcept {
    // The dispatch sends families 0..8 and indexes 0..9 only.
    assert(family >= 0 && family <= 8 && index >= 0 && index <= 9);
    if (family < 0 || family > 8 || index < 0 || index > 9) return;
    // Family 3 with index 4 gives id 107, and the highest pair, 8 and 9, gives 162, the last id
    // that SetParameter handles.
    PluckedSoundBroadcast(73 + 10 * family + index, value);
}

void PluckedKeyboardSoundEngine::PluckedSoundSetColorFilters(int32_t index) noexcept {
    assert(index >= 0 && index < kColorPresetCount);
    if (index < 0 || index >= kColorPresetCount) return;
    colorRow = index;
    ApplyColorSwitchPreset(*colorFilters, index);
}

void PluckedKeyboardSoundEngine::PluckedSoundSetWahRange(float v) noexcept {
    wah->FuzzWahSetRangeSpan(v);
    // Centres the span within 0 to 1: v = 0.6 starts at 0.2 and so reaches 0.8.
    wah->FuzzWahSetRangeStart((1.0f - v) * 0.5f);
}

void PluckedKeyboardSoundEngine::PluckedSoundSetCompressorRatio(float v) noexcept {
    compressorRatio = v;
    UpdateCompressor();
}

void PluckedKeyboardSoundEngine::PluckedSoundSetDistortionGain(float v) noexcept {
    distortionGain = v;
    UpdateDistortion();
}

void PluckedKeyboardSoundEngine::PluckedSoundSetDistortionTone(float v) noexcept {
    distortionTone = v;
    UpdateDistortion();
}

void PluckedKeyboardSoundEngine::PluckedSoundSetModulationMode(int32_t m) noexcept {
    modulationMode = m;
    UpdateModulation();
}

void PluckedKeyboardSoundEngine::PluckedSoundSetModulationIntensity(float v) noexcept {
    modulationIntensity = v;
    UpdateModulation();
}

void PluckedKeyboardSoundEngine::PluckedSoundSetModulationRate(float v) noexcept {
    modulationRate = v;
    UpdateModulation();
}

void PluckedKeyboardSoundEngine::UpdateCompressor() noexcept {
    // A ratio of exactly 1 would change nothing, so RunChain skips the stage and its old
    // parameters stay unused.
    if (compressorRatio == 1.0f) {
        compressorOn = false;
    } else {
        compressorOn = true;
        compressor->CompressorStageSetParams(-8.0f, compressorRatio, compressorTime, 330.0f, 0.0f, 1.0f, 0.0f,
                                             1.0f, 0.0f, 0.0f, engine->sampleRate);
    }
    UpdateTail();
}

void PluckedKeyboardSoundEngine::UpdateDistortion() noexcept {
    const float g = distortionGain, t = distortionTone;
    if (g == 0.0f) {
        distortionOn = false;
    } else {
        distortionOn = true;
        // Below 2 dB the tone filter opens toward half the rate as the gain falls.
        const float tone = g > 2.0f ? t : ((2.0f - g) * engine->sampleRate * 0.5f + t * g) * 0.5f;
        // The blend meets the set tone at a gain of 2, so there is no jump: at 48000 Hz with t =
        // 4000, a gain of 1 gives (24000 + 4000) / 2 = 14000.
        distortion->DistortionStageSetParams(g, tone, -6.0f, engine->sampleRate);
    }
    UpdateTail();
}

// Each branch that turns one modulation kernel on turns the other off, and an intensity of 0 turns
// off both.
void PluckedKeyboardSoundEngine::UpdateModulation() noexcept {
    const float i = modulationIntensity, r = modulationRate;
    const float rate = engine->sampleRate;
    if (i == 0.0f) {
        phaserOn = modDelayOn = false;
    } else if (modulationMode == kPluckedChorus || modulationMode == kPluckedFlanger) {
        modDelayOn = true;
        phaserOn = false;
        const bool flanger = modulationMode == kPluckedFlanger;
        // The kernel takes these by position, so the order matters. Chorus and flanger share it
        // and differ only in entries 6 and 10.
        const float p[17] = {i,
                             0.0f,
                             10.0f,
                             r,
                             1.0f,
                             0.0f,
                             flanger ? 60.0f : 0.0f,
                             0.0f,
                             0.0f,
                             0.0f,
                             flanger ? 90.0f : 180.0f,
                             0.0f,
                             100.0f,
                             100.0f,
                             r,
                             1.0f,
                             0.0f};
        modDelay->ModDelayKernelSetParams(p, rate);
    } else if (modulationMode == kPluckedPhaser) {
        phaserOn = true;
        modDelayOn = false;
        // Above 80 the color rises at half the pace, so intensity 100 gives 90. The mix grows
        // twice as fast as the intensity and stays at 50 from 25 on, so intensity 10 gives 20.
        const float color = i < 80.0f ? i : 80.0f + (i - 80.0f) * 0.5f;
        const float mix = i < 25.0f ? 2.0f * i : 50.0f;
        phaserColor = color;
        phaserMix = mix;
        phaser->PhaserKernelSetParams(r, 1.0f, 0.0f, color, 600.0f, 5000.0f, 6.0f, 0.0f, 90.0f, mix, 0.0f,
                                      1.0f, 0.0f, 20000.0f, 20.0f, rate);
    }
    UpdateTail();
}

void PluckedKeyboardSoundEngine::UpdateTail() noexcept {
    // A tenth of a second, or 4800 frames at 48000 Hz, plus what the running modulation kernel
    // reports. The Update methods call this last, when the on flags and parameters are settled.
    int32_t t = FloatToIntSaturate(engine->sampleRate * 0.1f);
    if (phaserOn) t += phaser->PhaserKernelResult();
    if (modDelayOn) t += modDelay->ModDelayKernelResult();
    tailFrames = t;
}

void PluckedKeyboardSoundEngine::RunChain(int32_t n) noexcept {
    for (auto& r : chainRecords)
        r.frames = n;
    const int32_t at = engine->blockPosition;
    auto run_wah = [&] { wah->Process(); };
    auto run_cd = [&] {
        // The same records serve as input and output, so each stage replaces the mix it reads. The
        // compressor comes before the distortion in every effect order.
        if (compressorOn) KernelProcessBlockAt(*compressor, chainRecords, chainRecords, at);
        if (distortionOn) KernelProcessBlockAt(*distortion, chainRecords, chainRecords, at);
    };
    auto run_m = [&] {
        if (phaserOn)
            KernelProcessBlockAt(*phaser, chainRecords, chainRecords, at);
        else if (modDelayOn)
            KernelProcessBlockAt(*modDelay, chainRecords, chainRecords, at);
    };
    switch (effectOrder) {
    case 0:
        run_wah(), run_cd(), run_m();
        break;
    case 1:
        run_wah(), run_m(), run_cd();
        break;
    case 2:
        run_cd(), run_wah(), run_m();
        break;
    case 3:
        run_m(), run_cd(), run_wah();
        break;
    // Another order value runs none of these effects and leaves the mix as it is.
    default:
        break;
    }
}

void PluckedKeyboardSoundEngine::RenderVoices(int32_t out_channels, float* const* outputs) noexcept {
    // The regions are sized for maxFrames, so a longer piece is cut to that. An empty piece
    // returns with outputs and tail countdown untouched.
    const int32_t n = std::min(engine->pieceFrames, engine->maxFrames);
    if (n <= 0) return;
    int32_t count = 0;
    for (int32_t i = 0; i < kPluckedVoices; ++i) {
        const bool s = voices[size_t(i)]->IsSounding();
        voiceBusy[i] = s ? 1 : 0;
        count += s;
    }
    soundingCount = count;
    const int32_t lanes = DspPathLaneCountInForce();
    // A single sounding voice takes the plain path even when several lanes are available.
    laneMode = lanes > 1 && count > 1;
    const int32_t cb = engine->controlBlock > 0 ? engine->controlBlock : 16;
    const int32_t controlValues = (engine->maxFrames + cb - 1) / cb;
    // The mix is built up from all voices, so it has to start at zero. Lane mode clears whole
    // regions because its data is several lanes wide, while the plain path clears one value per
    // control block and n samples.
    if (laneMode) {
        std::memset(control_, 0, sizeof(float) * size_t(controlFloats_) * kControlRegions);
        std::memset(mix_, 0, sizeof(float) * size_t(mixFloats_) * kMixRegions);
    } else {
        for (int32_t r = 0; r < kControlRegions; ++r)
            std::memset(ControlRegion(r), 0, sizeof(float) * size_t(controlValues));
        std::memset(MixRegion(1), 0, sizeof(float) * size_t(n));
        std::memset(MixRegion(2), 0, sizeof(float) * size_t(n));
    }
    // These run once, ahead of the voices, because every voice reads their regions.
    bendSmoother->Process();
    damperSmoother->Process();
    pressureSmoother->Process();
    if (!laneMode) {
        for (int32_t i = 0; i < kPluckedVoices; ++i)
            if (voiceBusy[i]) voices[size_t(i)]->Process();
    } else {
        const int32_t k = std::min(count, lanes);
        const int32_t frames = (n + cb - 1) / cb;
        // Groups expect a control value for each lane, so the single stream is spread over k
        // lanes. With n = 100 and blocks of 16, that covers 7 control steps.
        for (Smoother* s : {bendSmoother.get(), damperSmoother.get(), pressureSmoother.get()})
            if (s->active) SpreadToLanes(s->output, lanes, k, frames);
        // Sorting by stage count puts voices with similar counts in the same group. Silent voices
        // get -1 and sink to the end, and counts above 20 rank as 20: counts 12, 30, silent and 12
        // on voices 0 to 3 give the order 1, 3, 0.
        for (int32_t i = 0; i < kPluckedVoices; ++i) {
            const int32_t stages =
                voiceBusy[i] ? std::min(voices[size_t(i)]->string->dispersionCount, 20) : -1;
            laneOrder[size_t(i)] = {stages, i};
        }
        // The sounding voices first, most stages first; ties by voice index, highest first.
        std::partial_sort(laneOrder.begin(), laneOrder.begin() + count, laneOrder.end(),
                          [](const LaneEntry& a, const LaneEntry& b) {
                              return a.key != b.key ? a.key > b.key : a.voice > b.voice;
                          });
        // Six sounding voices on four lanes make a group of 4 and one of 2. The array has room for
        // four voices, so the lane count must not exceed that.
        for (int32_t g = 0; g < count; g += lanes) {
            PluckedKeyVoice* group[4] = {};
            const int32_t in_group = std::min(lanes, count - g);
            for (int32_t j = 0; j < in_group; ++j)
                group[j] = voices[size_t(laneOrder[size_t(g + j)].voice)].get();
            group[0]->ProcessGroup(lanes, in_group, group);
        }
    }

    // The countdown still holds its value from the previous piece. When the chain is skipped no
    // voice has written to the mix, so the outputs get the zeros set above.
    if (tailCountdown <= 0 && count == 0) {
        effectsRunning = false;
    } else {
        if (!effectsRunning) {
            // Coming back from silence, the sweep starts over instead of going on from where the
            // last tail left it.
            wah->FuzzWahResetSweep();
            ++wahRestarts;
        }
        effectsRunning = true;
        colorFilters->Process();
        RunChain(n);
    }
    // Held at the full tail while a voice sounds, then run down: 4800 frames in pieces of 512 keep
    // the effects going for 10 more pieces.
    tailCountdown = count > 0 ? tailFrames : std::max(0, tailCountdown - n);

    // Overwrites the output instead of adding to it. Null outputs are skipped, and a mono engine
    // leaves the second one as it was.
    if (out_channels > 0 && outputs[0]) std::memcpy(outputs[0], MixRegion(1), sizeof(float) * size_t(n));
    if (channels == 2 && out_channels > 1 && outputs[1])
        std::memcpy(outputs[1], MixRegion(2), sizeof(float) * size_t(n));
}

} // namespace mizar::plugins
