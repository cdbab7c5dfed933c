/*
 * Turns one input channel into the two-channel sound of a cabinet with a rotating horn and a
 * rotating drum. RotorCabinetKernel cuts the host's frames into pieces of at most maxFrames, picks
 * or copies buffers that do not overlap, and has one RotorCabinet render each piece. There the
 * input splits into a high-passed horn band and a drum band, two motors write the position
 * signals, and moving-source lines and paths driven by them add into the outputs. The stages meet
 * only through shared signal buffers and the output buffers, so their order matters: the
 * low-passes work in place on the outputs after the drum lines and before the horn is added. Setup
 * has to build and prepare the cabinet before anything is rendered.
 */
#include "plugins/effectdsp/rotor_cabinet.h"

#include "graphics/exceptions.h"
#include "plugins/framework/builtin_plugin.h"
#include "plugins/framework/dsp_path.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <new>

namespace mizar::plugins {
namespace {

// Times the sample rate this converts metres to samples of travel: 0.16 m at 48000 Hz is 48000 *
// 0.16 * 0.002994012, about 23 samples.
constexpr float kPerMetre = 0.002994012f; // 1 / 334 m/s

// May throw std::bad_alloc; the RotorCabinet constructor catches it and reports it as the
// library's out-of-memory error.
template <class T> std::unique_ptr<T> Block(const DspAlgorithm* e) {
    return std::make_unique<T>(e);
}

// The filters' own denormal guard, added to each input sample.
constexpr float kRotorGuard = 1e-10f;

// One biquad step with the section's operations in their order (direct form II).
struct RotorBiquadStep {
    // Coefficients and state are copied into locals because a store through a float output pointer
    // could alias the section's own fields, which would force the compiler to reload them each
    // frame. The state therefore reaches the section only through Store.
    explicit RotorBiquadStep(const BiquadSection& s) noexcept
        : b0(s.b0), b1(s.b1), b2(s.b2), a1(s.a1), a2(s.a2), c(s.c), w1(s.w1), w2(s.w2) {}
    // The output uses the two old states, so they shift only after y is computed. From zero state
    // an input of 1 followed by 0 gives c + b0 and then b1 - a1 * b0, apart from the tiny guard.
    // Float addition is not associative, so the vector loop in RotorBandLoop repeats exactly this
    // grouping; change both together.
    [[gnu::always_inline]] float Run(float in) noexcept {
        const float x = in + kRotorGuard;
        const float w = x - a1 * w1 - a2 * w2;
        const float y = c * x + b0 * w + b1 * w1 + b2 * w2;
        w2 = w1;
        w1 = w;
        return y;
    }
    // Without this call at the end of a loop, the next block would start from the old state and
    // the filter's recursion would jump.
    void Store(BiquadSection& s) const noexcept {
        s.w1 = w1;
        s.w2 = w2;
    }
    const float b0, b1, b2, a1, a2, c;
    float w1, w2;
};

// Keeps v in a register of its own: the compiler would otherwise pair the state-variable filter's
// two state updates in one vector, which lengthens the recursion by the lane moves.
[[gnu::always_inline]] inline void RotorKeepScalar(float& v) noexcept {
    // Emits no instruction. The operand tells the compiler that v is read and rewritten in an SSE
    // register here, so it cannot merge the arithmetic before this point with the arithmetic after
    // it.
    asm("" : "+x"(v));
}

// The fused loops overwrite the output with the filtered sample, which stands in only for an
// active section in output mode 1; a section in any other condition has to go through its own
// Process().
bool RotorWrites(const BiquadSection& s) noexcept {
    return s.active && s.outputMode == 1;
}

// Whether the horn band's three filters can run frame by frame in one pass (high-pass, band-pass
// on its output, presence on that): each reads and writes only the frame at hand, so one pass gives
// what the three give one after another, while their recursions overlap.
bool RotorBandFits(const BiquadSection& hp, const BiquadSection& bp, const StateVariableFilter& pr) noexcept {
    // Mode 7 is required because the loop writes just the band state times gain and q. The two
    // pointer equalities are required because the loop hands each result on in a variable instead
    // of reading it back from the buffer.
    return RotorWrites(hp) && RotorWrites(bp) && pr.active && pr.mode == 7 && hp.output == bp.input &&
           bp.output == pr.input;
}

// The horn band's pass, with the two low-passes of the drum band in the same loop when given (the
// caller checked that neither side reads what the other writes).
template <bool Lows>
void RotorBandLoop(BiquadSection& hp, BiquadSection& bp, StateVariableFilter& pr, BiquadSection* lo,
                   BiquadSection* ro, int32_t n) noexcept {
    const float* const in = hp.input;
    float* const hpOut = hp.output;
    float* const bpOut = bp.output;
    float* const prOut = pr.output;
    RotorBiquadStep high(hp), band(bp);
    // The presence filter's state lives in locals for the whole loop and is written back after it,
    // like the biquads' state.
    float sb = pr.band, sl = pr.low;
    const float f = pr.f, q = pr.q, gq = pr.gain * pr.q;
    const float* const loIn = Lows ? lo->input : nullptr;
    float* const loOut = Lows ? lo->output : nullptr;
    const float* const roIn = Lows ? ro->input : nullptr;
    float* const roOut = Lows ? ro->output : nullptr;
    // Without the low-passes these two are copies of the high-pass made only so that the variables
    // exist; they are neither run nor stored.
    RotorBiquadStep left(Lows ? *lo : hp), right(Lows ? *ro : hp);
    // The band-pass and the presence filter's band output on the high-pass's output.
    auto horn = [&](int32_t i, float y) __attribute__((always_inline)) {
        // The high-pass is stored before the band-pass. Prepare gives both the same buffer, so the
        // later store must win, just as a band-pass working in place would leave it.
        hpOut[i] = y;
        const float z = band.Run(y);
        bpOut[i] = z;
        // The low state is updated from the new band state, not the old one. With f = 0.5, q = 1
        // and zero state, an input of 1 gives h = 1, band 0.5, low 0.25; a following 0 gives h =
        // -0.75, band 0.125, low 0.3125. Swapping the two updates would make a different filter.
        const float x = z + kRotorGuard;
        const float h = x - q * sb - sl;
        sb += f * h;
        RotorKeepScalar(sb);
        sl += f * sb;
        prOut[i] = gq * sb;
    };
    // Shared by both loops: after the vector loop i equals n and the scalar loop finds nothing
    // left, otherwise the scalar loop takes the whole block.
    int32_t i = 0;
    if constexpr (Lows) {
        if (DspPathUsesVectorForm()) {
            // The high-pass and both low-passes read only outside inputs: one register runs all
            // three, lane by lane the scalar steps' operations in their order (lane 3 idles on zero
            // coefficients). The band-pass and the presence filter follow in scalars.
            auto lanes = [&](const float RotorBiquadStep::*m) {
                // Collects the same field of three steps: lane 0 is the high-pass, lane 1 the left
                // low-pass, lane 2 the right one. The band-pass cannot join them because it needs
                // the high-pass's result for the same frame.
                return _mm_setr_ps(high.*m, left.*m, right.*m, 0.0f);
            };
            using S = RotorBiquadStep;
            const __m128 b0 = lanes(&S::b0), b1 = lanes(&S::b1), b2 = lanes(&S::b2), a1 = lanes(&S::a1),
                         a2 = lanes(&S::a2), c = lanes(&S::c), guard = _mm_set1_ps(kRotorGuard);
            __m128 w1 = lanes(&S::w1), w2 = lanes(&S::w2);
            for (; i < n; ++i) {
                // The unpack gives (in, lo, 0, 0) and the move puts ro in lane 2, giving (in, lo,
                // ro, 0). Three single loads are needed because the samples come from three
                // separate buffers.
                const __m128 x =
                    _mm_add_ps(_mm_movelh_ps(_mm_unpacklo_ps(_mm_load_ss(in + i), _mm_load_ss(loIn + i)),
                                             _mm_load_ss(roIn + i)),
                               guard);
                const __m128 w = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(a1, w1)), _mm_mul_ps(a2, w2));
                const __m128 v = _mm_add_ps(
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(c, x), _mm_mul_ps(b0, w)), _mm_mul_ps(b1, w1)),
                    _mm_mul_ps(b2, w2));
                w2 = w1;
                w1 = w;
                horn(i, _mm_cvtss_f32(v));
                loOut[i] = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1));
                roOut[i] = _mm_cvtss_f32(_mm_shuffle_ps(v, v, 2));
            }
            // The states go back into the scalar steps so that the Store calls at the end serve
            // both forms; lane 3 is dropped.
            alignas(16) float s1[4], s2[4];
            _mm_store_ps(s1, w1);
            _mm_store_ps(s2, w2);
            high.w1 = s1[0], left.w1 = s1[1], right.w1 = s1[2];
            high.w2 = s2[0], left.w2 = s2[1], right.w2 = s2[2];
        }
    }
    for (; i < n; ++i) {
        horn(i, high.Run(in[i]));
        if constexpr (Lows) {
            loOut[i] = left.Run(loIn[i]);
            roOut[i] = right.Run(roIn[i]);
        }
    }
    high.Store(hp);
    band.Store(bp);
    pr.band = sb;
    pr.low = sl;
    // Only this form was given low-pass sections; in the other one lo and ro are null.
    if constexpr (Lows) {
        left.Store(*lo);
        right.Store(*ro);
    }
}

// Two biquads frame by frame in one pass: each reads and writes only the frame at hand, so the
// result is a.Process() then b.Process()'s.
void RotorBiquadPair(BiquadSection& a, BiquadSection& b, int32_t n) noexcept {
    // One section outside what the step covers sends both through Process(), in the order the
    // caller asked for.
    if (!RotorWrites(a) || !RotorWrites(b)) {
        a.Process();
        b.Process();
        return;
    }
    const float* const ai = a.input;
    float* const ao = a.output;
    const float* const bi = b.input;
    float* const bo = b.output;
    RotorBiquadStep sa(a), sb(b);
    for (int32_t i = 0; i < n; ++i) {
        ao[i] = sa.Run(ai[i]);
        bo[i] = sb.Run(bi[i]);
    }
    sa.Store(a);
    sb.Store(b);
}

} // namespace

// Until a caller connects buffers, the input is the shared silence and both outputs are the shared
// scratch buffer, so none of the three is ever null. The components are only created here;
// RotorCabinetPrepare wires and tunes them.
RotorCabinet::RotorCabinet(const DspAlgorithm* e)
    : DspObject(e), input(DspZeroBuffer()), leftOutput(DspScratchBuffer()), rightOutput(DspScratchBuffer()) {
    // The signal block is sized once from this, so a piece must not be longer than the engine's
    // maxFrames at construction. The lower bound keeps the allocation from being empty.
    blockFrames_ = std::max(1, engine->maxFrames);
    try {
        signals.reset(new float[size_t(kRotorSignals) * size_t(blockFrames_)]());
        hornLine1 = Block<MovingSourceWaveguide>(e);
        hornLine2 = Block<MovingSourceWaveguide>(e);
        drumLine1 = Block<MovingSourceWaveguide>(e);
        drumLine2 = Block<MovingSourceWaveguide>(e);
        hornMotor = Block<RotorMotor>(e);
        drumMotor = Block<RotorMotor>(e);
        hornHighPass = Block<BiquadSection>(e);
        hornBandPass = Block<BiquadSection>(e);
        leftLowPass = Block<BiquadSection>(e);
        rightLowPass = Block<BiquadSection>(e);
        presence = Block<StateVariableFilter>(e);
        leftPath = Block<MovingSourceDelay>(e);
        rightPath = Block<MovingSourceDelay>(e);
    } catch (const std::bad_alloc&) {
        graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    }
}

// Feeds the high-pass and both drum lines; the horn lines are left alone because they read the
// filtered signal 4. A null buffer becomes silence, the return value is the buffer really in use,
// and an index other than 0 changes nothing.
const float* RotorCabinet::SetInput(int32_t index, const float* buffer) {
    if (index != 0) return buffer;
    input = buffer ? buffer : DspZeroBuffer();
    hornHighPass->SetInput(0, input);
    drumLine1->SetInput(0, input);
    drumLine2->SetInput(0, input);
    return input;
}

// Connects everything that writes one channel: four lines, the low-pass and the direct path share
// a single buffer. Null selects the scratch buffer, and an index other than 0 or 1 is handed back
// without effect.
float* RotorCabinet::SetOutput(int32_t index, float* buffer) {
    if (index != 0 && index != 1) return buffer;
    float* b = buffer ? buffer : DspScratchBuffer();
    for (MovingSourceWaveguide* l : {hornLine1.get(), hornLine2.get(), drumLine1.get(), drumLine2.get()})
        l->SetOutput(index, b);
    // The low-pass reads and writes the output buffer itself. It filters just the drum because,
    // when it runs, only the drum lines have added to that buffer.
    BiquadSection& lp = index == 0 ? *leftLowPass : *rightLowPass;
    lp.SetInput(0, b);
    lp.SetOutput(0, b);
    (index == 0 ? leftPath : rightPath)->SetOutput(0, b);
    (index == 0 ? leftOutput : rightOutput) = b;
    return b;
}

MovingSourceWaveguide* RotorCabinet::Line(int32_t i) noexcept {
    switch (i) {
    case 0:
        return hornLine1.get();
    case 1:
        return hornLine2.get();
    case 2:
        return drumLine1.get();
    default:
        return drumLine2.get();
    }
}

// Wires the components through the signals: 0 and 1 carry the horn motor's outputs, 2 and 3 the
// drum motor's, 4 the filtered horn band, 6 the same band after the presence filter. It relies on
// the engine's sample rate being set already, since lengths and delays are computed from it.
void RotorCabinet::RotorCabinetPrepare() {
    const float rate = engine->sampleRate;
    // The lengths are truncated to whole samples: at 48000 Hz they are 96 (from 96.29) and 70
    // (from 70.42).
    const int32_t size1 = int32_t(rate * 0.002005988f), size2 = int32_t(rate * 0.0014670659f);
    try {
        // Sets up one line of a pair. The second line of each pair takes the two motor signals in
        // swapped order and has its centre and first two taps fixed here, while the first line's
        // taps follow the microphone angle.
        auto line = [&](MovingSourceWaveguide& l, int32_t size, int32_t c0, int32_t c1, int32_t in,
                        bool second) {
            l.Prepare();
            l.MovingSourceWaveguideSetLength(size);
            l.SetControlInput(0, Signal(c0));
            l.SetControlInput(1, Signal(c1));
            if (second) {
                l.MovingSourceWaveguideSetCenter(0.5f);
                l.MovingSourceWaveguideSetTap(0, 1.0f);
                l.MovingSourceWaveguideSetTap(1, 1.0f);
            }
            l.SetInput(0, Signal(in));
        };
        line(*hornLine1, size1, 0, 1, 4, false);
        line(*hornLine2, size2, 1, 0, 4, true);
        hornMotor->Prepare();
        hornMotor->SetOutput(0, Signal(0));
        hornMotor->SetOutput(1, Signal(1));
        for (MovingSourceDelay* p : {leftPath.get(), rightPath.get()}) {
            p->Prepare();
            p->SetControlInput(0, Signal(0));
            p->SetControlInput(1, Signal(1));
            // The centre is the delay of one metre, about 143.7 samples at 48000 Hz; the horn
            // radius later sets the swing around it.
            p->MovingSourceDelaySetCenter(rate * kPerMetre);
            p->SetInput(0, Signal(6));
        }
        // Nothing here writes signal 5, so the drum lines hear silence until SetInput points them
        // at the real input. SetInput therefore has to be called after this function.
        line(*drumLine1, size1, 2, 3, 5, false);
        line(*drumLine2, size2, 3, 2, 5, true);
    } catch (const std::bad_alloc&) {
        graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    }
    drumMotor->Prepare();
    // The drum motor's outputs are connected crosswise: output 1 goes to signal 2 and output 0 to
    // signal 3, the reverse of the horn motor.
    drumMotor->SetOutput(1, Signal(2));
    drumMotor->SetOutput(0, Signal(3));
    hornHighPass->Prepare();
    hornHighPass->BiquadSectionSetType(2);
    hornHighPass->BiquadSectionSetShape(1.0f, 1.0f);
    hornHighPass->BiquadSectionSetFrequency(800.0f);
    hornHighPass->SetInput(0, input);
    hornHighPass->SetOutput(0, Signal(4));
    hornBandPass->Prepare();
    hornBandPass->BiquadSectionSetType(1);
    hornBandPass->BiquadSectionSetFrequency(2500.0f);
    hornBandPass->BiquadSectionSetQ(0.9f);
    hornBandPass->SetInput(0, Signal(4));
    // The band-pass works in place on signal 4. The horn lines read that buffer, while the
    // presence filter writes to signal 6 so that only the two direct paths get its result.
    hornBandPass->SetOutput(0, Signal(4));
    for (BiquadSection* lp : {leftLowPass.get(), rightLowPass.get()}) {
        lp->Prepare();
        lp->BiquadSectionSetType(0);
        lp->BiquadSectionSetFrequency(800.0f);
        lp->BiquadSectionSetShape(1.0f, 1.0f);
    }
    // Kept as members because StateVariableFilterSet takes the parameters together; a setter for
    // one of them needs the other values at hand.
    presenceFrequency = 6000.0f;
    presenceResonance = 0.7f;
    presenceGain = 10.0f;
    presence->Prepare();
    presence->StateVariableFilterSet(presenceFrequency, presenceGain, presenceResonance, 7);
    presence->SetInput(0, Signal(4));
    presence->SetOutput(0, Signal(6));
    RotorCabinetSetBandBalance(0.5f, 1.0f);
    hornMotor->RotorMotorSetSlowRate(0.9f);
    hornMotor->RotorMotorSetFastRate(6.28f);
    drumMotor->RotorMotorSetSlowRate(0.9f);
    drumMotor->RotorMotorSetFastRate(6.16f);
    // The outputs keep whatever was connected before; the line outputs follow them.
    SetOutput(0, leftOutput);
    SetOutput(1, rightOutput);
}

// Clears the signals and resets the components, but leaves this class's own settings, such as
// speed mode, levels and microphone distance, as they are.
void RotorCabinet::RotorCabinetReset() noexcept {
    std::fill(signals.get(), signals.get() + kRotorSignals * std::ptrdiff_t(blockFrames_), 0.0f);
    hornLine1->Reset();
    hornLine2->Reset();
    hornMotor->Reset();
    drumLine1->Reset();
    drumLine2->Reset();
    drumMotor->Reset();
    hornHighPass->Reset();
    hornBandPass->Reset();
    leftLowPass->Reset();
    rightLowPass->Reset();
    presence->Reset();
    leftPath->Reset();
    rightPath->Reset();
}

// Meant to give what RotorCabinetProcessBlockByBlock gives, with stages fused or paired so that
// their recursions overlap. A fused form is chosen only after checking that no stage would then
// read or overwrite a buffer at the wrong time; a change to the routing needs these checks looked
// at again.
void RotorCabinet::RotorCabinetProcess() noexcept {
    std::fill(signals.get(), signals.get() + kRotorSignals * std::ptrdiff_t(blockFrames_), 0.0f);
    const int32_t n = engine->pieceFrames;
    // The presence filter writes S6, which the horn lines do not read: it may run with the band.
    const float* const prOut = presence->output;
    // Running the presence filter early must not destroy anything that is read later, namely the
    // band-passed signal or the horn lines' input and position signals. The tests compare start
    // addresses only, so they rely on buffers being either the same or fully separate.
    bool band = RotorBandFits(*hornHighPass, *hornBandPass, *presence) && prOut != hornBandPass->output;
    for (const MovingSourceWaveguide* h : {hornLine1.get(), hornLine2.get()})
        band = band && prOut != h->input && prOut != h->position0 && prOut != h->position1;
    // The band reads only the input and writes only its own signals: then it may run after the drum
    // lines, in one pass with the two low-passes.
    const float* const bandIn = hornHighPass->input;
    // What the band writes is compared with what the low-passes and drum lines use, since moving
    // the band behind the drum lines changes the order of those accesses.
    const float* const bandOut[3] = {hornHighPass->output, hornBandPass->output, presence->output};
    const float* const others[10] = {leftLowPass->input,   leftLowPass->output, rightLowPass->input,
                                     rightLowPass->output, drumLine1->input,    drumLine1->position0,
                                     drumLine1->position1, drumLine2->input,    drumLine2->position0,
                                     drumLine2->position1};
    bool late = band && RotorWrites(*leftLowPass) && RotorWrites(*rightLowPass);
    // The drum lines must not write the band's input, which would now be read after them, nor its
    // outputs, which would now be written after them.
    for (const MovingSourceWaveguide* d : {drumLine1.get(), drumLine2.get()})
        late = late && bandIn != d->output0 && bandIn != d->output1 && d->output0 != bandOut[0] &&
               d->output0 != bandOut[1] && d->output0 != bandOut[2] && d->output1 != bandOut[0] &&
               d->output1 != bandOut[1] && d->output1 != bandOut[2];
    // The first four entries are low-pass buffers, which are written in the shared loop and so
    // must differ from the band's input. From the fifth on the drum lines only read, and SetInput
    // gives them the very buffer the high-pass reads, so equality there does no harm.
    for (int32_t k = 0; k < 10; ++k) {
        late = late && (k >= 4 || bandIn != others[k]);
        for (const float* b : bandOut)
            late = late && b != others[k];
    }
    // Three cases: the fused band runs now, it waits for the low-passes further down, or it does
    // not fit and the two biquads run on their own with the presence filter left for later.
    if (band && !late)
        RotorBandLoop<false>(*hornHighPass, *hornBandPass, *presence, nullptr, nullptr, n);
    else if (!band) {
        hornHighPass->Process();
        hornBandPass->Process();
    }
    // The lines and paths take their positions from the motor signals, so both motors come before
    // them.
    RotorMotorProcessPair(*hornMotor, *drumMotor);
    MovingSourceWaveguideProcessPair(*drumLine1, *drumLine2);
    if (late)
        RotorBandLoop<true>(*hornHighPass, *hornBandPass, *presence, leftLowPass.get(), rightLowPass.get(),
                            n);
    else
        RotorBiquadPair(*leftLowPass, *rightLowPass, n);
    // Comes after the low-passes because these work in place on the outputs; horn sound added
    // earlier would be low-passed with the drum.
    MovingSourceWaveguideProcessPair(*hornLine1, *hornLine2);
    // In the fused cases the loop has already advanced this filter; a second run would move its
    // state on twice for one block.
    if (!band) presence->Process();
    MovingSourceDelayProcessPair(*leftPath, *rightPath);
}

// The plain order of the stages, one component after another. RotorCabinetProcess has to agree
// with it, so a stage added or moved here must be moved there too.
void RotorCabinet::RotorCabinetProcessBlockByBlock() noexcept {
    std::fill(signals.get(), signals.get() + kRotorSignals * std::ptrdiff_t(blockFrames_), 0.0f);
    hornHighPass->Process();
    hornBandPass->Process();
    hornMotor->Process();
    drumMotor->Process();
    drumLine1->Process();
    drumLine2->Process();
    leftLowPass->Process();
    rightLowPass->Process();
    hornLine1->Process();
    hornLine2->Process();
    presence->Process();
    leftPath->Process();
    rightPath->Process();
}

// The horn takes the mode itself and motorControl decides what the drum does. With mode 2 the drum
// gets 2, 0, 2 and 2 for controls 0 to 3; with mode 0 it gets 0, 2, 1 and 0. Control 3 also gives
// the horn the drum's longer run-up and run-down times.
void RotorCabinet::RotorCabinetSetSpeedMode(float mode) noexcept {
    const int32_t m = TruncToInt(mode);
    // Stored before the control is checked, so a mode set under an unknown control is not lost:
    // RotorCabinetSetMotorControl applies it once a known control arrives.
    speedMode = m;
    float hornAccel = 1.45f, hornDecel = 0.75f;
    int32_t drumState = m;
    switch (motorControl) {
    case 0:
        break;
    case 1:
        drumState = 2 - m;
        break;
    case 2:
        drumState = m == 2 ? 2 : 1;
        break;
    case 3:
        hornAccel = 4.8f;
        hornDecel = 4.2f;
        break;
    default:
        return;
    }
    hornMotor->RotorMotorSetAccelTime(hornAccel);
    hornMotor->RotorMotorSetDecelTime(hornDecel);
    drumMotor->RotorMotorSetAccelTime(4.8f);
    drumMotor->RotorMotorSetDecelTime(4.2f);
    hornMotor->RotorMotorSetMode(m);
    drumMotor->RotorMotorSetMode(drumState);
}

void RotorCabinet::RotorCabinetSetMotorControl(int32_t control) noexcept {
    motorControl = control;
    RotorCabinetSetSpeedMode(float(speedMode));
}

void RotorCabinet::RotorCabinetSetMotorTimeScale(float scale) noexcept {
    // The negated test also catches NaN, which a plain scale < 0 would let through.
    if (!(scale >= 0.0f)) scale = 0.0f;
    hornMotor->RotorMotorSetTimeScale(scale);
    drumMotor->RotorMotorSetTimeScale(scale);
}

// Loads one of four presets. A type outside 0 to 3 changes no setting, but the cabinet is still
// reset. The horn's modulation and angle and the paths' beams are not part of a preset;
// RotorCabinetSetHornDeflector sets them.
void RotorCabinet::RotorCabinetSetCabinetType(int32_t type) noexcept {
    struct Preset {
        float left, right, horn1End, horn2End0Hz, horn2End0Gain, drum1End, drumRadius, drum2End0Hz,
            drum2End0Gain, share, sign, hornMix, drumMix, crossover, ratio;
    };
    // The first and last rows differ only in the two channel levels.
    static const Preset presets[] = {
        {1.0f, 1.0f, 0.63f, 12600, 0.8f, 0.75f, 0.18f, 3300, 0.89f, 0.56f, -1.0f, 0.62f, 0.68f, 800, 1.167f},
        {1.0f, 1.0f, 0.39f, 3300, 0.62f, 0.3f, 0.18f, 6600, 0.65f, 0.65f, 1.0f, 0.51f, 0.53f, 800, 1.0f},
        {1.0f, 1.0f, 0.74f, 12600, 0.85f, 0.3f, 0.2f, 6600, 0.65f, 0.0f, 1.0f, 0.62f, 0.68f, 2800, 1.0f},
        {0.3f, 1.1f, 0.63f, 12600, 0.8f, 0.75f, 0.18f, 3300, 0.89f, 0.56f, -1.0f, 0.62f, 0.68f, 800, 1.167f}};
    if (type >= 0 && type <= 3) {
        const Preset& p = presets[type];
        // The levels come first because the microphone distance and both mixes multiply by them
        // when they are called; set later, they would have no effect on those gains.
        leftLevel = p.left;
        rightLevel = p.right;
        RotorCabinetSetMicDistance(micDistance);
        RotorCabinetSetHornCentre(0.47f);
        RotorCabinetSetLineEnd(0, 2, 13200, p.horn1End);
        RotorCabinetSetHornRadius(0.16f);
        RotorCabinetSetLineEnd(1, 1, 10500, 0.56f);
        RotorCabinetSetLineEnd(1, 0, p.horn2End0Hz, p.horn2End0Gain);
        RotorCabinetSetDrumCentre(0.66f);
        RotorCabinetSetLineEnd(2, 2, 6000, p.drum1End);
        RotorCabinetSetDrumRadius(p.drumRadius);
        RotorCabinetSetLineEnd(3, 1, 6900, 0.43f);
        RotorCabinetSetLineEnd(3, 0, p.drum2End0Hz, p.drum2End0Gain);
        RotorCabinetSetBandBalance(p.share, p.sign);
        // This preset's share of 0 has just given the low-passes 1 - 0 = 1, and 0.5 replaces it.
        // It must stay after the band balance, which would overwrite it.
        if (type == 2) {
            leftLowPass->FilterSetValueAndUpdate(0.5f);
            rightLowPass->FilterSetValueAndUpdate(0.5f);
        }
        RotorCabinetSetDrumModulation(0.23f);
        RotorCabinetSetDrumAngle(0.0f);
        RotorCabinetSetHornMix(p.hornMix);
        RotorCabinetSetDrumMix(p.drumMix);
        RotorCabinetSetPresenceFrequency(4500);
        RotorCabinetSetPresenceResonance(0.777f);
        RotorCabinetSetCrossover(p.crossover, p.ratio);
    }
    RotorCabinetReset();
}

// Deflector 0 means fitted and 1 means removed; other values are ignored and keep the present
// settings.
void RotorCabinet::RotorCabinetSetHornDeflector(int32_t deflector) noexcept {
    if (deflector != 0 && deflector != 1) return;
    const bool on = deflector == 0;
    RotorCabinetSetHornModulation(on ? 0.25f : 0.65f);
    RotorCabinetSetHornAngle(on ? 90.0f : 0.0f);
    for (int32_t i = 0; i < 2; ++i) {
        RotorCabinetSetPathBeamSquare(i, on ? 0.0f : 1.0f);
        RotorCabinetSetPathBeam(i, on ? 0.29f : 0.6f);
    }
}

// The direct paths' gain falls in a straight line: 0.23 at distance 0, 0.092 at 0.6 and 0 at 1.
// Above 1 it would turn negative; the range is kept by RotorCabinetApply, not here. With levels
// 0.3 and 1.1, distance 0.6 gives 0.0276 on the left and 0.1012 on the right.
void RotorCabinet::RotorCabinetSetMicDistance(float distance) noexcept {
    if (!std::isfinite(distance)) distance = 1.0f;
    micDistance = distance;
    const float g = 0.23f - 0.23f * distance;
    leftPath->inputGain = g * leftLevel;
    rightPath->inputGain = g * rightLevel;
}

// Spreads the two channels evenly around a common middle. For 120 degrees b is 54, so the paths
// stand at 36 and 144, and c is about 34, so the taps are about 0.42 and 0.80. At 0 degrees both
// taps are 0.61 and the channels coincide. Only the first line of each pair is moved; the second
// keeps the taps from Prepare.
void RotorCabinet::RotorCabinetSetMicAngle(float degrees) noexcept {
    if (!std::isfinite(degrees)) degrees = 0.0f;
    const float b = 0.45f * degrees;
    leftPath->MovingSourceDelaySetAngle(90.0f - b);
    rightPath->MovingSourceDelaySetAngle(90.0f + b);
    const float c = 0.2833f * degrees;
    for (MovingSourceWaveguide* l : {hornLine1.get(), drumLine1.get()}) {
        l->MovingSourceWaveguideSetTap(0, (110.0f - c) / 180.0f);
        l->MovingSourceWaveguideSetTap(1, (110.0f + c) / 180.0f);
    }
}

// The ratio moves the corners apart: 800 Hz with 1.167 puts the high-pass at 933.6 Hz and the
// low-passes at about 685.5 Hz. A zero ratio would divide by zero, so it and non-finite values
// leave the corners as they were. The limit is applied to the results because the ratio can push
// them past what hz alone would reach.
void RotorCabinet::RotorCabinetSetCrossover(float hz, float ratio) noexcept {
    if (ratio == 0.0f || !std::isfinite(ratio) || !std::isfinite(hz)) return;
    const float fs = engine->sampleRate;
    hornHighPass->BiquadSectionSetFrequency(LimitCorner(hz * ratio, fs));
    leftLowPass->BiquadSectionSetFrequency(LimitCorner(hz / ratio, fs));
    rightLowPass->BiquadSectionSetFrequency(LimitCorner(hz / ratio, fs));
}

// The share goes to the horn band and the rest to the drum band; a sign of -1 negates only the
// horn's value. Share 0.56 with sign -1 gives -0.56 and 0.44.
void RotorCabinet::RotorCabinetSetBandBalance(float share, float sign) noexcept {
    hornHighPass->FilterSetValueAndUpdate(share * sign);
    leftLowPass->FilterSetValueAndUpdate(1.0f - share);
    rightLowPass->FilterSetValueAndUpdate(1.0f - share);
}

// The direct paths get the same swing as the horn lines because Prepare connects them to the same
// motor signals.
void RotorCabinet::RotorCabinetSetHornRadius(float metres) noexcept {
    const float d = engine->sampleRate * metres * kPerMetre;
    hornLine1->MovingSourceWaveguideSetDepth(d);
    hornLine2->MovingSourceWaveguideSetDepth(d);
    leftPath->MovingSourceDelaySetDepth(d);
    rightPath->MovingSourceDelaySetDepth(d);
}

// The direct paths are left out, since they follow the horn's motion and not the drum's.
void RotorCabinet::RotorCabinetSetDrumRadius(float metres) noexcept {
    const float d = engine->sampleRate * metres * kPerMetre;
    drumLine1->MovingSourceWaveguideSetDepth(d);
    drumLine2->MovingSourceWaveguideSetDepth(d);
}

// Any index besides 0 and 1 means tap 2. Taps 0 and 1 are overwritten by the next
// RotorCabinetSetMicAngle.
void RotorCabinet::RotorCabinetSetHornTap(int32_t index, float fraction) noexcept {
    hornLine1->MovingSourceWaveguideSetTap(index == 0 || index == 1 ? index : 2, fraction);
}

void RotorCabinet::RotorCabinetSetDrumTap(int32_t index, float fraction) noexcept {
    drumLine1->MovingSourceWaveguideSetTap(index == 0 || index == 1 ? index : 2, fraction);
}

// Ends are numbered like taps, with anything but 0 and 1 taken as 2. The corner is limited to suit
// the sample rate, the gain is passed on unchecked.
void RotorCabinet::RotorCabinetSetLineEnd(int32_t line, int32_t end, float hz, float gain) noexcept {
    MovingSourceWaveguide& l = *Line(line);
    const int32_t which = end == 0 || end == 1 ? end : 2;
    l.MovingSourceWaveguideSetFilterFrequency(which, LimitCorner(hz, engine->sampleRate));
    l.MovingSourceWaveguideSetFilterGain(which, gain);
}

void RotorCabinet::RotorCabinetSetHornModulation(float depth) noexcept {
    hornLine1->MovingSourceWaveguideSetDirectivity(depth);
    hornLine2->MovingSourceWaveguideSetDirectivity(depth);
}
void RotorCabinet::RotorCabinetSetHornAngle(float degrees) noexcept {
    hornLine1->MovingSourceWaveguideSetAngle(degrees);
    hornLine2->MovingSourceWaveguideSetAngle(degrees);
}
void RotorCabinet::RotorCabinetSetDrumModulation(float depth) noexcept {
    drumLine1->MovingSourceWaveguideSetDirectivity(depth);
    drumLine2->MovingSourceWaveguideSetDirectivity(depth);
}
void RotorCabinet::RotorCabinetSetDrumAngle(float degrees) noexcept {
    drumLine1->MovingSourceWaveguideSetAngle(degrees);
    drumLine2->MovingSourceWaveguideSetAngle(degrees);
}

// Divides the horn between its two lines: x = 0.62 at level 1 gives gains of 0.62 and 0.38, which
// add up to the level. The levels are read only at this moment, so a change of level needs another
// call.
void RotorCabinet::RotorCabinetSetHornMix(float x) noexcept {
    hornLine1->MovingSourceWaveguideSetOutputGain(0, x * leftLevel);
    hornLine1->MovingSourceWaveguideSetOutputGain(1, x * rightLevel);
    hornLine2->MovingSourceWaveguideSetOutputGain(0, (1.0f - x) * leftLevel);
    hornLine2->MovingSourceWaveguideSetOutputGain(1, (1.0f - x) * rightLevel);
}

// The drum mix applies the two levels swapped: a cabinet louder on the right for the horn is
// louder on the left for the drum.
void RotorCabinet::RotorCabinetSetDrumMix(float y) noexcept {
    // With levels 0.3 and 1.1 and y = 0.68, the first line gets 0.748 on output 0 and 0.204 on
    // output 1.
    drumLine1->MovingSourceWaveguideSetOutputGain(0, y * rightLevel);
    drumLine1->MovingSourceWaveguideSetOutputGain(1, y * leftLevel);
    drumLine2->MovingSourceWaveguideSetOutputGain(0, (1.0f - y) * rightLevel);
    drumLine2->MovingSourceWaveguideSetOutputGain(1, (1.0f - y) * leftLevel);
}

// The limited value is what is stored, so a later resonance change reuses a corner already within
// bounds. Mode 7 has to stay, or RotorBandFits turns the fused pass down.
void RotorCabinet::RotorCabinetSetPresenceFrequency(float hz) noexcept {
    presenceFrequency = LimitCorner(hz, engine->sampleRate);
    presence->StateVariableFilterSet(presenceFrequency, presenceGain, presenceResonance, 7);
}

void RotorCabinet::RotorCabinetSetPresenceResonance(float resonance) noexcept {
    presenceResonance = resonance;
    presence->StateVariableFilterSet(presenceFrequency, presenceGain, presenceResonance, 7);
}

void RotorCabinet::RotorCabinetSetPathAngle(int32_t index, float degrees) noexcept {
    (index == 0 ? leftPath : rightPath)->MovingSourceDelaySetAngle(degrees);
}
void RotorCabinet::RotorCabinetSetPathBeam(int32_t index, float value) noexcept {
    (index == 0 ? leftPath : rightPath)->MovingSourceDelaySetShapeA(value);
}
void RotorCabinet::RotorCabinetSetPathBeamSquare(int32_t index, float blend) noexcept {
    (index == 0 ? leftPath : rightPath)->MovingSourceDelaySetShapeB(blend);
}
// Replaces the gain derived from microphone distance and level, and lasts until
// RotorCabinetSetMicDistance or a cabinet preset computes it anew.
void RotorCabinet::RotorCabinetSetPathGain(int32_t index, float gain) noexcept {
    (index == 0 ? leftPath : rightPath)->inputGain = gain;
}

// The lower bound of 1 also keeps the piece loop in ProcessorProcess going forward, since it
// advances by maxFrames.
RotorCabinetKernel::RotorCabinetKernel(int32_t max_frames)
    : DspAlgorithm(std::clamp(max_frames, 1, kDspMaxFrames)) {}

// Drops the old cabinet first and installs the new one only when it is complete. If something
// throws in between, there is no cabinet and ProcessorProcess returns 0 instead of running a
// half-built one.
void RotorCabinetKernel::RotorCabinetKernelSetup(float sample_rate) {
    cabinet.reset();
    int32_t ins = 1, outs = 2;
    if (owner) owner->GetChannelCounts(ins, outs);
    outputChannels = outs == 1 ? 1 : 2;
    inputChannels = ins == 2 ? 2 : 1;
    if (!work) {
        // Three runs of maxFrames floats: a copy of the input, then a private left and a private
        // right output. The block is kept for later setups.
        work.reset(new (std::nothrow) float[size_t(3) * size_t(maxFrames)]());
        if (!work) graphics::GfxThrowSystemError(graphics::kGfxErrorOutOfMemory);
    }
    // Must precede the cabinet's construction and Prepare, which derive delays and filter corners
    // from the engine's rate.
    DspAlgorithmSetSampleRate(*this, KernelConfigureRate(sample_rate));
    auto fresh = std::make_unique<RotorCabinet>(this);
    fresh->RotorCabinetPrepare();
    fresh->SetInput(0, work.get());
    cabinet = std::move(fresh);
}

void RotorCabinetKernel::RotorCabinetKernelReset() noexcept {
    if (cabinet) cabinet->RotorCabinetReset();
}

// Returns 0 before setup, a frame count of zero or less unchanged, and otherwise the full count.
// Only the first input channel is read. With maxFrames 512, a call for 1200 frames runs as pieces
// of 512, 512 and 176.
int32_t RotorCabinetKernel::ProcessorProcess(const ChannelBufferRecord* in,
                                             ChannelBufferRecord* out) noexcept {
    if (!cabinet || !work) return 0;
    const int32_t frames = in[0].frames;
    if (frames <= 0) return frames;
    float* x = work.get();
    float* l = x + maxFrames;
    float* r = l + maxFrames;
    // When this is false the right channel is still rendered, into the private buffer, and then
    // discarded.
    const bool stereo = outputChannels == 2 && out[1].samples;
    // True if two runs of n floats share no byte; runs that just touch count as apart. The
    // addresses are compared as integers because ordering pointers into different arrays is
    // unspecified.
    auto apart = [](const float* a, const float* b, int32_t n) {
        const auto p = reinterpret_cast<std::uintptr_t>(a), q = reinterpret_cast<std::uintptr_t>(b);
        const std::uintptr_t bytes = std::uintptr_t(n) * sizeof(float);
        return p + bytes <= q || q + bytes <= p;
    };
    for (int32_t at = 0; at < frames; at += maxFrames) {
        const int32_t n = std::min(maxFrames, frames - at);
        // The cabinet reads its frame count from here, so this has to be set before it runs.
        pieceFrames = n;
        piecePosition = 0;
        framesRendered += n;
        piecesRendered += 1;
        // The cabinet adds into silent outputs and must not read what it writes: contiguous outputs
        // apart from each other serve as they are, and an input apart from both; private buffers
        // otherwise.
        float* ol = out[0].samples && out[0].stride == 1 ? out[0].samples + at : l;
        float* orr = stereo && out[1].stride == 1 ? out[1].samples + at : r;
        // With overlapping outputs the right channel moves to the private buffer; otherwise the
        // lines would add both channels into the same samples.
        if (!apart(ol, orr, n)) orr = r;
        const float* src = in[0].samples;
        const float* input = x;
        if (!src)
            std::fill(x, x + n, 0.0f);
        else if (in[0].stride == 1 && apart(src + at, ol, n) && apart(src + at, orr, n))
            input = src + at;
        else if (in[0].stride == 1)
            std::copy(src + at, src + at + n, x);
        else
            for (int32_t i = 0; i < n; ++i)
                x[i] = src[std::ptrdiff_t(at + i) * in[0].stride];
        // The buffers are reconnected for each piece because the host's pointers move on by at.
        cabinet->SetInput(0, input);
        cabinet->SetOutput(0, ol);
        cabinet->SetOutput(1, orr);
        // The outputs are cleared only after the input has been taken: in a call that works in
        // place they are the same memory as the source, and clearing first would erase the sound
        // to be processed.
        std::fill(ol, ol + n, 0.0f);
        std::fill(orr, orr + n, 0.0f);
        cabinet->RotorCabinetProcess();
        auto put = [&](const ChannelBufferRecord& o, const float* v) {
            // The piece was rendered straight into the host's buffer, so there is nothing to copy.
            if (v == o.samples + at) return;
            if (o.stride == 1)
                std::copy(v, v + n, o.samples + at);
            else
                for (int32_t i = 0; i < n; ++i)
                    o.samples[std::ptrdiff_t(at + i) * o.stride] = v[i];
        };
        if (out[0].samples) put(out[0], ol);
        if (stereo) put(out[1], orr);
    }
    return frames;
}

} // namespace mizar::plugins

namespace mizar::plugins {
// Applies the eight parameters in an order that matters: the cabinet preset resets the components
// and uses the old microphone distance, so distance and angle follow it, and the motor control
// applies the speed mode again after that reset. Each call therefore resets the whole cabinet.
void RotorCabinetApply(RotorCabinet& c, const float* v) noexcept {
    c.RotorCabinetSetSpeedMode(v[0]);
    c.RotorCabinetSetCabinetType(TruncToInt(v[1]));
    c.RotorCabinetSetHornDeflector(TruncToInt(v[2]));
    c.RotorCabinetSetMotorControl(TruncToInt(v[3]));
    // Finiteness is tested first because std::clamp passes NaN through. The default 6.2 becomes
    // 6.262 for the horn and 6.138 for the drum, so the two never turn at quite the same speed
    // unless the value is 0.
    const float fast = std::isfinite(v[4]) ? std::clamp(v[4], 0.0f, 8.0f) : 6.2f;
    c.RotorCabinetSetHornFastSpeed(1.01f * fast);
    c.RotorCabinetSetDrumFastSpeed(0.99f * fast);
    c.RotorCabinetSetMotorTimeScale(std::isfinite(v[5]) ? std::clamp(v[5], 0.0f, 4.0f) : 1.0f);
    c.RotorCabinetSetMicDistance(std::isfinite(v[6]) ? std::clamp(v[6], 0.0f, 1.0f) : 0.6f);
    c.RotorCabinetSetMicAngle(std::isfinite(v[7]) ? std::clamp(v[7], 0.0f, 180.0f) : 120.0f);
}
} // namespace mizar::plugins
