/*
 * Counts, replaces, splits, trims and places the region events of a song's folders and keeps the
 * two halves of a split pair together. An event names a region by file id and region number, and
 * the region's anchor is the frame that sounds at the event's position, so an edit often has to
 * change a region's span and an event's position together. Addresses go stale when the song's
 * bytes move, so edits that can move them keep an EventKey or a copy and look the event up again
 * in a freshly fetched list. Frames and ticks are converted through the tempo map, so each
 * conversion needs the song position it is made at.
 */
#include "audio/files/region_events.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_lifecycle.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio::files {

namespace {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;
using song::Addr;

constexpr int32_t kRegionTarget = -96; // CreateLaunch's target of a region launch
// The range AudioEventPlaceAt clamps to. Both ends are multiples of 0x100, so a clamped position
// loses nothing when set_position drops the low byte.
constexpr int32_t kPlaceLow = 0xF0000, kPlaceHigh = 0x7EF10000;
constexpr uint32_t kRegionReserved = arg::kReserved102;
constexpr int32_t kUnmarked = -1; // AudioRegionsMarkAll: not part of this edit

song::SongArena* S() {
    return song::CurrentSong();
}
// The pointer holds only until the song's bytes move. Anything needed after a region is duplicated
// or an event is created must be copied out or fetched again.
uint8_t* P(Addr a) {
    return S()->ptr(a);
}
int16_t i16(const uint8_t* p) {
    return int16_t(le16(p));
}
int32_t position_of(Addr e) {
    return song::WordPosition(le32(P(e)));
}
// Positions are stored in steps of 256: the low byte of the word is not part of the position and
// is kept, and the top bit is cleared. With an old low byte of 0x07, position 0x12345 is stored as
// 0x00012307.
void set_position(Addr e, int32_t position) {
    put_le32(P(e), (uint32_t(position) & 0x7fffff00u) | (le32(P(e)) & 0xFFu));
}
// Event word positions stand the song start for bar 1; the tempo map counts from bar 1.
int32_t tempo_position(int32_t position) {
    return position - int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) + song::ev::kBar1;
}
// A negative length is measured forward from the earlier point and then negated, so the tempo of
// the stretch really crossed is used and SongSamplesOfLength never gets a negative length.
int32_t frames_of_ticks(int32_t position, int32_t ticks) {
    return ticks >= 0 ? SongSamplesOfLength(tempo_position(position), ticks)
                      : -SongSamplesOfLength(tempo_position(position + ticks), -ticks);
}
int32_t ticks_of_frames(int32_t position, int32_t frames) {
    return SongTicksForSamples(tempo_position(position), frames);
}

// The bounds are tested before the status is read, and for the whole event, so callers may read
// any field up to rev::kSize once this returns true.
bool is_region_event(Addr e) {
    return S()->contains(e) && e + rev::kSize <= S()->end() &&
           song::UnitStatus(e) == song::ev::kStatusRegionLaunch;
}

int32_t partner_id_of(int32_t id) {
    const uint8_t* f = AudioFileById(id);
    if (!f) return -1;
    // The field holds the partner's id plus 4: a value of 7 means file 3, and 0 gives -4, which is
    // no partner. A file naming itself or an id without an entry counts as unpaired too.
    const int32_t p = int32_t(le32(f + afe::kPartner)) - 4;
    return p >= 0 && p != id && AudioFileById(p) ? p : -1;
}

// What finds an event again after the song's bytes moved.
struct EventKey {
    // The whole first word, so the position and the low byte both have to match. Two events equal
    // in all four fields can't be told apart, and find returns the earlier one.
    uint32_t word = 0;
    int16_t file = 0, region = 0, track = 0;
};
EventKey key_of(Addr e) {
    const uint8_t* p = P(e);
    return {le32(p), i16(p + rev::kFileId), i16(p + rev::kRegion), i16(p + rev::kTrack)};
}
Addr find(Addr list, const EventKey& k) {
    for (Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!is_region_event(e)) continue;
        if (key_of(e).word == k.word && key_of(e).file == k.file && key_of(e).region == k.region &&
            key_of(e).track == k.track)
            return e;
    }
    return 0;
}

// Fetched anew for each use, because the list's address changes when the song's bytes move.
Addr list_of(int32_t folder) {
    return song::EventsOfObject(song::kTableSequences, folder);
}

RegionSpan span_of(const uint8_t* r) {
    return {int32_t(le32(r + arg::kStart)), int32_t(le32(r + arg::kLength)), int32_t(le32(r + arg::kAnchor))};
}

// A new event on the track of `model` with its fields but the region (and, for the second part of
// a cut, the fade-in).
bool make_event(int32_t folder, const std::array<uint8_t, rev::kSize>& model, int32_t position,
                int32_t region, bool drop_fade_in) {
    // Events store the track negated, while CreateLaunch takes it positive.
    const int track = -i16(model.data() + rev::kTrack);
    const Addr b = song::CreateLaunch(folder, position, kRegionTarget, track, false);
    if (!b || !S()->contains(b + rev::kSize - 1)) return false;
    uint8_t* p = P(b);
    // The block copy comes before the file and region are written, so the model's old region
    // number can't replace the new one.
    std::memcpy(p + rev::kChannel, model.data() + rev::kChannel, rev::kSize - rev::kChannel);
    put_le16(p + rev::kFileId, le16(model.data() + rev::kFileId));
    put_le16(p + rev::kRegion, uint16_t(region));
    if (drop_fade_in) put_le16(p + rev::kFadeInLength, 0); // B begins at the cut
    // Just bit 0 of this byte comes from the model; the other bits stay as CreateLaunch set them.
    p[4] = uint8_t((p[4] & ~1u) | (model[4] & 1u));
    return true;
}

// The events of one file region with their folders, gathered by the folder walk.
struct RegionEventsOf {
    int32_t id = -1, region = -1;
    std::vector<std::pair<int32_t, EventKey>> found;
};
// Shared with the folder walk, whose callback gets only the event and its folder. Set the id and
// region before a walk and take the result before the next one starts.
RegionEventsOf& Gathered() {
    static RegionEventsOf g;
    return g;
}
void gather_region_event(Addr e, int32_t folder) {
    RegionEventsOf& g = Gathered();
    if (!is_region_event(e)) return;
    const EventKey k = key_of(e);
    if (k.file == g.id && k.region == g.region) g.found.push_back({folder, k});
}

} // namespace

int32_t AudioRegionEventCount(int32_t id, int32_t region) {
    if (!S()) return 0;
    RegionEventsOf& g = Gathered();
    g = RegionEventsOf{id, region, {}};
    song::FolderWalkEvents(int32_t(song::HeaderU32(S(), song::hdr::kRootFolder)),
                           song::ev::kStatusRegionLaunch, gather_region_event, 1);
    const int32_t n = int32_t(g.found.size());
    g = RegionEventsOf{};
    return n;
}

// Each event of the old region is deleted and up to `count` events are made for the regions from
// `first` on, placed so that their audio sounds where it did. With an old start of 1000 and anchor
// 0, a new region starting at 5000 with anchor 0 lands 4000 frames after the old event. The result
// is the number of events made, not of those replaced.
int32_t AudioRegionEventsReplace(int32_t id, int32_t region, int32_t first, int32_t count) {
    if (!S() || count <= 0) return 0;
    const uint8_t* old = AudioRegionById(id, region);
    if (!old) return 0;
    const int64_t anchor_at = int64_t(span_of(old).start) + span_of(old).anchor;
    RegionEventsOf& g = Gathered();
    g = RegionEventsOf{id, region, {}};
    song::FolderWalkEvents(int32_t(song::HeaderU32(S(), song::hdr::kRootFolder)),
                           song::ev::kStatusRegionLaunch, gather_region_event, 1);
    // Collected in full before anything is edited, since deleting and creating events would
    // disturb a walk still under way.
    const std::vector<std::pair<int32_t, EventKey>> events = std::move(g.found);
    g = RegionEventsOf{};
    int32_t made = 0;
    std::vector<int32_t> folders;
    song::SongChange lock;
    for (const auto& [folder, key] : events) {
        const Addr e = find(list_of(folder), key);
        if (!e) continue;
        // The copy has to be taken before the delete, as the new events inherit their fields from
        // it.
        std::array<uint8_t, rev::kSize> model{};
        std::memcpy(model.data(), P(e), rev::kSize);
        const int32_t at = position_of(e);
        song::DeleteEventAndObject(e, folder);
        for (int32_t j = 0; j < count; ++j) {
            const uint8_t* r = AudioRegionById(id, first + j);
            if (!r) break;
            const int64_t offset = int64_t(span_of(r).start) + span_of(r).anchor - anchor_at;
            const int32_t ticks = ticks_of_frames(at, int32_t(offset));
            const int64_t position = int64_t(at) + ticks;
            // A piece that would fall outside the song is left out, and the remaining pieces are
            // still placed.
            if (position < 0 || position >= rev::kLimit) continue;
            made += make_event(folder, model, int32_t(position), first + j, false);
        }
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (int32_t folder : folders)
        song::ValidateSequence(folder);
    if (made) AudioPoolRegionsEdited();
    return made;
}

// `event` may point into the list or be a copy held elsewhere. The very same address wins at once;
// otherwise the first event with equal word, region, file and track is returned, or 0.
Addr AudioEventFindSame(Addr list, const uint8_t* event) {
    if (!S() || !event) return 0;
    Addr first = 0;
    for (Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!is_region_event(e)) continue;
        const uint8_t* p = P(e);
        if (p == event) return e;
        if (!first && le32(p) == le32(event) && le16(p + rev::kRegion) == le16(event + rev::kRegion) &&
            le16(p + rev::kFileId) == le16(event + rev::kFileId) &&
            le16(p + rev::kTrack) == le16(event + rev::kTrack))
            first = e;
    }
    return first;
}

Addr AudioEventPartner(Addr list, Addr event, bool selected_only) {
    if (!S() || !is_region_event(event)) return 0;
    const EventKey k = key_of(event);
    const int32_t partner = partner_id_of(k.file);
    if (partner < 0) return 0;
    for (Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (e == event || !is_region_event(e)) continue;
        const EventKey o = key_of(e);
        // Halves share the word and the region number, and their tracks differ by at most one. An
        // edit that changes the position or region of one half only therefore breaks the pair.
        if (o.word != k.word || o.file != partner || o.region != k.region || std::abs(o.track - k.track) > 1)
            continue;
        if (selected_only && !song::UnitSelected(e)) continue;
        return e;
    }
    return 0;
}

// The event itself becomes part A and a new event is made for part B, each on its own copy of the
// region. The old region keeps its span, so other events that use it play on unchanged. Returns 1
// after a cut and 0 when nothing was cut.
int32_t AudioEventSplitAt(Addr event, int32_t folder, int32_t cut) {
    if (!S() || !is_region_event(event)) return 0;
    const uint8_t* region = AudioRegionOfEvent(P(event));
    if (!region) return 0;
    const RegionSpan old = span_of(region);
    const int32_t at = position_of(event);
    const int32_t region_start = at + ticks_of_frames(at, -int32_t(old.anchor));
    const int32_t region_end = region_start + ticks_of_frames(region_start, int32_t(old.length));
    // Rounded down to the 256 grid that positions are stored in, then compared, so a cut that
    // rounds onto either end of the region is refused.
    cut &= ~0xFF;
    if (cut <= region_start || cut >= region_end) return 0;
    Addr list = list_of(folder);
    const Addr partner = AudioEventPartner(list, event, false);
    // A pair is cut once, from its later event.
    if (partner && partner > event) return 0;

    const int32_t d = cut - at;
    RegionSpan a, b;
    int32_t a_position = at, b_position = cut;
    // The cut lies at or after the event, so A keeps position and anchor and B is anchored at its
    // first frame. Start 1000, length 8000, anchor 2000 and a cut 3000 frames later give A {1000,
    // 5000, 2000} and B {6000, 3000, 0}.
    if (d >= 0) {
        const int32_t n = frames_of_ticks(at, d);
        a = {old.start, old.anchor + n, old.anchor};
        b = {old.start + old.anchor + n, old.length - (old.anchor + n), 0};
    } else {
        // The cut lies before the event, so B keeps the old position and A moves to the cut,
        // anchored at its own end. The same region cut 500 frames before the event gives A {1000,
        // 1500, 1500} and B {2500, 6500, 500}; B's anchor is still frame 3000 of the file.
        const int32_t f = frames_of_ticks(at, d) * -1;
        a = {old.start, old.anchor - f, old.anchor - f};
        b = {old.start + old.anchor - f, old.length - (old.anchor - f), f};
        a_position = cut;
        b_position = at;
    }
    // Rounding between ticks and frames can leave a part empty even when the cut looked inside.
    // This is tested before the song is touched.
    if (a.length <= 0 || b.length <= 0) return 0;

    // Keys and full copies are taken now, because duplicating the region can move the events, and
    // to_a then overwrites the fields that B is modelled on.
    const EventKey key = key_of(event);
    const EventKey partner_key = partner ? key_of(partner) : EventKey{};
    std::array<uint8_t, rev::kSize> model{}, partner_model{};
    std::memcpy(model.data(), P(event), rev::kSize);
    if (partner) std::memcpy(partner_model.data(), P(partner), rev::kSize);

    song::SongChange lock;
    const int32_t ia = AudioRegionDuplicate(key.file, key.region, true);
    const int32_t ib = ia >= 0 ? AudioRegionDuplicate(key.file, key.region, true) : -1;
    if (ib < 0) return 0;
    AudioRegionSetSpan(key.file, int32_t(ia), a);
    AudioRegionSetSpan(key.file, int32_t(ib), b);
    // Both halves' files get the same treatment; a missing partner, or one without the new region
    // number, is skipped.
    for (int32_t file : {int32_t(key.file), partner_id_of(key.file)}) {
        uint8_t* f = file >= 0 ? AudioFileById(file) : nullptr;
        if (!f || ib >= AudioEntryRegionCount(f)) continue;
        // The old region's reserved pair goes with part A.
        uint8_t* from = RegionAt(f, key.region);
        std::memcpy(RegionAt(f, ia) + kRegionReserved, from + kRegionReserved, 2);
        std::memset(from + kRegionReserved, 0, 2);
        std::memset(RegionAt(f, ib) + kRegionReserved, 0, 2);
    }

    // The fade-out belongs to the end, which is B's now.
    const bool fade_out =
        model[rev::kMark] == rev::kFadeMark && le16(model.data() + rev::kFadeOutLength) != 0;
    // Clears the fade-out in the song's event only. The models were copied earlier and still carry
    // it, which is how it reaches B.
    auto to_a = [&](const EventKey& k) {
        const Addr e = find(list_of(folder), k);
        if (!e) return;
        uint8_t* p = P(e);
        put_le16(p + rev::kRegion, uint16_t(ia));
        set_position(e, a_position);
        if (fade_out) {
            p[rev::kFadeOutFlags] = 0;
            p[rev::kFadeOutCurve] = 0;
            put_le16(p + rev::kFadeOutLength, 0);
        }
    };
    to_a(key);
    if (partner) to_a(partner_key);
    if (!fade_out)
        for (auto* m : {&model, &partner_model}) {
            (*m)[rev::kFadeOutFlags] = 0;
            (*m)[rev::kFadeOutCurve] = 0;
            put_le16(m->data() + rev::kFadeOutLength, 0);
        }
    make_event(folder, model, b_position, ib, true);
    if (partner) make_event(folder, partner_model, b_position, ib, true);
    song::ValidateSequence(folder);
    AudioPoolRegionsEdited();
    return 1;
}

// When both halves of a pair are selected, the call for the earlier one returns 0 and the call for
// the later one cuts both, so a pair counts once in the result.
int32_t AudioEventsSplitSelected(int32_t folder, int32_t cut) {
    if (!S()) return 0;
    // The events to cut, by their fields: each cut moves the list.
    std::vector<EventKey> chosen;
    const Addr list = list_of(folder);
    for (Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (is_region_event(e) && song::UnitSelected(e)) chosen.push_back(key_of(e));
    int32_t done = 0;
    for (const EventKey& k : chosen)
        if (const Addr e = find(list_of(folder), k)) done += AudioEventSplitAt(e, folder, cut);
    return done;
}

// Called for the events of one edit in turn. The first event of a region trims it and leaves the
// result in the region's kTempoCache; later events of the same region read it there and only move
// themselves. The return is 1 just for the call that trimmed the region.
int32_t AudioEventTrimStart(Addr event, int32_t ticks) {
    ticks &= ~0xFF;
    if (!S() || !is_region_event(event) || ticks == 0) return 0;
    uint8_t* region = AudioRegionOfEvent(P(event));
    if (!region || region[arg::kLock]) return 0;
    const int32_t id = i16(P(event) + rev::kFileId), index = i16(P(event) + rev::kRegion);
    const int32_t at = position_of(event);
    int32_t changed = 0;
    // Three cases besides a stored shift in ticks: -1 leaves the region out of the edit, 0 means
    // it is not trimmed yet, and kTrimKeepsPlace means it is trimmed and its events stay. The
    // marks must be set before the first call.
    int32_t work = int32_t(le32(region + arg::kTempoCache));
    if (work == kUnmarked) return 0;
    if (work == 0) {
        const RegionSpan old = span_of(region);
        const int32_t region_start = at + ticks_of_frames(at, -int32_t(old.anchor));
        int32_t n = frames_of_ticks(region_start, ticks);
        int32_t new_start_position = region_start + ticks;
        // With a start of 300 and n of -500 the trim is cut to -300 and the new start's position
        // is worked out again from those frames.
        if (old.start + n < 0) {
            // Not before the file's first frame.
            n = -int32_t(old.start);
            new_start_position = region_start + ticks_of_frames(region_start, n);
        }
        const int64_t length = old.length - n;
        if (length <= 0 || n == 0) return 0;
        RegionSpan now{old.start + n, length, 0};
        const int64_t anchor_frame = old.start + old.anchor;
        // An anchor still inside the region stays on its frame, so the event needn't move. From
        // start 1000 and anchor 2000, trimming 500 frames gives start 1500 and anchor 1500, both
        // meaning frame 3000; trimming 2500 passes that frame and takes the other branch.
        if (old.anchor > 0 && anchor_frame >= now.start && anchor_frame < now.start + now.length) {
            now.anchor = anchor_frame - now.start;
            work = rev::kTrimKeepsPlace;
        } else {
            // The anchor point is the new start: the event follows it.
            work = new_start_position - at;
            // A shift of 0 would read as "not trimmed yet" to the region's next event, which would
            // trim it a second time.
            if (work == 0) work = rev::kTrimKeepsPlace;
        }
        // Tested before the span is written, so a refused trim leaves region and event as they
        // were.
        if (work != rev::kTrimKeepsPlace && (at + int64_t(work) < 0 || at + int64_t(work) >= rev::kLimit))
            return 0;
        AudioRegionSetSpan(id, index, now);
        // The shift is stored in the partner's region as well, so the other half's event follows
        // without trimming again.
        for (uint8_t* f : {AudioFileById(id), AudioFileById(partner_id_of(id))})
            if (f && index < AudioEntryRegionCount(f))
                put_le32(RegionAt(f, index) + arg::kTempoCache, uint32_t(work));
        AudioPoolRegionsEdited();
        changed = 1;
    }
    if (work != rev::kTrimKeepsPlace) {
        const int64_t to = int64_t(at) + work;
        if (to >= 0 && to < rev::kLimit) set_position(event, int32_t(to));
    }
    return changed;
}

// Puts the event on the first 256-tick step at or after the wanted frame and lets the anchor take
// up the difference, so the region's start sounds on the exact frame. If the steps around frame
// 10000 lie at 9990 and 10012, the event goes to 10012 with anchor 12. `frames` counts from the
// song start, and negative values become 0.
int32_t AudioEventPlaceAt(Addr event, int32_t frames) {
    if (!S() || !is_region_event(event)) return 0;
    const int32_t start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    const int32_t room = kPlaceHigh - start;
    frames = std::max(frames, 0);
    // Past the last place (where the ticks would overflow too) the event goes to the last place.
    const bool beyond = room <= 0 || frames_of_ticks(start, room & ~0xFF) < frames;
    int32_t t = beyond ? 0 : std::max(0, ticks_of_frames(start, frames) & ~0xFF);
    int32_t anchor = 0;
    if (!beyond) {
        // The converted ticks were rounded down, so the step may still lie before the frame. The
        // anchor can't be negative, hence the walk up to the next step that reaches it.
        while (t < room && frames_of_ticks(start, t) < frames)
            t += 0x100;
        anchor = std::max(0, frames_of_ticks(start, t) - frames);
    }
    const int32_t id = i16(P(event) + rev::kFileId), index = i16(P(event) + rev::kRegion);
    if (uint8_t* region = AudioRegionById(id, index); region && !beyond) {
        RegionSpan s = span_of(region);
        s.anchor = anchor;
        AudioRegionSetSpan(id, index, s);
    }
    // One past the highest place can never equal the clamped value, so an event beyond the range
    // reports -1, as does one raised to kPlaceLow.
    const int64_t wanted = beyond ? int64_t(kPlaceHigh) + 1 : (int64_t(start) + t) & ~int64_t(0xFF);
    const int64_t placed = std::clamp<int64_t>(wanted, kPlaceLow, kPlaceHigh);
    set_position(event, int32_t(placed));
    return placed == wanted ? 1 : -1;
}

int32_t AudioEventPairSelection(int32_t folder, Addr clicked) {
    // Stops a call made while the selection is being changed from starting a second pass; such a
    // call returns 0.
    static bool running = false;
    if (!S() || running) return 0;
    running = true;
    int32_t changed = 0;
    // The clicked event decides: if it is now selected, mismatched halves are both selected,
    // otherwise both are deselected. Without a clicked event the selection spreads.
    const bool follow = !clicked || song::UnitSelected(clicked);
    const Addr list = list_of(folder);
    for (Addr e = song::FirstEventAt(list); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!is_region_event(e)) continue;
        const EventKey k = key_of(e);
        const int32_t partner = partner_id_of(k.file);
        if (partner < 0) continue;
        const uint8_t* f = AudioFileById(k.file);
        // The right half's track lies after the left half's (tracks are stored negated).
        const int16_t track = int16_t(k.track + (f[afe::kSide] == 1 ? 1 : -1));
        // Only later events are searched, so a pair is handled once, from its earlier half.
        for (Addr o = song::NextEvent(e); o && !song::EventListEndsAt(o); o = song::NextEvent(o)) {
            if (!is_region_event(o)) continue;
            const EventKey ok = key_of(o);
            if (ok.word != k.word || ok.file != partner || ok.region != k.region || ok.track != track)
                continue;
            if (song::UnitSelected(o) != song::UnitSelected(e)) {
                for (Addr x : {e, o})
                    P(x)
                [5] = uint8_t(follow ? P(x)[5] | song::ev::kSelected : P(x)[5] & ~song::ev::kSelected);
                ++changed;
            }
            break;
        }
    }
    running = false;
    return changed ? 1 : 0;
}

int32_t AudioEventsToRecordPosition(int32_t folder) {
    if (!S()) return 0;
    const Addr list = song::FirstEventOfSequence(folder);
    if (!list) return 0;
    const int32_t start_offset = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    // Turns a position that counts from bar 1, as the recording position does, into one of this
    // folder's list, allowing for the folder's own offset.
    const int32_t shift = start_offset - song::TakeSequenceOffset(folder) - song::ev::kBar1;
    int32_t moved = 0, refused = 0;
    {
        song::SongChange lock;
        const Addr limit = song::EventWalkLimit();
        for (Addr e = song::FirstEventAt(list); e && e < limit && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            if (!is_region_event(e) || !song::UnitSelected(e)) continue;
            uint8_t* f = AudioFileById(i16(P(e) + rev::kFileId));
            const int32_t region = i16(P(e) + rev::kRegion);
            if (!f || region < 0 || region >= AudioEntryRegionCount(f)) continue;
            const int32_t recorded_at = int32_t(le32(f + afe::kRecordPosition));
            if (recorded_at <= 0) continue;
            const uint8_t* r = RegionAt(f, region);
            // The first region's start and anchor sounded at the recording position when the file
            // was made; another span of the file sounds as many frames away from it.
            const int64_t frames = int64_t(int32_t(le32(r + arg::kAnchor))) + int32_t(le32(r + arg::kStart)) -
                                   int32_t(le32(f + afe::kRecorded1)) - int32_t(le32(f + afe::kRecorded2));
            // The sum is formed in 64 bits and must fit the 32-bit argument of
            // SongTicksForSamples. Such events are counted as refused and not moved.
            if (frames < INT32_MIN || frames > INT32_MAX) {
                ++refused;
                continue;
            }
            const int64_t at =
                int64_t(recorded_at) + SongTicksForSamples(recorded_at, int32_t(frames)) + shift;
            if (at < start_offset || at >= rev::kLimit) {
                ++refused;
                continue;
            }
            set_position(e, int32_t(at));
            put_le16(P(e) + rev::kChannel, 0);
            ++moved;
        }
        if (moved) {
            song::ValidateSequence(folder);
            song::UpdateLaunchLengths(folder);
        }
    }
    // Shown after the lock's scope has ended, once for all refused events.
    if (refused) app::ShowAlertFormatted(1, kAlertRecordPositionExceeds, {refused});
    return moved;
}

} // namespace mizar::audio::files
