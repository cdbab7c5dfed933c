#pragma once
// The multiband compressor (id 194): band count, look-ahead, eleven values for each of four bands
// and a master gain over the multiband kernel in its side-chain form. The crossovers stay in
// descending order and each band's expander threshold stays at or under its compressor threshold.
// The look-ahead is reported as latency. Its panel shows one band at a time: the band's controls,
// the "Bands" and "Lookahead" fields, the four band switches, the band selector and three meters.
#include "plugins/effectdsp/multiband_compressor.h"
#include "plugins/effects/frame.h"

#include <atomic>
#include <memory>

namespace mizar::widgets {
class EnvelopeView;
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
    // Panel slots: the selected band's ten controls (k 0 to 9) and their read-outs, the two fields,
    // the band switches and the selector.
    enum : int32_t {
        kBandControl = 8,
        kBandReadout = 18,
        kBandsField = 28,
        kLookaheadField = 29,
        kSelector = 33,
        kSlotCount = 35
    };
    static constexpr int32_t kSwitchSlot[4] = {30, 31, 32, 34};
    static constexpr int32_t kMeterRange = 200;
    enum : int32_t { kBandPeakMeter, kBandGainMeter, kOutputMeter, kMeterCount };

    MultibandCompressorPlugin();
    ~MultibandCompressorPlugin() override;

    int32_t SideChainChannelCount() const override { return 2; }
    int32_t Latency() const override { return latency_.load(std::memory_order_relaxed); }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelOpened() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    // Meter positions: a peak from -60 dB (0) to 0 dB (full), a gain reduction of 0 to 20 dB.
    static int32_t PeakPosition(float db);
    static int32_t ReductionPosition(float gain_db);

    int32_t SelectedBand() const { return selected_; }
    widgets::EnvelopeView* MeterAt(int32_t k) const { return meters_[k]; }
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
    void SelectBand(int32_t band);
    void ShowBandCount();

    int32_t selected_ = 0;
    widgets::StateButton* selector_ = nullptr;
    widgets::EnvelopeView* meters_[kMeterCount] = {nullptr, nullptr, nullptr};
};

BuiltinPlugin* CreateMultibandCompressorPlugin();

} // namespace mizar::plugins::effects
