#pragma once
// The audio processing window's working side, without the window: the time and pitch machine's
// arithmetic over the Factory's parameter record (lengths, tempi, transposition, the pitch-change
// ratio), the cents and rate conversions, the edits of the five pages' fields, the pad, the
// transposition preview and the hand-offs of "Process & Paste" and "Convert". GUI thread only.
#include <cstdint>
#include <string>

#include "audio/files/factory_params.h"

namespace mizar::editors {

// Quarter tones of one octave: the ratio minus 1.0, in 1/65536.
constexpr int32_t kTransposeRateTable[25] = {0,     1920,  3897,  5932,  8026,  10181, 12400, 14684, 17034,
                                             19454, 21944, 24507, 27146, 29862, 32657, 35534, 38496, 41544,
                                             44682, 47912, 51236, 54658, 58179, 61805, 65535};

// base x 2^(cents / 1200) through the table, rounded to the nearest integer.
int32_t CentsToRate(int32_t cents, int32_t base);
// The interval from b to a in cents (negative when a is below b); 0 when either is below 1.
int32_t RateToCents(int32_t a, int32_t b);

constexpr int32_t kTempoChangeMin = -400000, kTempoChangeMax = 990000;
constexpr int32_t kPitchChangeLimit = 990000;
constexpr uint8_t kNoRecompute = 3;

// Which field the user edited last: the others follow from it.
enum TimePitchEdit : uint8_t {
    kEditNone = 0,
    kEditTempoChange,
    kEditDestLength,
    kEditDestTicks,
    kEditDestTempo,
    kEditTranspose,
};

// The window's program-run state beside the shared record.
struct AudioProcessState {
    int page = 0;
    int classic_edits = 0;             // edits refused in classic transpose mode
    bool transpose_hint_shown = false; // once per program run
    bool preview_active = false;
    bool preview_started_playback = false;
    int32_t preview_factor = 0x40000000; // the speed last set by the preview (2.30 fixed point)
    int32_t energize_offset = 0;         // samples from the sample editor's view start
    int32_t regroove_tempo = 0, regroove_bar = 0, regroove_hidden = 0;
    int32_t last_source_length = -1; // the selection length last taken
};
AudioProcessState& AudioProcess();
void AudioProcessReset();

// The song's rate and tempo as the window reads them.
int32_t AudioProcessSampleRate();
int32_t AudioProcessSongTempo();

// Recomputes the dependent fields after an edit of `p.editedField`. An empty selection, a rate
// or tempo below 1, or a destination length of 0 keeps the previous values.
void ComputeTimePitch(audio::files::FactoryParams& p);

// The fields a user types into; the text is parsed as the field shows its value.
enum class AudioProcessField {
    TempoChange,   // percent, two decimals
    DestLength,    // samples
    DestTicks,     // a length text
    DestTempo,     // BPM, four decimals
    Transpose,     // cents
    HarmonicShift, // cents
    Swing,
    DownBeatLevel,
    OffBeatLevel,
    RegrooveTempo,
    RegrooveBar,
    EnergizeFactor,
    EnergizeAttack,
    EnergizeDecay,
    RateSource,
    RateDest,
};
// Takes a typed value into the record (classic mode refuses tempo and length edits, with its alert
// every third time) and recomputes.
void AudioProcessSetField(AudioProcessField field, const std::string& text);
// The text the field shows now.
std::string AudioProcessFieldText(AudioProcessField field);
// A tempo value (10,000 x BPM) as the window shows it, four decimals.
std::string AudioProcessTempoText(int32_t tempo);
// The destination tempo's rounding: just short of a multiple of 100 becomes that multiple.
int32_t RoundDestTempo(int32_t tempo);
void AudioProcessSetClassic(bool on);
void AudioProcessSetHarmonicCorrection(bool on);
void AudioProcessSetPeriod(int period); // 0: quarters, 1: eighths
// The Process page's three scales: 0 sensitivity, 1 method, 2 noise.
void AudioProcessSetScale(int scale, int value);

// Takes the sample editor's selection length as the original length; true when it changed.
bool AudioProcessTakeSelection();
// The Re-Groove defaults for a fresh record ("corresponds with Tempo" below 1).
void AudioProcessRegrooveDefaults();
// Tempo events in the current song's tempo list.
int AudioProcessTempoEventCount();

// The pad: 300,000 millionths of tempo change across its width, 485 cents down its height.
constexpr int kPadWidth = 150, kPadHeight = 97;
constexpr int32_t kPadTempoSpan = 300000, kPadCentsSpan = 485;
// Modifier states of a drag (the modifier word: Shift 4, Ctrl 8, Alt 16, and 32).
constexpr int kPadHarmonicOnly = 4, kPadKeepTempo = 8, kPadHarmonicFollows = 16, kPadKeepTranspose = 32;
// A drag on the pad from (x0, y0) to (x, y), relative to where it started with the values it
// started from; re-applies the preview speed when the preview runs.
struct PadDragStart {
    int x = 0, y = 0;
    int32_t tempo_change = 0, transpose = 0, harmonic_shift = 0;
};
PadDragStart PitchTimePadBegin(int x, int y);
void PitchTimePadMove(const PadDragStart& start, int x, int y, int modifiers);
// Where the pad's handles stand (pad coordinates): 0 transposition, 1 tempo change, 2 harmonic shift.
void PitchTimePadHandle(int which, int* x, int* y);

// The held "listen" button: the press sets the engine's speed to the transposition's rate (or
// shows why not) and answers whether the preview runs; the release sets it back to 1.0 and stops
// the playback it started unless `keep_playing`.
bool PreviewTransposition();
void PreviewTranspositionEnd(bool keep_playing);
// 2.30 fixed point for the record's transposition.
int32_t PreviewSpeedFactor();

// Energize: a drag in the diagram moves the offset by 16,384 samples per step, left of the middle
// back and right of it on; an offset beyond the view falls back to the view start.
constexpr int kEnergizeWidth = 372, kEnergizeHeight = 168;
constexpr int32_t kEnergizeStep = 16384;
void EnergizeDragStep(int x);
// The sample editor's view: first and last sample shown.
void EnergizeView(int32_t* start, int32_t* end);

// "Process & Paste" for the current page's function and the sample-rate page's "Convert".
void AudioProcessProcessAndPaste();
void AudioProcessConvert();

} // namespace mizar::editors
