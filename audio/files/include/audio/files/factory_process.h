#pragma once
// The Factory's processing of the sample editor's selection: the time machine (splice-based time
// stretch with an optional rate change behind it), sample rate conversion, the groove machine, the
// audio energizer and the silencer; the output stage that writes the clipboard files through the
// DSP function dispatcher, the splice log that makes a stereo pair's second channel repeat the
// first channel's edits, and the small analysis routines beside them (correlation, best splice,
// crossfade, period and note detection). Block routines take 16-bit mono frames (the energizer
// 32-bit frames holding 24-bit values) from the sample process runner. GUI thread only.
#include <cstdint>
#include <vector>

#include "audio/files/factory_params.h"
#include "audio/files/harmonic_corrector.h"

namespace mizar::audio::files {

// Runs the record's function on the active sample editor's selection (what "Process & Paste"
// and "Convert" call); installed into FactoryProcessInstall by InstallFactoryProcessing.
void FactoryRun(const FactoryParams& params);
void InstallFactoryProcessing();

// The alerts of the processing.
constexpr const char* kAlertFactoryNoMemory = "[1][Not enough Memory][Abort]";
constexpr const char* kAlertFactoryTempFile = "[1][Error when creating|temp file!][OK]";
constexpr const char* kAlertFactoryWriteFailed = "[3][Couldn't write new data][Abort]";
constexpr const char* kAlertFactoryClipping =
    "[1][Clipping has been detected.|You might consider to|UNDO this process.| ][OK]";
constexpr const char* kAlertFactoryWholeFile =
    "[1][To change Sample Rate of|\"&\"|from % to %|it is recommended to convert|the whole file.][Abort|All|"
    "Selection]";
constexpr const char* kAlertDspUnknown = "[1][Requested DSP function|is unknown.][OK]";
constexpr const char* kAlertKorrelation = "[1][SingleKorrelation|len<=0][BAD]";

// (1 - destination / source) x 100 in whole percent, p, gives max(0, p - p^2 / 100).
void FactoryDeriveSearchPercent(FactoryParams& params);
// The song sample at which the selection's first frame plays: the song start's sample position
// plus the selection start (the editor's region, when it shows one, moves it by its event).
int32_t FactoryComputeSongSampleStart(int32_t selection_start);
int32_t FactoryDestinationTempo();

// Time stretch block routines for the runner (partial option: `consumed` reports the input used).
// 1 on success, 0 out of memory, -1 a failed write.
int16_t TimeStretchExpand(void* samples, int32_t count, void* params, int32_t depth);
int16_t TimeStretchCompress(void* samples, int32_t count, void* params, int32_t depth);

// The output stage: the block's rate changed from `sourceRate` to `destRate` by linear
// interpolation (`output` has a guard frame behind its `count` frames), then written through the
// DSP function. 1, or -1 after the write alert.
int16_t FactoryWriteOutput(FactoryParams& params, const int16_t* input, const int16_t* output, int32_t count,
                           bool last);

// The DSP function dispatcher: code 0 writes the clipboard file directly, code 1 through the
// harmonic corrector on blocks of 8,192 frames (its latency dropped at the start, its tail flushed
// at the end, so the written length is the input length). Begin: 0, or -1 after the alert.
constexpr int32_t kDspBlockFrames = 8192;
constexpr const char* kAlertDspNoMemory = "[1][Not enough memory|for requested DSP function][Cancel]";
constexpr const char* kAlertHarmonicFailed = "[1][Harmonic Correction failed.|Error: %][OK]";
int32_t DspFunctionBegin(int32_t code, const HarmonicParams* params = nullptr);
void DspFunctionAlertError(int32_t code);
int32_t DspFunctionLatency();
int32_t DspFunctionWrite(const int16_t* samples, int32_t position, int32_t count, int32_t channel);
int32_t DspFunctionFlush(int32_t channel);
void DspFunctionEnd();
int32_t DspFunctionCode();

// Sum of |a - b| over the first 4 x floor(length / 4) frames; 0 below 4 (below 1 alerts too).
uint32_t SingleKorrelation(const int16_t* a, const int16_t* b, int32_t length);
// The lag in [from, to) whose window matches `base` best (skipping ahead where far off).
int16_t FindBestSplice(uint32_t* results, const int16_t* base, int32_t length, int32_t from, int32_t to);
void CrossfadeLinear(int16_t* dest, const int16_t* fade_out, const int16_t* fade_in, int32_t count);

// The splice log in the sample editor's temporary file: position and offset of each splice.
struct SpliceRecord {
    int32_t position = 0;
    int32_t offset = 0;
};
bool SpliceLogReset();
int32_t SpliceLogWrite(int32_t position, int32_t offset);
SpliceRecord SpliceLogRead();
void SpliceLogUnread();
int32_t SpliceLogCount();

// Pitch detection over 1,500 frames or more.
struct PeriodResult {
    int32_t lag = 0;
    int32_t confidence = 0;
};
int32_t DetectPeriod(const int16_t* samples, PeriodResult* result, int32_t wanted);
int32_t DetectPitchNote(const int16_t* samples, int32_t min_confidence);
int32_t PeriodToNoteNumber(int32_t period, int32_t sample_rate);

// Groove machine, energizer and silencer block routines (in place; 1, or 0 out of memory).
int16_t GrooveMachineBlock(void* samples, int32_t count, void* params, int32_t depth);
int16_t EnergizerBlock(void* samples, int32_t count, void* params, int32_t depth);
int16_t SilencerBlock(void* samples, int32_t count, void* params, int32_t depth);

// Their pieces.
void GrooveLevelRamp(int16_t* frames, int32_t count, int32_t split, int32_t level1, int32_t level2);
void ScaleSamplesPercent(int32_t* frames, int32_t count, int32_t percent);
int32_t FindPeakIndex(const int32_t* frames, int32_t count);
void GainRampPercent(int32_t* start, int32_t count, const int32_t* low, const int32_t* high, int32_t gain1,
                     int32_t gain2);
int32_t DifferentiateSamples(const int16_t* in, int16_t* out, int32_t count);
void LowPassInPlace(int16_t* start, int32_t count, const int16_t* low, const int16_t* high, int32_t shift);
void RebuildFromNeighbours(int16_t* start, int32_t count, int16_t* low, const int16_t* high);
void MixPercentRamp(int16_t* dest, const int16_t* original, const int16_t* smoothed, int32_t count,
                    int32_t gain1, int32_t gain2);

// What a run left behind: the groove machine's clipping flag and last gain, the silencer's count
// of disturbances (-1 before a run) and spike passes.
struct FactoryRunInfo {
    bool clipped = false;
    int32_t last_gain = 0;
    int32_t disturbances = -1;
    int32_t spike_passes = 0;
    int32_t splices = 0;
};
FactoryRunInfo& FactoryRunInfoOf();

// The silencer's sensitivity divisor by level 0..6 (stored levels above 6 are clamped to 6).
constexpr int32_t kSilencerDivisor[7] = {1, 1, 4, 7, 11, 16, 21};

} // namespace mizar::audio::files
