/*
 * Makes a string usable as a file name: forbidden characters are replaced or dropped, then spaces
 * and dots are trimmed from both ends.
 */
#include "audio/engine/file_names.h"

#include <cstring>

namespace mizar::audio {

void FileNameSanitize(std::string& name, int replacement) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // strchr would match its own terminator, hence the NUL test.
        if (c != '\0' && std::strchr("\"*/:<>?\\|", c)) {
            if (replacement == -1) continue;
            out += replacement == 0 ? '_' : char(replacement);
        } else {
            out += c;
        }
    }
    size_t first = out.find_first_not_of(" .");
    if (first == std::string::npos) {
        name.clear();
        return;
    }
    size_t last = out.find_last_not_of(" .");
    name = out.substr(first, last - first + 1);
}

} // namespace mizar::audio
