/*
 * Creates, finds and tidies the instrument objects that stand for the sixteen channels of a Multi
 * Instrument. Parent and children are tied by two 16-bit words in the parent's record: one marks
 * the selected channel, the other the channels in use, with bit k for channel k. The current child
 * is found by reading the selection and scanning the environment for that channel. Program numbers
 * are then copied between parent and child in either direction. Objects are passed around by
 * number and their bytes looked up again after an object is created or deleted.
 */
#include "midifunctions/multi_instrument.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "environment/env_objects.h"
#include "environment/env_subchannels.h"
#include "midifunctions/program_names.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::midifunctions {

namespace env = environment;
namespace eo = environment::envobj;

namespace {

// The General MIDI set-up's sounds per channel; channel 10 is the drum kit.
constexpr std::array<uint16_t, 16> kIcons = {3,  78, 4,   2,   108, 262, 112, 63,
                                             52, 13, 178, 106, 124, 139, 176, 263};
constexpr std::array<uint8_t, 16> kPrograms = {0, 33, 3, 4, 48, 50, 11, 28, 16, 0, 7, 45, 61, 73, 83, 97};

// The pointer leads straight into the song arena, so it is good for reading and writing in place
// but must not be kept across the creation or deletion of an object.
uint8_t* object_bytes(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr o = s ? env::EnvObjectOfSong(s, n) : 0;
    return o ? s->ptr(o) : nullptr;
}

} // namespace

int32_t CreateSubchannelObject(int32_t multi, int k) {
    song::SongArena* s = song::CurrentSong();
    const uint8_t* m = object_bytes(multi);
    if (!s || !m || m[eo::kType] != env::kEnvTypeMultiInstrument || k < 0 || k > 15) return -1;
    // Read before the new object is made, because m may no longer point at the record afterwards.
    const uint8_t hide = m[env::kMultiHideNew] & 1;
    const song::Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, multi, -1, 0);
    if (!slot) return -1;
    // An object's number is the distance of its slot from the start of the environment table.
    const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    uint8_t* p = object_bytes(n);
    if (!p) return -1;
    p[eo::kState] = env::kSubchannelState;
    p[eo::kChannel] = uint8_t(k);
    // Its sound leaves through the Multi Instr.'s port, which its cable leads to.
    p[eo::kPort] &= 0x80;
    // The name field is filled with 32 blanks, the text is laid over its start, and the 33rd byte
    // closes it.
    std::memset(p + eo::kName, ' ', 33);
    static constexpr char kName[] = " @ (=Context Name)";
    std::memcpy(p + eo::kName, kName, sizeof kName - 1);
    p[eo::kName + 32] = 0;
    p[eo::kFlags138] = uint8_t((p[eo::kFlags138] & ~1) | hide);
    if (uint8_t* mm = object_bytes(multi))
        platform::put_le16(mm + env::kMultiChannelsUsed,
                           uint16_t(platform::le16(mm + env::kMultiChannelsUsed) | (1u << k)));
    return n;
}

// The mask runs the other way round from the parent's own channel words: its highest bit is
// channel 0, so 0x8001 makes channels 0 and 15. The first failure ends the loop, but objects made
// before it stay. The result is the first new object, or -1 if there is none.
int32_t CreateSubchannelObjects(int32_t multi, uint16_t mask, int flags) {
    int32_t first = -1;
    for (int k = 0; k < 16; ++k) {
        if (!(mask & (0x8000u >> k))) continue;
        const int32_t n = CreateSubchannelObject(multi, k);
        if (n < 0) break;
        if (first < 0) first = n;
        if (!(flags & 1)) continue;
        uint8_t* p = object_bytes(n);
        platform::put_le16(p + eo::kIcon, kIcons[size_t(k)]);
        platform::put_le16(p + names::kProgramWord, kPrograms[size_t(k)]);
        // Gives odd colour numbers and leaves out 11: k = 4 yields 9, k = 5 yields 13.
        const int colour = k <= 4 ? 2 * (k + 1) - 1 : 2 * (k + 1) + 1;
        p[eo::kColor] = uint8_t((p[eo::kColor] & 0x80) | colour);
    }
    return first;
}

namespace {

// Besides the type, the record's size word must reach past the channels-used word, so that both
// channel words can be read and written.
uint8_t* multi_of(int32_t n) {
    uint8_t* m = object_bytes(n);
    return m && m[eo::kType] == env::kEnvTypeMultiInstrument &&
                   platform::le16(m) >= env::kMultiChannelsUsed + 2
               ? m
               : nullptr;
}

// With several bits set the lowest channel wins; with none the result is -1.
int current_channel(const uint8_t* m) {
    const uint16_t selection = platform::le16(m + env::kMultiSelection);
    for (int k = 0; k < 16; ++k)
        if (selection & (1u << k)) return k;
    return -1;
}

// The low seven bits of each half of the program word. Bit 7 of either byte belongs to the object
// that holds it and is left alone when programs are copied.
constexpr uint16_t kProgramBits = 0x7F7F;

} // namespace

int32_t CurrentSubchannelObject(int32_t multi) {
    const uint8_t* m = multi_of(multi);
    const int k = m ? current_channel(m) : -1;
    return k < 0 ? -1 : env::MultiInstrChannelTracks(multi, k | env::kScanOnlyFirst);
}

// The selection is stored first and stays even if no object can be created, in which case the
// result is -1.
int32_t SelectSubchannel(int32_t multi, int k) {
    uint8_t* m = multi_of(multi);
    if (!m) return -1;
    k = std::clamp(k, 0, 15);
    platform::put_le16(m + env::kMultiSelection, uint16_t(1u << k));
    const int32_t found = env::MultiInstrChannelTracks(multi, k | env::kScanOnlyFirst);
    return found >= 0 ? found : CreateSubchannelObject(multi, k);
}

int32_t HandProgramBitsToSubchannel(int32_t multi) {
    const uint8_t* m = multi_of(multi);
    if (!m) return -1;
    const int32_t sub = CurrentSubchannelObject(multi);
    uint8_t* p = sub >= 0 ? object_bytes(sub) : nullptr;
    if (!p) return multi;
    const uint16_t word = platform::le16(m + names::kProgramWord);
    const uint16_t own = platform::le16(p + names::kProgramWord);
    // With own = 0x8092 and word = 0x0305 the child ends up with 0x8385.
    platform::put_le16(p + names::kProgramWord, uint16_t((own & ~kProgramBits) | (word & kProgramBits)));
    return sub;
}

bool SyncProgramFromSubchannel(int32_t multi) {
    uint8_t* m = multi_of(multi);
    const int32_t sub = m ? CurrentSubchannelObject(multi) : -1;
    const uint8_t* p = sub >= 0 ? object_bytes(sub) : nullptr;
    if (!p) return false;
    const uint16_t word = platform::le16(m + names::kProgramWord);
    const uint16_t theirs = platform::le16(p + names::kProgramWord);
    // Equal programs count as no change, so true tells the caller that the parent's word was
    // really rewritten.
    if ((word & kProgramBits) == (theirs & kProgramBits)) return false;
    platform::put_le16(m + names::kProgramWord, uint16_t((word & ~kProgramBits) | (theirs & kProgramBits)));
    return true;
}

bool RemoveDuplicateSubchannels(int32_t multi) {
    if (!multi_of(multi)) return false;
    bool found = false;
    for (int guard = 0; guard < 1000; ++guard) {
        const int32_t second = env::MultiInstrChannelTracks(multi, env::kScanEvery | env::kScanSecond);
        const uint8_t* p = second >= 0 ? object_bytes(second) : nullptr;
        if (!p) break;
        found = true;
        // The channel is read before the deletion, after which p must not be used.
        const int k = p[eo::kChannel];
        song::seqdelete(song::kTableEnvironment, second);
        if (uint8_t* m = multi_of(multi)) platform::put_le16(m + env::kMultiSelection, uint16_t(1u << k));
        const int32_t kept = env::MultiInstrChannelTracks(multi, k | env::kScanOnlyFirst);
        if (kept >= 0) song::FolderTracksApply(-1, 1, kept, second);
    }
    if (found) env::MultiInstrChannelTracks(multi, env::kScanEvery);
    return found;
}

} // namespace mizar::midifunctions
