#include "plugins/effectdsp/rfx/modulation.h"
#include "rfx/words.h"

#include <algorithm>

namespace mizar::plugins {

using namespace rfx_detail;

namespace {

// Word layout of RFXdelayStruct.
constexpr int32_t kFlag = 0;
constexpr int32_t kWrite = 1;
constexpr int32_t kLine = 2;
constexpr int32_t kLineSize = 51000;
static_assert((kLine + kLineSize) * 4 == kRFXdelayStructBytes);

// The index runs over trunc(delay) + 2 positions, which must stay inside the line.
constexpr float kMaxDelay = float(kLineSize - 2);
constexpr float kFeedbackLimit = 0.99f;

template <class In, class Out>
void DelayBlock(float mix, float delay, float feedback, const In* in, Out* out, int32_t n,
                RFXdelayStruct* r) noexcept {
    uint32_t* w = r->words;
    if (LoadI(w, kFlag) == 0) RFXinitDelay(r);
    if (n <= 0 || !out) return;
    mix = Clamp(mix, 0.0f, 1.0f);
    delay = Clamp(delay, 0.0f, kMaxDelay);
    feedback = Clamp(feedback, -kFeedbackLimit, kFeedbackLimit);
    const double dry = 1.0f - mix;
    int32_t at = LoadI(w, kWrite);
    if (at < 0 || at >= kLineSize) at = 0;
    // The index wraps to 0 after a position above the delay; for a whole position that means after
    // trunc(delay) + 1, so the block runs in spans up to that position with no test per sample.
    const int32_t last = int32_t(delay) + 1;
    for (int32_t i = 0; i < n;) {
        const int32_t span = std::min(at <= last ? last - at + 1 : 1, n - i);
        for (int32_t j = 0; j < span; ++j) {
            const double x = ReadSample(in, i + j);
            const double y = LoadF(w, kLine + at + j);
            WriteSample(out, i + j, dry * x + mix * y);
            StoreF(w, kLine + at + j, float(x + feedback * y));
        }
        i += span;
        const int32_t old = at + span - 1;
        at = old >= last ? 0 : old + 1;
    }
    StoreI(w, kWrite, at);
}

// A null input lets the line ring out: the output is the line's content, decaying by the feedback.
template <class In, class Out>
void DelayOrRingOut(float mix, float delay, float feedback, const In* in, Out* out, int32_t n,
                    RFXdelayStruct* r) noexcept {
    if (in) {
        DelayBlock(mix, delay, feedback, in, out, n, r);
    } else {
        DelayBlock(mix, delay, feedback, static_cast<const Silence*>(nullptr), out, n, r);
    }
}

} // namespace

void RFXinitDelay(RFXdelayStruct* r) noexcept {
    uint32_t* w = r->words;
    StoreI(w, kWrite, 0);
    // The whole line, not only its first 50000 samples: the longest delay uses 50999 positions, and a
    // restart must not replay what was left at the end.
    for (int32_t i = 0; i < kLineSize; ++i)
        StoreF(w, kLine + i, 0.0f);
    StoreI(w, kFlag, 1);
}

void RFXdelay_ffn(float mix, float delay, float feedback, const float* in, float* out, int32_t n,
                  RFXdelayStruct* r) noexcept {
    DelayOrRingOut(mix, delay, feedback, in, out, n, r);
}

void RFXdelay_ffr(float mix, float delay, float feedback, float* buf, int32_t n, RFXdelayStruct* r) noexcept {
    if (!buf) {
        if (LoadI(r->words, kFlag) == 0) RFXinitDelay(r);
        return;
    }
    DelayBlock(mix, delay, feedback, static_cast<const float*>(buf), buf, n, r);
}

void RFXdelay_sfn(float mix, float delay, float feedback, const int16_t* in, float* out, int32_t n,
                  RFXdelayStruct* r) noexcept {
    DelayOrRingOut(mix, delay, feedback, in, out, n, r);
}

void RFXdelay_fsn(float mix, float delay, float feedback, const float* in, int16_t* out, int32_t n,
                  RFXdelayStruct* r) noexcept {
    DelayOrRingOut(mix, delay, feedback, in, out, n, r);
}

} // namespace mizar::plugins
