#pragma once
// Movie files beside a song: the file of a movie's name in the folder of the song's document.
#include <string>

namespace mizar::audio {

// The file name part of `given` (after the last '/' or '\\') joined to the folder of
// `document_file`; false when there is no document file or `given` has no name part.
bool MovieFileInSongFolder(std::string* out, const std::string& given, const std::string& document_file);

} // namespace mizar::audio
