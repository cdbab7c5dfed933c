#pragma once
// Strip parameters 130..480 as control surfaces use them: a parameter's name, value, range and
// value text, and its set, with choices (inputs, outputs, destinations, plug-ins) remembered as one
// pending choice that a confirm number applies. GUI thread.
#include <cstdint>
#include <string>

namespace mizar::audio::config {

constexpr int32_t kStripNoValue = int32_t(0x80000000u);
// `what` bits of AudioStripParamInfo.
constexpr int kStripRange = 3, kStripName = 16, kStripText = 32, kStripShort = 0x200, kStripValue = 0x2000;

struct AudioStripInfo {
    int32_t value = kStripNoValue;
    int32_t minimum = 0, maximum = 0;
    std::string name, text;
    bool has_range = false, available = false;
};

// The choice lists of the strip Parts; without them those parameters are not available.
enum AudioStripChoice { kChoiceInput, kChoiceOutput, kChoiceEqType, kChoiceDestination, kChoicePlugin };
struct AudioStripServices {
    bool (*choice_range)(AudioStripChoice, const uint8_t* header, const uint8_t* channel, int slot, int32_t* minimum,
                         int32_t* maximum) = nullptr;
    void (*pending_dropped)(int number) = nullptr; // the surface that owned the choice hears of it
    int32_t (*current_object)() = nullptr;         // the song's current object number
    uint32_t (*tick)() = nullptr;                  // 16 ms ticks for the peak memories
    void (*plugin_window)(int32_t object, int slot, bool show) = nullptr;
    void (*surround_window)(int32_t object, bool open) = nullptr;
    void (*redraw)() = nullptr;
};
AudioStripServices& AudioStripServicesOf();

struct AudioStripPending {
    bool set = false;
    int family = -1, type = 0, index = 0;
    int32_t object = -1;
    int number = 0;
    int32_t value = 0;
    uint32_t flags = 0;
};
AudioStripPending& AudioStripPendingChoice();
void AudioStripPendingDrop();

// Answers whether the number exists for the object (the info is filled as far as asked).
bool AudioStripParamInfo(int what, int32_t object, AudioStripInfo* info, int number);
// 1 when the value was taken or a choice remembered, 0 when refused.
int AudioStripParamSet(int32_t object, int32_t value, int number);

} // namespace mizar::audio::config
