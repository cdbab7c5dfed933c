#pragma once
// The multiband compressor (id 194): band count, look-ahead, eleven values for each of four bands
// and a master gain over the multiband kernel in its side-chain form. The crossovers stay in
// descending order and each band's expander threshold stays at or under its compressor threshold.
// The look-ahead is reported as latency.
#include "plugins/effectdsp/multiband_compressor.h"
#include "plugins/effects/frame.h"

#include <atomic>
#include <memory>

namespace mizar::plugins::effects {

constexpr int32_t kMultibandId = 194;

class MultibandCompressorPlugin : public EffectPlugin {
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

    MultibandCompressorPlugin();
    ~MultibandCompressorPlugin() override;

    int32_t SideChainChannelCount() const override { return 2; }
    int32_t Latency() const override { return latency_.load(std::memory_order_relaxed); }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;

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
};

BuiltinPlugin* CreateMultibandCompressorPlugin();

} // namespace mizar::plugins::effects
