/*
 * Sets up a two-channel delay effect: its parameters, the kernel that does the sound, and the
 * panel. Parameter edits reach the kernel as one full set through PushParameters, while the tempo
 * takes a separate path in Process, so a tempo change needs no new parameter push. The atomics
 * frozen_ and tempo_in_effect_ link the sound side to the panel, where UpdateGraph rewrites the
 * millisecond readouts when the tempo in effect moves. BuildParametersAndKernel has to run before
 * the rest is useful; without a kernel, pushes and blocks return at once.
 */
#include "plugins/effects/delays.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "widgets/controls/buttons.h"
#include "widgets/controls/picture_view.h"
#include "widgets/controls/selection_groups.h"

namespace mizar::plugins::effects {

namespace {
constexpr int32_t kPanelW = 464, kPanelH = 275;
constexpr uint32_t kHiddenFlag = 0x40;
constexpr float kFallbackTempo = 120.0f;
constexpr int32_t kFaderNarrow = 7, kFaderRightAlt = 8;
constexpr int32_t kToggleMode = 1;

void AddDelayTime(BuiltinPlugin& p, const char* name, const char* short_name) {
    FrontEndAddParameter(p, new (std::nothrow) SplitRangeParameter(name, short_name, "ms", 10.0f, 500.0f,
                                                                   2000.0f, 49, 124, &p, false, "%f", 0));
    // The call names no parameter, so it acts on the one added just before; keep it directly
    // behind its add.
    FrontEndAddFlags(p, kHiddenFlag);
}

void AddInput(BuiltinPlugin& p, const char* name, const char* short_name) {
    FrontEndAddSwitch(p, name, short_name, {" OFF  ", " Left ", " Right", " L + R", " L - R"});
    FrontEndAddFlags(p, kHiddenFlag);
}

// "normal" passes the value, "inv" negates it.
void AddPhase(BuiltinPlugin& p, const char* name, const char* short_name) {
    auto* s = new (std::nothrow) SwitchParameter(name, short_name, "", 2, &p, 0);
    FrontEndAddParameter(p, s);
    // These values are used as factors in PushParameters: a feedback of 40 with "inv" reaches the
    // kernel as -40.
    s->SetEntryWithValue(0, "normal", 1.0f);
    s->SetEntryWithValue(1, "inv", -1.0f);
    FrontEndAddFlags(p, kHiddenFlag);
}
} // namespace

// A tempo of zero, below zero or NaN fails the test and becomes 120. Only the readout text gets
// this substitute; the kernel is handed the tempo as it came.
float ReadoutTempo(float bpm) {
    return bpm > 0.0f ? bpm : kFallbackTempo;
}

StereoDelayPlugin::StereoDelayPlugin() : EffectPanelPlugin(kPanelW, kPanelH, kSlotCount) {
    PluginSetIdentity(*this, "Stereo Delay", "St-Delay", kStereoDelayId, 10, 0x20, 2012, 112, "Delay");
}

StereoDelayPlugin::~StereoDelayPlugin() {
    // The kernel was given this object as its owner, so it goes first, while the plugin's other
    // members still exist.
    kernel_.reset();
}

// Returns what the kernel's configure call gave, but adds the whole parameter set whatever that
// result is. The order of the adds matters: it must agree with the index constants used elsewhere
// and with the list of defaults.
int StereoDelayPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(this);
    const int32_t configured =
        kernel_->StereoDelayKernelConfigure(input_channels, output_channels, sample_rate);
    kernel_->ProcessorSetTempo(tempo);
    // Gives the panel a tempo to show before the first block has been processed.
    tempo_in_effect_.store(tempo, std::memory_order_relaxed);

    FrontEndAddLinear(*this, "Left Mix", "LMix", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Right Mix", "RMix", "%", 0.0f, 100.0f, 100);
    AddDelayTime(*this, "Left Delay", "LDelay");
    AddDelayTime(*this, "Right Delay", "RDelay");
    FrontEndAddLinear(*this, "Left Feedback", "L FB", "%", 0.0f, 99.0f, 99);
    FrontEndAddLinear(*this, "Right Feedback", "R FB", "%", 0.0f, 99.0f, 99);
    FrontEndAddLinear(*this, "Crossfeed L->R", "L->R", "%", 0.0f, 99.0f, 99);
    FrontEndAddLinear(*this, "Crossfeed R->L", "R->L", "%", 0.0f, 99.0f, 99);
    FrontEndAddFrequency(*this, "HF-Damp", "HF", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddFrequency(*this, "LF-Damp", "LF", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddSwitch(*this, "Delay Unit", "DelUnt", {"ms", "BPM"});
    FrontEndAddFlags(*this, kHiddenFlag);
    // Three steps over 2 to 16 double the value each time: 2, 4, 8, 16. Those are the note
    // divisors that ReadoutText divides by and the four buttons of a note group choose between.
    FrontEndAddFrequency(*this, "Left Note", "L Note", "", 2.0f, 16.0f, 3);
    FrontEndAddLinear(*this, "Groove Left", "GrLeft", "%", 33.0f, 75.0f, 126);
    FrontEndAddFrequency(*this, "Right Note", "R Note", "", 2.0f, 16.0f, 3);
    FrontEndAddLinear(*this, "Groove Right", "GrRight", "%", 33.0f, 75.0f, 126);
    AddInput(*this, "Left Input", "LeftIn");
    AddInput(*this, "Right Input", "RightIn");
    AddPhase(*this, "Phase Left FB", "PhLtFB");
    AddPhase(*this, "Phase Right FB", "PhRtFB");
    AddPhase(*this, "Phase L->R FB", "PhLRFB");
    AddPhase(*this, "Phase R->L FB", "PhRLFB");
    FrontEndAddSwitch(*this, "tempo freeze", "freeze", {"off", "on"});
    FrontEndAddFlags(*this, kHiddenFlag);

    PluginNumberParameters(*this);
    // The low damping never rises above the high one.
    GetParameter(kHfDamp)->SetLink(GetParameter(kLfDamp), 1);
    GetParameter(kLfDamp)->SetLink(GetParameter(kHfDamp), 0);
    // Entry 0 is a placeholder, since parameters count from 1. The others are values, not steps:
    // 5000 is the HF-Damp frequency, far beyond its 119 steps. A parameter added in the middle
    // needs its default at the same place here.
    FrontEndSetDefaults(
        *this, "Stereo Scatter", "Scatter",
        {0, 30, 30, 120, 125, 40, 40, 10, 10, 5000, 500, 1, 4, 50, 4, 50, 1, 2, 1, 1, 1, 1, 0});
    return configured;
}

// The argument is ignored and the whole set is sent again on each call, so no edit depends on an
// earlier push having arrived.
void StereoDelayPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    TakeRateChange();
    // Entry 0 stays unset, as the loop starts at 1; do not read it.
    float v[kParameterCount];
    for (int32_t n = 1; n < kParameterCount; ++n)
        v[n] = FrontEndValue(*this, n);
    frozen_.store(v[kTempoFreeze] == 1.0f, std::memory_order_relaxed);
    float left = v[kLeftDelay], right = v[kRightDelay];
    // In the tempo mode the note and groove settings replace the two millisecond delays. No tempo
    // goes into these calls; the kernel gets it through ProcessorSetTempo, and the unit is passed
    // along with the delays below.
    if (v[kDelayUnit] != 0.0f) {
        left = TempoRelativeDelay(v[kLeftNote], v[kGrooveLeft]);
        right = TempoRelativeDelay(v[kRightNote], v[kGrooveRight]);
    }
    kernel_->StereoDelayKernelSetParams(
        v[kLeftMix], v[kRightMix], left, right, v[kLeftFeedback] * v[kPhaseLeftFb],
        v[kRightFeedback] * v[kPhaseRightFb], v[kCrossLR] * v[kPhaseLRFb], v[kCrossRL] * v[kPhaseRLFb],
        v[kHfDamp], v[kLfDamp], v[kDelayUnit], v[kLeftInput], v[kRightInput], sample_rate);
    process_result = kernel_->StereoDelayKernelResult();
}

void StereoDelayPlugin::Process(int) {
    if (!kernel_) return;
    // Read once, so both uses below see the same tempo within a block.
    const float t = tempo;
    // The first block ever takes the host tempo, frozen or not; later blocks only while not frozen.
    if (blocks_.load(std::memory_order_relaxed) == 0) {
        kernel_->ProcessorSetTempo(t);
        tempo_in_effect_.store(t, std::memory_order_relaxed);
    }
    // While frozen, this call is skipped and the kernel stays at the last tempo it was given.
    if (!frozen_.load(std::memory_order_relaxed)) kernel_->ProcessorSetTempo(t);
    FrontEndProcess(*this, kernel_.get());
    // Counted after the block has run, so the test above sees zero only for the first one. Reset
    // leaves this count alone here, and a reset therefore does not by itself make a frozen delay
    // pick up the host tempo.
    blocks_.fetch_add(1, std::memory_order_relaxed);
}

bool StereoDelayPlugin::Reset(int32_t ignored) {
    // A kernel result of 0 means success. Without a kernel the method reports false, yet the base
    // reset below still runs.
    const bool cleared = kernel_ && kernel_->StereoDelayKernelReset() == 0;
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

void StereoDelayPlugin::SetSampleRate(float rate) {
    // Compare before the base call, which takes over the new rate; afterwards the two would no
    // longer differ. An unchanged rate skips the reconfiguration.
    const bool changed = rate != sample_rate;
    EffectPanelPlugin::SetSampleRate(rate);
    if (!changed || !kernel_) return;
    try {
        // A refused allocation keeps the old lines; the delays stay inside them.
        kernel_->StereoDelayKernelConfigure(input_channels, output_channels, sample_rate);
    } catch (...) {
    }
}

void StereoDelayPlugin::ReadoutText(char* buffer, int size, float note, float groove, float bpm,
                                    const char* format) {
    const double t = ReadoutTempo(bpm);
    // A groove of 50 is the straight note. At 120 bpm, note 4 and groove 50 this is 4800 * 50 /
    // (120 * 4) = 500 ms, a quarter note; groove 75 stretches it to 750 ms. A note of zero gives 0
    // instead of a division by zero.
    const double ms = note > 0.0f ? 4800.0 * groove / (t * note) : 0.0;
    FrontEndFormat(buffer, size, format, ms);
}

void StereoDelayPlugin::ShowReadout(int32_t control, int32_t note, int32_t groove, float bpm) {
    widgets::Control* text = PanelControlAt(uint32_t(control));
    // With no such control on the panel there is nothing to update.
    if (!text) return;
    char line[32];
    ReadoutText(line, sizeof line, FrontEndValue(*this, note), FrontEndValue(*this, groove), bpm, "%4.0f ms");
    text->ControlSetValueText(line, 0);
    text->ViewRedrawNow(nullptr, nullptr);
}

void StereoDelayPlugin::PanelOpened() {
    // No real tempo equals -1, so the next UpdateGraph is bound to rewrite both readouts. The call
    // below fills the left one at once; the right one waits for that update.
    tempo_shown_ = -1.0f;
    PanelParameterChanged(kLeftNote, 0);
}

void StereoDelayPlugin::PanelParameterChanged(int32_t parameter, int32_t) {
    // A note or groove edit is shown at the host's tempo, frozen or not.
    if (parameter == kLeftNote || parameter == kGrooveLeft)
        ShowReadout(kLeftReadout, kLeftNote, kGrooveLeft, tempo);
    else if (parameter == kRightNote || parameter == kGrooveRight)
        ShowReadout(kRightReadout, kRightNote, kGrooveRight, tempo);
}

// Follows the host tempo unless frozen, in which case the last stored tempo stays in effect. The
// text is rewritten only when that tempo differs from the one last shown.
void StereoDelayPlugin::UpdateGraph() {
    if (!frozen_.load(std::memory_order_relaxed)) tempo_in_effect_.store(tempo, std::memory_order_relaxed);
    const float t = tempo_in_effect_.load(std::memory_order_relaxed);
    if (t == tempo_shown_) return;
    tempo_shown_ = t;
    ShowReadout(kRightReadout, kRightNote, kGrooveRight, t);
    ShowReadout(kLeftReadout, kLeftNote, kGrooveLeft, t);
}

void StereoDelayPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("fx_back_stereodelay", 1, 0);
    PanelControlSlots* s = &Slots();
    widgets::PluginPanelLink* link = PanelLink();
    auto readout = [&](int32_t x, int32_t colour, int32_t id) {
        // Its one value holds the text the front-end writes.
        widgets::Control* r = PanelAddValueReadout(this, link, 0, back, s, x, 36, colour, id, 48, 1, 3);
        if (!r->ControlDefineValue(0, 0, 0, 0)) FrontEndOutOfMemory();
    };
    auto button = [&](int32_t x, int32_t id, int32_t symbol) {
        // Parameter 0 leaves the single button unbound; its group carries the note parameter
        // instead.
        PanelAddButton(this, link, 0, back, s, x, 92, symbol, id, "fx_button_03", kToggleMode);
    };
    PanelAddHorizontalSlider(this, link, kGrooveLeft, back, s, 11, 67, 3, kLeftGroove, 21, 131);
    readout(100, 3, kLeftReadout);
    PanelAddKnob(this, link, kLeftFeedback, back, s, 10, 147, 3, 22, 8, 0, 0);
    PanelAddKnob(this, link, kCrossLR, back, s, 84, 147, 3, 12, 29, 0, 0);
    button(27, 25, 4);
    button(56, 26, 5);
    button(85, 27, 6);
    button(114, 30, 7);
    PanelAddTallSlider(kFaderNarrow, this, link, kLeftMix, back, s, 178, 32, 1, kLeftMixFader);
    PanelAddTallSlider(kFaderRightAlt, this, link, kRightMix, back, s, 232, 32, 1, kRightMixFader);
    PanelAddHorizontalSlider(this, link, kGrooveRight, back, s, 309, 68, 2, kRightGroove, 9, 131);
    readout(311, 2, kRightReadout);
    PanelAddKnob(this, link, kRightFeedback, back, s, 382, 147, 2, 10, 24, 0, 0);
    PanelAddKnob(this, link, kCrossRL, back, s, 308, 147, 2, 11, 28, 0, 0);
    button(326, 13, 0);
    button(355, 14, 1);
    button(384, 15, 2);
    button(413, 17, 3);
    PanelAddDoubleSlider(this, link, kHfDamp, kLfDamp, back, s, 160, 207, 1, kDampSlider, 32, 20);

    // Member k of a group stands for step k of its note: half, quarter, eighth, sixteenth.
    const struct {
        int32_t slot;
        int32_t members[4];
    } groups[] = {{kLeftNoteGroup, {25, 26, 27, 30}}, {kRightNoteGroup, {13, 14, 15, 17}}};
    // The groups look their members up by id, so this has to come after the buttons are created.
    // The order inside each list decides which note a button selects.
    for (const auto& g : groups) {
        auto* group = new (std::nothrow) widgets::StateButton(back, g.slot, g.slot);
        if (!group) FrontEndOutOfMemory();
        PanelStoreSlot(s, g.slot, group);
        for (int32_t m : g.members)
            group->StateButtonAddMember(PanelControlAt(uint32_t(m)));
    }
    // One binding per group replaces four button bindings, and it needs the group to be in its
    // slot already.
    PanelBindControl(this, PanelControlAt(kLeftNoteGroup), link, kLeftNote, 0);
    PanelBindControl(this, PanelControlAt(kRightNoteGroup), link, kRightNote, 0);
}

BuiltinPlugin* CreateStereoDelayPlugin() {
    return new StereoDelayPlugin();
}

} // namespace mizar::plugins::effects
