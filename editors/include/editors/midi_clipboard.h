#pragma once
// Small services of the arrange side: the system clipboard's MIDI files and song images pasted
// into the arrange's folder, the selected child sequences copied into another song, a MIDI file header
// written into a growing buffer, and the SMPTE frame-rate table. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/arena.h"

namespace mizar::editors {

// Frames per second x 10000 by the song's frame-rate type 0..5.
constexpr int32_t SmpteFrameRates[6] = {240000, 250000, 300000, 300000, 299700, 299700};
// The rate of a frame-rate type, 0 outside the table.
int32_t SmpteFrameRateOfType(int type);
// Makes the type's rate the engine's when it differs from the current rate; true when it did.
bool SetSmpteFrameRate(int type);

// A MIDI file being written: the buffer grows by 100 bytes whenever it is full, up to `limit`.
struct MidiFileWriter {
    std::vector<uint8_t>* output = nullptr;
    size_t position = 0;
    size_t left = 0;
    int32_t status = 0; // 4 when the buffer could not grow
    uint16_t format = 0, tracks = 0, division = 0;
    size_t limit = size_t(1) << 30;
};
constexpr int32_t kMidiWriterNoRoom = 4;
// Writes bytes through the writer; false (status 4) when it could not grow.
bool MidiWriterPut(MidiFileWriter& w, const uint8_t* bytes, size_t count);
// "MThd", length 6, format, tracks and division, big-endian; the buffer is then cut to the bytes
// written. Answers the writer's status.
int32_t WriteMidiFileHeader(MidiFileWriter& w);

// The system clipboard's types: MIDI files and this program's song images.
constexpr const char* kMidiMimeType = "audio/midi";
constexpr const char* kMidiMimeTypeOld = "audio/x-midi";
constexpr const char* kSongImageMimeType = "application/x-mizar-obsidian-song";

// Pastes clipboard bytes into the folder of the arrange or event list `content`: a Standard MIDI
// File is read into a song of its own first (through the MIDI file reader's checks), a song image
// is read with the song reader's structure walk. 0, or -1 when nothing could be read (nothing
// changed then).
int ReadMidiClipboard(uint8_t* content, const uint8_t* data, size_t size);
// The system clipboard's MIDI file or song image, pasted as above; -1 when it holds neither.
int PasteSystemClipboardMidi(uint8_t* content);
bool SystemClipboardHoldsMidi();
// Puts the bytes of a MIDI file on the system clipboard under both MIDI types.
bool SetSystemClipboardMidi(const std::vector<uint8_t>& data);

// The events of `image`'s first sequence pasted into the window's folder: selected, the first at
// the window's left edge snapped to the bar, the tracks moved down to the current track. 1 when
// something was pasted.
int PasteSongIntoFolder(song::SongArena* image, uint8_t* content, bool drag);

// Copies every sequence a selected launch of `folder` plays (with `recursive` also those inside
// launched folders) into the free places of `target`'s sequence table in order (new ones behind
// them), until the song has no room. The number copied.
int32_t CopySelectedChildSequences(int32_t folder, song::SongArena* target, bool recursive);
// The command: only in a matrix window showing a folder, else its alert; then message 72.
constexpr const char* kAlertNotSupportedNoFolder =
    "[1][Function not supported in current window.(1)][Cancel]";
constexpr const char* kAlertNotSupportedWindow = "[1][Function not supported in current window.(2)][Cancel]";
int32_t CopySelectedChildSequencesCommand(uint8_t* content, song::SongArena* target);

} // namespace mizar::editors
