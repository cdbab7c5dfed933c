/*
 * Applies one operation, such as quantizing, changing values, deleting or selecting, to the
 * sequences a folder launches. The operations pass a callback to ForEachChildSequence, which finds
 * the launches in the folder's event list and skips child folders. While a callback runs,
 * g_current_child holds its sequence for CurrentChildSequence to return. Selection is stored in
 * the events themselves, and SyncLaunchSelection carries it from a child's events to its launch.
 */
#include "midifunctions/folder_children.h"

#include <algorithm>

#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"

namespace mizar::midifunctions {

namespace {

using song::Addr;
namespace ev = song::ev;

int32_t g_current_child = 0;

song::SongArena* S() {
    return song::CurrentSong();
}

// The sequence number is read from byte 12, which lies in the third six-byte unit, so a shorter
// launch does not qualify.
bool is_sequence_launch(Addr e) {
    return song::UnitStatus(e) == ev::kStatusLaunch && song::EventUnitCount(e) >= 3;
}
int32_t launched(Addr e) {
    return int16_t(platform::le16(S()->ptr(e + 12)));
}
// The k-th sequence launch of the folder's list (0 when there is none).
Addr launch_at(int32_t folder, int k) {
    int i = 0;
    for (Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableSequences, folder));
         !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (is_sequence_launch(e) && i++ == k) return e;
    return 0;
}
void post(int code, int32_t sequence, Addr event) {
    if (auto f = song::Services().post_message) f(code, sequence, event);
}
// The end address is excluded: it already belongs to whatever follows the list.
bool list_contains(int32_t n, Addr address) {
    const Addr list = song::EventsOfObject(song::kTableSequences, n);
    return address >= list && address < list + Addr(song::EventListBytes(list));
}

} // namespace

int32_t CurrentChildSequence() {
    return g_current_child;
}

EventPreview& FolderEventPreview() {
    static EventPreview preview = nullptr;
    return preview;
}

// A nonzero callback result stops the loop and is returned. A plain sequence, or a call without
// kChildrenOfFolders, gets a single callback on the sequence itself with an empty context. A child
// launched twice is visited twice.
int ForEachChildSequence(int32_t sequence, const ChildFunction& f, uint32_t flags, bool selected_only) {
    if (!S() || song::SequenceSlotState(sequence) > 1) return 0;
    // The previous value is put back after each callback, so a callback may start a loop of its
    // own.
    const int32_t kept = g_current_child;
    if (!(flags & kChildrenOfFolders) || !song::IsSequenceFolder(sequence)) {
        g_current_child = sequence;
        const int r = f(sequence, ChildContext{});
        g_current_child = kept;
        return r;
    }
    const int32_t start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    // Launches are counted, not addressed: a callback may move the list or add events to it.
    for (int k = 0;; ++k) {
        const Addr e = launch_at(sequence, k);
        if (!e) break;
        const int32_t child = launched(e);
        if (song::SequenceSlotState(child) > 1 || song::IsSequenceFolder(child)) continue;
        if (selected_only && !song::UnitSelected(e)) continue;
        // The offset turns child positions into folder positions. With the song start at tick
        // 38400, a launch at 42240 gives 3840 ticks, so a child event at 38400 counts as 42240.
        ChildContext c{e, song::WordPosition(song::UnitWord(e)) - start, sequence};
        g_current_child = child;
        const int r = f(child, c);
        g_current_child = kept;
        if (r) return r;
    }
    return 0;
}

// The search ends at the first child whose list encloses the address and gives -1 when none does.
// The address must be current, since a list that has moved no longer matches it.
int32_t FindChildContaining(int32_t folder, Addr address, bool selected_only) {
    int32_t found = -1;
    ForEachChildSequence(
        folder,
        [&](int32_t child, const ChildContext&) {
            if (!list_contains(child, address)) return 0;
            found = child;
            return 1;
        },
        kChildrenOfFolders, selected_only);
    return found;
}

bool SelectedRangeInFolder(int32_t folder, int32_t* start, int32_t* end, bool selected_only) {
    // With nothing selected, these starting values go to the caller and the result is false, so
    // the range may be used only after true. The sums are made in 64 bits so that position, offset
    // and length cannot overflow.
    int64_t lo = 0x7F000000, hi = 0;
    bool any = false;
    ForEachChildSequence(
        folder,
        [&](int32_t child, const ChildContext& c) {
            const Addr list = song::EventsOfObject(song::kTableSequences, child);
            for (Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
                if (!song::UnitSelected(e)) continue;
                any = true;
                // A child's bar 1 lies at its launch.
                const int64_t at = int64_t(song::WordPosition(song::UnitWord(e))) + c.offset;
                lo = std::min(lo, at);
                hi = std::max(hi, at + (song::HasEventLength(e) ? song::GetEventLength(e) : 0));
            }
            return 0;
        },
        kChildrenOfFolders, selected_only);
    *start = int32_t(lo);
    *end = int32_t(hi);
    return any;
}

int QuantizeFolderChildren(int32_t folder, int32_t code, int mode, bool selected_only) {
    int count = 0;
    ForEachChildSequence(
        folder,
        [&](int32_t child, const ChildContext&) {
            QuantizeSequenceEvents(child, code, mode);
            // Counts the visits, not the events that quantizing changed.
            ++count;
            return 0;
        },
        kChildrenOfFolders, selected_only);
    return count;
}

int ChangeValuesInChildren(int32_t folder, int field, int32_t amount, bool selected_only) {
    int changed = 0;
    ForEachChildSequence(
        folder,
        [&](int32_t child, const ChildContext&) {
            changed += song::ChangeEventValues(song::kTableSequences, child, amount, field);
            return 0;
        },
        kChildrenOfFolders, selected_only);
    return changed;
}

int DeleteSelectedInFolder(int32_t folder, bool selected_only) {
    int deleted = 0;
    ForEachChildSequence(
        folder,
        [&](int32_t child, const ChildContext&) {
            const int n = song::DeleteSelectedEvents(song::kTableSequences, child, 0);
            if (n > 0) {
                // The notice goes out once per child that lost events, not once per event.
                deleted += n;
                post(72, child, 0);
            }
            return 0;
        },
        kChildrenOfFolders, selected_only);
    return deleted;
}

// Without kSelectKeepOthers, an unselected event becomes the only one selected in the visited
// children, while an already selected event leaves the whole selection as it is. With it, the
// event is toggled and the others stay. Returns how many events changed.
int SelectEventInFolder(int32_t folder, Addr event, uint32_t flags, uint32_t extra, bool selected_only) {
    if (!S() || !event || song::IsContinuationWord(song::UnitWord(event))) return 0;
    const bool keep = (extra & kSelectKeepOthers) != 0;
    const bool was_selected = song::UnitSelected(event);
    int changed = 0;
    if (!(was_selected && !keep)) {
        const int32_t owner = FindChildContaining(folder, event, selected_only);
        if (!keep)
            ForEachChildSequence(
                folder,
                [&](int32_t child, const ChildContext&) {
                    const Addr list = song::EventsOfObject(song::kTableSequences, child);
                    for (Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
                        if (e != event && song::UnitSelected(e)) {
                            // Bit 7 of byte 5 is the selection mark; the other bits are kept.
                            S()->ptr(e)[5] &= 0x7F;
                            ++changed;
                            if (flags & kSelectPostNotices) post(563, child, e);
                        }
                    return 0;
                },
                kChildrenOfFolders, selected_only);
        // Without `keep` the event is known to be unselected at this point, so the toggle selects
        // it.
        song::ToggleEventSelection(event);
        ++changed;
        if (flags & kSelectPostNotices) post(563, owner, event);
    }
    // Tested after the toggle, so an event that was just deselected is not previewed.
    if ((flags & kSelectPreview) && song::UnitSelected(event))
        if (EventPreview p = FolderEventPreview()) p(event);
    if (flags & kSelectSyncLaunches) SyncLaunchSelection(folder, 0, selected_only);
    return changed;
}

// A launch ends up selected exactly when its child holds a selected event. With `selected_only`,
// unselected launches are not visited, so marks can be removed but not added.
int SyncLaunchSelection(int32_t folder, uint32_t flags, bool selected_only) {
    if ((flags & 8) && selected_only) return 0;
    int changed = 0;
    ForEachChildSequence(
        folder,
        [&](int32_t child, const ChildContext& c) {
            const bool any =
                song::FindLastSelectedEvent(song::EventsOfObject(song::kTableSequences, child)) != 0;
            if (song::UnitSelected(c.launch) != any) {
                // Toggling does not disturb the loop, which counts launches whether they are
                // selected or not.
                song::ToggleEventSelection(c.launch);
                ++changed;
                post(563, folder, c.launch);
            }
            return 0;
        },
        kChildrenOfFolders, selected_only);
    return changed;
}
} // namespace mizar::midifunctions
