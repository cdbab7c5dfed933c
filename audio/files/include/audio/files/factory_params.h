#pragma once
// The Factory's one parameter record, edited by the audio processing window's pages, and the hand-off
// of its process buttons ("Process & Paste", "Convert") to the Factory processing. Until that
// processing is installed, a hand-off is recorded as it was asked, so nothing pretends to run. GUI
// thread only.
#include <cstdint>
#include <vector>

namespace mizar::audio::files {

// Factory functions.
enum FactoryFunction : uint8_t {
    kFactoryTimeMachine = 0,
    kFactoryGrooveMachine = 1,
    kFactoryEnergizer = 2,
    kFactorySampleRateConvert = 3,
    kFactorySilencer = 4,
};

struct FactoryParams {
    int32_t consumed = 0;
    int32_t lastBlock = 0;
    int16_t pass = 0;
    int32_t tempoChangePpm = 0; // "Tempo Change (%)" in millionths
    int32_t grain = 1500, crossfade = 200, corrWindow = 250, searchRange = 800, maxSegment = 4000;
    int32_t energizeFactor = 50, energizeAttack = 5, energizeDecay = 10;
    uint8_t silencerSensitivity = 0; // 0 off, 1 auto, 2-6
    uint8_t silencerMethod = 2;      // 0-4 smoothing strength, 5 re-build
    uint8_t silencerNoise = 3;       // 0 off, 1-7
    // The window's own fields: the lengths in song ticks.
    int32_t sourceTicks = 0, destTicks = 0;
    int32_t sourceLength = 0; // frames of the selection
    int32_t destLength = 0;   // destination frames as set in the window
    // The window's own: the sample-rate page's two rates, which of the time and pitch fields the
    // user edited last, and the computation switch (3: no recomputation).
    int32_t rateSource = 0, rateDest = 0;
    uint8_t editedField = 0;
    uint8_t computeSwitch = 0;
    // The window's processing constants for the time machine, raised and lowered with the size of
    // the pitch-change ratio.
    int32_t processConstants[3] = {4000, 900, 400};
    int32_t inputDone = 0, outputWritten = 0, outputHanded = 0;
    int32_t searchPercent = 0;
    int32_t transposeCents = 0; // "Transpose (Cent)"
    int32_t destRate = 0;       // the rate the output stage writes
    int32_t sourceRate = 0;     // the rate it reads: for the time machine, the transposition factor
    int32_t destTempo = 0;      // tempo values (10,000 x BPM)
    int32_t originalTempo = 0;
    int32_t lengthChangePpm = 0; // (1 - destination / source length) in millionths: the pitch-change ratio
    int32_t destFrames = 0;
    int32_t songSampleStart = 0;
    int32_t grooveCrossfade = 0;
    int16_t swing = 0;
    int32_t downBeatLevel = 0, offBeatLevel = 0;
    uint8_t groovePeriod = 0; // 0 quarter-note periods, else eighth-note periods
    int32_t grooveSearch = 0, grooveCorrWindow = 0;
    uint8_t windowFlags = 0; // bit 0: the time machine's classic transpose mode
    uint8_t function = kFactoryTimeMachine;
    uint8_t harmonicCorrection = 0;
    int32_t harmonicShiftCents = 0; // follows transposeCents while harmonic correction is off
};

// The record the window edits (fresh defaults at program start).
FactoryParams& FactoryParamsOf();
void FactoryParamsReset();

// Runs the record's `function` through the installed processing, else records the request.
using FactoryProcessFn = void (*)(const FactoryParams& params);
void FactoryProcessInstall(FactoryProcessFn process);
void FactoryProcess();
// The window that edits the record, opened by the sample editor's Factory menu on the page of a
// function (installed by the window layer; false when none is).
using FactoryWindowOpenFn = void (*)(uint8_t* file_entry, int function);
void FactoryWindowInstall(FactoryWindowOpenFn open);
bool FactoryWindowInstalled();
bool FactoryWindowOpen(uint8_t* file_entry, int function);

// The requests recorded while no processing is installed, oldest first (the last 64 are kept).
const std::vector<FactoryParams>& FactoryRequests();
void FactoryRequestsClear();

} // namespace mizar::audio::files
