#pragma once
// Two "Special" effects with a curve graph: the stereo spread (id 198), bands of alternating polarity
// between a lower and an upper frequency drawn as a cosine with decaying tails, and the exciter (id
// 197), whose graph is its filter's response at the chosen frequency, computed from a graph-side
// kernel so the live kernel is never pushed from the GUI thread.
#include "plugins/effectdsp/exciter.h"
#include "plugins/effectdsp/level_stereo.h"
#include "plugins/effects/frame.h"

#include <atomic>
#include <memory>

namespace mizar::widgets {
class CurveGraph;
class StateButton;
} // namespace mizar::widgets

namespace mizar::plugins::effects {

constexpr int32_t kExciterId = 197;
constexpr int32_t kStereoSpreadId = 198;

class StereoSpreadPlugin : public EffectPanelPlugin {
public:
    enum : int32_t { kLower = 1, kUpper, kOrder, kLowerIntensity, kUpperIntensity, kParameterCount };
    enum : int32_t {
        kLowerIntensitySlider = 8,
        kUpperIntensitySlider = 9,
        kOrderKnob = 10,
        kFrequencySlider = 11,
        kLowerIntensityText = 12,
        kUpperIntensityText = 13,
        kOrderText = 14,
        kUpperText = 15,
        kLowerText = 16,
        kGraphId = 17,
        kSlotCount = 18
    };
    static constexpr int32_t kGraphW = 274, kGraphH = 151;

    StereoSpreadPlugin();
    ~StereoSpreadPlugin() override;

    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override {
        return inputs == 2 && outputs == 2;
    }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    // The band pattern for the given steps and values into `values` (room for w + 10), w of them
    // meaningful, before the final shift by -1. GUI thread.
    static void BandPattern(int32_t lower_step, int32_t upper_step, int32_t lower_steps, int32_t upper_steps,
                            float lower_intensity, float upper_intensity, float order, int32_t w, int32_t h,
                            int32_t* values);

    StereoSpreadKernel* Kernel() const { return kernel_.get(); }
    widgets::CurveGraph* Graph() const { return graph_; }
    const int32_t* GraphValues() const { return values_.get(); }
    int32_t CurvesDrawn() const { return curves_; }

protected:
    virtual std::unique_ptr<StereoSpreadKernel> MakeKernel();

private:
    std::unique_ptr<StereoSpreadKernel> kernel_;
    widgets::CurveGraph* graph_ = nullptr;
    std::unique_ptr<int32_t[]> values_;
    int32_t curves_ = 0;
};

class ExciterPlugin : public EffectPanelPlugin {
public:
    enum : int32_t { kFrequency = 1, kColor, kHarmonics, kInput, kParameterCount };
    enum : int32_t {
        kFrequencySlider = 8,
        kHarmonicsKnob = 9,
        kInputButton = 10,
        kColor1Button = 11,
        kColor2Button = 12,
        kFrequencyText = 13,
        kHarmonicsText = 14,
        kGraphId = 15,
        kColorGroup = 16,
        kSlotCount = 17
    };
    static constexpr int32_t kGraphW = 151, kGraphH = 99;

    ExciterPlugin();
    ~ExciterPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    ExciterKernel* Kernel() const { return kernel_.get(); }
    // The kernel's answer to the last push: 0, or 1005 when it clamped a value.
    int32_t PushAnswer() const { return push_answer_.load(std::memory_order_acquire); }
    int32_t CurvesDrawn() const { return curves_; }

protected:
    virtual std::unique_ptr<ExciterKernel> MakeKernel();

private:
    int32_t Send(ExciterKernel& k) const;

    std::unique_ptr<ExciterKernel> kernel_;
    GraphKernel<ExciterKernel> graph_kernel_;
    std::atomic<int32_t> push_answer_{0};
    int32_t curves_ = 0;
};

BuiltinPlugin* CreateStereoSpreadPlugin();
BuiltinPlugin* CreateExciterPlugin();

} // namespace mizar::plugins::effects
