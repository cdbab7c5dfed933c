#pragma once
// The fat EQ (plug-in id 173): five bands and a master level over ten kernels. Band 1 is a low shelf
// or a low cut, bands 2 and 4 bells or shelves, band 3 always a bell, band 5 a high shelf or a high
// cut; each band has its own switch. Its panel shows the whole response as a curve of 329 points
// from 20 Hz to 20 kHz, computed from the kernels' own coefficients.
//
// Threads. The live kernels are pushed and run only on the audio thread, at the start of a block.
// The curve comes from a second set of kernels that only the GUI thread pushes (the graph side), so
// drawing never touches the kernels that process sound.
#include "plugins/effectdsp/eq_sections.h"
#include "plugins/effectdsp/level_stereo.h"
#include "plugins/effectdsp/pass_filters.h"
#include "plugins/effects/frame.h"

#include <array>
#include <memory>

namespace mizar::widgets {
class CurveGraph;
class View;
} // namespace mizar::widgets

namespace mizar::plugins::effects {

constexpr int32_t kFatEqId = 173;
constexpr int32_t kFatEqPoints = 329;     // curve points, 20 Hz .. 20 kHz
constexpr int32_t kFatEqPixels = 372;     // graph columns handed over
constexpr int32_t kFatEqFirstColumn = 24; // the column of 20 Hz
constexpr double kFatEqPixelsPerDb = 2.3333;

// The ten kernels, in their table order, and which of them run.
struct FatEqKernels {
    std::unique_ptr<FirstOrderEqSection> lowShelf;  // 1: band 1 "Shelf"
    std::unique_ptr<PassFilterKernel> lowCut;       // 2: band 1 "Cut"
    std::unique_ptr<EqKernel> bell2;                // 3: band 2 "Par"
    std::unique_ptr<SecondOrderShelf> shelf2;       // 4: band 2 "Shelf" (low shelf with slope)
    std::unique_ptr<EqKernel> bell3;                // 5: band 3
    std::unique_ptr<EqKernel> bell4;                // 6: band 4 "Par"
    std::unique_ptr<SecondOrderShelf> shelf4;       // 7: band 4 "Shelf" (high shelf with slope)
    std::unique_ptr<FirstOrderEqSection> highShelf; // 8: band 5 "Shelf"
    std::unique_ptr<PassFilterKernel> highCut;      // 9: band 5 "Cut"
    std::unique_ptr<VolumeKernel> master;           // 10

    bool band1Active = false, band2Active = false, band4Active = false, band5Active = false;
    bool band1Cut = false, band2Shelf = false, band4Shelf = false, band5Cut = false;
    // Kernels 2 and 9 leave the buffers alone while their band is inactive.
    bool lowCutBypassed = false, highCutBypassed = false;
    bool pushing = false; // a push that finds it set returns at once

    // The first refusal of the ten configure answers, or 0.
    int32_t Configure(int32_t inputs, int32_t outputs);
    // Hands parameters 1..25 (v[1] .. v[25]) to the ten kernels at `rate`; answers the result word,
    // the saturated sum of the filter kernels' words.
    int32_t Push(const float* v, float rate);
    // Runs the block through the bands and the master level. Audio thread.
    void Process(const ChannelBufferRecord* inputs, ChannelBufferRecord* outputs, int32_t position) noexcept;
    // Clears every filter history and lets the master gain jump to its target; true when that worked.
    bool Reset();
};

// The frequency table of one sample rate: sin w, cos w, sin 2w, cos 2w of the 329 points.
struct FatEqFrequencyTable {
    void Build(float rate);
    float rate = 0.0f;
    std::array<float, 4 * kFatEqPoints> values{};
};

// The curve: `source` (the master gain per point) times the active bands' magnitudes, in dB limited
// to +-20, as pixel offsets in columns 24 .. 352 of `pixels` (the rest 0). Answers the magnitude
// functions' summed codes.
int32_t FatEqComputeCurve(FatEqKernels& kernels, const FatEqFrequencyTable& table, const float* source,
                          float* magnitudes, int32_t* pixels, int32_t n = kFatEqPoints);
// 20 log10 of a magnitude as the curve reads it, limited to -20 .. +20 dB.
float FatEqCurveDb(float magnitude);

class FatEqPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kBand1 = 1,
        kMode1,
        kFrequency1,
        kQ1,
        kGain1,
        kBand2,
        kMode2,
        kFrequency2,
        kQ2,
        kGain2,
        kBand3,
        kFrequency3,
        kQ3,
        kGain3,
        kBand4,
        kMode4,
        kFrequency4,
        kQ4,
        kGain4,
        kBand5,
        kMode5,
        kFrequency5,
        kQ5,
        kGain5,
        kMasterlevel,
        kParameterCount
    };
    // Panel slots.
    enum : int32_t {
        kFrequencyText = 16, // + band index 0..4
        kGainKnob = 21,
        kMasterSlider = 26,
        kMasterText = 27,
        kGainText = 28,
        kQText = 33,
        kBandSwitch2 = 38,
        kBandSwitch4,
        kBandSwitch1,
        kBandSwitch3,
        kBandSwitch5,
        kGraphId = 43,
        kModeGroup1 = 44,
        kModeGroup2,
        kModeGroup4,
        kModeGroup5,
        kSlotCount = 48
    };
    static constexpr int32_t kPanelW = 392, kPanelH = 351;
    static constexpr int32_t kGraphX = 8, kGraphY = 33, kGraphW = 376, kGraphH = 101;

    FatEqPlugin();
    ~FatEqPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    FatEqKernels& Live() { return live_; }
    // Recomputes the curve on the graph side from the current values (GUI thread) and answers it.
    const std::array<int32_t, kFatEqPixels>& RefreshCurve();
    const FatEqFrequencyTable& GraphTable() const { return table_; }

protected:
    // The ten kernels; tests put recording ones here. Used for the live and the graph side.
    virtual FatEqKernels MakeKernels();

private:
    void ReadValues(float* v) const;

    FatEqKernels live_;
    FatEqKernels graph_; // GUI thread only
    bool graphReady_ = false;
    FatEqFrequencyTable table_;
    std::array<float, kFatEqPoints> gain_{};
    std::array<float, kFatEqPoints + 1> magnitudes_{};
    std::array<int32_t, kFatEqPixels> pixels_{};
    widgets::View* bandViews_[5] = {};
    widgets::CurveGraph* graphView_ = nullptr;
};

BuiltinPlugin* CreateFatEqPlugin();

} // namespace mizar::plugins::effects
