// The transmission of arrange edits: every handed region is matched against the events read from
// the recorder; regions that still stand for their event keep it, cut regions split it, moved and
// duplicated ones become moves and copies, and what no region keeps is erased.
#include "hardware/vs/vs_transmit.h"

#include <algorithm>
#include <list>

#include "audio/engine/driver_slots.h"
#include "hardware/vs/vs_placeholders.h"
#include "hardware/vs/vs_playlist.h"

namespace mizar::hardware::vs {
namespace {

constexpr uint32_t kVsMarks = kVsMarkKept | kVsMarkMoved | kVsMarkCopied;

uint32_t round16(uint32_t v) {
    return v & ~15u;
}

using EventList = std::list<VsEvent>;
using EventRef = EventList::iterator;

struct WorkItem {
    VsRegion* region = nullptr;
    EventRef event;
    int destination = 0, source = 0;
    uint32_t flags = 0;
};

// The events of every track as lists (stable while split, erased and moved), with an index by
// start for the lookups of the matching steps.
struct TransmitTracks {
    int count = 0;
    std::array<EventList, kVsMaxTracks> events;
    std::array<std::vector<EventRef>, kVsMaxTracks> by_start;

    void reindex(int t) {
        std::vector<EventRef>& index = by_start[size_t(t)];
        index.clear();
        for (EventRef e = events[size_t(t)].begin(); e != events[size_t(t)].end(); ++e)
            index.push_back(e);
    }
    // Calls f on every event of track t whose start is within [low, high], by start; stops
    // when f answers true and gives that event.
    template <typename F> EventRef find(int t, uint32_t low, uint32_t high, F&& f) {
        std::vector<EventRef>& index = by_start[size_t(t)];
        auto at = std::lower_bound(index.begin(), index.end(), low,
                                   [](const EventRef& e, uint32_t v) { return e->start < v; });
        for (; at != index.end() && (*at)->start <= high; ++at)
            if (f(*at)) return *at;
        return events[size_t(t)].end();
    }
    bool none(int t, EventRef e) { return e == events[size_t(t)].end(); }
    // Inserts before the first event whose start is greater.
    EventRef insert(int t, const VsEvent& e) {
        EventList& l = events[size_t(t)];
        auto at = std::find_if(l.begin(), l.end(), [&](const VsEvent& x) { return x.start > e.start; });
        return l.insert(at, e);
    }
};

// The event starts a region value may stand for: b with round16(a) in {b - 16, b, b + 16}.
void near_range(uint32_t a, uint32_t* low, uint32_t* high) {
    uint32_t r = round16(a);
    *low = r >= 16 ? r - 16 : 0;
    *high = r <= UINT32_MAX - 16 ? r + 16 : UINT32_MAX;
}

// An unmarked-or-marked event of track t that the region stands for unchanged.
EventRef matching_event(TransmitTracks& tt, const VsRecorderDevice& d, int t, const VsRegion& r) {
    if (r.file == nullptr || r.file != d.track_files[size_t(t)]) return tt.events[size_t(t)].end();
    uint32_t low = 0, high = 0;
    near_range(r.position, &low, &high);
    uint64_t region_end = uint64_t(r.position) + r.length;
    return tt.find(t, low, high, [&](const EventRef& e) {
        return region_end <= UINT32_MAX && VsNear(uint32_t(region_end), e->end) && VsNear(r.offset, e->start);
    });
}

// The event of track t whose material starts where the region's offset says (the region's file
// being the track's).
EventRef source_event(TransmitTracks& tt, const VsRecorderDevice& d, int t, const VsRegion& r) {
    if (r.file == nullptr || r.file != d.track_files[size_t(t)]) return tt.events[size_t(t)].end();
    uint32_t low = 0, high = 0;
    near_range(r.offset, &low, &high);
    return tt.find(t, low, high, [](const EventRef&) { return true; });
}

// Splits the event of the item's track that holds the region's material at the region's ends;
// false when no event holds it or nothing was left to split.
bool split_for(TransmitTracks& tt, const VsRecorderDevice& d, WorkItem& item) {
    int t = item.destination;
    const VsRegion& r = *item.region;
    if (r.file == nullptr || r.file != d.track_files[size_t(t)]) return false;
    uint64_t first = round16(r.offset),
             last = round16(uint32_t(std::min<uint64_t>(uint64_t(r.offset) + r.length, UINT32_MAX)));
    for (EventRef e = tt.events[size_t(t)].begin(); e != tt.events[size_t(t)].end(); ++e) {
        if (!(uint64_t(e->start) <= first + 16 && last <= e->end)) continue;
        bool split = false;
        if (first > e->start && first < e->end) {
            VsEvent before = *e;
            before.end = uint32_t(first);
            e->offset += uint32_t(first) - e->start;
            e->start = uint32_t(first);
            tt.events[size_t(t)].insert(e, before);
            split = true;
        }
        if (last < e->end && last > e->start) {
            VsEvent after = *e;
            after.offset += uint32_t(last) - e->start;
            after.start = uint32_t(last);
            e->end = uint32_t(last);
            tt.events[size_t(t)].insert(std::next(e), after);
            split = true;
        }
        if (split) tt.reindex(t);
        return split;
    }
    return false;
}

// Opens the transmission and queues the erase of an event's span.
void erase_event(VsRecorderDevice& d, int t, const VsEvent& e) {
    if (e.start >= e.end) return;
    VsQueueMmcStop(d, true);
    VsSendErase(d, t, d.song.current_vtrack[size_t(t)], e.start, e.end);
}

} // namespace

bool VsNear(uint32_t a, uint32_t b) {
    uint32_t r = round16(a);
    return r == b || (b >= 16 && r == b - 16) || (b <= UINT32_MAX - 16 && r == b + 16);
}

void VsTakeTrackRegions(VsRecorderDevice& d, int track, VsRegion* regions, int32_t count) {
    if (track < 0 || track >= kVsMaxTracks) return;
    std::vector<VsRegion>& out = d.arrange_regions[size_t(track)];
    out.assign(regions, regions + (regions && count > 0 ? count : 0));
    d.handed_regions[size_t(track)] = out.empty() ? nullptr : regions;
}

namespace {
int32_t transmit_edits(VsRecorderDevice& d) {
    if (d.transfer_state < 1) return 0;
    TransmitTracks tt;
    tt.count = std::min<int>(d.track_count                ? d.track_count
                             : d.model == VsModel::Vs1680 ? 16
                                                          : 8,
                             kVsMaxTracks);
    d.edits_pending = true;
    size_t regions = 0, announced = 0;
    for (int t = 0; t < tt.count; ++t) {
        VsTrackPlaylist& p = d.song.playlists[size_t(t)];
        announced += p.expected;
        for (VsEvent& e : p.events) {
            e.marks &= ~kVsMarks;
            tt.events[size_t(t)].push_back(e);
        }
        tt.reindex(t);
        regions += d.arrange_regions[size_t(t)].size();
    }
    int32_t commands = 0;
    if (regions > 0) {
        std::vector<WorkItem> items;
        // a. Regions that still stand for their event keep it.
        for (int t = 0; t < tt.count; ++t)
            for (VsRegion& r : d.arrange_regions[size_t(t)]) {
                EventRef e = matching_event(tt, d, t, r);
                if (!tt.none(t, e)) {
                    e->marks |= kVsMarkKept;
                } else {
                    WorkItem w;
                    w.region = &r;
                    w.event = tt.events[size_t(t)].end();
                    w.destination = w.source = t;
                    items.push_back(w);
                }
            }
        // b. A region cut from its event splits it until a part matches.
        for (WorkItem& w : items) {
            for (;;) {
                EventRef e = matching_event(tt, d, w.destination, *w.region);
                if (!tt.none(w.destination, e)) {
                    e->marks |= kVsMarkKept;
                    w.event = e;
                    w.flags = kVsItemResolved;
                    break;
                }
                if (!split_for(tt, d, w)) break;
            }
        }
        // The source of a moved or copied region: its own track first, then any other.
        auto find_source = [&](WorkItem& w) -> bool {
            EventRef e = source_event(tt, d, w.destination, *w.region);
            if (!tt.none(w.destination, e)) {
                w.source = w.destination;
                w.event = e;
                return true;
            }
            for (int t = 0; t < tt.count; ++t) {
                if (t == w.destination) continue;
                e = source_event(tt, d, t, *w.region);
                if (tt.none(t, e)) continue;
                w.source = t;
                w.event = e;
                return true;
            }
            return false;
        };
        auto side_flag = [](const WorkItem& w) -> uint32_t {
            if (w.source == w.destination) return 0;
            return w.source > w.destination ? kVsItemSourceAbove : kVsItemSourceBelow;
        };
        // c. Moves: a source no region keeps goes where the region now is.
        for (WorkItem& w : items) {
            if (w.flags != 0) continue;
            WorkItem probe = w;
            if (!find_source(probe) || (probe.event->marks & kVsMarkKept)) continue;
            w = probe;
            w.event->marks |= kVsMarkMoved;
            w.flags =
                side_flag(w) | (w.region->position < w.event->start ? kVsItemMoveEarlier : kVsItemMoveLater);
        }
        // d. Copies: a further region of a source already kept or moved.
        for (WorkItem& w : items) {
            if (w.flags != 0) continue;
            WorkItem probe = w;
            if (!find_source(probe)) continue;
            w = probe;
            w.event->marks |= kVsMarkCopied;
            w.flags =
                side_flag(w) | (w.region->position < w.event->start ? kVsItemCopyEarlier : kVsItemCopyLater);
        }
        // e. What no region stands for is erased.
        for (int t = 0; t < tt.count; ++t) {
            EventList& l = tt.events[size_t(t)];
            for (auto e = l.begin(); e != l.end();) {
                if (e->marks & kVsMarks) {
                    ++e;
                    continue;
                }
                if (e->start < e->end) ++commands;
                erase_event(d, t, *e);
                e = l.erase(e);
            }
        }
        // f. Moves to higher tracks go out highest destination first, so none lands on material
        // still to be moved.
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (size_t i = 0; i + 1 < items.size(); ++i)
                if (items[i].destination > items[i].source &&
                    items[i + 1].destination > items[i].destination) {
                    std::swap(items[i], items[i + 1]);
                    swapped = true;
                }
        }
        // g. Issue the moves and copies.
        for (WorkItem& w : items) {
            bool move = w.flags & (kVsItemMoveEarlier | kVsItemMoveLater);
            bool copy = w.flags & (kVsItemCopyEarlier | kVsItemCopyLater);
            if (!move && !copy) continue;
            uint32_t p = round16(w.region->position);
            VsEvent& e = *w.event;
            uint64_t end = uint64_t(e.end) - e.start + p;
            if (end > UINT32_MAX) continue; // beyond the recorder's positions: left as it is
            int sv = d.song.current_vtrack[size_t(w.source)],
                dv = d.song.current_vtrack[size_t(w.destination)];
            VsQueueMmcStop(d, true);
            if (move)
                VsSendMove(d, w.source, sv, w.destination, dv, e.start, e.end, e.start, p);
            else
                VsSendCopy(d, w.source, sv, w.destination, dv, e.start, e.end, e.start, p);
            ++commands;
            w.region->offset = p;
            w.region->file = d.track_files[size_t(w.destination)];
            if (copy) {
                VsEvent placed = e;
                placed.start = p;
                placed.end = uint32_t(end);
                tt.insert(w.destination, placed);
                continue;
            }
            // The moved event keeps its identity: a copy of it issued later starts from here.
            e.start = p;
            e.end = uint32_t(end);
            EventList& to = tt.events[size_t(w.destination)];
            auto at = std::find_if(to.begin(), to.end(),
                                   [&](const VsEvent& x) { return &x != &e && x.start > e.start; });
            to.splice(at, tt.events[size_t(w.source)], w.event);
        }
    } else if (announced > 0) {
        for (int t = 0; t < tt.count; ++t) {
            for (const VsEvent& e : tt.events[size_t(t)]) {
                if (e.start < e.end) ++commands;
                erase_event(d, t, e);
            }
            tt.events[size_t(t)].clear();
        }
    }
    // The device's lists now hold what the recorder will, and the handed regions where it went.
    for (int t = 0; t < tt.count; ++t) {
        VsTrackPlaylist& p = d.song.playlists[size_t(t)];
        p.events.assign(tt.events[size_t(t)].begin(), tt.events[size_t(t)].end());
        if (VsRegion* handed = d.handed_regions[size_t(t)])
            std::copy(d.arrange_regions[size_t(t)].begin(), d.arrange_regions[size_t(t)].end(), handed);
    }
    if (d.edits_pending) return 0; // nothing was queued
    VsSendCommandBlock(d, 0, nullptr, 0, 0, kVsCommandTag);
    uint32_t high = 0;
    VsSongRange(d, nullptr, &high, -1);
    if (!d.apply_region_edits || d.apply_region_edits(d.completion_arg, high) != 0) ++d.transmissions;
    return commands;
}
} // namespace

int32_t VsTransmitEdits(VsRecorderDevice& d) {
    int32_t commands = transmit_edits(d);
    // The handed arrays were lent for this transmission only.
    d.handed_regions.fill(nullptr);
    return commands;
}

void VsTransmitPlaylistOf(VsRecorderDevice* d) {
    if (d) VsTransmitEdits(*d);
}

int32_t VsTransferReady() {
    auto* d = dynamic_cast<VsRecorderDevice*>(audio::AudioDriverOfFamily(audio::kFamilyVs));
    return d && d->recognised && d->transfer_state != -1 ? 1 : 0;
}

} // namespace mizar::hardware::vs
