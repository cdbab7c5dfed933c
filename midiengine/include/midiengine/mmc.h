#pragma once
// MIDI Machine Control as a tape-machine master (transport, locate, record strobe and exit, track
// arming) and the song position pointer to the MIDI clock outputs. Either thread: the GUI sends
// through the engine's jobs and waits, the engine thread sends at once.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mizar::song {
struct SongArena;
}

namespace mizar::midi {

enum MmcCommandCode : int {
    kMmcStop = 0,
    kMmcPlay = 1,
    kMmcRecordStrobe = 2,
    kMmcRecordExit = 3,
    kMmcPause = 9,
    kMmcTrackRecordReady = 10,
    kMmcLocate = 11,
};

// Shared by the GUI and the engine thread; the punch state only changes by compare-and-swap so a
// record strobe and a record exit from the two threads cannot both act on one state.
struct MmcState {
    std::atomic<uint8_t> device_id{0x7F}; // 127: all devices
    std::atomic<bool> mmc_mode{true};     // universal form; off: the device-specific form
    std::atomic<bool> output_off{false};
    std::atomic<uint8_t> punch{0}; // 0 idle, 1 recording after a strobe, 2 record exit sent
    std::atomic<int32_t> punch_in{0}, punch_out{0};
    std::atomic<uint32_t> armed_low{0}, armed_high{0}; // tracks 1-32 and 33-64
    std::atomic<int32_t> locate_position{0};           // negative: SmpteUnits with the sign inverted
    std::atomic<bool> locate_then_play{false};
    std::atomic<bool> arm_sent{false};
};
MmcState& Mmc();

bool IsSyncSlave(const song::SongArena* song);
bool IsCurrentSongSyncSlave();
// The engine song's current environment object shows the MMC Control icon.
bool IsMmcControlObject();

// Writes the MMC or device-specific bytes of a command (a command code above) into out (room for
// 24 bytes); 0 when the form has no such message. `play_follows` chooses the device-specific
// locate's last byte.
size_t MmcMessage(int command, bool mmc_mode, uint8_t device_id, bool play_follows, uint8_t* out);
// The record-ready bitmap r0-r9 of two armed-track sets.
void MmcRecordReadyBits(uint32_t low, uint32_t high, uint8_t out[10]);
// The hours byte of a locate: rate code x 32 + hours, with the frame-rate type's code.
uint8_t MmcHoursByte(int rate_type, int hours);

// 1 when the song is an MMC target and the command was handled, else 0.
int MmcCommand(int command, bool from_engine);
// GUI thread, after a record exit (the punch state 2): each armed track of the first set gets an
// empty " MMC recorded" sequence over the punched range in the arrange window's folder, unless a
// sequence on it starts there already. Answers the sequences made.
int MmcRecordedPass();
// The transport's entry (GUI) and the engine thread's, both silent while MMC output is off.
int MmcSendIfEnabled(int command);
int MmcSendFromEngineIfEnabled(int command);
void MmcSendTrackArming(bool from_engine);

// Engine tick: the song position pointer to the clock outputs when needed, then Start or Continue
// once playback has begun.
void SendSongPositionPointer(int32_t position);
void ForceSongPositionPointer();
void ResetSongPositionPointer();
// A preference: pointers may go out while the clock runs.
std::atomic<bool>& PointerWhileRunning();

} // namespace mizar::midi
