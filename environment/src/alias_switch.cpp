/*
 * Lets a fader choose which object its aliases stand for, and sets up new aliases. The fader's
 * cable list is read as groups of equal length, each holding a cable to an alias followed by the
 * candidate objects, and the fader's value picks the same place in each group. A new alias gets
 * its reference by following existing aliases to their end, so it refers to a real object and not
 * to another alias.
 */
#include "environment/alias_switch.h"

#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/layout.h"
#include "song/model_state.h"

#include <cstring>

namespace mizar::environment {

namespace {
constexpr uint32_t kType = 81, kCables = 98, kMinimum = 158, kMaximum = 159, kValue = 166;
constexpr uint32_t kAliasRefs[3] = {142, 144, 146};
constexpr uint32_t kAliasBits = 153;
constexpr uint8_t kAliasSwitched = 0x08, kCableInMacro = 0x02;
constexpr int kTypeAlias = 23;
} // namespace

int AliasSwitch(song::SongArena* s, uint8_t* fader) {
    if (!s || !fader) return 0;
    int32_t size = platform::le16s(fader), offset = platform::le16s(fader + kCables);
    if (offset < 143 || size < offset) return 0;
    int cables = (size - offset) / 4;
    int low = fader[kMinimum], high = fader[kMaximum];
    // A group is one head cable plus one candidate for each value from low to high. With minimum
    // 0, maximum 2 and value 1, group is 4 and pick is 2: the heads are cables 0, 4 and 8, the
    // chosen ones 2, 6 and 10.
    int group = high - low + 2;
    int pick = platform::le16s(fader + kValue) - low + 1;
    if (group < 2 || pick < 1 || pick >= group) return 0;
    const uint8_t* list = fader + offset;
    int switched = 0;
    for (int first = 0; first + pick < cables; first += group) {
        const uint8_t* head = list + 4 * first;
        const uint8_t* chosen = list + 4 * (first + pick);
        // Cables inside a macro lead to inner objects, not to numbers of the song's table.
        if ((head[2] & kCableInMacro) || (chosen[2] & kCableInMacro)) continue;
        song::Addr a = EnvObjectOfSong(s, platform::le16s(head));
        if (!a || !s->contains(a + kAliasBits)) continue;
        uint8_t* alias = s->ptr(a);
        if ((alias[kType] & 31) != kTypeAlias) continue;
        uint16_t dest = platform::le16(chosen);
        for (uint32_t r : kAliasRefs)
            platform::put_le16(alias + r, dest);
        alias[kAliasBits] |= kAliasSwitched;
        ++switched;
    }
    return switched;
}

// Follows references until an object that is no alias turns up. A chain of kMostSteps aliases
// still resolves; a longer one or a loop gives 0, as does a free slot on the way.
int32_t AliasReferenceOf(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    for (int step = 0; step <= alias::kMostSteps; ++step) {
        if (n <= 0 || EnvObjectSlotState(n) != 0) return 0;
        const song::Addr a = EnvObjectOfSong(s, n);
        if (!a || !s->contains(a + alias::kValue + 4)) return 0;
        const uint8_t* o = s->ptr(a);
        if ((o[kType] & 31) != kTypeAlias) return n;
        if (step == alias::kMostSteps) break;
        n = platform::le16s(o + alias::kReference);
    }
    return 0;
}

bool AliasInit(uint8_t* alias, int32_t object) {
    song::SongArena* s = song::CurrentSong();
    const int32_t reference = AliasReferenceOf(object);
    if (!s || !alias || reference <= 0) return false;
    const song::Addr a = EnvObjectOfSong(s, reference);
    // Both failure returns come before the first write, so a refused alias keeps its bytes.
    if (!a) return false;
    const uint8_t* r = s->ptr(a);
    for (uint32_t f : kAliasRefs)
        platform::put_le16(alias + f, uint16_t(reference));
    std::memset(alias + envobj::kName + 1, 0, 31);
    std::memcpy(alias + envobj::kName + 1, "Alias", 5);
    std::memcpy(alias + envobj::kIcon, r + envobj::kIcon, 2);
    alias[alias::kChannel] = 0xFF;
    alias[alias::kLooks] = 1;
    return true;
}

} // namespace mizar::environment
