#pragma once
// The multiband compressor (id 194): band count, look-ahead, eleven values for each of four bands
// and a master gain over the multiband kernel in its side-chain form. The crossovers stay in
// descending order and each band's expander threshold stays at or under its compressor threshold.
// The look-ahead is reported as latency. Its panel edits one selected band at a time and shows a
// band graph, the transfer curves of all bands, four band meters and an output meter. On the panel
// bands count from the lowest up: with n bands, display band j is parameter band n - 1 - j.
#include "plugins/effectdsp/multiband_compressor.h"
#include "plugins/effects/frame.h"

#include <atomic>
#include <memory>

#include "graphics/values.h"
#include "widgets/controls/frame_strips.h"

namespace mizar::widgets {
class EnvelopeView;
class GraphControl3;
class MultibandGraph;
class StateButton;
} // namespace mizar::widgets

namespace mizar::plugins::effects {

constexpr int32_t kMultibandId = 194;

class MultibandCompressorPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kBands = 1,
        kLookahead = 2,
        kFirstBand = 3,
        kPerBand = 11,
        kMasterGain = 47,
        kParameterCount
    };
    // The offsets within a band's eleven.
    enum : int32_t {
        kXover = 0,
        kDetectorAttack,
        kReduction,
        kExpThreshold,
        kExpRatio,
        kCompThreshold,
        kCompRatio,
        kMakeUp,
        kAttack,
        kRelease,
        kBandSwitch
    };
    static constexpr int32_t Number(int32_t band, int32_t k) { return kFirstBand + kPerBand * band + k; }
    // Panel control ids: the selected band's value fields (8 to 15), knobs and sliders (18 to 24).
    enum : int32_t {
        kDetectorAttackField = 8,
        kAttackField,
        kReleaseField,
        kCompRatioField,
        kExpRatioField,
        kCompThresholdField,
        kExpThresholdField,
        kReductionField,
        kBandsDisplay,
        kLookaheadField,
        kDetectorAttackKnob,
        kAttackKnob,
        kReleaseKnob,
        kCompRatioSlider,
        kExpRatioSlider,
        kThresholdSlider,
        kReductionSlider,
        kMasterFader,
        kFirstBandButton, // 26 to 29, display bands 0 to 3
        kGainModeButton = 30,
        kLevelModeButton,
        kMeterSelector,
        kBandGraph,
        kTransferGraph,
        kSlotCount
    };
    // The panel's own bits of the state word, served by the periodic update.
    static constexpr uint32_t kRedrawBandGraph = 1u << 0;
    static constexpr uint32_t kRebuildCurves = 1u << 1;
    static constexpr uint32_t kRecolourBand = 1u << 2;
    static constexpr int32_t kMeterMaximum = 187;
    static constexpr int32_t kGraphWidth = 193, kGraphHeight = 191;
    static constexpr int32_t kCurvePoints = 9;

    // By display band: the band's colour and the scheme that tints its controls.
    struct BandLook {
        graphics::Color colour;
        const char* scheme;
        int32_t hue;
    };
    static const BandLook kBandLook[4];
    // Per parameter band, the eight parameters the band controls show: detector attack, reduction,
    // expander threshold and ratio, compressor threshold and ratio, attack, release.
    enum : int32_t {
        kRowDetectorAttack,
        kRowReduction,
        kRowExpThreshold,
        kRowExpRatio,
        kRowCompThreshold,
        kRowCompRatio,
        kRowAttack,
        kRowRelease,
        kRowSize
    };
    static const int32_t MultibandBandControlTable[4][kRowSize];

    // One band's static curve in dB, and the polygon and six band-graph corners made from it.
    struct CurveInput {
        float compRatio, compThreshold, expRatio, expThreshold, reduction, makeUp;
    };
    struct CurvePolygon {
        graphics::FloatPoint points[kCurvePoints];
        float corners[6]; // three inputs, then their outputs, -100 .. 0 dB mapped onto 0 .. 1
    };
    static CurvePolygon MultibandCurve(const CurveInput& band, float width, float height);

    MultibandCompressorPlugin();
    ~MultibandCompressorPlugin() override;

    int32_t SideChainChannelCount() const override { return 2; }
    int32_t Latency() const override { return latency_.load(std::memory_order_relaxed); }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override { MultibandPanelBuild(); }
    void PanelOpened() override { MultibandPanelRefresh(); }
    void PanelParameterChanged(int32_t parameter, int32_t control) override {
        MultibandPanelParameterChanged(parameter, control);
    }
    void UpdateGraph() override { MultibandPanelUpdate(); }

    // The panel's operations; GUI thread, under the panel lock.
    void MultibandPanelBuild();
    void MultibandPanelRefresh();
    void MultibandPanelParameterChanged(int32_t parameter, int32_t control);
    void MultibandPanelUpdate();
    // Steps 0, 1, 2 lay the panel out for 2, 3, 4 bands. The band switches are set (those within
    // the count on, the others off) only when the count differs from the one last laid out and
    // `switch_bands` is set; otherwise the buttons are only bound, shown and hidden.
    void MultibandPanelSetBandCount(int32_t step, bool switch_bands);
    void MultibandPanelSelectBand(int32_t display_band);
    void MultibandPanelBuildCurve(int32_t display_band);
    void MultibandPanelRedrawCurves();
    // The meter position of a level: 188 at -60 dB and below, 1 at +30 dB and above.
    static float MultibandMeterDbToPixel(float db);

    int32_t SelectedBand() const { return selected_; }
    int32_t CurveRebuilds() const { return curve_rebuilds_; }
    widgets::EnvelopeView* MeterAt(int32_t m) const { return meters_[m]; }
    widgets::MultibandGraph* BandGraph() const { return band_graph_; }
    widgets::GraphControl3* TransferGraph() const { return transfer_graph_; }
    const widgets::CurveShape& CurveAt(int32_t i) const { return curves_[i]; }
    MultibandCompressorKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<MultibandCompressorKernel> MakeKernel() {
        return FrontEndMakeKernel<MultibandCompressorKernel>(*this);
    }

private:
    std::unique_ptr<MultibandCompressorKernel> kernel_;
    std::atomic<int32_t> latency_{0};
    // The parameters keep pointers to their long names, composed per band.
    char long_names_[4 * kPerBand][32] = {};

    int32_t BandCount() const;
    void SetBits(uint32_t bits) { state_word.fetch_or(bits, std::memory_order_acq_rel); }
    bool TakeBit(uint32_t bit) { return state_word.fetch_and(~bit, std::memory_order_acq_rel) & bit; }
    void Recolour();

    int32_t selected_ = 0;
    int32_t laid_out_bands_ = 0; // 0 until the first layout
    int32_t curve_rebuilds_ = 0;
    widgets::StateButton* selector_ = nullptr;
    widgets::EnvelopeView* meters_[5] = {};
    widgets::MultibandGraph* band_graph_ = nullptr;
    widgets::GraphControl3* transfer_graph_ = nullptr;
    // Borrowed by the transfer graph's drawing list; the fifth is never drawn after the first rebuild.
    widgets::CurveShape curves_[5];
};

// Small geometry and colour helpers of the effect panels.
inline float FloatRectWidth(const graphics::FloatRect& r) {
    return r.right - r.left;
}
inline float FloatRectHeight(const graphics::FloatRect& r) {
    return r.bottom - r.top;
}
inline void RgbaClear(graphics::Color& c) {
    c = graphics::Color{0, 0, 0, 0};
}

BuiltinPlugin* CreateMultibandCompressorPlugin();

} // namespace mizar::plugins::effects
