/*
 * Renders a bank of polyphonic synth voices and routes modulation between them through numbered
 * control planes, buffers that the voices, smoothers and curve mappers share. Route setters store
 * a source, via or target on three mapper lanes per slot, and RewireRoutes then decides which
 * mappers run, when, and which sources stay on. RenderVoices clears the planes, runs the bank-wide
 * objects once, then takes sounding voices singly or in groups of four through controls, routes,
 * oscillators and filters. The wavetables are shared by all banks and counted by instance.
 * PrepareVoices must run before notes or rendering.
 */
#include "plugins/instrumentdsp/polysynth/poly_synth_voice_bank.h"

#include "graphics/global_block.h"
#include "plugins/framework/dsp_path.h"
#include "plugins/framework/wavetable_oscillator.h"
#include "plugins/instrumentdsp/common/instance_seed.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace mizar::plugins {

namespace {

// Our own hundred spectra: the sine, then families of slopes, odd-only spectra, formant bumps,
// flat bands, sparse organ-like mixtures and bright metallic sets, each in several shadings.
void FillSpectrum(int32_t w, float* a) noexcept {
    // Every family works on a cleared array, and harmonic h lives at index h - 1.
    std::fill(a, a + kDigiWaveHarmonics, 0.0f);
    if (w <= 0) {
        a[0] = 1.0f;
        return;
    }
    // Neighbouring numbers change family, and every sixth step moves the shade. For example w = 9
    // gives family 2 and shade 1, so t is 0.0625.
    const int32_t family = (w - 1) % 6, shade = (w - 1) / 6; // shade 0..16
    const float t = float(shade) / 16.0f;
    for (int32_t h = 1; h <= kDigiWaveHarmonics; ++h) {
        const float x = float(h);
        float v = 0.0f;
        switch (family) {
        case 0:
            v = 1.0f / std::pow(x, 0.7f + 1.6f * t);
            break; // slopes, bright to dull
        case 1:
            v = (h % 2) ? 1.0f / std::pow(x, 0.8f + 1.4f * t) : 0.0f;
            break;
        case 2: { // one formant whose centre climbs with the shade
            // The centre moves from harmonic 2 at shade 0 to 32 at shade 16 while the bump widens
            // from 1.5 to 5.5. The 0.3 / x term keeps some fundamental when the bump has climbed
            // away from it.
            const float c = 2.0f + 30.0f * t, width = 1.5f + 4.0f * t;
            v = std::exp(-0.5f * (x - c) * (x - c) / (width * width)) + 0.3f / x;
            break;
        }
        case 3:
            // Shade 0 keeps harmonics 1 and 2, shade 3 keeps 1 to 14. The cut is hard, with no
            // fade at the edge.
            v = h <= 2 + shade * 4 ? 1.0f / std::sqrt(x) : 0.0f;
            break; // bands
        case 4: {  // drawbar-like: octaves and fifths, weighted by the shade's bits
            // The shift binds tighter than the mask, so bit i of (shade + 1) * 37 switches entry
            // i. Shade 0 gives 37, bits 0, 2 and 5, hence harmonics 1, 3 and 8 at 1.0, 0.625 and
            // 0.4.
            static const int32_t kFeet[8] = {1, 2, 3, 4, 6, 8, 12, 16};
            for (int i = 0; i < 8; ++i)
                if (h == kFeet[i] && (((shade + 1) * 37) >> i & 1)) v = 1.0f / (1.0f + 0.3f * float(i));
            // An odd shade leaves bit 0 clear, which would drop the fundamental; this floor keeps
            // it at 0.5 or more.
            if (h == 1) v = std::max(v, 0.5f);
            break;
        }
        default: { // inharmonic-sounding: every k-th partial lifted
            // k cycles through 2 to 6 as the shade rises, while t separately steepens the slope.
            const int32_t k = 2 + shade % 5;
            v = (h % k == 0 ? 1.0f : 0.15f) / std::pow(x, 0.5f + 0.5f * t);
            break;
        }
        }
        a[h - 1] = v;
    }
}

// One set per process. The lock guards the instance count and the building and freeing of the
// tables, while the spectra have their own once flag because they can be asked for without any
// bank existing.
struct SharedTables {
    std::mutex lock;
    int32_t instances = 0;
    std::unique_ptr<DspAlgorithm> context;
    // Built on top of context, so it must be destroyed first; declaring it after context gives
    // that order at process exit too.
    std::unique_ptr<WavetableOscillator> oscillator; // its Prepare builds the shared built-in set
    graphics::GlobalBlock digiWaves;
    float spectra[kDigiWaveCount][kDigiWaveHarmonics] = {};
    std::once_flag spectraOnce;
};

SharedTables& Shared() {
    // A function-local static is constructed on first use, and the language makes that
    // construction thread-safe.
    static SharedTables s;
    return s;
}

// Runs the fill once however many threads arrive; late callers wait in call_once until the array
// is complete. The spectra are never freed or rebuilt, unlike the band-limited tables.
void BuildSpectra() {
    SharedTables& s = Shared();
    std::call_once(s.spectraOnce, [&s] {
        for (int32_t w = 0; w < kDigiWaveCount; ++w)
            FillSpectrum(w, s.spectra[w]);
    });
}

[[noreturn]] void OutOfMemory() {
    throw std::bad_alloc();
}

} // namespace

// Works before any bank is constructed, since it triggers the fill itself. A number outside the
// range falls back to wave 0, the sine.
const float* DigiWaveData(int32_t w) noexcept {
    BuildSpectra();
    return Shared().spectra[w >= 0 && w < kDigiWaveCount ? w : 0];
}

// The memory belongs to the shared block and is freed with the last bank, so a caller must not
// keep the pointer beyond that. No lock is taken here.
const float* DigiWaveTable() noexcept {
    return static_cast<const float*>(Shared().digiWaves.memory);
}

PolySynthVoiceBank::PolySynthVoiceBank(InstrumentEngine* owner) : InstrumentVoice(owner), context(owner) {
    {
        SharedTables& s = Shared();
        // Held through the whole build, so a second bank constructed at the same time waits and
        // then finds finished tables.
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.instances == 0) {
            BuildSpectra();
            s.context = std::make_unique<DspAlgorithm>(context->maxFrames);
            s.oscillator = std::make_unique<WavetableOscillator>(s.context.get());
            s.oscillator->Prepare();
            // One float run of kWavetableFloatsPerWaveform for each wave, in a single block that
            // BuildBandLimitedWavetables fills from the harmonic amplitudes.
            const int32_t bytes = kDigiWaveCount * kWavetableFloatsPerWaveform * int32_t(sizeof(float));
            if (!graphics::GlobalBlockAlloc(s.digiWaves, bytes)) OutOfMemory();
            BuildBandLimitedWavetables(&s.spectra[0][0], kDigiWaveCount,
                                       static_cast<float*>(s.digiWaves.memory));
        }
        // Raised only after the tables exist, so a nonzero count means they can be used.
        ++s.instances;
    }
    // A constructor that throws never gets its destructor run, so the share taken above has to be
    // given back by the handler below.
    try {
        const int32_t block = context->controlBlock > 0 ? context->controlBlock : 1;
        // Rounds up so that a partial last block still has a control step: 500 frames in blocks of
        // 64 give (500 + 63) / 64 = 8 steps.
        controlSteps = (context->maxFrames + block - 1) / block;
        // Planes always have room for four lanes, whatever path is in force. The factor of four
        // also makes each plane a multiple of 16 bytes, so once the first plane is aligned all the
        // others are.
        controlFloats = controlSteps * 4;
        audioFloats = context->maxFrames * 4;
        for (auto& v : voices)
            v = std::make_unique<PolySynthVoice>(context);
        lfo2 = std::make_unique<Lfo>(context);
        globalEnv1 = std::make_unique<AdsrEnvelope>(context);
        for (auto* s : {&pitchOffsetSmoother, &benderSmoother, &modWheelSmoother, &pressureSmoother})
            *s = std::make_unique<Smoother>(context);
        wheelPressureMapper = std::make_unique<CurveMapper>(context);
        expressionSmoother = std::make_unique<Smoother>(context);
        breathSmoother = std::make_unique<Smoother>(context);
        for (auto& s : controllerSmoothers)
            s = std::make_unique<Smoother>(context);
        for (auto* s : {&cutoff1Smoother, &cutoff2Smoother, &padXSmoother, &padYSmoother})
            *s = std::make_unique<Smoother>(context);
        for (auto& s : levelSmoothers)
            s = std::make_unique<Smoother>(context);
        pitchBaseMapper = std::make_unique<CurveMapper>(context);
        for (auto& m : routeMappers)
            m = std::make_unique<CurveMapper>(context);
        // Each bank starts its random sequence from its own seed, cut to 15 bits so that the state
        // is not negative.
        noteRandom.state = int32_t(NextInstanceSeed() & 0x7FFF);
        // Aligned plane starts: four floats of slack before rounding.
        controlStore_ =
            std::make_unique<float[]>(size_t(kPolySynthControlPlanes) * size_t(controlFloats) + 4);
        audioStore_ = std::make_unique<float[]>(size_t(kPolySynthAudioPlanes) * size_t(audioFloats) + 4);
        auto align = [](float* p) {
            // Rounds up to the next multiple of 16: an address ending in 8 moves on by 8 bytes, or
            // two floats. The owning pointers keep the unrounded address for release.
            return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15));
        };
        controlPlanes = align(controlStore_.get());
        audioPlanes = align(audioStore_.get());
    } catch (...) {
        SharedTables& s = Shared();
        std::lock_guard<std::mutex> guard(s.lock);
        // Mirrors the destructor: the last holder drops the oscillator, then its context, then the
        // block.
        if (--s.instances == 0)
            s.oscillator.reset(), s.context.reset(), graphics::GlobalBlockFree(s.digiWaves);
        throw;
    }
}

PolySynthVoiceBank::~PolySynthVoiceBank() {
    // The voices were handed the shared table pointer, so they go before the block can be freed.
    for (auto& v : voices)
        v.reset();
    SharedTables& s = Shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (--s.instances == 0) {
        s.oscillator.reset();
        s.context.reset();
        graphics::GlobalBlockFree(s.digiWaves);
    }
}

// Connects everything the constructor created: voices to planes, then the bank objects to their
// inputs and outputs. It ends by deriving the route flags, so the bank is ready to render with all
// routes off.
void PolySynthVoiceBank::PrepareVoices() {
    for (auto& v : voices) {
        v->ConnectPlanes(controlPlanes, audioPlanes, 4);
        v->SetDigiWaveTable(DigiWaveTable(), kDigiWaveCount);
        // Oscillators 1 to 3 take their increments from planes 15 to 17, the same planes that
        // pitchBaseMapper and CopyPitchPlanes fill before the oscillators run.
        for (int32_t k = 1; k <= 3; ++k)
            v->SetOscillatorIncrements(k, v->ControlPlane(14 + k));
    }
    // The voices lay their planes out for the lanes in force; the bank keeps one layout: four.
    DspObject* const list[kPolySynthBankObjects - kPolySynthRouteMappers] = {lfo2.get(),
                                                                             globalEnv1.get(),
                                                                             pitchOffsetSmoother.get(),
                                                                             benderSmoother.get(),
                                                                             modWheelSmoother.get(),
                                                                             pressureSmoother.get(),
                                                                             wheelPressureMapper.get(),
                                                                             expressionSmoother.get(),
                                                                             breathSmoother.get(),
                                                                             controllerSmoothers[0].get(),
                                                                             controllerSmoothers[1].get(),
                                                                             controllerSmoothers[2].get(),
                                                                             controllerSmoothers[3].get(),
                                                                             cutoff1Smoother.get(),
                                                                             cutoff2Smoother.get(),
                                                                             padXSmoother.get(),
                                                                             padYSmoother.get(),
                                                                             levelSmoothers[0].get(),
                                                                             levelSmoothers[1].get(),
                                                                             levelSmoothers[2].get(),
                                                                             pitchBaseMapper.get()};
    // The fixed objects come first and the route mappers follow, so entry e from
    // kPolySynthFirstRouteEntry on is routeMappers[e - kPolySynthFirstRouteEntry]. RewireRoutes
    // and RunRoutes depend on that match.
    for (int i = 0; i <= kPolySynthPitchBaseEntry; ++i)
        objects[i] = list[i];
    for (int i = 0; i < kPolySynthRouteMappers; ++i)
        objects[kPolySynthFirstRouteEntry + i] = routeMappers[size_t(i)].get();
    for (DspObject* o : objects)
        o->Prepare();

    auto smoother = [&](Smoother& s, int32_t plane, float ms) {
        s.SetOutput(0, ControlPlane(plane));
        s.SmootherSetTime(ms);
    };
    smoother(*pitchOffsetSmoother, 2, 50.0f);
    smoother(*benderSmoother, 3, 50.0f);
    smoother(*modWheelSmoother, 1, 20.0f);
    smoother(*pressureSmoother, 4, 20.0f);
    smoother(*expressionSmoother, 6, 20.0f);
    smoother(*breathSmoother, 7, 20.0f);
    for (int i = 0; i < 4; ++i)
        smoother(*controllerSmoothers[size_t(i)], 8 + i, 20.0f);
    smoother(*cutoff1Smoother, 12, 50.0f);
    smoother(*cutoff2Smoother, 13, 50.0f);
    smoother(*padXSmoother, 42, 20.0f);
    smoother(*padYSmoother, 43, 20.0f);
    for (int i = 0; i < 3; ++i)
        smoother(*levelSmoothers[size_t(i)], 38 + i, 20.0f);
    // Pressure has two homes. Plane 4 is the one routes read; plane 44 receives the channel value
    // while pressure is per voice.
    pressurePlane = ControlPlane(4);
    rawPressurePlane = ControlPlane(44);

    // Combines the smoothed mod wheel on plane 1 with pressure on plane 4 into plane 5, so both
    // inputs must have been processed earlier in the same render.
    wheelPressureMapper->SetInput(0, ControlPlane(1));
    wheelPressureMapper->SetOutput(0, ControlPlane(5));
    wheelPressureMapper->SetControlInput(1, ControlPlane(4));
    wheelPressureMapper->CurveMapperSetStart(1.0f);
    wheelPressureMapper->CurveMapperSetCombineMode(1);
    // Forms the common pitch from plane 28 and the smoothed bend on plane 2. Plane 15 holds the
    // result that the other two pitch planes are copied from.
    pitchBaseMapper->SetInput(0, ControlPlane(28));
    pitchBaseMapper->SetOutput(0, ControlPlane(15));
    pitchBaseMapper->SetControlInput(1, ControlPlane(2));
    pitchBaseMapper->CurveMapperSetStart(1.0f);
    pitchBaseMapper->CurveMapperSetCombineMode(1);
    stepFlags[kPolySynthPitchBaseEntry] = 1;

    lfo2->SetOutput(0, ControlPlane(14));
    globalEnv1->SetOutput(0, ControlPlane(23));
    // The first six mappers belong to slots 10 and 11, whose lanes start out reading the two pad
    // planes; RouteLane holds the same mapping.
    for (int lane = 0; lane < 3; ++lane) {
        routeMappers[size_t(lane)]->SetInput(0, ControlPlane(42));     // slot 10
        routeMappers[size_t(3 + lane)]->SetInput(0, ControlPlane(43)); // slot 11
    }
    // A route without a target must not run. SetRouteTarget switches a lane on when it gives it an
    // output plane.
    for (auto& m : routeMappers)
        DspObjectSetActive(*m, 0);
    RewireRoutes();
    SetVectorModes(true, true);
    lfo2->Restart();
}

// Returns to channel pressure as well, since the per-voice mode otherwise lasts once
// SetPolyPressure has set it. The pressure outputs are reconnected to match.
void PolySynthVoiceBank::ResetVoices() noexcept {
    for (auto& v : voices)
        v->ResetObjects();
    for (DspObject* o : objects)
        if (o) o->Reset();
    std::fill(std::begin(voiceBusy), std::end(voiceBusy), uint8_t(0));
    polyPressureMode = false;
    ApplyPressureUse();
}

// Evaluates the note-start routes first and hands their results to the voice before NoteOn, so the
// new note begins with its own glide and envelope scaling.
void PolySynthVoiceBank::StartVoice(int32_t i, float pitch, float velocity, int32_t mode) noexcept {
    assert(i >= 0 && i < kPolySynthVoices);
    i = std::clamp(i, 0, kPolySynthVoices - 1);
    voiceBusy[i] = 1;
    float* start = ControlPlane(0);
    // Clearing matters because all five floats count as plane 0: once one route writes it,
    // RewireRoutes lets later routes add, even when they aim at another float. A route adding to
    // start[2] therefore has to find zero there.
    std::fill(start, start + 5, 0.0f);
    ControlPlane(30)[0] = velocity;
    // Key position relative to pitch 60, which gives 0; pitch 72 gives about 0.2 and lower pitches
    // are negative.
    ControlPlane(29)[0] = (pitch - 60.0f) * 0.016723806f;
    // Drawn once per note and used twice, here for the note-start routes and again in NoteOn, so
    // both see the same values.
    const float r1 = noteRandom.Next(), r2 = noteRandom.Next();
    ControlPlane(45)[0] = r1;
    ControlPlane(46)[0] = r2;
    // Only the first float of each source plane matters here. Bank-wide sources such as the mod
    // wheel still hold what the last render left there.
    for (int e = kPolySynthFirstRouteEntry; e < kPolySynthBankObjects; ++e)
        if (noteStartFlags[e]) static_cast<CurveMapper*>(objects[e])->CurveMapperProcessOne();
    PolySynthVoice& v = *voices[size_t(i)];
    // The float order is fixed by target entries 100 to 104: decay and time scale for envelope 2,
    // the same pair for envelope 3, then glide.
    v.SetGlideScale(start[4]);
    v.SetEnvelopeDecayScale(2, start[0]);
    v.SetEnvelopeTimeScale(2, start[1]);
    v.SetEnvelopeDecayScale(3, start[2]);
    v.SetEnvelopeTimeScale(3, start[3]);
    v.NoteOn(pitch, velocity, mode, r1, r2);
}

void PolySynthVoiceBank::ReleaseVoice(int32_t i, float) noexcept {
    assert(i >= 0 && i < kPolySynthVoices);
    voices[size_t(std::clamp(i, 0, kPolySynthVoices - 1))]->NoteOff();
}

int32_t PolySynthVoiceBank::FadeVoice(int32_t i, int32_t steps) noexcept {
    assert(i >= 0 && i < kPolySynthVoices);
    voices[size_t(std::clamp(i, 0, kPolySynthVoices - 1))]->FadeOut(steps);
    return 1;
}

// Trigger mode 1 restarts the shared envelope here alone, so later notes played while keys are
// held do not retrigger it.
void PolySynthVoiceBank::FirstKeyDown(float) noexcept {
    if (env1TriggerMode == 1) {
        globalEnv1->AdsrEnvelopeStartNote(0.0f);
        globalEnv1->Restart();
    }
}

// Trigger mode 2 restarts the shared envelope for each note reported here. In mode 0 the voices
// run their own envelope and neither function does anything.
void PolySynthVoiceBank::NoteOnSeenPlain() noexcept {
    if (env1TriggerMode == 2) {
        globalEnv1->AdsrEnvelopeStartNote(0.0f);
        globalEnv1->Restart();
    }
}

void PolySynthVoiceBank::AllKeysUp() noexcept {
    if (env1TriggerMode == 1 || env1TriggerMode == 2) globalEnv1->Spare();
}

// Feeds plane 2, which pitchBaseMapper always mixes into the pitch. SetPitchBend below feeds plane
// 3 instead, which is a modulation source and has an effect only through a route.
void PolySynthVoiceBank::SetBendSemitones(float semitones) noexcept {
    pitchOffsetSmoother->SmootherSetTarget(semitones, false);
}

void PolySynthVoiceBank::SetPitchBend(float position) noexcept {
    benderSmoother->SmootherSetTarget(position, false);
}

void PolySynthVoiceBank::SetModulation(float value) noexcept {
    modWheelSmoother->SmootherSetTarget(value, false);
}

void PolySynthVoiceBank::SetChannelPressure(float value) noexcept {
    pressureSmoother->SmootherSetTarget(value, false);
}

void PolySynthVoiceBank::SetExpression(float value) noexcept {
    expressionSmoother->SmootherSetTarget(value, false);
}

void PolySynthVoiceBank::ControlChange(int32_t number, int32_t value) noexcept {
    InstrumentVoice::ControlChange(number, value);
    // Acts on the controller the base class reports rather than on the number passed in, because
    // the base call handles the message first.
    const int32_t c = LastController();
    if (c == 2)
        breathSmoother->SmootherSetTarget(ControllerValue(2), false);
    else if (c >= 16 && c <= 19)
        controllerSmoothers[size_t(c - 16)]->SmootherSetTarget(ControllerValue(c), false);
}

// The first per-voice value switches the whole bank over. All voices are zeroed at that moment so
// none keeps an old value, and the bank stays in this mode until ResetVoices.
void PolySynthVoiceBank::SetPolyPressure(int32_t i, float value) noexcept {
    assert(i >= 0 && i < kPolySynthVoices);
    i = std::clamp(i, 0, kPolySynthVoices - 1);
    if (!polyPressureMode) {
        polyPressureMode = true;
        for (auto& v : voices)
            v->SetPressure(0.0f);
        ApplyPressureUse();
    }
    voices[size_t(i)]->SetPressure(value);
}

void PolySynthVoiceBank::ApplyPressureUse() noexcept {
    SetWheelPressureUsed(wheelPressureUsed);
    SetPressureUsed(pressureUsed);
}

// The shared mapper and the voices' own versions are alternatives: at most one side is on, chosen
// by polyPressureMode. The request is remembered so ApplyPressureUse can repeat the choice when
// the mode changes.
void PolySynthVoiceBank::SetWheelPressureUsed(bool on) noexcept {
    wheelPressureUsed = on;
    const bool bank = on && !polyPressureMode, own = on && polyPressureMode;
    DspObjectSetActive(*wheelPressureMapper, bank);
    for (auto& v : voices)
        v->SetWheelPressureOn(own);
}

void PolySynthVoiceBank::SetPressureUsed(bool on) noexcept {
    pressureUsed = on;
    DspObjectSetActive(*pressureSmoother, on);
    const bool own = on && polyPressureMode;
    // In per-voice mode the channel value moves to plane 44, which leaves plane 4 to the voices.
    // Otherwise a single smoothed value on plane 4 serves them all.
    pressureSmoother->SetOutput(0, own ? rawPressurePlane : pressurePlane);
    for (auto& v : voices)
        v->SetPressureOn(own);
}

// Mode 0 gives every voice its own envelope 1 and stops the shared one; modes 1 and 2 do the
// reverse. Fractions are cut off, so 1.7 means 1, and a non-finite value means 0.
void PolySynthVoiceBank::SetEnv1TriggerMode(float mode) noexcept {
    const int32_t m = std::isfinite(mode) ? std::clamp(int32_t(mode), 0, 2) : 0;
    env1TriggerMode = m;
    DspObjectSetActive(*globalEnv1, m != 0);
    for (auto& v : voices)
        v->SetEnv1On(m == 0);
}

void PolySynthVoiceBank::SetUnisonPans(float width) noexcept {
    for (int j = 0; j < 16; ++j) {
        voices[size_t(j)]->SetPan(0.5f - width * 0.5f);
        voices[size_t(31 - j)]->SetPan((width + 1.0f) * 0.5f);
    }
}

void PolySynthVoiceBank::SetVoicePans(int32_t count, float width) noexcept {
    count = std::clamp(count, 1, kPolySynthVoices);
    // A single voice sits in the centre, and returning here avoids dividing by count - 1 = 0
    // below.
    if (count == 1) {
        voices[0]->SetPan(0.5f);
        return;
    }
    const float step = width / float(count - 1);
    // Spreads evenly around 0.5: three voices at width 1 have a step of 0.5 and land at 0, 0.5 and
    // 1. Voices from count on keep the pan they had.
    for (int32_t j = 0; j < count; ++j)
        voices[size_t(j)]->SetPan((float(j) - float(count - 1) * 0.5f) * step + 0.5f);
}

void PolySynthVoiceBank::SetLfo1Used(bool on) noexcept {
    for (auto& v : voices)
        DspObjectSetActive(*v->lfo1, on);
}

void PolySynthVoiceBank::SetLfo2Used(float on) noexcept {
    DspObjectSetActive(*lfo2, on == 1.0f);
}

void PolySynthVoiceBank::SetEnvelopeUsed(int32_t k, float on) noexcept {
    if (k == 2) {
        for (auto& v : voices)
            v->SetEnvelopeOn(2, on == 1.0f ? 1.0f : 0.0f);
    } else if (k == 1) {
        // Turning envelope 1 on goes through the trigger mode, which picks the shared or the
        // per-voice one. Turning it off stops both but leaves env1TriggerMode as it was, so a
        // later switch-on restores the same choice.
        if (on == 1.0f) {
            SetEnv1TriggerMode(float(env1TriggerMode));
        } else if (on == 0.0f) {
            DspObjectSetActive(*globalEnv1, 0);
            for (auto& v : voices)
                v->SetEnv1On(false);
        }
    }
}

void PolySynthVoiceBank::SetNoteRandomUsed(int32_t k, bool on) noexcept {
    for (auto& v : voices)
        v->SetNoteRandomOn(k, on);
}

void PolySynthVoiceBank::SetVectorModes(bool mix, bool xy) noexcept {
    for (auto& v : voices)
        v->SetVectorMode(mix, xy);
    // The static levels and pad take over what the vector envelopes leave.
    for (auto& s : levelSmoothers)
        DspObjectSetActive(*s, !mix);
    DspObjectSetActive(*padXSmoother, !xy);
    DspObjectSetActive(*padYSmoother, !xy);
}

// Runs flagged mappers in ascending entry order. RewireRoutes walks the same order when it lets
// the first writer of a plane replace and later ones add, so the two loops must stay in step.
void PolySynthVoiceBank::RunRoutes(const uint8_t* flags, int32_t stride, int32_t lanes) noexcept {
    for (int e = kPolySynthFirstRouteEntry; e < kPolySynthBankObjects; ++e) {
        if (!flags[e]) continue;
        if (stride == 1)
            objects[e]->Process();
        else
            for (int32_t l = 0; l < lanes; ++l)
                objects[e]->ProcessLanes(stride, l, nullptr);
    }
}

// Gives oscillators 2 and 3 the common pitch. It has to come before the step routes, which then
// add to each pitch plane separately; count is in floats, so lane rendering passes steps times
// lanes.
void PolySynthVoiceBank::CopyPitchPlanes(int32_t count) noexcept {
    const float* p15 = ControlPlane(15);
    std::memcpy(ControlPlane(16), p15, size_t(count) * sizeof(float));
    std::memcpy(ControlPlane(17), p15, size_t(count) * sizeof(float));
}

void PolySynthVoiceBank::RenderOneByOne(int32_t frames, int32_t) noexcept {
    // Rounds up to whole control steps: with a block of 64, 64 frames need 1 step and 65 need 2.
    const int32_t nc = (frames - 1) / context->controlBlock + 1;
    for (auto& vp : voices) {
        PolySynthVoice& v = *vp;
        if (!voiceBusy[&vp - voices.data()]) continue;
        // All voices share one set of planes, so each must finish before the next overwrites them.
        // Routes that alter LFO 1 run before it, and pitch and step routes run before the
        // oscillators and filters that read them.
        v.ProcessControls();
        RunRoutes(lfoRateFlags, 1, 1);
        v.ProcessLfo();
        pitchBaseMapper->Process();
        CopyPitchPlanes(nc);
        RunRoutes(stepFlags, 1, 1);
        v.ProcessOscillators();
        v.ProcessFilterSection();
    }
}

// The bank-wide objects write one value per step, while lane rendering reads one per lane. Planes
// whose producer is off are skipped, having just been cleared; planes 2, 12 and 13 need no test
// because their smoothers are never switched off here.
void PolySynthVoiceBank::WidenGlobals(int32_t lanes, int32_t width) noexcept {
    const int32_t s = controlSteps;
    auto widen = [&](int32_t plane) { SpreadToLanes(ControlPlane(plane), lanes, width, s); };
    widen(2);
    if (benderSmoother->active) widen(3);
    if (modWheelSmoother->active) widen(1);
    // Uses the smoother's current output because it may point to plane 4 or plane 44, depending on
    // the pressure mode.
    if (pressureSmoother->active) SpreadToLanes(pressureSmoother->output, lanes, width, s);
    if (wheelPressureMapper->active) widen(5);
    if (expressionSmoother->active) widen(6);
    if (breathSmoother->active) widen(7);
    for (int i = 0; i < 4; ++i)
        if (controllerSmoothers[size_t(i)]->active) widen(8 + i);
    widen(12), widen(13);
    if (padXSmoother->active) widen(42);
    if (padYSmoother->active) widen(43);
    for (int i = 0; i < 3; ++i)
        if (levelSmoothers[size_t(i)]->active) widen(38 + i);
    if (globalEnv1->active) widen(23);
    if (lfo2->active) widen(14);
}

void PolySynthVoiceBank::RenderLanes(int32_t frames, int32_t, int32_t lanes) noexcept {
    // With fewer sounding voices than lanes, only the occupied lanes are filled and summed: three
    // voices use three of four.
    const int32_t width = std::min(lanes, activeCount);
    WidenGlobals(lanes, width);
    int32_t busy = 0;
    for (int32_t i = 0; i < kPolySynthVoices; ++i)
        if (voiceBusy[i]) busyList_[busy++] = voices[size_t(i)].get();
    const int32_t nc = (frames - 1) / context->controlBlock + 1;
    // Packs sounding voices densely, whatever their numbers. Six voices make a group of four and
    // one of two, whose last two pointers stay null while n tells the callee to use two lanes.
    for (int32_t first = 0; first < busy; first += lanes) {
        const int32_t n = std::min(lanes, busy - first);
        PolySynthVoice* group[4] = {};
        for (int32_t j = 0; j < n; ++j)
            group[j] = busyList_[first + j];
        PolySynthVoice& lead = *group[0];
        lead.ProcessControlsLanes(lanes, n, group);
        RunRoutes(lfoRateFlags, lanes, n);
        lead.ProcessLfoLanes(lanes, n, group);
        // The shared mapper runs once per lane, because each voice in the group has its own pitch
        // on plane 28.
        for (int32_t l = 0; l < n; ++l)
            pitchBaseMapper->ProcessLanes(lanes, l, nullptr);
        CopyPitchPlanes(nc * lanes);
        RunRoutes(stepFlags, lanes, n);
        lead.ProcessOscillatorsLanes(lanes, n, group);
        lead.ProcessFilterSectionLanes(lanes, n, group);
    }
    // Planes 5 and 6 gather every group lane by lane, so folding the lanes into one signal waits
    // until the last group is done.
    SumLanes(AudioPlane(5), lanes, width, frames);
    SumLanes(AudioPlane(6), lanes, width, frames);
}

// Takes the length from the context, limits it to the plane size, then clears, runs the shared
// objects, renders the voices and copies out. Clearing must come first, since the shared objects
// write into the same planes.
void PolySynthVoiceBank::RenderVoices(int32_t, float* const* outputs) noexcept {
    int32_t frames = context->pieceFrames;
    if (frames > context->maxFrames) frames = context->maxFrames;
    if (frames < 0) frames = 0;
    activeCount = 0;
    for (int32_t i = 0; i < kPolySynthVoices; ++i) {
        // Recomputed for each piece, so voices that have died away drop out without any separate
        // notice.
        voiceBusy[i] = voices[size_t(i)]->IsSounding() ? 1 : 0;
        activeCount += voiceBusy[i];
    }
    const int32_t lanes = DspPathLaneCountInForce() >= 4 ? 4 : 1;
    // Lanes pay off only with several voices on a non-generic path; a lone voice goes through the
    // single renderer.
    const bool laneMode = DspPathCurrent() != kDspPathGeneric && lanes > 1 && activeCount > 1;
    const int32_t s = controlSteps;
    if (laneMode) {
        // Clears planes 1 to 49 at full four-lane size. Plane 0 is left out because it holds
        // note-start values, which StartVoice clears itself.
        std::memset(ControlPlane(1), 0, size_t(49) * size_t(controlFloats) * sizeof(float));
        std::memset(AudioPlane(5), 0, size_t(2) * size_t(audioFloats) * sizeof(float));
    } else if (activeCount > 0) {
        // Single rendering uses one float per step, so only the first controlSteps floats of each
        // plane need clearing.
        for (int32_t k = 1; k < kPolySynthControlPlanes; ++k)
            std::memset(ControlPlane(k), 0, size_t(s) * sizeof(float));
        std::memset(AudioPlane(5), 0, size_t(frames) * sizeof(float));
        std::memset(AudioPlane(6), 0, size_t(frames) * sizeof(float));
    }
    // The order matters where one object reads another: mod wheel and pressure come before
    // wheelPressureMapper, which reads both planes.
    DspObject* const globals[20] = {modWheelSmoother.get(),
                                    pitchOffsetSmoother.get(),
                                    benderSmoother.get(),
                                    pressureSmoother.get(),
                                    wheelPressureMapper.get(),
                                    expressionSmoother.get(),
                                    breathSmoother.get(),
                                    controllerSmoothers[0].get(),
                                    controllerSmoothers[1].get(),
                                    controllerSmoothers[2].get(),
                                    controllerSmoothers[3].get(),
                                    cutoff1Smoother.get(),
                                    cutoff2Smoother.get(),
                                    padXSmoother.get(),
                                    padYSmoother.get(),
                                    levelSmoothers[0].get(),
                                    levelSmoothers[1].get(),
                                    levelSmoothers[2].get(),
                                    globalEnv1.get(),
                                    lfo2.get()};
    // Runs even with no voice sounding, so smoothers keep moving towards their targets and the
    // shared LFO keeps its course.
    for (DspObject* o : globals)
        o->Process();
    if (laneMode)
        RenderLanes(frames, s, lanes);
    else if (activeCount > 0)
        RenderOneByOne(frames, s);
    // Plane 5 goes to output 0 and plane 6 to output 1. A missing output is skipped, and silence
    // is written out because the audio planes were not cleared when nothing sounds.
    for (int c = 0; c < 2; ++c) {
        if (!outputs || !outputs[c]) continue;
        if (activeCount > 0)
            std::memcpy(outputs[c], AudioPlane(5 + c), size_t(frames) * sizeof(float));
        else
            std::memset(outputs[c], 0, size_t(frames) * sizeof(float));
    }
}

namespace {

// One past the last real plane. The tables in RewireRoutes have kNoPlane + 1 entries, so an
// unconnected input can be marked like any other.
constexpr int32_t kNoPlane = 50; // the missing plane of Max, Off and unconnected lanes

// The rate class says how often a value can change, from 1 for note or bank level up to 3 for the
// fastest. A route is allowed when neither its source nor its via exceeds the class of its target.
struct SourceEntry {
    int32_t plane, rateClass;
};
constexpr SourceEntry kSources[22] = {
    {21, 3}, {14, 1}, {23, 2}, {24, 2}, {25, 2}, {kNoPlane, 1}, {29, 1}, {30, 1}, {3, 1}, {1, 1},  {4, 1},
    {6, 1},  {7, 1},  {42, 2}, {43, 2}, {8, 1},  {9, 1},        {10, 1}, {11, 1}, {5, 0}, {45, 1}, {46, 1}};
// Indexed by its own codes, which differ from those of kSources: code 1 is plane 29 here but plane
// 14 there.
constexpr SourceEntry kVias[22] = {{kNoPlane, 1}, {29, 1}, {30, 1}, {1, 1},  {4, 1},  {6, 1}, {7, 1}, {8, 1},
                                   {9, 1},        {10, 1}, {11, 1}, {42, 2}, {43, 2}, {5, 1}, {3, 1}, {21, 3},
                                   {14, 1},       {23, 2}, {24, 2}, {25, 2}, {45, 1}, {46, 1}};

// Planes of lanes a, b, c (-1 none; 100 + k is float k at the start of plane 0), lane b negated.
struct TargetEntry {
    int32_t lane[3];
    bool negateB;
    int32_t rateClass;
};
// Code 4 drives planes 16 and 17 in opposite directions, while code 1 moves all three pitch planes
// together. Codes 24 to 28 write the five note-start floats and have class 1, so only slow sources
// fit them.
constexpr TargetEntry kTargets[35] = {
    {{-1, -1, -1}, false, 3},  {{15, 16, 17}, false, 3},  {{16, -1, -1}, false, 3},
    {{17, -1, -1}, false, 3},  {{16, 17, -1}, true, 3},   {{18, 19, 20}, false, 3},
    {{18, -1, -1}, false, 3},  {{19, -1, -1}, false, 3},  {{20, -1, -1}, false, 3},
    {{37, -1, -1}, false, 3},  {{41, -1, -1}, false, 3},  {{38, -1, -1}, false, 3},
    {{39, -1, -1}, false, 3},  {{40, -1, -1}, false, 3},  {{31, -1, -1}, false, 3},
    {{33, -1, -1}, false, 3},  {{32, -1, -1}, false, 3},  {{34, -1, -1}, false, 3},
    {{35, -1, -1}, false, 3},  {{31, 32, -1}, false, 3},  {{32, 31, -1}, true, 3},
    {{26, -1, -1}, false, 3},  {{27, -1, -1}, false, 3},  {{22, -1, -1}, false, 2},
    {{100, -1, -1}, false, 1}, {{101, -1, -1}, false, 1}, {{102, -1, -1}, false, 1},
    {{103, -1, -1}, false, 1}, {{104, -1, -1}, false, 1}, {{15, -1, -1}, false, 3},
    {{36, -1, -1}, false, 3},  {{47, -1, -1}, false, 3},  {{48, -1, -1}, false, 3},
    {{49, -1, -1}, false, 3},  {{47, 48, 49}, false, 3}};

// Planes that hold their value at note start (kNoPlane: the constant of Max).
constexpr bool IsNoteStartSource(int32_t p) noexcept {
    // RewireRoutes drops a route into plane 0 when its source is not listed here, since faster
    // planes have no settled value when the note begins.
    switch (p) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
    case 29:
    case 30:
    case 45:
    case 46:
    case kNoPlane:
        return true;
    default:
        return false;
    }
}

int32_t CheckedSlot(int32_t slot) noexcept {
    assert(slot >= 0 && slot < kPolySynthRouteSlots);
    return std::clamp(slot, 0, kPolySynthRouteSlots - 1);
}

int32_t CheckedCode(int32_t code, int32_t count) noexcept {
    assert(code >= 0 && code < count);
    return std::clamp(code, 0, count - 1);
}

int32_t SlotClass(const int32_t* via, const int32_t* source, int32_t slot) noexcept {
    // The faster of the two inputs sets the pace of the whole slot.
    return std::max(via[slot], source[slot]);
}

} // namespace

CurveMapper& PolySynthVoiceBank::RouteLane(int32_t slot, int32_t lane) const noexcept {
    // Slots 10 and 11 own mappers 0 to 5, so they run before the others; slot 0 starts at 6 and
    // slot 9 at 33.
    const int32_t base = slot == 10 ? 0 : slot == 11 ? 3 : 6 + 3 * slot;
    return *routeMappers[size_t(base + lane)];
}

void PolySynthVoiceBank::GetRouteMappers(int32_t slot, CurveMapper*& a, CurveMapper*& b,
                                         CurveMapper*& c) const noexcept {
    slot = CheckedSlot(slot);
    a = &RouteLane(slot, 0), b = &RouteLane(slot, 1), c = &RouteLane(slot, 2);
}

// Turns a mapper's pointer back into a plane index. With 32 floats per plane an offset of 100
// gives plane 3, and null or a pointer outside the store gives kNoPlane.
int32_t PolySynthVoiceBank::PlaneNumber(const float* p) const noexcept {
    if (!p) return kNoPlane;
    const ptrdiff_t d = p - controlPlanes;
    if (d < 0 || d >= ptrdiff_t(kPolySynthControlPlanes) * controlFloats) return kNoPlane;
    return int32_t(d / controlFloats);
}

// All three lanes read the same source. The result is true only when the slot's combined class
// changed: with a class 3 via, no source can change it, but with a class 1 via a move from class 1
// to 3 does.
bool PolySynthVoiceBank::SetRouteSource(int32_t slot, int32_t code) noexcept {
    slot = CheckedSlot(slot), code = CheckedCode(code, 22);
    const SourceEntry& e = kSources[code];
    for (int l = 0; l < 3; ++l)
        RouteLane(slot, l).SetInput(0, e.plane == kNoPlane ? nullptr : ControlPlane(e.plane));
    RewireRoutes();
    const int32_t old = SlotClass(viaClass, sourceClass, slot);
    sourceClass[slot] = e.rateClass;
    return SlotClass(viaClass, sourceClass, slot) != old;
}

bool PolySynthVoiceBank::SetRouteVia(int32_t slot, int32_t code) noexcept {
    slot = CheckedSlot(slot), code = CheckedCode(code, 22);
    const SourceEntry& e = kVias[code];
    for (int l = 0; l < 3; ++l)
        RouteLane(slot, l).SetControlInput(0, e.plane == kNoPlane ? nullptr : ControlPlane(e.plane));
    RewireRoutes();
    const int32_t old = SlotClass(viaClass, sourceClass, slot);
    viaClass[slot] = e.rateClass;
    return SlotClass(viaClass, sourceClass, slot) != old;
}

bool PolySynthVoiceBank::SetRouteTarget(int32_t slot, int32_t code) noexcept {
    slot = CheckedSlot(slot), code = CheckedCode(code, 35);
    const TargetEntry& e = kTargets[code];
    for (int l = 0; l < 3; ++l) {
        CurveMapper& m = RouteLane(slot, l);
        // Each lane starts from off with a positive sign, so nothing of the previous target
        // survives. Code 4 leaves lane 2 off, with no output.
        DspObjectSetActive(m, 0);
        m.CurveMapperSetUserWord(0);
        const int32_t p = e.lane[l];
        m.SetOutput(0, p < 0 ? nullptr : p >= 100 ? ControlPlane(0) + (p - 100) : ControlPlane(p));
        if (p >= 0) DspObjectSetActive(m, 1);
    }
    // Only the sign is stored here. The start and end setters apply it, so the amounts have to be
    // set after the target for the new sign to reach the curves.
    if (e.negateB) RouteLane(slot, 1).CurveMapperSetUserWord(1);
    RewireRoutes();
    const int32_t old = targetClass[slot];
    targetClass[slot] = e.rateClass;
    return e.rateClass != old;
}

void PolySynthVoiceBank::PolySynthSetRouteStart(int32_t slot, float amount) noexcept {
    slot = CheckedSlot(slot);
    for (int l = 0; l < 3; ++l) {
        CurveMapper& m = RouteLane(slot, l);
        // A nonzero user word marks the mirrored lane: an amount of 0.3 becomes -0.3 there, which
        // moves the two targets apart.
        m.CurveMapperSetStart(m.CurveMapperGetUserWord() ? -amount : amount);
    }
}

void PolySynthVoiceBank::PolySynthSetRouteEnd(int32_t slot, float amount) noexcept {
    slot = CheckedSlot(slot);
    for (int l = 0; l < 3; ++l) {
        CurveMapper& m = RouteLane(slot, l);
        m.CurveMapperSetEnd(m.CurveMapperGetUserWord() ? -amount : amount);
    }
}

// These checks only report; the setters do not consult them. For example source code 0, class 3,
// is refused for target code 23, which has class 2.
bool PolySynthVoiceBank::IsRouteSourceAllowed(int32_t slot, int32_t code) const noexcept {
    slot = CheckedSlot(slot), code = CheckedCode(code, 22);
    return kSources[code].rateClass <= targetClass[slot];
}

bool PolySynthVoiceBank::IsRouteViaAllowed(int32_t slot, int32_t code) const noexcept {
    slot = CheckedSlot(slot), code = CheckedCode(code, 22);
    return kVias[code].rateClass <= targetClass[slot];
}

bool PolySynthVoiceBank::IsRouteTargetAllowed(int32_t slot, int32_t code) const noexcept {
    slot = CheckedSlot(slot), code = CheckedCode(code, 35);
    // Target code 0 has class 3, so it is allowed with any source and via.
    return kTargets[code].rateClass >= SlotClass(viaClass, sourceClass, slot);
}

// Rebuilds the schedule from the mappers' current connections and must follow any change to them.
// One pass assigns flags and combine modes and records the planes read and written; the rest
// connects the voices and switches the sources to match.
void PolySynthVoiceBank::RewireRoutes() noexcept {
    bool written[kNoPlane + 1] = {}, read[kNoPlane + 1] = {};
    // These planes already carry a value before the routes run: the pitch base and its copies, the
    // levels and the pad. Marking them as written makes even the first route add to it.
    for (int32_t p : {15, 16, 17, 38, 39, 40, 42, 43})
        written[p] = true;
    bool cutoff1Routed = false, cutoff2Routed = false;
    for (int e = kPolySynthFirstRouteEntry; e < kPolySynthBankObjects; ++e) {
        stepFlags[e] = lfoRateFlags[e] = noteStartFlags[e] = 0;
        CurveMapper& m = *routeMappers[size_t(e - kPolySynthFirstRouteEntry)];
        if (!m.active || !m.output) continue;
        const int32_t out = PlaneNumber(m.output), in = PlaneNumber(m.input), via = PlaneNumber(m.control0);
        const auto lfo1Group = [](int32_t p) { return p == 21 || p == 22; };
        // LFO 1 cannot shape its own rate, because the routes to plane 22 run before the LFO has
        // produced plane 21.
        if (lfo1Group(out) && (lfo1Group(in) || lfo1Group(via))) continue;
        if (out == 0 && !IsNoteStartSource(in)) continue;
        if (lfo1Group(out))
            lfoRateFlags[e] = 1;
        else if (out == 0)
            noteStartFlags[e] = 1;
        else
            stepFlags[e] = 1;
        // Mode 3 is for planes that already hold something, mode 0 for the first writer of an
        // empty one.
        if (written[out]) {
            m.CurveMapperSetCombineMode(3);
        } else if (out == 31 || out == 32) {
            m.SetControlInput(1, ControlPlane(out == 31 ? 12 : 13));
            m.CurveMapperSetCombineMode(1);
            (out == 31 ? cutoff1Routed : cutoff2Routed) = true;
        } else {
            m.CurveMapperSetCombineMode(0);
        }
        // The three pitch planes use the mapper's other scaling setting.
        m.CurveMapperSetScaling(out >= 15 && out <= 17 ? 1 : 0);
        // Reached only by routes that will run, so a skipped route does not keep its source
        // switched on.
        read[in] = read[via] = true;
        written[out] = true;
    }
    // A plane no route writes is passed as null, which disconnects that voice input.
    auto plane = [&](int32_t p) -> const float* { return written[p] ? ControlPlane(p) : nullptr; };
    for (auto& v : voices) {
        // Without a route the filter reads the smoothed cutoff directly, as nothing would fill
        // plane 31 or 32.
        v->ConnectFilter1Cutoff(ControlPlane(cutoff1Routed ? 31 : 12));
        v->ConnectFilter2Cutoff(ControlPlane(cutoff2Routed ? 32 : 13));
        v->ConnectFilter2Fm(plane(35));
        // Modulation inputs 1 to 3 are planes 18 to 20, and inputs 4 to 6 are planes 47 to 49.
        for (int32_t n = 1; n <= 3; ++n)
            v->ConnectOscillatorModulation(n, plane(17 + n));
        for (int32_t n = 4; n <= 6; ++n)
            v->ConnectOscillatorModulation(n, plane(43 + n));
        v->ConnectOverallLevel(plane(41));
        v->ConnectBlendModulation(plane(36));
    }
    // From here on a source runs only if some route reads its plane, which spares the work of
    // unused ones.
    SetLfo1Used(read[21]);
    SetLfo2Used(read[14] ? 1.0f : 0.0f);
    SetEnvelopeUsed(1, read[23] ? 1.0f : 0.0f);
    SetEnvelopeUsed(2, read[24] ? 1.0f : 0.0f);
    SetNoteRandomUsed(1, read[45]);
    SetNoteRandomUsed(2, read[46]);
    SetWheelPressureUsed(read[5]);
    // Plane 5 is made from mod wheel and pressure, so reading it has to keep both smoothers on
    // even when no route uses planes 1 or 4 directly.
    SetPressureUsed(read[4] || read[5]);
    for (int i = 0; i < 4; ++i)
        DspObjectSetActive(*controllerSmoothers[size_t(i)], read[8 + i]);
    DspObjectSetActive(*benderSmoother, read[3]);
    DspObjectSetActive(*modWheelSmoother, read[1] || read[5]);
    DspObjectSetActive(*expressionSmoother, read[6]);
    DspObjectSetActive(*breathSmoother, read[7]);
}

} // namespace mizar::plugins
