/*
 * Runs a five-band equaliser and a volume stage in series over blocks of audio. Configure sets the
 * channel counts, SetToneParameters turns a flat list or a record into kernel settings, and
 * ProcessorProcess runs six of the ten kernels. Four bands own two kernels each, and the flags in
 * alternative, set along with the parameters, pick the one that runs; the middle band has a single
 * kernel.
 */
#include "plugins/instrumentdsp/common/tone_section.h"

namespace mizar::plugins {
namespace {

constexpr float kShelfGlide = 1.0f;     // the first-order shelves glide to new values
constexpr float kPassGlideMs = 10.0f;   // the pass filters' corner glide
constexpr int32_t kWideBandGlide = 500; // the wide bands glide over 500 samples
constexpr int32_t kBandGlide = 1;

} // namespace

int32_t ToneSection::Configure(int32_t inputs, int32_t outputs) {
    int32_t sum = lowShelf.Configure(inputs, outputs);
    sum += highPass.Configure(inputs, outputs);
    sum += band1.Configure(inputs, outputs);
    sum += band1Wide.Configure(inputs, outputs);
    sum += band2.Configure(inputs, outputs);
    sum += band3.Configure(inputs, outputs);
    sum += band3Wide.Configure(inputs, outputs);
    sum += highShelf.Configure(inputs, outputs);
    sum += lowPass.Configure(inputs, outputs);
    sum += volume.VolumeKernelConfigure(inputs, outputs);
    inputChannels = inputs;
    outputChannels = outputs;
    return sum;
}

void ToneSection::Clear() noexcept {
    lowShelf.Reset();
    highPass.Reset();
    band1.Reset();
    band1Wide.Reset();
    band2.Reset();
    band3.Reset();
    band3Wide.Reset();
    highShelf.Reset();
    lowPass.Reset();
    volume.VolumeKernelReset();
}

// Unpacks 26 floats: gains at 0 to 4, frequencies at 5 to 9, the high-pass order at 10, widths at
// 11 to 13, the low-pass order at 14, enables at 15 to 19, forms at 20 to 23, then volume and
// sample rate. ElectricPianoEngine::EqRule writes this same layout, so both must change together.
int32_t ToneSection::SetToneParameters(const float* v) noexcept {
    ToneParameters p;
    for (int i = 0; i < 5; ++i) {
        p.gain[i] = v[i];
        p.frequency[i] = v[5 + i];
        p.enable[i] = v[15 + i];
    }
    p.highPassOrder = v[10];
    p.width[0] = v[11];
    p.width[1] = v[12];
    p.width[2] = v[13];
    p.lowPassOrder = v[14];
    for (int i = 0; i < 4; ++i)
        p.form[i] = v[20 + i];
    p.volume = v[24];
    p.sampleRate = v[25];
    return SetToneParameters(p);
}

int32_t ToneSection::SetToneParameters(const ToneParameters& p) noexcept {
    // The four forms belong to bands 0, 1, 3 and 4; band 2 has no second kernel, so form 2 selects
    // for band 3 and form 3 for band 4.
    for (int i = 0; i < 4; ++i)
        alternative[i] = p.form[i] != 0.0f;
    float g[5];
    for (int i = 0; i < 5; ++i)
        g[i] = p.enable[i] == 0.0f ? 0.0f : p.gain[i];
    // The pass kernels copy their input while their own flag is set: a pass filter stands in its
    // chain only while its stage is enabled, as a shelf with gain 0 stands there flat.
    highPass.ProcessorSetEnabled(!(p.enable[0] == 1.0f));
    lowPass.ProcessorSetEnabled(!(p.enable[4] == 1.0f));
    // Both kernels of a band are set whichever one is in use, so a change of form finds the other
    // already tuned.
    const float rate = p.sampleRate;
    lowShelf.SetParams(p.frequency[0], g[0], kShelfGlide, rate);
    highPass.SetParams(p.frequency[0], p.highPassOrder, kPassGlideMs, rate);
    band1.SetBand(p.frequency[1], g[1], p.width[0], rate, kBandGlide);
    band1Wide.SetParams(p.frequency[1], g[1], p.width[0], kWideBandGlide, rate);
    band2.SetBand(p.frequency[2], g[2], p.width[1], rate, kBandGlide);
    band3.SetBand(p.frequency[3], g[3], p.width[2], rate, kBandGlide);
    band3Wide.SetParams(p.frequency[3], g[3], p.width[2], kWideBandGlide, rate);
    highShelf.SetParams(p.frequency[4], g[4], kShelfGlide, rate);
    lowPass.SetParams(p.frequency[4], p.lowPassOrder, kPassGlideMs, rate);
    volume.VolumeKernelSetParams(p.volume, 0);
    return 0;
}

int32_t ToneSection::ProcessorProcess(const ChannelBufferRecord* inputs,
                                      ChannelBufferRecord* outputs) noexcept {
    if (!inputs || !outputs) return 0;
    const int32_t at = blockPosition;
    // band2 goes first because it carries the signal from inputs to outputs; the later stages work
    // in place on outputs and would miss the input without it.
    KernelProcessBlockAt(band2, inputs, outputs, at);
    auto stage = [&](AudioProcessor& normal, AudioProcessor& alt, uint8_t use_alt) {
        KernelProcessBlockAt(use_alt ? alt : normal, outputs, outputs, at);
    };
    stage(lowShelf, highPass, alternative[0]);
    stage(band1, band1Wide, alternative[1]);
    stage(band3, band3Wide, alternative[2]);
    stage(highShelf, lowPass, alternative[3]);
    KernelProcessBlockAt(volume, outputs, outputs, at);
    return 0;
}

} // namespace mizar::plugins
