/*
 * Wraps an oscillator kernel whose pitch comes either from a frequency parameter or from a note,
 * octave and tuning. PushParameters settles that choice through NoteFrequency, so the kernel only
 * ever receives a frequency in Hz, together with the levels, the mode and the sample rate. Nothing
 * is compared with earlier values: each push sends the full set.
 */
#include "plugins/effects/utilities.h"

#include <algorithm>
#include <cmath>

namespace mizar::plugins::effects {

namespace {
// Equal-tempered ratios to "A", C to B, as the oscillator has always rounded them.
constexpr float kNoteRatios[12] = {0.5946f, 0.6300f, 0.6674f, 0.7071f, 0.7492f, 0.7937f,
                                   0.8409f, 0.8909f, 0.9439f, 1.0f,    1.0594f, 1.1224f};
} // namespace

TestOscillatorPlugin::TestOscillatorPlugin() {
    PluginSetIdentity(*this, "Oscillator", "Osc.", kTestOscillatorId, 10, 0, 2010, 110, "Special");
}

TestOscillatorPlugin::~TestOscillatorPlugin() {
    kernel_.reset();
}

void TestOscillatorPlugin::SetSampleRate(float rate) {
    FrontEndRateChanged(*this, rate);
}

// Octave 1 is the one in which A equals tune, hence the 1 taken off the exponent. With tune 440,
// note 9 in octave 1 gives 440 Hz, note 0 (C) gives 440 * 0.5946 = 261.6 Hz, and octave 2 doubles
// both. Notes outside 0 to 11 are clamped to the nearest end of the table.
float TestOscillatorPlugin::NoteFrequency(int32_t note, float octave, float tune) {
    const float ratio = kNoteRatios[std::clamp(note, 0, 11)];
    return float(double(tune) * double(ratio) * std::exp2(double(octave) - 1.0));
}

int TestOscillatorPlugin::BuildParametersAndKernel() {
    kernel_ = MakeKernel();
    kernel_->ProcessorSetOwner(nullptr);
    // No rate is needed here because it goes in with every push.
    const int32_t configured = kernel_->TestOscillatorKernelConfigure(input_channels, output_channels);
    FrontEndAddFrequency(*this, "Frequency", "Freq", "Hz", 20.0f, 20000.0f, 119);
    FrontEndAddLinear(*this, "Sawtooth", "SAW", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Sinewave", "Sine", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Pulse", "Pulse", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Pulsewidth", "PW", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Noise", "Noise", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Input", "In", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Ringmodulation", "RM", "%", 0.0f, 100.0f, 100);
    FrontEndAddLinear(*this, "Oscillator", "Osc", "%", 0.0f, 100.0f, 100);
    FrontEndAddSwitch(*this, "Freq. Source", "FrqSrc", {"FREQ", "NOTE"});
    // The names must stay in the order of kNoteRatios, since the switch position is used as the
    // index into that table.
    FrontEndAddSwitch(*this, "Note", "Note",
                      {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"});
    FrontEndAddLinear(*this, "Octave", "Oct", "Oct", -6.0f, 6.0f, 12);
    FrontEndAddLinear(*this, "Tune", "Tune", "Hz", 420.0f, 460.0f, 120);
    FrontEndAddSwitch(*this, "Osc Mode", "OscMde", {"Normal", "Sine"});
    FrontEndAddLinear(*this, "DC-Offset", "DC", "%", -0.5f, 0.5f, 100);
    // Entry n belongs to parameter n and entry 0 to none. Note 9, octave 1 and tune 440 are preset
    // as well, so turning the source to NOTE starts at 440 Hz.
    FrontEndSetDefaults(*this, "1 kHz sine", "1 kHz sine",
                        {0, 1000, 0, 100, 0, 50, 0, 100, 0, 100, 0, 9, 1, 440, 0, 0});
    return configured;
}

void TestOscillatorPlugin::PushParameters(int32_t) {
    if (!kernel_) return;
    float v[kParameterCount] = {};
    for (int32_t n = 1; n < kParameterCount; ++n)
        v[n] = FrontEndValue(*this, n);
    // Switch values arrive as floats and are cut to whole numbers before they are compared or used
    // as an index.
    const float frequency = TruncToInt(v[kFrequencySource]) == kSourceNote
                                ? NoteFrequency(TruncToInt(v[kNote]), v[kOctave], v[kTune])
                                : v[kFrequency];
    kernel_->TestOscillatorKernelSetParams(frequency, v[kSawtooth], v[kSinewave], v[kPulse], v[kPulsewidth],
                                           v[kNoise], v[kInput], v[kRingmodulation], v[kOscillator],
                                           v[kOscMode], v[kDcOffset], sample_rate);
    process_result = kernel_->TestOscillatorKernelResult();
}

void TestOscillatorPlugin::Process(int) {
    FrontEndProcess(*this, kernel_.get());
}

bool TestOscillatorPlugin::Reset(int32_t ignored) {
    const bool cleared = kernel_ && kernel_->TestOscillatorKernelReset() == 0;
    // The base reset runs with or without a kernel; the answer tells only whether the kernel was
    // cleared.
    BuiltinPlugin::Reset(ignored);
    return cleared;
}

BuiltinPlugin* CreateTestOscillatorPlugin() {
    return new TestOscillatorPlugin();
}

} // namespace mizar::plugins::effects
