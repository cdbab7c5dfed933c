#pragma once
// The song file (".MZG"): the byte image of one song arena, from its first byte up to the save
// size, little-endian as in memory. Reading makes a block holding such an image the current song
// and checks, converts, relocates and repairs it in place; every failure is shown to the user and
// leaves a valid empty song in the block. Writing goes to a temporary file in the target's folder
// that is flushed and renamed over the old file, so a failed save leaves the old file whole.
// GUI thread only.
#include <array>
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::song::file {

constexpr uint16_t kVersionCurrent = 1303;
constexpr uint16_t kVersion48 = 1251;
constexpr uint32_t kSwappedMagic = 0x1347C0ABu;
constexpr uint32_t kDeadMagic = 0xABC04712u;
constexpr uint32_t kNewSongBlock = 210000;
constexpr uint32_t kOpenGrowthMin = 40000;
constexpr uint32_t kOldHeaderGap = 1002; // header bytes that songs below version 1001 lack

// SongFileRead flags.
constexpr uint32_t kReadQuietVersion5 = 0x1; // no notice of the version-5 conversion
constexpr uint32_t kReadKeepEngine = 0x2;    // leave the engine song attached

// The song file's program state.
struct SongFileState {
    // Load-time state that StartLoadedSong reads; cleared at the start of every read.
    uint8_t pending_sync_source = 0;
    uint8_t pending_start_request = 0;
    bool converted_to_35 = false;                  // the last read lifted the song to the 3.5 format
    std::array<uint8_t, 30> sequence_parameters{}; // the program's current sequence-parameter block
    int screenset = 1;                             // the program's screenset number
    int pending_check = 0;                         // 2: the next idle pass runs the structure check
    int pending_undo_change = 0;
    bool save_as_48 = false;         // set by the command that saves in the 4.8 format
    bool keep_trash_on_save = false; // preference: do not empty the trash on saving
    int refusals = 0;                // reads that fell back to an empty song (for callers)
    std::string refusal;             // why the last read was refused: its alert, and what the check found
    int fragment_answer = 0;         // the fragment search's question answered before the read (1, 2)
    std::string reading_path;        // the file being read, while OpenSongFile reads it
};
SongFileState& FileState();
void ResetFileState();

// Makes `song` (its block holds a file image of `image_size` bytes, zero behind it) the current
// song and reads it; with make_new an empty song is built instead.
void SongFileRead(SongArena* song, uint32_t image_size, bool make_new, uint32_t flags);
// The idle pass's part: with bit 1 of the pending-check word set, the structure check of the
// current song runs and the bit is cleared.
void RunPendingSongCheck();
// Builds the empty song of a refused read in the current song's block.
void ResetCurrentSongToEmpty();

// The extents of an image before relocation (offsets from its stored base): boundary slots in
// order inside the image, the null object and the record sequence whole inside it, recvec behind
// the record sequence's header. False for a truncated or damaged image.
bool ImageExtentsSound(SongArena* song, uint32_t image_size);
// Lifts a header of a version below 1001 (it lacks bytes 886 to 1887) in the current song.
void GrowOldSongHeader(uint32_t& image_size);

// Bytes to write for the current song, 0 when it must not be saved.
uint32_t SongSaveSize();
// Used bytes of a song's block: recvec - relocation base + 100; 0 when it is no song.
uint32_t GetTrueSongSize(SongArena* song);
// Converts the current song's objects: 1 mark current, 2 up to version 5, 3 down to 4.8.
int ConvertSongFormat(int mode);
int ConvertSongTo48Format();
// For songs of score versions below 11: byte 147 of every type-6 environment object whose byte
// 142 is at most 127 becomes '0' (bit 7 kept) unless it holds '0', '.' or '1' and above.
void UpgradeType6ObjectBytes();
// Before the document layer writes: layout marks, export format, start position, screenset
// number and the sequence-parameter block stored in the song.
void PrepareSongForSave();

// Writes `song` to `path` (temporary file, flush, rename). 0, a file-layer error code of the
// failed step, or 1 when nothing was written.
int32_t SongFileWrite(SongArena* song, const std::string& path);
// The image bytes a save would write (the save size of the current song), for tests and copies.
std::string SongFileImage(SongArena* song);

// A new song in a block of 210,000 bytes, attached to the engine; null (after the alert) when no
// block could be had.
SongArena* MakeNewSong();
// Reads an image into a new block (grown for editing) and reads it as the current song. Null
// only when no block could be had.
SongArena* OpenSongImage(const uint8_t* image, uint32_t size);
// Opens a song file; null with *error set when the file cannot be read.
SongArena* OpenSongFile(const std::string& path, int32_t* error);
// The block size an opened image of `size` bytes gets.
uint32_t OpenedBlockSize(uint32_t size);

} // namespace mizar::song::file
