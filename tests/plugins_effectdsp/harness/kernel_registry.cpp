/*
 * Builds effect and instrument kernels by name from two tables and plays event lists through the
 * small synth. Each table entry pairs default values with a lambda that creates the kernel, gives
 * it its owner, configures it for a channel layout and hands it the values. MakeKernel finds the
 * entry, lays the caller's values over the defaults, runs the lambda and reports result codes and
 * values. The lambdas index their values without checks, so a defaults list and the code beside it
 * must change together. ParseSynthEvents turns text into the events that RunSmallSynth feeds to
 * the synth.
 */
#include "kernel_registry.h"

#include "plugins/effectdsp/compressor_stage.h"
#include "plugins/effectdsp/ensemble.h"
#include "plugins/effectdsp/eq_sections.h"
#include "plugins/effectdsp/mod_delay.h"
#include "plugins/effectdsp/small_reverb.h"
#include "plugins/effectdsp/stereo_delay.h"
#include "plugins/effectdsp/tape_delay.h"
#include "plugins/effectdsp/tremolo.h"
#include "plugins/effectdsp/bitcrusher.h"
#include "plugins/effectdsp/distortion_stage.h"
#include "plugins/effectdsp/clip_distortion.h"
#include "plugins/effectdsp/de_esser.h"
#include "plugins/effectdsp/distortion_two.h"
#include "plugins/effectdsp/exciter.h"
#include "plugins/effectdsp/phase_distortion.h"
#include "plugins/effectdsp/gate.h"
#include "plugins/effectdsp/limiters.h"
#include "plugins/effectdsp/multiband_compressor.h"
#include "plugins/effectdsp/pass_filters.h"
#include "plugins/effectdsp/level_stereo.h"
#include "plugins/effectdsp/test_oscillator.h"
// Reverb, pitch and spectral kernels.
#include "plugins/effectdsp/large_reverb.h"
#include "plugins/effectdsp/pitch_shifter.h"
#include "plugins/effectdsp/envelope_reverb.h"
#include "plugins/effectdsp/spectral.h"
// Modulated filters and rotors.
#include "plugins/effectdsp/auto_filter.h"
#include "plugins/effectdsp/fuzz_wah.h"
#include "plugins/effectdsp/phaser.h"
#include "plugins/effectdsp/rotor_cabinet.h"
#include "plugins/effectdsp/scanner_vibrato.h"
#include "plugins/effectdsp/sub_bass.h"
// Instrument-side kernels.
#include "plugins/effectdsp/small_synth.h"
#include "plugins/effectdsp/vocoder_filterbank.h"
#include "plugins/effectdsp/vocoder_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace mizar::plugins::fxtest {
namespace {

// One kernel that can be made by name. The lambda gets the result record to fill, the owner, the
// input and output counts, the sample rate and the merged values, which are as many as the
// defaults.
struct Entry {
    // Matched whole and with its case by MakeKernel; the first entry with the name wins, effects
    // before instruments.
    const char* name;
    // Also fixes how many values the kernel takes: MakeKernel copies this list and overwrites
    // elements of the copy, without growing or shrinking it.
    std::vector<float> defaults;
    // Configures and, when that succeeded, sets.
    std::function<void(MadeKernel&, BuiltinPlugin&, int32_t, int32_t, float, const std::vector<float>&)> make;
};

// Answers the concrete type, so that an entry can call the kernel's own methods before it moves
// the pointer into the result. It fits only kernels that can be constructed without arguments. The
// owner is set before anything else is asked of the kernel.
template <class K> std::unique_ptr<K> Owned(BuiltinPlugin& owner) {
    auto k = std::make_unique<K>();
    k->ProcessorSetOwner(&owner);
    return k;
}

// Built on the first call and kept to the end of the program, so references and pointers to the
// list stay valid. The order here is also the order in which KernelNames lists the effects.
const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = {
        {"tremolo",
         {100, 5, 50, 10, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<TremoloKernel>(o);
             // A pattern that many entries below share: 0 from configure means that the layout was
             // accepted, and only then are the parameters set. Otherwise m.set keeps its initial
             // value and the kernel is still handed over, so a caller has to look at m.configure
             // before running it.
             m.configure = k->TremoloKernelConfigure(in, out);
             // The rate is not among the values: it comes from the caller and goes in last, after
             // the five that the defaults above provide.
             if (m.configure == 0) m.set = k->TremoloKernelSetParams(v[0], v[1], v[2], v[3], v[4], rate);
             m.kernel = std::move(k);
         }},
        {"distortion",
         {12, 3000, -6},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<DistortionStage>(o);
             m.configure = k->DistortionStageConfigure(in, out);
             if (m.configure == 0) m.set = k->DistortionStageSetParams(v[0], v[1], v[2], rate);
             m.kernel = std::move(k);
         }},
        {"overdrive",
         {12, 3000, -6},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             // The type is OverdriveStage, but the configure and set calls carry the names of
             // DistortionStage. As the defaults are equal too, {12, 3000, -6}, the two entries
             // differ in the kernel type alone.
             auto k = Owned<OverdriveStage>(o);
             m.configure = k->DistortionStageConfigure(in, out);
             if (m.configure == 0) m.set = k->DistortionStageSetParams(v[0], v[1], v[2], rate);
             m.kernel = std::move(k);
         }},
        {"bitcrusher",
         {6, -3, 2, 8, 3},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float,
            const std::vector<float>& v) {
             auto k = Owned<BitcrusherKernel>(o);
             m.configure = k->BitcrusherKernelConfigure(in, out);
             // This set call takes only the five values and no rate, which is why the lambda
             // leaves that parameter unnamed.
             if (m.configure == 0) m.set = k->BitcrusherKernelSetParams(v[0], v[1], v[2], v[3], v[4]);
             m.kernel = std::move(k);
         }},
        {"lowshelf",
         {300, 9, 1},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<ShelvingEqKernel>(o);
             m.configure = k->Configure(in, out);
             // Values travel as floats in one list, so an integer argument has to be converted at
             // the call.
             if (m.configure == 0) m.set = k->SetParams(v[0], v[1], TruncToInt(v[2]), rate);
             m.kernel = std::move(k);
         }},
        {"highshelf",
         {3000, 9, 1},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             // The high shelf is an EqSectionKernel while the low shelf above is a
             // ShelvingEqKernel; both take three values in the same form, then the rate.
             auto k = Owned<EqSectionKernel>(o);
             m.configure = k->Configure(in, out);
             if (m.configure == 0) m.set = k->SetParams(v[0], v[1], TruncToInt(v[2]), rate);
             m.kernel = std::move(k);
         }},
        {"highshelf2",
         {3000, 9, 1, 1},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<HighShelf2Kernel>(o);
             m.configure = k->Configure(in, out);
             // Four values, of which only the last is converted to an integer. The third, an
             // integer in highshelf, stays a float here, so a list written for one entry does not
             // carry over to the other.
             if (m.configure == 0) m.set = k->SetParams(v[0], v[1], v[2], TruncToInt(v[3]), rate);
             m.kernel = std::move(k);
         }},
        {"lowshelf2",
         {200, -9, 1, 1},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<LowShelf2Kernel>(o);
             m.configure = k->Configure(in, out);
             // Same call form as highshelf2. The defaults differ in the first two places, 200 and
             // -9 against 3000 and 9.
             if (m.configure == 0) m.set = k->SetParams(v[0], v[1], v[2], TruncToInt(v[3]), rate);
             m.kernel = std::move(k);
         }},
        {"highpass",
         {500, 4, 10},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<HighPassKernel>(o);
             m.configure = k->Configure(in, out);
             // The three values stay floats here, unlike those of the shelves, whose last value is
             // converted.
             if (m.configure == 0) m.set = k->SetParams(v[0], v[1], v[2], rate);
             m.kernel = std::move(k);
         }},
        {"lowpass",
         {2000, 4, 10},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<LowPassKernel>(o);
             m.configure = k->Configure(in, out);
             // Takes its values in the same form as highpass; only the first default differs, 2000
             // against 500.
             if (m.configure == 0) m.set = k->SetParams(v[0], v[1], v[2], rate);
             m.kernel = std::move(k);
         }},
        {"volume",
         {-6, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float,
            const std::vector<float>& v) {
             auto k = Owned<VolumeKernel>(o);
             m.configure = k->VolumeKernelConfigure(in, out);
             if (m.configure == 0) m.set = k->VolumeKernelSetParams(v[0], TruncToInt(v[1]));
             // Stands outside the check, so the reset runs whether or not configure accepted the
             // layout, and after the parameters when it did.
             k->VolumeKernelReset();
             m.kernel = std::move(k);
         }},
        {"direction",
         {0, 30, 1.5f},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<DirectionMixerKernel>(o);
             m.configure = k->DirectionMixerKernelConfigure(in, out);
             if (m.configure == 0) m.set = k->DirectionMixerKernelSetParams(v[0], v[1], v[2], rate);
             m.kernel = std::move(k);
         }},
        {"spread",
         {200, 2000, 8, 100, 100},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<StereoSpreadKernel>(o);
             m.configure = k->StereoSpreadKernelConfigure(in, out);
             if (m.configure == 0) m.set = k->StereoSpreadKernelSetParams(v[0], v[1], v[2], v[3], v[4], rate);
             m.kernel = std::move(k);
         }},
        {"testosc",
         {440, 30, 30, 30, 30, 20, 50, 20, 80, 0, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<TestOscillatorKernel>(o);
             m.configure = k->TestOscillatorKernelConfigure(in, out);
             // Eleven values and the rate. The testsine entry below goes through the same call, so
             // a change to the signature touches both.
             if (m.configure == 0)
                 m.set = k->TestOscillatorKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                          v[9], v[10], rate);
             m.kernel = std::move(k);
         }},
        {"testsine",
         {1000, 0, 0, 0, 0, 0, 0, 0, 100, 1, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             // The same kernel as testosc under a second name. Only the defaults set them apart:
             // here v[1] to v[7] are 0 and v[9] is 1 instead of 0.
             auto k = Owned<TestOscillatorKernel>(o);
             m.configure = k->TestOscillatorKernelConfigure(in, out);
             if (m.configure == 0)
                 m.set = k->TestOscillatorKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                          v[9], v[10], rate);
             m.kernel = std::move(k);
         }},
        {"peak",
         {1000, 9, 2, 1},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<EqKernel>(o);
             m.configure = k->Configure(in, out);
             // The rate stands before the integer here, not last as in the shelf entries, so the
             // argument order must not be copied from there.
             if (m.configure == 0) m.set = k->SetBand(v[0], v[1], v[2], rate, TruncToInt(v[3]));
             m.kernel = std::move(k);
         }},
        {"compressor",
         {-20, 4, 10, 100, 0, 0, 0, 0, 0, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<CompressorStage>(o);
             m.configure = k->CompressorStageConfigure(in, out);
             // Ten values are passed one by one. An eleventh would need a new default as well as a
             // new argument here, since caller values beyond the defaults are ignored.
             if (m.configure == 0)
                 m.set = k->CompressorStageSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                     v[9], rate);
             m.kernel = std::move(k);
         }},
        {"smallreverb",
         {30, 20, 70, 100, 2500, 300, 80},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<SmallReverbKernel>(o);
             // The rate goes in twice, at configure and again at set, and both get the caller's
             // one value. The tremolo and the filters take it only at set.
             m.configure = k->SmallReverbKernelConfigure(in, out, rate);
             if (m.configure == 0) {
                 m.set = k->SmallReverbKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], rate);
                 // Follows set and stands inside the check, so it is not reached when configure
                 // refused the layout.
                 k->SmallReverbKernelReset();
             }
             m.kernel = std::move(k);
         }},
        {"moddelay",
         {50, 10, 50, 1, 0.5f, 30, 30, 20, 0, 0, 90, 0, 100, 100, 1, 1, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<ModDelayKernel>(o);
             m.configure = k->ModDelayKernelConfigure(in, out, rate);
             if (m.configure == 0) {
                 // The set call takes a plain array without a length. The copy reads exactly 17
                 // elements, which the 17 defaults guarantee because MakeKernel keeps their count;
                 // a shorter list would be read past its end.
                 float p[17];
                 std::copy(v.begin(), v.begin() + 17, p);
                 m.set = k->ModDelayKernelSetParams(p, rate);
                 // Comes after set, the same place that the reset has in smallreverb.
                 k->ModDelayKernelClear();
             }
             m.kernel = std::move(k);
         }},
        {"stereodelay",
         {40, 40, 300, 450, 40, 30, 10, 10, 8000, 100, 0, 1, 2},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<StereoDelayKernel>(o);
             m.configure = k->StereoDelayKernelConfigure(in, out, rate);
             if (m.configure == 0) {
                 // Thirteen values go in one by one, where tapedelay below takes the same number
                 // as an array.
                 m.set = k->StereoDelayKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                       v[9], v[10], v[11], v[12], rate);
                 k->StereoDelayKernelReset();
             }
             m.kernel = std::move(k);
         }},
        {"tapedelay",
         {40, 300, 0, 50, 5000, 200, 0, 50, 5, 30, 0.5f, 20, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<TapeDelayKernel>(o);
             m.configure = k->TapeDelayKernelConfigure(in, out, rate);
             if (m.configure == 0) {
                 // Thirteen defaults fill the thirteen places, under the same rule as in moddelay.
                 // No clear or reset follows in this entry, so a run starts from what configure
                 // and set leave behind.
                 float p[13];
                 std::copy(v.begin(), v.begin() + 13, p);
                 m.set = k->TapeDelayKernelSetParams(p, rate);
             }
             m.kernel = std::move(k);
         }},
        {"ensemble",
         {50, 0, 4, 0.5f, 50, 2, 30, 3, 20, 50, 100},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<EnsembleKernel>(o);
             m.configure = k->EnsembleKernelConfigure(in, out, rate);
             if (m.configure == 0)
                 m.set = k->EnsembleKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                    v[9], v[10], rate);
             m.kernel = std::move(k);
         }},
        {"limiter",
         {6, 5, 0, 100, -1},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<LimiterKernel>(o);
             m.configure = k->LimiterKernelConfigure(in, out, rate);
             if (m.configure == 0) m.set = k->LimiterKernelSetParams(v[0], v[1], v[2], v[3], v[4], rate);
             m.kernel = std::move(k);
         }},
        {"adaptivelimiter",
         {0, 6, -0.5f},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<AdaptiveLimiterKernel>(o);
             m.configure = k->AdaptiveLimiterKernelConfigure(in, out, rate);
             // Three values against the five of the limiter entry, so a list for one does not fit
             // the other.
             if (m.configure == 0) m.set = k->AdaptiveLimiterKernelSetParams(v[0], v[1], v[2], rate);
             m.kernel = std::move(k);
         }},
        {"gate",
         {-30, -6, -60, 1, 50, 50, 8000, 80, 2, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<GateKernel>(o);
             m.configure = k->GateKernelConfigure(in, out, rate);
             if (m.configure == 0)
                 m.set = k->GateKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                                rate);
             m.kernel = std::move(k);
         }},
        {"enveloper",
         {10, 200, 50, -30, -40, 5, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<EnveloperKernel>(o);
             m.configure = k->EnveloperKernelConfigure(in, out, rate);
             if (m.configure == 0)
                 m.set = k->EnveloperKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], rate);
             m.kernel = std::move(k);
         }},
        {"deesser",
         {-12, 50, 6000, 6000, 5, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<DeEsserKernel>(o);
             // Configure takes no rate here although set does; the exciter, phaser, subbass,
             // spectralgate and denoiser entries below do the same.
             m.configure = k->DeEsserKernelConfigure(in, out);
             if (m.configure == 0)
                 m.set = k->DeEsserKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], rate);
             m.kernel = std::move(k);
         }},
        // Band count, look-ahead, output gain, then one band setting for every band, the crossovers
        // two octaves apart from the first value down.
        {"multiband",
         {4, 2, 0, 4000, 5, -20, -50, 2, -20, 3, 3, 5, 100, 1},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<MultibandCompressorKernel>(o);
             m.configure = k->MultibandCompressorKernelConfigure(in, out, 512, rate);
             if (m.configure == 0) {
                 // The whole array is filled, whatever band count v[0] asks for, so set does not
                 // get an element without values.
                 MultibandBandParams bands[kMultibandBands];
                 // Each step divides v[3] by 4: with 4000 the bands get 4000, 1000, 250 and so on.
                 // The third field is fixed at 0, and v[4] to v[13] go alike into every band, so
                 // one changed value moves all bands together.
                 for (int32_t b = 0; b < kMultibandBands; ++b)
                     bands[b] = {v[3] / float(1 << (2 * b)), v[4], 0, v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                                 v[12], v[13]};
                 m.set = k->MultibandCompressorKernelSetParams(v[0], v[1], v[2], bands, rate);
             }
             m.kernel = std::move(k);
         }},
        {"clipdistortion",
         {12, 200, 30, 80, 8000, 12000, 6, 2000, 0, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<ClipDistortionKernel>(o);
             m.configure = k->ClipDistortionKernelConfigure(in, out);
             if (m.configure == 0)
                 m.set = k->ClipDistortionKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                                          rate);
             m.kernel = std::move(k);
         }},
        {"exciter",
         {2000, 0, 150, 1},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<ExciterKernel>(o);
             m.configure = k->ExciterKernelConfigure(in, out);
             if (m.configure == 0) m.set = k->ExciterKernelSetParams(v[0], v[1], v[2], v[3], rate);
             m.kernel = std::move(k);
         }},
        {"phasedistortion",
         {60, 10, 50, 400, 60, 0, 1},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             // The constructor takes an argument, so Owned cannot build this kernel; the owner is
             // set by hand at the same point, before configure.
             auto k = std::make_unique<PhaseDistortionKernel>(512);
             k->ProcessorSetOwner(&o);
             m.configure = k->PhaseDistortionKernelConfigure(in, out, rate);
             if (m.configure == 0)
                 m.set = k->PhaseDistortionKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], rate);
             m.kernel = std::move(k);
         }},
        // Pre gain dB, drive, tone dB, model. The kernel has no layout check of its own: it is
        // prepared only for layouts the others accept.
        {"distortiontwo",
         {6, 0.5f, 3, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = std::make_unique<DistortionTwoKernel>(512);
             k->ProcessorSetOwner(&o);
             // The answer of the shared check takes the place of a configure result. No set call
             // with a result code follows, so m.set keeps its initial value even when the kernel
             // is ready to run.
             m.configure = KernelCheckLayout(in, out);
             if (m.configure == 0) {
                 // Prepare is passed no channel counts; they are put on the owner, ahead of that
                 // call. This changes the caller's object, and the counts stay on it after the
                 // kernel is made.
                 o.SetChannelCounts(in, out);
                 k->DistortionTwoKernelPrepare(512, rate);
                 // The values go to each unit in turn, after Prepare, so that the units run with
                 // equal settings. The model is chosen last, once gain, drive and tone are in.
                 for (auto& u : k->units) {
                     u->DistortionTwoSetInputGain(v[0]);
                     u->DistortionTwoSetDrive(v[1]);
                     u->DistortionTwoSetTone(v[2]);
                     u->DistortionTwoSelectModel(TruncToInt(v[3]));
                 }
             }
             m.kernel = std::move(k);
         }},
        // Reverb, pitch and spectral kernels.
        {"largereverb",
         {30, 10, 20, 20, 2, 50, 100, 400, 0, 70, 5000, 100, 3, 1, 70},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = std::make_unique<LargeReverbKernel>(512);
             k->ProcessorSetOwner(&o);
             // Built by hand for its constructor argument, then treated like smallreverb:
             // configure with the rate, set, and reset only if the layout was accepted.
             m.configure = k->LargeReverbKernelConfigure(in, out, rate);
             if (m.configure == 0) {
                 m.set = k->LargeReverbKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                       v[9], v[10], v[11], v[12], v[13], v[14], rate);
                 k->LargeReverbKernelReset();
             }
             m.kernel = std::move(k);
         }},
        {"pitchshifter",
         {100, 5, 0, 30, 50, 0, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<PitchShifterKernel>(o);
             m.configure = k->PitchShifterKernelConfigure(in, out, rate);
             if (m.configure == 0) m.set = k->PitchShifterKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], rate);
             m.kernel = std::move(k);
         }},
        {"envelopereverb",
         {70, 0, 30, 10, 50, 200, 40, 100, 200, 60, 300, 0, 5000, 100},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<EnvelopeReverbKernel>(o);
             m.configure = k->EnvelopeReverbKernelConfigure(in, out, rate);
             if (m.configure == 0) {
                 // Fourteen values in the order of the defaults; the rate follows as a separate
                 // argument although configure has had it already.
                 m.set = k->EnvelopeReverbKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                          v[9], v[10], v[11], v[12], v[13], rate);
                 k->EnvelopeReverbKernelReset(); // clears at once, as the front-end's reset does
             }
             m.kernel = std::move(k);
         }},
        {"spectralgate",
         {-30, 0, -40, 0, 0.5f, 5, 20, 3, 10, -10, -10, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<SpectralGateKernel>(o);
             m.configure = k->SpectralGateKernelConfigure(in, out);
             if (m.configure == 0)
                 m.set = k->SpectralGateKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                                        v[10], v[11], rate);
             m.kernel = std::move(k);
         }},
        {"denoiser",
         {-40, -20, 0, 100, 100, 1},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<DenoiserKernel>(o);
             m.configure = k->DenoiserKernelConfigure(in, out);
             if (m.configure == 0) m.set = k->DenoiserKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], rate);
             m.kernel = std::move(k);
         }},
        // Modulated filters and rotors.
        {"phaser",
         {0.5f, 0.2f, 30, 60, 200, 4000, 6, 20, 90, 70, 10, 1, 1, 8000, 100},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<PhaserKernel>(o);
             m.configure = k->PhaserKernelConfigure(in, out);
             if (m.configure == 0) {
                 m.set = k->PhaserKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                  v[9], v[10], v[11], v[12], v[13], v[14], rate);
                 k->PhaserKernelReset();
             }
             m.kernel = std::move(k);
         }},
        {"autofilter",
         {0, 20, 50, 40, 20, 3, 0, 2, 100, 10, 90, 2, 50, 40, 0, 10, -40, 10, 200, 50, 300, 30, 20, 0, 0, 0, 0, 20},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<AutoFilterKernel>(o);
             m.configure = k->AutoFilterKernelConfigure(in, out, rate);
             if (m.configure == 0) {
                 // The 28 values are handed over as a bare pointer, with the rate apart. No length
                 // goes with them, so the defaults must hold every value that the kernel reads.
                 m.set = k->AutoFilterKernelSetParams(v.data(), rate);
                 k->AutoFilterKernelReset();
             }
             m.kernel = std::move(k);
         }},
        {"subbass",
         {70, 50, 2, 2, 200, 0.5f, 60, 0.5f, 100},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = Owned<SubBassKernel>(o);
             m.configure = k->SubBassKernelConfigure(in, out);
             if (m.configure == 0) {
                 m.set = k->SubBassKernelSetParams(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], rate);
                 k->SubBassKernelReset();
             }
             m.kernel = std::move(k);
         }},
        // Mode, chorus level, rate Hz, stereo phase degrees.
        {"scanner",
         {4, 0.5f, 6.8f, 90},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = std::make_unique<ScannerVibratoKernel>(512);
             k->ProcessorSetOwner(&o);
             // Handled like distortiontwo: the shared check answers in place of a configure call,
             // the counts go to the owner before Prepare, and m.set is not assigned.
             m.configure = KernelCheckLayout(in, out);
             if (m.configure == 0) {
                 o.SetChannelCounts(in, out);
                 k->Prepare(rate);
                 // Mode, chorus level and rate are set on each channel object, the stereo phase
                 // once on the kernel itself. The channels are reached only after Prepare, and
                 // Reset closes the sequence when all four values are in.
                 for (auto& c : k->channels) {
                     c->SetMode(v[0]);
                     c->SetChorusLevel(v[1]);
                     c->SetRate(v[2]);
                 }
                 k->SetStereoPhase(v[3]);
                 k->Reset();
             }
             m.kernel = std::move(k);
         }},
        // Speed, cabinet type, deflector, motor control, fast rate, time scale, mic distance, mic angle.
        {"rotor",
         {2, 0, 0, 0, 6.2f, 1, 0.6f, 120},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = std::make_unique<RotorCabinetKernel>(512);
             k->ProcessorSetOwner(&o);
             m.configure = KernelCheckLayout(in, out);
             if (m.configure == 0) {
                 o.SetChannelCounts(in, out);
                 k->RotorCabinetKernelSetup(rate);
                 // The values go in through a bare pointer, so the eight defaults must stay
                 // complete and in the order named above. The cabinet is used only after Setup,
                 // and the reset follows once its values are in.
                 RotorCabinetApply(*k->cabinet, v.data());
                 k->RotorCabinetKernelReset();
             }
             m.kernel = std::move(k);
         }},
        // Mode, pedal, range start, span, relative Q factor, level dB, auto-wah depth, attack and
        // release ms, auto-gain exponent.
        {"fuzzwah",
         {0, 0.5f, 0, 1, 1.5f, 0, 0.5f, 10, 100, 0.4f},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = std::make_unique<FuzzWahKernel>(512);
             k->ProcessorSetOwner(&o);
             m.configure = KernelCheckLayout(in, out);
             if (m.configure == 0) {
                 // The input count is passed straight to Prepare, so the owner's counts are left
                 // alone, unlike in scanner and rotor. The output count serves only the layout
                 // check.
                 k->FuzzWahKernelPrepare(rate, in);
                 FuzzWahUnit& u = *k->unit;
                 u.FuzzWahSetLevel(v[5]);
                 u.FuzzWahSetAutoWahDepth(v[6]);
                 u.FuzzWahSetAutoWahAttack(v[7]);
                 u.FuzzWahSetAutoWahRelease(v[8]);
                 u.FuzzWahSetAutoGain(v[9]);
                 // The calls do not follow the order of the values: v[5] to v[9] are already in
                 // when the mode is selected, and pedal, range and Q come after it. The pedal goes
                 // through the kernel, the other settings directly to the unit.
                 u.FuzzWahSelectMode(TruncToInt(v[0]));
                 k->FuzzWahKernelSetPedal(v[1]);
                 u.FuzzWahSetRangeStart(v[2]);
                 u.FuzzWahSetRangeSpan(v[3]);
                 u.FuzzWahSetRelativeQ(v[4]);
                 u.FuzzWahUnitReset();
             }
             m.kernel = std::move(k);
         }},
    };
    return entries;
}

// Kernels of the instruments and the vocoder family, with layouts of their own (the vocoder takes
// any, the filter bank two and two, the synth one and one): kept apart from the effects' frame
// tests, which hold every effect to the common layout rules.
const std::vector<Entry>& InstrumentEntries() {
    // Kept like the effects' list but in a static of its own, so KernelNames leaves these out and
    // InstrumentKernelNames lists them. MakeKernel searches both.
    static const std::vector<Entry> entries = {
        // The track oscillator's sound: the voice's pitch drives the internal FM pair.
        {"vocoder",
         {0, 2,  20, 0, 100, 8000, 0,   1, 1, 0,   0, 0, 0, 2, 20, 0,
          0, 50, 50, 0, 1,   30,   500, 0, 0, 440, 0, 0, 1, 0, 0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             // The owner goes in through the constructor, so no ProcessorSetOwner call follows.
             auto k = std::make_unique<VocoderKernel>(&o, 512);
             m.configure = k->VocoderKernelPrepare(in, out, rate);
             // The set call gets the rate in the same array as the values: the 31 values fill 0 to
             // 30 and the rate sits at 31. The list passed in is const, so it is copied before the
             // rate is appended.
             std::vector<float> all = v;
             all.push_back(rate);
             // Runs whatever Prepare answered, so m.set is filled in even when m.configure is not
             // 0.
             m.set = k->VocoderKernelSetParams(all.data());
             m.kernel = std::move(k);
         }},
        // Values of parameters 1 .. 61 in order.
        {"filterbank",
         {100, 95, 90, 85,  80,   75, 70, 65, 60, 55,  50, 45, 40, 35, 30, 25,   20, 15, 10, 5,  0,
          20,  1,  0,  100, 6000, 0,  2,  1,  1,  0,   0,  5,  10, 15, 20, 25,   30, 35, 40, 45, 50,
          55,  60, 65, 70,  75,   80, 85, 90, 95, 100, 0,  50, 0,  0,  0,  0.5f, 0,  1,  0},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             // The constructor is given a null pointer where the vocoder above gets its owner; the
             // owner is set by the next call instead, still before configure.
             auto k = std::make_unique<VocoderFilterbankKernel>(nullptr, 512);
             k->ProcessorSetOwner(&o);
             m.configure = k->VocoderFilterbankKernelConfigure(in, out, rate);
             // Parameters are numbered from 1, so v[0] goes to parameter 1 and v[60] to parameter
             // 61. They are set one at a time and no result is kept, so m.set stays at its initial
             // value.
             if (m.configure == 0)
                 for (size_t i = 0; i < v.size(); ++i)
                     k->VocoderFilterbankKernelSetParam(int32_t(i) + 1, v[i]);
             m.kernel = std::move(k);
         }},
        // Mono in and out; events come from a list (RunSmallSynth).
        {"smallsynth",
         {0, 0, 2, 1,  0, 50, 40, 60, 30, 3, 50, 40,  60, 0,   80, 100, 0,  20, 0,  0,
          0, 5, 0, 30, 0, 0,  0,  0,  0,  8, 5,  300, 70, 200, 0,  0,   -6, 2,  20, 16},
         [](MadeKernel& m, BuiltinPlugin& o, int32_t in, int32_t out, float rate,
            const std::vector<float>& v) {
             auto k = std::make_unique<SmallSynthKernel>(512);
             k->ProcessorSetOwner(&o);
             m.configure = k->SmallSynthKernelConfigure(in, out, rate);
             if (m.configure == 0) {
                 // Fixed here instead of being taken from the values, and in place before the
                 // parameters are set.
                 k->sideChain = 1;
                 // As with the vocoder, the rate is the last element of the array: the 40 values
                 // fill 0 to 39 and the rate sits at 40.
                 std::vector<float> all = v;
                 all.push_back(rate);
                 m.set = k->SmallSynthKernelSetParams(all.data());
             }
             m.kernel = std::move(k);
         }},
    };
    return entries;
}

} // namespace

// Each name has a space before it, so the list can follow directly on a colon, as in MakeKernel's
// message. Only the effects are listed, so code that splits the string does not meet the
// instruments and their different layouts.
std::string KernelNames() {
    std::string names;
    for (const auto& e : Entries())
        names += std::string(" ") + e.name;
    return names;
}

// The line "0x10 0x90 60 100" gives time 16, status 144, data 60 and 100, and 0 for the two
// optional fields. Events are appended, so what the vector held before stays, and after an error
// the events from the lines before the bad one stay as well.
bool ParseSynthEvents(const std::string& text, std::vector<SynthEvent>& events, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Without a # sign find answers npos, and substr then keeps the whole line.
        const std::string body = line.substr(0, line.find('#'));
        std::istringstream fields(body);
        std::vector<long> v;
        std::string f;
        while (fields >> f) {
            char* end = nullptr;
            // Base 0 takes the C prefixes: 0x90 is 144, and a leading zero means octal, so 010 is
            // 8.
            const long x = std::strtol(f.c_str(), &end, 0);
            // The number must use up the whole field, so 12a or 1.5 is refused and not cut to 12
            // or 1.
            if (!end || *end != 0) {
                error = "not a number in: " + line;
                return false;
            }
            v.push_back(x);
        }
        // Blank lines and lines that hold only a comment are no error.
        if (v.empty()) continue;
        // The upper bound keeps the time within int32_t for the cast below. Lines with fewer than
        // 4 or more than 6 fields are refused, not filled up or cut.
        if (v.size() < 4 || v.size() > 6 || v[0] < 0 || v[0] > 0x7fffffff) {
            error = "not an event (time status data1 data2 [fine [scheduled]]): " + line;
            return false;
        }
        SynthEvent e;
        e.time = int32_t(v[0]);
        e.status = int32_t(v[1]);
        e.data1 = int32_t(v[2]);
        e.data2 = int32_t(v[3]);
        e.fine = v.size() > 4 ? int32_t(v[4]) : 0;
        e.scheduled = v.size() > 5 ? int32_t(v[5]) : 0;
        events.push_back(e);
    }
    return true;
}

// The synth must be a SmallSynthKernel, such as the one MakeKernel makes for smallsynth, as the
// cast below does not check it. Event times count from the first input sample; start is added both
// to them and to the block position, so the two stay on one time line. The answer is as long as
// the input.
Signal RunSmallSynth(AudioProcessor& synth, const Signal& input, const std::vector<SynthEvent>& events,
                     int32_t block, int32_t start) {
    auto& k = static_cast<SmallSynthKernel&>(synth);
    // In list order, each before its block; the scheduled note-off of a note with a length goes
    // together with what precedes it, as a front-end hands both halves of such a note at once.
    const std::vector<SynthEvent>& sorted = events;
    // Tells whether an event goes out before the block that stops at end. The mask drops the MIDI
    // channel: 0x83 is a note-off, and 0x90 with a velocity of 0 counts as one too. A scheduled
    // note-off is due as soon as it is next in the list, whatever its time.
    const auto due = [](const SynthEvent& e, int32_t end) {
        const bool off = (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && (e.data2 & 0xFF) == 0);
        return e.time < end || (e.scheduled != 0 && off);
    };
    const int32_t n = int32_t(input.size());
    // The records use the same samples pointer for reading and writing, so the const input is
    // copied first.
    Signal in = input, out(input.size(), 0.0f);
    size_t next = 0;
    // The block size is the step of the loop, so it must be at least 1. The last block is shorter
    // when the size does not divide the length.
    for (int32_t at = 0; at < n; at += block) {
        const int32_t size = std::min(block, n - at);
        // The index lives across blocks, so no event is sent twice. The loop stops at the first
        // event that is not due, so the order of the list counts: with blocks of 512, an event at
        // 600 holds back one at 100 listed after it until the second block. An event at or past
        // the end of the input is not sent, unless it is a scheduled note-off whose turn comes.
        for (; next < sorted.size() && due(sorted[next], at + size); ++next) {
            const SynthEvent& e = sorted[next];
            // For a note at 0 with its scheduled off at 1000, both calls come before the first
            // block of 512; the off still carries its own time, start + 1000.
            k.SmallSynthKernelHandleEvent(e.status, e.data1, e.data2, e.fine, start + e.time,
                                          uint8_t(e.scheduled != 0));
        }
        // New records for each block. Only samples and frames are filled in; the stride is left as
        // the record has it, and the second and third input records are not touched.
        ChannelBufferRecord i[3], o[1];
        i[0].samples = in.data() + at;
        i[0].frames = size;
        o[0].samples = out.data() + at;
        o[0].frames = size;
        // The position counts samples, not blocks: with start 0 and blocks of 512 the calls get 0,
        // 512, 1024.
        KernelProcessBlockAt(k, i, o, start + at);
    }
    return out;
}

// Same form as KernelNames, with the leading spaces, so the two strings can be joined as they are.
std::string InstrumentKernelNames() {
    std::string names;
    for (const auto& e : InstrumentEntries())
        names += std::string(" ") + e.name;
    return names;
}

// Finding the name is not yet success: configure and set in the result hold the codes of the
// kernel's own calls, and the caller has to look at them.
MadeKernel MakeKernel(const std::string& name, BuiltinPlugin& owner, int32_t inputs, int32_t outputs,
                      float rate, const std::vector<float>& values) {
    MadeKernel m;
    for (const auto* list : {&Entries(), &InstrumentEntries()}) {
        for (const auto& e : *list) {
            if (name != e.name) continue;
            // A copy, because the list in the table serves later calls too.
            std::vector<float> v = e.defaults;
            // Caller values replace the defaults from the front: for distortion, {20} gives 20,
            // 3000, -6. Surplus values are ignored, so v keeps the length that the entries rely
            // on.
            for (size_t i = 0; i < v.size() && i < values.size(); ++i)
                v[i] = values[i];
            e.make(m, owner, inputs, outputs, rate, v);
            // Spells out the values as used, defaults included, so that a run can be repeated by
            // hand: "distortion: 20.000000 3000.000000 -6.000000; configure 0, set 0".
            m.message = name + ":";
            for (float x : v)
                m.message += " " + std::to_string(x);
            m.message += "; configure " + std::to_string(m.configure) + ", set " + std::to_string(m.set);
            return m;
        }
    }
    // Reached only when neither table has the name. No entry has run, so the message is all that
    // is filled in.
    m.message = "unknown kernel " + name + "; kernels:" + KernelNames() + InstrumentKernelNames();
    return m;
}

} // namespace mizar::plugins::fxtest
