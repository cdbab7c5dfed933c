#pragma once
// What received MIDI does to the clock and the transport: MIDI clock, start, continue, stop, song
// position pointers, MTC quarter frames and full frames, and MMC commands. Driver callback thread.
#include <cstdint>

namespace mizar::song {
struct SongArena;
}

namespace mizar::midi {

struct InputParserState;

void RealtimeByte(uint8_t byte, InputParserState& state);
void SongPositionPointerIn(uint16_t value);
void MtcQuarterFrameIn(uint8_t data);
// A universal real-time SysEx (F0 7F ...) of `data_bytes` data bytes held in state.message.
void UniversalRealtimeSysEx(InputParserState& state, song::SongArena* song, int data_bytes);
bool AutoSyncSource(int mode);

// Engine notices left for the GUI (1 stop, 2 play, 3 forward, 4 rewind, 5 record strobe,
// 6 record exit, 7 an MMC message) with the message bytes of notice 7.
struct EngineNotice {
    int code = 0;
    uint8_t message[28] = {};
    int length = 0;
};

// Where the input side hands over to parts of the engine built later. Null entries take the
// least path: a locate sets the song position and re-synchronises the clock.
struct InputSyncHooks {
    void (*engine_locate)(song::SongArena* song, int32_t position) = nullptr;
    void (*post_stop_jobs)() = nullptr;
    void (*engine_notice)(const EngineNotice& notice) = nullptr;
    uint8_t mmc_device = 0x7F;       // the MMC device number preference
    int timecode_lock_in_frames = 0; // time-code lock-in preference
    int jam_sync = 0;                // the song's jam-sync setting, 0..9 (9: never, Jam Sync)
};
InputSyncHooks& InputSync();

// SMPTE time (hours with the rate code in bits 5-6, minutes, seconds, frames) in SmpteUnits.
int32_t SmpteToUnits(int hours, int minutes, int seconds, int frames, int rate_type);
// The received MTC state, for tests and the sync display.
struct MtcInputState {
    uint8_t pieces[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    int lock_state = 0;
    int skip = 0;
    int32_t last_time = 0;
    int32_t expected = 0;
    int32_t quarter_step = 20;
    uint8_t last_piece = 0xff;
    uint8_t completing = 7; // 7 running forward, 0 backward
    int jumps = 0;
    bool resync = false;
    // Multitask passes left before time code counts as gone (step mode only); -1: off.
    int32_t dropout = -1;
};
MtcInputState& MtcInput();

// What the transport's reception square shows of the time code received since it last looked:
// bit 0 a quarter frame arrived, bit 1 the time jumped. Taking them clears them (any thread).
constexpr uint8_t kMtcArrived = 1, kMtcJumped = 2;
uint8_t TakeMtcReceptionFlags();

// One pass of the multitask runner: in the step mode under MTC sync, counts the drop-out counter
// down and ends the sync when it runs out. Real-time thread.
void MtcDropoutStep();
// Incoming time code has stopped: the song stops, the sync source reverts and the reception
// starts afresh.
void TimecodeStop();

} // namespace mizar::midi
