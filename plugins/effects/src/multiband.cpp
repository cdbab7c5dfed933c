/*
 * Sets up the parameters of a four-band dynamics effect and carries their values to the kernel
 * that processes the audio. The build step makes the kernel, registers the parameters in a fixed
 * order, applies a positional list of defaults and then links the two thresholds of a band. Later
 * calls rely on that order, since they find a value by a number worked out from band and kind. A
 * parameter push gathers the band records, hands them over in one call and stores the latency that
 * belongs to the same look-ahead value. Without a kernel, a push does nothing and a reset reports
 * failure.
 */
#include "plugins/effects/multiband.h"

#include "plugins/effects/gate_enveloper.h"
#include "plugins/framework/parameter_kinds.h"

#include <cstdio>
#include <new>

namespace mizar::plugins::effects {

namespace {

// A crossover keeps the one above it at or over its own step and the one below at or under it, on
// the caller's thread as a panel edit or a host setting arrives.
class CrossoverParameter : public FrequencyParameter {
public:
    CrossoverParameter(const char* long_name, const char* short_name, BuiltinPlugin* owner)
        : FrequencyParameter(long_name, short_name, "Hz", 20.0f, 20000.0f, 119, owner, false, "%f", -2) {}

    // Runs the base first, then moves a neighbour that is now on the wrong side to the same step.
    // The move goes through the neighbour's own SetStep, so it travels along the chain: with steps
    // 90, 70, 50, 30, setting the first to 40 pulls the second and third to 40 and leaves the last
    // at 30. The strict comparisons end the recursion, as neighbours at equal steps do not move
    // each other.
    void SetStep(int32_t step, int source) override {
        FrequencyParameter::SetStep(step, source);
        // A silent set leaves the neighbours alone, so the order is enforced just for the other
        // sources.
        if (source == kSourceSilent) return;
        // Read back from the base, so the neighbours follow the step it now reports and not the
        // one asked for.
        const int32_t now = GetStep();
        if (below && below->GetStep() > now) below->SetStep(now, kSourceNormal);
        if (above && above->GetStep() < now) above->SetStep(now, kSourceNormal);
    }

    // Neighbours in the chain, not owned; null at either end. The one above belongs to the next
    // lower band number, as band 1 has the highest crossover.
    CrossoverParameter* above = nullptr;
    CrossoverParameter* below = nullptr;
};

// The two defaults that differ from band to band; the other nine are equal across the bands and
// sit in the list itself.
struct BandDefaults {
    double xover, attack;
};
// Crossovers fall as the band number rises, the order that CrossoverParameter keeps.
constexpr BandDefaults kBandDefaults[4] = {{10000, 0}, {1000, 0}, {100, 10}, {50, 30}};

} // namespace

MultibandCompressorPlugin::MultibandCompressorPlugin() : EffectPanelPlugin(652, 314, kSlotCount) {
    PluginSetIdentity(*this, "Rozevarudure", "Multipress", kMultibandId, 10, 0x20020, 0, 0, "Dynamic");
}

MultibandCompressorPlugin::~MultibandCompressorPlugin() {
    // Frees the kernel in the destructor body, while the other members and the base still exist.
    kernel_.reset();
}

int MultibandCompressorPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    // The result is held to the end and returned there, so the parameters are registered even if
    // configuring fails.
    const int32_t configured =
        kernel_->MultibandCompressorKernelConfigure(input_channels, output_channels, block_size, sample_rate);
    DspBlockSetMode(*kernel_, 2);
    FrontEndAddLinear(*this, "Bands", "Bands", "", 2.0f, 4.0f, 2);
    FrontEndAddLinear(*this, "Lookahead", "Lookad", "ms", 0.0f, 20.0f, 100);
    // Both name tables are indexed by k, so their order must match the constants used in the
    // switch. The band number is appended from 1: "Attack " becomes "Attack 1" and "Red " becomes
    // "Red 1".
    static const char* const kLong[kPerBand] = {
        "Xover Frequency ", "Det. Attack time ", "Reduction ",   "Exp. Threshold ",
        "Exp. Ratio ",      "Comp. Threshold ",  "Comp. Ratio ", "Make Up ",
        "Attack ",          "Release ",          "Band "};
    static const char* const kShort[kPerBand] = {"Xover", "DtAtt", "Red ", "ExThs", "EpRat", "CpThr",
                                                 "CpRat", "MakUp", "Att",  "Rel",   "Band"};
    CrossoverParameter* previous = nullptr;
    for (int32_t b = 0; b < 4; ++b)
        for (int32_t k = 0; k < kPerBand; ++k) {
            // A buffer of the plugin and not a local, so the pointer given to the parameter stays
            // valid after the loop.
            char* name = long_names_[b * kPerBand + k];
            std::snprintf(name, sizeof long_names_[0], "%s%1.1i", kLong[k], b + 1);
            char short_name[32];
            std::snprintf(short_name, sizeof short_name, "%s%1.1i", kShort[k], b + 1);
            PluginParameter* made = nullptr;
            switch (k) {
            case kXover: {
                auto* x = new (std::nothrow) CrossoverParameter(name, short_name, this);
                // Band 1 is made first and is the top of the chain, so a new crossover goes below
                // the previous one. After a failed allocation previous is null and the next
                // crossover starts without a link.
                if (x && previous) {
                    x->above = previous;
                    previous->below = x;
                }
                previous = x;
                made = x;
                break;
            }
            case kDetectorAttack:
                made = new (std::nothrow)
                    LinearParameter(name, short_name, "ms", 0, 200, 100, this, false, "%f", 0);
                break;
            case kReduction:
            case kExpThreshold:
            case kCompThreshold:
                made = new (std::nothrow)
                    LinearParameter(name, short_name, "dB", -50, 0, 100, this, false, "%f", 0);
                break;
            case kExpRatio:
                made = new (std::nothrow) PowerCurveParameter(name, short_name, "", 1.01f, 10.1f, 4, 100,
                                                              this, false, "%2.2f", 3, 0.05f);
                break;
            case kCompRatio:
                made = new (std::nothrow)
                    SplitRangeParameter(name, short_name, "", 1, 3, 30, 45, 85, this, false, "%f", 0);
                break;
            case kMakeUp:
                made = new (std::nothrow)
                    LinearParameter(name, short_name, "dB", -20, 0, 40, this, false, "%f", 0);
                break;
            case kAttack:
                made = new (std::nothrow)
                    SplitRangeParameter(name, short_name, "ms", 0, 20, 200, 40, 100, this, false, "%f", 0);
                break;
            // The same parameter kind as the crossover, with ms as its unit: 2 to 2000 spans the
            // same 1000 to 1 as 20 to 20000 Hz.
            case kRelease:
                made = new (std::nothrow)
                    FrequencyParameter(name, short_name, "ms", 2, 2000, 119, this, false, "%f", -2);
                break;
            default:
                break;
            }
            // The switch is registered by its own helper; made is still null here, so the common
            // call below is skipped.
            if (k == kBandSwitch) {
                FrontEndAddSwitch(*this, name, short_name, {"OFF", "ON"});
                continue;
            }
            FrontEndAddParameter(*this, made);
        }
    FrontEndAddParameter(*this, new (std::nothrow) LinearParameter("Master Gain", "Master", "", -20.0f, 20.0f,
                                                                   100, this, false, "%.1f", 0));
    // Matched by position: 48 values for the 47 parameters added here plus the one named Smooth,
    // which comes first. Bands therefore starts at 4 and Lookahead at 5, then follow eleven values
    // per band in the order of k, and Master Gain is last. Adding or moving a parameter needs the
    // same change here and in the panel's number table.
    std::initializer_list<double> defaults = {0,
                                              4,
                                              5, //
                                              kBandDefaults[0].xover,
                                              200,
                                              0,
                                              -50,
                                              3,
                                              -20,
                                              1,
                                              0,
                                              kBandDefaults[0].attack,
                                              100,
                                              1, //
                                              kBandDefaults[1].xover,
                                              200,
                                              0,
                                              -50,
                                              3,
                                              -20,
                                              1,
                                              0,
                                              kBandDefaults[1].attack,
                                              100,
                                              1, //
                                              kBandDefaults[2].xover,
                                              200,
                                              0,
                                              -50,
                                              3,
                                              -20,
                                              1,
                                              0,
                                              kBandDefaults[2].attack,
                                              100,
                                              1, //
                                              kBandDefaults[3].xover,
                                              200,
                                              0,
                                              -50,
                                              3,
                                              -20,
                                              1,
                                              0,
                                              kBandDefaults[3].attack,
                                              100,
                                              1, //
                                              0};
    FrontEndSetDefaults(*this, "Smooth", "Smooth", defaults);
    // Linked after the defaults, which are taken as they stand.
    for (int32_t b = 0; b < 4; ++b) {
        PluginParameter* expander = GetParameter(Number(b, kExpThreshold));
        PluginParameter* compressor = GetParameter(Number(b, kCompThreshold));
        // Linked in both directions; the second argument, 0 here and 1 on the way back, tells the
        // two apart.
        expander->SetLink(compressor, 0);
        compressor->SetLink(expander, 1);
    }
    return configured;
}

// The argument is unused: the whole set is read again on each call, whichever parameter moved.
void MultibandCompressorPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    // Filled for every band, whatever the Bands count, which goes to the kernel alongside.
    MultibandBandParams bands[kMultibandBands];
    for (int32_t b = 0; b < kMultibandBands; ++b) {
        MultibandBandParams& r = bands[b];
        auto v = [&](int32_t k) { return FrontEndValue(*this, Number(b, k)); };
        r.crossover = v(kXover);
        r.detectorAttack = v(kDetectorAttack);
        r.reduction = v(kReduction);
        r.expanderThreshold = v(kExpThreshold);
        r.expanderRatio = v(kExpRatio);
        r.compressorThreshold = v(kCompThreshold);
        r.compressorRatio = v(kCompRatio);
        r.makeUp = v(kMakeUp);
        r.attack = v(kAttack);
        r.release = v(kRelease);
        r.band = v(kBandSwitch);
    }
    const float look_ahead = FrontEndValue(*this, kLookahead);
    kernel_->MultibandCompressorKernelSetParams(FrontEndValue(*this, kBands), look_ahead,
                                                FrontEndValue(*this, kMasterGain), bands, sample_rate);
    // Taken from the same look_ahead the kernel has just received, so the two agree. Relaxed order
    // covers this one number and orders no other data.
    latency_.store(FrontEndLookAheadSamples(sample_rate, look_ahead), std::memory_order_relaxed);
}

void MultibandCompressorPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

// The kernel reports success as 0, which becomes true here; without a kernel the answer is false.
bool MultibandCompressorPlugin::Reset(int32_t) {
    return kernel_ && kernel_->MultibandCompressorKernelReset() == 0;
}

BuiltinPlugin* CreateMultibandCompressorPlugin() {
    // Plain new throws on failure and does not return null, unlike the nothrow allocations of the
    // parameters.
    return new MultibandCompressorPlugin();
}

} // namespace mizar::plugins::effects
