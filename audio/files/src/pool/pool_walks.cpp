// Walks over the pool, its display order, the older head layout and regions after an edit.
#include <algorithm>
#include <bitset>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_lifecycle.h"
#include "audio/files/pool_services.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::audio::files {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;
using song::Addr;
using song::SongArena;

namespace {

// Position in the song header of the 16-bit id that heads the display chain. AudioPoolResort
// writes it and AudioRegionsForEach starts from it.
constexpr uint32_t kFirstEntry = 372;
// Ids stay below this because links are 16 bits wide and a set top bit ends the chain. They go up
// in steps of 4, so 8192 flags cover them.
constexpr uint32_t kIdLimit = 0x8000;
constexpr const char* kAlertIndexError = "[1][Index Error in Audio Window!][BAD]";

// A nonzero include_hidden brings fade files back into view, but an entry whose region 0 carries
// kMediTag stays hidden regardless.
bool hidden(const uint8_t* e) {
    if (e[afe::kFadeFile] && AudioPool().include_hidden == 0) return true;
    return le32(RegionAt(const_cast<uint8_t*>(e), 0) + arg::kTag) == kMediTag;
}

// The state byte is read as signed: a set top bit hides the region.
bool region_visible(const uint8_t* r) {
    return int8_t(r[arg::kState]) >= 0 && le32(r + arg::kTag) != kMediTag;
}

int32_t i32(const uint8_t* p) {
    return int32_t(le32(p));
}

} // namespace

// Calls fn once per visible entry, in display order, with region 0 filled in; despite the name it
// does not step through the other regions. The callback ends the walk by making state->stop
// negative and hands back its answer in state->result. A null state is replaced by a local one.
int32_t AudioRegionsForEach(AudioIterState* state, AudioIterFn fn) {
    AudioIterState local;
    if (!state) state = &local;
    SongArena* s = song::CurrentSong();
    if (!s) return state->result;
    // Each id is visited once: a damaged chain that loops ends the walk.
    std::bitset<kIdLimit / 4> seen;
    uint16_t id = song::HeaderU16(s, kFirstEntry);
    while (!(id & 0x8000)) {
        uint8_t* e = AudioFileById(id);
        if (!e) {
            AudioPoolState& p = AudioPool();
            // The budget limits how often the alert appears; once it is used up, a broken chain
            // just ends the walk without a message.
            if (p.index_error_budget > 0) {
                --p.index_error_budget;
                app::ShowAlert(1, kAlertIndexError);
            }
            break;
        }
        if (seen[id / 4u]) break;
        seen[id / 4u] = true;
        // Read before the callback as a fallback: if the callback removes this entry, the walk can
        // still go on from the link it had.
        uint16_t next = le16(e + afe::kNext);
        state->entry = e;
        state->id = id;
        state->region = RegionAt(e, 0);
        state->index = 0;
        if (!hidden(e)) fn(state);
        ++AudioPool().idle_refreshes;
        if (state->stop < 0) break;
        // The callback may have moved the song: the chain goes on from the entry found again.
        if (uint8_t* again = AudioFileById(id)) next = le16(again + afe::kNext);
        id = next;
    }
    return state->result;
}

// A counter rather than a flag, so calls can nest: the inner call's decrement leaves the outer one
// still including fade files.
int32_t AudioRegionsForEachAll(AudioIterState* state, AudioIterFn fn) {
    ++AudioPool().include_hidden;
    int32_t r = AudioRegionsForEach(state, fn);
    --AudioPool().include_hidden;
    return r;
}

int32_t AudioRegionsForEachSimple(AudioIterFn fn) {
    AudioIterState state;
    return AudioRegionsForEach(&state, fn);
}

// Calls fn for each visible region of one file. Unlike the walk over entries, it clears result and
// stop itself.
int32_t AudioRegionsOfFileForEach(AudioIterState* state, int32_t id, AudioIterFn fn) {
    AudioIterState local;
    if (!state) state = &local;
    state->result = 0;
    state->stop = 0;
    // An entry already in the state wins over id and skips the fade file test. It is also left
    // there afterwards, so a state reused for another file needs its entry cleared first.
    if (!state->entry) {
        uint8_t* e = AudioFileById(id);
        if (!e || (e[afe::kFadeFile] && AudioPool().include_hidden == 0)) return 0;
        state->entry = e;
    }
    state->id = id;
    int32_t count = AudioEntryRegionCount(state->entry);
    for (int32_t i = 0; i < count && state->stop >= 0; ++i) {
        // Found from state->entry on every turn, so a callback that moves the entry can store the
        // new address there. The region count is not read again.
        uint8_t* r = RegionAt(state->entry, i);
        if (!region_visible(r)) continue;
        state->region = r;
        state->index = i;
        fn(state);
    }
    return state->result;
}

int32_t AudioRegionsOfEntryForEach(uint8_t* entry, AudioIterFn fn) {
    AudioIterState state;
    state.entry = entry;
    return AudioRegionsOfFileForEach(&state, AudioFileIdOfEntry(entry), fn);
}

// Calls fn once for a single entry with region 0, or returns 0 without calling it when the entry
// is absent or is a fade file currently left out.
int32_t AudioFileCall(int32_t id, AudioIterFn fn) {
    AudioIterState state;
    uint8_t* e = AudioFileById(id);
    if (!e || (e[afe::kFadeFile] && AudioPool().include_hidden == 0)) return 0;
    state.entry = e;
    state.id = id;
    state.region = RegionAt(e, 0);
    fn(&state);
    return state.result;
}

// Makes each open song current in turn and adds up the answers. Without an open_songs hook only
// the current song is visited, and without that the sum is 0.
int32_t ForEachOpenDocument(int32_t (*fn)(intptr_t argument), intptr_t argument) {
    SongArena* was = song::CurrentSong();
    std::vector<SongArena*> songs;
    if (AudioPool().open_songs)
        songs = AudioPool().open_songs();
    else if (was)
        songs.push_back(was);
    int32_t sum = 0;
    for (SongArena* s : songs) {
        song::SetCurrentSong(s);
        int32_t r = fn(argument);
        // A negative answer stops the round and replaces the sum; answers of 5, 3 and -1 give -1,
        // not 7.
        if (r < 0) {
            sum = r;
            break;
        }
        sum += r;
    }
    // Reached after an early stop as well, so the caller gets its own current song back.
    song::SetCurrentSong(was);
    return sum;
}

// Sorts the objects of a table and threads the order through a 16-bit link in each of them. If the
// order is ids 8, 0, 4, object 8 links to 0, 0 to 4 and 4 to 0xFFFF, and 8 is returned. An empty
// table gives 0xFFFF. The pairs hold raw pointers, so compare must not move the song's data.
int32_t ObjectTableSortLinked(uint32_t table, ObjectCompareFn compare, uint32_t link_offset) {
    SongArena* s = song::CurrentSong();
    if (!s) return 0xFFFF;
    struct Pair {
        uint8_t* object;
        int32_t id;
    };
    std::vector<Pair> pairs;
    uint32_t bytes = song::TableByteSize(table);
    for (uint32_t id = 0; id + 4 <= bytes && id < kIdLimit; id += 4) {
        Addr obj = song::SongTablePointerOrNull(s, table, int32_t(id));
        // Skips free slots and objects whose link would lie past the end of the arena. The sum is
        // done in 64 bits so that it cannot wrap.
        if (!obj || uint64_t(obj) + link_offset + 2 > s->end()) continue;
        pairs.push_back({s->ptr(obj), int32_t(id)});
    }
    std::stable_sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) {
        return compare(a.object, a.id, b.object, b.id) < 0;
    });
    for (size_t i = 0; i < pairs.size(); ++i)
        put_le16(pairs[i].object + link_offset, i + 1 < pairs.size() ? uint16_t(pairs[i + 1].id) : 0xFFFF);
    int32_t first = pairs.empty() ? 0xFFFF : pairs[0].id;
    AudioPool().sort_first = first;
    return first;
}

namespace {

// The compare function gets no context argument, so AudioPoolResort leaves the mode here before it
// sorts.
int g_sort_mode = 0;

// Returns -1, 0 or 1. Ties fall through to the creation number and then to the id, so two
// different entries never compare equal.
int sort_compare(const uint8_t* a, int32_t ia, const uint8_t* b, int32_t ib) {
    auto name = [](const uint8_t* e) { return AudioEntryName(e); };
    auto folder = [](const uint8_t* e) {
        app::FileSpec spec;
        AudioFileGetSpec(spec, const_cast<uint8_t*>(e));
        return spec.folder;
    };
    int c = 0;
    switch (g_sort_mode) {
    case 1:
        c = AudioNameCompare(name(a), name(b));
        break;
    case 2: {
        const int32_t fa = i32(a + afe::kFrames), fb = i32(b + afe::kFrames);
        // Longest first; the halves of a pair left before right.
        c = fa != fb ? (fa > fb ? -1 : 1) : int(a[afe::kSide]) - int(b[afe::kSide]);
        break;
    }
    case 3:
        c = AudioNameCompare(folder(a), folder(b));
        if (c == 0) c = AudioNameCompare(name(a), name(b));
        break;
    case 4: {
        // Signed: 32-bit float, stored as -32, comes first.
        const int ba = int16_t(le16(a + afe::kBits)), bb = int16_t(le16(b + afe::kBits));
        c = ba < bb ? -1 : ba > bb ? 1 : 0;
        break;
    }
    default:
        break;
    }
    if (c != 0) return c < 0 ? -1 : 1;
    // Equal entries, and the modes without an order of their own, by creation.
    const int ca = le16(a + afe::kCreation), cb = le16(b + afe::kCreation);
    if (ca != cb) return ca < cb ? -1 : 1;
    return ia < ib ? -1 : ia > ib ? 1 : 0;
}

} // namespace

// A mode from 0 to 7 is stored in the song before use; any other value sorts again by the mode
// already stored.
void AudioPoolResort(int mode, bool redraw) {
    SongArena* s = song::CurrentSong();
    if (!s) return;
    if (mode >= 0 && mode <= 7) AudioWindowSetSongByte(awin::kSortMode, uint8_t(mode));
    g_sort_mode = AudioWindowSongByte(awin::kSortMode);
    int32_t first = ObjectTableSortLinked(song::kTableAudioFiles, sort_compare, afe::kNext);
    // The new head must go with the new links, since walks start from this field. For an empty
    // pool it is 0xFFFF, which ends a walk at once.
    song::SetHeaderU16(s, kFirstEntry, uint16_t(first));
    if (redraw) AudioPoolPost(0x100 | 515, -1);
}

// ---- Layout conversion ------------------------------------------------------------------------

namespace {

constexpr uint32_t kLayoutDelta = afe::kHeadSize - old::kHeadSize; // 302
// How much moves when an entry is converted in a buffer; regions after the first are not carried
// along there.
constexpr uint32_t kBufferTail = old::kTailSize + arg::kSize;      // the tail and one region

// Accepts the tag in either byte order, so an entry in the current layout is recognised before its
// bytes are swapped.
bool tagged(const uint8_t* e) {
    uint32_t tag = le32(e + afe::kTag);
    return tag == kEntryTag || tag == __builtin_bswap32(kEntryTag);
}

// Moves the bytes of an entry in the song by n at +2; answers the entry found again or null.
uint8_t* shift_in_song(uint8_t* e, int32_t n) {
    SongArena* s = song::CurrentSong();
    if (!s || e < s->data() || e >= s->data() + s->block_size()) return nullptr;
    song::SongModelState& m = song::SongModel();
    Addr a = s->addr(e);
    // Making space may shift the entry itself. The growth of window_delta_total across the call is
    // added to its old address.
    uint32_t before = m.window_delta_total;
    if (song::Failed(song::SongInsertSpace(a + 2, n))) return nullptr;
    a += m.window_delta_total - before;
    return song::CurrentSong()->ptr(a);
}

} // namespace

// Mode 2 turns the older head into the current one, mode 3 does the reverse, and other modes do
// nothing. Returns -1 for a null entry or a failed shift, otherwise 0. In the song the entry may
// move, so the caller has to look it up again.
int32_t AudioFileEntryConvertLayout(uint8_t* e, int mode, bool in_buffer) {
    if (!e) return -1;
    if (mode == 2) {
        if (tagged(e)) return 0;
        // The old head is saved first, because the shift and the writes below cover fields that
        // are still to be read.
        uint8_t head[old::kHeadSize];
        std::memcpy(head, e, sizeof head);
        if (in_buffer) {
            // In a buffer only the tail and one region move up, so the buffer must have room for
            // the larger head.
            std::memmove(e + old::kCurrentTail, e + old::kTail, kBufferTail);
        } else if (!(e = shift_in_song(e, int32_t(kLayoutDelta)))) {
            return -1;
        }
        // Readable at its current offset only now that the tail has been moved. A negative count
        // is taken as 0.
        int32_t regions = std::max<int32_t>(i32(e + afe::kRegionCount), 0);
        int64_t size = int64_t(afe::kHeadSize) + int64_t(arg::kSize) * regions;
        // The short size cannot hold 32768 or more, so it then becomes 0x8000 and the full value
        // stands in kSize.
        put_le16(e + afe::kShortSize, size >= 32768 ? 0x8000 : uint16_t(size));
        put_le32(e + afe::kSize, uint32_t(size));
        std::memcpy(e + afe::kNext, head + 2, 2);
        put_le32(e + afe::kReserved8, 0);
        put_le32(e + afe::kReserved12, 0);
        put_le32(e + afe::kTag, kEntryTag);
        std::memcpy(e + afe::kOnline, head + 4, 4);
        std::memcpy(e + afe::kNameWidth, head + 8, 2);
        // Clears what the shift left behind, so that no old bytes remain after the shorter
        // strings.
        std::memset(e + afe::kName, 0, afe::kCompression + 4 - afe::kName);
        std::memcpy(e + afe::kName, head + old::kName, old::kFolder - old::kName);
        std::memset(e + afe::kFolder, 0, old::kCurrentTail - afe::kFolder);
        std::memcpy(e + afe::kFolder, head + old::kFolder, old::kTail - old::kFolder);
        e[afe::kName + 31] = 0;
        e[afe::kFolder + 127] = 0;
        return 0;
    }
    if (mode == 3) {
        // Only the native byte order is accepted here, so an entry must be swapped before it is
        // taken back to the older layout.
        if (le32(e + afe::kTag) != kEntryTag) return 0;
        uint8_t head[afe::kHeadSize];
        std::memcpy(head, e, sizeof head);
        if (in_buffer) {
            std::memmove(e + old::kTail, e + old::kCurrentTail, kBufferTail);
        } else if (!(e = shift_in_song(e, -int32_t(kLayoutDelta)))) {
            return -1;
        }
        // Taken from the saved head, because the entry's own bytes have already been moved to the
        // older offsets.
        int32_t regions = std::max<int32_t>(i32(head + afe::kRegionCount), 0);
        // The older head has just a 16-bit size, so the value stops at 32768.
        int64_t size = std::min<int64_t>(int64_t(old::kHeadSize) + int64_t(arg::kSize) * regions, 32768);
        put_le16(e, uint16_t(size));
        std::memcpy(e + 2, head + afe::kNext, 2);
        std::memcpy(e + 4, head + afe::kOnline, 4);
        std::memcpy(e + 8, head + afe::kNameWidth, 2);
        std::memset(e + old::kName, 0, old::kTail - old::kName);
        std::memcpy(e + old::kName, head + afe::kName, 31);
        e[old::kName + 31] = 0;
        std::memcpy(e + old::kFolder, head + afe::kFolder, 127);
        e[old::kFolder + 127] = 0;
        return 0;
    }
    return 0;
}

// ---- Regions after an edit ---------------------------------------------------------------------

int32_t AudioRegionsAdjustAfterEdit(uint8_t* e, AudioEditRecord* edit) {
    if (!e || !edit) return 0;
    int32_t id = AudioFileIdOfEntry(e);
    edit->changed = 0;
    edit->lost_events = 0;
    int64_t frames = i32(e + afe::kFrames);
    int64_t s = edit->range_start, end = edit->range_end, d = edit->shift;
    int32_t dropped = 0, count = AudioEntryRegionCount(e);
    bool any_visible = false;
    // In 64 bits: positions and shifts from a damaged song may be anything.
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* r = RegionAt(e, i);
        if (int8_t(r[arg::kState]) < 0) continue;
        int32_t p = i32(r + arg::kStart), l = i32(r + arg::kLength), a = i32(r + arg::kAnchor);
        int64_t np = p, nl = l;
        bool drop = false;
        // An exact match on the old start and length takes the new values as given. Neither this
        // branch nor the next passes through the limits and the drop test below.
        if (edit->replace && p == edit->old_start && l == edit->old_length) {
            np = edit->new_start;
            // An unused region that covers the whole file follows the file's new length.
            nl = edit->new_length;
        } else if (l >= frames && p == 0 && int16_t(le16(r + arg::kUseCount)) <= 0) {
            nl = frames;
        } else {
            // Say frames 100 to 200 are cut, with a shift of -100. A region at 250 moves to 150.
            // One at 120 of length 50 is dropped. One at 150 of length 100 loses its first 50
            // frames and starts at 100.
            int64_t region_end = int64_t(p) + l;
            if (p >= s) {
                if (p >= end)
                    np = p + d;
                else if (region_end <= end)
                    drop = true;
                else {
                    nl = l - (end - p);
                    np = end + d;
                }
            } else if (region_end > s) {
                // The region starts before the range. With the same cut, start 50 and length 200
                // shrink to length 100, while start 50 and length 100 keep only the 50 frames
                // ahead of the cut.
                nl = region_end > end ? l - (end - s) : s - p;
            }
            np = std::clamp<int64_t>(np, 0, INT32_MAX);
            nl = std::clamp<int64_t>(nl, 0, INT32_MAX);
            // Cuts the region at the end of the file: with 1000 frames, start 900 and length 200
            // leave 100. A start past the end leaves 0, and the region is then dropped.
            if (np + nl > frames) nl = std::max<int64_t>(frames - np, 0);
            if (drop || nl < 1) {
                r[arg::kState] = uint8_t(arg::kDeleted);
                if (int16_t(le16(r + arg::kUseCount)) > 0) ++edit->lost_events;
                put_le16(r + arg::kUseCount, 0);
                ++edit->changed;
                ++dropped;
                continue;
            }
        }
        // The anchor may not exceed the new length: a length of 50 pulls an anchor of 80 back to
        // 50.
        int64_t na = std::min<int64_t>(a, nl);
        put_le32(r + arg::kStart, uint32_t(np));
        put_le32(r + arg::kLength, uint32_t(nl));
        put_le32(r + arg::kAnchor, uint32_t(na));
        any_visible = any_visible || region_visible(r);
        AudioPoolState& pool = AudioPool();
        // The hooks run only for regions that really changed, and after the new values are stored,
        // so they see the region as it now is.
        if (np == p && nl == l && na == a) continue;
        if (pool.region_changed) pool.region_changed(id, i);
        ++edit->changed;
        if (i == 0 && pool.zones_refresh) pool.zones_refresh(e, r, false);
    }
    if (!any_visible && count > 0) {
        // A file never loses its last region: region 0 then spans the whole file.
        uint8_t* r = RegionAt(e, 0);
        put_le32(r + arg::kStart, 0);
        put_le32(r + arg::kLength, uint32_t(std::clamp<int64_t>(frames, 0, INT32_MAX)));
        put_le32(r + arg::kAnchor, 0);
        r[arg::kState] = 0;
    }
    // Looked up again by id for the caller; an entry without an id in the table gets its own
    // pointer back.
    edit->entry = id >= 0 ? AudioFileById(id) : e;
    if (edit->changed) ++AudioPool().deferred_refreshes;
    // A dropped region leaves its launches without sound: the lists are built again.
    if (dropped > 0) AudioPoolRegionsEdited();
    return dropped;
}

} // namespace mizar::audio::files
