/*
 * Builds a synth plug-in around two kernels: a synth kernel that renders one channel, and a
 * modulation-delay kernel that processes the output in place behind it. BuildParametersAndKernel
 * creates and configures both, then adds, numbers, links and defaults the parameters, so it has to
 * run before parameters, MIDI or audio have any effect. PushParameters gathers the parameter
 * values into the arrays the kernels expect, MidiEvent passes notes on through intake_, and
 * Process runs the two kernels in order. Parameter 14 is the exception: changing it rewrites "LFO
 * Rate" instead of feeding a kernel.
 */
#include "plugins/instruments/mono_synth_plugin.h"

#include "graphics/exceptions.h"
#include "plugins/framework/library.h"
#include "plugins/framework/parameter.h"
#include "plugins/framework/parameter_kinds.h"
#include "plugins/instruments/frontends/rate_curve_parameters.h"

#include <cmath>
#include <cstring>
#include <new>

namespace mizar::plugins::instruments {
namespace {

// "LFO Rate" values of parameter 14's steps 0 .. 33 (0 is DC).
constexpr float kVj1BlankSyncSteps[34] = {-1,  -2,  -1,  -5,  -4,  -6,  -8,  -10, -9,  -11, -13, -12,
                                          -14, -16, -15, -17, 0,   -18, -20, 0,   -21, -23, -24, -25,
                                          -26, -27, -28, -29, -30, -31, -32, -33, -34, -35};

// Default in ms for both "Release" and "Attack", entries 9 and 10 of the defaults table.
constexpr float kVj1EnvelopeDefault = 2.52f;
constexpr float kVj1LfoRateDefault = 6.6f;

// Each parameter of the table, in number order, added to the plug-in.
void AddSwitch(BuiltinPlugin& p, const char* name, const char* short_name,
               std::initializer_list<const char*> entries) {
    // The entry count comes from the list itself, and entries are filled from index 0. A switch's
    // value is therefore the position of its text, and reordering a list changes what stored
    // values and defaults select.
    auto* s = new SwitchParameter(name, short_name, "", int32_t(entries.size()), &p, 0);
    p.AddParameter(s);
    int32_t i = 0;
    for (const char* e : entries)
        s->SetEntry(i++, e, nullptr);
}

void AddLinear(BuiltinPlugin& p, const char* name, const char* short_name, const char* unit, float lo,
               float hi, int32_t steps) {
    p.AddParameter(new LinearParameter(name, short_name, unit, lo, hi, steps, &p, false, "%f", 0));
}

// The lower end is fixed at 0 and the step count at 127; only the upper end and the exponent of
// the curve vary between callers.
void AddPower(BuiltinPlugin& p, const char* name, const char* short_name, const char* unit, float hi,
              int32_t exponent) {
    p.AddParameter(
        new PowerCurveParameter(name, short_name, unit, 0.0f, hi, exponent, 127, &p, false, "%f", 3, 0.0f));
}

// A missing parameter reads as 0, so PushParameters can fill its array without checking each
// number.
float Vj1Value(const BuiltinPlugin& p, int32_t n) {
    const PluginParameter* q = p.GetParameter(n);
    return q ? q->GetValue() : 0.0f;
}

} // namespace

// Maps a step of parameter 14 to an "LFO Rate" value in three zones: steps 0 to 33 come from the
// table, step 34 gives 0, and steps from 35 up follow an exponential curve. Negative steps count
// as step 0 and give -1; there is no upper clamp.
float MonoSynthLfoRateOfStep(int32_t s) noexcept {
    if (s < 0) s = 0;
    if (s <= 33) return kVj1BlankSyncSteps[s];
    if (s == 34) return 0.0f;
    // The factor 0.010869565 is 1/92, so the exponent runs from 0 at step 35 to log10(203.3195) at
    // step 127. Step 35 gives 0.1205 and step 127 gives 0.1205 * 203.3195, about 24.5, which is
    // the top of the "LFO Rate" range.
    return float(0.1205 *
                 std::pow(10.0, std::log10(203.31950489067248) * double(s - 35) * double(0.010869565f)));
}

// Fills all 17 chorus values for one setting of the "Chorus" switch. The columns must stay in the
// order listed below, because the array goes to the delay kernel as it stands.
void MonoSynthChorusValues(int32_t chorus, float (&v)[17]) noexcept {
    // mix, offset, width, LFO 1, LFO 2, LFO mix, feedback, amplitude mod., anti-pitch, constant mod.,
    // stereo phase, true analog, analog L, R, LFO 1 right, LFO 2 right, stereo mode.
    static const float kTable[4][17] = {
        {0, 0, 0, 0.5f, 5.2f, 20, 0, 0, 0, 0, 0, 0, 100, 100, 0.5f, 5.2f, 0},
        {50, 0, 10, 0.5f, 0.5f, 0, 0, 0, 0, 0, 180, 0, 100, 100, 0.5f, 0.5f, 0},
        {50, 0, 15, 0.833f, 0.5f, 0, 0, 0, 0, 0, 90, 0, 100, 100, 0.833f, 0.5f, 0},
        {50, 0, 12.5f, 0.5f, 5.6f, 28, 0, 0, 0, 0, 180, 0, 100, 100, 0.5f, 5.6f, 0},
    };
    // Row 0 is "OFF" and also catches numbers outside 1 to 3. Its mix is 0 while its other values
    // stay filled in. Setting 2, for example, gives mix 50, width 15, LFO 1 at 0.833 and a stereo
    // phase of 90.
    const int32_t row = chorus >= 1 && chorus <= 3 ? chorus : 0;
    // v is a reference to an array, so sizeof v is the full 17 floats and not the size of a
    // pointer.
    std::memcpy(v, kTable[row], sizeof v);
}

MonoSynthPlugin::MonoSynthPlugin()
    : PanelPlugin(kMonoSynthPanelWidth, kMonoSynthPanelHeight, kMonoSynthPanelSlots) {
    PluginSetIdentity(*this, "VJ1", "VJ1", kMonoSynthId, 11, 0x1A0, 0, 0, nullptr);
}

MonoSynthPlugin::~MonoSynthPlugin() = default;

// Returns the sum of the two configure results, which is 0 when both report 0. The parameters are
// built whatever that sum is.
int MonoSynthPlugin::BuildParametersAndKernel() {
    // 1 .. 4: the kernels.
    std::unique_ptr<SmallSynthKernel> k(new (std::nothrow) SmallSynthKernel(block_size));
    std::unique_ptr<ModDelayKernel> c(new (std::nothrow) ModDelayKernel());
    // The members are assigned only after both allocations are known to have worked, so the
    // plug-in never holds one new kernel without the other.
    if (!k || !c) graphics::GfxThrowAllocationError();
    kernel_ = std::move(k);
    chorus_ = std::move(c);
    kernel_->ProcessorSetOwner(this);
    chorus_->ProcessorSetOwner(this);
    // intake_ keeps a plain pointer while kernel_ owns the object. It has to be set again whenever
    // kernel_ is replaced, or events would go to a deleted kernel.
    intake_.kernel = kernel_.get();
    // The synth kernel gets the input count for both its sides, which is 1 in a supported layout.
    // Only the chorus is configured for the output count, and Process bridges the difference.
    const int32_t r = kernel_->SmallSynthKernelConfigure(input_channels, input_channels, sample_rate) +
                      chorus_->ModDelayKernelConfigure(output_channels, output_channels, sample_rate);
    DspBlockSetMode(*kernel_, 1);

    // 5. Parameters 1 .. 35 in number order.
    BuiltinPlugin& p = *this;
    // The order of these calls fixes the parameter numbers: "Tune" becomes 1 and "LFO Rate" 35.
    // The kVj1 constants and the defaults table rely on it, so a new parameter in the middle
    // shifts everything behind it.
    AddLinear(p, "Tune", "Tune", "ct", -20, 20, 100);
    AddPower(p, "Glide", "Glide", "ms", 5000, 3);
    AddLinear(p, "Mix", "Mix", "%", 0, 100, 100);
    AddLinear(p, "Drive", "Drive", "%", 0, 100, 100);
    AddParameter(new BipolarCurveParameter("Mod Env. Form", "ModEnv", "ms", 1, 5000, 3, 100, false, true,
                                           this, "#3.2f", 2));
    AddLinear(p, "Mod Env. 0", "MdEnv0", "%", 0, 100, 126);
    AddLinear(p, "Mod Env. Full", "MdEnvF", "%", 0, 100, 126);
    AddLinear(p, "Resonance", "Res", "%", 0, 100, 127);
    AddPower(p, "Release", "R", "ms", 10000, 4);
    AddPower(p, "Attack", "Att", "ms", 10000, 4);
    AddLinear(p, "Cutoff", "Cutoff", "%", 0, 100, 127);
    AddPower(p, "Decay", "Decay", "ms", 10000, 4);
    AddPower(p, "Sustain", "Sus", "%", 100, 2);
    // This is parameter 14. It has no name or unit of use to the kernel; PushParameter turns its
    // step into an "LFO Rate" value.
    AddParameter(new PluginParameter("Blank", "Blank", "", 0, this, false, "", 0));
    AddLinear(p, "ADSR via Vel 0", "ADSR 0", "%", -100, 100, 126);
    AddLinear(p, "ADSR via Vel full", "ADSR F", "%", -100, 100, 126);
    AddLinear(p, "Waveform", "Wave", "", 0, 102, 102);
    AddSwitch(p, "Sub Wave", "SubWav",
              {"-1 Oct", "-2 25%", "-2 Oct", "Wave 1", "Wave 2", "Off", "Noise", "Ext."});
    AddSwitch(p, "Octave", "Oct.", {"32", "16", "8", "4", "2"});
    AddSwitch(p, "Mode", "Mode", {"12 dB", "18 dB", "24 Fat", "24Norm"});
    AddLinear(p, "Key Follow", "KeyFol", "%", 0, 100, 100);
    AddSwitch(p, "VCA Mode", "VCA Md", {"AR", "ADSR", "R"});
    AddLinear(p, "VCA Int. 0", "VCA 0", "%", 0, 100, 127);
    AddLinear(p, "VCA Int. Full", "VCA F", "%", 0, 100, 127);
    AddSwitch(p, "Mod Env. Destination", "MdEnvD",
              {"Pitch", "PW", "Mix", "Cutoff", "Res.", "VCA", "FM", "LFO"});
    AddSwitch(p, "LFO Destination", "LfoDst", {"Pitch", "PW", "Mix", "Cutoff", "Res.", "VCA"});
    AddSwitch(p, "LFO Wave", "LfoWav", {"TRI", "SAW DN", "SAW UP", "RECT", "S&H", "RND", "EXT"});
    AddLinear(p, "LFO Int. 0", "LfoIt0", "%", 0, 100, 127);
    AddLinear(p, "LFO Int. Full", "LfoItF", "%", 0, 100, 127);
    AddLinear(p, "Analog", "Analog", "%", 0, 100, 100);
    AddLinear(p, "Bender Range", "Bender", "", 0, 12, 12);
    AddLinear(p, "Out Level", "Out", "dB", -40, 10, 100);
    // The value is the list position, one less than the voice count shown. PushParameters adds 1,
    // so "1" is sent as 1, "16" as 16 and "Legato" as 17.
    AddSwitch(
        p, "Voices", "Voices",
        {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "Legato"});
    AddSwitch(p, "Chorus", "Chorus", {"OFF", "C1", "C2", "Ens"});
    AddParameter(
        new SyncRateParameter("LFO Rate", "LFO Rt", "", 0.1225f, 24.5f, 200, this, "%3.2f", 3, true));

    // 6. Numbers, then the four range pairs (lower end first).
    PluginNumberParameters(*this);
    // GetParameter is used here without a null check, so the pairs can only be linked after all
    // parameters have been added and numbered.
    for (auto [lower, upper] :
         {std::pair{kVj1ModEnv0, kVj1ModEnvFull}, std::pair{kVj1AdsrVel0, kVj1AdsrVelFull},
          std::pair{kVj1VcaInt0, kVj1VcaIntFull}, std::pair{kVj1LfoInt0, kVj1LfoIntFull}}) {
        GetParameter(lower)->SetLink(GetParameter(upper), 0);
        GetParameter(upper)->SetLink(GetParameter(lower), 1);
    }

    // 7. The "Filter" defaults, then every parameter to them.
    const double defaults[kMonoSynthParameterCount] = {0,
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       -35,
                                                       0,
                                                       0,
                                                       0,
                                                       kVj1EnvelopeDefault,
                                                       kVj1EnvelopeDefault,
                                                       100,
                                                       5430,
                                                       100,
                                                       0,
                                                       0,
                                                       0,
                                                       1,
                                                       0,
                                                       2,
                                                       2,
                                                       100,
                                                       1,
                                                       0,
                                                       100,
                                                       3,
                                                       0,
                                                       0,
                                                       0,
                                                       32,
                                                       1,
                                                       2,
                                                       -6,
                                                       6,
                                                       0,
                                                       kVj1LfoRateDefault};
    // The table is indexed by parameter number. Entry 0 stands for parameter 0, which is not added
    // here, and "Tune" starts at entry 1. Entry 19 is 2, which selects "8" in "Octave"; entry 33
    // is 6, which selects "7" in "Voices".
    SetFactoryDefaults(new ValueList("Filter", "Filter", kMonoSynthParameterCount, defaults));
    ResetParameters(0);
    return r;
}

// Sends the complete set to both kernels on each call, whatever parameter was named in which.
void MonoSynthPlugin::PushParameters(int32_t which) {
    BuiltinPlugin::PushParameters(which);
    // pushing_ stops a nested call from starting a second transfer while one is running. The base
    // class part above still runs in that case, as it does before the kernels exist.
    if (pushing_ || !kernel_ || !chorus_) return;
    pushing_ = 1;
    const auto V = [this](int32_t n) { return Vj1Value(*this, n); };
    float* a = lastKernelValues;
    // The positions are the synth kernel's own order, not the parameter numbers, and the constants
    // hold places that no parameter drives. The sample rate travels as the last value, so a new
    // rate reaches the kernel with the next push.
    const float values[kSmallSynthParams] = {V(kVj1Glide),
                                             V(kVj1Tune),
                                             V(kVj1Octave),
                                             V(kVj1Waveform),
                                             V(kVj1SubWave),
                                             V(kVj1Mix),
                                             V(kVj1Drive),
                                             V(kVj1Cutoff),
                                             V(kVj1Resonance),
                                             V(kVj1Mode),
                                             V(kVj1KeyFollow),
                                             V(kVj1AdsrVel0),
                                             V(kVj1AdsrVelFull),
                                             0.0f,
                                             V(kVj1VcaInt0),
                                             V(kVj1VcaIntFull),
                                             V(kVj1VcaMode),
                                             20.0f,
                                             V(kVj1LfoWave),
                                             0.0f,
                                             0.0f,
                                             V(kVj1LfoRate),
                                             V(kVj1LfoInt0),
                                             V(kVj1LfoIntFull),
                                             0.0f,
                                             V(kVj1ModEnvForm),
                                             V(kVj1ModEnv0),
                                             V(kVj1ModEnvFull),
                                             V(kVj1LfoDestination),
                                             V(kVj1ModEnvDestination),
                                             V(kVj1Attack),
                                             V(kVj1Decay),
                                             V(kVj1Sustain),
                                             V(kVj1Release),
                                             0.0f,
                                             0.0f,
                                             V(kVj1OutLevel),
                                             V(kVj1BenderRange),
                                             V(kVj1Analog),
                                             V(kVj1Voices) + 1.0f,
                                             sample_rate};
    // The member copy keeps the last set that was sent; the kernel itself is given the local
    // array.
    std::memcpy(a, values, sizeof values);
    kernel_->SmallSynthKernelSetParams(values);
    MonoSynthChorusValues(int32_t(V(kVj1Chorus)), lastChorusValues);
    chorus_->ModDelayKernelSetParams(lastChorusValues, sample_rate);
    process_result = kernel_->SmallSynthKernelResult();
    pushing_ = 0;
}

// Handles parameter 14 alone; other numbers return at once because their values reach the kernels
// through PushParameters.
void MonoSynthPlugin::PushParameter(int32_t index) {
    if (index != kVj1Blank) return;
    PluginParameter* blank = GetParameter(kVj1Blank);
    PluginParameter* rate = GetParameter(kVj1LfoRate);
    if (!blank || !rate) return;
    rate->SetValue(MonoSynthLfoRateOfStep(blank->GetStep()), kSourceNormal);
}

void MonoSynthPlugin::NoteParameterChange(int32_t number) {
    // Parameter 14 acts on the thread that changes it: it only sets "LFO Rate", whose value then
    // reaches the kernel with the flush before the next block.
    if (number == kVj1Blank) PushParameter(number);
}

// The timed flag is reduced to 0 or 1 before the cast. A plain cast to uint8_t would turn a value
// such as 256 into 0.
void MonoSynthPlugin::Intake::KernelTakeEvent(uint8_t status, uint8_t data1, uint8_t data2, int8_t detune,
                                              int32_t time, int32_t timed) noexcept {
    if (kernel) kernel->SmallSynthKernelHandleEvent(status, data1, data2, detune, time, uint8_t(timed != 0));
}

void MonoSynthPlugin::MidiEvent(const PluginMidiEvent& event) {
    if (kernel_) MidiNoteLengthSplit(intake_, &event);
}

// The order matters: tempo first, then the synth into channel 0, then the copy to channel 1, then
// the chorus over both. Nothing is written if a kernel or a buffer array is missing.
void MonoSynthPlugin::Process(int) {
    if (!kernel_ || !chorus_ || !block_inputs || !block_outputs) return;
    kernel_->ProcessorSetTempo(tempo);
    KernelProcessBlockAt(*kernel_, block_inputs, block_outputs, block_position);
    // The synth has filled just the first channel, so the second gets a copy before the chorus
    // reads it. Each side steps by its own stride, so interleaved and separate buffers both work.
    if (output_channels == 2 && block_outputs[0].samples && block_outputs[1].samples) {
        const ChannelBufferRecord& a = block_outputs[0];
        const ChannelBufferRecord& b = block_outputs[1];
        for (int32_t i = 0; i < block_inputs[0].frames; ++i)
            b.samples[ptrdiff_t(i) * b.stride] = a.samples[ptrdiff_t(i) * a.stride];
    }
    // The chorus takes the output records as its input, so their frame counts must be set to the
    // block's length before it runs.
    for (int32_t c = 0; c < output_channels && c < 2; ++c)
        block_outputs[c].frames = block_inputs[0].frames;
    KernelProcessBlockAt(*chorus_, block_outputs, block_outputs, block_position);
}

// Resets whichever kernels exist and then the base class, even when a kernel reports an error. The
// result is true only if the kernel codes add up to 0.
bool MonoSynthPlugin::Reset(int32_t ignored) {
    int32_t e = 0;
    if (kernel_) e += kernel_->SmallSynthKernelReset();
    if (chorus_) e += chorus_->ModDelayKernelClear();
    BuiltinPlugin::Reset(ignored);
    return e == 0;
}

bool MonoSynthPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return inputs == 1 && (outputs == 1 || outputs == 2);
}

BuiltinPlugin* CreateMonoSynthPlugin() {
    return new MonoSynthPlugin();
}

void RegisterMonoSynthPlugin() {
    // The id is the same one the constructor puts in the plug-in's identity, so the two must
    // change together.
    RegisterBuiltinPluginConstructor(kMonoSynthId, &CreateMonoSynthPlugin);
}

} // namespace mizar::plugins::instruments
