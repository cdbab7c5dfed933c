#pragma once
// The two effect members of the ZORV 14 vocoder family: the filterbank "ZORV FB" (id 221), a bank of
// 5 to 20 band filters with two level sets A and B and a crossfade between them, and the track
// oscillator "ZORV TO" (id 188), a vocoder whose carrier can be an oscillator following the voice's
// pitch, quantised to the notes of a scale or chord. Both keep their values in the family's slots
// and settings chunk (VocoderPluginBase).
//
// Threads. A change from any thread runs the front-end's own bookkeeping at once, under the plug-in's
// lock: the filterbank's band-count resampling and the quantiser's switches. The kernels see the
// values only at the start of the next block, on the audio thread, where the changed numbers are
// handed over one by one (and the track oscillator's full set once per block). The Root display is
// enabled or disabled on the GUI thread at the next idle event.
#include "midifunctions/chords.h"
#include "plugins/effectdsp/float_array.h"
#include "plugins/effectdsp/vocoder_filterbank.h"
#include "plugins/effectdsp/vocoder_kernel.h"
#include "plugins/instruments/vocoder_plugin_base.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace mizar::widgets {
class VocoderPanelControl;
class PanelLabelView;
} // namespace mizar::widgets

namespace mizar::plugins::effects {

constexpr int32_t kVocoderFilterbankId = 221;
constexpr int32_t kVocoderTrackOscillatorId = 188;

class VocoderFilterbankPlugin : public instruments::VocoderPluginBase {
public:
    static constexpr int32_t kSlots = 65; // parameters 1 .. 61; 62 .. 64 stay empty
    static constexpr int32_t kBands = 22, kLevelA1 = 1, kLevelB1 = 33;
    static constexpr int32_t kNonePushed = 65;
    // Panel slots of the two bar graphs.
    static constexpr int32_t kGraphA = 53, kGraphB = 54;

    VocoderFilterbankPlugin();
    ~VocoderFilterbankPlugin() override;

    PluginParameter* GetParameter(int32_t index) const override;
    int32_t ParameterCount() const override { return kSlots; }
    int BuildParametersAndKernel() override;
    void NoteParameterChange(int32_t number) override;
    void PushParameters(int32_t) override;
    void PushParameter(int32_t index) override;
    void MidiEvent(const PluginMidiEvent&) override {}
    void Process(int) override;
    bool Reset(int32_t) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    void SetSampleRate(float rate) override;

    void PanelBuild() override;
    void PanelOpened() override { PanelParameterChanged(kBands, 0); }
    void PanelParameterChanged(int32_t number, int32_t control) override;
    void PanelIdleHook() override { UpdateGraph(); }
    // Rebuilds both bar graphs for the current band count when marked (GUI thread, panel lock).
    void UpdateGraph();

    VocoderFilterbankKernel* Kernel() const { return kernel_.get(); }
    int32_t LastPushed() const;
    float CommittedBandCount() const;
    // Kernel hand-overs since the plug-in was made (one per value).
    int64_t KernelSends() const { return sends_; }

private:
    void Resample(); // under lock_
    void Send(int32_t number) noexcept;

    std::unique_ptr<VocoderFilterbankKernel> kernel_;
    std::unique_ptr<FloatArray> xTable_;
    std::unique_ptr<PluginParameter> params_[kSlots];
    float committedBands_ = 10.0f;
    float snapshotBands_ = 10.0f;
    float snapshotA_[20];
    float snapshotB_[20];
    int32_t lastPushed_ = kNonePushed;
    // The numbers changed since the last block (bit n for parameter n).
    std::atomic<uint64_t> changed_{0};
    int64_t sends_ = 0;
    mutable std::recursive_mutex lock_;
};

class VocoderTrackOscillatorPlugin : public instruments::VocoderPluginBase {
public:
    static constexpr int32_t kSlots = 48; // parameters 1 .. 45; 46, 47 stay empty
    static constexpr int32_t kBands = 3, kLowFrequency = 4, kHighFrequency = 5, kFormantShift = 6;
    static constexpr int32_t kLfoRate = 7, kVibrato = 10, kFormantStretch = 11;
    static constexpr int32_t kQuantizeC = 28, kRoot = 40, kType = 41;
    // Panel slots of the Root display and the band display.
    static constexpr int32_t kRootDisplay = 32, kBandDisplay = 64;

    VocoderTrackOscillatorPlugin();
    ~VocoderTrackOscillatorPlugin() override;

    PluginParameter* GetParameter(int32_t index) const override;
    int32_t ParameterCount() const override { return kSlots; }
    int BuildParametersAndKernel() override;
    void NoteParameterChange(int32_t number) override;
    void PushParameters(int32_t) override;
    void PushParameter(int32_t index) override;
    void MidiEvent(const PluginMidiEvent&) override {}
    void Process(int) override;
    bool Reset(int32_t) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    void SetSampleRate(float rate) override;

    void PanelBuild() override;
    void PanelOpened() override { PanelParameterChanged(kLowFrequency, 0); }
    // Redraws the band display for "Bands", the frequencies, the shift and the stretch.
    void PanelParameterChanged(int32_t number, int32_t control) override;
    // Applies the Root display's pending enabled state (GUI thread).
    void PanelIdleHook() override;

    // The allowed pitch classes (bit k for class k) of root r (1..12; 0 reads as C) and type t.
    uint32_t AllowedPitchClasses(float root, float type);

    VocoderKernel* Kernel() const { return kernel_.get(); }
    // The 32 values of the last full push.
    const float* LastFullPush() const { return lastFull_; }
    int64_t FullPushes() const { return fullPushes_; }
    // The Root display's state as the quantiser last left it: 0 disabled, 2 enabled, -1 untouched.
    int32_t RootDisplayState() const { return rootDisplay_.load(std::memory_order_acquire); }
    float SavedRoot() const { return savedRoot_; }

private:
    void Quantise(int32_t number); // under lock_
    void SetSilently(int32_t number, float value);
    void RootEntries(bool keyed);
    void SetRootDisplay(int32_t state);
    void ApplyRootDisplay();

    std::unique_ptr<VocoderKernel> kernel_;
    std::unique_ptr<PluginParameter> params_[kSlots];
    std::unique_ptr<midifunctions::Chord> chord_;
    std::unique_ptr<midifunctions::MusicalKey> keyScale_;
    float savedPattern_[12] = {};
    float savedRoot_ = 1.0f;
    uint8_t building_ = 0;
    std::atomic<uint64_t> changed_{0};
    std::atomic<int32_t> rootDisplay_{-1};
    float lastFull_[kVocoderParams] = {};
    int64_t fullPushes_ = 0;
    std::recursive_mutex lock_;
};

BuiltinPlugin* CreateVocoderFilterbankPlugin();
BuiltinPlugin* CreateVocoderTrackOscillatorPlugin();

} // namespace mizar::plugins::effects
