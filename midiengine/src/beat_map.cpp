/*
 * Fits the song to tapped beats: the events move so that the beats fall on regular musical
 * positions, and new tempos keep them sounding at the times they had. BeatMapAddBeat checks and
 * inserts a beat, then BeatMapApply works out positions and tempos, moves the sequences' events
 * through BeatMapPosition and replaces the tempo events. Old times must be read before the tempo
 * list changes, and the beats take their new positions last, because the move and the deletion
 * still look up the old ones. TapBeatFromEvent feeds the one shared map, which is created on
 * demand.
 */
#include "midiengine/beat_map.h"

#include <algorithm>
#include <memory>
#include <new>
#include <set>

#include "app/platform/alert.h"
#include "midiengine/tempo_lookup.h"
#include "midifunctions/sequencer_helpers.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::midi {

namespace {

constexpr const char* kAlertBeatRefused = "[1][This beat is not possible.][I'll never do it again]";
constexpr int32_t kQuarter = kUnitsPerQuarter;
constexpr int64_t kMinLaunchLength = 61440, kMaxLaunchLength = song::seq::kMaxLength;
constexpr int64_t kMinNoteLength = 256, kMaxNoteLength = 0x7ef10000;
constexpr int64_t kPositionCeiling = 0x7effff00;
constexpr int kRoundUpFraction = 69;
constexpr TempoValue kEndlessTempo = 0x7fff0000;
constexpr int kStructureDepthLimit = 16;
constexpr uint32_t kSongStartOffset = 274;

std::unique_ptr<BeatMap>& instance() {
    static std::unique_ptr<BeatMap> map;
    return map;
}

int32_t beat_time(const BeatRecord& b) {
    return b.override_time > 0 ? b.override_time : b.time;
}

bool is_tempo_event(song::Addr e) {
    return song::UnitStatus(e) == 0x60 && song::UnitData1(e) == 127 && song::EventUnitCount(e) >= 3;
}

// The events of sequence n moved: an event at p (list position) stood at p + old_base in the
// song, and goes to its mapped place less new_base.
struct Mover {
    const BeatMap& map;
    std::set<int32_t> seen;
    SongPosition at(int64_t p, size_t* cursor) const {
        return BeatMapPosition(map, SongPosition(std::clamp<int64_t>(p, 0, kPositionCeiling)), cursor);
    }
    void move(int32_t n, int64_t old_base, int64_t new_base, int depth) {
        // A sequence is moved at most once, so one launched from several places follows the first
        // launch met, and a launch cycle ends here. Past the depth limit a sequence is left as it
        // stands.
        if (depth > kStructureDepthLimit || !seen.insert(n).second) return;
        song::SongArena* s = song::CurrentSong();
        // Starts and ends advance at different paces, so they keep separate cursors. A stale
        // cursor costs a new search, not a wrong place.
        size_t cursor = 0, end_cursor = 0;
        bool launches = false;
        const song::Addr list = song::EventsOfObject(song::kTableSequences, n);
        for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
            const uint32_t w = song::UnitWord(e);
            const uint8_t status = uint8_t(w);
            if (status == song::ev::kStatusDeleted) continue;
            const int64_t old_at = int64_t(song::WordPosition(w)) + old_base;
            const SongPosition start = at(old_at, &cursor);
            const bool note = (status & 0xE0) == 0x80 && song::HasEventLength(e);
            if (status == song::ev::kStatusLaunch && song::EventUnitCount(e) >= 3) {
                launches = true;
                // The launched number lies 12 bytes on, in the third unit, hence the unit count
                // test above. A launched list counts from kBar1, so its base is the launch
                // position less kBar1: its event at kBar1 stood at old_at.
                const int32_t launched = song::ReadI16(s, e + 12);
                const int64_t length = song::GetEventLength(e);
                const SongPosition stop = at(old_at + length, &end_cursor);
                // An alias plays its original's events, which move where the original is launched.
                if (launched > 0 && song::SequenceSlotState(launched) < 2 &&
                    song::GetAliasOriginal(launched) <= 0)
                    move(launched, old_at - kBar1, int64_t(start) - kBar1, depth + 1);
                if (launched > 0 && song::SequenceSlotState(launched) < 2)
                    song::SetSequenceLength(launched,
                                            int32_t(std::clamp<int64_t>(int64_t(stop) - start,
                                                                        kMinLaunchLength, kMaxLaunchLength)),
                                            int32_t(kMinLaunchLength));
            } else if (note) {
                // A note keeps its end where it sounded.
                const SongPosition stop = at(old_at + song::GetEventLength(e), &end_cursor);
                song::SetEventLength(
                    e, int32_t(std::clamp<int64_t>(int64_t(stop) - start, kMinNoteLength, kMaxNoteLength)));
            }
            // The word holds the position in bits 8 to 30 and the status in the low byte, so the
            // mask clears room for the status, which is put back unchanged.
            const int64_t to = std::clamp<int64_t>(int64_t(start) - new_base, 0, kPositionCeiling);
            song::WriteU32(s, e, (uint32_t(to) & 0x7fffff00u) | status);
        }
        song::ValidateEventList(song::EventsOfObject(song::kTableSequences, n), 0);
        if (launches) song::UpdateLaunchLengths(n);
    }
};

// The range to delete is given by the beats' old sort positions, while the new events go in at the
// mapped ones. When the range includes the map's last beat, deletion runs to the end of the list;
// otherwise it stops before the last beat of the range.
void rewrite_tempo_list(const BeatMap& map, size_t first, size_t end, int32_t bar1_time) {
    song::SongArena* s = song::CurrentSong();
    const SongPosition from = map.beats[first].sort;
    const bool to_last = end >= map.beats.size();
    const SongPosition to = map.beats[end - 1].sort;
    const song::Addr list = song::EventsOfObject(song::kTableTempo, 0);
    bool deleted = false;
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        const SongPosition p = song::WordPosition(song::UnitWord(e));
        if (!is_tempo_event(e) || p < from || (!to_last && p >= to)) continue;
        song::MarkEventDeleted(e);
        deleted = true;
    }
    if (deleted) song::CompactEventList(song::kTableTempo, 0, false);
    for (size_t i = first; i < end; ++i) {
        const BeatRecord& b = map.beats[i];
        // An unchanged tempo needs no event of its own. Tempos of 1200000, 1200000, 1250000 and 0
        // insert events for the first and third beats.
        if (i > first && (b.tempo <= 0 || b.tempo == map.beats[i - 1].tempo)) continue;
        const song::Addr e = song::InsertTempoEvent(0, b.mapped, uint32_t(beat_time(b)), b.tempo, 2, 0);
        // The tempo event's time is where the beat really sounds.
        if (e) song::WriteUnit(e + 6, uint32_t(beat_time(b)) | song::ev::kContinuation, 0, 0);
    }
    song::DeselectAllEvents(song::EventsOfObject(song::kTableTempo, 0));
    // When the range starts at or before bar 1, the list's first tempo event gets the time bar 1
    // had before the rewrite.
    if (map.beats[first].sort < kBar1 + 1) {
        const song::Addr l = song::EventsOfObject(song::kTableTempo, 0);
        for (song::Addr e = song::FirstEventAt(l); !song::EventListEndsAt(e); e = song::NextEvent(e))
            if (is_tempo_event(e)) {
                song::WriteUnit(e + 6, uint32_t(bar1_time) | song::ev::kContinuation, 0, 0);
                break;
            }
    }
    (void)s;
}

} // namespace

BeatMap* BeatMapInstance() {
    std::unique_ptr<BeatMap>& m = instance();
    // A failed allocation gives null, and the next call tries again.
    if (!m) m.reset(new (std::nothrow) BeatMap);
    return m.get();
}

// Pointers obtained from BeatMapInstance dangle after this.
void ResetBeatMap() {
    instance().reset();
}

// The factors are FrameRateValue's figures times 62.5, which lets TempoFromSpan divide by
// time-code units instead of microseconds: type 1 gives 20000 * 62.5 = 1250000. An unknown type
// counts as type 1.
int64_t TempoRateFactor(int type) {
    static constexpr int64_t kFactor[6] = {1200000, 1250000, 1500000, 1500000, 1498500, 1498500};
    return kFactor[type >= 0 && type < 6 ? type : 1];
}

// Finds the tempo at which the ticks last the given time-code span: 960 ticks over 1000 units at
// type 1 give 960 * 1250000 / 1000 = 1200000. A zero span would divide by zero, so it gets the
// endless tempo.
TempoValue TempoFromSpan(const song::SongArena* s, int64_t span, int64_t ticks) {
    if (span == 0) return kEndlessTempo;
    const int type = s ? int8_t(SongByte(s, songhdr::kFrameRate)) : 1;
    const int64_t t = ticks * TempoRateFactor(type) / span;
    return TempoValue(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

// Equal sorts and places are looked for in the whole map first, so they get their own result
// codes. With beats at 1000 and 2000 in both fields, a beat with sort 1500 and place 2100 is out
// of order.
int BeatMapCheckBeat(const BeatMap& map, const BeatRecord& beat) {
    if (map.beats.empty()) return kBeatAllowed;
    size_t i = 0;
    for (const BeatRecord& b : map.beats) {
        if (b.sort == beat.sort) return kBeatSameSort;
        if (b.place == beat.place) return kBeatSamePlace;
    }
    while (i < map.beats.size() && map.beats[i].sort < beat.sort)
        ++i;
    // Both the sort position and the place rise from beat to beat.
    if (i > 0 && map.beats[i - 1].place >= beat.place) return kBeatOutOfOrder;
    if (i < map.beats.size() && map.beats[i].place <= beat.place) return kBeatOutOfOrder;
    return kBeatAllowed;
}

// Checks nothing itself; a beat with an equal sort goes in front of the existing one. True means
// that a beat follows the new one.
bool BeatMapInsert(BeatMap& map, const BeatRecord& beat) {
    size_t i = 0;
    while (i < map.beats.size() && map.beats[i].sort < beat.sort)
        ++i;
    const bool before_end = i < map.beats.size();
    map.beats.insert(map.beats.begin() + std::ptrdiff_t(i), beat);
    return before_end;
}

int BeatMapAddBeat(BeatMap& map, const BeatRecord& beat) {
    if (const int refused = BeatMapCheckBeat(map, beat)) return refused;
    if (map.beats.empty()) {
        // A tempo needs two beats to measure between, so an empty map is seeded with a start beat.
        // If the new beat does not fit after it, the seed is removed and the map is empty again.
        BeatRecord start;
        start.kind = 2;
        start.flags = 1;
        start.place = start.sort = kBeatMapStart;
        map.beats.push_back(start);
        if (const int refused = BeatMapCheckBeat(map, beat)) {
            map.beats.clear();
            return refused;
        }
    }
    BeatMapInsert(map, beat);
    BeatMapApply(map, 0, map.beats.size());
    return kBeatAllowed;
}

void BeatMapApply(BeatMap& map, size_t first, size_t end) {
    song::SongArena* s = song::CurrentSong();
    end = std::min(end, map.beats.size());
    if (!s || end < first + 2) return;
    for (size_t i = first + 1; i < end; ++i)
        if (map.beats[i].place <= map.beats[i - 1].place) {
            std::stable_sort(map.beats.begin(), map.beats.end(),
                             [](const BeatRecord& a, const BeatRecord& b) { return a.sort < b.sort; });
            break;
        }
    // With another kind the beats keep the mapped positions and tempos they already have, and the
    // events are still moved by them.
    if (map.beats[first].kind != 2) {
        map.changes.push_back({2, map.beats[first].sort});
    } else {
        // Places must rise strictly, or a span would be zero or negative. Places 100, 300, 200,
        // 400 lose the 200, which is compared with the last beat kept.
        for (size_t i = first + 1; i < end;) {
            if (map.beats[i].place > map.beats[i - 1].place) {
                ++i;
                continue;
            }
            map.changes.push_back({4, map.beats[i].sort});
            map.beats.erase(map.beats.begin() + std::ptrdiff_t(i));
            --end;
        }
        // Mapped positions add up the beat lengths from the first beat's place: place 10240 with
        // length 4096 puts the next beat at 14336, wherever it was tapped. A zero length counts as
        // a quarter.
        int64_t m = map.beats[first].place;
        for (size_t i = first; i < end; ++i) {
            BeatRecord& b = map.beats[i];
            b.mapped = SongPosition(std::clamp<int64_t>(m, 0, kPositionCeiling));
            b.sort = b.place;
            b.time = int32_t(SmpteOfPosition(s, b.place));
            b.override_time = 0;
            if (i > first) {
                // The tempo belongs to the beat that opens the span, so the last beat ends up with
                // none.
                BeatRecord& p = map.beats[i - 1];
                p.tempo = TempoFromSpan(s, int64_t(beat_time(b)) - beat_time(p),
                                        (int64_t(b.mapped) - p.mapped) >> 8);
            }
            m += b.length ? b.length : kQuarter;
        }
        map.beats[end - 1].tempo = 0;
    }
    map.first = first;
    map.end = end;
    // Read before the tempo list is rewritten, since the result depends on that list.
    const int32_t bar1_time = int32_t(SmpteOfPosition(s, kBar1));
    const int64_t display = int32_t(song::HeaderU32(s, kSongStartOffset));
    Mover mover{map, {}};
    const int32_t root = midifunctions::RootFolderOffset();
    mover.move(root, kBar1 - display, kBar1 - display, 0);
    rewrite_tempo_list(map, first, end, bar1_time);
    // The feed is rebuilt from the moved events and the new tempo list.
    SetSongByte(s, songhdr::kEngineState, 0);
    ResetTempoEventCache();
    // The events now stand at the mapped places, so the beats' places move there too: the next
    // apply measures from where the beats sound now and leaves what is mapped already in place.
    for (BeatRecord& b : map.beats)
        b.sort = b.place = b.mapped;
    for (BeatObjectRecord& o : map.objects)
        o.words[5] = o.words[6];
}

// Maps a position in a straight line between the two beats around it: with beats 10240 to 10240
// and 14336 to 18432 the ratio is 2, so 11264 becomes 12288. Positions before the first beat stay
// put. The optional cursor saves searching when positions rise from call to call.
SongPosition BeatMapPosition(const BeatMap& map, SongPosition p, size_t* cursor) {
    const std::vector<BeatRecord>& beats = map.beats;
    if (beats.empty() || p < beats.front().sort) return p;
    size_t i = cursor ? *cursor : 0;
    if (i >= beats.size() || beats[i].sort > p) i = 0;
    while (i + 1 < beats.size() && beats[i + 1].sort <= p)
        ++i;
    if (cursor) *cursor = i;
    const BeatRecord& b = beats[i];
    double r;
    if (beats.size() == 1) {
        r = double(p) + (double(b.mapped) - b.sort);
    } else {
        // Past the last beat the ratio of the last span carries on.
        const BeatRecord& x = i + 1 < beats.size() ? b : beats[beats.size() - 2];
        const BeatRecord& y = i + 1 < beats.size() ? beats[i + 1] : b;
        const double ratio =
            y.sort != x.sort ? (double(y.mapped) - x.mapped) / (double(y.sort) - x.sort) : 1.0;
        r = double(b.mapped) + (double(p) - b.sort) * ratio;
    }
    // Results are whole multiples of 256, rounded up from a remainder of 69: 836 becomes 768, but
    // 837 becomes 1024.
    int64_t v = int64_t(r);
    const int fraction = int(v & 0xFF);
    v &= ~int64_t(0xFF);
    if (fraction >= kRoundUpFraction) v += 256;
    return SongPosition(std::clamp<int64_t>(v, 0, kPositionCeiling) & ~int64_t(0xFF));
}

int TapBeatFromEvent(const uint8_t* record) {
    BeatMap* map = BeatMapInstance();
    song::SongArena* s = song::CurrentSong();
    if (!map || !s || !record || record[0] != 0) return -1;
    BeatRecord b;
    b.kind = 2;
    b.place = SongPosition(platform::le32(record + 1) & ~0xFFu);
    // The record holds the length negated: -1000 gives 1000, cut to 768 by the mask.
    b.length = int32_t(uint32_t(-int32_t(platform::le32(record + 5))) & ~0xFFu);
    b.sort = SongPosition(song::HeaderU32(s, song::hdr::kSongPosition) & ~0xFFu);
    const int refused = BeatMapAddBeat(*map, b);
    if (refused) app::ShowAlert(1, kAlertBeatRefused);
    return refused;
}

} // namespace mizar::midi
