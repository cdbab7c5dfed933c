#pragma once
// Event definitions and hyper sets. A definition (64 bytes, stored in the song) names a kind of
// event (status, channel, first data byte) with its drawing settings; a hyper set is a named run of
// definitions in the song's editor-data table, and each gives one lane of the hyper editor. Event
// values and keys as the lanes and hyper draw read and write them. Current song, GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::editors {

constexpr size_t kEventDefinitionSize = 64;
namespace evdef {
constexpr size_t kKeep = 0;      // u16: kept when a definition is copied over another
constexpr size_t kGrid = 2;      // i16: quantize value code of drawn events
constexpr size_t kChannel = 4;   // i8: 0..15, negative for any channel
constexpr size_t kPenWidth = 6;  // u8
constexpr size_t kStyle = 7;     // u8: bits 0-1 beam shape, bit 2 no highlight
constexpr size_t kDelay = 10;    // i16
constexpr size_t kLength = 12;   // u32: the length of notes drawn here
constexpr size_t kSelected = 30; // u8
constexpr size_t kHihat = 31;    // u8
constexpr size_t kName = 32;     // 16 characters, the first a blank
constexpr size_t kNameSize = 16;
constexpr size_t kStatus = 48;       // u8: with the channel nibble
constexpr size_t kNumber = 49;       // i8: first data byte, negative for any
constexpr size_t kDefaultValue = 50; // u8: low 7 bits give new events' value
} // namespace evdef

// The hyper set object: block 0 (its size word, then a copy of a template definition), block 1 the
// set record, blocks 2 and up the definitions in lane order.
namespace hset {
constexpr size_t kSize = 0;           // u16: the object's bytes, a multiple of 64
constexpr size_t kFlags = 64 + 5;     // u8: kSetAutoDefine, kSetFixValue
constexpr size_t kLaneSize = 64 + 10; // i16: index of the lane height table
constexpr size_t kName = 64 + 32;
constexpr size_t kNameSize = 16;
constexpr size_t kFirstDefinition = 128;
} // namespace hset
constexpr uint8_t kSetAutoDefine = 0x01, kSetFixValue = 0x02;
constexpr uint32_t kHyperSetTable = song::kTableEditorData;
constexpr uint32_t kSequenceHyperSet = 98; // SequenceHeader: i16 set number
constexpr int kMostDefinitions = 40;
constexpr int32_t kHyperSetSpace = 640; // free song bytes a new set needs

constexpr const char* kAlertIllegalHyperset = "[1][Illegal Hyperset][Cancel]";
constexpr const char* kAlertHihatAny =
    "[2][Do you really want|to enable hihat mode|for this definition?|(Byte "
    "-1- is set to 'All')][Cancel|Enable]";
constexpr const char* kAlertConvertNotes = "[1][ Can't convert Notes|from/to other MIDI Data][Exit]";
constexpr const char* kAlertIllegalInstrument = "[1][Illegal Instrument number][Exit]";
constexpr const char* kMidiControlsName = " MIDI Controls";
constexpr const char* kGmDrumKitName = " GM Drum Kit";

struct EventDefinition {
    uint8_t b[kEventDefinitionSize] = {};

    uint8_t status() const { return b[evdef::kStatus]; }
    int number() const { return int8_t(b[evdef::kNumber]); }
    int channel() const { return int8_t(b[evdef::kChannel]); }
    bool any_number() const { return number() < 0; }
    bool any_channel() const { return channel() < 0; }
    bool is_note() const { return (status() & 0xF0) == 0x90; }
    bool is_tempo() const { return (status() & 0xF0) == 0x60 && number() == 127; }
    bool selected() const { return b[evdef::kSelected] != 0; }
    std::string name() const;
    void set_name(const std::string& name); // a leading blank added when missing; 16 at most
};

// " Volume": control change 7 on any channel, grid -6, pen width 6, a sixteenth's length.
EventDefinition DefaultEventDefinition();
// A definition of a kind: status (with the channel in the low nibble when `channel` >= 0), number
// (negative for any) and the default value byte.
EventDefinition MakeEventDefinition(uint8_t status, int number, int channel, uint8_t default_value,
                                    const char* name);

// The lane heights by index (0 to 39); an index outside takes the nearest end.
int32_t HyperLaneHeight(int index);
constexpr int kDefaultLaneSize = 15; // 19 pixels

// Matching, on an event's first unit (its continuation units behind it).
bool EventMatchesDefinition(song::Addr event, const EventDefinition& d);
// The first matching event at or after `from` (continuation units skipped) and before `limit`
// (capped at the end-of-list position); 0 when none.
song::Addr FindNextMatchingEvent(song::Addr from, const EventDefinition& d, int32_t limit);
// The last matching event of the list before `limit`.
song::Addr FindLastMatchingEvent(song::Addr list, const EventDefinition& d, int32_t limit);
// The temporary definition filled from the event (or cleared to status 0 without one).
EventDefinition& MakeEventDefinitionFromEvent(song::Addr event);

// Values. A tempo event (status 0x60, number 127) carries beats per minute x 10,000.
bool IsTempoEvent(song::Addr event);
uint32_t GetEventDefinitionKey(song::Addr event);
void SetEventDefinitionKey(song::Addr event, uint32_t key);
int32_t GetEventValue(song::Addr event);
// The value an event of the kind would store: tempo 10,000 .. 2,500,000; else 0 (1 for notes) to 127.
int32_t ClampEventValue(bool tempo, bool note, int32_t value);
void SetEventValue(song::Addr event, int32_t value);
// The value under y, counted from the lane's top, in a lane `height` pixels high (up from its bottom).
int32_t LaneValueAtY(bool tempo, int32_t y, int32_t height);
// Moves the event (status kept): below 0 to 0, at or past the end of list to the last position,
// whole ticks; a tempo event's time follows. The list must be validated afterwards.
void SetEventPositionKeepStatus(song::Addr event, int32_t position);

// Hyper sets. A set number is its table slot offset.
// The set's object when its size word is sound (a multiple of 64, two blocks at least, inside the
// object); 0 otherwise.
song::Addr HyperSetAddr(int32_t set);
// As HyperSetAddr, telling the user "Illegal Hyperset" when the set is missing or damaged.
song::Addr HyperSetAddrOrAlert(int32_t set);
std::vector<int32_t> HyperSetNumbers();
int HyperSetDefinitionCount(int32_t set);
// The definition's bytes inside the song (moves with every insertion); null past the count.
uint8_t* HyperSetDefinition(int32_t set, int index);
EventDefinition HyperSetDefinitionCopy(int32_t set, int index);
std::string HyperSetName(int32_t set);
void SetHyperSetName(int32_t set, const std::string& name); // 14 characters are edited
uint8_t HyperSetFlags(int32_t set);
void SetHyperSetFlags(int32_t set, uint8_t flags);
int HyperSetLaneSize(int32_t set);
void SetHyperSetLaneSize(int32_t set, int index);

// A new set (needs 640 free bytes); answers its number or -1.
int32_t CreateHyperSet(const std::string& name, const std::vector<EventDefinition>& definitions,
                       int lane_size);
int32_t CreateDefaultHyperSet(); // " MIDI Controls" with " Volume", selected
int32_t CreateGmDrumSet();       // notes 28 to 87, hihat keys marked, lane size 19
int32_t CreateMidiControlsSet(); // the eight controller lanes of new songs
// New songs, and songs read without any set, get " MIDI Controls" and " GM Drum Kit".
void EnsureDefaultHyperSets();
bool DeleteHyperSet(int32_t set);

// Inserts a copy of `d` at lane `index` (0 .. count); false without room.
bool InsertEventDefinition(int32_t set, int index, const EventDefinition& d);
bool RemoveEventDefinition(int32_t set, int index);
int DeleteSelectedEventDefinitions(int32_t set);
// " Create Event Definition": after the first selected one a copy of it (the default at the
// start), selected alone. Answers its index or -1.
int CreateEventDefinition(int32_t set);
// Moves (or with `copy` copies) lane `from` to lane position `to`.
bool MoveEventDefinition(int32_t set, int from, int to, bool copy);
// The lane of the first definition the event matches; -1 when none.
int FindDefinitionForEvent(int32_t set, song::Addr event);

// The sequence's set (SequenceHeader byte 98); -1 when it names none.
int32_t SequenceHyperSet(int32_t sequence);
void SetSequenceHyperSet(int32_t sequence, int32_t set);

// The name a definition takes from its kind: a Mapped Instrument's key name (object >= 0), the
// note name, the controller's name, " Program", " Pressure", " PitchBend" or " New Definition".
std::string AutomaticDefinitionName(const EventDefinition& d, int32_t object);
// A definition for the event's kind as Auto Define and Multi Create make it: status kind and
// channel, the first data byte as number (any for program change, pressure and pitch bend),
// default value 0xC0, named automatically.
EventDefinition DefinitionForEvent(song::Addr event, int32_t object);

} // namespace mizar::editors
