/*
 * Keeps the song's region placements and the recorder driver's per-channel playlists in step, in
 * both directions. Outbound, a channel's play list becomes PlaybackNodes, TrackPlaylistBuild turns
 * those into sample records counted from bar 1, and TrackPlaylistSend hands them to the driver.
 * Inbound, TrackPlaylistFetch stores what the driver plays, and the sync and import functions
 * write it back into regions, use counts and launch events. The fetched lists and their two flags
 * live in RecorderPlaylists(), the regions handed out in VsHandedRegions(), and the last imported
 * folder in import_record(). A channel has to be fetched before it can be synced, which is why a
 * push after a load fetches, then syncs, then sends.
 */
#include "audio/files/playlists.h"

#include <algorithm>
#include <cstring>

#include "app/platform/handles.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_lifecycle.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "audio/files/region_events.h"
#include "audio/files/strip_silence.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio::files {

namespace {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

constexpr uint32_t kChannelStereo = 0x80;
constexpr uint8_t kEnvTypeAudio = 17;
constexpr uint32_t kObjectChannel = 142, kObjectFamily = 147; // of an audio object
constexpr int32_t kRegionTarget = -96;                        // a launch of a region
constexpr uint16_t kMsgRegionsAdded = 68;

// The recorder's handle of a file it holds: its recorder field.
uint32_t recorder_handle(int32_t file_id) {
    // The result 0 covers a negative id, an id without an entry and an entry whose handle field is
    // zero, so it cannot tell them apart.
    const uint8_t* e = file_id >= 0 ? AudioFileById(file_id) : nullptr;
    return e ? le32(e + afe::kDriverHandle3) : 0;
}

// Returns copies because the nodes belong to the iterator's pool, which closing the iterator
// empties. Pointers that TrackPlaylistBuild keeps must therefore point into this vector and not
// into the pool.
std::vector<PlaybackNode> nodes_of(const AudioChannelState* channel) {
    PlaybackItemIterator it;
    PlaybackItemIteratorOpen(&it, channel);
    std::vector<PlaybackNode> out;
    while (const PlaybackNode* n = PlaybackItemNext(&it))
        out.push_back(*n);
    PlaybackItemIteratorClose(&it);
    return out;
}

// Null when there is no recorder to ask; callers test for that before they use the result.
RecorderPlaylistOps* ops() {
    return AudioRecorderPlaylistOps();
}

// The pool's recorder file of a handle, or -1.
int32_t drfi_of_handle(uint32_t handle) {
    // File ids advance in steps of 4, and 0x7FFC (32764) is the last step that fits the signed
    // 16-bit file id stored in an event.
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4)
        if (const uint8_t* e = AudioFileById(int32_t(id)))
            if (le32(e + afe::kType) == kTypeDrfi && le32(e + afe::kDriverHandle3) == handle)
                return int32_t(id);
    return -1;
}

// A recorder file joins the pool under the name the recorder gives its handle.
int32_t add_drfi_spec(uint32_t handle, const app::FileSpec& spec, int32_t frames) {
    // The entry is built in a zeroed buffer that holds the head and region 0. It starts with one
    // region because region_for and repoint_one_event use region 0 as the carrier when they
    // append.
    std::vector<uint8_t> rec(afe::kInitSize, 0);
    AudioFileEntryInit(rec.data(), spec, kTypeDrfi);
    put_le32(rec.data() + afe::kRegionCount, 1);
    put_le32(rec.data() + afe::kFrames, uint32_t(std::max(frames, 0)));
    put_le16(rec.data() + afe::kChannels, 1);
    put_le16(rec.data() + afe::kBits, 16);
    put_le32(rec.data() + afe::kDriverHandle3, handle);
    rec[afe::kOnline] = 1;
    uint8_t* r0 = rec.data() + afe::kHeadSize;
    // Region 0 gets the same length as the file; a negative frame count becomes 0 in both places.
    put_le32(r0 + arg::kLength, uint32_t(std::max(frames, 0)));
    return AudioFileEntryAdd(rec.data(), int32_t(rec.size()), false);
}
// A recorder names its files by path: the folder up to the last '/', then the name.
app::FileSpec spec_of_recorder_name(const std::string& name) {
    // The slash stays with the folder: "a/b/take" gives the folder "a/b/" and the name "take". A
    // name without a slash gets an empty folder.
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) return app::FileSpec{0, std::string(), name};
    return app::FileSpec{0, name.substr(0, slash + 1), name.substr(slash + 1)};
}
int32_t add_drfi(uint32_t handle, const std::string& name, int32_t frames) {
    return add_drfi_spec(handle, spec_of_recorder_name(name), frames);
}

// The file grows to hold frames up to `end` (a recorder file's length is what its lists reach).
void reach(int32_t id, int64_t end) {
    uint8_t* e = AudioFileById(id);
    // The length grows but does not shrink, so a shorter list leaves it alone. It is capped at
    // INT32_MAX because the field is read back as a signed number.
    if (e && int64_t(int32_t(le32(e + afe::kFrames))) < end)
        put_le32(e + afe::kFrames, uint32_t(std::min<int64_t>(end, INT32_MAX)));
}

// An unused region of the file with that span and no anchor; else one appended. -1 when none
// could be made.
int32_t region_for(int32_t id, int32_t start, int32_t length) {
    // The region comes back without a use: the caller must raise its use count. Until it does,
    // another call with the same span returns the same index.
    uint8_t* e = AudioFileById(id);
    if (!e) return -1;
    for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i) {
        const uint8_t* r = RegionAt(e, i);
        // The use count is read as signed, so zero and negative both mean unused. A region with an
        // anchor is passed over even when its span fits, since its placements would start
        // elsewhere.
        if (int16_t(le16(r + arg::kUseCount)) < 1 && int32_t(le32(r + arg::kStart)) == start &&
            int32_t(le32(r + arg::kLength)) == length && le32(r + arg::kAnchor) == 0)
            return i;
    }
    // Appending copies region 0: it takes the span for the copy and gets its own back.
    uint8_t kept[arg::kSize];
    // Region 0 may be in use by events, so its bytes are kept whole and put back below.
    std::memcpy(kept, RegionAt(e, 0), arg::kSize);
    put_le32(RegionAt(e, 0) + arg::kStart, uint32_t(start));
    put_le32(RegionAt(e, 0) + arg::kLength, uint32_t(length));
    put_le32(RegionAt(e, 0) + arg::kAnchor, 0);
    put_le16(RegionAt(e, 0) + arg::kUseCount, 0);
    const int32_t appended = AudioRegionsAppend(id, 1);
    // The entry is looked up again instead of reusing the pointer, since an append may move it.
    // Region 0 is restored before the result is judged, so a failed append leaves it as it was.
    e = AudioFileById(id);
    std::memcpy(RegionAt(e, 0), kept, arg::kSize);
    return appended == 1 ? AudioEntryRegionCount(e) - 1 : -1;
}

// The recorder moved a placement into another of its files: the events of the region play a
// region of that file with the recorder's span. False when no region could be made.
bool repoint_events(int32_t from_id, int32_t from_region, int32_t to_id, int32_t start, int32_t length) {
    // Both callers come here only with a region whose use count is below 2; shared regions are
    // left alone or go through repoint_one_event. The result tells whether a region was made, not
    // how many events matched.
    song::SongArena* s = song::CurrentSong();
    const int32_t to = region_for(to_id, start, length);
    if (to < 0) return false;
    // The search covers the events of the root folder itself; launches inside other folders are
    // not visited.
    const int32_t folder = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
    for (song::Addr ev = list ? song::FirstEventAt(list) : 0; ev && !song::EventListEndsAt(ev);
         ev = song::NextEvent(ev)) {
        uint8_t* p = s->ptr(ev);
        if (song::UnitStatus(ev) != song::ev::kStatusRegionLaunch ||
            int16_t(le16(p + rev::kFileId)) != from_id || int16_t(le16(p + rev::kRegion)) != from_region)
            continue;
        put_le16(p + rev::kFileId, uint16_t(to_id));
        put_le16(p + rev::kRegion, uint16_t(to));
        uint8_t* nr = RegionAt(AudioFileById(to_id), to);
        // One use moves with each event: the new region gains it and the old one loses it, with 0
        // as the floor.
        put_le16(nr + arg::kUseCount, uint16_t(le16(nr + arg::kUseCount) + 1));
        uint8_t* old = RegionAt(AudioFileById(from_id), from_region);
        put_le16(old + arg::kUseCount, uint16_t(std::max(0, int16_t(le16(old + arg::kUseCount)) - 1)));
    }
    return true;
}

// The root folder's region launch that plays this placement: its file and region, at the song
// position the organise pass gives a launch of the root folder. 0 when none.
song::Addr placement_event(const PlaybackNode& n) {
    // File and region alone cannot tell apart two launches of the same region, so the computed
    // start decides. The first event that matches is returned.
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    const int32_t folder = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    int32_t origin = song::TakeSequenceOffset(folder);
    // An offset with a nonzero low byte is cut down to a multiple of 256, as 0x1234 becomes
    // 0x1200; one that already is a multiple stays as it stands.
    if (origin & 0xff) origin &= 0x7fffff00;
    const int32_t song_start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
    for (song::Addr ev = list ? song::FirstEventAt(list) : 0; ev && !song::EventListEndsAt(ev);
         ev = song::NextEvent(ev)) {
        const uint8_t* p = s->ptr(ev);
        if (song::UnitStatus(ev) != song::ev::kStatusRegionLaunch ||
            int16_t(le16(p + rev::kFileId)) != n.file_id || int16_t(le16(p + rev::kRegion)) != n.region)
            continue;
        // The low byte and the top bit of the event word are masked off, and the signed kChannel
        // field shifts the start in units of 256. With the word 0x2710, a song start of 9600, an
        // origin of 0 and a field of 2, this gives 9984 - 9600 + 512, so kBar1Position + 896.
        const int64_t start = int64_t(le32(p) & 0x7fffff00u) - song_start + origin + kBar1Position +
                              int64_t(int16_t(le16(p + rev::kChannel))) * 256;
        if (start == n.start) return ev;
    }
    return 0;
}

// One placement of a region others share moved: its event alone plays a copy of the region
// (name, anchor and all) in file `to_id` from `start`. False when no region could be made.
bool repoint_one_event(song::Addr ev, int32_t from_id, int32_t from_region, int32_t to_id, int32_t start) {
    // Unlike repoint_events, this changes a single event and leaves the others on the old region.
    // The new region differs from the old one in its start and use count; its length is kept.
    uint8_t* e = AudioFileById(to_id);
    uint8_t* from_entry = AudioFileById(from_id);
    if (!e || !from_entry || from_region < 0 || from_region >= AudioEntryRegionCount(from_entry))
        return false;
    uint8_t copy[arg::kSize];
    // The copy is taken before region 0 is overwritten below. That order matters when both ids
    // name the same file and the region copied is region 0 itself.
    std::memcpy(copy, RegionAt(from_entry, from_region), arg::kSize);
    put_le32(copy + arg::kStart, uint32_t(start));
    put_le16(copy + arg::kUseCount, 0);
    // Appending copies region 0: it carries the copy and gets its own back.
    uint8_t kept[arg::kSize];
    std::memcpy(kept, RegionAt(e, 0), arg::kSize);
    std::memcpy(RegionAt(e, 0), copy, arg::kSize);
    const int32_t appended = AudioRegionsAppend(to_id, 1);
    e = AudioFileById(to_id);
    std::memcpy(RegionAt(e, 0), kept, arg::kSize);
    // Region 0 is already back in place here, and the event has not been touched, so a failed
    // append changes nothing in the song.
    if (appended != 1) return false;
    const int32_t to = AudioEntryRegionCount(e) - 1;
    song::SongArena* s = song::CurrentSong();
    uint8_t* p = s->ptr(ev);
    put_le16(p + rev::kFileId, uint16_t(to_id));
    put_le16(p + rev::kRegion, uint16_t(to));
    uint8_t* nr = RegionAt(AudioFileById(to_id), to);
    // The appended region belongs to this one event, so the count is set to 1 rather than raised.
    put_le16(nr + arg::kUseCount, 1);
    // The old region is looked up afresh, because the append may have moved the entry when both
    // ids are the same file.
    uint8_t* old = RegionAt(AudioFileById(from_id), from_region);
    put_le16(old + arg::kUseCount, uint16_t(std::max(0, int16_t(le16(old + arg::kUseCount)) - 1)));
    return true;
}

int32_t position_of_samples(int64_t samples) {
    // A negative sample count is taken as bar 1, and a count beyond INT32_MAX is cut to it before
    // the conversion.
    const int32_t ticks =
        SongTicksForSamples(kBar1Position, int32_t(std::clamp<int64_t>(samples, 0, INT32_MAX)));
    song::SongArena* s = song::CurrentSong();
    // Event words stand the song start for bar 1.
    return int32_t(song::HeaderU32(s, song::hdr::kSongStart)) + ticks;
}

} // namespace

// One state for the whole program, built on first use. Resetting assigns a new value in place, so
// references to it stay valid, but iterators and references into its channels do not.
RecorderPlaylistState& RecorderPlaylists() {
    static RecorderPlaylistState s;
    return s;
}

void RecorderPlaylistsReset() {
    RecorderPlaylists() = RecorderPlaylistState{};
}

// The pool is filled completely here, so Next just advances an index, and later edits of the
// channel's play list do not show up in an open iterator. A channel without a list gives an empty
// pool.
void PlaybackItemIteratorOpen(PlaybackItemIterator* it, const AudioChannelState* channel) {
    *it = PlaybackItemIterator{};
    it->channel = channel;
    const ChannelPlayList* list = ChannelPlaylistOf(channel);
    // The capacity doubles from kPlaybackPoolNodes until the list fits, so filling the pool does
    // not reallocate it.
    size_t capacity = kPlaybackPoolNodes;
    const size_t wanted = list ? list->entries.size() : 0;
    while (capacity < wanted)
        capacity *= 2;
    it->pool.reserve(capacity);
    if (!list) return;
    for (const ChannelPlayEntry& e : list->entries) {
        // An entry at or past kPlayListEnd ends the walk, so whatever stands behind it is not
        // played. Entries without a file or with no length are skipped one by one instead.
        if (e.start >= kPlayListEnd) break;
        if (e.file_id < 0 || e.region_length <= 0) continue;
        PlaybackNode n;
        n.start = e.start;
        n.length = e.region_length;
        n.offset = e.region_start;
        n.anchor = e.anchor;
        n.file_id = e.file_id;
        n.region = e.region;
        // The handle is resolved once here; TrackPlaylistBuild then copies it into its record
        // without another look at the file table.
        n.file = recorder_handle(e.file_id);
        it->pool.push_back(n);
    }
}

// The pointer leads into the iterator's pool and holds until the iterator is closed or opened
// again. Null marks the end, and a null iterator counts as ended.
const PlaybackNode* PlaybackItemNext(PlaybackItemIterator* it) {
    if (!it || it->current >= it->pool.size()) return nullptr;
    return &it->pool[it->current++];
}

void PlaybackItemIteratorClose(PlaybackItemIterator* it) {
    if (it) *it = PlaybackItemIterator{};
}

// The earlier position is passed first in both cases, and the sign is added afterwards. Positions
// before bar 1 thus give negative counts, which TrackPlaylistBuild needs for its cut.
int64_t SamplesFromBar1(int32_t position) {
    return position >= kBar1Position ? int64_t(SongSamplesBetween(kBar1Position, position))
                                     : -int64_t(SongSamplesBetween(position, kBar1Position));
}

// Returns the sum of the callback's results, so a callback that returns 1 for the items it accepts
// gets their count. Slots without a driver are passed over.
int32_t ForEachPlaybackItem(const std::function<int32_t(const PlaybackItemInfo&)>& callback) {
    int32_t sum = 0;
    for (AudioDriverSlot* slot = AudioDriverChainHead(); slot; slot = slot->next) {
        if (!slot->driver) continue;
        for (AudioChannelState* c = slot->lists[0]; c; c = c->next) {
            // A stereo channel in mode 1 plays both sides; modes 0 and 2 the first, others the second.
            int first = -1, last = -1;
            // A channel without the stereo flag keeps -1 for both bounds, so the loop below still
            // runs once and reports side -1.
            if (c->flags & kChannelStereo) {
                first = last = c->pair == 0 || c->pair == 2 ? 0 : 1;
                if (c->pair == 1) first = 0, last = 1;
            }
            const std::vector<PlaybackNode> nodes = nodes_of(c);
            for (int side = first; side <= last; ++side)
                for (const PlaybackNode& n : nodes) {
                    PlaybackItemInfo info;
                    // A start before bar 1 is merely raised to 0 here; length and offset are
                    // passed on whole, while TrackPlaylistBuild trims both.
                    info.start =
                        int32_t(std::clamp<int64_t>(SamplesFromBar1(n.start) - n.anchor, 0, INT32_MAX));
                    info.length = n.length;
                    info.file_id = n.file_id;
                    info.offset = n.offset;
                    info.family = slot->family;
                    info.channel = c->index;
                    info.side = side;
                    sum += callback(info);
                }
        }
    }
    return sum;
}

// When given, kept runs parallel to the result: kept[i] is the node behind record i. Its pointers
// lead into nodes, so the caller must keep that vector alive and unchanged while using them.
std::vector<PlaylistRecord> TrackPlaylistBuild(const std::vector<PlaybackNode>& nodes,
                                               std::vector<const PlaybackNode*>* kept) {
    std::vector<PlaylistRecord> out;
    if (kept) kept->clear();
    for (const PlaybackNode& n : nodes) {
        int64_t start = SamplesFromBar1(n.start) - n.anchor, length = n.length, offset = n.offset;
        // Nothing plays before bar 1: the record starts there, further into its file.
        if (start < 0) {
            // A start of -100 with length 500 and offset 20 becomes start 0, length 400 and offset
            // 120, so the sound heard after bar 1 stays where it was.
            length += start;
            offset -= start;
            start = 0;
        }
        // This drops a placement that ends at or before bar 1, as well as one without length.
        if (length < 1) continue;
        PlaylistRecord r{uint32_t(start), uint32_t(std::min<int64_t>(length, UINT32_MAX)), uint32_t(offset),
                         n.file};
        if (!out.empty()) {
            PlaylistRecord& prev = out.back();
            // Comparing with the last record alone is enough while the starts ascend. A record at
            // 1000 with length 500 is cut to 200 when the next starts at 1200. Whatever it would
            // have played after the end of the later one is lost too, because the record is not
            // split.
            if (int64_t(prev.start) + prev.length > start) {
                // The later placement wins where they overlap.
                const int64_t left = start - int64_t(prev.start);
                // Nothing of the earlier record would remain, so the new one takes its slot, and
                // kept has to change in the same step to stay parallel.
                if (left < 1) {
                    prev = r;
                    if (kept) kept->back() = &n;
                    continue;
                }
                prev.length = uint32_t(left);
            }
        }
        out.push_back(r);
        if (kept) kept->push_back(&n);
    }
    return out;
}

// A negative result means not fetched, while 0 is a valid answer for an empty playlist. After a
// failed answer the channel's entry stays with its negative count, which makes TrackPlaylistSend
// try again and RecorderChannelSync skip the channel.
int32_t TrackPlaylistFetch(const AudioChannelState* channel) {
    if (!channel || !ops()) return -1;
    FetchedPlaylist& f = RecorderPlaylists().channels[channel->index];
    const int32_t count = ops()->PlaylistCount(channel->index);
    f.records.clear();
    // A driver that cannot answer leaves the list not fetched (a negative count).
    f.count = std::min(count, 0);
    if (count > 0) {
        f.records.resize(size_t(count));
        // The driver fills at most the records allocated for the count it gave.
        const int32_t filled = ops()->PlaylistFill(channel->index, f.records.data(), count);
        f.count = filled < 0 ? filled : std::min(filled, count);
        // The vector is trimmed to what was really filled, so no blank records are compared or
        // imported later; a failed fill leaves it empty.
        f.records.resize(size_t(std::max(f.count, 0)));
    }
    return f.count;
}

void TrackPlaylistFree(const AudioChannelState* channel) {
    if (channel) RecorderPlaylists().channels.erase(channel->index);
}

// Returns 1 when nothing had to be sent, otherwise the driver's own result. For a channel of
// another family it just clears away the entry of a failed fetch.
int32_t TrackPlaylistSend(const AudioChannelState* channel) {
    if (!channel) return 1;
    RecorderPlaylistState& st = RecorderPlaylists();
    if (channel->family != kRecorderFamily) {
        auto it = st.channels.find(channel->index);
        if (it != st.channels.end() && it->second.count < 0) st.channels.erase(it);
        return 1;
    }
    if (!ops()) return 1;
    auto it = st.channels.find(channel->index);
    if (it == st.channels.end() || it->second.count < 0) TrackPlaylistFetch(channel);
    // Until an import sets recorder_changed the playlist is read but not written, so a song that
    // has taken nothing from the recorder leaves the recorder's own list alone.
    if (!st.recorder_changed) return 1;
    std::vector<PlaylistRecord> records = TrackPlaylistBuild(nodes_of(channel), nullptr);
    const int32_t err = ops()->PlaylistSet(channel->index, records.data(), int32_t(records.size()));
    AudioDriverReportError(kRecorderFamily, err);
    // The records sent replace the fetched ones, so a later sync compares with what was last
    // handed over and not with the list from before.
    FetchedPlaylist& f = st.channels[channel->index];
    f.count = int32_t(records.size());
    f.records = std::move(records);
    return err;
}

// Returns the number of bytes copied; 0 also covers a missing overview, an empty range and
// negative frames.
int32_t OverviewCopyRange(int32_t destination_id, int32_t destination_frame, int32_t source_id,
                          int32_t source_frame, int32_t frames) {
    uint8_t* d = AudioFileById(destination_id);
    uint8_t* s = AudioFileById(source_id);
    app::Handle dh = d ? OverviewOfEntry(d) : nullptr, sh = s ? OverviewOfEntry(s) : nullptr;
    if (!dh || !sh || frames <= 0 || destination_frame < 0 || source_frame < 0) return 0;
    // A channel count of 0 is treated as 1. Each file is measured with its own count, since the
    // two may differ.
    const int32_t dc = std::max<int32_t>(le16(d + afe::kChannels), 1),
                  sc = std::max<int32_t>(le16(s + afe::kChannels), 1);
    // Byte positions of the frame ranges (the image's header included), each cut to its image.
    const int64_t d0 = OverviewByteSize(destination_frame, dc), s0 = OverviewByteSize(source_frame, sc);
    const int64_t d1 = OverviewByteSize(destination_frame + frames, dc),
                  s1 = OverviewByteSize(source_frame + frames, sc);
    const int64_t dsize = app::HandleGetSize(dh), ssize = app::HandleGetSize(sh);
    const int64_t dn = std::min(d1, dsize) - d0, sn = std::min(s1, ssize) - s0;
    // The shorter of the two ranges decides. A range that begins past the end of its image gives a
    // negative number here and ends in the return of 0.
    const int64_t n = std::min(dn, sn);
    if (n <= 0) return 0;
    // Source and destination may be the same image with overlapping ranges, which memmove allows
    // and memcpy does not.
    std::memmove(app::HandleData(dh) + d0, app::HandleData(sh) + s0, size_t(n));
    return int32_t(n);
}

// Compares record i of the song's list with record i of the fetched list and moves the song's
// region where file or offset differ. A difference in start or length alone is not taken over, and
// surplus records on either side are ignored. Returns the number of placements changed.
int32_t RecorderChannelSync(const AudioChannelState* c) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !c || !ops()) return 0;
    auto it = RecorderPlaylists().channels.find(c->index);
    if (it == RecorderPlaylists().channels.end() || it->second.count < 0) return 0;
    const std::vector<PlaybackNode> nodes = nodes_of(c);
    std::vector<const PlaybackNode*> kept;
    const std::vector<PlaylistRecord> now = TrackPlaylistBuild(nodes, &kept);
    const std::vector<PlaylistRecord> fetched = it->second.records;
    int32_t changed = 0;
    for (size_t i = 0; i < now.size() && i < fetched.size(); ++i) {
        const PlaylistRecord& f = fetched[i];
        if (f.offset == now[i].offset && f.file == now[i].file) continue;
        const PlaybackNode& n = *kept[i];
        int32_t id = n.file_id;
        if (f.file != now[i].file) {
            // A recorder file not yet in the pool is added under the name the driver gives, long
            // enough for this record.
            id = drfi_of_handle(f.file);
            if (id < 0) id = add_drfi(f.file, ops()->PlaylistFileName(f.file), int32_t(f.offset + f.length));
            if (id < 0) continue;
        }
        reach(id, int64_t(f.offset) + f.length);
        uint8_t* e = AudioFileById(n.file_id);
        if (!e || n.region < 0 || n.region >= AudioEntryRegionCount(e)) continue;
        // A region other events play too keeps its span: only this placement moved.
        if (int16_t(le16(RegionAt(e, n.region) + arg::kUseCount)) >= 2) continue;
        // The overview of the old span is carried over to the new one, so the new place has a
        // picture to show if both files have an overview.
        OverviewCopyRange(id, int32_t(f.offset), n.file_id, n.offset, int32_t(f.length));
        if (id == n.file_id) {
            uint8_t* r = RegionAt(AudioFileById(id), n.region);
            put_le32(r + arg::kStart, f.offset);
            // The length is written along with the start because the region has no other user
            // whose span this could disturb; shared regions were skipped above.
            put_le32(r + arg::kLength, f.length);
        } else if (!repoint_events(n.file_id, n.region, id, int32_t(f.offset), int32_t(f.length))) {
            continue;
        }
        ++changed;
    }
    return changed;
}

// Keyed by channel. The vectors regions, before and nodes belong together by index: the current
// region, its state for comparison and the placement it came from.
std::map<int32_t, HandedTrackRegions>& VsHandedRegions() {
    static std::map<int32_t, HandedTrackRegions> handed;
    return handed;
}

// Returns 0 without a song or a recorder driver, and the handed regions then stay for a later
// call; otherwise 1, whether or not something changed.
int32_t ApplyVsRegionEdits(intptr_t, uint32_t) {
    song::SongArena* s = song::CurrentSong();
    AudioDriver* driver = AudioDriverOfFamily(kRecorderFamily);
    if (!s || !driver) return 0;
    int32_t changed = 0;
    for (auto& [channel, h] : VsHandedRegions()) {
        for (size_t i = 0; i < h.regions.size() && i < h.before.size() && i < h.nodes.size(); ++i) {
            const TrackRegion& r = h.regions[i];
            const TrackRegion& was = h.before[i];
            // An entry without a file is skipped, as is one with the same file and offset as
            // before; a change of length alone is not taken over.
            if (r.file == nullptr || (r.offset == was.offset && r.file == was.file)) continue;
            const PlaybackNode& n = h.nodes[i];
            int32_t id = n.file_id;
            if (r.file != was.file) {
                // The driver's file reference means nothing to the pool, so it is translated to a
                // file spec first and then looked up by that.
                const app::FileSpec* spec = driver->StreamFileRecord(r.file);
                if (!spec) continue;
                id = AudioFileIdOfSpec(*spec);
                if (id < 0)
                    id = add_drfi_spec(0, *spec,
                                       int32_t(std::min<int64_t>(int64_t(r.offset) + r.length, INT32_MAX)));
                if (id < 0) continue;
            }
            reach(id, int64_t(r.offset) + r.length);
            uint8_t* e = AudioFileById(n.file_id);
            if (!e || n.region < 0 || n.region >= AudioEntryRegionCount(e)) continue;
            // A region other placements play too keeps its span: this placement's event alone
            // takes a region of its own where the recorder put it, so the next transmission
            // finds it in step and sends it no more.
            if (int16_t(le16(RegionAt(e, n.region) + arg::kUseCount)) >= 2) {
                const song::Addr ev = placement_event(n);
                if (!ev) continue;
                OverviewCopyRange(id, int32_t(r.offset), n.file_id, int32_t(was.offset), int32_t(r.length));
                // The difference between was.offset and n.offset is the part cut off before bar 1,
                // and the region start must lie that much earlier. With n.offset 20, was.offset
                // 120 and r.offset 620, the region starts at 520 and the recorder still plays from
                // 620.
                if (repoint_one_event(ev, n.file_id, n.region, id,
                                      int32_t(r.offset) - (int32_t(was.offset) - n.offset)))
                    ++changed;
                continue;
            }
            OverviewCopyRange(id, int32_t(r.offset), n.file_id, int32_t(was.offset), int32_t(r.length));
            if (id == n.file_id) {
                uint8_t* rg = RegionAt(AudioFileById(id), n.region);
                // The region's start moves with the placement's offset (the cut before bar 1 stays).
                put_le32(rg + arg::kStart,
                         uint32_t(int64_t(le32(rg + arg::kStart)) + int64_t(r.offset) - was.offset));
            } else if (!repoint_events(n.file_id, n.region, id,
                                       int32_t(r.offset) - (int32_t(was.offset) - n.offset), n.length)) {
                continue;
            }
            ++changed;
        }
    }
    // Emptying the map keeps the same edits from being applied again by the next call.
    VsHandedRegions().clear();
    if (changed) AudioPoolRegionsEdited();
    AudioPoolPost(515, -1);
    return 1;
}

// Another song than the current one is refused, since RecorderChannelSync and its helpers work on
// the current song. The return value is the number of placements changed over the recorder's
// channels.
int32_t RecorderPlaylistsSync(song::SongArena* s, int32_t) {
    if (!s || s != song::CurrentSong() || !ops()) return 0;
    int32_t changed = 0;
    for (AudioDriverSlot* slot = AudioDriverChainHead(); slot; slot = slot->next)
        if (slot->family == kRecorderFamily)
            for (AudioChannelState* c = slot->lists[0]; c; c = c->next)
                changed += RecorderChannelSync(c);
    if (changed) AudioPoolRegionsEdited();
    AudioPoolPost(515, -1);
    return changed;
}

namespace {
template <typename F> void each_recorder_channel(F&& f) {
    for (AudioDriverSlot* slot = AudioDriverChainHead(); slot; slot = slot->next)
        if (slot->family == kRecorderFamily)
            for (AudioChannelState* c = slot->lists[0]; c; c = c->next)
                f(c);
}
} // namespace

// Does not talk to the driver yet: it drops lists that belonged to the earlier song and leaves the
// reading to the next RecorderPlaylistsPush. Clearing recorder_changed keeps the loaded song from
// overwriting the recorder's playlist.
void RecorderPlaylistsAfterLoad() {
    RecorderPlaylistState& st = RecorderPlaylists();
    st.channels.clear();
    st.recorder_changed = false;
    st.read_pending = ops() != nullptr;
}

// Returns the number of placements changed by the sync, which is 0 on a push without a pending
// read.
int32_t RecorderPlaylistsPush(song::SongArena* s) {
    RecorderPlaylistState& st = RecorderPlaylists();
    int32_t changed = 0;
    // The recorder may have been edited while the song was away: what it plays now comes first.
    if (st.read_pending && ops() && s) {
        // Cleared first, so the read happens once for a load. Without a recorder or a song the
        // flag stays set and a later push catches up.
        st.read_pending = false;
        each_recorder_channel([](AudioChannelState* c) { TrackPlaylistFetch(c); });
        changed = RecorderPlaylistsSync(s, 0);
    }
    // Sending comes last: done earlier, it could replace the recorder's list before its edits had
    // reached the song.
    each_recorder_channel([](AudioChannelState* c) { TrackPlaylistSend(c); });
    return changed;
}

// Returns the zero-based recorder channel of a folder's track, or -1 when the track has no audio
// object of the recorder family.
int32_t RecorderTrackChannel(int32_t sequence, int32_t track) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return -1;
    const song::Addr tr = song::FolderTrackRecordOf(sequence, track);
    if (!tr || !s->contains(tr + song::trk::kObject + 2)) return -1;
    const song::Addr oa = song::EnvObjectByNumber(int32_t(le16(s->ptr(tr + song::trk::kObject))));
    // The bounds test reaches beyond the highest field read below, at offset 147.
    if (!oa || oa == song::NullObject(s) || !s->contains(oa + 150)) return -1;
    const uint8_t* o = s->ptr(oa);
    if (o[environment::envobj::kType] != kEnvTypeAudio || o[kObjectFamily] != kRecorderFamily) return -1;
    // The object's one-based channel number names the recorder's track when the configuration
    // has no record of it.
    int32_t channel = config::AudioObjectChannelIndex(o);
    // Channel number 3 gives index 2, and a number of 0 gives -1, which callers read as no
    // channel.
    if (channel < 0) channel = int16_t(le16(o + kObjectChannel)) - 1;
    return channel;
}

// The callback may mark the event as deleted, but it must not compact the list, because the walk
// goes on from that event.
void ForEachRegionEventOnTrack(int32_t sequence, int32_t track,
                               const std::function<void(song::Addr event)>& f) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return;
    const song::Addr list = song::EventsOfObject(song::kTableSequences, sequence);
    for (song::Addr ev = list ? song::FirstEventAt(list) : 0; ev && !song::EventListEndsAt(ev);
         ev = song::NextEvent(ev)) {
        if (!s->contains(ev) || ev + rev::kSize > s->end()) break;
        // Region launches store their track negated, so track 3 is found by the value -3.
        if (song::UnitStatus(ev) == song::ev::kStatusRegionLaunch &&
            int16_t(le16(s->ptr(ev) + rev::kTrack)) == -track)
            f(ev);
    }
}

// Replaces what the track holds with one launch per record. Returns -1, with the track untouched,
// when it is not a recorder track; otherwise the number of events made, which may be less than the
// number of records.
int32_t RecorderTrackImportRecords(int32_t sequence, int32_t track,
                                   const std::vector<PlaylistRecord>& records,
                                   const std::function<app::FileSpec(uint32_t handle)>& spec_of) {
    song::SongArena* s = song::CurrentSong();
    if (!s || RecorderTrackChannel(sequence, track) < 0) return -1;
    // The track's region events go, their regions' uses with them.
    bool any_deleted = false;
    // The old uses are dropped before new regions are sought, so region_for can find the regions
    // just freed. Importing an unchanged playlist again thus takes the same regions instead of
    // appending more.
    ForEachRegionEventOnTrack(sequence, track, [&](song::Addr ev) {
        const uint8_t* p = s->ptr(ev);
        if (uint8_t* r = AudioRegionById(int16_t(le16(p + rev::kFileId)), int16_t(le16(p + rev::kRegion))))
            put_le16(r + arg::kUseCount, uint16_t(std::max(0, int16_t(le16(r + arg::kUseCount)) - 1)));
        song::MarkEventDeleted(ev);
        any_deleted = true;
    });
    // Compaction waits until the walk is over, since it would shift the events the walk is still
    // stepping through.
    if (any_deleted) song::CompactEventList(song::kTableSequences, sequence, false);
    int32_t made = 0;
    for (const PlaylistRecord& rec : records) {
        const app::FileSpec spec = spec_of(rec.file);
        // The spec is tried before the handle, so a file already in the pool is used even if its
        // entry carries no matching handle. A new entry is the last resort.
        int32_t id = AudioFileIdOfSpec(spec);
        if (id < 0) id = drfi_of_handle(rec.file);
        if (id < 0) id = add_drfi_spec(rec.file, spec, int32_t(rec.offset + rec.length));
        if (id < 0) continue;
        reach(id, int64_t(rec.offset) + rec.length);
        const int32_t region = region_for(id, int32_t(rec.offset), int32_t(rec.length));
        if (region < 0) continue;
        uint8_t* r = RegionAt(AudioFileById(id), region);
        // The recorder's regions move only on the recorder.
        if (le32(AudioFileById(id) + afe::kType) == kTypeDrfi) r[arg::kLock] = 1;
        put_le16(r + arg::kUseCount, uint16_t(le16(r + arg::kUseCount) + 1));
        const song::Addr ev =
            song::CreateLaunch(sequence, position_of_samples(rec.start), kRegionTarget, track, false);
        if (!ev) continue;
        uint8_t* p = song::CurrentSong()->ptr(ev);
        // The launch was created with a general region target; file and region are written into it
        // afterwards.
        put_le16(p + rev::kFileId, uint16_t(id));
        put_le16(p + rev::kRegion, uint16_t(region));
        put_le16(p + rev::kCrossOffset, 0x8000);
        std::memset(p + 24, 0, 12);
        p[rev::kMark] = p[33] = rev::kFadeMark;
        ++made;
    }
    AudioPoolPost(kMsgRegionsAdded, -1);
    return made;
}

// Returns -1 when nothing could be read. An empty playlist is a valid answer instead: it clears
// the track and returns 0.
int32_t RecorderTrackImport(int32_t sequence, int32_t track) {
    const int32_t channel = RecorderTrackChannel(sequence, track);
    if (channel < 0 || !ops()) return -1;
    // A stand-alone channel state is enough here, because TrackPlaylistFetch reads nothing but its
    // index.
    AudioChannelState probe;
    probe.index = uint16_t(channel);
    probe.family = kRecorderFamily;
    // The track keeps its regions while the recorder cannot give its list.
    if (TrackPlaylistFetch(&probe) < 0) return -1;
    // From here on TrackPlaylistSend transmits for the recorder's channels, as the song now holds
    // what the recorder played.
    RecorderPlaylists().recorder_changed = true;
    const std::vector<PlaylistRecord> records = RecorderPlaylists().channels[channel].records;
    return RecorderTrackImportRecords(sequence, track, records, [](uint32_t handle) {
        return spec_of_recorder_name(ops()->PlaylistFileName(handle));
    });
}

namespace {

constexpr const char* kImportName = "VS Playlist";

// A region event goes: its region loses the use.
void drop_region_use(song::Addr ev) {
    const uint8_t* p = song::CurrentSong()->ptr(ev);
    // A launch whose region no longer exists has nothing to give back, and the count does not fall
    // below 0.
    if (uint8_t* r = AudioRegionById(int16_t(le16(p + rev::kFileId)), int16_t(le16(p + rev::kRegion))))
        put_le16(r + arg::kUseCount, uint16_t(std::max(0, int16_t(le16(r + arg::kUseCount)) - 1)));
}

// The remembered import, while it is still a folder of the current song.
struct ImportRecord {
    // The song is kept beside the number because the same sequence number can exist in another
    // song.
    song::SongArena* song = nullptr;
    int32_t sequence = -1;
};
ImportRecord& import_record() {
    static ImportRecord r;
    return r;
}

} // namespace

// The record is tested again on each call, as the folder may have been deleted or moved out of its
// parent since. When a test fails the record is reset, and -1 is returned.
int32_t VsImportSequence() {
    ImportRecord& r = import_record();
    song::SongArena* s = song::CurrentSong();
    if (r.sequence < 0 || !s || r.song != s || song::SequenceSlotState(r.sequence) >= 2 ||
        !song::SequencePointerOrNull(r.sequence) || !song::IsSequenceFolder(r.sequence) ||
        song::ParentFolderOf(r.sequence) < 0) {
        r = ImportRecord{};
        return -1;
    }
    return r.sequence;
}

void VsForgetImportSequence() {
    import_record() = ImportRecord{};
}

int32_t VsTrackStep(int32_t folder, int track) {
    return RecorderTrackImport(folder, track);
}

// Forgets the record even when it returns false, so a caller that wants to keep another import
// must set the record again afterwards.
bool VsDiscardImportSequence() {
    const int32_t n = VsImportSequence();
    VsForgetImportSequence();
    song::SongArena* s = song::CurrentSong();
    if (n < 0 || !s) return false;
    // Its region events go with it: their regions lose the uses.
    const song::Addr list = song::EventsOfObject(song::kTableSequences, n);
    // This must come before the deletion, because the events are what names the regions that lose
    // a use.
    for (song::Addr ev = list ? song::FirstEventAt(list) : 0; ev && !song::EventListEndsAt(ev);
         ev = song::NextEvent(ev))
        if (song::UnitStatus(ev) == song::ev::kStatusRegionLaunch) drop_region_use(ev);
    // The parent is asked for while the sequence still exists; it is needed for removing the
    // launch here and for the new lengths at the end.
    const int32_t parent = song::ParentFolderOf(n);
    if (const song::Addr launch =
            song::FindSequenceLaunch(song::EventsOfObject(song::kTableSequences, parent), n)) {
        song::MarkEventDeleted(launch);
        song::CompactEventList(song::kTableSequences, parent, false);
    }
    song::DeleteSequence(n);
    song::UpdateLaunchLengths(parent);
    return true;
}

// Returns the number of the new folder, or -1 when no track could be read. An import from before
// is removed only after the new one has succeeded.
int32_t VsReadPlaylist(int32_t folder) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !ops() || !song::SequencePointerOrNull(folder) || !song::IsSequenceFolder(folder)) return -1;
    // Read before the record is overwritten below, otherwise the earlier folder could no longer be
    // found.
    const int32_t earlier = VsImportSequence();
    const int32_t song_start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    const song::Addr launch = song::CreateLaunch(folder, song_start, -1, 1, false);
    if (!launch) return -1;
    // The launch is created with target -1, and the sequence it then refers to is read back from
    // the event.
    const int32_t n = song::ReadI16(song::CurrentSong(), launch + 12);
    const song::Addr h = song::SequencePointerOrNull(n);
    if (!h) return -1;
    uint8_t* hp = song::CurrentSong()->ptr(h);
    hp[song::seq::kFolderByte] |= song::seq::kFolderBit;
    song::SetSequenceName(h, kImportName);
    // Its tracks are the folder's: each recorder track shows its recorder channel's playlist.
    song::CloneFolderTracks(folder, n);
    int32_t end = 0;
    int filled = 0;
    for (int t = 1, tracks = song::GetFolderTrackCount(n); t <= tracks; ++t) {
        // Tracks that do not belong to the recorder return -1 and stay as cloned. A recorder track
        // with an empty playlist returns 0 and counts as filled.
        if (RecorderTrackImport(n, t) < 0) continue;
        ++filled;
        const int32_t channel = RecorderTrackChannel(n, t);
        // The successful import above guarantees a valid channel and a fetched list.
        // position_of_samples includes the song start, so it is subtracted to get a length from
        // the folder's beginning; the latest end over the tracks wins.
        for (const PlaylistRecord& r : RecorderPlaylists().channels[channel].records)
            end = std::max(end, position_of_samples(int64_t(r.start) + r.length) - song_start);
    }
    // Recorded before the check below because VsDiscardImportSequence works on the recorded
    // folder.
    import_record() = ImportRecord{song::CurrentSong(), n};
    if (!filled) {
        // Nothing came from the recorder: the empty folder goes, an earlier import stays.
        VsDiscardImportSequence();
        if (earlier >= 0) import_record() = ImportRecord{song::CurrentSong(), earlier};
        return -1;
    }
    // The folder's length is set first, since the launch lengths in the parent are brought up to
    // date from it.
    song::SetSequenceLengthDefault(n, end);
    song::UpdateLaunchLengths(folder);
    // The new read replaces the import still standing.
    if (earlier >= 0) {
        // The record points to the earlier folder just long enough to discard it, then returns to
        // the new one.
        import_record() = ImportRecord{song::CurrentSong(), earlier};
        VsDiscardImportSequence();
        import_record() = ImportRecord{song::CurrentSong(), n};
    }
    return n;
}

// Posts the same message that ends an import, without touching the song.
void VsRefreshArrange() {
    AudioPoolPost(kMsgRegionsAdded, -1);
}

} // namespace mizar::audio::files
