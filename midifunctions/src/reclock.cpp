/*
 * Moves song events by a piecewise linear map from source to destination positions, built either
 * from four positions in the settings or from notes tapped in a guide sequence. ReclockSong builds
 * the map, replaces tempo events unless told not to, and then walks the folder, following each
 * launch into the sequence it plays. Tempo writing takes its times from the song before it deletes
 * the old tempo events, so that order must stay. ScaleFolderTiming works without a map: it scales
 * launched sequences by one ratio. The settings themselves are kept in the song's own header
 * bytes.
 */
#include "midifunctions/reclock.h"

#include <algorithm>
#include <set>

#include "midifunctions/event_extensions.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"

namespace mizar::midifunctions {
namespace {

constexpr int kMessageEventsChanged = 564;
constexpr int32_t kBarTicks = 3840 * kReclockTick;
constexpr int32_t kEarlyLimit = 0x1D4C0000; // below: an unmappable position goes to the song's start
constexpr int32_t kLatest = song::ev::kMaxPosition;
constexpr int32_t kEarliest = song::ev::kMinPosition;

song::SongArena* S() {
    return song::CurrentSong();
}

int32_t song_start() {
    return int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
}

// The mask rounds down, for negative values too, and works because kReclockTick is a power of two.
// It also clears the low byte of an event word, where callers put the status back.
int32_t whole_ticks(int64_t p) {
    return int32_t(p & ~int64_t(kReclockTick - 1));
}

// In MIDI a note-on with velocity 0 is a note-off, so it is neither a beat nor a note with a
// length.
bool is_note_on(song::Addr e) {
    return (song::UnitStatus(e) & 0xF0) == 0x90 && song::UnitData2(e) > 0;
}

// The number is stored at byte 12, so an event with fewer than three units cannot hold one. The -1
// fails the greater-than-zero tests that callers make.
int32_t launched_sequence(song::Addr e) {
    return song::EventUnitCount(e) >= 3 ? song::ReadI16(S(), e + 12) : -1;
}

// List numbers go up in fours, one group for each alternative. The stored byte is capped at the
// last alternative, so a byte out of range still picks an existing group.
uint32_t tempo_list_number() {
    return 4u * std::min<uint32_t>(S()->data()[song::kActiveAlternative], song::kTempoAlternatives - 1);
}

// The visited set belongs to the whole walk: a sequence launched several times is moved once, by
// the first launch that reaches it, and sequences that launch each other cannot recurse for ever.
struct Walker {
    const ReclockMap& map;
    std::set<int32_t> visited;
    int moved = 0;

    // Maps the events of sequence `n`, whose positions lie `offset` before their song positions;
    // `shift` is how far its launch moved. Launches are followed into their sequences.
    void walk(int32_t n, int64_t offset, int64_t shift) {
        if (!visited.insert(n).second) return;
        song::SongArena* s = S();
        struct Child {
            int32_t n;
            int64_t offset, shift;
        };
        // Launches are collected here and followed after the block ends, so the change lock is not
        // held while other sequences are walked or notices are posted.
        std::vector<Child> children;
        {
            song::SongChange lock;
            for (song::Addr e = song::FirstEventOfSequence(n); e && s->contains(e + song::ev::kUnit);
                 e = song::NextEvent(e)) {
                const uint32_t w = song::ReadU32(s, e);
                if (w >= song::ev::kEndThreshold) break;
                // A continuation unit carries data of the event before it, so its first word is no
                // position and must not be rewritten.
                if (w & song::ev::kContinuation) continue;
                const int32_t p = song::WordPosition(w);
                const int64_t at = p + offset;
                const bool launch = (w & 0xFF) == song::ev::kStatusLaunch;
                int64_t moved_by = 0;
                // Song positions are computed in 64 bits and clamped before narrowing; a plain
                // cast could wrap a far position round into the range.
                if (map.InRange(int32_t(std::clamp<int64_t>(at, INT32_MIN, INT32_MAX)))) {
                    const int32_t mapped = map.Map(int32_t(std::clamp<int64_t>(at, 0, kLatest)));
                    // The map answers in song positions. Taking off the offset, and the distance
                    // the launch itself moved, turns the answer back into a position inside this
                    // sequence.
                    const int64_t q = std::clamp<int64_t>(mapped - offset - shift, 0, kLatest);
                    if (launch || (song::HasEventLength(e) && is_note_on(e))) {
                        // The end is mapped by itself and the length is the difference, so a note
                        // that crosses from one interval to the next is stretched by each for its
                        // own part. The result is kept to at least one tick.
                        const int32_t end =
                            map.Map(int32_t(std::clamp<int64_t>(at + song::GetEventLength(e), 0, kLatest)));
                        song::SetEventLength(
                            e, std::max<int32_t>(kReclockTick, whole_ticks(int64_t(end) - mapped)));
                    }
                    // Position and status share this word; the low byte goes back unchanged.
                    song::WriteU32(s, e, uint32_t(whole_ticks(q)) | (w & 0xFFu));
                    moved_by = (mapped - at);
                    ++moved;
                }
                if (launch) {
                    const int32_t child = launched_sequence(e);
                    if (child > 0) children.push_back({child, offset + p - song_start(), shift + moved_by});
                }
            }
        }
        // The children's notices go out before this sequence's own, which follows the loop.
        for (const Child& c : children)
            walk(c.n, c.offset, c.shift);
        if (auto post = song::Services().post_message) post(kMessageEventsChanged, n, 0);
    }
};

// Tells stored settings from header bytes that were never filled in; without it Load answers with
// the defaults.
constexpr uint8_t kStoredMark = 0xA5;
constexpr uint8_t kKnownOptions =
    kReclockUseGuide | kReclockNoTempoChanges | kReclockWithinSource | kReclockSelectedOnly;

} // namespace

// The layout is five little-endian 32-bit values at bytes 0 to 16, then the step index at 20, the
// options at 21 and the mark at 22. StoreReclockSettings writes the same layout, so both must
// change together. A step index of 15 or more becomes the default, and unknown option bits are
// dropped.
ReclockSettings LoadReclockSettings(const song::SongArena* song) {
    ReclockSettings s;
    if (!song || song->block_size() < kReclockHeader + kReclockHeaderSize) return s;
    const uint8_t* h = song->data() + kReclockHeader;
    if (h[22] != kStoredMark) return s;
    s.left_source = platform::le32s(h), s.right_source = platform::le32s(h + 4);
    s.left_destination = platform::le32s(h + 8), s.right_destination = platform::le32s(h + 12);
    s.destination_tempo = platform::le32s(h + 16);
    s.step_index = h[20] < 15 ? h[20] : ReclockSettings{}.step_index;
    s.options = h[21] & kKnownOptions;
    return s;
}

// Does nothing when there is no song or its block ends before the settings area. Values are
// limited in the same way as on loading, so a bad step index never reaches the song.
void StoreReclockSettings(song::SongArena* song, const ReclockSettings& s) {
    if (!song || song->block_size() < kReclockHeader + kReclockHeaderSize) return;
    uint8_t* h = song->data() + kReclockHeader;
    platform::put_le32(h, uint32_t(s.left_source)), platform::put_le32(h + 4, uint32_t(s.right_source));
    platform::put_le32(h + 8, uint32_t(s.left_destination));
    platform::put_le32(h + 12, uint32_t(s.right_destination));
    platform::put_le32(h + 16, uint32_t(s.destination_tempo));
    h[20] = s.step_index < 15 ? s.step_index : ReclockSettings{}.step_index;
    h[21] = s.options & kKnownOptions;
    h[22] = kStoredMark;
}

// Collects the song positions of the guide's notes, `offset` being what turns a guide position
// into a song position. The first event is reported whatever its type and even when it is not
// selected; it stays 0 for an empty guide.
std::vector<int32_t> GuideTaps(int32_t guide, int32_t offset, int32_t step, bool selected_only,
                               int32_t* first_event) {
    std::vector<int32_t> taps;
    song::SongArena* s = S();
    if (first_event) *first_event = 0;
    bool first = true;
    for (song::Addr e = song::FirstEventOfSequence(guide); s && e && s->contains(e + song::ev::kUnit);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if (w & song::ev::kContinuation) continue;
        const int32_t at = song::WordPosition(w) + offset;
        if (first && first_event) *first_event = at;
        first = false;
        if (!is_note_on(e) || (selected_only && !song::UnitSelected(e))) continue;
        // Notes close to the last kept tap count as the same beat, as in a chord. With a step of
        // 800 the limit is 100: after a tap at 1000 a note at 1100 is dropped and one at 1101 is
        // kept. This also keeps the taps strictly ascending, which the search in IntervalFor
        // needs.
        if (!taps.empty() && int64_t(at) - taps.back() <= step / 8) continue;
        taps.push_back(at);
    }
    return taps;
}

// One interval carries the whole map. Positions outside it are extrapolated at the same ratio
// unless the range is limited to the source.
ReclockMap ReclockMap::FromSettings(const ReclockSettings& s) {
    ReclockMap m;
    ReclockInterval i{s.left_source, s.right_source, s.left_destination, s.right_destination, false};
    // The source length is a divisor in Map, so an empty source is marked invalid here.
    i.valid = i.source_end != i.source_start;
    m.intervals_.push_back(i);
    if (s.options & kReclockWithinSource) m.LimitRange(s.left_source, s.right_source);
    return m;
}

ReclockMap ReclockMap::FromGuide(const std::vector<int32_t>& taps, int32_t first_event,
                                 int32_t left_destination, int32_t step) {
    ReclockMap m;
    if (taps.empty()) {
        // No beats: bar 1 to bar 2 onto one bar from the left destination.
        m.intervals_.push_back({song::ev::kBar1, song::ev::kBar1 + kBarTicks, left_destination,
                                int64_t(left_destination) + kBarTicks, true});
    } else if (taps.size() == 1) {
        m.intervals_.push_back({first_event, int64_t(first_event) + kBarTicks, left_destination,
                                int64_t(left_destination) + kBarTicks, true});
    } else {
        // Each pair of neighbouring taps becomes one step. Taps 1000, 2000, 3100 with step 960 and
        // left destination 5000 give 1000-2000 onto 5000-5960 and 2000-3100 onto 5960-6920.
        for (size_t k = 0; k + 1 < taps.size(); ++k) {
            // When the guide has an event before its first tap, that event, not the tap, lands on
            // the left destination.
            const int64_t from = k == 0 ? std::min(first_event, taps[0]) : taps[k];
            const int64_t dest = int64_t(left_destination) + int64_t(step) * int64_t(k);
            ReclockInterval i{from, taps[k + 1], dest, dest + step, false};
            i.valid = i.source_end != i.source_start;
            m.intervals_.push_back(i);
        }
    }
    return m;
}

// Ends are exclusive: with ends at 2000 and 3100, position 2000 belongs to the second interval. A
// position before the first tap gets the first interval, so Map extrapolates at both sides.
ReclockInterval ReclockMap::IntervalFor(int64_t position) const {
    if (intervals_.empty()) return {};
    // The first interval whose end lies beyond the position (the taps come in order, so the ends
    // do); the last one past every tap.
    const auto i =
        std::partition_point(intervals_.begin(), intervals_.end(),
                             [position](const ReclockInterval& i) { return i.source_end <= position; });
    return i == intervals_.end() ? intervals_.back() : *i;
}

bool ReclockMap::HasInvalidInterval() const {
    return std::any_of(intervals_.begin(), intervals_.end(),
                       [](const ReclockInterval& i) { return !i.valid; });
}

int32_t ReclockMap::Map(int32_t position) const {
    const ReclockInterval i = IntervalFor(position);
    // An invalid interval leaves the position as it is and avoids a division by zero.
    if (!i.valid) return position;
    const int64_t source = i.source_end - i.source_start,
                  destination = i.destination_end - i.destination_start;
    // Multiplying before dividing, in 64 bits, keeps the precision. Position 1500 in 1000-2000
    // onto 5000-5960 gives 5000 + 500 * 960 / 1000 = 5480, before rounding to whole ticks.
    const int64_t mapped = i.destination_start + (int64_t(position) - i.source_start) * destination / source;
    // The source position decides which end an unmappable result goes to, not the sign of the
    // result.
    if (mapped >= kLatest || mapped < 0) return position < kEarlyLimit ? kEarliest : kLatest;
    return whole_ticks(mapped);
}

// Tempo grows with the length, so the passage keeps its playing time: twice the length needs twice
// the tempo. The lower limit of 1 keeps the result usable as the divisor in
// ReclockRightDestination.
int32_t ReclockDestinationTempo(int32_t song_tempo, int32_t source_length, int32_t destination_length) {
    if (source_length <= 0) return song_tempo;
    return int32_t(
        std::clamp<int64_t>(int64_t(song_tempo) * destination_length / source_length, 1, INT32_MAX));
}

// The inverse of ReclockDestinationTempo: half the song's tempo gives a destination twice as long
// as the source. A tempo of zero or less returns the left destination, an empty range that
// ReclockSong refuses when no guide is used.
int32_t ReclockRightDestination(int32_t left_destination, int32_t song_tempo, int32_t source_length,
                                int32_t destination_tempo) {
    if (destination_tempo <= 0) return left_destination;
    const int64_t length = int64_t(song_tempo) * source_length / destination_tempo;
    return whole_ticks(std::clamp<int64_t>(int64_t(left_destination) + length, 0, kLatest));
}

// Positions in the starting folder are taken as song positions, hence the zero offset and shift.
// The count covers each event inside the map's range, even one that lands where it was.
int ReclockFolderEvents(int32_t folder, const ReclockMap& map) {
    if (!S()) return 0;
    Walker w{map, {}, 0};
    w.walk(folder, 0, 0);
    return w.moved;
}

namespace {

// The tempo list's events inside [from, to] are deleted, and the new events written: each at its
// destination with the time its source start had, so the check derives their tempos from it.
void write_tempo_changes(const ReclockMap& map, int64_t from, int64_t to, int32_t base, bool guide) {
    song::SongArena* s = S();
    const uint32_t list = tempo_list_number();
    struct NewTempo {
        int32_t position;
        uint32_t time;
        int32_t tempo;
    };
    // The new events are worked out completely before anything is deleted, because
    // TimeFromPosition must still see the old tempo events.
    std::vector<NewTempo> writes;
    int32_t previous = -1;
    for (const ReclockInterval& i : map.intervals()) {
        if (!i.valid) break;
        const int64_t source = i.source_end - i.source_start,
                      destination = i.destination_end - i.destination_start;
        // The same proportion as in ReclockDestinationTempo: base 1200000 with 1000 mapped onto
        // 960 gives 1152000.
        const int32_t tempo = int32_t(
            std::clamp<int64_t>(int64_t(base) * destination / source, song::kTempoMinimum, INT32_MAX / 2));
        // A guide gives an event at each interval where the tempo changes; without one a single
        // event goes to bar 1.
        const int32_t at =
            guide ? whole_ticks(std::clamp<int64_t>(i.destination_start, 0, kLatest)) : song::ev::kBar1;
        if (guide && at >= int32_t(song::HeaderU32(s, song::hdr::kSongEnd))) break;
        // Equal neighbours need no second event, so a steady run of taps writes one tempo.
        if (tempo != previous)
            writes.push_back(
                {at, song::TimeFromPosition(int32_t(std::clamp<int64_t>(i.source_start, 0, kLatest)), s),
                 tempo});
        previous = tempo;
        if (!guide) break;
    }
    {
        song::SongChange lock;
        for (song::Addr e = song::EventsOfObject(song::kTableTempo, int32_t(list));
             e && s->contains(e + song::ev::kUnit); e = song::NextEvent(e)) {
            const uint32_t w = song::ReadU32(s, e);
            if (w >= song::ev::kEndThreshold) break;
            if (w & song::ev::kContinuation) continue;
            const int32_t p = song::WordPosition(w);
            // Both ends of the range are included, and events of other kinds in the list stay.
            // Marking leaves the list in place while it is walked; the compaction below removes
            // the marked events.
            if (song::IsTempoEvent(e) && p >= from && p <= to) song::MarkEventDeleted(e);
        }
    }
    song::CompactEventList(song::kTableTempo, int32_t(list), false);
    for (const NewTempo& t : writes) {
        uint8_t model[3 * song::ev::kUnit];
        InitTempoEventBytes(model, t.position, t.time, t.tempo, 2);
        song::InsertEventSorted(song::kTableTempo, int32_t(list), t.position, model, 3, 0);
    }
    // Runs after the last insertion, since a tempo derived from times depends on the neighbouring
    // events.
    song::CheckSyncReferenceList(song::EventsOfObject(song::kTableTempo, int32_t(list)), 0);
    // A list left with one event: the song's single tempo follows it.
    song::SyncSingleTempo(s);
}

} // namespace

// Returns -1 with nothing changed when there is no song, no usable guide or an illegal range. A
// result of 0 can still come with an alert: taps that leave an invalid interval are reported, but
// the reclock goes on.
int ReclockSong(const ReclockSettings& settings, int32_t folder, std::string* alert) {
    song::SongArena* s = S();
    if (!s) return -1;
    const bool guide = settings.options & kReclockUseGuide;
    ReclockMap map;
    if (guide) {
        const song::Addr launch = song::FindFirstSelectedLaunch(song::FirstEventOfSequence(folder));
        const int32_t n = launch ? launched_sequence(launch) : -1;
        if (n <= 0 || song::IsSequenceFolder(n)) {
            if (alert) *alert = kReclockAlertNoGuide;
            return -1;
        }
        int32_t first = 0;
        // Guide events count from the song start inside their sequence, so this offset places them
        // where the launch plays them.
        const int32_t offset = song::WordPosition(song::UnitWord(launch)) - song_start();
        const std::vector<int32_t> taps =
            GuideTaps(n, offset, settings.step(), settings.options & kReclockSelectedOnly, &first);
        map = ReclockMap::FromGuide(taps, first, settings.left_destination, settings.step());
        // FromGuide makes at least one interval even without taps, so the last one exists.
        if (settings.options & kReclockWithinSource)
            map.LimitRange(settings.left_source, map.intervals().back().source_end);
        if (map.HasInvalidInterval() && alert) *alert = kReclockAlertTaps;
    } else {
        // Checked for the settings alone; a guide map takes its source from the taps and its
        // length from the step.
        if (settings.right_source <= settings.left_source ||
            settings.right_destination <= settings.left_destination) {
            if (alert) *alert = kReclockAlertIllegal;
            return -1;
        }
        map = ReclockMap::FromSettings(settings);
    }
    if (!(settings.options & kReclockNoTempoChanges)) {
        const int32_t base = int32_t(song::HeaderU32(s, song::hdr::kTempo));
        const bool limited = settings.options & kReclockWithinSource;
        // Without the limit the whole tempo list is replaced; with it, tempo events outside the
        // intervals survive.
        const int64_t from = limited ? map.intervals().front().source_start : INT64_MIN;
        const int64_t to = limited ? map.intervals().back().source_end : INT64_MAX;
        write_tempo_changes(map, from, to, base > 0 ? base : song::kDefaultTempo, guide);
    }
    ReclockFolderEvents(folder, map);
    return 0;
}

// Scales the contents of the sequences launched from this folder; the launches stay where they are
// and folders are not entered. Returns the number of different sequences scaled, or 0 for lengths
// below 1 or equal lengths.
int ScaleFolderTiming(int32_t folder, int32_t old_length, int32_t new_length) {
    song::SongArena* s = S();
    if (!s || old_length < 1 || new_length < 1 || old_length == new_length) return 0;
    std::set<int32_t> done;
    for (song::Addr e = song::FirstEventOfSequence(folder); e && s->contains(e + 14);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if ((w & 0xFF) != song::ev::kStatusLaunch || song::IsFolderLaunch(e)) continue;
        const int32_t n = launched_sequence(e);
        // A second scaling would apply the ratio twice, so a sequence with several launches is
        // handled at the first.
        if (n <= 0 || !done.insert(n).second) continue;
        {
            song::SongChange lock;
            for (song::Addr u = song::FirstEventOfSequence(n); u && s->contains(u + song::ev::kUnit);
                 u = song::NextEvent(u)) {
                const uint32_t uw = song::ReadU32(s, u);
                if (uw >= song::ev::kEndThreshold) break;
                if (uw & song::ev::kContinuation) continue;
                const int64_t p = song::WordPosition(uw);
                // Bar 1 is the fixed point. From length 4 to 3, an event 3840 ticks after bar 1
                // moves to 2880 ticks after it.
                const int64_t q = std::clamp<int64_t>(
                    song::ev::kBar1 + (p - song::ev::kBar1) * new_length / old_length, 0, kLatest);
                song::WriteU32(s, u, uint32_t(whole_ticks(q)) | (uw & 0xFFu));
                if (song::HasEventLength(u) && is_note_on(u)) {
                    const int64_t l = int64_t(song::GetEventLength(u)) * new_length / old_length;
                    // One tick is the least length, so strong shrinking does not leave a note with
                    // none.
                    song::SetEventLength(u,
                                         int32_t(std::clamp<int64_t>(whole_ticks(l), kReclockTick, kLatest)));
                }
            }
        }
        if (auto post = song::Services().post_message) post(kMessageEventsChanged, n, 0);
    }
    return int(done.size());
}

} // namespace mizar::midifunctions
