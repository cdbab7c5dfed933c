#include "environment/track_mixer.h"

#include "song/model_state.h"

#include <cstring>

namespace mizar::environment {

// No track mixer window exists yet, so no strip map can be out of date.
void MixerRebuildStrips(int) {}

void SetMixerDefaultLayout() {
    song::SongArena* s = song::CurrentSong();
    if (!s || s->block_size() < 359) return;
    uint8_t* slots = s->data() + 352;
    if (slots[0]) return;
    static constexpr uint8_t kControllers[7] = {7, 10, 91, 93, 74, 5, 71};
    std::memcpy(slots, kControllers, sizeof kControllers);
}

} // namespace mizar::environment
