#pragma once
// Track automation's capture on the engine thread: one slot per touched parameter of an automated
// object, shared with the GUI's write pass, and the ring that hands the captured moves over.
// A slot is published by storing in-use 1 last (release); the engine reads only slots in use 1;
// only the engine takes slots and raises the count. The engine side neither allocates nor locks.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mizar::midi {

constexpr int kCaptureSlotCount = 200;
constexpr int32_t kNoCaptureValue = int32_t(0x80000000);
constexpr uint32_t kTouchReleasedMs = 1; // the last-change time of a released slot

// Slot flags.
constexpr uint16_t kSlotTouched = 0x01, kSlotAnnounce = 0x02, kSlotWritten = 0x04, kSlotUndoDue = 0x08,
                   kSlotHeld = 0x10, kSlotNoReuse = 0x20, kSlotNoRamp = 0x40, kSlotFirstWrite = 0x80,
                   kSlotFresh = kSlotUndoDue | kSlotFirstWrite;
// In-use states.
constexpr uint8_t kSlotFree = 0, kSlotActive = 1, kSlotFreeing = 2;
// Error bits.
constexpr uint32_t kCaptureOverflow = 0x01;
constexpr uint32_t kCaptureRampUnconfirmed = 0x02; // the engine did not take a ramp's last value in time

struct CaptureSlot {
    std::atomic<int32_t> object{-1};
    std::atomic<int32_t> sequence{-1};
    std::atomic<uint32_t> key{0}; // ((status << 8) | data 1) << 16
    std::atomic<int32_t> value{kNoCaptureValue}, previous{kNoCaptureValue};
    // The control's value when the hand took it, as its touch carried it (none when not carried).
    std::atomic<int32_t> touch_value{kNoCaptureValue};
    std::atomic<uint32_t> changed_ms{0};
    std::atomic<int32_t> curve_value{kNoCaptureValue};
    std::atomic<int32_t> start_position{0}, write_cursor{0}, last_written{0};
    std::atomic<uint16_t> flags{0};
    std::atomic<uint8_t> in_use{kSlotFree};
    bool previous_written = false; // GUI only: the value before the move has its node
};

// One captured move for the write pass.
struct CapturedMove {
    int32_t position;
    int32_t object;
    uint8_t status, data1, value;
};
constexpr size_t kCapturedMoves = 4096;

struct AutomationCaptureTable {
    std::array<CaptureSlot, kCaptureSlotCount> slots;
    std::atomic<int> count{0};
    std::atomic<uint32_t> errors{0};
    // Engine to GUI; a full ring refuses the move and counts it.
    std::array<CapturedMove, kCapturedMoves> moves{};
    std::atomic<uint32_t> head{0}, tail{0};
    std::atomic<uint32_t> moves_refused{0};
    // The time source (milliseconds); tests replace it.
    uint32_t (*now_ms)() = nullptr;
};
AutomationCaptureTable& CaptureTable();
// Back to an empty table (GUI, while the engine does not capture: tests, a new engine song).
void ResetCaptureTable();
uint32_t CaptureNowMs();

// The parameter key of an event.
constexpr uint32_t CaptureKey(uint8_t status, uint8_t data1) {
    return ((uint32_t(status) << 8) | (data1 & 0x7Fu)) << 16;
}
// The "Touch/Latch/Write:" category bit of an event (0: never captured): controller 7 volume, 10
// pan; mixer automation on channel 0: 3 solo, 9 mute, 25-27 pan, 28-35 send, the rest plug; on
// other channels plug.
uint8_t CaptureCategory(uint8_t status, uint8_t data1);

// Engine thread. The slot of (object, key) in use, or -1.
int FindCaptureSlot(int32_t object, uint32_t key);
// An event passing automated object `object` (number) with mode byte `mode`; `touch` marks a
// touch message (value 1 touched, 0 let go); a touch that begins may carry the control's value
// then in `before` (0..127). Answers 1 when the event is swallowed (then turned into a consumed
// event). Moves that pass are handed to the write pass at `position`.
int AutomationCaptureEvent(uint8_t* event, bool touch, int32_t object, int mode, int32_t position,
                           int32_t before = kNoCaptureValue);
// A recorded automation event about to be played back to `object`: false when it must not be
// sent; a held parameter's captured value replaces the recorded one.
bool AutomationMaySend(uint8_t* event, int32_t object, int mode, bool playing, int32_t position);
// Every slot in use loses its touched flag and counts as let go now.
void AutomationReleaseAll();

// GUI: takes the next move (false when none).
bool TakeCapturedMove(CapturedMove* out);
// GUI: whether a move of (object, key) still waits for the write pass.
bool CapturedMoveWaiting(int32_t object, uint32_t key);

} // namespace mizar::midi
