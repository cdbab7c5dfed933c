#pragma once
// The engine's sample rate, the rate the hardware really delivers, the ratio the MIDI time base
// reads, the 16-bit rate codes songs and calibration words keep, and the calibration that measures
// the real rate against the MIDI engine's millisecond timer and keeps it in the preferences.
// Set-up and bookkeeping run on the GUI thread; CalibrationTick runs in the MIDI timer's context
// and touches only the calibration state, the ratio and the calibration word.
#include <atomic>
#include <cstdint>

namespace mizar::audio {

// The song's rate fields: the codes of the engine and the measured rate and the rate flags
// (0x08: the engine code counts half the rate, 0x10: a quarter).
struct SongRateRecord {
    uint16_t engine_code = 0;
    uint16_t measured_code = 0;
    uint8_t flags = 0;
};
constexpr uint8_t kRateHalf = 0x08, kRateQuarter = 0x10;
constexpr uint32_t kRateRatioUnit = 0xFFFFFF;
constexpr uint32_t kRateRatioNone = 0x7FFF0000;

// Encodes a rate; with a song record its flags are cleared and set for the rate.
uint16_t AudioRateCode(int32_t rate, SongRateRecord* song);
// Decodes a code, scaled by the song record's flags (none: no factor).
int32_t AudioRateFromCode(uint16_t code, const SongRateRecord* song);
bool AudioRateValid(int32_t rate);
// measured x 0xFFFFFF / engine, 0x7FFF0000 for an engine rate of 0.
uint32_t AudioRateRatioOf(int32_t measured, int32_t engine);

struct AudioRateState {
    std::atomic<int32_t> measured{44100};
    std::atomic<uint32_t> ratio{kRateRatioUnit}; // what the MIDI time base reads
    int16_t frame_rate_code = 1;
};
AudioRateState& AudioRates();
// The engine rate is the drivers' common rate (AudioDrivers().sample_rate).
int32_t AudioEngineRate();

// Why the engine starts again after it changed songs, and how often it did. GUI thread.
struct EngineSongSwitch {
    int16_t restart_reason = 0; // 1 a new song, 2 the sample rate changes, 6 another song was prepared
    uint32_t song_changes = 0;
    uint8_t state[16] = {}; // cleared at every change
};
constexpr int16_t kRestartNewSong = 1, kRestartRateChanged = 2, kRestartOtherSongPrepared = 6;
EngineSongSwitch& AudioEngineSongSwitch();
uint32_t AudioRateRatio();

// What the rates ask of other subsystems; null entries answer none.
struct AudioRateHooks {
    SongRateRecord* (*current_song)() = nullptr;
    int (*midi_song_frame_rate)() = nullptr; // the MIDI engine's song's code, -1 without one
    bool (*double_rate)() = nullptr;         // the MIDI timer ticks twice as fast
    // The first active family's driver position; false when it could not be read. Null: the
    // first active slot's driver is asked.
    bool (*position)(int32_t* samples) = nullptr;
    // 0 no driver active, 1 a driver runs, -1 drivers active but none running. Null: the slots.
    int (*drivers)() = nullptr;
};
AudioRateHooks& AudioRateHooksOf();

// The current song's rate, or the active drivers' lowest rate when it has none.
int32_t SongAudioRate();
// Stores the engine rate's code (with flags) and the measured rate's (without) in the song.
void SongAudioRateStore();

// The MIDI engine's timer hook: called once per millisecond tick while set.
using MidiTimerHookFn = void (*)();
std::atomic<MidiTimerHookFn>& MidiTimerHook();

// Preferences block offsets of the calibration.
namespace calibration {
constexpr uint32_t kOptions = 342; // 0x80 stored words only, 0x40 manual correction (none)
constexpr uint32_t kValidMark = 388, kValidValue = 4711;
constexpr uint32_t kWords44100 = 390, kWords48000 = 402, kOtherRateCodes = 414, kWordsOther = 426;
constexpr int kSteps = 30;
} // namespace calibration

struct CalibrationState {
    std::atomic<int8_t> state{0}; // 0 idle, 1 or -1 measuring
    int16_t reload = 1000;
    int16_t countdown = 500;
    int16_t steps = -1;
    int32_t start_sample = -1;
    uint32_t word_offset = 0; // of the word in use in the preferences block, 0 none
    MidiTimerHookFn saved_hook = nullptr;
};
CalibrationState& Calibration();

// Sets the engine rate and applies the stored calibration word or starts measuring (force:
// measure even with a word). GUI thread.
void CalibrationSetUp(int32_t rate, bool force);
// Pauses the engine, sets the calibration up for the rate (the engine's own when 0 or less) and
// resumes it; the measurement then runs on the MIDI timer. GUI thread.
void AudioRecalibrate(int32_t rate);
void CalibrationReset();
// Keeps the measured rate as the word of the MIDI song's frame rate (44,100 and 48,000 Hz only).
void CalibrationStore();
// Ticks done of `*total`.
int32_t CalibrationProgress(int32_t* total);
// The stored word of the measurement in progress (0: none yet, the first calibration).
uint16_t CalibrationStoredWord();
// Ends a measurement without storing it (the engine rate stays the measured one).
void CalibrationAbort();
void CalibrationTick();

// A file of another rate than the engine's plays through a rate conversion as it streams: its
// play segments count start and length in engine samples and their first frame in the file's
// own frames. Engine samples of `frames` file frames (nearest), and the file frames (whole,
// rounded down) that `samples` engine samples cover; equal rates or a rate below 1 count 1:1.
int64_t EngineSamplesOfFileFrames(int64_t frames, int32_t file_rate, int32_t engine_rate);
int64_t FileFramesOfEngineSamples(int64_t samples, int32_t file_rate, int32_t engine_rate);

} // namespace mizar::audio
