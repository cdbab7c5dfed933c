#pragma once
// The recorder's effect processors as insert plug-ins: each plug-in holds one algorithm and its
// parameter values as the recorder's raw values; attached to an effect slot it sends what the
// user changes, unless the slot's processor is taken by its neighbour. GUI thread.
#include <cstdint>
#include <vector>

#include "audio/engine/plugin_interface.h"
#include "hardware/vs/vs_algorithms.h"

namespace mizar::hardware::vs {

struct VsRecorderDevice;

constexpr uint32_t kVsEffectBase = 0x040000, kVsRolandCode = 0x526C6E64; // 'Rlnd'
constexpr int kVsEffectValuesAt = 14;

class VsEffectPlugin : public audio::PluginInterface {
public:
    VsEffectPlugin(VsRecorderDevice* device, int32_t algorithm);
    ~VsEffectPlugin() override;

    int32_t PluginName(int16_t max_length, char* text) override;
    // 513 the identity code, 514 'Rlnd', 515 the parameter count plus 1.
    int32_t CanDo(int32_t selector) override;
    int32_t AcceptsChannels(int16_t inputs, int16_t outputs) override { return inputs == 1 && outputs == 1; }
    int32_t ParameterName(int16_t index, int16_t max_length, char* text) override;
    int32_t ParameterText(int16_t index, int32_t value, int16_t max_length, char* text) override;
    int32_t ParameterFlags(int16_t index) override;
    int32_t ParameterUnit(int16_t index, int16_t max_length, char* text) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;
    // The recorder processes the sound; nothing flows through the program.
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}

    const VsAlgorithm& info() const { return kVsAlgorithms[algorithm]; }
    // Takes an algorithm (in the table) and raw values; values past its parameter count are left.
    void Take(int32_t algorithm, const int16_t* raw, int count);
    // Sends the algorithm to the slot, then every value in one data set.
    void SendAll();

    int32_t algorithm;
    uint32_t base = kVsEffectBase;
    int32_t suspended = 0;
    bool send_pending = false;   // attached before the playlist was complete, with nothing to take
    VsRecorderDevice* device;    // null once the device is gone
    std::vector<int16_t> values; // raw values, one per parameter
};

// Once the playlist is complete: the attached plug-ins that had nothing to take send theirs.
void VsSendPendingEffects(VsRecorderDevice& d);

// Whether the algorithm may go into the effect slot: slots 1 and 3 refuse 0, 17, 27 and 28.
bool VsEffectAllowed(int slot, int32_t algorithm);
// The mixer's recorder plug-in check: plug-in `number` of the family's list is algorithm `number`;
// the connected model must have it and the bus as an effect slot.
bool VsRecorderTakesPlugin(int bus, int number);

} // namespace mizar::hardware::vs
