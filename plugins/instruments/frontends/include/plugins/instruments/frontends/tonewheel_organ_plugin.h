#pragma once
// "TOK9", the tonewheel organ: its parameters (ids 1 to 129; 113 to 118 are not made) over
// OrganEngine, mono in to stereo out, MIDI queued into the engine, and a settings chunk that holds
// the parameter values and both manuals' drawbar presets.
//
// Threads. Parameter changes from any thread are pushed at the next flush, on the audio thread.
// A chunk's presets are staged and handed to the engine at that flush, before the parameters that
// select them; each flush publishes the engine's presets back for the chunk writer.
#include "plugins/instruments/frontends/family.h"
#include "plugins/instruments/frontends/organ_engine.h"

#include <array>
#include <atomic>

namespace mizar::plugins::instruments {

constexpr int32_t kTonewheelOrganId = 216;
constexpr int32_t kOrganPresetValues = 2 * kOrganDrawbars * kOrganPresets;
constexpr uint8_t kOrganChunkRevision = 1;
constexpr uint32_t kOrganChunkSize =
    kChunkHeadSize + 4u * uint32_t(kOrganParameters) + 4u * kOrganPresetValues;

class TonewheelOrganPlugin : public InstrumentFrontEnd {
public:
    TonewheelOrganPlugin();
    ~TonewheelOrganPlugin() override;

    void MidiEvent(const PluginMidiEvent& event) override;
    void Process(int fade_out) override;
    int BuildParametersAndKernel() override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    void PushParameters(int32_t which) override;
    uint32_t GetSettingsChunk(uint8_t* buffer) override;
    // Refuses (false, nothing changed) a foreign or short chunk. Preset positions outside 0..8 are
    // held to that range; non-finite values are skipped.
    bool ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t word1, int32_t word2) override;

    OrganEngine* Engine() const { return engine_; }
    // A preset position as the chunk writer sees it (any thread).
    int32_t PublishedPresetDrawbar(int32_t manual, int32_t preset, int32_t drawbar) const;

protected:
    // OrganPushParameter.
    void PushOne(int32_t index) override;

private:
    static int32_t PresetIndex(int32_t manual, int32_t preset, int32_t drawbar) {
        return (manual * kOrganDrawbars + drawbar) * kOrganPresets + preset;
    }
    void Publish();
    OrganEngine* engine_ = nullptr;
    std::array<std::atomic<int32_t>, kOrganPresetValues> published_{};
    std::array<std::atomic<int32_t>, kOrganPresetValues> staged_{};
    std::atomic<bool> stagedPending_{false};
};

BuiltinPlugin* CreateTonewheelOrganPlugin();

} // namespace mizar::plugins::instruments
