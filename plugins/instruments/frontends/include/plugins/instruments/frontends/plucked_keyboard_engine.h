#pragma once
// The clavinet-type instrument's engine: the instrument engine over its 24-voice sound engine,
// one octave below the keys, with the dispatch of parameter ids 2 to 162 onto the sound engine's
// setters and the engine's own allocation, tuning and bend fields, the pickup switches kept in
// step with "Pickup Mode", the colour-switch bits, and the sound engine's tail published at the
// end of each block.
//
// Prepare allocates; set-parameter runs from the front-end's flush on the audio thread.
#include "plugins/framework/instrument_engine.h"
#include "plugins/instrumentdsp/clavinet/plucked_keyboard_sound_engine.h"

#include <memory>

namespace mizar::plugins::instruments {

// u (k u^2 + 1 - k), u = x + 1: 0 at -1, 1 at 0, 2 (3k + 1) at +1.
float PluckedScaleCurve(float x, float k) noexcept;
constexpr float kPluckedCurveSoft = 0.3333f;
constexpr float kPluckedCurveHard = 1.0f;

enum PluckedKeyboardParameter : int32_t {
    kPluckedVoicesParameter = 2,
    kPluckedModelParameter = 11,
    kPluckedPickupMode = 29,
    kPluckedPickupAb = 30,
    kPluckedPickupCd = 31,
};

class PluckedKeyboardEngine : public InstrumentEngine {
public:
    PluckedKeyboardEngine(int32_t max_block_frames = 512, int32_t max_voices = kPluckedVoices);
    ~PluckedKeyboardEngine() override;

    int32_t EnginePrepare(int32_t inputs, int32_t outputs, float sample_rate) override;
    void EngineSetParameter(int32_t id, float value) noexcept override;
    void EngineEndBlock(ChannelBufferRecord*) noexcept override;

    PluckedKeyboardSoundEngine* Sound() const noexcept { return sound_.get(); }
    int32_t ColorIndex() const noexcept { return colorBits[0] + colorBits[1] + colorBits[2] + colorBits[3]; }

    int32_t colorBits[4] = {}; // Brilliant x 8, Treble x 4, Medium x 2, Soft
    int32_t pickupBits = 0;
    int32_t tailLength = 0; // frames, the sound engine's tail at the last block end

private:
    void SetOwn(int32_t id, float value, int source) noexcept;
    std::unique_ptr<PluckedKeyboardSoundEngine> sound_;
};

} // namespace mizar::plugins::instruments
