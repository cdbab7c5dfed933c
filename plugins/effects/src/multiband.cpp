#include "plugins/effects/multiband.h"

#include "plugins/effects/gate_enveloper.h"
#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/colour_table.h"
#include "widgets/controls/level_bars.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/selection_groups.h"
#include "widgets/core/view_placement.h"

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

    void SetStep(int32_t step, int source) override {
        FrequencyParameter::SetStep(step, source);
        if (source == kSourceSilent) return;
        const int32_t now = GetStep();
        if (below && below->GetStep() > now) below->SetStep(now, kSourceNormal);
        if (above && above->GetStep() < now) above->SetStep(now, kSourceNormal);
    }

    CrossoverParameter* above = nullptr;
    CrossoverParameter* below = nullptr;
};

struct BandDefaults {
    double xover, attack;
};
constexpr BandDefaults kBandDefaults[4] = {{10000, 0}, {1000, 0}, {100, 10}, {50, 30}};

} // namespace

MultibandCompressorPlugin::MultibandCompressorPlugin() : EffectPanelPlugin(652, 314, kSlotCount) {
    PluginSetIdentity(*this, "Rozevarudure", "Multipress", kMultibandId, 10, 0x20020, 0, 0, "Dynamic");
}

MultibandCompressorPlugin::~MultibandCompressorPlugin() {
    kernel_.reset();
}

int MultibandCompressorPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    const int32_t configured =
        kernel_->MultibandCompressorKernelConfigure(input_channels, output_channels, block_size, sample_rate);
    DspBlockSetMode(*kernel_, 2);
    FrontEndAddLinear(*this, "Bands", "Bands", "", 2.0f, 4.0f, 2);
    FrontEndAddLinear(*this, "Lookahead", "Lookad", "ms", 0.0f, 20.0f, 100);
    static const char* const kLong[kPerBand] = {
        "Xover Frequency ", "Det. Attack time ", "Reduction ",   "Exp. Threshold ",
        "Exp. Ratio ",      "Comp. Threshold ",  "Comp. Ratio ", "Make Up ",
        "Attack ",          "Release ",          "Band "};
    static const char* const kShort[kPerBand] = {"Xover", "DtAtt", "Red ", "ExThs", "EpRat", "CpThr",
                                                 "CpRat", "MakUp", "Att",  "Rel",   "Band"};
    CrossoverParameter* previous = nullptr;
    for (int32_t b = 0; b < 4; ++b)
        for (int32_t k = 0; k < kPerBand; ++k) {
            char* name = long_names_[b * kPerBand + k];
            std::snprintf(name, sizeof long_names_[0], "%s%1.1i", kLong[k], b + 1);
            char short_name[32];
            std::snprintf(short_name, sizeof short_name, "%s%1.1i", kShort[k], b + 1);
            PluginParameter* made = nullptr;
            switch (k) {
            case kXover: {
                auto* x = new (std::nothrow) CrossoverParameter(name, short_name, this);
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
            case kRelease:
                made = new (std::nothrow)
                    FrequencyParameter(name, short_name, "ms", 2, 2000, 119, this, false, "%f", -2);
                break;
            default:
                break;
            }
            if (k == kBandSwitch) {
                FrontEndAddSwitch(*this, name, short_name, {"OFF", "ON"});
                continue;
            }
            FrontEndAddParameter(*this, made);
        }
    FrontEndAddParameter(*this, new (std::nothrow) LinearParameter("Master Gain", "Master", "", -20.0f, 20.0f,
                                                                   100, this, false, "%.1f", 0));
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
        expander->SetLink(compressor, 0);
        compressor->SetLink(expander, 1);
    }
    return configured;
}

void MultibandCompressorPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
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
    latency_.store(FrontEndLookAheadSamples(sample_rate, look_ahead), std::memory_order_relaxed);
}

void MultibandCompressorPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool MultibandCompressorPlugin::Reset(int32_t) {
    return kernel_ && kernel_->MultibandCompressorKernelReset() == 0;
}

namespace {
constexpr int32_t kColour = 1;
constexpr int32_t kToggle = 1;
constexpr int32_t kKnobX = 16, kKnobY = 150, kKnobStep = 62;
constexpr int32_t kSelectorX = 20, kSelectorY = 100, kSelectorStep = 40;
// The group tells its members apart by id; they take no slot.
constexpr int32_t kSelectorMember = 40;
} // namespace

void MultibandCompressorPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_rozevarudure", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    selected_ = 0;
    for (int32_t k = 0; k < kBandSwitch; ++k)
        PanelAddKnob02(this, link, Number(0, k), back, s, kKnobX + kKnobStep * k, kKnobY, kColour,
                       kBandControl + k, kBandReadout + k, 8, 66);
    PanelAddListControl(this, link, kBands, back, s, 20, 40, 48, 12, 0, 0, 48, 12,
                        widgets::ColorTableGetColor(2), 11, 0, 12, kBandsField, nullptr, -1);
    PanelAddValueReadout(this, link, kLookahead, back, s, 90, 40, kColour, kLookaheadField, 48, 1, 3);
    selector_ = new (std::nothrow) widgets::StateButton(back, kSelector, kSelector);
    if (!selector_) FrontEndOutOfMemory();
    PanelStoreSlot(s, kSelector, selector_);
    for (int32_t b = 0; b < 4; ++b) {
        const int32_t x = kSelectorX + kSelectorStep * b;
        selector_->StateButtonAddMember(PanelAddButton(this, nullptr, 0, back, nullptr, x, kSelectorY, 0,
                                                       kSelectorMember + b, "fx_button_05", kToggle));
        PanelAddButton(this, link, Number(b, kBandSwitch), back, s, x, kSelectorY + 20, 1, kSwitchSlot[b],
                       "fx_button_05", kToggle);
    }
    // The group talks to the plug-in through the link; it selects a band, no parameter.
    PanelBindControl(this, selector_, link, 0, 0);
    const int32_t meter_y[kMeterCount] = {16, 30, 44};
    for (int32_t k = 0; k < kMeterCount; ++k) {
        widgets::ViewPlacement placement;
        widgets::MakeViewPlacement(placement, 0, 430, meter_y[k], kMeterRange, 10, 1, 0, 1, 1, 0, 0);
        meters_[k] = new (std::nothrow) widgets::EnvelopeView(back, placement, kMeterRange);
        if (!meters_[k]) FrontEndOutOfMemory();
        meters_[k]->bar.SetPaintColor(k == kBandGainMeter ? graphics::ColorRgba(230, 120, 40, 255)
                                                          : graphics::ColorRgba(120, 220, 120, 255));
    }
}

void MultibandCompressorPlugin::PanelOpened() {
    PanelParameterChanged(kBands, 0);
    PanelParameterChanged(Number(0, kReduction), 0);
    UpdateGraph();
}

// The members past the band count are hidden; a selected band past it moves to the last one.
void MultibandCompressorPlugin::ShowBandCount() {
    if (!selector_) return;
    const int32_t count = TruncToInt(double(FrontEndValue(*this, kBands)));
    for (size_t b = 0; b < selector_->members.size(); ++b) {
        widgets::Control* m = selector_->members[b];
        if (int32_t(b) < count)
            m->ViewShow(true);
        else
            m->ViewHide(true);
    }
    if (selected_ >= count) {
        selector_->ControlSetValueFromUser(count - 1, true, false, false, 0, 0);
        SelectBand(count - 1);
    }
}

// The band controls and their read-outs are bound to the band's parameters instead.
void MultibandCompressorPlugin::SelectBand(int32_t band) {
    if (band < 0 || band > 3 || band == selected_) return;
    selected_ = band;
    for (int32_t k = 0; k < kBandSwitch; ++k)
        for (int32_t slot : {kBandControl + k, kBandReadout + k})
            if (widgets::Control* c = PanelControlAt(uint32_t(slot))) {
                PanelBindControl(this, c, nullptr, Number(band, k), 0);
                c->ViewRedrawNow(nullptr, nullptr);
            }
}

void MultibandCompressorPlugin::PanelParameterChanged(int32_t parameter, int32_t control) {
    if (parameter == kBands) ShowBandCount();
    if (parameter == 0 && control == kSelector && selector_) SelectBand(selector_->ControlGetValue(0));
}

int32_t MultibandCompressorPlugin::PeakPosition(float db) {
    if (!(db > -60.0f)) return 0;
    if (db >= 0.0f) return kMeterRange;
    return TruncToInt((double(db) + 60.0) / 60.0 * kMeterRange);
}

int32_t MultibandCompressorPlugin::ReductionPosition(float gain_db) {
    if (!(gain_db < 0.0f)) return 0;
    if (gain_db <= -20.0f) return kMeterRange;
    return TruncToInt(-double(gain_db) / 20.0 * kMeterRange);
}

// Each reading restarts the kernel's running extreme.
void MultibandCompressorPlugin::UpdateGraph() {
    if (!kernel_ || !meters_[0]) return;
    meters_[kBandPeakMeter]->EnvelopeViewSetPosition(
        PeakPosition(kernel_->MultibandCompressorKernelBandPeakDb(selected_)), true);
    meters_[kBandGainMeter]->EnvelopeViewSetPosition(
        ReductionPosition(kernel_->MultibandCompressorKernelBandGainDb(selected_)), true);
    meters_[kOutputMeter]->EnvelopeViewSetPosition(
        PeakPosition(kernel_->MultibandCompressorKernelOutputPeakDb()), true);
}

BuiltinPlugin* CreateMultibandCompressorPlugin() {
    return new MultibandCompressorPlugin();
}

} // namespace mizar::plugins::effects
