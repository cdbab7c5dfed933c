#pragma once
// MIDI time code output: quarter frames (F1) to the song's MTC port while the song plays with MTC
// output on, paced by the engine's SMPTE count: one every 20 SmpteUnits, eight per two frames.
#include <atomic>
#include <cstdint>

namespace mizar::midi {

constexpr int32_t kMtcOff = 0x7fffffff;
constexpr uint8_t kSyncOptionMtcOut = 0x10; // song sync options bit 4
constexpr uint32_t kSongMtcPort = 349;

struct MtcTime {
    int16_t hours = 0, minutes = 0, seconds = 0, frames = 0;
};

struct MtcOutputState {
    std::atomic<int32_t> due{kMtcOff}; // SMPTE count of the next quarter frame
    uint8_t piece = 0;
    uint8_t rate_code = 0;
    MtcTime time;
    std::atomic<int16_t> offset{0}; // the preferences' MTC output offset in SmpteUnits
    uint32_t sent = 0;
};
MtcOutputState& MtcOutput();

// Adds `frames` to a time at a frame-rate type; drop-frame types skip frame numbers 0 and 1 of
// every minute that is not a multiple of ten; 24 hours wrap to 0.
void SmpteTimeAdvance(MtcTime& time, int rate_type, int frames);
// Plans the output from the SMPTE count now: the second two-frame boundary ahead.
void MtcPrepare();
// Sends the next piece to the song's MTC port.
void MtcSendQuarterFrame();
// Engine tick: sends the pieces that are due; re-plans when the count has jumped away.
void MtcTickSend();
void MtcStop();

} // namespace mizar::midi
