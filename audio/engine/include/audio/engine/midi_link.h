#pragma once
// What the MIDI engine reads of the audio engine: the block timing its look-ahead follows, the
// play position at a start, and the click sounds the MIDI click plays. Real-time safe: atomics
// and a fixed ring, no allocation after the first use.
#include <atomic>
#include <cstdint>

namespace mizar::audio {

constexpr int32_t kClickDefaultBlock = 1024;
constexpr int32_t kClickDefaultRate = 44100;

struct AudioBlockTiming {
    int32_t block_size = kClickDefaultBlock;
    int32_t sample_rate = kClickDefaultRate;
};
// The engine's start publishes its block size and rate (until then the defaults hold) and that
// its callback runs the MIDI tick; its stop says it no longer does.
void AudioEnginePublishBlockTiming(int32_t block_size, int32_t sample_rate);
void AudioEnginePublishStopped();
bool AudioEngineRunsTick();
AudioBlockTiming AudioEngineBlockTiming();
// How many frames ahead of the device's block the mixer's earliest lane renders (an instrument
// channel mixed there renders its notes that early); published by the mixer as it prepares.
void AudioEnginePublishLaneLead(int32_t frames);
int32_t AudioEngineLaneLead();
// The block's duration in microseconds (block size x 1,000,000 / rate).
int64_t AudioBlockMicroseconds();

// Block threads: the Instrument channel (its number) whose sources and plug-ins the calling
// thread mixes now, -1 outside that; events already due go to that channel.
int32_t AudioEngineChannelBeingProcessed() noexcept;
// Any thread: whether a mix lane works on Instrument channel `channel` now. The MIDI engine asks
// from its own thread, so this reads what every lane publishes, not the caller's own state.
bool AudioEngineIsProcessingChannel(int32_t channel) noexcept;

// The MIDI engine's tick, run by every engine block before it mixes: the block's frames, the
// engine's rate and the block's running sample position (from the play's reset). The routine
// must be real-time safe: no allocation, no locks, no I/O.
struct AudioTickBlock {
    int32_t frames = 0;
    int32_t rate = kClickDefaultRate;
    int64_t position = 0;
};
using AudioTickRoutine = void (*)(const AudioTickBlock& block) noexcept;
// Any thread: installs the routine (null: none). A block that already read the old one finishes
// with it.
void AudioEngineSetTickRoutine(AudioTickRoutine routine);
AudioTickRoutine AudioEngineTickRoutine();
// Block thread: runs the routine for a block and publishes the block's position and rate.
void AudioEngineRunTick(const AudioTickBlock& block) noexcept;
// The last block's running position and rate, as it ran the tick (a clock that follows the
// audio reads them).
int64_t AudioEngineTickPosition();
int32_t AudioEngineTickRate();

// Told by the playback feed when it is prepared; the audio side reads it at its next block.
// Each call starts a new play, counted by the serial.
void AudioEngineSetPlayPosition(int32_t position);
int32_t AudioEnginePlayPosition();
uint32_t AudioEnginePlaySerial();

// The tempo-change hold: until this microsecond time the audio side keeps its tempo reading.
void AudioEngineSetTempoHold(uint64_t until_us);
uint64_t AudioEngineTempoHold();

// The click sound of each kind (0 bar, 1 beat, 2 division): a short generated click, higher for
// the bar. Triggers are queued by the MIDI engine and mixed into an output by AudioClickRender.
enum AudioClickKind : int { kClickBar = 0, kClickBeat = 1, kClickDivision = 2 };
constexpr int kClickKinds = 3;
constexpr int kClickRing = 32;
struct AudioClickSounds {
    static constexpr int kFrames = 1024; // at the default rate, 23 ms
    float sound[kClickKinds][kFrames];
};
const AudioClickSounds& ClickSounds();
// Queues a click of a kind to start `delay_frames` into the next rendered block; false when the
// ring is full (counted).
bool AudioClickTrigger(int kind, int32_t delay_frames = 0);
// A click of play `play` (its serial) at `play_frame` frames from the play's start (by the song's
// tempo; negative before it). The delay, from the clock, places the play's first click; every later click of
// the play sounds that many frames after it, whatever the blocks' timing.
bool AudioClickTriggerAt(int kind, int32_t delay_frames, uint32_t play, int64_t play_frame);
constexpr int64_t kNoPlayFrame = INT64_MIN;
// Adds the sounding clicks into a mono buffer of `frames` samples; true when one sounded. The
// engine block renders them into its main outputs right after the tick; a block whose output
// is not heard (a play's catch-up) renders none, so its clicks wait for the next. One renderer at a time:
// a block renders only while it holds the click (the first to claim it keeps it until it lets
// go or has not claimed it for a quarter second), so two engines never take the same triggers.
bool AudioClickRender(float* out, int frames);
bool AudioClickClaim(const void* renderer);
void AudioClickLetGo(const void* renderer);
struct AudioClickCounters {
    std::atomic<uint32_t> triggered{0};
    std::atomic<uint32_t> refused{0}; // the trigger ring was full
    std::atomic<uint32_t> lost{0};    // every voice was sounding
};
AudioClickCounters& ClickCounters();
void AudioClickReset(); // test support: no click sounding or queued

} // namespace mizar::audio
