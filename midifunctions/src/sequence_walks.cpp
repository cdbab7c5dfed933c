// The time stretch of the contents of selected sequences.
#include "midifunctions/sequence_walks.h"

#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"

#include <algorithm>
#include <vector>

namespace mizar::midifunctions {
namespace {

constexpr int kMessageEventsChanged = 564;
constexpr int32_t kTick = 256;

// The product is formed in 64 bits, since a position times a length can pass 32 bits. The division
// cuts toward zero.
int32_t scaled(int64_t value, int32_t old_length, int32_t new_length) {
    return int32_t(value * new_length / old_length);
}

void stretch_sequence(song::SongArena* s, int32_t n, int32_t old_length, int32_t new_length) {
    song::SongChange lock;
    for (song::Addr e = song::FirstEventOfSequence(n); e && s->contains(e + 6); e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        // Bit 31 and the status byte are masked off, leaving the position alone.
        const int32_t p = int32_t(w & 0x7fffff00u);
        // Only the distance from the sequence start is scaled, so an event on the start stays
        // there. A distance of 1000 from length 4 to 6 becomes 1500, then is cut to whole ticks.
        int32_t q = kSequenceStart + scaled(int64_t(p) - kSequenceStart, old_length, new_length);
        q = std::clamp(q, 0, kLatestPosition) & ~(kTick - 1);
        song::WriteU32(s, e, uint32_t(q) | (w & 0xFFu));
        if (song::HasEventLength(e) && (w & 0xF0) == 0x90) {
            const int32_t l = song::GetEventLength(e);
            // Short notes keep at least one tick.
            song::SetEventLength(e, std::max(kTick, scaled(l, old_length, new_length) & ~(kTick - 1)));
        }
    }
}

} // namespace

// Takes the selected launches that are not folders and returns the number of different sequences
// stretched.
int TimeStretchSequences(int32_t folder, int32_t old_length, int32_t new_length) {
    song::SongArena* s = song::CurrentSong();
    if (!s || old_length <= 0 || new_length < 1 || old_length == new_length) return 0;
    std::vector<int32_t> chosen;
    for (song::Addr e = song::FirstEventOfSequence(folder); e && s->contains(e + 14);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if ((w & 0xFF) == song::ev::kStatusLaunch && song::UnitSelected(e) && !song::IsFolderLaunch(e))
            chosen.push_back(song::ReadI16(s, e + 12));
    }
    // Two selected launches may play the same sequence; sorting and removing duplicates keeps it
    // from being stretched twice.
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    for (int32_t n : chosen) {
        stretch_sequence(s, n, old_length, new_length);
        // Posted after stretch_sequence has returned and its change lock has ended.
        if (auto post = song::Services().post_message) post(kMessageEventsChanged, n, 0);
    }
    return int(chosen.size());
}

} // namespace mizar::midifunctions
