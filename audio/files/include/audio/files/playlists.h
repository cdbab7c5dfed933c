#pragma once
// The engine channels' placements as lists: every placement of every channel for the interchange
// library, and the playlists exchanged with an external hard-disk recorder (its family's tracks
// are the channels): sending the song's placements, fetching the recorder's, taking over what the
// recorder changed, and importing a recorder track into the arrange as region events of its
// files ('DRFI'). GUI thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "app/platform/file_layer.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/recorder_playlists.h"
#include "song/arena.h"

namespace mizar::audio::files {

// One placement of a channel's list: its song position, frames, the recorder's handle of the file
// and the first frame in it, with the pool's file id, region and the anchor behind the position.
struct PlaybackNode {
    int32_t start = 0; // song position
    int32_t length = 0;
    uint32_t file = 0; // the recorder's file handle (0 for files it does not hold)
    int32_t offset = 0;
    int32_t anchor = 0;
    int32_t file_id = -1, region = -1;
};

struct PlaybackItemIterator {
    const AudioChannelState* channel = nullptr;
    std::vector<PlaybackNode> pool; // 50 nodes at first, doubled until the channel's list fits
    size_t first = 0, current = 0;
};
constexpr size_t kPlaybackPoolNodes = 50;
void PlaybackItemIteratorOpen(PlaybackItemIterator* it, const AudioChannelState* channel);
// The next placement, or null after the last.
const PlaybackNode* PlaybackItemNext(PlaybackItemIterator* it);
void PlaybackItemIteratorClose(PlaybackItemIterator* it);

// Samples from bar 1 of a song position through the current song's tempo map (negative before).
int64_t SamplesFromBar1(int32_t position);

// What the walk over every active driver's track channels gives for each placement: samples
// from bar 1 (the anchor's lead taken off, not below 0), frames, the file, the first frame, the
// family, the channel and the side (-1 mono, 0 and 1 the sides of a stereo channel).
struct PlaybackItemInfo {
    int32_t start = 0, length = 0, file_id = -1, offset = 0, family = 0, channel = 0, side = -1;
};
// The sum of what the callback answers (host service slot 230).
int32_t ForEachPlaybackItem(const std::function<int32_t(const PlaybackItemInfo&)>& callback);

// The recorder's records of the placements: starts in samples from bar 1 less the anchor; a start
// before bar 1 cut there (the offset moved by as much); a record overlapped by the next cut where
// that starts, and dropped when nothing of it is left. With `kept`, the node behind each record.
std::vector<PlaylistRecord> TrackPlaylistBuild(const std::vector<PlaybackNode>& nodes,
                                               std::vector<const PlaybackNode*>* kept);

// The recorder's list of a channel as last fetched or sent; count below 0: not fetched.
struct FetchedPlaylist {
    int32_t count = -1;
    std::vector<PlaylistRecord> records;
};
struct RecorderPlaylistState {
    std::map<int32_t, FetchedPlaylist> channels; // by channel index
    bool recorder_changed = false;               // the song changed what the recorder plays
    bool read_pending = false;                   // a song was loaded: the recorder's lists are read again
};
RecorderPlaylistState& RecorderPlaylists();
void RecorderPlaylistsReset();

// Reads the recorder's list of the channel (never more records than allocated for its count).
// The count stored.
int32_t TrackPlaylistFetch(const AudioChannelState* channel);
void TrackPlaylistFree(const AudioChannelState* channel);
// Sends the channel's placements to the recorder (fetching first when nothing was fetched; nothing
// is sent until the song changed what the recorder plays). The driver's answer, 1 when not sent.
int32_t TrackPlaylistSend(const AudioChannelState* channel);
// Takes over what the recorder changed in the fetched lists of the family's channels: files and
// offsets differing from the song's placements. The regions changed.
int32_t RecorderPlaylistsSync(song::SongArena* song, int32_t flags);
// The same for one channel of the recorder family.
int32_t RecorderChannelSync(const AudioChannelState* channel);
// A song was loaded: the lists fetched belong to the song before and are dropped, and the next
// push reads the recorder's lists again (while a recorder is present).
void RecorderPlaylistsAfterLoad();
// The push of the recorder family's placements (the organise pass after their lists changed):
// a read pending since a load runs first, the song taking over what the recorder changed
// (RecorderPlaylistsSync); then every channel's list goes to the recorder as TrackPlaylistSend
// sends it. The regions the read changed.
int32_t RecorderPlaylistsPush(song::SongArena* song);
// Copies the overview pairs of `frames` frames from one file's overview to another's. The bytes.
int32_t OverviewCopyRange(int32_t destination_id, int32_t destination_frame, int32_t source_id,
                          int32_t source_frame, int32_t frames);
// The regions the organise pass lent the external recorder's track channels for a transmission
// (by channel index), each beside the placement it came from and its span before the recorder
// moved it.
struct HandedTrackRegions {
    std::vector<TrackRegion> regions; // lent to the channel: it writes new offsets and files
    std::vector<TrackRegion> before;
    std::vector<PlaybackNode> nodes;
};
std::map<int32_t, HandedTrackRegions>& VsHandedRegions();
// After a transmission to the VS recorder: the placements whose region the recorder moved (a new
// offset, or another track's placeholder file, which joins the pool as a 'DRFI' file) play the
// recorder's span; the file grows to hold it. Regions other placements share keep their span.
// Nonzero on success (also when nothing changed).
int32_t ApplyVsRegionEdits(intptr_t completion_argument, uint32_t song_end);

// Replaces the track's region events by the recorder's playlist of the track's channel. The
// events made, or -1 when the track's object is not an audio object on the recorder family.
int32_t RecorderTrackImport(int32_t sequence, int32_t track);
// The recorder's channel (track) the track's audio object plays, or -1 when it is no audio object
// on the recorder family.
int32_t RecorderTrackChannel(int32_t sequence, int32_t track);
// Calls `f` with each region event on the track (minus its number in the event's track word) of
// the sequence's list, in list order.
void ForEachRegionEventOnTrack(int32_t sequence, int32_t track,
                               const std::function<void(song::Addr event)>& f);
// The recorder's playlist read into the arrange: a new folder "VS Playlist" launched at the song
// start on the folder's first track, its tracks those of the folder, each recorder track holding
// its channel's playlist. A read replaces the folder an earlier one made. The new sequence's
// number (remembered as the import sequence), or -1 without a recorder ready to answer.
int32_t VsReadPlaylist(int32_t folder);
// The remembered import sequence while it is still a folder of the current song, else -1.
int32_t VsImportSequence();
void VsForgetImportSequence();
// Deletes the import sequence, its launch and its region events (their regions lose the uses);
// false when there is none.
bool VsDiscardImportSequence();
// The per-track step of a merge: the track's regions replaced by its recorder channel's playlist
// (RecorderTrackImport).
int32_t VsTrackStep(int32_t folder, int track);
// The arrange shows the regions a transfer step made.
void VsRefreshArrange();
// The same replacement from records a driver gave its own way: `spec_of` names the file of each
// record's handle (looked up in the pool, else added as a recorder file).
int32_t RecorderTrackImportRecords(int32_t sequence, int32_t track,
                                   const std::vector<PlaylistRecord>& records,
                                   const std::function<app::FileSpec(uint32_t handle)>& spec_of);

} // namespace mizar::audio::files
