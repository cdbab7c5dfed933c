#pragma once
// The three small synthesizers over the small-synth kernel: "VJ E" (eight-voice pad with a
// chorus/ensemble stage), "VJ M" (one voice with a sub-oscillator and an overdrive) and "VJ P"
// (eight voices on a six-source mixer, an overdrive and a chorus). Each recomputes every kernel
// setting from the current values when it pushes, and keeps the framework's settings chunk.
//
// Threads: building runs at set-up; a parameter change only counts (VJ P remembers whether it was
// "Chorus" or another); the framework's flush before a block pushes on the audio thread, where
// MIDI and processing run too.
#include "plugins/effectdsp/distortion_stage.h"
#include "plugins/effectdsp/mod_delay.h"
#include "plugins/effectdsp/small_synth.h"
#include "plugins/framework/panel/panel_plugin.h"
#include "plugins/instruments/frontends/family.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace mizar::plugins::instruments {

constexpr int32_t kSmallSynthMonoId = 201;
constexpr int32_t kSmallSynthPolyId = 202;
constexpr int32_t kSmallSynthPadId = 203;

enum SmallSynthPadParameter : int32_t {
    kVjeOctave = 1,
    kVjeWave,
    kVjeCutoff,
    kVjeResonance,
    kVjeArInt,
    kVjeVeloFilter,
    kVjeVeloVolume,
    kVjeAttack,
    kVjeRelease,
    kVjeModulation,
    kVjeVolume,
    kVjeLfoSpeed,
    kVjeVibPwm,
    kVjeParameterCount, // entry 0 included
};

enum SmallSynthMonoParameter : int32_t {
    kVjmGlide = 1,
    kVjmOctave,
    kVjmMix,
    kVjmCutoff,
    kVjmResonance,
    kVjmFilterDecay,
    kVjmFilterInt,
    kVjmFilterVelo,
    kVjmVolDecay,
    kVjmVolVelo,
    kVjmOverdrive,
    kVjmVolume,
    kVjmParameterCount,
};

enum SmallSynthPolyParameter : int32_t {
    kVjpOctave = 1,
    kVjpTri,
    kVjpSaw,
    kVjpRect,
    kVjpSub1,
    kVjpSub2,
    kVjpNoise,
    kVjpCutoff,
    kVjpResonance,
    kVjpKeytrack,
    kVjpAdsrInt,
    kVjpVeloFilter,
    kVjpVeloVolume,
    kVjpVcaMode,
    kVjpAttack,
    kVjpDecay,
    kVjpSustain,
    kVjpRelease,
    kVjpOverdrive,
    kVjpChorus,
    kVjpVolume,
    kVjpLfoSpeed,
    kVjpVibWah,
    kVjpParameterCount,
};

// The 17 values (without the sample rate) of the pad's modulation stage for a "Modulation"
// entry; any entry but 1 .. 3 is "OFF" (wet mix 0).
void SmallSynthPadModulationValues(int32_t modulation, float (&values)[17]) noexcept;
// The 17 values of VJ P's chorus for a "Chorus" amount: wet mix 50 and rate amount x 0.002 Hz,
// dry at 0.
void SmallSynthPolyChorusValues(float chorus, float (&values)[17]) noexcept;

// What the three share: the kernel, its MIDI intake and the last values each stage received.
class SmallSynthFrontEnd : public PanelPlugin {
public:
    SmallSynthFrontEnd(int32_t width, int32_t height, int32_t slots) : PanelPlugin(width, height, slots) {}
    void MidiEvent(const PluginMidiEvent& event) override;
    SmallSynthKernel* Kernel() const { return kernel_.get(); }

    // The 41 kernel values and the stage's values of the last push (for the panel and tests).
    float lastKernelValues[kSmallSynthParams] = {};
    float lastStageValues[17] = {};
    // Pushes that reached the kernel and the stage (for tests: what a change sends).
    int32_t kernelPushes = 0;
    int32_t stagePushes = 0;

    // The panels' row of three buttons (slots 23, 24, 25) kept in step with parameter 10 ("Keytrack"
    // on VJ P, "Modulation" on VJ E): (10, 0) after the parameter changed lights the button of its
    // step 1 .. 3 or none for 0; (0, 23 .. 25) after a press sets the step of the lit button, or 0
    // when the press put it out. Empty slots are skipped; the switching it does itself is no press.
    void SmallSynthRowChanged(int32_t parameter, int32_t control);
    // One line per filled slot: id, class, frame and the parameter of each value.
    std::string SmallSynthDumpControls() const;
    // For the tests: the panel builder's allocation number `refuseAllocation` (0 the first) fails
    // as refused memory would; -1 never. `panelAllocations` counts them.
    int32_t refuseAllocation = -1;
    int32_t panelAllocations = 0;
    bool SmallSynthAllocationRefused() { return panelAllocations++ == refuseAllocation; }

protected:
    // Creates the kernel with the block size; throws the system error when memory is refused.
    void CreateKernel();
    float Value(int32_t n) const;
    void SendKernel(const float (&values)[kSmallSynthParams]);

    std::unique_ptr<SmallSynthKernel> kernel_;
    uint8_t pushing_ = 0;

private:
    struct Intake : KernelEventIntake {
        SmallSynthKernel* kernel = nullptr;
        void KernelTakeEvent(uint8_t status, uint8_t data1, uint8_t data2, int8_t detune, int32_t time,
                             int32_t timed) noexcept override;
    };
    Intake intake_;
    bool rowBusy_ = false;
};

constexpr int32_t kSmallSynthPadPanelWidth = 475, kSmallSynthPadPanelHeight = 220,
                  kSmallSynthPadPanelSlots = 28;
constexpr int32_t kSmallSynthMonoPanelWidth = 440, kSmallSynthMonoPanelHeight = 268,
                  kSmallSynthMonoPanelSlots = 23;
constexpr int32_t kSmallSynthPolyPanelWidth = 504, kSmallSynthPolyPanelHeight = 244,
                  kSmallSynthPolyPanelSlots = 37;

// "VJ E": mono in, stereo out.
class SmallSynthPadPlugin : public SmallSynthFrontEnd {
public:
    SmallSynthPadPlugin();
    ~SmallSynthPadPlugin() override;
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t which) override;
    void Process(int fade_out) override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    ModDelayKernel* Modulation() const { return modulation_.get(); }

    // The panel on "vpz_back_carpet": arc knobs, the wave knob, two sliders, the octave group, the
    // "AR int" centre button and the three "Modulation" buttons. A control, image or background
    // that cannot be made raises, and the framework keeps no half panel.
    void PanelBuild() override { SmallSynthPadBuildPanel(); }
    // The "Modulation" buttons show the current entry.
    void PanelOpened() override { SmallSynthRowChanged(kVjeModulation, 0); }
    void PanelParameterChanged(int32_t parameter, int32_t control) override {
        SmallSynthRowChanged(parameter, control);
    }
    void SmallSynthPadBuildPanel();

private:
    std::unique_ptr<ModDelayKernel> modulation_;
};

// "VJ M": mono in, mono out.
class SmallSynthMonoPlugin : public SmallSynthFrontEnd {
public:
    SmallSynthMonoPlugin();
    ~SmallSynthMonoPlugin() override;
    int BuildParametersAndKernel() override;
    void PushParameters(int32_t which) override;
    void Process(int fade_out) override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    DistortionStage* Overdrive() const { return overdrive_.get(); }
    // Drive dB, tone Hz and output dB of the last push to the stage.
    float lastDrive[3] = {};

    // The panel on "vpz_back_dql4": three large and eight small arc knobs and the octave group,
    // every control following its parameter through its binding (opening and parameter changes
    // need nothing more). Failures raise as the other two panels' do.
    void PanelBuild() override { SmallSynthMonoBuildPanel(); }
    void SmallSynthMonoBuildPanel();

private:
    std::unique_ptr<DistortionStage> overdrive_;
};

// "VJ P": mono in, stereo out.
class SmallSynthPolyPlugin : public SmallSynthFrontEnd {
public:
    SmallSynthPolyPlugin();
    ~SmallSynthPolyPlugin() override;
    int BuildParametersAndKernel() override;
    // Sends what changed since the last flush: the chorus for "Chorus", the voices, mixer and
    // overdrive for any other.
    void PushParameters(int32_t which) override;
    void NoteParameterChange(int32_t number) override;
    void Process(int fade_out) override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    OverdriveStage* Overdrive() const { return overdrive_.get(); }
    ModDelayKernel* Chorus() const { return chorus_.get(); }

    // The panel on "vpz_back_quorvant": ten sliders, ten dials, the octave group, the centre
    // buttons of "Vib / Wah" and "ADSR Int" and the three "Keytrack" buttons. Opening brings the
    // "Keytrack" buttons in step, as a parameter change does.
    void PanelBuild() override { SmallSynthPolyBuildPanel(); }
    void PanelOpened() override { SmallSynthRowChanged(kVjpKeytrack, 0); }
    void PanelParameterChanged(int32_t parameter, int32_t control) override {
        SmallSynthRowChanged(parameter, control);
    }
    void SmallSynthPolyBuildPanel();

    float lastDrive[3] = {};
    // Triangle, saw, noise, rectangle, -1 and -2 octave of the last mixer push.
    float lastLevels[6] = {};

private:
    void PushVoices();
    void PushChorus();
    std::unique_ptr<OverdriveStage> overdrive_;
    std::unique_ptr<ModDelayKernel> chorus_;
    std::atomic<bool> voices_pending_{true};
    std::atomic<bool> chorus_pending_{true};
};

BuiltinPlugin* CreateSmallSynthPadPlugin();
BuiltinPlugin* CreateSmallSynthMonoPlugin();
BuiltinPlugin* CreateSmallSynthPolyPlugin();
// Makes ids 201, 202 and 203 known to the plug-in factory.
void RegisterSmallSynthPlugins();

} // namespace mizar::plugins::instruments
