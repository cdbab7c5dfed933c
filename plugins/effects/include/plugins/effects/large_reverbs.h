#pragma once
// The two large reverbs on one room kernel: "OpalVerb" (id 178, the low band of the tail fixed) and
// "ObsidianVerb" (id 151, with the low band and a scale of the early-reflection room). Their panels
// carry a lit surface whose angular symmetry follows the room shape and the balance as two shares.
#include "plugins/effectdsp/large_reverb.h"
#include "plugins/effects/frame.h"

#include <memory>

namespace mizar::widgets {
class GraphControl;
}

namespace mizar::plugins::effects {

constexpr int32_t kLargeReverbPlusId = 151;
constexpr int32_t kLargeReverbId = 178;

// Where the two panels differ: ids of the controls the graph update reads and the graph's set-up.
struct LargeReverbLook {
    int32_t room_shape_slider, balance_slider, balance_label;
    int32_t graph_id, graph_x, graph_y, graph_w, graph_h;
    float render_size;
    const char* graph_key;
    float symmetry; // before the first room shape arrives
};

class LargeReverbFrontEnd : public EffectPanelPlugin {
public:
    // Parameters both reverbs have, by their OpalVerb numbers (the first ten are the same in both).
    enum : int32_t {
        kMix = 1,
        kPredelay,
        kRoomsize,
        kRoomShape,
        kStereoBasis,
        kBalance,
        kInitialDelay,
        kSpread,
        kReverbtime,
        kDensity
    };
    static constexpr int32_t kBalanceLabel = 18;

    ~LargeReverbFrontEnd() override;

    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelOpened() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override {}

    LargeReverbKernel* Kernel() const { return kernel_.get(); }
    widgets::GraphControl* Graph() const { return graph_; }

protected:
    LargeReverbFrontEnd(int32_t width, int32_t height, uint32_t slots, const LargeReverbLook& look);
    virtual std::unique_ptr<LargeReverbKernel> MakeKernel();
    // Creates and configures the kernel; answers the configure result.
    int32_t MakeAndConfigure();
    // The Stereo-Basis row: the mono cover, or the range slider with both thumbs on parameter 5.
    void AddStereoBasis(widgets::View* back, int32_t x, int32_t y, int32_t id, int32_t text_id);
    void AddGraph(widgets::View* back);

private:
    const LargeReverbLook& look_;
    std::unique_ptr<LargeReverbKernel> kernel_;
    widgets::GraphControl* graph_ = nullptr;
};

class LargeReverbPlugin : public LargeReverbFrontEnd {
public:
    enum : int32_t { kHighCut = 11, kDiffusion, kParameterCount };
    enum : int32_t {
        kDensityKnob = 8,
        kPredelaySlider = 9,
        kRoomsizeSlider = 10,
        kStereoBasisSlider = 11,
        kReverbtimeText = 12,
        kInitialDelaySlider = 13,
        kPredelayText = 14,
        kRoomsizeText = 15,
        kInitialDelayText = 16,
        kHighCutKnob = 17,
        kSpreadSlider = 19,
        kSpreadText = 20,
        kDensityText = 21,
        kBalanceSlider = 22,
        kMixFader = 23,
        kReverbtimeKnob = 24,
        kRoomShapeSlider = 25,
        kBalanceText = 26,
        kHighCutText = 27,
        kStereoBasisText = 29,
        kRoomShapeText = 30,
        kSlotCount = 31
    };
    LargeReverbPlugin();
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void PanelBuild() override;
};

class LargeReverbPlusPlugin : public LargeReverbFrontEnd {
public:
    enum : int32_t { kLowRatio = 11, kCrossover, kHighCut, kLowLevel, kDiffusion, kErScale, kParameterCount };
    enum : int32_t {
        kLowRatioText = 8,
        kReverbtimeSlider = 9,
        kPredelaySlider = 10,
        kRoomsizeSlider = 11,
        kStereoBasisSlider = 12,
        kReverbtimeText = 13,
        kInitialDelaySlider = 14,
        kPredelayText = 15,
        kRoomsizeText = 16,
        kInitialDelayText = 17,
        kSpreadSlider = 19,
        kDensitySlider = 20,
        kSpreadText = 21,
        kDensityText = 22,
        kBalanceSlider = 23,
        kCrossoverSlider = 24,
        kMixFader = 25,
        kLowLevelSlider = 26,
        kCrossoverText = 27,
        kHighCutSlider = 28,
        kLowLevelText = 29,
        kRoomShapeSlider = 30,
        kHighCutText = 31,
        kBalanceText = 32,
        kGraphId = 33,
        kStereoBasisText = 34,
        kLowRatioSlider = 35,
        kRoomShapeText = 36,
        kSlotCount = 37
    };
    LargeReverbPlusPlugin();
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void PanelBuild() override;
};

// Parameters 1 to 10, the same in both reverbs, and a split-range parameter ("%f", automatic precision).
void LargeReverbAddCommon(BuiltinPlugin& p);
void LargeReverbAddSplit(BuiltinPlugin& p, const char* name, const char* short_name, const char* unit,
                         float lo, float centre, float hi, int32_t centre_step, int32_t steps, bool sign);

BuiltinPlugin* CreateLargeReverbPlugin();
BuiltinPlugin* CreateLargeReverbPlusPlugin();

} // namespace mizar::plugins::effects
