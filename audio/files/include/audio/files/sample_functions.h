#pragma once
// The sample editor's Functions menu: destructive edits of the selection (Normalize, Change Gain,
// Fade In/Out, Silence, Invert, Reverse, Trim, Remove DC Offset) and the two searches, each a block
// function run through the sample process runner, plus the fade generator that the arrange fades
// share. Every command works on the shown file of the sample editor session and on
// SampleEditor()'s selection. GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::audio::files {

// Function settings (preference values).
struct SampleFunctionSettings {
    int32_t normalize_target = 1000000; // 1/10,000 %: 10,000 .. 1,000,000
    int8_t fade_in_curve = 0;           // -99 .. 99, 0 linear
    int8_t fade_out_curve = 0;
    uint8_t fade_in_s = 0; // bit 0: S-curve
    uint8_t fade_out_s = 0;
    int16_t change_gain = 0; // 1/100 %: -9,900 .. 30,000
    uint16_t first_use = 0;  // bit 15 once Function Settings opened by a first use
    bool confirm = true;     // ask before processing
    bool normalize_undo_question = false;
    bool normalize_no_message = false; // "No Message" chosen in this program run
};

// Undo kinds of the functions.
namespace undo_kind {
constexpr int32_t kClear = 1, kCut = 2, kCutCopied = 4, kPasteInsert = 6, kPasteReplace = 7, kNormalize = 8,
                  kSilence = 10, kInvert = 12, kReverse = 14, kFadeIn = 16, kFadeOut = 18, kChangeGain = 20,
                  kTrim = 22, kDsp = 24, kDspLength = 25, kDspRate = 26, kDspRateLength = 27, kDcOffset = 28,
                  kPencil = 30;
}

// The left-justified full scale of a file depth: 0x7f000000, 0x7fff0000, 0x7fffff00, 0x7fffffff.
int32_t SampleFullScaleOfBits(int32_t bits);

// The peak search of Normalize and Search Peak, on 32-bit samples.
struct PeakSearchState {
    int32_t position = -1; // sample of the peak
    int32_t stop = 0;      // set when the peak reached full scale
    int32_t skip = 0;      // skip samples up to the first sign change first
    int32_t full_scale = 0x7fffffff;
    int32_t peak = 0;
    int32_t sign = 0; // of the samples skipped so far (0 none seen)
};
int16_t PeakSearchBlock(void* samples, int32_t count, void* state, int32_t depth);

// The normalize target for a setting (1/10,000 %) on the grid of full_scale.
int32_t NormalizeTarget(int32_t setting, int32_t full_scale);

// The fade generator. Two halves of N / D recurrences; the second one serves the S-curve. The
// terms are 64-bit: a curved fade over tens of millions of samples would overflow 32 bits.
struct FadeHalf {
    int64_t D = 0, N = 0, dN = 0, dD = 0, left = 0;
    int32_t s_curve = 0, prepared = 0;
};
struct FadeState {
    FadeHalf first, second;
    int32_t fade_in = 1;
};
void FadeSetup(FadeState& state, int64_t length, int32_t direction, int32_t curve, int32_t s_flag);
int32_t FadeApply(float* samples, int32_t count, FadeState& state);
// The closed form of the same curve.
float FadeCurveValue(float height, float x, float length, int32_t curve, int32_t s_flag);
// The balanced crossfade pair at curve c (-99..99): the fading-in curve, and in `out` the
// fading-out one (the table at -c).
int16_t CrossfadeCurvePair(int32_t curve, int16_t* out);

// Remove DC Offset's analysis of one channel.
struct DcAnalysis {
    int64_t sum = 0;
    int64_t count = 0;
    int32_t least = 0, greatest = 0;
    int32_t full_runs = 0, run = 0;
    int32_t offset = 0, divisor = 0, largest = 0;
};

// What a command did, for the callers and the tests.
enum class FunctionResult { Done, NotRun, Failed };

// The commands (menu items and key commands 421 to 428, 444, 445). Each answers whether it ran.
FunctionResult SampleNormalize();
FunctionResult SampleChangeGainApply(int16_t change); // the dialog's Change button
FunctionResult SampleFadeIn();
FunctionResult SampleFadeOut();
FunctionResult SampleSilence();
FunctionResult SampleInvert();
FunctionResult SampleReverse();
FunctionResult SampleTrim();
FunctionResult SampleRemoveDcOffset();
FunctionResult SampleSearchPeak();
FunctionResult SampleSearchSilence();

// The peak of the selection for the Change Gain dialog, as peak / 256 and full scale / 256.
struct GainPeak {
    int32_t peak = -1, full_scale = 0;
};
GainPeak SampleChangeGainSearch();
// The dialog's "results in absolute:" texts for a change: percent (two decimals, "%" or
// "%  (clipped)") and dB (one decimal); "---.--" and "--.-" while the peak is unknown.
std::string ChangeGainPercentText(const GainPeak& peak, int16_t change);
std::string ChangeGainDbText(const GainPeak& peak, int16_t change);

// Confirmation and backup questions: the entry to process, or null.
uint8_t* SampleFunctionConfirm(const std::string& title, int32_t count, bool backup_check, bool has_settings);
int32_t SampleBackupQuestion(uint8_t* entry);

// The Function Settings dB field: the percent (1/10,000 %) an entered dB value gives, stepped by
// its last decimal until its own display equals the entry.
int32_t NormalizePercentFromDb(double db);
std::string NormalizeDbText(int32_t setting);

} // namespace mizar::audio::files
