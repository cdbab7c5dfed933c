#pragma once
// The Sequencer Input (object type 14): what reaches it is filtered, appended to the song's record
// buffer at the record vector (never allocating: units go behind the last one until the end of the
// song block) and passed thru to the instruments. Real-time thread inside a tick.
#include <array>
#include <atomic>
#include <cstdint>

#include "midiengine/engine_clock.h"

namespace mizar::midi {

// A recorded note-on's length unit while the note is still held; the take's finishing replaces it.
constexpr uint32_t kPlaceholderLength = 0xFFFF1081u; // -61311
constexpr int kThruListSize = 64;
// Bytes behind the record vector that closing a take needs (its end unit and the next record
// sequence's header); recording never uses them.
constexpr uint32_t kTakeRoomBytes = 712;

struct RecordSettings {
    // Instruments that receive thru (object numbers, a negative one ends the list); while it is
    // empty, thru goes to the selected track's object.
    std::array<int32_t, kThruListSize> thru_list{-1};
    std::atomic<uint32_t> lost_events{0}; // events that did not fit before the end of the song block
    std::atomic<uint32_t> appended_units{0};
    std::atomic<uint32_t> published_vector{0};
    bool record_sysex = false;
    bool finish_take = false;
    bool wait_for_note = false;
    int16_t thru_in_progress = 0;
    bool busy = false;
    bool closing = false;
    int take_state = 0;
    int32_t last_take = -1; // the sequence number of the last take closed
    uint32_t takes = 0;
};
RecordSettings& Recording();

void SequencerInputProcess(const uint8_t* event, uint8_t* object);
// Appends an event's units at the record vector (`position` >= 0 stamps the first unit); a note-on
// with a velocity gets the placeholder length. An event that does not fit is not written at all.
// Answers the address of the last unit written, 0 when none.
uint32_t RecordAppendUnits(const uint8_t* event, SongPosition position);
uint32_t RecordAppendEvent(const uint8_t* event);
void ThruEvent(const uint8_t* event);
void ThruRoute(const uint8_t* event, SongPosition position);
// Hands the engine a new list of thru destinations (ended by a negative number; at most
// kThruListSize - 1 entries). GUI thread; while it is written the engine sees an empty list.
void PublishThruList(const int32_t* list);
// Entry i of the thru list in force. Any thread.
int32_t ThruListEntry(int i);
// Take states: what RecordCloseTake answered (kTakeClosed when it made a take).
constexpr int kTakeNothing = 0, kTakeNoNumber = 1, kTakeNoRoom = 2, kTakeInconsistent = 99, kTakeClosed = 100;
// The first free take number (sequence slot) reserved for recording; with `mark`, taken.
int32_t ReserveTakeNumber(bool mark);
// Turns the record buffer into the take sequence of that number, `length` long, and starts a new
// record sequence behind it. Refusals (states 0, 1, 2 and 99) change nothing.
int RecordCloseTake(int32_t length);
// At the end of a jump while recording: closes the take; otherwise the next input starts afresh.
void RecordTakeEnd();
// The record vector as the engine last published it (acquire): the GUI's view of the buffer's end.
uint32_t PublishedRecordVector();

} // namespace mizar::midi
