#pragma once
// Small sequencer routines the arrange, the recorder and the windows share: the root folder, the
// name a folder track shows, and the completion of a recorded take.
#include <cstdint>
#include <string>

namespace mizar::midifunctions {

// The root folder's number from the song header with its flag byte cleared; 0 without a song.
int32_t RootFolderOffset();

// The name a folder track shows, at most 31 characters: the track's own name; for an Instrument
// named with a leading '@' that plays through a Multi Instr., the name of its program on its
// channel, as wide as that Multi Instr. shows names; otherwise the object's display name. Empty
// when the track does not exist.
std::string FolderTrackDisplayName(int track, int32_t folder);
// For an Instrument named with a leading '@' whose first cable leads to a Multi Instr.: the name
// of its program there, without padding; empty for any other object.
std::string SubchannelContextName(int32_t object);
// The same into a name field: a leading blank, the name, a terminating zero (32 bytes).
void FolderTrackDisplayName(int track, int32_t folder, char out[32]);

// A finished take: the notes still held close at the sequence's length, the sequence is checked,
// events that repeat too closely go (unless the song's recording options switch MIDI data
// reduction off), and the list is compacted with a notice to the windows.
void CompleteRecordedSequence(int32_t sequence);
// Links the record sequence into the sequence table and completes the take it held before.
void AttachRecordedSequence();

} // namespace mizar::midifunctions
