/*
 * Builds three small synths on one shared kind of voice kernel and keeps each one's parameters,
 * kernel settings and effect stages in step. A plugin first creates its kernel and stages, then
 * registers its parameters, whose order fixes the numbers used to read them back. PushParameters
 * turns those values into one array of kernel settings, starting from common base values, and sets
 * up the stages. Process renders a single channel with the kernel and runs the stages in place on
 * the output buffers. Notes take a separate path, through an intake object that points at the
 * kernel.
 */
#include "plugins/instruments/small_synths.h"

#include "graphics/exceptions.h"
#include "plugins/framework/library.h"
#include "plugins/framework/parameter.h"
#include "plugins/framework/parameter_kinds.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

namespace mizar::plugins::instruments {
namespace {

// The list order gives the stored value: the first text is entry 0, so Value returns 1 for "8" in
// {"16", "8", "4"}. PushParameters depends on that order. The parameter is still used after it has
// been handed to the plugin.
void SmallSynthAddSwitch(BuiltinPlugin& p, const char* name, std::initializer_list<const char*> entries) {
    auto* s = new SwitchParameter(name, name, "", int32_t(entries.size()), &p, 0);
    p.AddParameter(s);
    int32_t i = 0;
    for (const char* e : entries)
        s->SetEntry(i++, e, nullptr);
}

void SmallSynthAddLinear(BuiltinPlugin& p, const char* name, const char* short_name, const char* unit,
                         float lo, float hi, int32_t steps) {
    p.AddParameter(new LinearParameter(name, short_name, unit, lo, hi, steps, &p, false, "%f", 0));
}

void SmallSynthAddPower(BuiltinPlugin& p, const char* name, const char* short_name, const char* unit,
                        float lo, float hi, int32_t exponent, int32_t steps = 127, const char* format = "%f",
                        int precision = 3) {
    p.AddParameter(new PowerCurveParameter(name, short_name, unit, lo, hi, exponent, steps, &p, false, format,
                                           precision, 0.0f));
}

void SmallSynthAddFrequency(BuiltinPlugin& p, const char* name, float lo, float hi) {
    p.AddParameter(new FrequencyParameter(name, name, "Hz", lo, hi, 100, &p, false, "%f", -2));
}

// The kernel settings every small synth starts from; each front-end fills in its own.
void SmallSynthBaseSettings(float (&v)[kSmallSynthParams], float sample_rate) {
    // v is a reference to the array, so sizeof v covers every element; with a pointer parameter it
    // would be the size of the pointer. Slots that a front-end does not fill stay 0 because of
    // this.
    std::memset(v, 0, sizeof v);
    v[17] = 20.0f; // high-pass frequency
    v[29] = 3.0f;  // modulation envelope on the cutoff
    v[37] = 12.0f; // pitch-bend range
    v[38] = 2.0f;  // voice spread
    v[39] = 8.0f;  // voices
    v[40] = sample_rate;
}

} // namespace

// Row 0 has wet 0 and stands for "OFF"; rows 1 to 3 follow the entries "C1", "C2" and "Ens". A
// number outside 1 to 3 falls back to row 0, so the table is not read out of bounds.
void SmallSynthPadModulationValues(int32_t modulation, float (&v)[17]) noexcept {
    // wet, offset, depth, rate 1, rate 2, rate-2 share, feedback, 8, shape, depth follows rate,
    // phase offset, flag, filter 1, filter 2, second-channel rates 1 and 2, separate rates.
    static const float kTable[4][17] = {
        {0, 0, 0, 0.5f, 5.2f, 20, 0, 0, 0, 0, 0, 0, 100, 100, 0.5f, 5.2f, 0},
        {50, 0, 10, 0.5f, 0.5f, 0, 0, 0, 0, 0, 180, 0, 100, 100, 0.5f, 0.5f, 0},
        {50, 0, 15, 0.833f, 0.5f, 0, 0, 0, 0, 0, 90, 0, 100, 100, 0.833f, 0.5f, 0},
        {50, 0, 12.5f, 0.5f, 5.6f, 28, 0, 0, 0, 0, 180, 0, 100, 100, 0.5f, 5.6f, 0},
    };
    std::memcpy(v, kTable[modulation >= 1 && modulation <= 3 ? modulation : 0], sizeof v);
}

// The dial changes the rate and not the depth, which stays at 10: 50 % gives a rate of 0.1, 100 %
// gives 0.2. Wet jumps to 50 for anything but exactly 0. The rate is written at positions 3 and
// 14, for the first and the second channel.
void SmallSynthPolyChorusValues(float chorus, float (&v)[17]) noexcept {
    const float rate = chorus * 0.002f;
    const float values[17] = {
        chorus != 0.0f ? 50.0f : 0.0f, 0, 10, rate, 0, 0, 0, 0, 0, 0, 180, 0, 100, 100, rate, 0, 0};
    std::memcpy(v, values, sizeof v);
}

// --- shared ---

void SmallSynthFrontEnd::CreateKernel() {
    // A failed allocation comes back as null and is reported through the graphics allocation
    // error. The intake keeps a bare pointer to the kernel, so code that replaces kernel_ must
    // also set intake_.kernel again, or notes would go to a freed object.
    std::unique_ptr<SmallSynthKernel> k(new (std::nothrow) SmallSynthKernel(block_size));
    if (!k) graphics::GfxThrowAllocationError();
    kernel_ = std::move(k);
    kernel_->ProcessorSetOwner(this);
    intake_.kernel = kernel_.get();
}

float SmallSynthFrontEnd::Value(int32_t n) const {
    const PluginParameter* q = GetParameter(n);
    return q ? q->GetValue() : 0.0f;
}

void SmallSynthFrontEnd::SendKernel(const float (&values)[kSmallSynthParams]) {
    std::memcpy(lastKernelValues, values, sizeof values);
    kernel_->SmallSynthKernelSetParams(values);
    ++kernelPushes;
}

void SmallSynthFrontEnd::Intake::KernelTakeEvent(uint8_t status, uint8_t data1, uint8_t data2, int8_t detune,
                                                 int32_t time, int32_t timed) noexcept {
    // The comparison folds any non-zero value to 1. A plain cast to uint8_t would keep only the
    // low byte and turn 256 into 0.
    if (kernel) kernel->SmallSynthKernelHandleEvent(status, data1, data2, detune, time, uint8_t(timed != 0));
}

void SmallSynthFrontEnd::MidiEvent(const PluginMidiEvent& event) {
    if (kernel_) MidiNoteLengthSplit(intake_, &event);
}

// --- VJ E ---

SmallSynthPadPlugin::SmallSynthPadPlugin() : SmallSynthFrontEnd(475, 220, 28) {
    PluginSetIdentity(*this, "VJ E", "VJ E", kSmallSynthPadId, 11, 0x120, 0, 0, nullptr);
}

SmallSynthPadPlugin::~SmallSynthPadPlugin() = default;

// The order matters: CreateKernel comes first, since the configure call uses kernel_ without a
// check, then the parameters, their numbering, and the defaults, which ResetParameters applies.
// The result adds the status codes of both configure calls.
int SmallSynthPadPlugin::BuildParametersAndKernel() {
    CreateKernel();
    std::unique_ptr<ModDelayKernel> m(new (std::nothrow) ModDelayKernel());
    if (!m) graphics::GfxThrowAllocationError();
    modulation_ = std::move(m);
    modulation_->ProcessorSetOwner(this);
    // With one input and two outputs the kernel is set up for a single channel and the modulation
    // stage for two; Process fills the second channel in between.
    const int32_t r = kernel_->SmallSynthKernelConfigure(input_channels, input_channels, sample_rate) +
                      modulation_->ModDelayKernelConfigure(output_channels, output_channels, sample_rate);
    DspBlockSetMode(*kernel_, 1);

    BuiltinPlugin& p = *this;
    SmallSynthAddSwitch(p, "Octave", {"16", "8", "4"});
    SmallSynthAddLinear(p, "Wave", "Wave", "", 1, 102, 101);
    SmallSynthAddLinear(p, "Cutoff", "Cutoff", "%", 0, 100, 127);
    SmallSynthAddLinear(p, "Resonance", "Res", "%", 0, 100, 127);
    SmallSynthAddLinear(p, "AR int", "AR int", "%", -100, 100, 100);
    SmallSynthAddLinear(p, "Velo Filter", "Velo Filter", "%", 0, 100, 100);
    SmallSynthAddLinear(p, "Velo Volume", "Velo Volume", "%", 0, 100, 100);
    SmallSynthAddPower(p, "Attack", "Att", "ms", 0, 10000, 4);
    SmallSynthAddPower(p, "Release", "R", "ms", 0, 10000, 4);
    SmallSynthAddSwitch(p, "Modulation", {"OFF", "C1", "C2", "Ens"});
    SmallSynthAddLinear(p, "Volume", "Volume", "dB", -20, 0, 100);
    SmallSynthAddFrequency(p, "LFO Speed", 0.02f, 20.0f);
    SmallSynthAddLinear(p, "Vib / PWM", "Vib / PWM", "%", 0, 100, 100);
    PluginNumberParameters(*this);

    // Index 0 is a filler, as parameter numbers start at 1: 60 at index 3 is "Cutoff", the third
    // one added, and 1 at index 10 selects "C1". A parameter inserted above shifts the entries
    // after it.
    const double defaults[kVjeParameterCount] = {0, 1, 1, 60, 0, 0, 0, 0, 1, 10, 1, 0, double(6.6f), 0};
    SetFactoryDefaults(new ValueList("Filter", "Filter", kVjeParameterCount, defaults));
    ResetParameters(0);
    return r;
}

// pushing_ turns away a nested call, which would otherwise start a second push inside the first.
// Whatever number which holds, the full set of settings is computed and sent again.
void SmallSynthPadPlugin::PushParameters(int32_t which) {
    if (pushing_ || !kernel_ || !modulation_) return;
    pushing_ = 1;
    BuiltinPlugin::PushParameters(which);
    const float wave = Value(kVjeWave), ar = Value(kVjeArInt);
    float v[kSmallSynthParams];
    SmallSynthBaseSettings(v, sample_rate);
    // The entry index 0 to 2 becomes 1 to 3. "VJ M" starts one octave lower and passes its index
    // unchanged, so "16" arrives as 1 in both.
    v[2] = Value(kVjeOctave) + 1.0f;
    v[3] = wave;
    v[7] = Value(kVjeCutoff);
    v[8] = Value(kVjeResonance);
    v[9] = 5.0f;
    v[10] = 50.0f;
    // The envelope amount goes in as a pair. At "AR int" 50 and "Velo Filter" 40, v[11] is 60 * 50
    // * 0.01 = 30 and v[12] is 50. At "Velo Filter" 0 the two are equal, and at 100 v[11] is 0.
    v[11] = (100.0f - Value(kVjeVeloFilter)) * ar * 0.01f;
    v[12] = ar;
    v[14] = 100.0f - Value(kVjeVeloVolume);
    v[15] = 100.0f;
    v[16] = 1.0f;
    v[21] = Value(kVjeLfoSpeed);
    v[22] = std::fabs(Value(kVjeVibPwm));
    v[23] = 100.0f;
    v[28] = wave > 2.0f ? 1.0f : 0.0f; // pulse width for the narrower rectangles, else pitch
    v[30] = Value(kVjeAttack);
    v[32] = 100.0f;
    v[33] = Value(kVjeRelease);
    v[36] = Value(kVjeVolume) - 6.0f;
    SendKernel(v);
    SmallSynthPadModulationValues(int32_t(Value(kVjeModulation)), lastStageValues);
    modulation_->ModDelayKernelSetParams(lastStageValues, sample_rate);
    ++stagePushes;
    process_result = kernel_->SmallSynthKernelResult();
    pushing_ = 0;
}

// The kernel renders one channel, which is copied to the second output, and the modulation stage
// then works in place on both. The copy has to come before the stage, which would otherwise find
// no signal from this block in channel 1.
void SmallSynthPadPlugin::Process(int) {
    if (!kernel_ || !modulation_ || !block_inputs || !block_outputs) return;
    kernel_->ProcessorSetTempo(tempo);
    KernelProcessBlockAt(*kernel_, block_inputs, block_outputs, block_position);
    const int32_t frames = block_inputs[0].frames;
    if (output_channels == 2 && block_outputs[0].samples && block_outputs[1].samples) {
        const ChannelBufferRecord& a = block_outputs[0];
        const ChannelBufferRecord& b = block_outputs[1];
        // Samples of a channel lie stride apart, so the two buffers may be laid out differently.
        // Widening to ptrdiff_t before multiplying keeps a 64-bit build from computing the offset
        // in 32 bits.
        for (int32_t i = 0; i < frames; ++i)
            b.samples[ptrdiff_t(i) * b.stride] = a.samples[ptrdiff_t(i) * a.stride];
    }
    // The stage reads these same records as its input, so the frame counts have to be in place
    // before it runs.
    for (int32_t c = 0; c < output_channels && c < 2; ++c)
        block_outputs[c].frames = frames;
    KernelProcessBlockAt(*modulation_, block_outputs, block_outputs, block_position);
}

bool SmallSynthPadPlugin::Reset(int32_t ignored) {
    int32_t e = 0;
    if (kernel_) e += kernel_->SmallSynthKernelReset();
    if (modulation_) e += modulation_->ModDelayKernelClear();
    BuiltinPlugin::Reset(ignored);
    return e == 0;
}

bool SmallSynthPadPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return inputs == 1 && outputs == 2;
}

// --- VJ M ---

SmallSynthMonoPlugin::SmallSynthMonoPlugin() : SmallSynthFrontEnd(440, 268, 23) {
    PluginSetIdentity(*this, "VJ M", "VJ M", kSmallSynthMonoId, 11, 0x120, 0, 0, nullptr);
}

SmallSynthMonoPlugin::~SmallSynthMonoPlugin() = default;

int SmallSynthMonoPlugin::BuildParametersAndKernel() {
    CreateKernel();
    std::unique_ptr<DistortionStage> d(new (std::nothrow) DistortionStage());
    if (!d) graphics::GfxThrowAllocationError();
    overdrive_ = std::move(d);
    overdrive_->ProcessorSetOwner(this);
    const int32_t r = kernel_->SmallSynthKernelConfigure(input_channels, output_channels, sample_rate) +
                      overdrive_->DistortionStageConfigure(input_channels, output_channels);
    DspBlockSetMode(*kernel_, 1);

    BuiltinPlugin& p = *this;
    SmallSynthAddPower(p, "Glide", "Glide", "ms", 0, 5000, 3);
    SmallSynthAddSwitch(p, "Octave", {"32", "16", "8"});
    SmallSynthAddLinear(p, "Mix", "Mix", "%", 0, 100, 100);
    SmallSynthAddLinear(p, "Cutoff", "Cutoff", "%", 0, 100, 127);
    SmallSynthAddLinear(p, "Resonance", "Res", "%", 0, 100, 127);
    SmallSynthAddPower(p, "Filter Decay", "Filter Decay", "ms", 1, 5000, 3, 100, "#3.2f", 2);
    SmallSynthAddLinear(p, "Filter Int", "Filter Int", "%", 0, 100, 100);
    SmallSynthAddLinear(p, "Filter Velo", "Filter Velo", "%", 0, 100, 100);
    SmallSynthAddPower(p, "Vol. Decay", "Vol. Decay", "ms", 0, 10000, 4);
    SmallSynthAddLinear(p, "Vol. Velo", "Vol. Velo", "%", 0, 100, 100);
    SmallSynthAddLinear(p, "Overdrive", "Overdrive", "%", 0, 100, 100);
    SmallSynthAddLinear(p, "Volume", "Volume", "dB", -20, 0, 100);
    PluginNumberParameters(*this);

    const double defaults[kVjmParameterCount] = {0, 0, 1, 0, 60, 0, 1, 0, 0, 1000, 0, 0, 0};
    SetFactoryDefaults(new ValueList("Filter", "Filter", kVjmParameterCount, defaults));
    ResetParameters(0);
    return r;
}

void SmallSynthMonoPlugin::PushParameters(int32_t which) {
    if (pushing_ || !kernel_ || !overdrive_) return;
    pushing_ = 1;
    BuiltinPlugin::PushParameters(which);
    const float drive = Value(kVjmOverdrive), volume = Value(kVjmVolume), decay = Value(kVjmVolDecay);
    const float filter = Value(kVjmFilterInt);
    // "Volume" is applied in one place at a time. With "Overdrive" 0 and "Volume" -10 the kernel
    // gets -16 and the stage 0; with "Overdrive" 50 the kernel gets -6 and the stage -10.
    overdrive_->wet = drive != 0.0f ? 1.0f : 0.0f;
    // The stage's input level stays fixed: with it active "Volume" applies at its output.
    const float kernel_level = drive != 0.0f ? -6.0f : volume - 6.0f;
    const float stage_level = drive != 0.0f ? volume : 0.0f;
    float v[kSmallSynthParams];
    SmallSynthBaseSettings(v, sample_rate);
    v[0] = Value(kVjmGlide);
    v[2] = Value(kVjmOctave);
    v[3] = 1.0f;
    v[5] = Value(kVjmMix);
    v[6] = 10.0f;
    v[7] = Value(kVjmCutoff);
    v[8] = Value(kVjmResonance);
    v[9] = 4.0f;
    v[10] = 80.0f;
    v[14] = 100.0f - Value(kVjmVolVelo);
    v[15] = 100.0f;
    // The constant is the top of the "Vol. Decay" range set in BuildParametersAndKernel; changing
    // that range means changing it here as well.
    v[16] = decay == 10000.0f ? 0.0f : 1.0f; // the maximum holds while the key is down
    // The decay goes in negated: 1 to 5000 ms becomes -1 to -5000, and the lower bound of 1 keeps
    // it from reaching 0.
    v[25] = -Value(kVjmFilterDecay);
    v[26] = (100.0f - Value(kVjmFilterVelo)) * filter * 0.01f;
    v[27] = filter;
    v[30] = 10.0f;
    v[31] = decay;
    v[32] = 0.0f;
    v[33] = 20.0f;
    v[36] = kernel_level;
    // This and the next slot replace base values, which is why SmallSynthBaseSettings has to run
    // before the individual slots are filled.
    v[38] = 0.1f;
    v[39] = 17.0f; // one voice
    SendKernel(v);
    lastDrive[0] = drive * 0.2f;
    lastDrive[1] = 12000.0f;
    lastDrive[2] = stage_level;
    overdrive_->DistortionStageSetParams(lastDrive[0], lastDrive[1], lastDrive[2], sample_rate);
    ++stagePushes;
    process_result = kernel_->SmallSynthKernelResult();
    pushing_ = 0;
}

void SmallSynthMonoPlugin::Process(int) {
    if (!kernel_ || !overdrive_ || !block_inputs || !block_outputs) return;
    kernel_->ProcessorSetTempo(tempo);
    KernelProcessBlockAt(*kernel_, block_inputs, block_outputs, block_position);
    block_outputs[0].frames = block_inputs[0].frames;
    KernelProcessBlockAt(*overdrive_, block_outputs, block_outputs, block_position);
}

bool SmallSynthMonoPlugin::Reset(int32_t ignored) {
    int32_t e = 0;
    if (kernel_) e += kernel_->SmallSynthKernelReset();
    if (overdrive_) e += overdrive_->DistortionStageReset();
    BuiltinPlugin::Reset(ignored);
    return e == 0;
}

bool SmallSynthMonoPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return inputs == 1 && outputs == 1;
}

// --- VJ P ---

SmallSynthPolyPlugin::SmallSynthPolyPlugin() : SmallSynthFrontEnd(504, 244, 37) {
    PluginSetIdentity(*this, "VJ P", "VJ P", kSmallSynthPolyId, 11, 0x120, 0, 0, nullptr);
}

SmallSynthPolyPlugin::~SmallSynthPolyPlugin() = default;

int SmallSynthPolyPlugin::BuildParametersAndKernel() {
    CreateKernel();
    std::unique_ptr<OverdriveStage> d(new (std::nothrow) OverdriveStage());
    if (!d) graphics::GfxThrowAllocationError();
    overdrive_ = std::move(d);
    std::unique_ptr<ModDelayKernel> c(new (std::nothrow) ModDelayKernel());
    if (!c) graphics::GfxThrowAllocationError();
    chorus_ = std::move(c);
    overdrive_->ProcessorSetOwner(this);
    chorus_->ProcessorSetOwner(this);
    // Kernel and overdrive are one channel wide, the chorus two. Process relies on this when it
    // copies the channel only after the overdrive.
    const int32_t r = kernel_->SmallSynthKernelConfigure(input_channels, input_channels, sample_rate) +
                      overdrive_->DistortionStageConfigure(input_channels, input_channels) +
                      chorus_->ModDelayKernelConfigure(output_channels, output_channels, sample_rate);
    DspBlockSetMode(*kernel_, 1);

    BuiltinPlugin& p = *this;
    SmallSynthAddSwitch(p, "Octave", {"16", "8", "4"});
    for (const char* source : {"TRI", "SAW", "RECT", "-1 OCT", "-2 OCT", "NOISE"})
        SmallSynthAddLinear(p, source, source, "%", 0, 100, 100);
    SmallSynthAddLinear(p, "Cutoff", "Cutoff", "%", 0, 100, 127);
    SmallSynthAddLinear(p, "Resonance", "Res", "%", 0, 100, 127);
    // Three steps over 0 to 100 leave four positions: 0, about 33, about 67 and 100. The panel's
    // three buttons stand for steps 1 to 3, and step 0 is no button lit. As the tenth parameter it
    // has the number SmallSynthRowChanged looks up, so its place in this list must not move.
    SmallSynthAddLinear(p, "Keytrack", "Keytrack", "%", 0, 100, 3);
    SmallSynthAddLinear(p, "ADSR Int", "ADSR Int", "%", -100, 100, 100);
    SmallSynthAddLinear(p, "Velo Filter", "Velo Filter", "%", 0, 100, 100);
    SmallSynthAddLinear(p, "Velo Volume", "Velo Volume", "%", 0, 100, 100);
    SmallSynthAddSwitch(p, "VCA Mode", {"Gate", "ADSR"});
    SmallSynthAddPower(p, "Attack", "Att", "ms", 0, 10000, 4);
    SmallSynthAddPower(p, "Decay", "D", "ms", 0, 10000, 4);
    SmallSynthAddPower(p, "Sustain", "S", "%", 0, 100, 2);
    SmallSynthAddPower(p, "Release", "R", "ms", 0, 10000, 4);
    SmallSynthAddLinear(p, "Overdrive", "Overdrive", "%", 0, 100, 100);
    SmallSynthAddLinear(p, "Chorus", "Chorus", "%", 0, 100, 100);
    SmallSynthAddLinear(p, "Volume", "Volume", "dB", -20, 0, 100);
    SmallSynthAddFrequency(p, "LFO Speed", 0.02f, 20.0f);
    SmallSynthAddLinear(p, "Vib / Wah", "Vib / Wah", "%", -100, 100, 100);
    PluginNumberParameters(*this);

    const double defaults[kVjpParameterCount] = {0, 1, 0, 50, 0,   0,  0,  0, 60, 0, 100, 0,
                                                 0, 0, 1, 1,  100, 50, 10, 0, 10, 0, 10,  0};
    SetFactoryDefaults(new ValueList("Filter", "Filter", kVjpParameterCount, defaults));
    ResetParameters(0);
    return r;
}

// The chorus has a flag of its own, so turning another dial does not resend the chorus, and the
// chorus dial does not resend the voices.
void SmallSynthPolyPlugin::NoteParameterChange(int32_t number) {
    // Only remembered here: the flush before the next block sends it on the audio thread.
    if (number == kVjpChorus)
        chorus_pending_.store(true, std::memory_order_release);
    else
        voices_pending_.store(true, std::memory_order_release);
}

void SmallSynthPolyPlugin::PushParameters(int32_t which) {
    if (pushing_ || !kernel_ || !overdrive_ || !chorus_) return;
    pushing_ = 1;
    BuiltinPlugin::PushParameters(which);
    // Each flag is cleared by the exchange before the values are read, so a change landing in
    // between raises it again and goes out with the next push; clearing it afterwards would lose
    // that change. The release store in NoteParameterChange pairs with the acquire here, which
    // makes writes done before the flag was raised visible to this thread.
    if (chorus_pending_.exchange(false, std::memory_order_acq_rel)) PushChorus();
    if (voices_pending_.exchange(false, std::memory_order_acq_rel)) PushVoices();
    process_result = kernel_->SmallSynthKernelResult();
    pushing_ = 0;
}

void SmallSynthPolyPlugin::PushChorus() {
    SmallSynthPolyChorusValues(Value(kVjpChorus), lastStageValues);
    chorus_->ModDelayKernelSetParams(lastStageValues, sample_rate);
    ++stagePushes;
}

// Covers every parameter except "Chorus". It uses kernel_ and overdrive_ unchecked, since
// PushParameters has tested them by then.
void SmallSynthPolyPlugin::PushVoices() {
    const float drive = Value(kVjpOverdrive), volume = Value(kVjpVolume), adsr = Value(kVjpAdsrInt);
    const float vib = Value(kVjpVibWah);
    overdrive_->wet = drive != 0.0f ? 1.0f : 0.0f;
    float v[kSmallSynthParams];
    SmallSynthBaseSettings(v, sample_rate);
    v[2] = Value(kVjpOctave) + 1.0f;
    v[3] = 1.0f;
    v[5] = 0.5f;
    v[6] = 10.0f;
    v[7] = Value(kVjpCutoff);
    v[8] = Value(kVjpResonance);
    v[9] = 3.0f;
    v[10] = Value(kVjpKeytrack);
    v[11] = (100.0f - Value(kVjpVeloFilter)) * adsr * 0.01f;
    v[12] = adsr;
    v[14] = 100.0f - Value(kVjpVeloVolume);
    v[15] = 100.0f;
    v[16] = Value(kVjpVcaMode) == 0.0f ? 2.0f : 1.0f; // "Gate" or "ADSR"
    v[21] = Value(kVjpLfoSpeed);
    // The sign chooses the target and the size is the amount: -40 gives 40 here and 0 in v[28],
    // +40 gives 40 and 3.
    v[22] = std::fabs(vib);
    v[23] = 100.0f;
    v[28] = vib < 0.0f ? 0.0f : 3.0f; // negative: vibrato; else wah on the cutoff
    v[30] = Value(kVjpAttack);
    v[31] = Value(kVjpDecay);
    v[32] = Value(kVjpSustain);
    v[33] = Value(kVjpRelease);
    v[36] = drive != 0.0f ? -6.0f : volume - 6.0f;
    SendKernel(v);
    // The kernel takes noise third, ahead of the rectangle and the two sub sources, while the
    // parameters list it last. Sorting these by parameter number would send levels to the wrong
    // sources.
    const float levels[6] = {Value(kVjpTri),  Value(kVjpSaw),  Value(kVjpNoise),
                             Value(kVjpRect), Value(kVjpSub1), Value(kVjpSub2)};
    std::memcpy(lastLevels, levels, sizeof levels);
    kernel_->SmallSynthKernelSetLevels(levels[0], levels[1], levels[2], levels[3], levels[4], levels[5]);
    lastDrive[0] = drive * 0.2f;
    lastDrive[1] = 12000.0f;
    lastDrive[2] = drive != 0.0f ? volume : 0.0f;
    overdrive_->DistortionStageSetParams(lastDrive[0], lastDrive[1], lastDrive[2], sample_rate);
}

// Overdrive runs on channel 0 before it is copied, because it is set up for one channel; copying
// first would leave channel 1 without it. The chorus then gets both channels with their frame
// counts set.
void SmallSynthPolyPlugin::Process(int) {
    if (!kernel_ || !overdrive_ || !chorus_ || !block_inputs || !block_outputs) return;
    kernel_->ProcessorSetTempo(tempo);
    KernelProcessBlockAt(*kernel_, block_inputs, block_outputs, block_position);
    const int32_t frames = block_inputs[0].frames;
    block_outputs[0].frames = frames;
    KernelProcessBlockAt(*overdrive_, block_outputs, block_outputs, block_position);
    if (output_channels == 2 && block_outputs[0].samples && block_outputs[1].samples) {
        const ChannelBufferRecord& a = block_outputs[0];
        const ChannelBufferRecord& b = block_outputs[1];
        for (int32_t i = 0; i < frames; ++i)
            b.samples[ptrdiff_t(i) * b.stride] = a.samples[ptrdiff_t(i) * a.stride];
        block_outputs[1].frames = frames;
    }
    KernelProcessBlockAt(*chorus_, block_outputs, block_outputs, block_position);
}

bool SmallSynthPolyPlugin::Reset(int32_t ignored) {
    int32_t e = 0;
    if (kernel_) e += kernel_->SmallSynthKernelReset();
    if (overdrive_) e += overdrive_->DistortionStageReset();
    if (chorus_) e += chorus_->ModDelayKernelClear();
    BuiltinPlugin::Reset(ignored);
    return e == 0;
}

bool SmallSynthPolyPlugin::SupportsChannelLayout(int32_t inputs, int32_t outputs) const {
    return inputs == 1 && outputs == 2;
}

// Construction sets only the identity and the panel data; kernel, stages and parameters appear in
// BuildParametersAndKernel, which is why Process and PushParameters test the pointers.
BuiltinPlugin* CreateSmallSynthPadPlugin() {
    return new SmallSynthPadPlugin();
}
BuiltinPlugin* CreateSmallSynthMonoPlugin() {
    return new SmallSynthMonoPlugin();
}
BuiltinPlugin* CreateSmallSynthPolyPlugin() {
    return new SmallSynthPolyPlugin();
}

// Each id must be the one that plugin's constructor passes to PluginSetIdentity, so that the
// plugin built for an id also reports it.
void RegisterSmallSynthPlugins() {
    RegisterBuiltinPluginConstructor(kSmallSynthMonoId, &CreateSmallSynthMonoPlugin);
    RegisterBuiltinPluginConstructor(kSmallSynthPolyId, &CreateSmallSynthPolyPlugin);
    RegisterBuiltinPluginConstructor(kSmallSynthPadId, &CreateSmallSynthPadPlugin);
}

} // namespace mizar::plugins::instruments
