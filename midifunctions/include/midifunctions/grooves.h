#pragma once
// Groove templates: the groove files of the "GROOVES" folder (16 grooves of 66 bytes in a file of
// exactly 1,056 bytes) and their import as sequences of notes at the grooves' steps, which then
// serve as quantize templates.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::midifunctions {

// Whether start-up found a folder named "GROOVES" and where; the groove functions read it.
uint8_t& groovesFolderFound();
std::string& groovesFolderPath();

constexpr size_t kGrooveFileBytes = 1056;
constexpr size_t kGrooveRecordBytes = 66;
constexpr int kGroovesPerFile = 16;
constexpr int kMaxGrooveFiles = 100;
constexpr int kGrooveStepBytes = 56;
constexpr int32_t kTicksPerGrooveUnit = 5; // 1/192 of a quarter note in song ticks

struct Groove {
    int beats = 0;              // length in quarter notes
    int denominator = 0;        // shown after the length: "4/4"
    std::string name;           // up to 8 characters
    std::vector<int32_t> steps; // tick positions from the groove's start
    int32_t LengthTicks() const { return beats * 960; }
};

// The 16 grooves of a file image; false for any size but 1,056 bytes.
bool ParseGrooveFile(const uint8_t* data, size_t size, std::array<Groove, kGroovesPerFile>& out);
// Step positions of one record's step list: the first at 0, each further one a delta later,
// until a delta of 0, the 56 bytes or the sum reaching beats x 192 end it.
std::vector<int32_t> GrooveSteps(int beats, const uint8_t* deltas);

// One entry of the folder list.
struct GrooveFileEntry {
    std::string name, path;
    bool groove = false; // exactly 1,056 bytes
};
// The entries of the "GROOVES" folder by name, at most 100.
std::vector<GrooveFileEntry> GrooveFolderEntries(const std::string& folder);
// The header row's text of an entry.
std::string GrooveEntryCaption(const GrooveFileEntry& entry);

// The folder imports go to: " Grooves!" when the song has one; otherwise, once per song, the
// question whether to make it (Create: a folder launch of 16 quarter notes on the current track of
// the current folder at the song position); else the current folder.
int32_t FindGrooveFolder();
// Imports `groove` into `folder` at `position` (a song position) on the current track: a sequence
// of the groove's name and length with a note per step (its number in *made). The length in song
// position units, 0 on failure.
int32_t ImportGroove(int32_t folder, int32_t position, const Groove& groove, const std::string& file_name,
                     int32_t* made = nullptr);
// The note an import writes at each step (the editors' default note).
struct GrooveNote {
    uint8_t pitch = 60, velocity = 80;
    int32_t length = 240; // ticks
};
GrooveNote& GrooveImportNote();

struct GrooveState {
    std::string asked_song; // the root folder name of the song the question was asked in
};
GrooveState& Grooves();

} // namespace mizar::midifunctions
