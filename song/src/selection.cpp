// Selections over ranges, flags, channels and pitches.
#include <algorithm>

#include "detail.h"
#include "song/events.h"
#include "song/sequence.h"

namespace mizar::song {

using namespace detail;

namespace {

bool is_launch_kind(uint8_t status) {
    return (status & 0xF0) == ev::kStatusLaunch;
}

// Visits the list in order, up to the end word or the last place where a whole unit still fits.
// The limit is taken once and the next event is found after f returns, so f may change bytes in
// place but must not insert or remove events.
template <typename F> void each(Addr list, F&& f) {
    Addr limit = std::min<Addr>(Recvec(S()) + kTailBytes, S()->end());
    for (Addr e = FirstEventAt(list); e + ev::kUnit <= limit && !IsEndWord(W(e)); e = NextEvent(e))
        f(e);
}

void set_selected(Addr e, bool on) {
    PutB(e + 5, uint8_t(on ? B(e + 5) | ev::kSelected : B(e + 5) & 0x7F));
}

} // namespace

// The range is half open. A launch of three units or more counts when it overlaps the range and
// its track matches, with 0 matching any track; other events count by their start alone. With from
// at 0x1800, a launch at 0x1000 of length 0x800 stays out, as its end only touches the range.
// Without bit 4 in mode the range replaces the old selection; with it, events in range toggle and
// the rest keep their state.
int SelectLaunchesInRange(uint32_t table, int32_t n, int32_t from, int32_t to, int32_t track, int mode,
                          bool) {
    EventEditState& st = SongModel().edit;
    int selected = 0, changed = 0;
    each(EventsOfObject(table, n), [&](Addr e) {
        uint8_t status = UnitStatus(e);
        int32_t pos = int32_t(W(e) & 0x7fffff00u);
        bool in_range;
        if (is_launch_kind(status) && EventUnitCount(e) >= 3) {
            in_range = (!track || -I16(e + 14) == track) && pos < to && pos + GetEventLength(e) > from;
        } else {
            in_range = pos >= from && pos < to;
        }
        bool was = UnitSelected(e);
        bool now = was;
        if (in_range)
            now = (mode & 4) ? !was : true;
        else if (!(mode & 4))
            now = false;
        if (now != was) {
            set_selected(e, now);
            // Only the first two events whose state changes are remembered, in list order, while
            // changed goes on counting.
            if (changed < 2) st.remembered[size_t(changed)] = e;
            ++changed;
        }
        if (in_range && now) ++selected;
    });
    st.remembered_count = std::min(changed, 2);
    st.range_selected = selected;
    return selected;
}

void SetLaunchFlagInRange(uint32_t table, int32_t n, uint8_t bit, bool set, int32_t from, int32_t to) {
    each(EventsOfObject(table, n), [&](Addr e) {
        if (!is_launch_kind(UnitStatus(e))) return;
        int32_t pos = int32_t(W(e) & 0x7fffff00u);
        if (pos < to && pos + GetEventLength(e) > from)
            PutB(e + 4, uint8_t(set ? B(e + 4) | bit : B(e + 4) & ~bit));
    });
}

// Mode 0 selects and keeps the flag, mode 1 selects and clears it, and mode 2 clears it without
// selecting, so it returns 0. Launches without the flag keep their selection.
int SelectLaunchesWithFlag(uint32_t table, int32_t n, uint8_t bit, int mode) {
    int count = 0;
    each(EventsOfObject(table, n), [&](Addr e) {
        if (!is_launch_kind(UnitStatus(e)) || !(B(e + 4) & bit)) return;
        if (mode != 2) {
            set_selected(e, true);
            ++count;
        }
        if (mode >= 1) PutB(e + 4, uint8_t(B(e + 4) & ~bit));
    });
    return count;
}

int SelectEventsByChannelOrPitch(int32_t n, int mode, int value) {
    int count = 0;
    each(EventsOfObject(kTableSequences, n), [&](Addr e) {
        uint8_t status = UnitStatus(e);
        // Mode 0 compares the low nibble, so status 0x93 matches value 3.
        bool take = mode == 0 ? (status >= 0x80 && status < 0xF0 && (status & 0x0F) == value)
                              : ((status & 0xF0) == 0x90 && UnitData1(e) == value);
        set_selected(e, take);
        count += take;
    });
    return count;
}

int DeselectSequenceEvents(int32_t n, bool) {
    return DeselectAllEvents(EventsOfObject(kTableSequences, n));
}
int SelectSequenceEvents(int32_t n) {
    return SelectAllEvents(EventsOfObject(kTableSequences, n));
}

Addr FindLaunchCovering(Addr list, int32_t t, int32_t position) {
    int32_t at = position + int32_t(HeaderU32(S(), hdr::kSongStart)) - ev::kBar1;
    Addr found = 0;
    each(list, [&](Addr e) {
        // t is compared with the stored track word as it stands, which holds the track number
        // negated.
        if (found || UnitStatus(e) != ev::kStatusLaunch || EventUnitCount(e) < 3 || I16(e + 14) != t) return;
        int32_t pos = int32_t(W(e) & 0x7fffff00u) | ev::kStatusLaunch;
        if (pos <= at && at <= pos + GetEventLength(e)) found = e;
    });
    return found;
}

} // namespace mizar::song
