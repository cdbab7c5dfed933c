#pragma once
// The multiband compressor: two to four bands split off from the top by first-order crossovers,
// each through its own downward expander and compressor (a 1024-entry gain table per band) with
// make-up gain, summed again. The detectors listen to the side chain when there is one, the audio
// can be delayed against them, and peak and gain-reduction meters are kept for the panel.
//
// There are two forms of one algorithm: the reference form works band by band over whole blocks;
// the four-lane form (SSE2, on code paths 0 to 3, packed buffers only) runs all four bands of a
// sample at once and differs where noted at each routine.
//
// Configure, SetParams and Reset run between blocks; processing on the audio thread; the meter
// getters on the GUI thread (single relaxed words, a read may miss the extreme of the block that
// ends at the same moment).
#include "plugins/effectdsp/kernel.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace mizar::plugins {

constexpr int32_t kMultibandBands = 4;
constexpr int32_t kMultibandTableSize = 1024;
// The longest piece the four-lane form takes at a time.
constexpr int32_t kMultibandVectorChunk = 2048;

struct MultibandBandState {
    float audioLow[2] = {0.0f, 0.0f};
    float detectorLow[2] = {0.0f, 0.0f};
    float power = 0.0f;
    float gain = 0.0f;
    int32_t spare = 0; // band 1 (index 0) keeps the delay write position here
};

// One band's values as the front-end passes them.
struct MultibandBandParams {
    float crossover = 1000;    // Hz, the band's lower edge (the last band always uses 20 Hz)
    float detectorAttack = 10; // ms
    float spare = 0;           // not read
    float reduction = -20;     // dB, the expander's floor under the make-up gain
    float expanderThreshold = -60;
    float expanderRatio = 1;
    float compressorThreshold = -20;
    float compressorRatio = 1;
    float makeUp = 0;    // dB
    float attack = 10;   // ms
    float release = 100; // ms
    float band = 1;      // on only at exactly 1
};

// dB of a meter level through the shared 200-entry table: -100 for 0, negative and not-a-number
// levels, the table's end for infinity.
float MeterLevelToDb(float level) noexcept;
// The shared table: 0, then 20 log10(0.05 i). Built once, never freed.
const float* MeterDbTable() noexcept;

class MultibandCompressorKernel : public AudioProcessor {
public:
    MultibandCompressorKernel();
    ~MultibandCompressorKernel() override = default;

    // 0 or a layout refusal (nothing changed). Frees and rebuilds every buffer for blocks of
    // `max_frames` (longer blocks are processed in pieces); the rate is brought into the set range.
    // Allocation failure throws.
    int32_t MultibandCompressorKernelConfigure(int32_t inputs, int32_t outputs, int32_t max_frames,
                                               float sample_rate);
    int32_t MultibandCompressorKernelReset() noexcept;
    // Band count (2..4, truncated), look-ahead ms (0..20), output gain dB (-20..20), the records of
    // the first band-count bands, sample rate. 0, or 1005.
    virtual int32_t MultibandCompressorKernelSetParams(float band_count, float look_ahead,
                                                       float output_gain_db,
                                                       const MultibandBandParams bands[kMultibandBands],
                                                       float sample_rate);
    // GUI thread: the published value in dB, then the running value restarts.
    float MultibandCompressorKernelBandGainDb(int32_t band) noexcept;
    float MultibandCompressorKernelBandPeakDb(int32_t band) noexcept;
    float MultibandCompressorKernelOutputPeakDb() noexcept;

    int32_t ProcessorProcess(const ChannelBufferRecord* inputs,
                             ChannelBufferRecord* outputs) noexcept override;
    // The reference form; a block longer than the configured maximum is left alone.
    void ProcessChannel(const float* in, int32_t in_stride, float* out, int32_t out_stride, int32_t frames,
                        int32_t spare, int32_t channel) noexcept override;
    void ProcessStereoBuffers(const float* l, int32_t ls, const float* r, int32_t rs, float* lo, int32_t los,
                              float* ro, int32_t ros, int32_t frames, int32_t spare) noexcept override;
    void ProcessChannelWithSideChain(const float* in, int32_t in_stride, float* out, int32_t out_stride,
                                     const float* key, int32_t key_stride, int32_t frames, int32_t spare,
                                     int32_t channel) noexcept override;
    void ProcessStereoBuffersWithSideChain(const float* l, int32_t ls, const float* r, int32_t rs, float* lo,
                                           int32_t los, float* ro, int32_t ros, const float* kl, int32_t kls,
                                           const float* kr, int32_t krs, int32_t frames,
                                           int32_t spare) noexcept override;
    // The four-lane form on packed buffers; a null key listens to the input.
    void MultibandCompressorKernelVectorMono(const float* in, float* out, const float* key,
                                             int32_t frames) noexcept;
    void MultibandCompressorKernelVectorStereo(const float* l, const float* r, float* lo, float* ro,
                                               const float* kl, const float* kr, int32_t frames) noexcept;

    // The table gain of a band at a detector level, as the reference form looks it up.
    float TableGain(int32_t band, float level) const noexcept;

    std::unique_ptr<MultibandBandState[]> states;
    std::unique_ptr<float[]> audio[2], detector[2], sum[2], line[2];
    int32_t maxFrames = 0;
    int32_t delayLength = 0;
    int32_t bandCount = 2;
    int32_t delay = 0;
    float outputGain = 1.0f;
    float attackCoefficient[kMultibandBands];
    float releaseCoefficient[kMultibandBands];
    float detectorAttackCoefficient[kMultibandBands];
    float detectorFallCoefficient[kMultibandBands];
    float tables[kMultibandBands][kMultibandTableSize];
    float crossoverGain[kMultibandBands];
    float crossoverFeedback[kMultibandBands];
    uint8_t bandOn[kMultibandBands];
    std::atomic<float> bandPeak[kMultibandBands], bandPeakShown[kMultibandBands];
    std::atomic<float> minimumGain[kMultibandBands], minimumGainShown[kMultibandBands];
    std::atomic<float> outputPeak{0.0f}, outputPeakShown{0.0f};

private:
    void ResetMeters() noexcept;
    void Reference(const float* const in[2], const int32_t is[2], float* const out[2], const int32_t os[2],
                   const float* const key[2], const int32_t ks[2], int32_t channels, int32_t frames) noexcept;
    void Vector(const float* l, const float* r, float* lo, float* ro, const float* kl, const float* kr,
                int32_t channels, int32_t frames) noexcept;
    int32_t wantedDelay_ = 0;
};

} // namespace mizar::plugins
