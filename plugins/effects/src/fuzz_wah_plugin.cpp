/*
 * Runs a wah, a compressor and a fuzz as one effect whose order can be switched. Parameter values
 * arrive one at a time in Send, which passes them to the wah or stores them and sets the
 * compressor or fuzz anew. Process reads the resulting on and order flags and chains the
 * processors, feeding the wah the host's side-chain inputs next to the main signal. The processors
 * must exist before values are sent, and a new sample rate prepares them again and sends the
 * values once more.
 */
#include "plugins/effects/organ_effects.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/instruments/panel_link.h"
#include "widgets/controls/picture_view.h"
#include "widgets/core/view_placement.h"
#include "widgets/instruments/band_controls.h"

#include <cmath>
#include <new>

namespace mizar::plugins::effects {

namespace {

constexpr int32_t kWahPieceFrames = 512;
constexpr uint32_t kNoPanelControl = 0x2;

// Converting a float outside the int32 range is undefined in C++, so the ends are caught first and
// NaN gives 0. 2147483648 is the first value too large, while -2147483648 still fits and goes
// through the normal conversion. Mode "off", -1, stays -1.
int32_t TruncMode(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return 2147483647;
    if (v < -2147483648.0f) return int32_t(-2147483647 - 1);
    return int32_t(v);
}

// Works on the parameter added last, so it must directly follow the call that adds its parameter.
// The flags are added to those already set.
void Own(BuiltinPlugin& p, float value, uint32_t flags) {
    PluginParameter* last = p.LastParameter();
    if (!last) return;
    last->SetDefaultValue(value, kSourceSilent);
    last->SetFlags(last->Flags() | flags);
}

// Keeps the concrete type, so a parameter can be added and then configured further. A null has
// been reported by FrontEndAddParameter before the pointer is returned.
template <class T> T* Checked(T* parameter, BuiltinPlugin& p) {
    FrontEndAddParameter(p, parameter);
    return parameter;
}

} // namespace

FuzzWahPlugin::FuzzWahPlugin() : SentValuesPlugin(295, 195, kSlotCount) {
    PluginSetIdentity(*this, "Fuzz-Wah", "Fuzz-Wah", kFuzzWahId, 10, 0xa0, 0, 0, "Filter");
}

FuzzWahPlugin::~FuzzWahPlugin() {
    wah_.reset();
    compressor_.reset();
    fuzz_.reset();
}

// Needs the three processors to exist. The wah is prepared for one or two channels only, whatever
// the output count, while the other two get the real count.
void FuzzWahPlugin::Prepare() {
    const int32_t channels = output_channels == 2 ? 2 : 1;
    wah_->FuzzWahKernelPrepare(sample_rate, channels);
    compressor_->CompressorStageConfigure(output_channels, output_channels);
    fuzz_->DistortionStageConfigure(output_channels, output_channels);
}

int FuzzWahPlugin::BuildParametersAndKernel() {
    wah_.reset(new (std::nothrow) FuzzWahKernel(kWahPieceFrames));
    compressor_.reset(new (std::nothrow) CompressorStage());
    fuzz_.reset(new (std::nothrow) DistortionStage());
    // The nothrow results are checked together, so past this line the three pointers can be used
    // without further tests.
    if (!wah_ || !compressor_ || !fuzz_) FrontEndOutOfMemory();
    wah_->ProcessorSetOwner(this);
    compressor_->ProcessorSetOwner(this);
    fuzz_->ProcessorSetOwner(this);
    // With more than two outputs the build still runs to the end and the code is returned
    // afterwards; Process then does nothing for such a layout.
    const int answer = output_channels > 2 ? kErrLayoutInputs : 0;
    Prepare();

    auto* mode = Checked(new (std::nothrow) SwitchParameter("Wah Mode", "Mode", "", 7, this, 0), *this);
    const char* texts[7] = {"off",           "ResoLP",       "ResoHP",     "Peak",
                            "Classic Pedal", "Bright Pedal", "Vocal Pedal"};
    // The value sent differs from the position in the list: entry 0, "off", has the value -1 and
    // entry 4, "Classic Pedal", the value 0. The default of 0 below therefore means Classic Pedal,
    // not "off".
    const float modes[7] = {-1, 3, 4, 5, 0, 1, 2};
    for (int32_t i = 0; i < 7; ++i)
        mode->SetEntryWithValue(i, texts[i], modes[i]);
    ParameterSetDeferred(*mode);
    Own(*this, 0.0f, kNoPanelControl);
    FrontEndAddLinear(*this, "Wah Level", "Level", "dB", -50.0f, 10.0f, 120);
    Own(*this, -2.0f, 0x400);
    FrontEndAddLinear(*this, "Pedal Position", "PedPos", "", 0.0f, 1.0f, 200);
    Own(*this, 0.0f, 0x400);
    FrontEndAddLinear(*this, "Pedal Range Start", "PdStrt", "", -0.5f, 1.5f, 100);
    Own(*this, 0.0f, 0xc00);
    FrontEndAddLinear(*this, "Pedal Range End", "PdlEnd", "", -0.5f, 1.5f, 100);
    Own(*this, 1.0f, 0);
    FrontEndAddLinear(*this, "relative Q", "rel Q", "", -1.0f, 1.0f, 100);
    Own(*this, 0.0f, 0xc00);
    auto* depth = Checked(new (std::nothrow) PowerCurveParameter("AutoWah Depth", "AW Dep", "", 0.0f, 100.0f,
                                                                 4, 127, this, false, "#3.2f", 2, 0.000125f),
                          *this);
    ParameterSetDisplayText(*depth, "off", 0.0f);
    Own(*this, 0.0f, 0x400);
    Checked(new (std::nothrow) PowerCurveParameter("AutoWah Attack", "AW Atk", "ms", 10.0f, 10000.0f, 4, 127,
                                                   this, false, "#3.2f", 2, 0.1f),
            *this);
    Own(*this, 50.0f, 0x400);
    Checked(new (std::nothrow) PowerCurveParameter("AutoWah Release", "AW Rel", "ms", 10.0f, 10000.0f, 4, 127,
                                                   this, false, "#3.2f", 2, 0.1f),
            *this);
    Own(*this, 150.0f, 0x400);
    auto* gain = Checked(new (std::nothrow) SwitchParameter("AutoGain", "AutoGn", "", 2, this, 0), *this);
    gain->SetEntryWithValue(0, "off", 0.0f);
    // The entry carries the amount itself, so Send passes 0 or 0.4 on to the wah without a lookup.
    // The default 0.4 is "on".
    gain->SetEntryWithValue(1, "on", 0.4f);
    Own(*this, 0.4f, 0);
    auto* ratio = Checked(new (std::nothrow) SplitRangeParameter("Comp Ratio", "CompRa", ":1", 1.0f, 10.0f,
                                                                 30.0f, 45, 85, this, false, "%f", 0),
                          *this);
    // 1:1 is the lowest ratio and is shown as "off"; UpdateCompressor tests for exactly this
    // value, so the two must stay in step.
    ParameterSetDisplayText(*ratio, "off", 1.0f);
    Own(*this, 1.0f, 0x400);
    FrontEndAddLinear(*this, "Fuzz Gain", "FuzzGn", "dB", 0.0f, 20.0f, 100);
    ParameterSetDisplayText(*LastParameter(), "off", 0.0f);
    Own(*this, 0.0f, 0x400);
    Checked(new (std::nothrow)
                FrequencyParameter("Fuzz Tone", "FuzzTn", "Hz", 200.0f, 20000.0f, 100, this, false, "%f", -2),
            *this);
    Own(*this, 6000.0f, 0x400);
    FrontEndAddSwitch(*this, "FX Order", "FxOrdr", {"Wah->Fuzz", "Fuzz->Wah"});
    Own(*this, 0.0f, kNoPanelControl);

    // The defaults were set parameter by parameter through Own, so no list of values is needed
    // here. Numbering comes first because the calls below address parameters by number.
    PluginNumberParameters(*this);
    ResetParameters(0);
    SizeSent();
    // Everything reaches the processors before the first block, the de-clicked mode included.
    PushParameters(0);
    PushParameter(kWahMode);
    // From here a step set of one range end drags the other along; the defaults above never did.
    if (PluginParameter* start = GetParameter(kRangeStart))
        if (PluginParameter* end = GetParameter(kRangeEnd)) {
            start->SetLink(end, 0);
            end->SetLink(start, 1);
        }
    return answer;
}

// A ratio of 1 does not compress, so Process skips the stage. The exact comparison works because 1
// is the end of the parameter's range. The old settings remain in the compressor and are replaced
// when the ratio leaves 1.
void FuzzWahPlugin::UpdateCompressor() {
    if (!compressor_) return;
    if (ratio_ == 1.0f) {
        compressor_on_ = false;
        return;
    }
    compressor_on_ = true;
    compressor_->CompressorStageSetParams(-8.0f, ratio_, 10.0f, 330.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                          sample_rate);
}

// Runs when either the fuzz gain or the tone changes, because below 2 dB the tone sent depends on
// both. At 0 dB the stage is switched off and Process leaves it out.
void FuzzWahPlugin::UpdateFuzz() {
    if (!fuzz_) return;
    const float g = fuzz_gain_;
    if (g == 0.0f) {
        fuzz_on_ = false;
        return;
    }
    fuzz_on_ = true;
    // Below 2 dB the tone opens toward half the sample rate as the drive falls.
    const float tone = g > 2.0f ? fuzz_tone_ : ((2.0f - g) * (sample_rate * 0.5f) + g * fuzz_tone_) * 0.5f;
    fuzz_tone_sent_ = tone;
    fuzz_->DistortionStageSetParams(g, tone, -6.0f, sample_rate);
}

// Delivers one changed value. The wah may exist without a unit, so the unit is tested before use.
// Values for the compressor, fuzz, range ends and order are also kept in members, as they are
// combined with others or read in Process.
void FuzzWahPlugin::Send(int32_t index, float v) {
    FuzzWahUnit* unit = wah_ ? wah_->unit.get() : nullptr;
    switch (index) {
    case kWahMode:
        if (unit) unit->FuzzWahSelectMode(TruncMode(v));
        break;
    case kWahLevel:
        if (unit) unit->FuzzWahSetLevel(v);
        break;
    case kPedal:
        if (wah_) wah_->FuzzWahKernelSetPedal(v);
        break;
    case kRangeStart:
        range_start_ = v;
        if (unit) {
            // The unit holds the range as start and span, so moving the start changes both: with
            // the end at 1, a start of 0.25 leaves a span of 0.75. Moving the end, below, changes
            // the span alone. The span is negative if the end lies below the start.
            unit->FuzzWahSetRangeStart(v);
            unit->FuzzWahSetRangeSpan(range_end_ - range_start_);
        }
        break;
    case kRangeEnd:
        range_end_ = v;
        if (unit) unit->FuzzWahSetRangeSpan(range_end_ - range_start_);
        break;
    case kRelativeQ:
        // Turns the control's range -1 .. 1 into a factor: -1 gives 0.25, 0 gives 1 and 1 gives 4,
        // so equal steps multiply Q by equal amounts.
        if (unit) unit->FuzzWahSetRelativeQ(std::pow(4.0f, v));
        break;
    case kAutoDepth:
        if (unit) unit->FuzzWahSetAutoWahDepth(v);
        break;
    case kAutoAttack:
        if (unit) unit->FuzzWahSetAutoWahAttack(v);
        break;
    case kAutoRelease:
        if (unit) unit->FuzzWahSetAutoWahRelease(v);
        break;
    case kAutoGain:
        if (unit) unit->FuzzWahSetAutoGain(v);
        break;
    case kCompRatio:
        ratio_ = v;
        UpdateCompressor();
        break;
    case kFuzzGain:
        fuzz_gain_ = v;
        UpdateFuzz();
        break;
    case kFuzzTone:
        fuzz_tone_ = v;
        UpdateFuzz();
        break;
    case kOrder:
        // Entry 0 is "Wah->Fuzz".
        wah_first_ = v == 0.0f;
        break;
    default:
        break;
    }
}

void FuzzWahPlugin::Process(int) {
    if (!wah_ || !block_inputs || !block_outputs) return;
    FrontEndDenormalGuard guard;
    ChannelBufferRecord* in = block_inputs;
    ChannelBufferRecord* out = block_outputs;
    const int32_t position = block_position;
    const int32_t ch = output_channels;
    if (ch != 1 && ch != 2) return;
    // The wah hears the host's side-chain records (declared above, so the host hands them over);
    // a record without samples is silence.
    auto side = [&](int32_t k) {
        // The side-chain records follow the main ones, so the host must hand over twice as many
        // input records as there are output channels. For stereo, 0 and 1 are the main signal, 2
        // and 3 the side chain.
        ChannelBufferRecord r = in[ch + k];
        if (!r.samples) r = ChannelBufferRecord{&silence_, 0, 0, in[0].frames, 5, 0};
        return r;
    };
    // Puts together the record list for the wah: ch main records, then ch side-chain records. The
    // main part can be the input or the output, depending on what ran before, so the list is built
    // anew for the block. Records are copied, not the samples they point to.
    auto wahFrom = [&](const ChannelBufferRecord* main) {
        for (int32_t c = 0; c < ch; ++c)
            chain_[c] = main[c];
        chain_[ch] = side(0);
        if (ch == 2) chain_[ch + 1] = side(1);
        KernelProcessBlockAt(*wah_, chain_, out, position);
    };
    if (wah_first_) {
        wahFrom(in);
        // The wah has already filled out, so the remaining stages work in place on it.
        if (compressor_on_) KernelProcessBlockAt(*compressor_, out, out, position);
        if (fuzz_on_) KernelProcessBlockAt(*fuzz_, out, out, position);
        return;
    }
    // Tells whether out already holds audio. The first stage that runs must read in, the later
    // ones out. With the compressor off and the fuzz on, the fuzz reads in and the wah reads out;
    // with both off, the wah reads in directly.
    bool ran = false;
    if (compressor_on_) {
        KernelProcessBlockAt(*compressor_, in, out, position);
        ran = true;
    }
    if (fuzz_on_) {
        KernelProcessBlockAt(*fuzz_, ran ? out : in, out, position);
        ran = true;
    }
    // The wah runs in either order, even in mode "off", so out is written when both other stages
    // are skipped.
    wahFrom(ran ? out : in);
}

bool FuzzWahPlugin::Reset(int32_t ignored) {
    if (wah_ && wah_->unit) wah_->unit->FuzzWahUnitReset();
    if (compressor_) compressor_->CompressorStageReset();
    if (fuzz_) fuzz_->DistortionStageReset();
    BuiltinPlugin::Reset(ignored);
    return true;
}

void FuzzWahPlugin::SetSampleRate(float rate) {
    // Compared before the base class call, after which sample_rate may already hold the new value.
    const bool changed = rate != sample_rate;
    SentValuesPlugin::SetSampleRate(rate);
    if (!changed || !wah_) return;
    try {
        // The compressor and the fuzz are designed for a rate: all three take the new one, and
        // every value goes again with the next block (the wah's mode at once: it is de-clicked).
        Prepare();
    } catch (...) {
        // A refused allocation leaves the wah without a unit: it then processes nothing.
    }
    // Must come after Prepare, so that the values reach the newly prepared processors. The
    // compressor and fuzz settings include the sample rate, so they have to be worked out again
    // even where no parameter has moved.
    ForgetSent();
    PushParameter(kWahMode);
}

// Reacts to the reset button alone and puts the two range ends back to their defaults, 0 and 1.
// Other controls are ignored.
void FuzzWahPlugin::PanelParameterChanged(int32_t, int32_t control) {
    if (control != kResetButton) return;
    for (int32_t p : {kRangeStart, kRangeEnd})
        if (PluginParameter* param = GetParameter(p)) param->ResetToDefault(kSourceNormal);
}

void FuzzWahPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("rak5_back_09", 1, 0);
    PluckedKeyboardPanelLink link(this);
    link.InstrumentPanelSetParent(back);
    link.InstrumentPanelSetTextColourBytes(0x00, 0x9B, 0xFF, 0xFF);
    link.InstrumentPanelSetLabelFlags(false, false);
    // The two order buttons are made without a link of their own, because the toggle group further
    // down binds them together to kOrder. Linking is turned on again for the controls after them.
    link.InstrumentPanelSetLinked(false);
    link.InstrumentPanelAddButton(kWahFirstButton, 0, 22, 7, "rak5_button_07", 0, 1);
    link.InstrumentPanelAddButton(kFuzzFirstButton, 0, 79, 7, "rak5_button_07", 1, 1);
    link.InstrumentPanelSetLinked(true);
    link.InstrumentPanelAddButton(kResetButton, 0, 94, 103, "rak5_button_08", 0, 1);

    widgets::ViewPlacement placement;
    widgets::MakeViewPlacement(placement, kPedalSlider, 28, 87, 156, 16, 1, 1, 1, 1, 0, 0);
    auto* pedal = new widgets::SliderKind3(back, placement, kPedalSlider);
    // One slider carries three values; the rows follow the binding order below: range start, range
    // end, pedal position. The start and end tracks have the same length but are shifted by 12, so
    // their thumbs stay apart when both values are equal.
    const float tracks[3][2] = {{0, 132}, {12, 144}, {4, 140}};
    for (int32_t i = 0; i < 3; ++i)
        pedal->ValueControlSetTrack(graphics::FloatPoint{tracks[i][0], 0},
                                    graphics::FloatPoint{tracks[i][1], 0}, graphics::FloatPoint{0, 0}, i);
    const char* looks[5] = {"rak5_thumb_04", "rak5_thumb_05", "rak5_thumb_07", "rak5_lin_04", "rak5_lin_05"};
    for (int32_t state = 0; state < 5; ++state)
        pedal->AppearanceSetStateImage(state, looks[state], 0, 0);
    link.InstrumentPanelAttachControl(pedal, kPedalSlider);
    link.InstrumentPanelBindControl(pedal, kRangeStart, 0);
    link.InstrumentPanelBindControl(pedal, kRangeEnd, 1);
    link.InstrumentPanelBindControl(pedal, kPedal, 2);
    pedal->ControlSetValueTip(true, 1);
    pedal->ControlSetValueTipShift(15, -15);

    link.InstrumentPanelSetLabelFlags(true, true);
    // The button order gives the value: the first is 0 for "Wah->Fuzz", the second 1 for
    // "Fuzz->Wah". Swapping them would reverse what the buttons do.
    link.InstrumentPanelAddToggle(kOrderGroup, kOrder, {kWahFirstButton, kFuzzFirstButton});
    link.PluckedKeyboardPanelAddSelector(kModeSelector, kWahMode, 77, 41, 46, 12);
    link.InstrumentPanelSetLabelFlags(false, false);
    link.PluckedKeyboardPanelAddField(kAutoGainField, kAutoGain, 77, 56, 46, 12);
    link.InstrumentPanelSetLabelFlags(true, true);
    link.PluckedKeyboardPanelAddSlider(kQSlider, kRelativeQ, 20, 69);
    const struct {
        int32_t id, parameter, x, y;
    } knobs[] = {{kLevelKnob, kWahLevel, 150, 37}, {17, kAutoDepth, 26, 126}, {18, kAutoAttack, 88, 126},
                 {19, kAutoRelease, 150, 126},     {20, kCompRatio, 225, 37}, {21, kFuzzGain, 225, 82},
                 {22, kFuzzTone, 225, 126}};
    for (const auto& k : knobs)
        link.PluckedKeyboardPanelAddKnob(k.id, k.parameter, k.x, k.y);
}

BuiltinPlugin* CreateFuzzWahPlugin() {
    return new FuzzWahPlugin();
}

} // namespace mizar::plugins::effects
