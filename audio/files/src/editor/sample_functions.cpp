/*
 * Carries out the sample editor's operations on the selection: fades, silence, invert, reverse,
 * normalize, gain, DC removal and the searches for peaks and silence. An operation first settles
 * whether it may run, mostly through SampleFunctionConfirm, then fills a state struct and hands it
 * with a block function to the runner, which calls that function block by block. State structs
 * carry totals and positions from one block to the next, so blocks must arrive in order. A block
 * function returns 1 to go on, 0 to stop early with success and a negative value on failure. While
 * a redo is running, the confirmations and backup questions are skipped and the stored values are
 * used.
 */
#include "audio/files/sample_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/scratch_files.h"
#include "audio/files/backups.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_editor_undo.h"
#include "audio/files/sample_format.h"
#include "audio/files/sample_process.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

using platform::le16;

namespace {

constexpr const char* kNothingToNormalize = "[1][Nothing to normalize!|(is silenced)][Ok]";
constexpr const char* kAlreadyNormalized = "[1][Already normalized!][Ok]";
constexpr const char* kNormalizeUndoQuestion =
    "[2][Create Undo file|before normalize selection?| ][Create|No Undo|No Message]";
constexpr const char* kNoDcOffset = "[1][No DC Offset found.][Ok]";

int16_t bits_of(const uint8_t* e) {
    return int16_t(le16(e + afe::kBits));
}
bool stereo(uint8_t* e) {
    return SampleEditorPartner(e) != nullptr;
}

// Clips the end to the file and never goes negative: start 500 and end 2000 in a file of 1200
// frames give 700, and a start beyond the end gives 0, which callers take as nothing to do.
int32_t selection_length(const uint8_t* e) {
    const SampleEditorState& ed = SampleEditor();
    const int32_t end = std::min(ed.selection_end, SampleEditorFrames(e));
    return std::max(end - ed.selection_start, 0);
}

// Stricter than the searches need: PeakSearchBlock stops early with 0, which is a success there,
// so the peak searches test for a negative result instead.
bool ran(int16_t r) {
    return r >= 1;
}

// --- Block functions ---

struct NormalizeState {
    float target;
    float inverse_peak;
};
// There is no clamp here. The result stays within the target because inverse_peak comes from the
// greatest magnitude found in the same selection just before.
int16_t normalize_block(void* samples, int32_t count, void* state, int32_t) {
    const auto* s = static_cast<NormalizeState*>(state);
    auto* x = static_cast<float*>(samples);
    for (int32_t i = 0; i < count; ++i)
        x[i] = x[i] * s->target * s->inverse_peak;
    return 1;
}

// The state is a change in hundredths of a percent: 5000 gives the factor 15000, so 1000 becomes
// 1500, while -2500 turns it into 750. The product needs 64 bits, and the clamp is symmetric, so
// the most negative integer is not produced.
int16_t gain_block(void* samples, int32_t count, void* state, int32_t) {
    const int64_t factor = int64_t(*static_cast<int16_t*>(state)) + 10000;
    const int64_t largest = SampleMaxValue();
    auto* x = static_cast<int32_t*>(samples);
    for (int32_t i = 0; i < count; ++i)
        x[i] = int32_t(std::clamp<int64_t>(int64_t(x[i]) * factor / 10000, -largest, largest));
    return 1;
}

// FadeApply advances the state as it goes, so the next block continues the curve where this one
// ended. Two channels therefore need a state each.
int16_t fade_block(void* samples, int32_t count, void* state, int32_t) {
    return int16_t(FadeApply(static_cast<float*>(samples), count, *static_cast<FadeState*>(state)));
}

// Works at whatever depth the runner hands over, so the byte length has to come from the depth and
// not from a sample type.
int16_t silence_block(void* samples, int32_t count, void*, int32_t depth) {
    std::memset(samples, 0, size_t(AudioFrameBytes(count, depth)));
    return 1;
}

// Negating INT32_MIN would overflow, so it becomes INT32_MAX. Inverting twice therefore returns
// -INT32_MAX for that one value and the original for the others.
int16_t invert_block(void* samples, int32_t count, void*, int32_t) {
    auto* x = static_cast<int32_t*>(samples);
    for (int32_t i = 0; i < count; ++i)
        x[i] = x[i] == INT32_MIN ? INT32_MAX : -x[i];
    return 1;
}

// Reverse reads the undo copy of the selection from its end backwards; the copy of an interleaved
// file holds whole frames, of which the pass takes its own channel.
struct ReverseState {
    int64_t total = 0; // bytes of the copy
    // Bytes already used from the end of the copy. It counts whole frames, the other channel's
    // bytes included.
    int64_t done = 0;
    int32_t side = 0, channels = 1;
    bool convert = false;
};
int16_t reverse_block(void* samples, int32_t count, void* state, int32_t depth) {
    auto* s = static_cast<ReverseState*>(state);
    const int32_t width = AudioSampleBytes(depth);
    const int64_t step = int64_t(width) * s->channels;
    const int64_t bytes = step * count;
    // Output runs forwards while the copy is read backwards. With 400 bytes of 16-bit mono and
    // blocks of 50 samples, the first block reads from byte 300, the second from 200.
    const int64_t offset = s->total - s->done - bytes;
    // A negative offset means more samples were requested than the copy holds; failing here avoids
    // a read before its beginning.
    if (width == 0 || offset < 0) return -1;
    std::vector<uint8_t> copy(static_cast<size_t>(bytes));
    if (app::UndoFileReadAt(copy.data(), offset, uint32_t(bytes)) != 0) return -1;
    // The copy holds the file's own byte order; the runner hands over the processing form.
    if (s->convert) SampleBufferSwapBytes(copy.data(), count * s->channels, depth);
    auto* out = static_cast<uint8_t*>(samples);
    // Output is one channel, packed; the copy steps by frames. For interleaved 16-bit audio, side
    // 1 and a count of 3, output sample 0 comes from byte 2 * 4 + 2 = 10.
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(out + int64_t(i) * width, copy.data() + int64_t(count - 1 - i) * step + s->side * width,
                    size_t(width));
    s->done += bytes;
    return 1;
}

// Gathers sum, extremes and full-scale runs for one channel. The offset and divisor are worked out
// later by SampleRemoveDcOffset, once the whole file has been seen.
int16_t dc_analysis_block(void* samples, int32_t count, void* state, int32_t) {
    auto* s = static_cast<DcAnalysis*>(state);
    const auto* x = static_cast<const int32_t*>(samples);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = x[i];
        // The first sample seeds both extremes; otherwise a file lying wholly above or below zero
        // would report a wrong range.
        if (s->count == 0) s->least = s->greatest = v;
        s->sum += v;
        ++s->count;
        s->least = std::min(s->least, v);
        s->greatest = std::max(s->greatest, v);
        // Counts stretches, not samples: 32767, 32767, 5, -32767 with a largest value of 32767
        // make two. The run length lives in the state, so a stretch crossing a block boundary
        // counts once.
        if (v >= s->largest || v <= -s->largest) {
            if (s->run++ == 0) ++s->full_runs;
        } else {
            s->run = 0;
        }
    }
    return 1;
}

// Subtracts the offset once, then rescales into range when the shifted peak passes full scale.
int16_t dc_remove_block(void* samples, int32_t count, void* state, int32_t) {
    const auto* s = static_cast<DcAnalysis*>(state);
    if (s->offset == 0) return 1;
    auto* x = static_cast<int32_t*>(samples);
    const int64_t largest = s->largest;
    for (int32_t i = 0; i < count; ++i) {
        int64_t v = int64_t(x[i]) - s->offset;
        // With an offset of -1000 and a greatest sample of 32000, the shifted peak is 33000, which
        // becomes the divisor, and 33000 is scaled back to 32767. A divisor of 0 means the shift
        // alone stays in range.
        if (s->divisor != 0) v = largest * v / s->divisor;
        x[i] = int32_t(std::clamp<int64_t>(v, -largest, largest));
    }
    return 1;
}

struct SilenceSearch {
    int32_t seen = 0, run = 0, run_start = 0, found = -1;
};
// Finds the first 32 zero samples in a row that follow a non-zero one. Zeros at the very start are
// passed over, which lets a repeated search leave the silence it stopped at. The run continues
// across blocks; if it begins at frame 100, it is reported on reading frame 131, with 100 as the
// result.
int16_t silence_search_block(void* samples, int32_t count, void* state, int32_t) {
    auto* s = static_cast<SilenceSearch*>(state);
    const auto* x = static_cast<const int16_t*>(samples);
    for (int32_t i = 0; i < count; ++i) {
        if (x[i] != 0) {
            s->seen = 1;
            s->run = 0;
            continue;
        }
        if (!s->seen) continue;
        if (s->run++ == 0) s->run_start = SampleBlockStart() + i;
        if (s->run == 32) {
            s->found = s->run_start;
            // Zero ends the pass early; the caller looks at the found position and not at the
            // runner's result.
            return 0;
        }
    }
    return 1;
}

// A run over the selection with the session's redraw; the caller's title, options and kind.
int16_t run(uint8_t* e, SampleBlockFn fn, void* state, void* partner_state, const char* title,
            uint32_t options, int32_t kind) {
    return SampleProcessRunNow(e, fn, state, partner_state, title, options, kind);
}

void finish(const char* title) {
    SampleUndoMenuTexts(title);
    if (SampleEditorSessionOf().redraw) SampleEditorSessionOf().redraw();
}

// The titles start with a space for the menu texts; the question shows them without it.
std::string strip_title(const std::string& title) {
    return !title.empty() && title[0] == ' ' ? title.substr(1) : title;
}

FunctionResult fade(bool fade_in) {
    const char* title = fade_in ? " Fade In" : " Fade Out";
    const SampleEditorState& ed = SampleEditor();
    uint8_t* e = ed.redo_running ? SampleEditorEntry() : nullptr;
    if (!e) {
        // A redo never falls back to asking the user, so a redo without an entry ends here.
        if (ed.redo_running) return FunctionResult::NotRun;
        e = SampleFunctionConfirm(title, selection_length(SampleEditorEntry()), true, true);
    }
    if (!e) return FunctionResult::NotRun;
    const SampleFunctionSettings& st = SampleEditorSessionOf().settings;
    const int32_t length = selection_length(e);
    FadeState left, right;
    FadeSetup(left, length, fade_in ? 1 : 0, fade_in ? st.fade_in_curve : st.fade_out_curve,
              (fade_in ? st.fade_in_s : st.fade_out_s) & 1);
    // The partner gets its own copy, taken before the run, so both channels begin at the first
    // point of the curve.
    right = left;
    const int16_t r = run(e, fade_block, &left, &right, "", sp::kDepthFloat | 0xf,
                          fade_in ? undo_kind::kFadeIn : undo_kind::kFadeOut);
    if (!ran(r)) return FunctionResult::Failed;
    finish(title);
    return FunctionResult::Done;
}

// Silence, Invert and Reverse: a title, options and kind, no settings.
FunctionResult simple(const char* title, SampleBlockFn fn, uint32_t options, int32_t kind,
                      void* state = nullptr, void* partner_state = nullptr) {
    const SampleEditorState& ed = SampleEditor();
    // The caller's state is prepared before this question, so it must describe the selection as it
    // stands now. No Settings button is offered.
    uint8_t* e = ed.redo_running
                     ? SampleEditorEntry()
                     : SampleFunctionConfirm(title, selection_length(SampleEditorEntry()), true, false);
    if (!e) return FunctionResult::NotRun;
    const int16_t rr = run(e, fn, state, partner_state, "", options, kind);
    if (!ran(rr)) return FunctionResult::Failed;
    finish(title);
    return FunctionResult::Done;
}

// Must agree with the full-scale value chosen in SampleRemoveDcOffset: below 24 bits the samples
// are measured against 32767, otherwise against 8388607.
int32_t dc_depth_options(int32_t bits) {
    return int32_t(sp::kDepth32 | (bits < 24 ? sp::kSignificant16 : sp::kSignificant24));
}

} // namespace

// --- Shared arithmetic ---

int32_t SampleFullScaleOfBits(int32_t bits) {
    // The greatest positive sample, aligned to the top of 32 bits: for 16 bits, 32767 shifted up
    // by 16 is 0x7fff0000. The clear low bits let NormalizeTarget use the value as a mask too.
    switch (bits) {
    case 8:
        return 0x7f000000;
    case 16:
        return 0x7fff0000;
    case 24:
        return 0x7fffff00;
    default:
        return 0x7fffffff;
    }
}

// The setting is in millionths of full scale. 500000 gives 2^29, doubled to 0x40000000; the mask
// then drops bits the file's depth cannot hold. Negative settings give 0, and settings from
// 1000000 up return full scale directly, as the formula would reach 2^31 and overflow.
int32_t NormalizeTarget(int32_t setting, int32_t full_scale) {
    if (setting >= 1000000) return full_scale;
    const int64_t t = (int64_t(std::max(setting, 0)) * (int64_t(1) << 30) / 1000000) * 2;
    return int32_t(t) & full_scale;
}

int16_t PeakSearchBlock(void* samples, int32_t count, void* state, int32_t) {
    auto* s = static_cast<PeakSearchState*>(state);
    const auto* x = static_cast<const int32_t*>(samples);
    int32_t i = 0;
    // Passes over the rest of the half wave the search starts in, so a search from a peak doesn't
    // return that same peak. Zero counts as positive. The sign is kept in the state because the
    // half wave may span several blocks.
    if (s->skip) {
        for (; i < count; ++i) {
            const int32_t sign = x[i] < 0 ? -1 : 1;
            if (s->sign == 0) s->sign = sign;
            if (sign != s->sign) {
                s->skip = 0;
                break;
            }
        }
    }
    for (; i < count; ++i) {
        // The magnitude as a negative number, so that -2^31 keeps its size.
        const int32_t m = x[i] < 0 ? x[i] : -x[i];
        // Strictly greater only, so among equal peaks the earliest position is kept.
        if (m < -s->peak) {
            s->peak = m == INT32_MIN ? INT32_MAX : -m;
            s->position = SampleBlockStart() + i;
            // Nothing louder than full scale matters, so the search ends. A 16-bit -32768 arrives
            // as INT32_MIN, is stored as INT32_MAX and passes this test too.
            if (s->peak >= s->full_scale) {
                s->stop = 1;
                return 0;
            }
        }
    }
    return 1;
}

// --- The fade generator ---

void FadeSetup(FadeState& state, int64_t length, int32_t direction, int32_t curve, int32_t s_flag) {
    // The fade factor is a fraction N/D: after each sample N grows by dN and D shrinks by dD. A
    // straight fade-in over 4 samples gives 0, 1/4, 2/4, 3/4, the fade-out 4/4, 3/4, 2/4, 1/4. A
    // curve only makes the denominator move as well, which fade_prepare scales on the first block.
    state = FadeState{};
    state.fade_in = direction == 1 ? 1 : 0;
    FadeHalf& a = state.first;
    a.N = state.fade_in ? 0 : length;
    a.dN = state.fade_in ? 1 : -1;
    a.D = length;
    a.dD = curve;
    a.left = length;
    a.s_curve = (s_flag && curve != 0) ? 1 : 0;
    // An S shape is two curves joined in the middle, each with the doubled curve value. An odd
    // length leaves the extra sample to the second half: 5 becomes 2 and 3.
    if (a.s_curve) {
        const int64_t l1 = length / 2;
        a.D = l1;
        a.dD = 2 * int64_t(curve);
        a.left = l1;
        state.second.D = length - l1;
        state.second.left = length - l1;
    }
    state.second.prepared = 1;
}

namespace {
// The first block's rescaling of the integer recurrences to the curve.
void fade_prepare(FadeState& st) {
    // Scales by ten to keep the steps whole numbers. For a fade-in with curve 10 over 100 samples,
    // D starts at 2000 and loses 10 per sample while N gains 10, so sample 50 gets 500/1500 =
    // 0.33. Curve -10 gives 1000/1500 = 0.67. The fade-out branches mirror this, starting with N
    // equal to D.
    FadeHalf &a = st.first, &b = st.second;
    a.prepared = 1;
    const int64_t k = a.dD;
    // A straight fade is complete as FadeSetup left it. No S shape can be lost here, since that
    // flag is set only for a non-zero curve.
    if (k == 0) return;
    const bool s = a.s_curve != 0;
    if (st.fade_in) {
        if (k > 0) {
            a.dN = 10;
            a.D = (k + 10) * a.D;
            if (s) a.dN = 5, b.D = 10 * b.D, b.dN = k + 5;
        } else {
            a.dN = 10 - k;
            a.D = 10 * a.D;
            if (s) a.dN = (10 - k) >> 1, b.D = (10 - k) * b.D, b.dN = (k + 10) >> 1;
        }
    } else {
        if (k > 0) {
            a.dN = -10;
            a.dD = -k;
            a.D = a.N = 10 * a.D;
            if (s) b.D = (k + 10) * b.D, a.dN = (k - 10) >> 1, b.dN = -((k + 10) >> 1);
        } else {
            a.dD = -k;
            a.D = a.N = (10 - k) * a.D;
            a.dN = k - 10;
            if (s) b.dN = -5, a.dN = k - 5, b.D = 10 * b.D;
        }
    }
    // The second half bends the opposite way and starts at N = D/2, the 0.5 at which the first
    // half ends. The halved steps above lose nothing, because k is twice the curve in an S shape
    // and so even.
    b.dD = -a.dD;
    b.N = b.D >> 1;
}
} // namespace

// Applies the next count factors of one channel. The state must be set up for exactly the number
// of samples that will follow over the whole pass: nothing stops at the end, and a straight
// fade-out carried further would get a negative N and flip the sign.
int32_t FadeApply(float* samples, int32_t count, FadeState& st) {
    if (!st.first.prepared) fade_prepare(st);
    int32_t i = 0;
    auto apply = [&](FadeHalf& h, int32_t until) {
        if (h.dD == 0) {
            for (; i < until; ++i) {
                samples[i] *= float(h.N) * (1.0f / float(h.D));
                h.N += h.dN;
            }
            return;
        }
        for (; i < until; ++i) {
            samples[i] *= float(h.N) / float(h.D);
            h.N += h.dN;
            h.D -= h.dD;
        }
    };
    if (st.first.s_curve) {
        // The middle may fall inside a block: with 30 samples left and a block of 100, 30 use the
        // first half and 70 the second. In later blocks the remainder is 0 and the first call does
        // nothing.
        const int32_t first = int32_t(std::min<int64_t>(st.first.left, count));
        apply(st.first, first);
        st.first.left -= first;
        apply(st.second, count);
    } else {
        apply(st.first, count);
    }
    return 1;
}

// The closed form of the fade-in that FadeApply steps through, for a single point x of length L
// and scaled by h. With an S shape, c = 10, L = 100 and h = 1, x = 25 gives 125/1000 = 0.125, and
// x = 75 gives 0.5 + 375/1000 = 0.875. A negative s_flag reverses the curve.
float FadeCurveValue(float h, float x, float L, int32_t c, int32_t s_flag) {
    if (c == 0) return h * x / L;
    if (!s_flag) {
        if (c > 0) return h * 10 * x / ((float(c) + 10) * L - float(c) * x);
        return h * (10 - float(c)) * x / (10 * L - float(c) * x);
    }
    if (s_flag < 0) c = -c;
    const float half = std::floor(L / 2);
    const bool first = x < half;
    const float k = first ? 2.0f * float(c) : -2.0f * float(c);
    const float xp = first ? x : x - half;
    const float lp = first ? half : L - half;
    const float v = k > 0 ? 5 * xp / ((k + 10) * lp - k * xp) : ((10 - k) / 2) * xp / (10 * lp - k * xp);
    return first ? h * v : h * (0.5f + v);
}

namespace {
constexpr int16_t kBalancedCurve[199] = {
    -253, -251, -248, -246, -244, -241, -239, -236, -234, -231, -229, -227, -224, -222, -219, -217, -215,
    -212, -210, -207, -205, -203, -200, -198, -195, -193, -190, -188, -186, -183, -181, -178, -176, -174,
    -171, -169, -166, -164, -161, -159, -157, -154, -152, -149, -147, -145, -142, -140, -137, -135, -132,
    -130, -128, -125, -123, -120, -118, -116, -113, -111, -108, -106, -103, -101, -99,  -96,  -94,  -91,
    -89,  -87,  -84,  -82,  -79,  -77,  -74,  -72,  -70,  -67,  -65,  -62,  -60,  -58,  -55,  -53,  -50,
    -48,  -46,  -43,  -41,  -38,  -36,  -33,  -31,  -29,  -26,  -24,  -21,  -19,  -17,  -14,  -12,  -10,
    -9,   -7,   -6,   -5,   -4,   -3,   -3,   -2,   -2,   -1,   -1,   0,    0,    1,    1,    2,    2,
    2,    3,    3,    4,    4,    5,    5,    5,    6,    6,    7,    7,    7,    8,    8,    9,    9,
    9,    10,   10,   11,   11,   12,   12,   12,   13,   13,   14,   14,   14,   15,   15,   16,   16,
    17,   17,   17,   18,   18,   19,   19,   19,   20,   20,   21,   21,   21,   22,   22,   23,   23,
    24,   24,   24,   25,   25,   26,   26,   26,   27,   27,   28,   28,   29,   29,   29,   30,   30,
    31,   31,   31,   32,   32,   33,   33,   33,   34,   34,   35,   35};
// One entry for each curve from -99 to 99. CrossfadeCurvePair adds 99 to get the index, so another
// table length would break its bounds.
static_assert(sizeof kBalancedCurve / sizeof kBalancedCurve[0] == 199);
} // namespace

// Returns the entry for the curve and, if wanted, the one for the opposite curve through out. A
// curve of 150 is clamped to 99 and reads indices 198 and 0; curve 0 reads index 99 for both.
int16_t CrossfadeCurvePair(int32_t curve, int16_t* out) {
    const int32_t c = std::clamp(curve, -99, 99);
    if (out) *out = kBalancedCurve[-c + 99];
    return kBalancedCurve[c + 99];
}

// --- Questions ---

uint8_t* SampleFunctionConfirm(const std::string& title, int32_t count, bool backup_check,
                               bool has_settings) {
    // Returns the entry to work on, or null when the operation must not run: no active session,
    // nothing selected, quantizing in progress, a cancelled question, or the settings opened
    // instead. An empty title skips the question but not the backup check.
    SampleEditorSession& s = SampleEditorSessionOf();
    uint8_t* e = SampleEditorEntry();
    if (!s.active || !e || count <= 0 || s.quantize_running) return nullptr;
    if (!title.empty()) {
        if (s.settings.confirm) {
            const std::string t = strip_title(title);
            const std::string name = AudioEntryName(e);
            std::string format =
                "[2][&|to Selection in audio file|\"&\" ?|(% samples to process)|][Cancel|Process";
            format += has_settings ? "|Settings]" : "]";
            // The text speaks of samples, not frames, so 1000 frames of a stereo pair are
            // announced as 2000.
            const int32_t n = stereo(e) ? count * 2 : count;
            const int b = app::ShowAlertFormatted(2, format.c_str(), {t.c_str(), name.c_str(), n});
            // Buttons count from 1 in the order of the text: Cancel, Process, Settings. Opening
            // the settings ends this call; the user starts the function again afterwards.
            if (b == 3 && has_settings) {
                if (s.open_settings) s.open_settings();
                return nullptr;
            }
            if (b != 2) return nullptr;
        } else if (has_settings && !(s.settings.first_use & 0x8000)) {
            // With confirmation off, the first use of a function with settings shows them instead
            // of processing. The bit is shared by those functions, so after one has shown the
            // settings the others run at once.
            s.settings.first_use |= 0x8000;
            if (s.open_settings) s.open_settings();
            return nullptr;
        }
    }
    if (backup_check && !SampleBackupQuestion(e)) return nullptr;
    // Looked up again, since the questions and a backup may have come in between.
    return SampleEditorEntry();
}

// Returns 1 to go on and 0 to stop. Only the third button, which leads to the preferences, stops
// the operation; declining the backup does not.
int32_t SampleBackupQuestion(uint8_t* entry) {
    SampleEditorSession& s = SampleEditorSessionOf();
    if (!entry || s.read_only || SampleEditor().redo_running || !s.backup_question || s.backup_asked)
        return 1;
    if (HasCompleteBackup(entry)) return 1;
    // Set before the alert, so the question isn't repeated for later operations whatever the
    // answer is.
    s.backup_asked = true;
    switch (app::ShowAlertFormatted(1, kAlertBackupBeforeProcessing, {AudioEntryName(entry).c_str()})) {
    case 1:
        CreateBackup(true);
        return 1;
    case 3:
        if (s.open_preferences) s.open_preferences();
        return 0;
    default:
        return 1;
    }
}

// --- Normalize ---

FunctionResult SampleNormalize() {
    // Works in two passes: a reading pass finds the peak, then a second one scales by target/peak.
    // The confirmation leaves out the backup question, which is asked only once it is known that
    // samples will change.
    SampleEditorSession& s = SampleEditorSessionOf();
    const bool redo = SampleEditor().redo_running;
    uint8_t* e =
        redo ? SampleEditorEntry()
             : SampleFunctionConfirm(" Normalize", selection_length(SampleEditorEntry()), false, true);
    if (!e) return FunctionResult::NotRun;
    PeakSearchState peak;
    peak.full_scale = SampleFullScaleOfBits(bits_of(e));
    const int16_t searched = run(e, PeakSearchBlock, &peak, nullptr,
                                 "Samples to search for maximum:", sp::kDepth32 | sp::kFrames | sp::kRead, 0);
    if (searched < 0) return FunctionResult::Failed;
    // Also keeps the division by the peak further down from dividing by zero.
    if (peak.peak == 0) {
        app::ShowAlert(1, kNothingToNormalize);
        return FunctionResult::NotRun;
    }
    const int32_t target = NormalizeTarget(s.settings.normalize_target, peak.full_scale);
    if (peak.peak == target) {
        app::ShowAlert(1, kAlreadyNormalized);
        return FunctionResult::NotRun;
    }
    if (!redo && !SampleBackupQuestion(e)) return FunctionResult::NotRun;
    bool undo = true;
    // With the question enabled, undo is dropped unasked for a selection covering the whole file,
    // or after an earlier "No Message". Only the first button keeps undo; the third also remembers
    // not to ask again. With the question disabled, undo is kept.
    if (!redo && s.settings.normalize_undo_question) {
        const SampleEditorState& ed = SampleEditor();
        if (ed.selection_start == 0 && ed.selection_end >= SampleEditorFrames(e)) {
            undo = false;
        } else if (s.settings.normalize_no_message) {
            undo = false;
        } else {
            const int b = app::ShowAlert(1, kNormalizeUndoQuestion);
            if (b == 3) s.settings.normalize_no_message = true;
            undo = b == 1;
        }
    }
    NormalizeState n{float(target), 1.0f / float(peak.peak)};
    // Float samples; without undo an interleaved file goes in one pass over its frames.
    const uint32_t options = undo ? 0x12000fu : 0x12400eu;
    const int16_t r = run(e, normalize_block, &n, nullptr, "", options, undo_kind::kNormalize);
    // Comes before the result is tested, so a pass that fails halfway without an undo copy resets
    // the undo state as well.
    if (!undo) SampleEditorUndoReset(-1);
    if (!ran(r)) return FunctionResult::Failed;
    finish(" Normalize");
    return FunctionResult::Done;
}

// --- Change Gain ---

GainPeak SampleChangeGainSearch() {
    uint8_t* e = SampleEditorEntry();
    GainPeak g;
    if (!e) return g;
    PeakSearchState peak;
    peak.full_scale = SampleFullScaleOfBits(bits_of(e));
    if (run(e, PeakSearchBlock, &peak, nullptr,
            "Samples to search for maximum:", sp::kDepth32 | sp::kFrames | sp::kRead, 0) < 0)
        return g;
    // Both values are reduced from 32 to 24 bits, which leaves their ratio practically unchanged.
    // On failure the result is returned as constructed.
    g.peak = peak.peak / 256;
    g.full_scale = peak.full_scale / 256;
    return g;
}

namespace {
// Hundredths of a percent of the resulting peak, and whether it clipped; -1 while unknown.
int64_t gain_percent(const GainPeak& g, int16_t change, bool* clipped) {
    // For a peak of 400 and a full scale of 1000, a change of 5000 gives 600 and so 6000, shown as
    // 60.00%. A change of 20000 gives 1200, which is limited to 1000 and marked as clipped.
    if (g.peak < 0 || g.full_scale <= 0) return -1;
    int64_t p = int64_t(g.peak) + int64_t(g.peak) * change / 10000;
    *clipped = p > g.full_scale;
    if (*clipped) p = g.full_scale;
    return p * 10000 / g.full_scale;
}
} // namespace

std::string ChangeGainPercentText(const GainPeak& g, int16_t change) {
    bool clipped = false;
    const int64_t pct = gain_percent(g, change, &clipped);
    if (pct < 0) return "---.--";
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%02lld%s", (long long)(pct / 100), (long long)(pct % 100),
                  clipped ? "%  (clipped)" : "%");
    return text;
}

std::string ChangeGainDbText(const GainPeak& g, int16_t change) {
    bool clipped = false;
    const int64_t pct = gain_percent(g, change, &clipped);
    if (pct < 0) return "--.-";
    // The logarithm of zero is minus infinity, so silence is shown as a fixed -144.0. A value of
    // 5000, half of full scale, gives -6.0.
    const double db = pct == 0 ? -144.0 : 20.0 * std::log10(double(pct) / 10000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", db);
    return text;
}

FunctionResult SampleChangeGainApply(int16_t change) {
    SampleEditorState& ed = SampleEditor();
    uint8_t* e = SampleEditorEntry();
    // A redo repeats the gain recorded with the undo, not the argument, which may have changed
    // since.
    if (ed.redo_running) change = SampleUndo().gain;
    if (!e || change == 0 || selection_length(e) <= 0) return FunctionResult::NotRun;
    if (!ed.redo_running && !SampleBackupQuestion(e)) return FunctionResult::NotRun;
    int16_t gain = change;
    const int16_t r = run(e, gain_block, &gain, nullptr, "", sp::kDepth32 | sp::kSignificant24 | 0xf,
                          undo_kind::kChangeGain);
    if (!ran(r)) return FunctionResult::Failed;
    // Stored only after success, so a failed run leaves the redo value and the dialog's setting as
    // they were.
    SampleUndo().gain = change;
    SampleEditorSessionOf().settings.change_gain = change;
    finish(" Change Gain...");
    return FunctionResult::Done;
}

// --- The others ---

FunctionResult SampleFadeIn() {
    return fade(true);
}
FunctionResult SampleFadeOut() {
    return fade(false);
}

FunctionResult SampleSilence() {
    return simple(" Silence", silence_block, 0xf000f, undo_kind::kSilence);
}

FunctionResult SampleInvert() {
    return simple(" Invert", invert_block, sp::kDepth32 | 0xf, undo_kind::kInvert);
}

FunctionResult SampleReverse() {
    uint8_t* e = SampleEditorEntry();
    // One frame reversed is itself, so two are the minimum.
    if (!e || selection_length(e) < 2) return FunctionResult::NotRun;
    const bool interleaved = int16_t(le16(e + afe::kChannels)) == 2;
    const int32_t width = AudioSampleBytes(bits_of(e));
    ReverseState left, right;
    left.channels = right.channels = interleaved ? 2 : 1;
    // For 1000 interleaved 16-bit frames this is 4000 bytes, both channels included, as
    // reverse_block steps through whole frames.
    left.total = right.total = int64_t(selection_length(e)) * width * left.channels;
    right.side = interleaved ? 1 : 0;
    left.convert = right.convert = AudioFileNeedsConversion(e);
    // The block function takes its input from the undo file, so the runner must have written the
    // selection's copy before the first block. This pass cannot go without undo.
    return simple(" Reverse", reverse_block, 0xf000d, undo_kind::kReverse, &left, &right);
}

FunctionResult SampleRemoveDcOffset() {
    SampleEditorState& ed = SampleEditor();
    uint8_t* e = SampleEditorEntry();
    if (!e || !SampleEditorSessionOf().active || SampleEditorFrames(e) <= 0) return FunctionResult::NotRun;
    const int32_t bits = bits_of(e);
    const uint32_t depth = uint32_t(dc_depth_options(bits));
    const int32_t largest = bits < 24 ? 32767 : 8388607;
    DcAnalysis ch[2];
    ch[0].largest = ch[1].largest = largest;
    if (run(e, dc_analysis_block, &ch[0], &ch[1], "Samples to analyse:", depth | sp::kWholeFile | sp::kRead,
            0) < 1)
        return FunctionResult::Failed;
    int64_t d = 0;
    for (DcAnalysis& c : ch) {
        // A channel that received no samples, such as the second one of a mono file, would
        // otherwise divide by zero.
        if (c.count == 0) continue;
        // The mean is truncated towards zero, so an average shift of less than one step counts as
        // no offset.
        c.offset = int32_t(c.sum / c.count);
        const int64_t high = int64_t(c.greatest) - c.offset, low = int64_t(c.least) - c.offset;
        // The divisor is the larger overshoot on either side once the offset is gone, or 0 if both
        // sides fit.
        c.divisor = 0;
        if (high > largest) c.divisor = int32_t(high);
        if (low < -largest && -low > c.divisor) c.divisor = int32_t(-low);
        d = std::max<int64_t>(d, std::abs(int64_t(c.offset)));
    }
    if (d == 0) {
        app::ShowAlert(1, kNoDcOffset);
        return FunctionResult::NotRun;
    }
    // Thousandths of a percent of the larger channel offset: 655 of 32767 gives 1998, shown as
    // 1.998 %. From one percent up, the alert uses the other icon.
    const int64_t pct = d * 100000 / largest;
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%03lld %%", (long long)(pct / 1000), (long long)(pct % 1000));
    const std::string format =
        std::string(pct / 1000 != 0 ? "[2]" : "[1]") + "[& DC Offset|found.][Ok|Remove]";
    if (app::ShowAlertFormatted(1, format.c_str(), {text}) != 2) return FunctionResult::NotRun;
    // The selection is widened only after the user has chosen Remove, so declining leaves it
    // alone.
    ed.selection_start = 0;
    ed.selection_end = SampleEditorFrames(e);
    if (!ran(run(e, dc_remove_block, &ch[0], &ch[1], "", depth | sp::kWholeFile | 0xf, undo_kind::kDcOffset)))
        return FunctionResult::Failed;
    // The runner records whole-file runs at the selection, which is the whole file here.
    finish(" Remove DC Offset");
    return FunctionResult::Done;
}

FunctionResult SampleSearchPeak() {
    SampleEditorState& ed = SampleEditor();
    uint8_t* e = SampleEditorEntry();
    if (!e) return FunctionResult::NotRun;
    const int32_t start = ed.selection_start, end = ed.selection_end;
    PeakSearchState peak;
    peak.full_scale = SampleFullScaleOfBits(bits_of(e));
    // With only a cursor, the search runs from the next frame to the end and first leaves the
    // current half wave. As a hit leaves a cursor on the peak, calling again moves on to a later
    // one.
    if (start == end) {
        peak.skip = 1;
        ed.selection_start = start + 1;
        ed.selection_end = SampleEditorFrames(e);
    }
    const int16_t r =
        run(e, PeakSearchBlock, &peak, nullptr, "Samples to search:", sp::kDepth32 | sp::kRead, 0);
    if (r >= 0 && peak.position >= 0) {
        ed.selection_start = ed.selection_end = peak.position;
        if (SampleEditorSessionOf().redraw) SampleEditorSessionOf().redraw();
        return FunctionResult::Done;
    }
    // The selection was widened only for the search, so it has to be put back when nothing is
    // found or the run fails.
    ed.selection_start = start;
    ed.selection_end = end;
    return FunctionResult::NotRun;
}

FunctionResult SampleSearchSilence() {
    SampleEditorState& ed = SampleEditor();
    uint8_t* e = SampleEditorEntry();
    if (!e) return FunctionResult::NotRun;
    const int32_t start = ed.selection_start, end = ed.selection_end;
    // A cursor searches on to the end of the file. After a hit it stands on the first zero of that
    // silence, and the next search passes those zeros because it needs a non-zero sample first.
    if (start == end) ed.selection_end = SampleEditorFrames(e);
    SilenceSearch s;
    run(e, silence_search_block, &s, nullptr, "Samples to search:", sp::kRead, 0);
    if (s.found >= 0) {
        ed.selection_start = ed.selection_end = s.found;
        if (SampleEditorSessionOf().redraw) SampleEditorSessionOf().redraw();
        return FunctionResult::Done;
    }
    ed.selection_start = start;
    ed.selection_end = end;
    return FunctionResult::NotRun;
}

// --- Function Settings' dB field ---

std::string NormalizeDbText(int32_t setting) {
    const double db = setting <= 0 ? -144.0 : 20.0 * std::log10(double(setting) / 1000000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", db);
    return text;
}

// Inverse of NormalizeDbText, limited to -40 to 0 dB: -60 dB would be 1000 and becomes 10000.
int32_t NormalizePercentFromDb(double db) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%.2f", db);
    int32_t p = int32_t(std::lround(1000000.0 * std::pow(10.0, db / 20.0)));
    p = std::clamp(p, 10000, 1000000);
    // Rounding to a whole setting can make the text differ in its last digit from what was typed,
    // so the setting is moved by one, at most twice, until both agree.
    for (int step = 0; step < 2 && NormalizeDbText(p) != wanted; ++step)
        p = std::clamp(p + (std::stod(NormalizeDbText(p)) < db ? 1 : -1), 10000, 1000000);
    return p;
}

} // namespace mizar::audio::files
