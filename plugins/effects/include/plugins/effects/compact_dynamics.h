#pragma once
// The compact gate and compact compressor: panel-less, with few parameters, driving the full gate
// and compressor kernels with the other inputs fixed. Both hear a side-chain when the host gives
// one (the kernels' side-chain form), else their own input.
#include "plugins/effectdsp/compressor_stage.h"
#include "plugins/effectdsp/gate.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::plugins::effects {

constexpr int32_t kCompactCompressorId = 176;
constexpr int32_t kCompactGateId = 180;
// The side-chain form of the kernels and the channels it takes.
constexpr int32_t kSideChainForm = 2;
constexpr int32_t kSideChainChannels = 2;

class CompactGatePlugin : public EffectPlugin {
public:
    enum : int32_t { kThreshold = 1, kAttack, kHold, kRelease, kLookahead };
    static constexpr float kHysteresisDb = -3.0f, kReductionDb = -100.0f;
    static constexpr float kKeyHighCutOff = 20000.0f, kKeyLowCutOff = 20.0f;
    CompactGatePlugin();
    ~CompactGatePlugin() override;

    int32_t SideChainChannelCount() const override { return kSideChainChannels; }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;

    GateKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<GateKernel> MakeKernel() { return FrontEndMakeKernel<GateKernel>(*this); }

private:
    std::unique_ptr<GateKernel> kernel_;
};

class CompactCompressorPlugin : public EffectPlugin {
public:
    enum : int32_t { kThreshold = 1, kRatio, kAttack, kRelease };
    CompactCompressorPlugin();
    ~CompactCompressorPlugin() override;

    int32_t SideChainChannelCount() const override { return kSideChainChannels; }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;

    CompressorStage* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<CompressorStage> MakeKernel() {
        return FrontEndMakeKernel<CompressorStage>(*this);
    }

private:
    std::unique_ptr<CompressorStage> kernel_;
};

BuiltinPlugin* CreateCompactGatePlugin();
BuiltinPlugin* CreateCompactCompressorPlugin();

} // namespace mizar::plugins::effects
