#pragma once
// The compressor (id 154) and the expander (id 156): one design over the compressor kernel with its
// side-chain form, nine parameters pushed in one call, and a panel whose graph draws the output
// level over the input level from -50 to 0 dB; the compressor's panel adds a gain-reduction meter.
//
// Threads. The live kernel is pushed and run on the audio thread only. The graph's curve comes from a
// kernel copy that only the GUI thread pushes; the meter reads the live kernel's meter words, which
// are atomics. The decibel and level tables are shared by the instances of one class and counted
// under a lock, so an instance made or destroyed on one thread never frees them under another.
#include "plugins/effectdsp/compressor_stage.h"
#include "plugins/effects/frame.h"

#include <array>
#include <memory>
#include <mutex>

namespace mizar::widgets {
class CurveGraph;
class EnvelopeView;
} // namespace mizar::widgets

namespace mizar::plugins::effects {

constexpr int32_t kCompressorId = 154;
constexpr int32_t kExpanderId = 156;

// The tables of one class: 200 decibel entries (entry k = 20 log10(0.05 k)) and 94 graph input
// levels from -50 to 0 dB as indexes into the kernel's 1024-entry gain table.
class CompressorTables {
public:
    static constexpr int32_t kDbEntries = 200;
    static constexpr int32_t kLevels = 94;
    // Counts an instance in, building the tables when none exist; raises out of memory.
    void Acquire();
    // Counts one out; the last frees the tables.
    void Release();
    const float* Db() const { return db_.get(); }
    const float* Levels() const { return levels_.get(); }
    int32_t Instances();

private:
    std::mutex mutex_;
    int32_t count_ = 0;
    std::unique_ptr<float[]> db_, levels_;
};

// The graph's decibels of a gain, by the class's table (a gain of 0 or below stays as it is).
float CompressorGainDb(const float* db_table, float gain);

class CompressorFamilyPlugin : public EffectPanelPlugin {
public:
    enum : int32_t {
        kThreshold = 1,
        kRatio,
        kAttack,
        kRelease,
        kGain,
        kSoftknee,
        kPeakRms,
        kAutoGain,
        kOutputClip,
        kParameterCount
    };
    enum : int32_t {
        kReleaseKnob = 8,
        kPeakButton = 9,
        kAttackText = 10,
        kGainSlider = 11,
        kRatioSlider = 12,
        kSoftkneeSlider = 15,
        kReleaseText = 16,
        kSoftkneeText = 17,
        kAttackKnob = 18,
        kRmsButton = 19,
        kThresholdSlider = 20,
        kGraphId = 21,
        kThresholdText = 22,
        kAutoGainButton = 23,
        kDetectorGroup = 24
    };
    static constexpr int32_t kGraphPoints = 108;
    static constexpr int32_t kMeterRange = 222;

    ~CompressorFamilyPlugin() override;

    int32_t SideChainChannelCount() const override { return 2; }
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t) override;
    void Process(int) override;
    bool Reset(int32_t ignored) override;
    void PanelBuild() override;

    CompressorStage* Kernel() const { return kernel_.get(); }
    // The curve of the current values on the graph side (GUI thread); answers the 108 points.
    const std::array<int32_t, kGraphPoints>& ComputeCurve();
    // The curve's points from 94 output gains in dB.
    static void CurvePoints(const float* gains_db, int32_t* points);
    // Hands the points to the graph and redraws it, when there is one.
    void DrawCurve();
    widgets::EnvelopeView* Meter() const { return meter_; }
    CompressorTables& Tables() const { return tables_; }

protected:
    struct Look {
        const char* background;
        int32_t colour;
        int32_t buttonWord;
        int32_t gainText, ratioText;
    };
    CompressorFamilyPlugin(int32_t height, uint32_t slots, CompressorTables& tables, bool keep_result,
                           Look look);
    virtual void AddParameters() = 0;
    virtual std::unique_ptr<CompressorStage> MakeKernel() {
        return FrontEndMakeKernel<CompressorStage>(*this);
    }
    virtual void DecorateGraph(widgets::CurveGraph&) {}
    virtual void AddMeter(widgets::View*) {}
    void ReadValues(float* v) const;

    widgets::EnvelopeView* meter_ = nullptr;

private:
    CompressorTables& tables_;
    bool keepResult_;
    Look look_;
    bool counted_ = false;
    std::unique_ptr<CompressorStage> kernel_;
    std::unique_ptr<CompressorStage> graphKernel_; // GUI thread only
    std::array<float, CompressorTables::kLevels> gains_{};
    std::array<int32_t, kGraphPoints> points_{};
};

class CompressorPlugin : public CompressorFamilyPlugin {
public:
    static constexpr int32_t kPanelW = 432, kPanelH = 221, kSlotCount = 26;
    CompressorPlugin();
    static CompressorTables& ClassTables();

    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    // The meter: 219 minus the kernel's reading, on every idle call.
    void UpdateGraph() override;

protected:
    void AddParameters() override;
    void AddMeter(widgets::View* back) override;
};

class ExpanderPlugin : public CompressorFamilyPlugin {
public:
    static constexpr int32_t kPanelW = 432, kPanelH = 204, kSlotCount = 25;
    ExpanderPlugin();
    static CompressorTables& ClassTables();

    void PanelParameterChanged(int32_t parameter, int32_t control) override;
    void UpdateGraph() override;

protected:
    void AddParameters() override;
    void DecorateGraph(widgets::CurveGraph& graph) override;
};

BuiltinPlugin* CreateCompressorPlugin();
BuiltinPlugin* CreateExpanderPlugin();

} // namespace mizar::plugins::effects
