#pragma once
// What a built-in plug-in asks of its host. The audio engine's plug-in wrapper implements this and
// hands it to the plug-in with PluginSetHost; the framework never links the engine.
#include <cstdint>

namespace mizar::plugins {

// Kinds of parameter notices: 1 a value changed; 0, 2, 6 and 7 come from panel control gestures;
// 4 always goes through, even while the plug-in suppresses notices.
enum PluginNoticeKind : int32_t {
    kNoticeGestureA = 0,
    kNoticeValueChanged = 1,
    kNoticeGestureB = 2,
    kNoticeAlways = 4,
    kNoticeGestureC = 6,
    kNoticeGestureD = 7,
};

struct HostTimeInfo {
    int32_t tempo_milli_bpm = 120000; // beats per minute times 1000
    int32_t numerator = 4;
    int32_t denominator = 4;        // a power of two
    int32_t tick_position = 0;      // ticks of 192 per quarter from bar 1
    int32_t tick_sample_offset = 0; // samples into the block where that tick falls
    int32_t ticks_per_quarter = 192;
};

class PluginHostCallback {
public:
    virtual ~PluginHostCallback() = default;
    // A parameter notice. Called on the thread that changed the parameter (GUI or audio thread);
    // implementations must not block.
    virtual void ParameterNotice(int32_t parameter_index, int32_t kind) = 0;
    // Tempo, signature and position of a block; never fails (4/4, 120 bpm, 0 without a song).
    virtual HostTimeInfo HostGetTimeInfo(int32_t block_start, int32_t block_length) = 0;
};

} // namespace mizar::plugins
