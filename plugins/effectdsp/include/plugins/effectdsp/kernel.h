#pragma once
// What every effect kernel shares: the layout check and its codes, clamping of set values with the
// clamp code, the time-constant formula and the five ways a kernel's Process splits its buffer
// records into channel and stereo calls.
//
// Configure, set operations and Reset run between blocks (the plug-in frame keeps them apart from
// processing); Process and the block operations run on the audio thread, are noexcept and never
// allocate.
#include "graphics/global_block.h"
#include "plugins/framework/dsp_algorithm.h"

#include <cstdint>

namespace mizar::plugins {

constexpr int32_t kKernelInputsRefused = -1001;  // input count neither 1 nor 2
constexpr int32_t kKernelOutputsRefused = -1002; // output count differs from the input count
// Configure could not obtain a delay line: the kernel is left unconfigured.
constexpr int32_t kKernelNoMemory = -1;
constexpr int32_t kKernelClamped = 1005; // a set value lay outside its range
constexpr int32_t kKernelEndlessTail = 0x7fffffff;
// Added to the signal entering each recursion so silence never decays into denormal numbers.
constexpr float kDenormalGuard = 1.0e-10f;
constexpr float kMinKernelRate = 11000.0f;
constexpr float kMaxKernelRate = 200000.0f;
// Corners are kept below the Nyquist frequency, where the bilinear forms lose stability.
constexpr float kCornerLimit = 0.45f;

// 0 for 1 or 2 inputs with as many outputs, else the refusal code.
int32_t KernelCheckLayout(int32_t inputs, int32_t outputs) noexcept;

// Clamps one set value; a value that is not a number becomes the lower bound. Remembers the code
// of the last value it had to change, which is what a set operation answers.
class KernelClamp {
public:
    float operator()(float value, float lo, float hi, int32_t code = kKernelClamped) noexcept;
    // Only checks: reports an out-of-range value but hands it back unchanged.
    float Check(float value, float lo, float hi, int32_t code = kKernelClamped) noexcept;
    int32_t code() const noexcept { return code_; }

private:
    int32_t code_ = 0;
};

// The one-pole step that covers 90 % of its way in `ms` milliseconds; 1 for 0 ms.
float GlideCoefficient(float ms, float sample_rate) noexcept;
// A corner frequency limited to 0.45 of the sample rate (and to 0 from below).
float LimitCorner(float hz, float sample_rate) noexcept;
// Float to int32 by truncation without undefined behaviour: out-of-range values saturate and a
// value that is not a number gives 0.
int32_t TruncToInt(double value) noexcept;

// A sample rate given to Configure, brought into the set range (a rate of 0 would size no line at
// all while the set operation later asks for delays in it).
float KernelConfigureRate(float sample_rate) noexcept;
// The smallest power of two not below trunc(seconds x rate), for look-ahead lines; at least 1.
int32_t KernelLineLength(double seconds, float sample_rate) noexcept;
// A look-ahead line block of `bytes`; false (the block empty) when the memory is refused.
bool KernelAllocLineBlock(graphics::GlobalBlock& block, int64_t bytes) noexcept;
// Tests: refuse line blocks larger than `bytes` (negative: no limit).
void KernelLineLimitForTesting(int64_t bytes) noexcept;

enum class KernelForm {
    EachChannel,   // ProcessChannel per channel
    StereoAware,   // ProcessStereoBuffers with two inputs, else per channel
    StereoOnly,    // always ProcessStereoBuffers (the kernel handles mono itself)
    Stateless,     // per channel, configured or not
    SideChainAware // as StereoAware, or their keyed forms while the side-chain word is set
};

// The body of a kernel's Process: 0 when the kernel is not configured (Stateless excepted),
// otherwise the first input record's frame count, after running the kernel's block operations
// unless that count is 0 or less.
int32_t KernelRunProcess(AudioProcessor& kernel, bool configured, KernelForm form,
                         const ChannelBufferRecord* inputs, ChannelBufferRecord* outputs) noexcept;

} // namespace mizar::plugins
