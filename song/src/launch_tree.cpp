// Walks over the folder tree: the engine's selection mirror of launches, name lookups, counts.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "detail.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/sequence.h"

namespace mizar::song {

using namespace detail;

namespace {

// Walks the launches of a song's folder tree and reads or rewrites what it finds there: names,
// counts, selection bits and alias links. The tree-wide functions run on each_launch_in_tree,
// which hands events to a lambda, parents before children; the functions that take a single folder
// loop over its event list directly. Events are edited in place in the song arena, so an address
// holds only until data moves. Lists are therefore compacted, and aliases rewired, only once the
// walk that found them has ended.
bool is_launch_kind(uint8_t status) {
    return (status & 0xF0) == ev::kStatusLaunch;
}

// Calls f(event, folder, depth) for every launch under `folder`, descending into folders once.
template <typename F> void each_launch_in_tree(int32_t folder, int depth, std::vector<int32_t>& seen, F&& f) {
    // A folder already in `seen` is skipped, so a folder that contains itself ends the descent and
    // one launched twice is handled once. `seen` belongs to the caller and must be empty when a
    // new walk starts.
    if (CheckStructureDepth(depth) || std::find(seen.begin(), seen.end(), folder) != seen.end()) return;
    seen.push_back(folder);
    // Offsets are gathered before any callback runs, and the list address is fetched again for
    // each one, so the list may move as a whole. A callback must not shift events inside it, or
    // the remaining offsets point at the wrong units.
    std::vector<uint32_t> offsets;
    Addr list = EventsOfObject(kTableSequences, folder);
    // The number of the launched sequence sits at byte 12, the start of the third 6-byte unit, so
    // shorter events are left out.
    for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e))
        if (is_launch_kind(UnitStatus(e)) && EventUnitCount(e) >= 3) offsets.push_back(e - list);
    for (uint32_t off : offsets) {
        Addr e = EventsOfObject(kTableSequences, folder) + off;
        // Only the exact launch status can open a folder; other statuses with the same high nibble
        // are passed on with `folder_launch` false.
        bool folder_launch =
            UnitStatus(e) == ev::kStatusLaunch && IsSequenceFolder(platform::le16(P(e + 12)));
        f(e, folder, depth, folder_launch);
        if (folder_launch) each_launch_in_tree(int32_t(platform::le16(P(e + 12))), depth + 1, seen, f);
    }
}

int32_t root() {
    return int32_t(HeaderU32(S(), hdr::kRootFolder));
}

} // namespace

// A negative `start` means the root folder. Bit 2 of byte 4 mirrors the selection inverted: an
// unselected event with 0x00 there gets 0x02, a selected one with 0x03 gets 0x01.
bool RecalcFolderFromRoot(int32_t start, int mode) {
    SongModelState& m = SongModel();
    if (!S()) return false;
    bool changed = false;
    std::vector<int32_t> seen;
    each_launch_in_tree(start < 0 ? root() : start, 0, seen,
                        [&](Addr e, int32_t, int depth, bool folder_launch) {
                            // This comes before the mirror is worked out, so a launch deselected
                            // here is mirrored as unselected in the same pass.
                            if (mode && depth > 0) PutB(e + 5, B(e + 5) & 0x7F);
                            if (folder_launch) return;
                            uint8_t want = UnitSelected(e) ? uint8_t(B(e + 4) & ~2) : uint8_t(B(e + 4) | 2);
                            if (want != B(e + 4)) {
                                PutB(e + 4, want);
                                changed = true;
                                if (UnitStatus(e) == ev::kStatusRegionLaunch) m.edit.audio_refresh = true;
                            }
                        });
    if (changed) Post(563, start < 0 ? root() : start, 0);
    // Runs even if nothing changed. It does nothing while the lock counter is raised, because the
    // holder's own release then finishes the change.
    EndSongChangeIfFree();
    return changed;
}

// Clears the mirror bit on folder launches too, which RecalcFolderFromRoot leaves alone. `depth`
// is the caller's nesting, so the depth check counts from there.
void ClearLaunchSelectionMirror(int32_t folder, int depth) {
    std::vector<int32_t> seen;
    each_launch_in_tree(folder, depth, seen, [&](Addr e, int32_t, int, bool) { PutB(e + 4, B(e + 4) & ~2); });
}

// The first character must be present but is not compared; matching starts at the second and
// covers at most 30 characters, so "1Bass" finds "2Bass".
Addr FindLaunchByName(const char* name) {
    if (!name || !name[0]) return 0;
    Addr found = 0;
    std::vector<int32_t> seen;
    each_launch_in_tree(root(), 0, seen, [&](Addr e, int32_t, int, bool) {
        // The walk cannot be stopped from inside, so later hits are ignored to keep the first one
        // in tree order.
        if (found || UnitStatus(e) != ev::kStatusLaunch) return;
        const char* seq_name = SequenceNameOf(SequenceByNumber(platform::le16(P(e + 12))));
        if (seq_name[1] == name[1] && std::strncmp(seq_name + 1, name + 1, 30) == 0) found = e;
    });
    return found;
}

// Adds up the events of each launched sequence, once per launch: two launches of a sequence with 5
// events give 10. Bit 0 of `mode` selects those events, bit 1 deselects them, and with both set
// they end up deselected.
int CountEventsUnderFolder(int32_t start, int mode) {
    int count = 0;
    std::vector<int32_t> seen;
    each_launch_in_tree(start, 0, seen, [&](Addr e, int32_t, int, bool folder_launch) {
        if (folder_launch || UnitStatus(e) != ev::kStatusLaunch) return;
        Addr list = EventsOfObject(kTableSequences, platform::le16(P(e + 12)));
        count += CountEvents(list);
        if (mode & 1) SelectAllEvents(list);
        if (mode & 2) DeselectAllEvents(list);
    });
    return count;
}

int FindTrackOfCurrentFolder(int32_t object, bool select) {
    int16_t folder = int16_t(HeaderU16(S(), hdr::kCurrentFolder));
    // The low 16 bits are read as a signed number, so 0xFFFF becomes -1 and counts as not found,
    // as does 0.
    int32_t t = int16_t(FolderTracksApply(folder, 2, object, 0) & 0xFFFF);
    if (t > 0 && select) SetHeaderU16(S(), hdr::kCurrentTrack, uint16_t(t));
    return t > 0 ? t : -1;
}

// Looks at this folder's own list, not at subfolders. The numbers are collected first, so no event
// address has to survive a ResolveAlias call; the result counts the calls that returned 0.
int ResolveSelectedAliases(int32_t folder) {
    std::vector<int32_t> aliases;
    Addr list = EventsOfObject(kTableSequences, folder);
    for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e)) {
        if (UnitStatus(e) != ev::kStatusLaunch || !UnitSelected(e) || EventUnitCount(e) < 3) continue;
        int32_t x = platform::le16(P(e + 12));
        if (GetAliasOriginal(x)) aliases.push_back(x);
    }
    int done = 0;
    for (int32_t x : aliases)
        done += ResolveAlias(x) == 0;
    return done;
}

void CacheSongTimeBounds(SongArena* song) {
    SongModelState& m = SongModel();
    auto f = m.services.position_to_time;
    SongArena* saved = m.current;
    // The converter takes a position but no song, so `song` is made current for the two calls and
    // the previous one is put back.
    m.current = song;
    m.time_bounds[0] = f ? f(0xf0000) : 0;
    m.time_bounds[1] = f ? f(0x7e6a0000) : 0;
    m.current = saved;
}

namespace {

bool in_trash(int32_t n) {
    // Climbs the parents until 0 (in the trash) or the root (not in it). The 41 steps bound the
    // climb if parents form a loop, and a negative parent ends it with false.
    for (int i = 0; i < 41 && n >= 0; ++i) {
        if (n == 0) return true;
        if (n == root()) return false;
        n = ParentFolderOf(n);
    }
    return false;
}

} // namespace

// Mode 0 selects the aliases that share an original with the first selected launch; other modes
// select aliases whose original is gone or in the trash, and mode 2 also deletes those launches.
int SelectAliases(int mode) {
    int32_t original = -1;
    std::vector<int32_t> seen;
    if (mode == 0) {
        each_launch_in_tree(root(), 0, seen, [&](Addr e, int32_t, int, bool) {
            if (original < 0 && UnitSelected(e) && UnitStatus(e) == ev::kStatusLaunch) {
                int32_t x = platform::le16(P(e + 12));
                original = GetAliasOriginal(x) ? GetAliasOriginal(x) : x;
            }
        });
        if (original < 0) return 0;
    }
    int found = 0;
    std::vector<int32_t> folders;
    // The root is still listed from the first walk; without this the second one would return at
    // once.
    seen.clear();
    each_launch_in_tree(root(), 0, seen, [&](Addr e, int32_t folder, int, bool) {
        bool take = false;
        if (UnitStatus(e) == ev::kStatusLaunch) {
            int32_t x = platform::le16(P(e + 12));
            int32_t o = GetAliasOriginal(x);
            if (mode == 0)
                take = o == original;
            else
                take = o != 0 && (SequenceSlotState(o) > 1 || in_trash(o));
        }
        // Every visited event is rewritten, so the old selection in the tree is replaced, not
        // extended.
        PutB(e + 5, uint8_t(take ? B(e + 5) | ev::kSelected : B(e + 5) & 0x7F));
        if (take) {
            ++found;
            if (mode == 2) {
                MarkEventDeleted(e);
                if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                    folders.push_back(folder);
            }
        }
    });
    // Compacting during the walk would shift events behind the offsets it still holds.
    for (int32_t f : folders)
        CompactEventList(kTableSequences, f, true);
    if (found) Post(mode == 2 ? 72 : 563, root(), 0);
    return found;
}

// Collects the originals behind this folder's selected aliases, then selects their launches
// throughout the tree. Existing selections stay, and the result counts launches, not originals.
int SelectOriginalsOfSelectedAliases(int32_t folder) {
    std::vector<int32_t> originals;
    Addr list = EventsOfObject(kTableSequences, folder);
    for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e)) {
        if (UnitStatus(e) != ev::kStatusLaunch || !UnitSelected(e) || EventUnitCount(e) < 3) continue;
        const int32_t o = GetAliasOriginal(platform::le16(P(e + 12)));
        if (o > 0 && SequenceSlotState(o) < 2 &&
            std::find(originals.begin(), originals.end(), o) == originals.end())
            originals.push_back(o);
    }
    if (originals.empty()) return 0;
    int found = 0;
    std::vector<int32_t> seen;
    each_launch_in_tree(root(), 0, seen, [&](Addr e, int32_t in, int, bool) {
        if (UnitStatus(e) != ev::kStatusLaunch) return;
        const int32_t x = platform::le16(P(e + 12));
        if (std::find(originals.begin(), originals.end(), x) == originals.end()) return;
        PutB(e + 5, B(e + 5) | ev::kSelected);
        ++found;
        Post(563, in, 0);
    });
    return found;
}

int ReassignSelectedAliases(int32_t folder) {
    std::vector<int32_t> aliases;
    int32_t target = -1;
    Addr list = EventsOfObject(kTableSequences, folder);
    for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e)) {
        if (UnitStatus(e) != ev::kStatusLaunch || !UnitSelected(e) || EventUnitCount(e) < 3) continue;
        const int32_t x = platform::le16(P(e + 12));
        if (GetAliasOriginal(x))
            aliases.push_back(x);
        else if (target < 0 && SequenceSlotState(x) < 2)
            target = x;
    }
    // The target is the first selected launch of a non-alias and may stand behind the aliases in
    // the list, so nothing is assigned before the loop is over. With aliases 12 and 16 and
    // original 8 selected, both aliases end up pointing at 8.
    if (target < 0) return 0;
    int done = 0;
    for (int32_t x : aliases) {
        // An alias never plays a folder that holds it: the circular test of the drag.
        if (x == target || GetAliasOriginal(x) == target || IsSequenceFolder(x) != IsSequenceFolder(target))
            continue;
        // An alias launched twice is counted once, since by its second turn it already has this
        // original.
        PutW(SequenceByNumber(x) + seq::kAliasOriginal, uint32_t(target));
        ++done;
    }
    if (done) Post(564, folder, 0);
    return done;
}

int EraseDuplicateEventsOf(int32_t n) {
    if (!S() || SequenceSlotState(n) > 1 || IsSequenceFolder(n)) return 0;
    struct Key {
        uint32_t word;
        uint8_t status, data1, data2;
    };
    std::vector<Key> kept;
    int erased = 0;
    Addr list = EventsOfObject(kTableSequences, n);
    for (Addr e = FirstEventAt(list); !EventListEndsAt(e); e = NextEvent(e)) {
        const uint8_t status = UnitStatus(e);
        // Statuses outside 0x80 to 0xEF are never compared or erased.
        if (status == ev::kStatusDeleted || status < 0x80 || status >= 0xF0) continue;
        // A note is doubled by one of the same pitch and channel at the same place, whatever its
        // velocity; every other channel message only by an equal one.
        const bool note = (status & 0xF0) == 0x90;
        // The mask drops the status in the low byte and the top bit, leaving the position. Pitch
        // 60 at velocities 64 and 100 gives equal keys, so the later note goes; a controller with
        // those two values keeps both.
        const Key k{UnitWord(e) & 0x7fffff00u, status, UnitData1(e), note ? uint8_t(0) : UnitData2(e)};
        // The list is sorted by position: what lies behind this place can be forgotten.
        kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const Key& o) { return o.word != k.word; }),
                   kept.end());
        const bool twin = std::any_of(kept.begin(), kept.end(), [&](const Key& o) {
            return o.status == k.status && o.data1 == k.data1 && o.data2 == k.data2;
        });
        if (twin) {
            // Marking leaves the list's layout as it is, so NextEvent can go on; the space is
            // closed up after the loop.
            MarkEventDeleted(e);
            ++erased;
        } else {
            kept.push_back(k);
        }
    }
    if (erased) CompactEventList(kTableSequences, n, true);
    return erased;
}

} // namespace mizar::song
