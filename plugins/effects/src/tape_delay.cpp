/*
 * Puts a tempo-aware delay kernel behind fifteen parameters and a panel with two text read-outs.
 * Until BuildParametersAndKernel has made the kernel, pushing, processing and resetting do
 * nothing. PushParameters compares the current values with those last sent and hands the kernel
 * one packed array when something differs, while Process passes the tempo along ahead of the
 * block. The panel reads the same parameters and tempo: PanelParameterChanged rewrites the
 * milliseconds after a Note or Groove edit, and UpdateGraph rewrites both texts when the tempo
 * differs from the one last shown.
 */
#include "plugins/effects/delays.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/selection_groups.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 298, kPanelH = 225;
constexpr uint32_t kHiddenFlag = 0x40;
constexpr int32_t kFader = 5, kFaderRight = 6;
constexpr int32_t kToggleMode = 1;
constexpr int32_t kColour = 2;
// A value parameter 15 never takes, so the first push always reaches the kernel.
constexpr float kNeverSent = -1.0f;

// Takes no parameter number, so each call has to follow directly after the Add whose parameter it
// is meant for.
void Hidden(BuiltinPlugin& p) {
    FrontEndAddFlags(p, kHiddenFlag);
}
} // namespace

TapeDelayPlugin::TapeDelayPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "Tape Delay", "TpDelay", kTapeDelayId, 10, 0x20, 2011, 111, "Delay");
    // One entry that differs is enough, since PushParameters sends the whole set when any value is
    // unlike its sent_ copy.
    sent_[kFreeze] = kNeverSent;
}

TapeDelayPlugin::~TapeDelayPlugin() {
    // The kernel was given this plugin as its owner, so it goes while the plugin's members still
    // exist.
    kernel_.reset();
}

int TapeDelayPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(this);
    // The answer is kept and returned at the end, so the parameters are added whatever the kernel
    // reports.
    const int32_t configured =
        kernel_->TapeDelayKernelConfigure(input_channels, output_channels, sample_rate);

    FrontEndAddLinear(*this, "Mix", "Mix", "%", 0.0f, 100.0f, 100);
    // 125 steps over 1250 ms make 10 ms each; the fine parameter spans one such step in 100 parts
    // of 0.1 ms.
    FrontEndAddLinear(*this, "Delay coarse", "Del c", "ms", 0.0f, 1250.0f, 125);
    Hidden(*this);
    FrontEndAddLinear(*this, "Delay fine", "Del f", "ms", 0.0f, 10.0f, 100);
    Hidden(*this);
    FrontEndAddLinear(*this, "Feedback", "fb", "%", 0.0f, 99.0f, 99);
    FrontEndAddFrequency(*this, "High Cut", "HiC", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddFrequency(*this, "Low Cut", "LoC", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddSwitch(*this, "Delay Unit", "DelUnt", {"ms", "BPM"});
    Hidden(*this);
    // Three steps that each double the value: 2, 4, 8, 16, one for each of the four note buttons
    // in PanelBuild.
    FrontEndAddFrequency(*this, "Note", "Note", "", 2.0f, 16.0f, 3);
    FrontEndAddLinear(*this, "Groove", "Groove", "%", 33.0f, 75.0f, 126);
    FrontEndAddLinear(*this, "Smooth", "Smooth", "ms", 0.0f, 1000.0f, 100);
    Hidden(*this);
    FrontEndAddLinear(*this, "Flutter Rate", "Flutter", "Hz", 0.0f, 10.0f, 100);
    Hidden(*this);
    FrontEndAddLinear(*this, "Flutter Int.", "FltInt.", "%", 0.0f, 100.0f, 100);
    Hidden(*this);
    FrontEndAddParameter(*this, new (std::nothrow) SplitRangeParameter("Speed LFO", "Speed", "Hz", 0.0f, 1.0f,
                                                                       10.0f, 50, 100, this, false, "%f", 0));
    Hidden(*this);
    FrontEndAddLinear(*this, "LFO Int.", "LfoInt.", "%", 0.0f, 100.0f, 100);
    Hidden(*this);
    FrontEndAddSwitch(*this, "Freeze", "Freeze", {"OFF", "ON"});
    Hidden(*this);

    // The links below look parameters up by number, so the numbering comes first.
    PluginNumberParameters(*this);
    // The low cut never rises above the high one.
    GetParameter(kHighCut)->SetLink(GetParameter(kLowCut), 1);
    GetParameter(kLowCut)->SetLink(GetParameter(kHighCut), 0);
    // Entry n belongs to parameter n and entry 0 to none. Delay Unit starts at 1 (BPM), so the
    // delay first follows Note 4 and Groove 50, not the 200 ms in the coarse entry.
    FrontEndSetDefaults(*this, "Flat", "Flat", {0, 50, 200, 0, 30, 4000, 400, 1, 4, 50, 40, 0, 0, 0.2, 0, 0});
    return configured;
}

void TapeDelayPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    // A new rate goes in with the values even when none of them changed.
    bool changed = TakeRateChange();
    // Parameters count from 1, so v[0] stays unset and must not be read.
    float v[kParameterCount];
    for (int32_t n = 1; n < kParameterCount; ++n) {
        v[n] = FrontEndValue(*this, n);
        if (v[n] != sent_[n]) changed = true;
        sent_[n] = v[n];
    }
    // Read once, so the kernel and the comparison below work with the same tempo.
    const float t = tempo;
    kernel_->ProcessorSetTempo(t);
    if (t != tempo_seen_.exchange(t, std::memory_order_relaxed)) changed = true;
    float coarse = v[kDelayCoarse], fine = v[kDelayFine];
    // In BPM mode the coarse slot carries a tempo-relative figure in place of milliseconds, and
    // fine is zeroed so that nothing is added to it. The unit travels in the array too, which lets
    // the kernel tell the two meanings apart.
    if (v[kDelayUnit] != 0.0f) {
        coarse = TempoRelativeDelay(v[kNote], v[kGroove]);
        fine = 0.0f;
    }
    if (changed) {
        // The order is positional. Note and Groove are left out because they are already worked
        // into coarse, which is why fifteen parameters make thirteen values.
        const float values[13] = {
            v[kMix],      coarse,           fine,       v[kFeedback],    v[kHighCut],
            v[kLowCut],   v[kDelayUnit],    v[kSmooth], v[kFlutterRate], v[kFlutterIntensity],
            v[kSpeedLfo], v[kLfoIntensity], v[kFreeze]};
        kernel_->TapeDelayKernelSetParams(values, sample_rate);
    }
    // Fetched on every push, also when no values were sent.
    process_result = kernel_->TapeDelayKernelResult();
}

void TapeDelayPlugin::Process(int) {
    if (!kernel_) return;
    kernel_->ProcessorSetTempo(tempo);
    FrontEndProcess(*this, kernel_.get());
}

bool TapeDelayPlugin::Reset(int32_t) {
    // The frame's reset is not run: pending changes wait for the next block as usual.
    return kernel_ && kernel_->TapeDelayKernelReset() == 0;
}

void TapeDelayPlugin::SetSampleRate(float rate) {
    // Compared before the base call, because sample_rate may hold the new rate afterwards.
    const bool changed = rate != sample_rate;
    EffectPanelPlugin::SetSampleRate(rate);
    if (!changed || !kernel_) return;
    try {
        // A refused allocation keeps the old lines; the delay stays inside them.
        kernel_->TapeDelayKernelConfigure(input_channels, output_channels, sample_rate);
    } catch (...) {
    }
}

void TapeDelayPlugin::PanelOpened() {
    // No real tempo is negative, so the next UpdateGraph sees a difference and fills both
    // read-outs. The milliseconds are written at once by the call below.
    tempo_shown_ = -1.0f;
    PanelParameterChanged(kNote, 0);
}

void TapeDelayPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    if (parameter != kNote && parameter != kGroove) return;
    widgets::Control* text = PanelControlAt(kMsReadout);
    if (!text) return;
    char line[32];
    StereoDelayPlugin::ReadoutText(line, sizeof line, FrontEndValue(*this, kNote),
                                   FrontEndValue(*this, kGroove), tempo, "%4.0f ms");
    text->ControlSetValueText(line, 0);
    text->ViewRedrawNow(nullptr, nullptr);
}

void TapeDelayPlugin::UpdateGraph() {
    const float t = tempo;
    tempo_seen_.store(t, std::memory_order_relaxed);
    // Note and Groove edits do not get past this test; PanelParameterChanged handles those.
    if (t == tempo_shown_) return;
    tempo_shown_ = t;
    char line[32];
    // The tempo shown is the one the kernel divides by.
    if (widgets::Control* bpm = PanelControlAt(kTempoReadout)) {
        FrontEndFormat(line, sizeof line, "%3.1fBPM", ReadoutTempo(t));
        bpm->ControlSetValueText(line, 0);
        bpm->ViewRedrawNow(nullptr, nullptr);
    }
    if (widgets::Control* ms = PanelControlAt(kMsReadout)) {
        StereoDelayPlugin::ReadoutText(line, sizeof line, FrontEndValue(*this, kNote),
                                       FrontEndValue(*this, kGroove), t, "%4.0fms");
        ms->ControlSetValueText(line, 0);
        ms->ViewRedrawNow(nullptr, nullptr);
    }
}

void TapeDelayPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_tapedelay", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    // Made with parameter 0, meaning none: the text comes from the two update methods, which find
    // the control by its id.
    auto readout = [&](int32_t x, int32_t id) {
        widgets::Control* r = PanelAddValueReadout(this, link, 0, back, s, x, 24, kColour, id, 48, 1, 3);
        if (!r->ControlDefineValue(0, 0, 0, 0)) FrontEndOutOfMemory();
    };
    PanelAddTallSlider(kFader, this, link, kFeedback, back, s, 25, 34, kColour, kFeedbackFader);
    readout(80, kMsReadout);
    readout(173, kTempoReadout);
    PanelAddHorizontalSlider(this, link, kGroove, back, s, 77, 57, kColour, kGrooveSlider, 10, 131);
    // The ids skip 13, so both loops walk this table. The buttons sit 29 apart, at x 92, 121, 150
    // and 179.
    const int32_t members[4] = {12, 14, 15, 16};
    for (int32_t k = 0; k < 4; ++k)
        PanelAddButton(this, link, 0, back, s, 92 + 29 * k, 81, k, members[k], "fx_button_03", kToggleMode);
    PanelAddTallSlider(kFaderRight, this, link, kMix, back, s, 217, 34, kColour, kMixFader);
    PanelAddDoubleSlider(this, link, kHighCut, kLowCut, back, s, 77, 130, kColour, kCutSlider, 20, 17);

    // Member k stands for step k of Note: half, quarter, eighth, sixteenth.
    auto* group = new (std::nothrow) widgets::StateButton(back, kNoteGroup, kNoteGroup);
    if (!group) FrontEndOutOfMemory();
    PanelStoreSlot(s, kNoteGroup, group);
    // The buttons must already be in their slots, as they are looked up by id. They have no
    // parameter of their own; the group alone is bound to Note, and the order of adding decides
    // which step a button selects.
    for (int32_t m : members)
        group->StateButtonAddMember(PanelControlAt(uint32_t(m)));
    PanelBindControl(this, group, link, kNote, 0);
}

BuiltinPlugin* CreateTapeDelayPlugin() {
    return new TapeDelayPlugin();
}

} // namespace mizar::plugins::effects
