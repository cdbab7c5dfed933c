/*
 * Builds a path from one file's name and the document's folder as plain text, without checking the
 * disk.
 */
#include "audio/files/movie_files.h"

namespace mizar::audio {

bool MovieFileInSongFolder(std::string* out, const std::string& given, const std::string& document_file) {
    // From "a\b/clip.mov" and "/x/tune.doc" comes "/x/clip.mov"; a path ending in a separator has
    // no name and fails.
    const size_t cut = given.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? given : given.substr(cut + 1);
    const size_t folder_end = document_file.find_last_of('/');
    if (name.empty() || document_file.empty() || folder_end == std::string::npos) return false;
    if (out) *out = document_file.substr(0, folder_end + 1) + name;
    return true;
}

} // namespace mizar::audio
