/*
 * Makes the effects in this directory known to the plug-in library by walking a constant table
 * that pairs an effect id with the function that creates the effect. Registration passes on the id
 * and a function pointer and builds no plug-in itself. An object comes into being when such a
 * function is called, as CreatePhaserPlugin shows with its plain new.
 */
#include "plugins/effects/auto_filter.h"
#include "plugins/effects/compact_dynamics.h"
#include "plugins/effects/compressor.h"
#include "plugins/effects/de_esser.h"
#include "plugins/effects/delays.h"
#include "plugins/effects/distortions.h"
#include "plugins/effects/envelope_reverb.h"
#include "plugins/effects/equalisers.h"
#include "plugins/effects/fat_eq.h"
#include "plugins/effects/filters.h"
#include "plugins/effects/frame.h"
#include "plugins/effects/gate_enveloper.h"
#include "plugins/effects/large_reverbs.h"
#include "plugins/effects/limiters.h"
#include "plugins/effects/modulation.h"
#include "plugins/effects/multiband.h"
#include "plugins/effects/organ_effects.h"
#include "plugins/effects/pitch_shifter.h"
#include "plugins/effects/small_reverb.h"
#include "plugins/effects/small_reverb_panel.h"
#include "plugins/effects/spectral_effects.h"
#include "plugins/effects/stereo_exciter.h"
#include "plugins/effects/sub_bass.h"
#include "plugins/effects/tremolo.h"
#include "plugins/effects/utilities.h"
#include "plugins/effects/vocoder_effects.h"
#include "plugins/framework/library.h"

namespace mizar::plugins::effects {

namespace {
// One row of the table: an effect's id and the free function that returns a new instance of it as
// a BuiltinPlugin pointer.
struct Entry {
    // Must be the id that the effect's own constructor passes to PluginSetIdentity: PhaserPlugin
    // uses kPhaserId there, and its row uses it here.
    int32_t id;
    BuiltinPluginConstructor make;
};
// A new effect needs a row here and the include that declares its id and its create function. The
// array takes its length from the rows, so no count has to be kept in step. Two effects may share
// a kernel type, as the two small reverbs do, but they still need separate ids. Because the rows
// take the address of each create function, a missing definition shows up when the program is
// linked.
constexpr Entry kFrontEnds[] = {
    {kParametricEqId, &CreateParametricEqPlugin},
    {kLowPassId, &CreateLowPassPlugin},
    {kHighPassId, &CreateHighPassPlugin},
    {kLowShelfId, &CreateLowShelfPlugin},
    {kHighShelfId, &CreateHighShelfPlugin},
    {kTestOscillatorId, &CreateTestOscillatorPlugin},
    {kDjEqId, &CreateDjEqPlugin},
    {kHighCutId, &CreateHighCutPlugin},
    {kLowCutId, &CreateLowCutPlugin},
    {kFatEqId, &CreateFatEqPlugin},
    {kCompactCompressorId, &CreateCompactCompressorPlugin},
    {kCompactGateId, &CreateCompactGatePlugin},
    {kCompressorId, &CreateCompressorPlugin},
    {kExpanderId, &CreateExpanderPlugin},
    {kNoiseGateId, &CreateNoiseGatePlugin},
    {kEnveloperId, &CreateEnveloperPlugin},
    {kLimiterId, &CreateLimiterPlugin},
    {kAdaptiveLimiterId, &CreateAdaptiveLimiterPlugin},
    {kDeEsserId, &CreateDeEsserPlugin},
    {kMultibandId, &CreateMultibandCompressorPlugin},
    {kCompactEqId, &CreateCompactEqPlugin},
    {kDirectionMixerId, &CreateDirectionMixerPlugin},
    {kVolumeId, &CreateVolumePlugin},
    {kTremoloId, &CreateTremoloPlugin},
    {kStereoDelayId, &CreateStereoDelayPlugin},
    {kTapeDelayId, &CreateTapeDelayPlugin},
    {kChorusId, &CreateChorusPlugin},
    {kFlangerId, &CreateFlangerPlugin},
    {kSmallReverbId, &CreateSmallReverbPlugin},
    {kModulationDelayId, &CreateModulationDelayPlugin},
    {kPhaserId, &CreatePhaserPlugin},
    {kEnsembleId, &CreateEnsemblePlugin},
    {kAutoFilterId, &CreateAutoFilterPlugin},
    {kOverdriveId, &CreateOverdrivePlugin},
    {kDistortionId, &CreateDistortionPlugin},
    {kLargeReverbId, &CreateLargeReverbPlugin},
    {kLargeReverbPlusId, &CreateLargeReverbPlusPlugin},
    {kBitcrusherId, &CreateBitcrusherPlugin},
    {kPhaseDistortionId, &CreatePhaseDistortionPlugin},
    {kClipDistortionId, &CreateClipDistortionPlugin},
    {kPitchShifterId, &CreatePitchShifterPlugin},
    {kEnvelopeReverbId, &CreateEnvelopeReverbPlugin},
    {kSmallReverbPanelId, &CreateSmallReverbPanelPlugin},
    {kRotorCabinetId, &CreateRotorCabinetPlugin},
    {kScannerVibratoId, &CreateScannerVibratoPlugin},
    {kVocoderFilterbankId, &CreateVocoderFilterbankPlugin},
    {kVocoderTrackOscillatorId, &CreateVocoderTrackOscillatorPlugin},
    {kDistortionTwoId, &CreateDistortionTwoPlugin},
    {kFuzzWahId, &CreateFuzzWahPlugin},
    {kStereoSpreadId, &CreateStereoSpreadPlugin},
    {kExciterId, &CreateExciterPlugin},
    {kDenoiserId, &CreateDenoiserPlugin},
    {kSpectralGateId, &CreateSpectralGatePlugin},
    {kSubBassId, &CreateSubBassPlugin},
};
} // namespace

// Nothing in this code registers itself during static initialisation, so the effects are unknown
// to the library until this function has been called.
void RegisterEffectFrontEnds() {
    for (const Entry& e : kFrontEnds)
        RegisterBuiltinPluginConstructor(e.id, e.make);
}

} // namespace mizar::plugins::effects
