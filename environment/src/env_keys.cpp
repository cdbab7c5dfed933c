/*
 * Selects a single object in the environment from the keyboard, either the first whose name begins
 * with the typed text or, with Tab, the one after the present selection. Both ways work on the
 * same list of visible objects, rewrite their state bytes and then post a message. When nothing
 * matches, the selection stays untouched and the key is reported as not taken.
 */
#include "environment/env_keys.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "environment/env_cables.h"
#include "environment/env_objects.h"
#include "song/model_state.h"

namespace mizar::environment {

namespace {

constexpr int kMessageObjects = 66;

// The visible objects of the current song in table order.
std::vector<int32_t> visible_objects(song::SongArena* s) {
    std::vector<int32_t> out;
    for (int32_t n = 4; n < int32_t(song::TableByteSize(song::kTableEnvironment)); n += 4)
        if (song::Addr a = EnvObjectOfSong(s, n))
            if (int8_t(s->ptr(a)[envobj::kState]) >= 0) out.push_back(n);
    return out;
}

bool name_begins_with(const uint8_t* o, const char* typed) {
    const char* name = reinterpret_cast<const char*>(o + envobj::kName + 1);
    const size_t len = std::strlen(typed);
    // A name shorter than the typed text cannot match, and this also keeps the loop within the
    // name.
    if (strnlen(name, 31) < len) return false;
    for (size_t i = 0; i < len; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(typed[i])))
            return false;
    return true;
}

} // namespace

int EnvironmentTypeAhead(const char* typed, bool tab) {
    song::SongArena* s = song::CurrentSong();
    if (!s || (!tab && (!typed || !*typed))) return kEnvKeyNotTaken;
    const std::vector<int32_t> objects = visible_objects(s);
    if (objects.empty()) return kEnvKeyNotTaken;
    auto bytes = [s](int32_t n) { return s->ptr(EnvObjectOfSong(s, n)); };
    int32_t chosen = -1;
    if (tab) {
        // The list size stands for "nothing selected". With several selected the last one counts:
        // in 4, 8, 12 a selected 8 leads to 12, and 12 wraps round to 4.
        size_t last = objects.size();
        for (size_t i = 0; i < objects.size(); ++i)
            if (int8_t(bytes(objects[i])[envobj::kState]) > 0) last = i;
        chosen = objects[last + 1 < objects.size() ? last + 1 : 0];
        if (last == objects.size()) chosen = objects[0];
    } else {
        for (int32_t n : objects)
            if (name_begins_with(bytes(n), typed)) {
                chosen = n;
                break;
            }
        if (chosen < 0) return kEnvKeyNotTaken;
    }
    // Hidden objects are not in the list, so their negative state bytes stay as they are.
    for (int32_t n : objects) bytes(n)[envobj::kState] = n == chosen ? 1 : 0;
    if (auto f = EnvCables().post_message) f(kMessageObjects);
    return chosen;
}

} // namespace mizar::environment
