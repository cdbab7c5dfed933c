#pragma once
// "ZORV 14 PolySynth": a 16-voice synthesizer whose one-channel output, copied to both channels,
// is the carrier of a band vocoder; the side chain (or the main input without one) is the voice
// that shapes it, and an ensemble stage follows. 48 parameter indices (12, 29 and 38 empty); at 28
// and 30 "Synthesis" shows "Detune" and "Osc2 Semitone" ("Dual") or "Ratio Fine" and "Ratio
// Coarse" ("FM"), the hidden pair keeping its values. Two inputs, two outputs only.
//
// Threads: a change marks its parameter on the changing thread; a change of "Synthesis" also puts
// the matching pair at 28 and 30 there, so a chunk read on that thread lands its pair values on the
// right pair. The framework's flush before a block pushes the marked values to the engine and every
// vocoder and ensemble setting to those two, on the audio thread, where MIDI and processing run.
#include "plugins/effectdsp/mod_delay.h"
#include "plugins/effectdsp/vocoder_kernel.h"
#include "plugins/effectdsp/vocoder_synth_engine.h"
#include "plugins/instruments/vocoder_plugin_base.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace mizar::plugins::instruments {

constexpr int32_t kVocoderSynthSlots = 49; // index 0 included
constexpr int32_t kVocSynthBands = 1;
constexpr int32_t kVocSynthVoices = 20;
constexpr int32_t kVocSynthSynthesis = 25;
constexpr int32_t kVocSynthKybdMode = 26;
constexpr int32_t kVocSynthPairFine = 28;   // "Detune" or "Ratio Fine"
constexpr int32_t kVocSynthPairCoarse = 30; // "Osc2 Semitone" or "Ratio Coarse"
constexpr int32_t kVocSynthLevelId = 38;    // the engine id of the synthesizer level
constexpr int32_t kVocSynthMinVibrato = 41;
constexpr int32_t kVocSynthMaxVibrato = 42;
constexpr int32_t kVocSynthUnison = 45;
constexpr int32_t kVocSynthOut = 46;
constexpr int32_t kVocSynthOutputLevel = 47;
constexpr int32_t kVocSynthEnsemble = 48;
constexpr int32_t kVocSynthPanelWidth = 628;
constexpr int32_t kVocSynthPanelHeight = 262;
constexpr int32_t kVocSynthPanelSlots = 87;
constexpr int32_t kVocSynthBandDisplayId = 83;
constexpr int32_t kVocSynthFmImageA = 84, kVocSynthFmImageB = 85, kVocSynthDualImage = 86;
constexpr int32_t kVocSynthOscMixSlider = 31;

// (wet mix, depth, cross mix) of an "Ensemble" entry; an entry outside the three is " OFF  ".
void VocoderSynthEnsembleValues(int32_t entry, float& wet, float& depth, float& cross) noexcept;

class VocoderSynthPlugin : public VocoderPluginBase {
public:
    VocoderSynthPlugin();
    ~VocoderSynthPlugin() override;

    int BuildParametersAndKernel() override;
    PluginParameter* GetParameter(int32_t index) const override;
    int32_t ParameterCount() const override { return kVocoderSynthSlots; }
    void NoteParameterChange(int32_t number) override;
    // The marked values to the engine, then every vocoder and ensemble setting. Audio thread.
    void PushParameters(int32_t which) override;
    void PushParameter(int32_t index) override;
    void MidiEvent(const PluginMidiEvent& event) override;
    void Process(int fade_out) override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    int32_t SideChainChannelCount() const override { return 2; }

    // The panel: built once, set to the parameters when it opens; the band display follows "Bands",
    // the two frequencies and the two formant parameters, the oscillator section "Synthesis".
    // GUI thread, under the panel lock.
    void PanelBuild() override { VocoderSynthBuildPanel(); }
    void PanelOpened() override { VocoderSynthPanelOpened(); }
    void PanelParameterChanged(int32_t parameter, int32_t unused) override {
        VocoderSynthParameterChanged(parameter, unused);
    }
    void VocoderSynthBuildPanel();
    void VocoderSynthPanelOpened();
    void VocoderSynthParameterChanged(int32_t parameter, int32_t unused);
    // The analysis (layer 0) and synthesis (layer 1) band positions, 0..1 across the display, for
    // the current parameters; answers the band count.
    int32_t VocoderSynthBandPositions(float analysis[20], float synthesis[20]) const;
    int32_t bandDisplayUpdates = 0; // for the tests and the benchmark
    int32_t oscillatorSwitches = 0;

    VocoderSynthEngine* Engine() const { return engine; }
    VocoderKernel* Kernel() const { return kernel; }
    ModDelayKernel* Ensemble() const { return ensemble; }

    VocoderSynthEngine* engine = nullptr;
    VocoderKernel* kernel = nullptr;
    ModDelayKernel* ensemble = nullptr;
    PluginParameter* ratioCoarse = nullptr;
    PluginParameter* ratioFine = nullptr;
    PluginParameter* osc2Semitone = nullptr;
    PluginParameter* detune = nullptr;
    std::atomic<bool> ensembleReady{false};
    // What the last push-all sent (for the panel and tests).
    float lastKernelValues[kVocoderParams] = {};
    float lastEnsembleValues[17] = {};
    int32_t kernelPushes = 0;

protected:
    // The engine the build creates; tests put a recording one in its place.
    virtual VocoderSynthEngine* MakeEngine();

private:
    void PushOne(int32_t index) noexcept;
    void PushAll() noexcept;
    // Puts the pair of "Synthesis" value v at 28 and 30 and in the settings table.
    void ShowPair(float v) noexcept;

    std::array<std::atomic<PluginParameter*>, kVocoderSynthSlots> slots_{};
    std::atomic<uint64_t> changed_{0};
    uint8_t pushing_ = 0;
};

BuiltinPlugin* CreateVocoderSynthPlugin();
// Makes id 220 known to the plug-in factory.
void RegisterVocoderSynthPlugin();

} // namespace mizar::plugins::instruments
