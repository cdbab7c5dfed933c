#pragma once
// "RAK5", the clavinet-type instrument: 55 parameters over PluckedKeyboardEngine (512-frame
// blocks, 24 voices), mono in to mono or stereo out, MIDI queued into the engine. Choosing a
// model sends its record of string, exciter and key-zone data to the engine as ids 57 to 162.
#include "plugins/instruments/frontends/family.h"
#include "plugins/instruments/frontends/plucked_keyboard_engine.h"

#include <cmath>

namespace mizar::plugins::instruments {

constexpr int32_t kPluckedKeyboardId = 223;
constexpr int32_t kPluckedKeyboardSlots = 56; // slot 0 empty
constexpr int32_t kPluckedModelValues = 106;  // ids 57..162
constexpr int32_t kPluckedModels = 2;

// A model's data by id - 57; a value that is no number is the voices' own (the front-end fills it
// in when it builds, so a model choice always sends every id).
struct PluckedModelRecord {
    const char* name;
    float values[kPluckedModelValues];
};
const PluckedModelRecord& PluckedModel(int32_t index);
// The order in which a model's ids reach the engine.
int32_t PluckedModelSendOrder(int32_t position);

class PluckedKeyboardPlugin : public InstrumentFrontEnd {
public:
    PluckedKeyboardPlugin();
    ~PluckedKeyboardPlugin() override;

    void MidiEvent(const PluginMidiEvent& event) override;
    void Process(int fade_out) override;
    int BuildParametersAndKernel() override;
    bool Reset(int32_t ignored) override;
    bool SupportsChannelLayout(int32_t inputs, int32_t outputs) const override;
    PluckedKeyboardEngine* Engine() const { return engine_; }
    // Model m's value of model data id 57..162, as a model choice sends it.
    float ModelValue(int32_t model, int32_t id) const;

protected:
    void PushOne(int32_t index) override;

private:
    PluckedKeyboardEngine* engine_ = nullptr;
    float models_[kPluckedModels][kPluckedModelValues] = {};
};

BuiltinPlugin* CreatePluckedKeyboardPlugin();

} // namespace mizar::plugins::instruments
