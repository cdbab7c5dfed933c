/*
 * Handles Tab and letter keys in the audio window by selecting one listed file and deselecting the
 * rest. It returns 0 for keys it leaves alone and 1 for those it takes, even when no file matches.
 */
#include "audio/files/pool_keys.h"

#include <cctype>
#include <string>
#include <vector>

#include "audio/files/pool_entry.h"

namespace mizar::audio::files {

int AudioWindowLetterKey(int character, int modifiers) {
    const bool tab = character == '\t';
    if (modifiers != 0 || (!tab && !std::isalpha(character))) return 0;
    std::vector<int32_t> shown; // files the window lists (hidden ones have a negative selection)
    const int32_t end = int32_t(AudioFileTableSize());
    for (int32_t id = 0; id < end; id += 4)
        if (const uint8_t* e = AudioFileById(id))
            if (int8_t(e[afe::kSelection]) >= 0) shown.push_back(id);
    int32_t chosen = -1;
    if (tab) {
        size_t last = shown.size();
        for (size_t i = 0; i < shown.size(); ++i)
            if (AudioFileById(shown[i])[afe::kSelection] > 0) last = i;
        // With nothing selected, last equals the size and the first file is chosen; with three
        // files and the third selected, 3 < 3 fails and Tab wraps to the first.
        if (!shown.empty()) chosen = shown[last + 1 < shown.size() ? last + 1 : 0];
    } else {
        const int want = std::tolower(character);
        for (int32_t id : shown) {
            const std::string name = AudioEntryName(AudioFileById(id));
            if (!name.empty() && std::tolower(static_cast<unsigned char>(name[0])) == want) {
                chosen = id;
                break;
            }
        }
    }
    if (chosen < 0) return 1;
    for (int32_t id : shown) AudioFileById(id)[afe::kSelection] = id == chosen ? 1 : 0;
    return 1;
}

} // namespace mizar::audio::files
