#include "audio/mixer/standard_objects.h"

#include <cstdio>
#include <cstring>

#include "environment/env_objects.h"
#include "song/model_state.h"

namespace mizar::audio {

namespace {

constexpr uint32_t kAudioFamilyByte = 147; // the channel number is the i16 at 142

song::Addr create_audio_object(int family, const char* name) {
    song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
    if (!slot) return 0;
    song::SongArena* s = song::CurrentSong();
    uint8_t* p = s->ptr(song::ReadU32(s, slot));
    std::memset(p + environment::envobj::kName + 1, 0, 31);
    std::strncpy(reinterpret_cast<char*>(p + environment::envobj::kName + 1), name, 30);
    p[kAudioFamilyByte] = uint8_t(family);
    return slot;
}

int32_t number_of(song::Addr slot) {
    return int32_t(slot - song::TableStart(song::CurrentSong(), song::kTableEnvironment));
}

} // namespace

int AudioCreateStandardObjects(int family) {
    song::SongModelState& m = song::SongModel();
    if (!m.current) return 0;
    song::Addr group = create_audio_object(family, "Audio");
    if (!group) return 0;
    int made = 1;
    int32_t first = -1, previous = number_of(group);
    int32_t stride = 4;
    for (int i = 1; i <= kStandardAudioTracks; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Audio %d", i);
        song::Addr slot = create_audio_object(family, name);
        if (!slot) break;
        int32_t n = number_of(slot);
        if (first < 0)
            first = n;
        else
            stride = n - previous;
        previous = n;
        ++made;
    }
    if (first >= 0) m.prepared_audio = {made - 1, first, stride, -1};
    return made;
}

} // namespace mizar::audio
