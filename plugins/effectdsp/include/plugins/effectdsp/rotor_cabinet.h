#pragma once
// The rotor cabinet: one input heard through a cabinet with a rotating horn (upper band) and a
// rotating drum (lower band), each turned by a motor gliding between slow, fast and standstill.
// Moving write positions in delay lines give the Doppler shift and the beam's amplitude change;
// two fixed microphone taps pick the sound up as a stereo pair. RotorCabinet is the graph (the
// organ engine builds one of its own); RotorCabinetKernel runs one as an effect.
#include "plugins/effectdsp/kernel.h"
#include "plugins/framework/filter_blocks.h"
#include "plugins/framework/rotary_blocks.h"

#include <cstdint>
#include <memory>

namespace mizar::plugins {

class RotorCabinet : public DspObject {
public:
    // Allocation failure throws the system error.
    explicit RotorCabinet(const DspAlgorithm* engine);
    ~RotorCabinet() override = default;

    // Index 0 only; null is the shared zero buffer.
    const float* SetInput(int32_t index, const float* buffer) override;
    // 0 left, 1 right; null is the shared scratch buffer.
    float* SetOutput(int32_t index, float* buffer) override;
    void Prepare() override { RotorCabinetPrepare(); }
    void Reset() noexcept override { RotorCabinetReset(); }
    // Adds into the outputs, which must start silent and differ from the input.
    void Process() noexcept override { RotorCabinetProcess(); }
    void RotorCabinetPrepare();
    // Each block's own pass one after another: what RotorCabinetProcess gives.
    void RotorCabinetProcessBlockByBlock() noexcept;
    void RotorCabinetReset() noexcept;
    void RotorCabinetProcess() noexcept;

    void RotorCabinetSetSpeedMode(float mode) noexcept;
    void RotorCabinetSetMotorControl(int32_t control) noexcept;
    void RotorCabinetSetCabinetType(int32_t type) noexcept;
    void RotorCabinetSetHornDeflector(int32_t deflector) noexcept;
    void RotorCabinetSetMicDistance(float distance) noexcept;
    void RotorCabinetSetMicAngle(float degrees) noexcept;
    void RotorCabinetSetHornFastSpeed(float hz) noexcept { hornMotor->RotorMotorSetFastRate(hz); }
    void RotorCabinetSetHornSlowSpeed(float hz) noexcept { hornMotor->RotorMotorSetSlowRate(hz); }
    void RotorCabinetSetDrumFastSpeed(float hz) noexcept { drumMotor->RotorMotorSetFastRate(hz); }
    void RotorCabinetSetDrumSlowSpeed(float hz) noexcept { drumMotor->RotorMotorSetSlowRate(hz); }
    void RotorCabinetSetMotorTimeScale(float scale) noexcept;

    void RotorCabinetSetCrossover(float hz, float ratio) noexcept;
    void RotorCabinetSetBandBalance(float share, float sign) noexcept;
    void RotorCabinetSetHornRadius(float metres) noexcept;
    void RotorCabinetSetDrumRadius(float metres) noexcept;
    void RotorCabinetSetHornCentre(float fraction) noexcept {
        hornLine1->MovingSourceWaveguideSetCenter(fraction);
    }
    void RotorCabinetSetDrumCentre(float fraction) noexcept {
        drumLine1->MovingSourceWaveguideSetCenter(fraction);
    }
    void RotorCabinetSetHornTap(int32_t index, float fraction) noexcept;
    void RotorCabinetSetDrumTap(int32_t index, float fraction) noexcept;
    // An end filter of one line: line 0..3 (horn 1, horn 2, drum 1, drum 2), end 0, 1 or 2 (both).
    void RotorCabinetSetLineEnd(int32_t line, int32_t end, float hz, float gain) noexcept;
    void RotorCabinetSetHornModulation(float depth) noexcept;
    void RotorCabinetSetHornAngle(float degrees) noexcept;
    void RotorCabinetSetDrumModulation(float depth) noexcept;
    void RotorCabinetSetDrumAngle(float degrees) noexcept;
    void RotorCabinetSetHornMix(float x) noexcept;
    void RotorCabinetSetDrumMix(float y) noexcept;
    void RotorCabinetSetPresenceFrequency(float hz) noexcept;
    void RotorCabinetSetPresenceResonance(float resonance) noexcept;
    void RotorCabinetSetPathAngle(int32_t index, float degrees) noexcept;
    void RotorCabinetSetPathBeam(int32_t index, float value) noexcept;
    void RotorCabinetSetPathBeamSquare(int32_t index, float blend) noexcept;
    void RotorCabinetSetPathGain(int32_t index, float gain) noexcept;

    std::unique_ptr<MovingSourceWaveguide> hornLine1, hornLine2, drumLine1, drumLine2;
    std::unique_ptr<RotorMotor> hornMotor, drumMotor;
    std::unique_ptr<BiquadSection> hornHighPass, hornBandPass, leftLowPass, rightLowPass;
    std::unique_ptr<StateVariableFilter> presence;
    std::unique_ptr<MovingSourceDelay> leftPath, rightPath;
    // S0..S6, each of the engine's largest block length: S0..S3 the motors' positions, S4 the horn
    // band, S6 the band through the presence filter.
    static constexpr int32_t kRotorSignals = 7;
    std::unique_ptr<float[]> signals;
    const float* input;
    float* leftOutput;
    float* rightOutput;
    float presenceFrequency = 6000.0f, presenceResonance = 0.7f, presenceGain = 10.0f;
    float leftLevel = 1.0f, rightLevel = 1.0f, micDistance = 1.0f;
    int32_t motorControl = 0;
    int32_t speedMode = 1;

    float* Signal(int32_t i) noexcept { return signals.get() + std::ptrdiff_t(i) * blockFrames_; }

private:
    MovingSourceWaveguide* Line(int32_t i) noexcept;
    int32_t blockFrames_ = 0;
};

class RotorCabinetKernel : public AudioProcessor, public DspAlgorithm {
public:
    // `max_frames` is kept within 1..8192; longer host blocks are taken in pieces.
    explicit RotorCabinetKernel(int32_t max_frames);
    ~RotorCabinetKernel() override = default;

    // Builds a new cabinet for the rate in place of any earlier one and prepares it; takes the
    // output count from the owner (2 without one). Allocation failure throws.
    void RotorCabinetKernelSetup(float sample_rate);
    void RotorCabinetKernelReset() noexcept;
    // Input 0 into outputs 0 and 1 (output 1 only in stereo); the outputs are written, not added
    // into, and may be the input. Before set-up nothing is processed (0).
    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;

    std::unique_ptr<RotorCabinet> cabinet;
    std::unique_ptr<float[]> work; // input, left and right pieces
};

} // namespace mizar::plugins

namespace mizar::plugins {
// The rotor front-end's eight values in its order: speed, cabinet type, horn deflector, motor
// control, fast rate (Hz), acceleration time scale, mic distance, mic angle (degrees).
void RotorCabinetApply(RotorCabinet& cabinet, const float* values) noexcept;
} // namespace mizar::plugins
