#pragma once
// "RAK5", the clavinet-type instrument: 55 parameters over PluckedKeyboardEngine (512-frame
// blocks, 24 voices), 1 -> 1 or 2 -> 2 channels, MIDI queued into the engine. Choosing another of
// the 13 models resets the engine and sends the model's record (16 head values and a 10 x 9 grid
// of key-zone values) as ids 57 to 162. The settings chunk stores 48 values by settings position.
//
// Threads: a change only marks its parameter; the next block's flush pushes it on the audio
// thread, so a model change (a reset and 106 values) never runs inside a render. "Model" and the
// colour and effect-mode switches fade the output around their change.
#include "plugins/instruments/frontends/family.h"
#include "plugins/instruments/frontends/plucked_keyboard_engine.h"

#include <cstddef>
#include <cstdint>

namespace mizar::widgets {
class PictureView;
}

namespace mizar::plugins::instruments {

constexpr int32_t kPluckedKeyboardId = 223;
constexpr int32_t kPluckedKeyboardSlots = 56; // slot 0 empty
constexpr int32_t kPluckedExciteParameter = 13;
constexpr int32_t kPluckedModelValues = 106;  // ids 57..162
constexpr int32_t kPluckedModels = 13;
constexpr int32_t kPluckedModelHead = 16;
constexpr int32_t kPluckedModelRows = 10;
constexpr int32_t kPluckedModelColumns = 9;
constexpr int32_t kPluckedSettingsPositions = 49; // position 0 empty
constexpr uint32_t kPluckedChunkSize = 24 + 4 * kPluckedSettingsPositions;
constexpr uint8_t kPluckedChunkRevision = 2;
// The panel the front-end will carry: its size and control slots.
constexpr int32_t kPluckedPanelWidth = 580;
constexpr int32_t kPluckedPanelHeight = 323;
constexpr int32_t kPluckedPanelSlots = 65;

// A model: head values 0..15 go to ids 57..65, 67..72, 66; grid row r, column c to 73 + r + 10c.
struct PluckedModelRecord {
    const char* name;
    float head[kPluckedModelHead];
    float grid[kPluckedModelRows][kPluckedModelColumns];
};
// Model m, clamped to the models that exist.
const PluckedModelRecord& PluckedModel(int32_t index);
// The id of the n-th value a model choice sends (n = 0..105).
int32_t PluckedModelSendOrder(int32_t position);
// Record m's value for id 57..162 (0 for any other id).
float PluckedModelValue(int32_t model, int32_t id);
// The parameter index at settings position 1..48 (0 for position 0 and beyond 48).
int32_t PluckedSettingsIndex(int32_t position);

class PluckedKeyboardPlugin : public InstrumentFrontEnd {
public:
    PluckedKeyboardPlugin();
    ~PluckedKeyboardPlugin() override;

    void MidiEvent(const PluginMidiEvent& event) override;
    void Process(int fade_out) override;
    int BuildParametersAndKernel() override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    // Takes a settings position: 0 all of 1..48, 1..48 that one, 49 and above nothing.
    void ResetParameters(int32_t position) override;
    uint32_t GetSettingsChunk(uint8_t* buffer) override;
    bool ApplySettingsChunk(const uint8_t* chunk, size_t held, int32_t word1, int32_t word2) override;

    PluckedKeyboardEngine* Engine() const { return engine; }
    float ModelValue(int32_t model, int32_t id) const { return PluckedModelValue(model, id); }

    PluckedKeyboardEngine* engine = nullptr;
    PluginParameter* settingsOrder[kPluckedSettingsPositions] = {};
    int32_t currentModel = 0;
    // Kept for the panel and its cover animation.
    widgets::PictureView* coverViews[8] = {};
    void* coverImages[4] = {};
    float coverPosition[2] = {};

protected:
    void PushOne(int32_t index) override;
    // The engine the build creates; tests put a recording one in its place.
    virtual PluckedKeyboardEngine* MakeEngine();

private:
    // Sends record m's 106 values in their order.
    void ApplyModel(int32_t m) noexcept;
};

BuiltinPlugin* CreatePluckedKeyboardPlugin();

} // namespace mizar::plugins::instruments
