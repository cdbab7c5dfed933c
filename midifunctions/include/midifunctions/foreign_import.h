#pragma once
// The foreign-file importer: a Standard MIDI File, an SL song (either byte order) or an "sng4"
// song becomes a new song. The new block starts at twice the file (at least 92,032 bytes) and
// doubles while the song overflows it, up to the largest block. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "song/arena.h"

namespace mizar::midifunctions {

enum class ForeignKind { None, Smf, Sl, Sng4 };
// The kind a file's first four bytes announce.
ForeignKind ForeignSongKind(const uint8_t* head, size_t size);

// Result codes of the importers and the alert each shows ("" for success).
const char* ForeignImportAlert(int result);

// Makes a new song of the file image: 0 (the new song is current and in *out) or 1 after the
// alert (the previous current song is current again, nothing is left of the new one).
int ImportForeignSongFile(song::SongArena** out, const uint8_t* data, size_t size);

// The document opener's entry for a foreign file on disk: its song, or null after the alert.
// `document_name` gets "From <file name>".
song::SongArena* ImportForeignFileToSong(const std::string& path, std::string* document_name = nullptr);

} // namespace mizar::midifunctions
