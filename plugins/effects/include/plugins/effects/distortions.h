/*
 * Wraps distortion kernels in panel plug-ins, each owning its live kernel through a unique_ptr and
 * overriding the frame's hooks for building, pushing parameters, processing, resetting and
 * drawing. The overdrive and the distortion share one base class and differ in the look record
 * they hand up and the stage they make. Results that other threads may read, the push answers and
 * the reported latency, sit in atomics read with acquire order. Graph pointers and the curve
 * counter are plain members without that protection.
 */
#pragma once
// The distortion effects: the overdrive (id 165) and distortion (164) on their drive stages with a
// lit surface following drive and tone, the bitcrusher (163) with its crushed-sine curve, the phase
// distortion (196) reporting its modulation depth as latency, and the clip distortion (191).
#include "plugins/effectdsp/bitcrusher.h"
#include "plugins/effectdsp/clip_distortion.h"
#include "plugins/effectdsp/distortion_stage.h"
#include "plugins/effectdsp/phase_distortion.h"
#include "plugins/effects/frame.h"

#include <atomic>
#include <memory>

namespace mizar::widgets {
// Only pointers to these two appear below, so a declaration is enough; code that calls into a
// graph needs the full type.
class CurveGraph;
class GraphControl;
} // namespace mizar::widgets

namespace mizar::plugins::effects {

constexpr int32_t kBitcrusherId = 163;
constexpr int32_t kDistortionId = 164;
constexpr int32_t kOverdriveId = 165;
constexpr int32_t kClipDistortionId = 191;
constexpr int32_t kPhaseDistortionId = 196;

// What the overdrive and the distortion differ in; the rest of the two is one class.
struct DriveStageLook {
    // Plain pointers: the record owns none of its strings, so they must live as long as it does,
    // as literals do.
    const char* name;
    const char* short_name;
    int32_t id;
    int32_t spare1, spare2;
    float max_drive;
    int32_t drive_steps;
    const char* background;
    int32_t colour;
    int32_t tone_knob; // its control id
    float curve_scale; // kNoiseHorCurve at full drive
    float start_curve; // kNoiseHorCurve before the first update
    float zoom_base, zoom_span;
    graphics::Color shape_colour;
};

// Abstract, because MakeKernel is pure: a derived class supplies both the look and the stage.
class DriveStagePlugin : public EffectPanelPlugin {
public:
    // Numbering starts at 1, so kParameterCount is 4 for three parameters: one past the last id,
    // and the size an array needs when indexed by id with element 0 spare.
    enum : int32_t { kDrive = 1, kTone, kOutput, kParameterCount };
    // The tone knob is missing because its id differs: 13 in the overdrive, 12 in the distortion.
    enum : int32_t { kOutputText = 8, kToneText = 9, kDriveSlider = 10, kDriveText = 11, kOutputSlider = 14 };
    // One more than the highest control id, kOutputSlider's 14, so ids 0 to 14 fit.
    enum : int32_t { kSlotCount = 15, kGraphId = 0 };

    ~DriveStagePlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    // Null until a kernel has been made. The plug-in keeps ownership, so the pointer must not be
    // deleted or kept beyond its life.
    DistortionStage* Kernel() const { return kernel_.get(); }
    widgets::GraphControl* Graph() const { return graph_; }
    const DriveStageLook& Look() const { return look_; }
    // The kernel's answer to the last push: 0, or 1005 when it clamped a value.
    int32_t PushAnswer() const { return push_answer_.load(std::memory_order_acquire); }

protected:
    explicit DriveStagePlugin(const DriveStageLook& look);
    // Must not be called from this class's constructor: the derived part does not exist yet, and a
    // virtual call to a pure function is undefined there.
    virtual std::unique_ptr<DistortionStage> MakeKernel() = 0;

private:
    // A reference, not a copy: the record must outlive the plug-in, so a temporary look would
    // leave this dangling.
    const DriveStageLook& look_;
    std::unique_ptr<DistortionStage> kernel_;
    widgets::GraphControl* graph_ = nullptr;
    // Starts at 0, so a reader ahead of the first push sees the same answer as when nothing was
    // clamped.
    std::atomic<int32_t> push_answer_{0};
};

class OverdrivePlugin : public DriveStagePlugin {
public:
    // Not visible in the base class, whose shared code has to take the id from the look's
    // tone_knob.
    enum : int32_t { kToneKnob = 13 };
    OverdrivePlugin();

protected:
    std::unique_ptr<DistortionStage> MakeKernel() override;
};

class DistortionPlugin : public DriveStagePlugin {
public:
    enum : int32_t { kToneKnob = 12 };
    DistortionPlugin();

protected:
    std::unique_ptr<DistortionStage> MakeKernel() override;
};

// The bitcrusher: its curve is computed from a graph-side kernel copy, never from the live kernel.
class BitcrusherPlugin : public EffectPanelPlugin {
public:
    enum : int32_t { kDrive = 1, kClipLevel, kClipMode, kResolution, kDownsampling, kParameterCount };
    enum : int32_t {
        kDownsamplingSlider = 8,
        kResolutionSlider = 9,
        kDownsamplingText = 10,
        kResolutionText = 11,
        kDriveSlider = 12,
        kDriveText = 13,
        kClipLevelSlider = 14,
        kClipLevelText = 15,
        kUpperButton = 16,
        // Splits the button ids: kUpperButton + 1 is the graph, not the middle button, so a button
        // cannot be found by adding an index to 16.
        kGraphId = 17,
        kMiddleButton = 18,
        kLowerButton = 19,
        kClipModeGroup = 20,
        kSlotCount = 21
    };
    // kCurveValues equals kGraphW, 141; change the two together.
    static constexpr int32_t kGraphValues = 200, kCurveValues = 141;
    static constexpr int32_t kGraphW = 141, kGraphH = 121;

    BitcrusherPlugin();
    ~BitcrusherPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    BitcrusherKernel* Kernel() const { return kernel_.get(); }
    widgets::CurveGraph* Graph() const { return graph_; }
    // Null until the buffer is allocated. No length comes with it, so the caller must keep its
    // index in range.
    const int32_t* GraphValues() const { return values_.get(); }
    // Curves computed since the plug-in was made (GUI thread).
    int32_t CurvesDrawn() const { return curves_; }

protected:
    virtual std::unique_ptr<BitcrusherKernel> MakeKernel();

private:
    // Hands the current values to a kernel. 0, or 1005 when it clamped.
    int32_t Send(BitcrusherKernel& k) const;

    std::unique_ptr<int32_t[]> values_;
    std::unique_ptr<BitcrusherKernel> kernel_;
    GraphKernel<BitcrusherKernel> graph_kernel_;
    widgets::CurveGraph* graph_ = nullptr;
    int32_t curves_ = 0;
};

// The phase distortion: the line is sized from the rate, so a new rate re-configures the kernel.
class PhaseDistortionPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kMix = 1,
        kIntensity,
        kMaxModulation,
        kCutoff,
        kResonance,
        kMonitor,
        kPhaseReverse,
        kParameterCount
    };
    enum : int32_t {
        kCutoffKnob = 8,
        kResonanceKnob = 9,
        kMixSlider = 10,
        kMaxModulationSlider = 11,
        kIntensitySlider = 12,
        // Texts lie five ids above their controls: cutoff 8 and 13, intensity 12 and 17.
        kCutoffText = 13,
        kResonanceText = 14,
        kMixText = 15,
        kMaxModulationText = 16,
        kIntensityText = 17,
        kMonitorButton = 18,
        kGraphId = 19,
        kSlotCount = 20
    };

    PhaseDistortionPlugin();
    ~PhaseDistortionPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void SetSampleRate(float rate) override;
    // Reads a stored figure instead of asking the kernel, so it works without one and answers 0
    // until a latency is stored.
    int32_t Latency() const override { return latency_.load(std::memory_order_acquire); }
    void PanelBuild() override;
    // Runs the change handler once at opening, so what it derives from the intensity is set before
    // the first edit.
    void PanelOpened() override { PanelParameterChanged(kIntensity, 0); }
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    PhaseDistortionKernel* Kernel() const { return kernel_.get(); }

protected:
    virtual std::unique_ptr<PhaseDistortionKernel> MakeKernel();

private:
    std::unique_ptr<PhaseDistortionKernel> kernel_;
    std::atomic<int32_t> latency_{0};
};

// Has no MakeKernel hook, unlike the other plug-ins here, so a derived class cannot substitute the
// kernel that way.
class ClipDistortionPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kClipDrive = 1,
        kClipTone,
        kClipSymmetry,
        kMix,
        kClipFilter,
        kSumFilter,
        kToneGain,
        kToneFrequency,
        kInputGain,
        kOutputGain,
        kParameterCount
    };
    enum : int32_t {
        kClipDriveText = 8,
        kClipToneText = 9,
        kClipSymmetryText = 10,
        kClipFilterText = 11,
        kSumFilterText = 12,
        kToneFrequencyText = 13,
        kToneGainText = 14,
        kClipDriveSlider = 15,
        kClipToneSlider = 16,
        kClipSymmetrySlider = 17,
        // Has no text, which shifts the pairing: text and control are 7 apart up to the symmetry
        // (10 and 17) but 8 apart from the clip filter on (11 and 19).
        kMixFader = 18,
        kClipFilterSlider = 19,
        kSumFilterKnob = 20,
        // Frequency precedes gain here, while the parameters run gain 7, frequency 8; map them by
        // name, not by offset.
        kToneFrequencyKnob = 21,
        kToneGainKnob = 22,
        kGraphId = 23,
        kSlotCount = 24
    };

    ClipDistortionPlugin();
    ~ClipDistortionPlugin() override;

    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;
    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

    ClipDistortionKernel* Kernel() const { return kernel_.get(); }
    int32_t PushAnswer() const { return push_answer_.load(std::memory_order_acquire); }

private:
    std::unique_ptr<ClipDistortionKernel> kernel_;
    std::atomic<int32_t> push_answer_{0};
};

// The factories return the common base, so a caller can make an effect without naming its class.
BuiltinPlugin* CreateBitcrusherPlugin();
BuiltinPlugin* CreatePhaseDistortionPlugin();
BuiltinPlugin* CreateClipDistortionPlugin();
BuiltinPlugin* CreateOverdrivePlugin();
BuiltinPlugin* CreateDistortionPlugin();

} // namespace mizar::plugins::effects
