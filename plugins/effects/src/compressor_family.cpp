/*
 * Holds what the compressors of this family share: counted lookup tables, the audio kernel's life
 * cycle, the transfer curve and the panel. Two kernels exist side by side, one for audio and one
 * made on first use for drawing, and both receive the same parameter values. The curve runs from
 * table levels through the graph kernel to gains, then to decibels, then to pixel rows. Building
 * has to come before drawing, because it acquires the tables that the curve reads.
 */
#include "plugins/effects/compressor.h"

#include "plugins/framework/panel/panel_factories.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/graphs.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/selection_groups.h"

#include <cmath>
#include <new>

namespace mizar::plugins::effects {

namespace {
constexpr float kSpare = 0.0f;
constexpr const char* kButtonKey = "fx_button_01";
constexpr int32_t kToggle = 1;
constexpr int32_t kGraphX = 159, kGraphY = 38, kGraphW = 114, kGraphH = 104;

// The trailing parentheses zero the array, which gives the decibel table a defined entry 0
// although its fill loop starts at 1.
std::unique_ptr<float[]> Floats(int32_t n) {
    std::unique_ptr<float[]> a(new (std::nothrow) float[size_t(n)]());
    if (!a) FrontEndOutOfMemory();
    return a;
}
} // namespace

// The first caller builds both tables and later ones only raise the count. The lock covers the
// test, the build and the count together, so two instances starting at once cannot both build.
void CompressorTables::Acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!db_) {
        auto db = Floats(kDbEntries), levels = Floats(kLevels);
        // Entry k holds the decibels of k / 20: entry 20 is 0 dB and entry 40 about 6.02 dB. Index
        // 0 is skipped because the logarithm of 0 is not finite.
        for (int32_t k = 1; k < kDbEntries; ++k)
            db[size_t(k)] = float(20.0 * std::log10(0.05 * k));
        // Input levels rise in equal decibel steps of 50 / 93, about 0.54 dB. Index 0 is 50 dB
        // below 1023, about 3.2, and index 93 would be 1023 itself.
        for (int32_t i = 0; i < kLevels; ++i)
            levels[size_t(i)] = float(1023.0 * std::pow(10.0, (50.0 * i / 93.0 - 50.0) / 20.0));
        // The members take over the arrays only when both are filled, so db_ alone can serve as
        // the test for a finished build.
        db_ = std::move(db);
        levels_ = std::move(levels);
    }
    ++count_;
}

void CompressorTables::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count never drops below 0, and the tables go with the last holder. A later Acquire
    // builds them again.
    if (count_ > 0 && --count_ == 0) {
        db_.reset();
        levels_.reset();
    }
}

int32_t CompressorTables::Instances() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

// Turns a linear gain into decibels by shifting it by factors of ten into 1 to 10, adding or
// removing 20 dB per shift, and looking up the remainder. For g = 0.2, one shift gives 2 and an
// offset of -20; the index is 40, so the result is about -13.98 dB. A gain of zero or less comes
// back unchanged, as it would never leave the second loop.
float CompressorGainDb(const float* db, float g) {
    if (g <= 0.0f) return g;
    float offset = 0.0f;
    while (g > 10.0f) {
        g *= 0.1f;
        offset += 20.0f;
    }
    while (g < 1.0f) {
        g *= 10.0f;
        offset -= 20.0f;
    }
    // After the shifts the index runs from 20 for g = 1 to 199 for g = 10; the upper limit keeps
    // it inside the table.
    const int32_t k = std::min(TruncToInt(19.9f * g + 0.5f), CompressorTables::kDbEntries - 1);
    return offset + db[k];
}

CompressorFamilyPlugin::CompressorFamilyPlugin(int32_t height, uint32_t slots, CompressorTables& tables,
                                               bool keep_result, Look look)
    : EffectPanelPlugin(432, height, slots), tables_(tables), keepResult_(keep_result), look_(look) {}

CompressorFamilyPlugin::~CompressorFamilyPlugin() {
    graphKernel_.reset();
    kernel_.reset();
    // Balances Acquire only if this instance made it. An instance destroyed before its build must
    // not take away a count that belongs to another one.
    if (counted_) tables_.Release();
}

int CompressorFamilyPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    tables_.Acquire();
    counted_ = true;
    const int32_t configured = kernel_->CompressorStageConfigure(input_channels, output_channels);
    // The detector follows the side-chain key when the host gives one.
    DspBlockSetMode(*kernel_, 2);
    AddParameters();
    return configured;
}

// Element 0 is left untouched, so callers pass an array that is already zeroed.
void CompressorFamilyPlugin::ReadValues(float* v) const {
    for (int32_t n = 1; n < kParameterCount; ++n)
        v[n] = FrontEndValue(*this, n);
}

void CompressorFamilyPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    float v[kParameterCount] = {};
    ReadValues(v);
    kernel_->CompressorStageSetParams(v[kThreshold], v[kRatio], v[kAttack], v[kRelease], v[kGain],
                                      v[kSoftknee], v[kPeakRms], v[kAutoGain], kSpare, v[kOutputClip],
                                      sample_rate);
    // Subclasses choose in the constructor whether the kernel's result reaches process_result or
    // the old word stays.
    if (keepResult_) process_result = kernel_->CompressorStageResult();
}

void CompressorFamilyPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool CompressorFamilyPlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->CompressorStageReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

// Converts gains to rows, where negative values go up from the layer origin. Subtracting the
// column gives the rising diagonal of an unchanged signal, and the gain shifts it by 1.9 rows per
// dB. That nearly matches the horizontal scale of 93 / 50 = 1.86 columns per dB.
void CompressorFamilyPlugin::CurvePoints(const float* g, int32_t* points) {
    constexpr int32_t last = CompressorTables::kLevels - 1;
    // The first two columns lead in with the gain of level 0. At 0 dB, column 0 gives 3 - 3 = 0.
    for (int32_t x = 0; x < 2; ++x)
        points[x] = TruncToInt(-1.9 * g[0] - x + 3.5) - 3;
    // Column x uses level x - 2, and columns past the end of the table repeat the last gain. With
    // -10 dB at column 12 the sum is 19 - 10 + 0.5 = 9.5, which gives row 6.
    for (int32_t x = 2; x < kGraphPoints; ++x)
        points[x] = TruncToInt(-1.9 * g[std::min(x - 2, last)] - (x - 2) + 0.5) - 3;
}

// Works on its own kernel, so drawing does not touch the one used for audio. The returned
// reference is to a member array that the next call overwrites.
const std::array<int32_t, CompressorFamilyPlugin::kGraphPoints>& CompressorFamilyPlugin::ComputeCurve() {
    if (!graphKernel_) {
        graphKernel_ = MakeKernel();
        graphKernel_->CompressorStageConfigure(input_channels, output_channels);
    }
    float v[kParameterCount] = {};
    ReadValues(v);
    graphKernel_->CompressorStageSetParams(v[kThreshold], v[kRatio], v[kAttack], v[kRelease], v[kGain],
                                           v[kSoftknee], v[kPeakRms], v[kAutoGain], kSpare, v[kOutputClip],
                                           sample_rate);
    graphKernel_->CompressorStageTransferCurve(gains_.data(), tables_.Levels(), CompressorTables::kLevels);
    for (float& g : gains_)
        g = CompressorGainDb(tables_.Db(), g);
    CurvePoints(gains_.data(), points_.data());
    return points_;
}

void CompressorFamilyPlugin::DrawCurve() {
    ComputeCurve();
    widgets::CurveGraph* graph = FrontEndFindGraph(*this, kGraphId);
    // The graph may be absent, for instance when the panel has not been built; the points are then
    // computed but not shown.
    if (!graph) return;
    graph->GraphSetLayerData(points_.data(), kGraphPoints, 0);
    graph->ViewRedrawNow(nullptr, nullptr);
}

void CompressorFamilyPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground(look_.background, 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    const int32_t c = look_.colour;
    PanelAddVerticalSlider(this, link, kThreshold, back, s, 23, 16, c, kThresholdSlider, kThresholdText, 123);
    PanelAddVerticalSlider(this, link, kGain, back, s, 385, 16, c, kGainSlider, look_.gainText, 123);
    PanelAddKnob(this, link, kAttack, back, s, 76, 51, c, kAttackKnob, kAttackText, 0, 0);
    PanelAddKnob(this, link, kRelease, back, s, 284, 51, c, kReleaseKnob, kReleaseText, 0, 0);
    PanelAddHorizontalSlider(this, link, kRatio, back, s, 70, 165, c, kRatioSlider, look_.ratioText, 131);
    PanelAddHorizontalSlider(this, link, kSoftknee, back, s, 218, 165, c, kSoftkneeSlider, kSoftkneeText,
                             131);
    // Peak and RMS are made without a link or parameter. The group below owns the binding to
    // kPeakRms, so the two act as one choice.
    widgets::PushButton* peak = PanelAddButton(this, nullptr, 0, back, s, 10, 169, look_.buttonWord,
                                               kPeakButton, kButtonKey, kToggle);
    widgets::PushButton* rms =
        PanelAddButton(this, nullptr, 0, back, s, 35, 169, look_.buttonWord, kRmsButton, kButtonKey, kToggle);
    PanelAddButton(this, link, kAutoGain, back, s, 387, 169, look_.buttonWord, kAutoGainButton, kButtonKey,
                   kToggle);

    auto* group = new (std::nothrow) widgets::StateButton(back, kDetectorGroup, kDetectorGroup);
    if (!group) FrontEndOutOfMemory();
    PanelStoreSlot(s, kDetectorGroup, group);
    group->StateButtonAddMember(peak);
    group->StateButtonAddMember(rms);
    PanelBindControl(this, group, link, kPeakRms, 0);

    widgets::CurveGraph* graph =
        FrontEndAddCurveGraph(back, kGraphId, kGraphX, kGraphY, kGraphW, kGraphH, "fx_graph_compressor");
    graph->GraphSetVisibleArea(widgets::FloatRect{5, 5, kGraphW - 4, kGraphH - 4});
    // The origin is at the lower left of the visible area, at row 104 - 4 = 100, so the curve's
    // negative rows climb from there.
    graph->layerOrigin[0] = widgets::FloatPoint{5, float(kGraphH - 4)};
    DecorateGraph(*graph);
    AddMeter(back);
}

} // namespace mizar::plugins::effects
