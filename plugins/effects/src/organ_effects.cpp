#include "plugins/effects/organ_effects.h"

#include "plugins/framework/panel/panel_factories.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/instruments/panel_link.h"
#include "widgets/controls/picture_view.h"
#include "widgets/instruments/organ_controls.h"

#include <cmath>
#include <limits>
#include <new>

namespace mizar::plugins::effects {

namespace {

constexpr float kUnsent = std::numeric_limits<float>::quiet_NaN();
// The rotor and the wah run their kernels in pieces of this many frames.
constexpr int32_t kPieceFrames = 512;
// A parameter without a panel control (a host bit).
constexpr uint32_t kNoPanelControl = 0x2;

// Truncation toward zero, saturating at the 32-bit limits.
int32_t TruncSaturate(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return 2147483647;
    if (v < -2147483648.0f) return int32_t(-2147483647 - 1);
    return int32_t(v);
}

template <class T> std::unique_ptr<T> MakeOwned(int32_t frames) {
    std::unique_ptr<T> k(new (std::nothrow) T(frames));
    if (!k) FrontEndOutOfMemory();
    return k;
}

// The parameter added last gets its own default, not applied yet.
void OwnDefault(BuiltinPlugin& p, float value) {
    if (PluginParameter* last = p.LastParameter()) last->SetDefaultValue(value, kSourceSilent);
}

void AddLinear(BuiltinPlugin& p, const char* name, const char* short_name, const char* unit, float minimum,
               float maximum, int32_t steps, float own_default) {
    FrontEndAddLinear(p, name, short_name, unit, minimum, maximum, steps);
    OwnDefault(p, own_default);
}

void AddSwitch(BuiltinPlugin& p, const char* name, const char* short_name,
               std::initializer_list<const char*> entries, float own_default) {
    FrontEndAddSwitch(p, name, short_name, entries);
    OwnDefault(p, own_default);
}

// The four value-text bytes 0x00, 0x9B, 0xFF, 0xFF in memory order: orange.
void OrangeText(InstrumentPanelLink& link) {
    link.InstrumentPanelSetTextColourBytes(0x00, 0x9B, 0xFF, 0xFF);
}

} // namespace

// ---- SentValuesPlugin ----

void SentValuesPlugin::SizeSent() {
    sent_.assign(size_t(std::max(ParameterCount(), 1)), kUnsent);
}

void SentValuesPlugin::ForgetSent() {
    for (float& v : sent_)
        v = kUnsent;
}

float SentValuesPlugin::SentValue(int32_t index) const {
    return index >= 0 && size_t(index) < sent_.size() ? sent_[size_t(index)] : kUnsent;
}

void SentValuesPlugin::SendIfChanged(int32_t index) {
    const PluginParameter* p = GetParameter(index);
    if (!p || index <= 0 || size_t(index) >= sent_.size()) return;
    const float v = p->GetValue();
    // NaN never equals: an unsent value always goes.
    if (v == sent_[size_t(index)]) return;
    sent_[size_t(index)] = v;
    ++sends_;
    Send(index, v);
}

void SentValuesPlugin::PushParameters(int32_t) {
    TakeRateChange();
    for (int32_t i = 1; i < ParameterCount(); ++i) {
        const PluginParameter* p = GetParameter(i);
        // A de-clicked value waits for its faded block (PushParameter).
        if (p && !ParameterIsDeferred(*p)) SendIfChanged(i);
    }
}

void SentValuesPlugin::PushParameter(int32_t index) {
    SendIfChanged(index);
}

// ---- RotorCabinetPlugin ----

RotorCabinetPlugin::RotorCabinetPlugin() : SentValuesPlugin(269, 134, kSlotCount) {
    PluginSetIdentity(*this, "Rotor Cabinet", "Rotor", kRotorCabinetId, 10, 0x20, 0, 0, "Modulation");
}

RotorCabinetPlugin::~RotorCabinetPlugin() {
    kernel_.reset();
}

bool RotorCabinetPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return (inputs == 1 || inputs == 2) && outputs == 2;
}

int RotorCabinetPlugin::BuildParametersAndKernel() {
    // Only a stereo output has a cabinet: nothing is made for any other.
    if (output_channels != 2) return kErrLayoutInputs;
    kernel_ = MakeOwned<RotorCabinetKernel>(kPieceFrames);
    kernel_->ProcessorSetOwner(this);
    kernel_->RotorCabinetKernelSetup(sample_rate);
    AddSwitch(*this, "Rotor Speed", "Rotor Speed", {"Chorale", "Brake", "Tremolo"}, 0);
    AddSwitch(*this, "Cabinet Type", "Cabinet", {"Wood", "Open Back", "Single", "Split"}, 0);
    AddSwitch(*this, "Horn Deflector", "Deflector", {"On", "Off"}, 0);
    AddSwitch(*this, "Motor Control", "Motor Control", {"normal", "inv", "Drum Fast Only", "Sync"}, 0);
    AddLinear(*this, "Rotor Fast Rate", "Fst Rt", "", 0.0f, 8.0f, 160, 6.2f);
    AddLinear(*this, "Acc/Dec Scale", "A/DScl", "", 0.0f, 4.0f, 80, 1.0f);
    AddLinear(*this, "Mic Distance", "Mic Dist.", "", 0.0f, 1.0f, 100, 0.6f);
    AddLinear(*this, "Mic Angle", "Mic Angle", "", 0.0f, 180.0f, 18, 120.0f);
    PluginNumberParameters(*this);
    ResetParameters(0);
    SizeSent();
    // The cabinet is set up before the first block.
    PushParameters(0);
    return 0;
}

void RotorCabinetPlugin::Send(int32_t index, float v) {
    RotorCabinet* c = kernel_ ? kernel_->cabinet.get() : nullptr;
    if (!c) return;
    switch (index) {
    case kSpeed:
        c->RotorCabinetSetSpeedMode(v);
        break;
    case kCabinet:
        c->RotorCabinetSetCabinetType(TruncSaturate(v));
        break;
    case kDeflector:
        c->RotorCabinetSetHornDeflector(TruncSaturate(v));
        break;
    case kMotor:
        c->RotorCabinetSetMotorControl(TruncSaturate(v));
        break;
    case kFastRate:
        // The two rotors run 1 % above and below the set rate.
        c->RotorCabinetSetHornFastSpeed(v * 1.01f);
        c->RotorCabinetSetDrumFastSpeed(v * 0.99f);
        break;
    case kAccelScale:
        c->RotorCabinetSetMotorTimeScale(v);
        break;
    case kMicDistance:
        c->RotorCabinetSetMicDistance(v);
        break;
    case kMicAngle:
        c->RotorCabinetSetMicAngle(v);
        break;
    default:
        break;
    }
}

void RotorCabinetPlugin::Process(int) {
    if (!kernel_) return;
    FrontEndProcess(*this, kernel_.get());
}

bool RotorCabinetPlugin::Reset(int32_t ignored) {
    if (kernel_) kernel_->RotorCabinetKernelReset();
    BuiltinPlugin::Reset(ignored);
    return true;
}

void RotorCabinetPlugin::SetSampleRate(float rate) {
    const bool changed = rate != sample_rate;
    SentValuesPlugin::SetSampleRate(rate);
    if (!changed || !kernel_) return;
    try {
        kernel_->RotorCabinetKernelSetup(sample_rate);
    } catch (...) {
        // A refused allocation keeps no cabinet: the kernel then processes nothing.
    }
    ForgetSent();
}

void RotorCabinetPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("tok9_back_05", 1, 0);
    OrganPanelLink link(this);
    link.InstrumentPanelSetParent(back);
    OrangeText(link);
    link.InstrumentPanelSetLabelFlags(true, true);
    link.OrganPanelAddSlider(8, kFastRate, 132, 36);
    link.OrganPanelAddSlider(9, kAccelScale, 132, 54);
    link.OrganPanelAddSlider(10, kMicDistance, 132, 72);
    link.OrganPanelAddSlider(11, kMicAngle, 132, 90);
    link.OrganPanelAddSelector(12, kCabinet, 61, 36, 38, 12);
    link.InstrumentPanelSetLabelFlags(false, false);
    link.OrganPanelAddField(13, kDeflector, 61, 61, 38, 12);
    link.InstrumentPanelSetLabelFlags(true, true);
    link.OrganPanelAddSelector(14, kMotor, 61, 86, 38, 12);
    link.InstrumentPanelSetLinked(false);
    link.InstrumentPanelSetLabelFlags(false, false);
    link.OrganPanelAddSwitch(kSlowButton, 0, 64, 7, "tok9_button_05", 0, 1);
    link.OrganPanelAddSwitch(kStopButton, 0, 110, 7, "tok9_button_05", 2, 1);
    link.OrganPanelAddSwitch(kFastButton, 0, 157, 7, "tok9_button_05", 1, 1);
    link.InstrumentPanelSetLinked(true);
    link.InstrumentPanelAddToggle(kSpeedGroup, kSpeed, {kSlowButton, kStopButton, kFastButton});
    marked_speed_ = -1;
    MarkSpeedButtons(false);
}

void RotorCabinetPlugin::MarkSpeedButtons(bool redraw) {
    const PluginParameter* p = GetParameter(kSpeed);
    if (!p) return;
    const float v = p->GetValue();
    const int32_t speed = TruncSaturate(v);
    if (speed < 0 || speed > 2 || speed == marked_speed_) return;
    for (int32_t k = 0; k < 3; ++k)
        if (auto* b = dynamic_cast<widgets::OrganButton*>(PanelControlAt(uint32_t(kSlowButton + k))))
            b->ButtonSetMarked(k == speed, redraw);
    marked_speed_ = speed;
}

void RotorCabinetPlugin::PanelIdleHook() {
    // A speed set by the host or a surface is shown here, on the GUI thread.
    MarkSpeedButtons(true);
}

// ---- ScannerVibratoPlugin ----

ScannerVibratoPlugin::ScannerVibratoPlugin() : SentValuesPlugin(270, 135, kSlotCount) {
    PluginSetIdentity(*this, "ScannerVibrato", "ScVib", kScannerVibratoId, 10, 0x20, 0, 0, "Modulation");
}

ScannerVibratoPlugin::~ScannerVibratoPlugin() {
    kernel_.reset();
}

int ScannerVibratoPlugin::BuildParametersAndKernel() {
    kernel_ = MakeOwned<ScannerVibratoKernel>(block_size);
    const int answer = output_channels > 2 || output_channels != input_channels ? kErrLayoutInputs : 0;
    kernel_->ProcessorSetOwner(this);
    kernel_->Prepare(sample_rate);
    AddSwitch(*this, "Vibrato", "Vib", {"C0", "V1", "C1", "V2", "C2", "V3", "C3"}, 6);
    AddLinear(*this, "Chorus Int", "ChInt", "", -1.0f, 1.0f, 100, 0.0f);
    if (output_channels == 1) {
        AddLinear(*this, "Vibrato Rate", "VibRt", "", 1.0f, 8.0f, 140, 6.86f);
        // Empty slots keep the automation numbers of the stereo layout.
        AddParameter(nullptr);
        AddParameter(nullptr);
    } else if (output_channels == 2) {
        AddLinear(*this, "Vibrato Rate Left", "VibRtL", "", 1.0f, 8.0f, 140, 6.86f);
        AddLinear(*this, "Vibrato Rate Right", "VibRtR", "", 1.0f, 8.0f, 140, 6.86f);
        AddLinear(*this, "Stereo Phase", "StPhse", "", -10.0f, 360.0f, 37, -10.0f);
        ParameterSetDisplayText(*LastParameter(), "free", -10.0f);
    }
    PluginNumberParameters(*this);
    ResetParameters(0);
    SizeSent();
    phase_ = output_channels == 2 ? -10.0f / 360.0f : 0.0f;
    PushParameters(0);
    return answer;
}

void ScannerVibratoPlugin::Send(int32_t index, float v) {
    if (!kernel_ || !kernel_->channels[0] || !kernel_->channels[1]) return;
    ScannerChannel& left = *kernel_->channels[0];
    ScannerChannel& right = *kernel_->channels[1];
    for (ScannerChannel* c : {&left, &right}) {
        c->SetInputBypass(1, 1.0f);
        c->SetInputBypass(0, 0.0f);
    }
    switch (index) {
    case kMode:
        left.SetMode(v);
        right.SetMode(v);
        break;
    case kChorus:
        left.SetChorusLevel(v);
        right.SetChorusLevel(v);
        break;
    case kRateLeft:
        left.SetRate(v);
        if (phase_ >= 0.0f) right.SetRate(v);
        break;
    case kRateRight:
        if (phase_ < 0.0f) right.SetRate(v);
        break;
    case kPhase:
        phase_ = v / 360.0f;
        kernel_->SetStereoPhase(v);
        right.SetRate(FrontEndValue(*this, phase_ < 0.0f ? kRateRight : kRateLeft));
        break;
    default:
        break;
    }
}

void ScannerVibratoPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool ScannerVibratoPlugin::Reset(int32_t ignored) {
    if (kernel_) kernel_->Reset();
    BuiltinPlugin::Reset(ignored);
    return true;
}

void ScannerVibratoPlugin::SetSampleRate(float rate) {
    const bool changed = rate != sample_rate;
    SentValuesPlugin::SetSampleRate(rate);
    if (!changed || !kernel_) return;
    try {
        kernel_->Prepare(sample_rate);
    } catch (...) {
        // Without channels the kernel processes nothing.
    }
    ForgetSent();
}

void ScannerVibratoPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("tok9_back_06", 1, 0);
    OrganPanelLink link(this);
    link.InstrumentPanelSetParent(back);
    link.OrganPanelAddSelectorKnob(kModeKnob, kMode, 25, 29);
    link.OrganPanelAddKnob(kChorusKnob, kChorus, 124, 21);
    link.OrganPanelAddKnob(kRateKnob, kRateLeft, 124, 64);
    const bool stereo = output_channels == 2;
    link.OrganPanelAddKnobWide(kPhaseKnob, stereo ? kPhase : 0, 184, 22);
    link.OrganPanelAddKnob(kRightKnob, stereo ? kRateRight : 0, 187, 64);
    // A mono scanner has one rate: the right-hand knobs lie under a cover.
    if (!stereo) link.InstrumentPanelAddImage(0, 170, 14, "tok9_cover_01", 0);
}

// ---- DistortionTwoPlugin ----

DistortionTwoPlugin::DistortionTwoPlugin() : SentValuesPlugin(269, 102, kSlotCount) {
    PluginSetIdentity(*this, "Zira RA", "Zira RA", kDistortionTwoId, 10, 0x20, 0, 0, "Distortion");
}

DistortionTwoPlugin::~DistortionTwoPlugin() {
    kernel_.reset();
}

int DistortionTwoPlugin::BuildParametersAndKernel() {
    // The shared layouts only: a mono input into a stereo output has no second input to read.
    const int answer = FrontEndSupportsLayout(input_channels, output_channels) ? 0 : kErrLayoutInputs;
    kernel_ = MakeOwned<DistortionTwoKernel>(block_size);
    kernel_->ProcessorSetOwner(this);
    kernel_->DistortionTwoKernelPrepare(block_size, sample_rate);
    AddLinear(*this, "Pre Gain", "PrGain", "dB", -10.0f, 20.0f, 60, 0.0f);
    AddLinear(*this, "Dist Drive", "DDrive", "", 0.0f, 1.0f, 100, 0.0f);
    AddLinear(*this, "Dist Tone", "D Tone", "dB", -10.0f, 10.0f, 80, 0.0f);
    AddSwitch(*this, "Dist Type", "DstTyp", {"growl", "Bity", "Nasty"}, 0);
    FrontEndAddFlags(*this, kNoPanelControl);
    PluginNumberParameters(*this);
    ResetParameters(0);
    SizeSent();
    PushParameters(0);
    return answer;
}

void DistortionTwoPlugin::Send(int32_t index, float v) {
    if (!kernel_) return;
    for (auto& unit : kernel_->units) {
        if (!unit) continue;
        switch (index) {
        case kPreGain:
            unit->DistortionTwoSetInputGain(v);
            break;
        case kDrive:
            unit->DistortionTwoSetDrive(v);
            break;
        case kTone:
            unit->DistortionTwoSetTone(v);
            break;
        case kType:
            unit->DistortionTwoSelectModel(TruncSaturate(v));
            break;
        default:
            break;
        }
    }
}

void DistortionTwoPlugin::Process(int) {
    // The units read and write at each record's stride, so interleaved blocks are processed too.
    FrontEndProcess(*this, kernel_.get());
}

bool DistortionTwoPlugin::Reset(int32_t ignored) {
    if (kernel_) kernel_->DistortionTwoKernelReset();
    BuiltinPlugin::Reset(ignored);
    return true;
}

void DistortionTwoPlugin::SetSampleRate(float rate) {
    const bool changed = rate != sample_rate;
    SentValuesPlugin::SetSampleRate(rate);
    if (!changed || !kernel_) return;
    try {
        kernel_->DistortionTwoKernelPrepare(block_size, sample_rate);
    } catch (...) {
        // Without units the kernel processes nothing.
    }
    ForgetSent();
}

void DistortionTwoPlugin::PanelBuild() {
    widgets::View* back = PanelCreateBackground("tok9_back_04", 1, 0);
    OrganPanelLink link(this);
    link.InstrumentPanelSetParent(back);
    OrangeText(link);
    link.OrganPanelAddKnob(kPreGainKnob, kPreGain, 57, 21);
    link.OrganPanelAddKnob(kDriveKnob, kDrive, 117, 21);
    link.OrganPanelAddKnob(kToneKnob, kTone, 177, 21);
    link.OrganPanelAddSelector(kTypeSelector, kType, 112, 64, 38, 12);
}

BuiltinPlugin* CreateRotorCabinetPlugin() {
    return new RotorCabinetPlugin();
}
BuiltinPlugin* CreateScannerVibratoPlugin() {
    return new ScannerVibratoPlugin();
}
BuiltinPlugin* CreateDistortionTwoPlugin() {
    return new DistortionTwoPlugin();
}

} // namespace mizar::plugins::effects
