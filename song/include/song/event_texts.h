#pragma once
// What the user reads of events: kind, note, controller, meta, barline and key names as
// fixed-width fields (blank-padded exactly, so lines line up in a monospaced list), the value
// range and text of an event as a parameter, track state texts, the event list's column heads and
// the text of one event-list line. GUI thread only.
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::song {

constexpr int32_t kNoValue = int32_t(0x80000000u);

// Field widths of the name tables.
constexpr int kKindNameWidth = 8, kNarrowKindNameWidth = 7, kNoteNameWidth = 4, kControllerNameWidth = 14,
              kMetaNameWidth = 14;

const char* EventKindName(uint8_t status);       // by status >> 4, 8 characters
const char* EventKindNameNarrow(uint8_t status); // 7 characters
// 4 characters, right-aligned, octaves -2 to 8 ("  C3" is note 60).
std::string NoteName(int note);
std::string ControllerName(int controller); // 14 characters
// The meta name of a meta (0x70) or fader (0x50) event at `event` (current song), 14 characters,
// or a single blank for unnamed numbers.
std::string MetaEventName(Addr event);
// The same from the two data bytes and the event's text (meta 60 and 61).
std::string MetaName(int number, int data2, const std::string& text, bool has_text);
const char* BarlineName(int code);
const char* KeyName(int code); // 2 characters, by the low five bits

// " < EOX > ", or " < $F7 > " with the hex option.
const char* SysExEndMarker(bool hex);

// One formatted value.
struct EventTextRecord {
    int32_t value = kNoValue;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t default_value = kNoValue;
    int32_t zero_point = 0; // the value text shows value - zero point
    int32_t step = 1;
    int32_t length_default = 15360;
    char name[15] = {};
    char text[256] = {};
    uint8_t named_values = 0; // the values are names or a choice rather than a number
    uint8_t second_flag = 0;
    uint8_t display_mode = 0;
    uint16_t spare = 0;
};
void EventTextRecordInit(EventTextRecord* record);
void EventTextRecordReset(EventTextRecord* record);

// Flag bits of FormatEventFields (0x6820 asks for the value, its text and the object's own state).
constexpr uint32_t kEventFieldName = 0x10, kEventFieldText = 0x20, kEventFieldRange = 0x5AF,
                   kEventFieldValue = 0x0800, kEventField24Bit = 0x1000, kEventFieldDisplay = 0x02,
                   kEventFieldObjectState = 0x6000;

// Fills `record` for the event (a unit image: 6 bytes or more) played through the environment
// object `object` of `song` (0: none). Null object and event reset the record.
void FormatEventFields(uint32_t flags, Addr object, const uint8_t* event, EventTextRecord* record,
                       SongArena* song);

// Track state codes of FormatTrackState and SetTrackSwitch.
constexpr int kTrackStateMute = 128, kTrackStateSolo = 129, kTrackStateSelected = 259,
              kTrackStateRecord = 260;
// Fills label (name) and value text of track `track` (from 1) of `folder` by code; flag bit 0x20
// asks for the value text. Answers the value (0 or 1), -1 for an unknown code.
int FormatTrackState(uint32_t flags, int32_t folder, int track, EventTextRecord* record, int code,
                     SongArena* song);
// Mute (128) and solo (129) of a track of the current song's folder. Answers 0, -1 refused.
int SetTrackSwitch(int32_t folder, int track, int value, int code, SongArena* song);

// Data bytes of the SysEx continuation unit at `unit`: its count (bit 7 of byte 5) or 6.
int SysExUnitBytes(const uint8_t* unit);
// The data bytes of the continuation run starting at `unit` (current song); stops above 30.
int SysExDataBytes(Addr unit);
// SysEx data bytes (low seven bits) of the event's continuation units from byte `offset` as a
// text, and back; both answer the number of bytes copied.
int SysExTextGet(Addr event, int offset, char* buffer, int size);
int SysExTextSet(Addr event, int offset, const char* text);

// Column heads: fields of '@', a width byte in characters and a text; "@\xFF" ends the head.
enum class ListHead { Events, EventsWithOffPositions, Arrange, ArrangeWithEnd, Tempo, Markers, Types };
std::string ColumnHead(ListHead which);

// An event-list line's text right of the position column (the position itself is the view
// engine's bar text). `hex` is the window's hex option; `object` the event's environment object.
struct EventLineOptions {
    bool hex = false;
    bool signature_list = false; // window kind 34
    Addr object = 0;
};
std::string EventLineBody(Addr line, Addr event, const EventLineOptions& options);

// What event texts call in higher subsystems; null entries do without.
struct EventTextServices {
    // A General MIDI program name (14 characters) and an instrument's own program name.
    std::string (*program_name)(int program) = nullptr;
    std::string (*instrument_program_name)(Addr multi_instrument, int program) = nullptr;
    // A tempo value text and a time text for tempo lines.
    std::string (*tempo_text)(int32_t tempo) = nullptr;
    std::string (*time_text)(uint32_t time) = nullptr;
    // The program's current parameter name, for the name field of other kinds.
    std::string (*parameter_name)() = nullptr;
    // An Audio Object's parameter as its channel strip knows it (the FormatEventFields flags): the
    // name, range and value text of a controller or mixer event. False leaves the record as it is
    // (the channel has no such parameter).
    bool (*audio_parameter)(uint32_t flags, Addr object, const uint8_t* event,
                            EventTextRecord* record) = nullptr;
    // Undo step before a track switch (type, index): 1 refuses.
    int (*make_undo)(int type, int32_t index, int32_t argument) = nullptr;
    void (*set_undo_text)(const char* text) = nullptr;
    // Message to the windows (41 track update, 563 selection).
    void (*post)(int code) = nullptr;
    // The MIDI engine: apply the song's solo state; refresh a track's play state.
    void (*apply_solo)() = nullptr;
    void (*track_play_state)(int32_t folder, int track) = nullptr;
    // The environment: run a command (1041 before the marking), and its update pass (code 9),
    // answering whether it changed anything.
    void (*env_command)(int code) = nullptr;
    bool (*env_update)(int code) = nullptr;
};
EventTextServices& EventTexts();

// Environment helpers (objects of the current song).
// The object behind cable `index` of `object`, 0 when there is none.
Addr EnvCableTarget(Addr object, int index);
Addr FindAudioObjectDownstream(Addr object, int channel);
Addr FindMultiInstrumentOf(Addr object);
int32_t EnvObjectIndexOf(Addr object);
// Room for `bytes` more master-pointer bytes in the environment table, under the SongLock. New
// slots take the table's first object. 0 done, 1 failed (the overflow word is set).
int ReserveEnvTableSlots(int32_t bytes);

// 10 + 6 for every 4-byte cable entry of the object.
int32_t EnvObjectRecordSize(Addr object);
// Marks the objects of every launch in the folder tree as used (bit 1 of byte 138); mode bit 1
// also clears bit 3 of byte 138 of the track objects of each launched sequence. Then runs the
// environment update while it reports changes, at most 50 times.
void MarkUsedEnvironmentObjects(int mode);

struct EventTextState {
    int32_t overflow = 0; // set when the environment table could not grow
};
EventTextState& EventTextsState();

} // namespace mizar::song
