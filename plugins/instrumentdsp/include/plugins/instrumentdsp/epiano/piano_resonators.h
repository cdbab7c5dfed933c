#pragma once
// The sounding parts of one electric-piano key: DampedResonator (a two-state resonator that rings
// at its frequency and stops itself once its ring time has passed without input), TineResonator
// (a resonator whose pitch changes wait for the next extreme of its waveform, so a bend never
// clicks) and PickupNonlinearity (the bell-shaped response of a magnetic pickup to the tine).
//
// Configuration and pitch changes run between pieces on the audio thread; Reset and Process run
// there too, never allocate and never lock.
#include "plugins/framework/dsp_object.h"

#include <cstdint>

namespace mizar::plugins {

class DampedResonator : public DspObject {
public:
    explicit DampedResonator(const DspAlgorithm* engine);

    // Port 0 only. In the release form the resonator adds its clamp envelope into this buffer, so
    // readers after it see the damped input.
    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    void Reset() noexcept override;
    void Process() noexcept override;

    // f in Hz (held to 1..20000), output gain g (scaled for 44.1 kHz), release clamp bound, ring
    // time in seconds after the last non-zero input; the fifth value is not used.
    virtual void ConfigureResonator(float f, float g, float bound, float seconds, float unused) noexcept;
    // k is the per-sample factor (the squared pole radius); linear 1 is the linear form, anything
    // else the release form with the clamp. Both restart the ring countdown.
    void SetDamping(float k, uint8_t linear_form) noexcept;
    void Strike(float k) noexcept { SetDamping(k, 1); }
    void Stop() noexcept { countdown = -1; }
    bool Running() const noexcept { return countdown >= 0 && gain != 0.0f; }

    float c = 0.0f;
    float damping = 0.0f;
    float a = 0.0f, b = 0.0f;
    float clampEnvelope = 0.0f;
    float gain = 0.0f;
    float linear = 0.0f;
    float clampSmoothing = 0.0f;
    float clampFloor = 0.0f;
    int32_t ringLength = 0;
    int32_t countdown = 0;
    float* input;
    float* output;

protected:
    // One sample of the recursion with damping k; answers the output before the gain.
    float Step(float x, float k) noexcept {
        const float u = (x + a) * k;
        const float t = (u + b) * c;
        const float y = t + u;
        a = t - b;
        b = y;
        return y;
    }
    // The release form's clamp on output o, fed back into input sample i.
    void Clamp(float o, int32_t i) noexcept;
    bool inputWritable_ = false;
};

class TineResonator : public DampedResonator {
public:
    explicit TineResonator(const DspAlgorithm* engine);

    void Reset() noexcept override;
    void Process() noexcept override;
    void ConfigureResonator(float f, float g, float bound, float seconds, float unused) noexcept override;
    // The ratio applies at once to a stopped tine; a sounding one switches at its next extreme.
    // The bent frequency is held at 10 kHz.
    void SetPitchRatio(float r) noexcept;

    float baseFrequency = 0.0f;
    float pitchRatio = 1.0f;
    float rateInv = 0.0f;
    float switchDamping = 0.0f;
    float newTangent = 1.0f;
    float currentTangent = 1.0f; // the half-angle tangent of the c in use
    float newC = 0.0f;
    float tracker = 0.0f;
    float direction = 0.0f;
    bool switchPending = false;

private:
    // c and the half-angle tangent of frequency f.
    void Tune(float f, float& cos_out, float& tangent_out) const noexcept;
};

class PickupNonlinearity : public DspObject {
public:
    explicit PickupNonlinearity(const DspAlgorithm* engine);

    // Ports 0 and 1 are summed into the tine displacement, 2 and 3 are the partials it modulates.
    const float* SetInput(int32_t index, const float* buffer) override;
    float* SetOutput(int32_t index, float* buffer) override;
    void Process() noexcept override;

    void SetPickupOffset(float d) noexcept;

    float offset = 0.0f;
    float c0 = -1.0f;
    const float* inputs[4];
    float* output;
};

} // namespace mizar::plugins
