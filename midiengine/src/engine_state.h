#pragma once
// The MIDI engine's program state in one place, for the engine's own sources.
#include "midiengine/engine_clock.h"
#include "midiengine/job_queue.h"
#include "midiengine/midi_input.h"
#include "midiengine/multitask.h"
#include "midiengine/routing.h"
#include "midiengine/sequencer_input.h"

namespace mizar::song {
struct SongArena;
}

namespace mizar::midi::detail {

struct InputState {
    EventRing ring;    // MidiInputRing
    EventRing monitor; // InputMonitorRing
    InputParserState shared;
    InputParserState second; // port base 32
    uint16_t monitor_port = 0;
    std::atomic<int32_t> held_notes{0};
    uint16_t current_input_port = 0;
    bool universal_realtime = true;
};

struct RoutingState {
    int16_t budget = kRoutingBudget;
    int32_t current_object = 0;
    MacroFrame* frame = nullptr;
    int (*sender)(const uint8_t*, uint8_t*, int, int) = nullptr;
    std::array<ObjectProcessor, 32> table{};
    RoutingCounters counters;
    std::array<uint8_t, 152> default_port_object{};
    uint32_t last_sent_word = 0;
    bool suppress_port_sends = false;
};

// One multitask record; the sequence number tells the consumer when it is published and the
// posters when its slot is free again.
struct MultitaskSlot {
    std::atomic<uint32_t> sequence{0};
    int16_t job = 0;
    uint16_t size = 0;
    intptr_t a = 0, b = 0, c = 0, d = 0;
    uint32_t bytes = 0; // of the carried copy in data
    std::array<uint8_t, kMultitaskJobBytes> data{};
};

struct MultitaskState {
    MultitaskState() { reset(); }
    void reset() {
        for (uint32_t i = 0; i < kMultitaskSlots; ++i)
            slots[i].sequence.store(i);
        used.store(0);
        enqueue.store(0);
        dequeue = 0;
    }
    std::array<MultitaskSlot, kMultitaskSlots> slots;
    std::atomic<uint32_t> used{0};    // bytes of records posted and not yet run, at most 84
    std::atomic<uint32_t> enqueue{0}; // the next record's number
    uint32_t dequeue = 0;             // the consumer's next record
    std::atomic<uint8_t> first_wait{1};
    MultitaskCounters counters;
    MultitaskHooks hooks;
};

struct MidiEngineState {
    EngineClock clock;
    InputState input;
    RoutingState routing;
    ScheduledJobs jobs;
    EngineOutputSettings output;
    MultitaskState multitask;
    RecordSettings recording;
};

MidiEngineState& Engine();
song::SongArena* EngineSong();
// An environment object of the engine song by number; a negative number is the current track's
// object (the song's cached instrument). Null when there is none.
uint8_t* EngineObjectOrCurrent(int32_t number);

// The engine song as the MIDI input side may touch it: set while a byte is parsed, and only
// while the driver thread holds the engine's side of the SongLock (no tick runs meanwhile and
// the GUI is not restructuring the song); null otherwise.
song::SongArena* InputSong();

// Takes the engine's side of the SongLock for the driver thread for one byte.
class InputSongScope {
public:
    InputSongScope();
    ~InputSongScope();
    InputSongScope(const InputSongScope&) = delete;
    InputSongScope& operator=(const InputSongScope&) = delete;

private:
    bool held_ = false, runs_saved_ = false;
    song::SongArena* saved_ = nullptr;
};

// True while this thread runs a tick's work or takes an input byte under the tick's hold (the
// engine's real-time side, whichever thread it runs on).
bool ThisThreadRunsTheTick();

} // namespace mizar::midi::detail
