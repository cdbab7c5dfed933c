#pragma once
// Environment objects as records of the song's environment table: the 29 object types' records,
// creation with the type's fixed size, default name and fixed number, display names, checks of
// damaged records, lookups in any song, and the entries the song model calls through its services.
// Every record here is a byte image in the song arena (and so in the song file). GUI thread.
#include <cstdint>

#include "song/arena.h"

namespace mizar::environment {

constexpr int kEnvTypeCount = 29;
constexpr int kEnvTypeInstrument = 0;
constexpr int kEnvTypeInterface = 1;
constexpr int kEnvTypeNoOutput = 3;
constexpr int kEnvTypeChannelSplitter = 4;
constexpr int kEnvTypeMappedInstrument = 5;
constexpr int kEnvTypeFader = 6;
constexpr int kEnvTypeKeyboard = 7;
constexpr int kEnvTypeArpeggio = 8;
constexpr int kEnvTypeMidiClick = 9;
constexpr int kEnvTypeDelayLine = 10;
constexpr int kEnvTypeVoiceLimiter = 11;
constexpr int kEnvTypeChordMemorizer = 12;
constexpr int kEnvTypePhysicalInput = 13;
constexpr int kEnvTypeSequencerInput = 14;
constexpr int kEnvTypeTransformer = 15;
constexpr int kEnvTypeInternal = 16;
constexpr int kEnvTypeAudio = 17;
constexpr int kEnvTypeMultiInstrument = 18;
constexpr int kEnvTypeMonitor = 19;
constexpr int kEnvTypeTouchTracks = 20;
constexpr int kEnvTypeWaveplayer = 21;
constexpr int kEnvTypeGmMixer = 22;
constexpr int kEnvTypeAlias = 23;
constexpr int kEnvTypeMacro = 25;
constexpr int kEnvTypeMmcControl = 27;

// Fixed object numbers.
constexpr int32_t kObjInterface = 4, kObjMidiClick = 12, kObjSequencerInput = 20, kObjPhysicalInput = 24,
                  kObjInternal = 28, kObjWaveplayer = 32, kFirstFreeNumber = 64;

// Common header fields of an EnvObject.
namespace envobj {
constexpr uint32_t kSize = 0;
constexpr uint32_t kFormatMark = 2;
constexpr uint32_t kState = 80;
constexpr uint32_t kType = 81;
constexpr uint32_t kX = 82, kY = 84, kWidth = 86, kHeight = 88;
constexpr uint32_t kLayer = 90;
constexpr uint32_t kScoreStyle = 92;
constexpr uint32_t kMinusOne96 = 96;
constexpr uint32_t kCableOffset = 98;
constexpr uint32_t kName = 100; // a blank, then up to 31 characters at 101
constexpr uint32_t kIcon = 132;
constexpr uint32_t kNextSorted = 134;
constexpr uint32_t kFlags136 = 136;
constexpr uint32_t kDelay = 137;
constexpr uint32_t kFlags138 = 138;
constexpr uint32_t kColor = 139;
constexpr uint32_t kChannel = 142; // type field of instruments
constexpr uint32_t kPort = 143;
constexpr uint32_t kMinCableOffset = 143;
constexpr uint32_t kCableRecord = 4;
constexpr uint8_t kCableInsideObject = 0x02;
} // namespace envobj

// The record of one object type (EnvObjectTypeTable). Draw and open functions belong to the
// windows and are installed by them.
struct EnvObjectType {
    uint16_t fixed_size;
    int16_t icon; // negative: icon = magnitude, and not in the instrument list
    uint8_t default_flags;
    int8_t outlets; // 0 none, 1 any number, -N numbered outlets
    uint16_t geometry[6];
    const char* default_name; // as stored: a new object's name skips the first character
    uint16_t parameter_count;
};
const EnvObjectType& EnvObjectTypeOf(int type);

// The program state of this part of the environment.
struct EnvObjectState {
    int16_t current_instrument = 0; // currentInstrumentNumber
    bool refresh_request = false;   // set by every creation, cleared by EnvRefreshAfterChange
    int32_t replaced_number = -1;   // the fixed-number object the last creation replaced
    uint16_t default_layer = 0;     // layer of new objects outside an environment window
    uint8_t instrument_defaults[6] = {0, 0, 0, 0, 0, 0}; // bytes 144..149 of a new Instrument
    int display_buffer = 0;
    char display_names[2][33] = {};
    int32_t count = 0;
    // The sorted instrument list: its first object number (-1 empty) and the options of its sort.
    int32_t sorted_first = -1;
    bool sort_by_layer = false;
    bool sort_no_icon_order = false;
    bool sort_marked_only = false;
    bool sort_names_only = false; // Alt held while the list is built
    // Fills a new Multi Instr. record (its name banks belong to the names of the MIDI functions).
    void (*init_multi_instrument)(uint8_t* object) = nullptr;
    // The width of a name as the environment window draws it, also outside its drawing (the
    // window installs it); without it names are measured on the drawing device in use, if any.
    int32_t (*label_width)(const char* name) = nullptr;
    // The size an audio object shows at in the window (its channel strip, or the icon it is
    // collapsed to); installed by the strips. Without it the stored size stands.
    void (*audio_shown_size)(const uint8_t* object, int32_t* width, int32_t* height) = nullptr;
};
EnvObjectState& EnvObjects();

// Creates an object of `type` (0 to 28; others become type 0 after an alert) in the current song:
// with object number `number` when given (>= 0), else at its fixed number or the first free slot
// from 64 up. `size` below 1 takes the type's fixed size; `cable_dest` >= 0 gives it one cable
// when that object exists. Answers the master pointer's address, 0 when none was made.
song::Addr EnvCreateObject(int type, int cable_dest, int number, int size);
// Fills the common header of a fresh object and runs the type's initializer (0 on success).
int EnvInitObject(uint8_t* object, int type, uint16_t layer, const char* name);
// Object n of a song, or 0 when the slot is out of range or free.
song::Addr EnvObjectOfSong(song::SongArena* song, int32_t n);
// 0 an object, 2 free (it holds the placeholder), 3 beyond the table.
int EnvObjectSlotState(int32_t n);
// Objects of the current song: table size / 4 - 1 (kept in the state).
int32_t EnvObjectCount();
// The name to show (from the blank at byte 100): '@' names follow the first cable, instruments
// with a channel get it in place of their first '*'. Valid until the second-next call.
const char* EnvObjectDisplayName(const uint8_t* object);
// The General MIDI drum name of notes 27 to 87 (10 characters at most); empty for other notes.
const char* DefaultDrumName(int note);
bool EnvObjectHasChannel(const uint8_t* object);
// 0 for an intact object of `size` bytes, 1 otherwise: cable offset 143..31,999, even total size
// not below it, and every cable that leads inside the object landing on an object inside it.
int EnvCheckRecord(const uint8_t* object, uint32_t available);
// The same for object n of the current song; when asked, offers to delete a damaged one.
int EnvCheckObject(int32_t n, bool ask);
// After a song is loaded: checks every object (answers the count of damaged ones) and repairs
// mapped instruments and wave players whose volume and pan are both 0 (mode 1 of EnvObjectsApply).
int EnvCheckSongObjects(song::SongArena* song);
// Recounts and, when an object was created since the last call, rebuilds the sorted instrument
// list chained through byte 134 of each object.
void EnvRefreshAfterChange();
// The first object of the sorted list for n <= 0, else the one after object n; -7,654,321 at
// the end.
constexpr int32_t kSortedListEnd = -7654321;
int32_t EnvSortedInstrumentNext(int32_t n);
// Mode 0 resets the running state of arpeggios and voice limiters; mode 1 repairs mapped
// instruments and wave players whose volume and pan are both 0. The song reader runs both after
// loading.
void EnvObjectsApply(song::SongArena* song, int mode);
// Fills the note map of a mapped instrument or touch tracks object (what = -1: everything).
void MappedInstrInit(uint8_t* object, int what);
// What an object covers in the environment window: its box (a Physical Input shows as the
// standard 25 x 16 icon) and, for every type but the fader, its name label under it, centred
// over the box without the outlet strip and measured in the window's small text font.
struct EnvArea {
    int32_t x, y, w, h;
};
EnvArea EnvObjectArea(const uint8_t* object);
// The first free place for a new object of `type`, `width` x `height`, labelled `name`, on
// `layer` (0: all objects): searched from the window's scroll origin (left, top) plus (10, 81),
// 56 pixels to the right at a time and after 896 pixels on the next row 36 pixels lower, down to
// 10,000. A place is free when the object, grown by 6 pixels on each side, and its label touch
// no shown object or label of the layer and the label keeps right of the window's left edge.
// Object `except` is left out; with no free place the search's first place is answered.
struct EnvSpot {
    int32_t x, y;
};
EnvSpot EnvFreePlace(int layer, int type, int32_t width, int32_t height, const char* name, int32_t left,
                     int32_t top, int32_t except = -1);
// The same for a new object of the type's default size and name.
EnvSpot EnvFreePlaceForType(int layer, int type, int32_t left, int32_t top);
// Moves object n to the first free place of its own layer, searched from the area's top left.
void EnvMoveToFreePlace(int32_t n);
// Moves the `count` objects, in turn, each to the first free place of its layer searched from
// the row at `first_row_y` (the area's left edge plus 10 pixels); the listed objects not yet
// moved take no room meanwhile.
void EnvPlaceInTurn(const int32_t* objects, int count, int32_t first_row_y);
// True when object n or its name meets another shown object or name of its layer.
bool EnvObjectOverlaps(int32_t n);
// True when one of the listed objects or its name meets a shown object or name of its layer that
// is not listed.
bool EnvObjectsMeetOthers(const int32_t* objects, int count);
// Moves the listed objects together, as they stand to each other, to the first place of the New
// menu's search (from the area's left and top) where none of them or their names meets another
// shown object of its layer. False, and nothing moved, when no place is free.
bool EnvMoveGroupToFreePlace(const int32_t* objects, int count, int32_t left, int32_t top);
// Installs the entries above in the song model's services.
void InstallEnvironmentSongServices();

} // namespace mizar::environment
