#pragma once
// "VJ1", the monophonic synthesizer (up to 16 voices or legato): 35 parameters over the small-synth
// kernel, whose mono output is copied to a second channel and run through a chorus. Parameter 14
// carries an LFO-rate position on a 128-step scale that sets "LFO Rate" (35) when it changes.
//
// Threads: building runs at set-up; a parameter change only counts (parameter 14 sets parameter
// 35 on the changing thread); the framework's flush before a block pushes every value to both
// kernels on the audio thread, where MIDI and processing run too.
#include "plugins/effectdsp/mod_delay.h"
#include "plugins/effectdsp/small_synth.h"
#include "plugins/framework/panel/panel_plugin.h"
#include "plugins/instruments/frontends/family.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mizar::plugins::instruments {

constexpr int32_t kMonoSynthId = 189;
constexpr int32_t kMonoSynthParameterCount = 36; // entry 0 included

enum MonoSynthParameter : int32_t {
    kVj1Tune = 1,
    kVj1Glide,
    kVj1Mix,
    kVj1Drive,
    kVj1ModEnvForm,
    kVj1ModEnv0,
    kVj1ModEnvFull,
    kVj1Resonance,
    kVj1Release,
    kVj1Attack,
    kVj1Cutoff,
    kVj1Decay,
    kVj1Sustain,
    kVj1Blank,
    kVj1AdsrVel0,
    kVj1AdsrVelFull,
    kVj1Waveform,
    kVj1SubWave,
    kVj1Octave,
    kVj1Mode,
    kVj1KeyFollow,
    kVj1VcaMode,
    kVj1VcaInt0,
    kVj1VcaIntFull,
    kVj1ModEnvDestination,
    kVj1LfoDestination,
    kVj1LfoWave,
    kVj1LfoInt0,
    kVj1LfoIntFull,
    kVj1Analog,
    kVj1BenderRange,
    kVj1OutLevel,
    kVj1Voices,
    kVj1Chorus,
    kVj1LfoRate,
};

// The value of "LFO Rate" for a step of parameter 14: steps 0 .. 33 note values (and two DC
// entries), 34 DC, 35 .. 127 from 0.1205 Hz to 24.5 Hz on a logarithmic scale, beyond that above.
float MonoSynthLfoRateOfStep(int32_t step) noexcept;

constexpr int32_t kMonoSynthPanelWidth = 630;
constexpr int32_t kMonoSynthPanelHeight = 380;
constexpr int32_t kMonoSynthPanelSlots = 67;
constexpr int32_t kMonoSynthFaceCount = 5;

// The panel's five faces as serialized lighting descriptions (the engine's style records): face
// 1 declares 100 x 100 with 73 frames, faces 2 and 3 95 x 95 with 73, faces 4 and 5 95 x 95 with
// 17. Made once, on first use; `index` 0 .. 4.
const std::vector<uint8_t>& MonoSynthFaceDescription(int32_t index);
int32_t MonoSynthFaceFrames(int32_t index);

// The chorus's 17 values (without the sample rate) for a "Chorus" entry; any entry but 1 .. 3 is off.
void MonoSynthChorusValues(int32_t chorus, float (&values)[17]) noexcept;

class MonoSynthPlugin : public PanelPlugin {
public:
    MonoSynthPlugin();
    ~MonoSynthPlugin() override;

    // Creates both kernels and the parameters, sets the factory defaults; the kernels' configure
    // codes summed (0 when both accept the layout). Throws the system error when memory is refused.
    int BuildParametersAndKernel() override;
    // Every value to both kernels; a push from inside a push returns at once. Audio thread.
    void PushParameters(int32_t which) override;
    // Only parameter 14: its step becomes a value of "LFO Rate".
    void PushParameter(int32_t index) override;
    void NoteParameterChange(int32_t number) override;
    void MidiEvent(const PluginMidiEvent& event) override;
    void Process(int fade_out) override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;

    // The panel: 59 controls on "vj1_back", every parameter but 14 bound. Built once, when the
    // panel is first made; a face or image that cannot be made raises and leaves no panel.
    void PanelBuild() override { MonoSynthBuildPanel(); }
    void PanelOpened() override { MonoSynthPanelOpened(); }
    void MonoSynthBuildPanel();
    // Opening again changes nothing: the hook after it is empty.
    void MonoSynthPanelOpened() { MonoSynthPanelOpenedHook(); }
    virtual void MonoSynthPanelOpenedHook() {}
    // One line per slot: id, class, frame and the parameter of each value.
    std::string MonoSynthDumpControls() const;
    // Builds so far (for the tests: a second opening builds nothing).
    int32_t panelBuilds = 0;
    // A test may hand the build a damaged face description instead of face `brokenFace`.
    int32_t brokenFace = -1;

    SmallSynthKernel* Kernel() const { return kernel_.get(); }
    ModDelayKernel* Chorus() const { return chorus_.get(); }
    // The 41 kernel values and the chorus's 17 of the last push (for the panel and tests).
    float lastKernelValues[kSmallSynthParams] = {};
    float lastChorusValues[17] = {};

private:
    struct Intake : KernelEventIntake {
        SmallSynthKernel* kernel = nullptr;
        void KernelTakeEvent(uint8_t status, uint8_t data1, uint8_t data2, int8_t detune, int32_t time,
                             int32_t timed) noexcept override;
    };
    std::unique_ptr<SmallSynthKernel> kernel_;
    std::unique_ptr<ModDelayKernel> chorus_;
    Intake intake_;
    uint8_t pushing_ = 0;
};

BuiltinPlugin* CreateMonoSynthPlugin();
// Makes id 189 known to the plug-in factory.
void RegisterMonoSynthPlugin();

} // namespace mizar::plugins::instruments
