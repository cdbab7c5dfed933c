#pragma once
// Text blocks and markers. A text block is an object of the text-block table holding one
// zero-terminated text (padded to even length) and optional formatting data behind it; markers,
// text meta events and tracks refer to blocks by number. Markers are three-unit events of one
// global list (the marker list): position with status 0x12, minus the length, minus the block's
// number. GUI thread only; every function works on the current song.
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::song {

constexpr int32_t kMarkerListObject = 4; // the global track list that holds the markers
constexpr uint8_t kMarkerStatus = 0x12;
constexpr uint32_t kTextStart = 18;       // head bytes before the text
constexpr int32_t kTextBytesMax = 30000;  // text, terminator and padding
constexpr int32_t kTextBlockMax = 32000;  // the whole object
constexpr int32_t kQuarterNote = 0x3C000; // SongPosition units
constexpr const char* kDefaultMarkerName = "Marker ##";

// Text block head fields (16-bit words; the flags byte at 9).
namespace tb {
constexpr uint32_t kSize = 0, kTextStart = 2, kFormatStart = 4, kFormatType = 6, kFlags = 9;
constexpr uint8_t kInUse = 0x01, kUsedTwice = 0x02;
} // namespace tb

// Formatting data handed to WriteEventTextBlock (type 21 or 22, Part of the rich-text fields).
struct TextFormat {
    uint16_t type = 0;
    std::vector<uint8_t> bytes;
};

Addr TextBlockByIndex(int32_t n);
// The block's text (up to its terminator), empty for a missing block.
std::string TextBlockText(int32_t n);
// 1 written, 0 not (the block is left as it was); length -1 reads up to the terminator.
int WriteEventTextBlock(int32_t n, const char* text, int32_t length, const TextFormat* format);
// A new block holding `text`: its number, -1 when none could be made.
int32_t CreateTextBlock(const char* text);
void DeleteTextBlock(int32_t n);

// The marker list's events (0 when the song has none yet).
Addr MarkerListEvents();
// Makes an undo step (type 13 for global list 4) first when asked; snaps with `snap_mode` when
// non-zero. Answers the marker event or 0.
Addr CreateMarker(int32_t position, int32_t length, const char* text, bool make_undo, int snap_mode);
Addr CreateDefaultMarker(int32_t position, int32_t length, int snap_mode);
Addr MarkerTextBlock(Addr event);
int32_t MarkerTextBlockNumber(Addr event); // -1 when the marker has none
int32_t MarkerLength(Addr event);
void SetMarkerLength(Addr event, int32_t length);
Addr FindMarkerOfTextBlock(int32_t n);
// Mode -1 the first marker; -2 the last that starts at or before the position while the position
// is before its end; -3 the same within a quarter note past its start; else a snap grid.
Addr FindMarkerAt(int32_t position, int mode);
Addr MarkerByNumber(int n);
int MarkerNumberOf(Addr event); // from 0, -1 when not in the list
int MarkerCount();
// The first line without leading blanks and carriage returns, at most 60 characters, with the
// first "##" (or single '#') replaced by the marker's number (from 1), right-aligned.
std::string MarkerDisplayName(Addr event);
std::string MarkerDisplayNameOf(const std::string& text, int number);
// The whole text of a marker (the MIDI file export writes it).
std::string MarkerText(Addr event);
void SelectMarkerEvent(Addr event, int flags);
void DeleteMarker(Addr event);
// Code & 0xFF the number; 0x100 only asks whether it exists. 1 found, 0 not.
int GotoMarkerNumber(int code);
int GotoMarkerKeyCommand(int n);
void ValidateMarkerList();

// Load clean-up: every marker and launched track keeps its block; a marker whose block is missing
// or already taken is deleted, and blocks nobody uses are deleted.
void RebuildTextBlockUse();
// Block n ready for editing: a copy when it is used twice. Answers the block number to edit.
int32_t TextBlockForEdit(int32_t n);

// Marker menu and key commands (0 to 16); code 0x100 asks whether a song is open.
int MarkerCommand(int code);

// What the markers call in higher subsystems; null entries do without.
struct MarkerServices {
    int (*make_undo)(int type, int32_t index, int32_t argument) = nullptr; // 1 refuses
    void (*set_undo_text)(const char* text) = nullptr;
    int32_t (*snap)(int32_t position, int32_t sequence, int mode) = nullptr;
    void (*post)(int code) = nullptr; // 560 marker views
    void (*locate)(int32_t position, int mode) = nullptr;
    bool (*is_playing)() = nullptr;
    void (*pause_playback_ms)(int ms) = nullptr;
    void (*open_marker_text)(int number, int flags) = nullptr;
    void (*goto_marker_dialog)() = nullptr;
    void (*rename_in_place)(Addr marker, int characters) = nullptr;
    void (*enable_catch)() = nullptr;
    // The name of a launched object (marker from launches).
    std::string (*launch_name)(Addr launch) = nullptr;
};
MarkerServices& Markers();

struct MarkerState {
    std::string default_name = kDefaultMarkerName;
    bool no_undo = false;    // the program's no-undo switch
    int invalid_reports = 0; // "No valid Marker" shown this run
};
MarkerState& MarkerProgramState();

} // namespace mizar::song
