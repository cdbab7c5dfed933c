#include "plugins/effectdsp/fuzz_wah.h"

#include "graphics/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace mizar::plugins {

#define FW_ALL(v)                                                                                            \
    { v, v, v, v, v, v, v, v, v }
const FuzzWahPreset FuzzWahPresetTable[6] = {
    {0,
     20.0f,
     1,
     4,
     {{0.6f, 0.7f, 0.8f, 1, 1.4f, 1.8f, 2, 2.1f, 2.2f},
      {0.46f, 0.49f, 0.51f, 0.54f, 0.6f, 0.65f, 0.67f, 0.7f, 0.72f},
      {0.98f, 0.97f, 0.95f, 0.925f, 0.89f, 0.865f, 0.855f, 0.82f, 0.8f}},
     0,
     0,
     {{1, 1, 1, 1, 1, 1, 0.67f, 0.65f, 0.63f}, FW_ALL(0.7f)}},
    {1,
     180.0f,
     1,
     2,
     {FW_ALL(1.0f),
      {0.15f, 0.2f, 0.3f, 0.555f, 0.62f, 0.675f, 0.695f, 0.72f, 0.74f},
      {0.2f, 0.2f, 0.33f, 0.915f, 0.935f, 0.95f, 0.95f, 0.96f, 0.97f}},
     1,
     0,
     {{0.56f, 0.58f, 0.6f, 0.64f, 0.65f, 0.69f, 0.7f, 0.71f, 0.72f},
      {0.2f, 0.2f, 0.2f, 0.3f, 0.5f, 0.6f, 0.7f, 0.7f, 0.72f}}},
    {1,
     260.0f,
     1,
     2,
     {FW_ALL(1.0f),
      {0.28f, 0.33f, 0.395f, 0.5f, 0.61f, 0.68f, 0.72f, 0.75f, 0.77f},
      {0.3f, 0.4f, 0.6f, 0.94f, 0.94f, 0.94f, 0.94f, 0.94f, 0.94f}},
     1,
     0,
     {{0.59f, 0.6f, 0.61f, 0.62f, 0.625f, 0.655f, 0.68f, 0.71f, 0.73f},
      {0.23f, 0.25f, 0.25f, 0.25f, 0.5f, 0.6f, 0.65f, 0.7f, 0.75f}}},
    {0,
     20.0f,
     1,
     0,
     {FW_ALL(1.0f),
      {0.1f, 0.2f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1, 1},
      {0.98f, 0.97f, 0.95f, 0.93f, 0.92f, 0.91f, 0.9f, 0.9f, 0.89f}},
     0,
     0,
     {{1, 1, 1, 1, 1, 1, 0.67f, 0.67f, 0.67f}, FW_ALL(0.7f)}},
    {0,
     20.0f,
     1,
     1,
     {FW_ALL(1.0f),
      {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f},
      {0.94f, 0.94f, 0.94f, 0.94f, 0.95f, 0.96f, 0.97f, 0.98f, 0.99f}},
     0,
     0,
     {{1, 1, 1, 1, 1, 1, 0.67f, 0.67f, 0.67f}, FW_ALL(0.7f)}},
    {0,
     20.0f,
     1,
     2,
     {FW_ALL(1.0f),
      {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f},
      {0.99f, 0.98f, 0.97f, 0.97f, 0.97f, 0.97f, 0.97f, 0.97f, 0.97f}},
     0,
     0,
     {{1, 1, 1, 1, 1, 1, 0.67f, 0.67f, 0.67f}, FW_ALL(0.7f)}},
};
#undef FW_ALL

namespace {

void SetActive(DspObject& b, bool on) {
    DspObjectSetActive(b, on ? 1 : 0);
}

} // namespace

FuzzWahUnit::FuzzWahUnit(const DspAlgorithm* e)
    : DspObject(e), input0(DspZeroBuffer()), input1(DspZeroBuffer()), output0(DspScratchBuffer()),
      output1(DspScratchBuffer()) {}

const float* FuzzWahUnit::SetInput(int32_t index, const float* buffer) {
    const float* b = buffer ? buffer : DspZeroBuffer();
    if (!filterA[0]) return b;
    switch (index) {
    case 0:
    case 1:
        (index == 0 ? input0 : input1) = b;
        filterA[index]->SetInput(0, b);
        autoWahFollower->SetInput(index, b);
        inputFollower->SetInput(index, b);
        break;
    case 2:
        autoWahFollower->SetInput(0, b);
        break;
    case 3:
        autoWahFollower->SetInput(1, b);
        break;
    default:
        break;
    }
    return b;
}

float* FuzzWahUnit::SetOutput(int32_t index, float* buffer) {
    float* b = buffer ? buffer : DspScratchBuffer();
    if (!filterA[0] || (index != 0 && index != 1)) return b;
    (index == 0 ? output0 : output1) = b;
    filterA[index]->SetOutput(0, b);
    filterB[index]->SetInput(0, b);
    filterB[index]->SetOutput(0, b);
    highPass[index]->SetInput(0, b);
    highPass[index]->SetOutput(0, b);
    for (ControlledAmplifier* g : {autoGain.get(), levelStage.get()}) {
        g->SetInput(index, b);
        g->SetOutput(index, b);
    }
    outputFollower->SetInput(index, b);
    if (index == 1) {
        const bool mono = b == DspScratchBuffer();
        channelCount = mono ? 1 : 2;
        if (mono) {
            // The channel-1 inputs read silence, so the followers and gain stages work on one channel.
            for (EnvelopeFollower* f : {autoWahFollower.get(), inputFollower.get(), outputFollower.get()})
                f->SetInput(1, nullptr);
            for (ControlledAmplifier* g : {autoGain.get(), levelStage.get()}) {
                g->SetInput(1, DspZeroBuffer());
                g->SetOutput(1, nullptr);
            }
        }
    }
    return b;
}

void FuzzWahUnit::FuzzWahUnitBuild() {
    const DspAlgorithm* e = engine;
    signalLength_ = std::max(1, e->maxFrames / std::max(1, e->controlBlock));
    try {
        signals.reset(new float[size_t(kSignals) * size_t(signalLength_)]());
        for (int32_t c = 0; c < 2; ++c) {
            filterA[c] = std::make_unique<MultimodeFilter>(e);
            filterB[c] = std::make_unique<MultimodeFilter>(e);
            highPass[c] = std::make_unique<BiquadSection>(e);
        }
        sweepSmoother = std::make_unique<Smoother>(e);
        levelSmoother = std::make_unique<Smoother>(e);
        autoWahFollower = std::make_unique<EnvelopeFollower>(e);
        inputFollower = std::make_unique<EnvelopeFollower>(e);
        outputFollower = std::make_unique<EnvelopeFollower>(e);
        autoGain = std::make_unique<ControlledAmplifier>(e);
        levelStage = std::make_unique<ControlledAmplifier>(e);
        presetMap = std::make_unique<BreakpointTable>(e, 5, 9);
        autoWahAdder = std::make_unique<CurveMapper>(e);
        depthSmoother = std::make_unique<Smoother>(e);
    } catch (const std::bad_alloc&) {
        graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    }
    struct {
        Smoother* s;
        int32_t out;
    } smoothers[] = {{levelSmoother.get(), 10}, {sweepSmoother.get(), 5}, {depthSmoother.get(), 7}};
    for (auto& s : smoothers) {
        s.s->SmootherSetExponential(1);
        s.s->SmootherSetTime(20.0f);
        s.s->SetOutput(0, Signal(s.out));
    }
    autoWahAdder->SetInput(0, Signal(6));
    autoWahAdder->SetControlInput(0, Signal(7));
    autoWahAdder->SetOutput(0, Signal(5));
    autoWahAdder->CurveMapperSetCombineMode(3);
    autoWahAdder->CurveMapperSetStart(0.0f);
    autoWahAdder->CurveMapperSetEnd(1.0f);
    presetMap->BreakpointTableSetGrid(-0.5f, 0.25f);
    presetMap->SetInput(0, Signal(5));
    for (int32_t r = 0; r < 5; ++r)
        presetMap->SetOutput(r, Signal(r));
    try {
        for (int32_t c = 0; c < 2; ++c) {
            MultimodeFilter& a = *filterA[c];
            a.SetControlInput(0, Signal(1));
            a.SetControlInput(1, Signal(2));
            a.SetControlInput(2, Signal(0));
            a.MultimodeFilterSetMode(4);
            a.stabilitySlope = 0.207f;
            a.stabilityScale = 0.7f;
            a.MultimodeFilterSetResonance(0.0f);
            a.MultimodeFilterSetGain(0.0f);
            a.MultimodeFilterSetResonanceAsQ(0);
            a.Prepare();
            MultimodeFilter& b = *filterB[c];
            b.SetControlInput(0, Signal(3));
            b.SetControlInput(1, Signal(4));
            b.MultimodeFilterSetMode(0);
            b.stabilitySlope = 0.207f;
            b.stabilityScale = 0.7f;
            b.MultimodeFilterSetResonance(0.7f);
            b.MultimodeFilterSetResonanceAsQ(1);
            b.Prepare();
            highPass[c]->BiquadSectionSetType(10);
            highPass[c]->BiquadSectionSetFrequency(20.0f);
            highPass[c]->Prepare();
        }
        for (EnvelopeFollower* f : {autoWahFollower.get(), inputFollower.get(), outputFollower.get()})
            f->Prepare();
    } catch (const std::bad_alloc&) {
        graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    }
    for (EnvelopeFollower* f : {inputFollower.get(), outputFollower.get()}) {
        f->EnvelopeFollowerSetAttack(100.0f);
        f->EnvelopeFollowerSetRelease(200.0f);
    }
    autoWahFollower->SetOutput(0, Signal(6));
    inputFollower->SetOutput(0, Signal(8));
    outputFollower->SetOutput(0, Signal(9));
    autoGain->SetControlInput(0, Signal(8));
    autoGain->SetControlInput(1, Signal(9));
    levelStage->SetControlInput(0, Signal(10));
    SetInput(0, input0);
    SetInput(1, input1);
    SetOutput(0, output0);
    SetOutput(1, output1);
    mode = 0;
    FuzzWahSelectMode(-1);
}

void FuzzWahUnit::FuzzWahUnitReset() noexcept {
    if (!filterA[0]) return;
    for (int32_t c = 0; c < 2; ++c) {
        filterA[c]->Reset();
        filterB[c]->Reset();
        highPass[c]->Reset();
    }
    for (Smoother* s : {sweepSmoother.get(), levelSmoother.get(), depthSmoother.get()})
        s->Reset();
    for (EnvelopeFollower* f : {autoWahFollower.get(), inputFollower.get(), outputFollower.get()})
        f->Reset();
    autoGain->Reset();
    levelStage->Reset();
}

void FuzzWahUnit::FuzzWahSelectMode(int32_t m) noexcept {
    if (!filterA[0] || m == mode || m < -1 || m > 5) return;
    mode = m;
    if (m == -1) {
        for (int32_t c = 0; c < 2; ++c) {
            SetActive(*filterA[c], false);
            SetActive(*filterB[c], false);
            SetActive(*highPass[c], false);
        }
    } else {
        const FuzzWahPreset& p = FuzzWahPresetTable[m];
        for (int32_t c = 0; c < 2; ++c) {
            SetActive(*filterA[c], p.filterAOn != 0);
            SetActive(*filterB[c], p.filterBOn != 0);
            SetActive(*highPass[c], p.highPassOn != 0);
            highPass[c]->BiquadSectionSetFrequency(LimitCorner(p.highPassHz, engine->sampleRate));
            highPass[c]->Reset();
            filterA[c]->Reset();
            filterA[c]->MultimodeFilterSetMode(float(p.filterAMode));
            filterB[c]->Reset();
            filterB[c]->MultimodeFilterSetMode(float(p.filterBMode));
        }
        presetMap->BreakpointTableSetColumn(0, p.rows012[0]);
        presetMap->BreakpointTableSetColumn(1, p.rows012[1]);
        ApplyRelativeQ();
        presetMap->BreakpointTableSetColumn(3, p.rows34[0]);
        presetMap->BreakpointTableSetColumn(4, p.rows34[1]);
        FuzzWahUpdateSweep(!Enabled());
    }
    SetActive(*this, m != -1);
}

void FuzzWahUnit::FuzzWahUpdateSweep(bool immediate) noexcept {
    if (!sweepSmoother) return;
    if (immediate) {
        for (int32_t c = 0; c < 2; ++c) {
            highPass[c]->Reset();
            filterA[c]->Reset();
            filterB[c]->Reset();
        }
    }
    float target = rangeStart + rangeSpan * pedal;
    if (!std::isfinite(target)) target = 0.0f;
    sweepSmoother->SmootherSetTarget(target, immediate);
}

void FuzzWahUnit::FuzzWahSetPedal(float v) noexcept {
    pedal = std::isfinite(v) ? v : 0.0f;
    FuzzWahUpdateSweep(!Enabled());
}

void FuzzWahUnit::FuzzWahSetRangeStart(float v) noexcept {
    rangeStart = std::isfinite(v) ? v : 0.0f;
    FuzzWahUpdateSweep(!Enabled());
}

void FuzzWahUnit::FuzzWahSetRangeSpan(float v) noexcept {
    rangeSpan = std::isfinite(v) ? v : 0.0f;
    FuzzWahUpdateSweep(!Enabled());
}

void FuzzWahUnit::FuzzWahSetRelativeQ(float factor) noexcept {
    // A factor that is not a positive number would give powers of infinity or of nothing.
    if (!(factor > 0.0f) || !std::isfinite(factor)) factor = 1.0f;
    inverseRelativeQ = 1.0f / factor;
    ApplyRelativeQ();
}

void FuzzWahUnit::ApplyRelativeQ() noexcept {
    if (mode < 0 || !presetMap) return;
    const float* row = FuzzWahPresetTable[mode].rows012[2];
    if (inverseRelativeQ == 1.0f) {
        presetMap->BreakpointTableSetColumn(2, row);
        return;
    }
    for (int32_t i = 0; i < 9; ++i)
        presetMap->BreakpointTableSetValue(2, i, std::pow(row[i], inverseRelativeQ));
}

void FuzzWahUnit::FuzzWahSetLevel(float db) noexcept {
    if (!levelSmoother) return;
    if (!std::isfinite(db)) db = 0.0f;
    levelSmoother->SmootherSetTarget(std::pow(10.0f, std::clamp(db, -100.0f, 40.0f) * 0.05f), !Enabled());
}

void FuzzWahUnit::FuzzWahSetAutoWahDepth(float v) noexcept {
    if (!depthSmoother) return;
    if (!std::isfinite(v)) v = 0.0f;
    depthSmoother->SmootherSetTarget(v, !Enabled());
    autoWahOn = v != 0.0f;
}

void FuzzWahUnit::FuzzWahSetAutoGain(float exponent) noexcept {
    if (!autoGain) return;
    if (!std::isfinite(exponent)) exponent = 0.0f;
    autoGain->ControlledAmplifierSetExponent(exponent);
    autoGainOn = exponent != 0.0f;
}

void FuzzWahUnit::FuzzWahUnitProcess() noexcept {
    if (!filterA[0]) return;
    const int32_t n = std::min(engine->pieceFrames, engine->maxFrames);
    if (mode == -1) {
        if (input0 != output0) std::memmove(output0, input0, sizeof(float) * size_t(n));
        if (channelCount == 2 && input1 != output1) std::memmove(output1, input1, sizeof(float) * size_t(n));
        return;
    }
    std::fill(signals.get(), signals.get() + kSignals * std::ptrdiff_t(signalLength_), 0.0f);
    sweepSmoother->Process();
    // The two followers of the input read only the inputs: one pass runs both.
    if (autoGainOn && autoWahOn)
        EnvelopeFollower::ProcessPair(*inputFollower, *autoWahFollower);
    else if (autoGainOn)
        inputFollower->Process();
    if (autoWahOn) {
        if (!autoGainOn) autoWahFollower->Process();
        depthSmoother->Process();
        autoWahAdder->Process();
    }
    presetMap->Process();
    // The channels' filters do not read each other: each stage of both channels in one pass.
    if (channelCount == 2) {
        MultimodeFilter::ProcessPair(*filterA[0], *filterA[1]);
        MultimodeFilter::ProcessPair(*filterB[0], *filterB[1]);
        highPass[0]->Process();
        highPass[1]->Process();
    } else {
        filterA[0]->Process();
        filterB[0]->Process();
        highPass[0]->Process();
    }
    if (autoGainOn) {
        outputFollower->Process();
        autoGain->Process();
    }
    levelSmoother->Process();
    levelStage->Process();
}

FuzzWahKernel::FuzzWahKernel(int32_t max_frames) : DspAlgorithm(std::clamp(max_frames, 1, kDspMaxFrames)) {}

void FuzzWahKernel::FuzzWahKernelPrepare(float sample_rate, int32_t channels) {
    channelCount = channels == 2 ? 2 : 1;
    inputChannels = outputChannels = channelCount;
    unit.reset();
    DspAlgorithmSetSampleRate(*this, KernelConfigureRate(sample_rate));
    // Control values run every sample: with a longer control block each host block would start a
    // fresh one, and the output would depend on how the host splits its blocks.
    DspAlgorithmSetControlBlock(*this, 1);
    std::unique_ptr<FuzzWahUnit> fresh;
    try {
        fresh = std::make_unique<FuzzWahUnit>(this);
        work.reset(new float[size_t(6) * size_t(maxFrames)]());
    } catch (const std::bad_alloc&) {
        graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    }
    fresh->FuzzWahUnitBuild();
    unit = std::move(fresh);
}

int32_t FuzzWahKernel::ProcessorProcess(const ChannelBufferRecord* in, ChannelBufferRecord* out) noexcept {
    const int32_t frames = in[0].frames;
    if (!unit || !work) return 0;
    if (frames <= 0) return frames;
    const int32_t ch = channelCount;
    // Private contiguous pieces: the host's records may be strided or shared between input and
    // output, and the unit reads its inputs after writing its outputs.
    float* x[2] = {work.get(), work.get() + maxFrames};
    float* y[2] = {x[1] + maxFrames, x[1] + 2 * maxFrames};
    float* k[2] = {x[1] + 3 * maxFrames, x[1] + 4 * maxFrames};
    const ChannelBufferRecord* key0 = in[ch].samples ? &in[ch] : nullptr;
    const ChannelBufferRecord* key1 = ch == 2 && in[ch + 1].samples ? &in[ch + 1] : key0;
    for (int32_t at = 0; at < frames; at += maxFrames) {
        const int32_t n = std::min(maxFrames, frames - at);
        pieceFrames = n;
        piecePosition = 0;
        framesRendered += n;
        piecesRendered += 1;
        auto gather = [&](const ChannelBufferRecord& r, float* dst) {
            for (int32_t i = 0; i < n; ++i)
                dst[i] = r.samples ? r.samples[std::ptrdiff_t(at + i) * r.stride] : 0.0f;
        };
        for (int32_t c = 0; c < ch; ++c)
            gather(in[c], x[c]);
        unit->SetInput(0, x[0]);
        unit->SetOutput(0, y[0]);
        if (key0) {
            gather(*key0, k[0]);
            unit->SetInput(2, k[0]);
        }
        if (ch == 2) {
            unit->SetInput(1, x[1]);
            unit->SetOutput(1, y[1]);
            if (key1) {
                gather(*key1, k[1]);
                unit->SetInput(3, k[1]);
            }
        } else {
            unit->SetOutput(1, nullptr);
        }
        unit->FuzzWahUnitProcess();
        for (int32_t c = 0; c < ch; ++c)
            if (float* o = out[c].samples)
                for (int32_t i = 0; i < n; ++i)
                    o[std::ptrdiff_t(at + i) * out[c].stride] = y[c][i];
    }
    return frames;
}

} // namespace mizar::plugins
