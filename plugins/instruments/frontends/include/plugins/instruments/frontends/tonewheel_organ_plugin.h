#pragma once
// "TOK9", the tonewheel organ: its parameters (ids 1 to 129; 113 to 118 are not made) over
// OrganEngine, mono in to stereo out, MIDI queued into the engine, and a settings chunk that holds
// the 234 drawbar registrations of the preset keys and 126 parameter values in a fixed order.
//
// Threads. Parameter changes from any thread are pushed at the next flush, on the audio thread.
// A chunk's registrations are staged and handed to the engine at that flush, before the
// parameters that recall them; each flush publishes the engine's registrations and rotor state
// back for the chunk writer and reader.
#include "plugins/instruments/frontends/family.h"
#include "plugins/instruments/frontends/organ_engine.h"

#include <array>
#include <atomic>

namespace mizar::widgets {
class View;
}

namespace mizar::plugins::instruments {

constexpr int32_t kTonewheelOrganId = 216;
constexpr int32_t kOrganRegistrations = 2 * kOrganPresets * kOrganDrawbars; // 234
constexpr int32_t kOrganChunkPositions = 126;
constexpr uint32_t kOrganChunkValuesAt = kChunkHeadSize + 4u * uint32_t(kOrganRegistrations);   // 960
constexpr uint32_t kOrganChunkSize = kOrganChunkValuesAt + 4u * uint32_t(kOrganChunkPositions); // 1464
constexpr uint32_t kOrganFlags = kFlagPathIndicator | kFlagInstrument | kFlagPanel;             // 0x20120
constexpr int32_t kOrganPanelWidth = 712;
constexpr int32_t kOrganPanelHeight = 448;
constexpr int32_t kOrganPanelSlots = 124;
// Panel control slots of the registration displays: 24 + key for the upper manual, 37 + key for
// the lower one, keys 1 (C#) to 11 (B).
constexpr int32_t kOrganUpperDisplaySlot = 24;
constexpr int32_t kOrganLowerDisplaySlot = 37;

// The parameter index of each chunk position; 0 marks an empty position.
extern const uint8_t kOrganSettingsOrder[kOrganChunkPositions];

// A control that draws one key's registration (the panel's registration buttons).
class OrganRegistrationDisplay {
public:
    virtual ~OrganRegistrationDisplay() = default;
    // Nine drawbar settings 0..8, 16' first; the display redraws at once.
    virtual void ShowRegistration(const int32_t* values, int32_t count) = 0;
};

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
    // Refuses (false, nothing changed) a foreign chunk, a non-zero revision, or a buffer that does
    // not hold the registrations and the values its count names. Registrations are held to 0..8;
    // a value that is no number is skipped.
    bool ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t word1, int32_t word2) override;

    OrganEngine* Engine() const { return engine_; }
    // A registration as the chunk writer sees it (any thread): the staged one while a chunk's
    // registrations wait for the flush, else what the last flush published; 0 outside the ranges.
    int32_t PublishedRegistration(int32_t manual, int32_t key, int32_t drawbar) const;
    // The engine's rotor state at the last flush.
    int32_t PublishedRotorState() const { return publishedRotor_.load(std::memory_order_acquire); }

    // The panel's registration displays by control slot (25..35, 38..48); null removes one. The
    // settings reader refreshes every display that is set. GUI thread.
    void SetRegistrationDisplay(int32_t slot, OrganRegistrationDisplay* display);
    OrganRegistrationDisplay* RegistrationDisplay(int32_t slot) const;

    // The parameter stored at each chunk position; the empty positions stay null.
    PluginParameter* settingsOrder[kOrganChunkPositions] = {};

    // Panel state, kept by the organ panel: the last rotor state and morph indicators it showed,
    // the cover's views and position. The front-end itself only initialises them.
    int32_t shownRotorState = -1;
    uint8_t shownMorphFlags[2] = {1, 1};
    widgets::View* coverViews[3] = {};
    float coverPosition[2] = {0.0f, 0.0f};
    int32_t panelWidth = kOrganPanelWidth, panelHeight = kOrganPanelHeight, panelSlots = kOrganPanelSlots;

protected:
    // OrganPushParameter.
    void PushOne(int32_t index) override;
    // The engine the build creates; tests give a recording one.
    virtual OrganEngine* MakeEngine();

private:
    static int32_t RegistrationIndex(int32_t manual, int32_t key, int32_t drawbar) {
        return (manual * kOrganPresets + key) * kOrganDrawbars + drawbar;
    }
    void BuildParameterSet();
    void Publish();
    void RefreshRegistrationDisplays();
    OrganEngine* engine_ = nullptr;
    std::array<std::atomic<int32_t>, kOrganRegistrations> published_{};
    std::array<std::atomic<int32_t>, kOrganRegistrations> staged_{};
    // Chunks staged (GUI thread) and taken into the engine (audio thread); equal when none waits.
    std::atomic<uint32_t> stagedCount_{0};
    std::atomic<uint32_t> takenCount_{0};
    std::atomic<int32_t> publishedRotor_{0};
    std::array<OrganRegistrationDisplay*, kOrganPanelSlots> displays_{};
};

BuiltinPlugin* CreateTonewheelOrganPlugin();

} // namespace mizar::plugins::instruments
