#include "audio/engine/playback/organize.h"
#include "audio/engine/playback/recording.h"

#include <algorithm>

#include "audio/engine/play_segments.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "audio/mixer/config/config_block.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio {

namespace {

constexpr int32_t kRegionTarget = -96;
constexpr uint8_t kTrackHidden = 0x20;
constexpr uint8_t kFlagRecordedHere = 0x08; // a file's entry flag: recorded into this song
constexpr int kMessageTrackInserted = 69;

// The family and channel of a track's audio object; false for other tracks.
bool TakeTrackChannel(int32_t folder, int t, int* channel, int* family) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr r = song::FolderTrackRecordOf(folder, t);
    if (!s || !r || !s->contains(r + song::trk::kObject + 1)) return false;
    const int32_t n = platform::le16(s->ptr(r + song::trk::kObject));
    const song::Addr o = song::EnvObjectByNumber(n);
    if (!o || o == song::NullObject(s) || !s->contains(o + 150)) return false;
    const uint8_t* object = s->ptr(o);
    if (object[environment::envobj::kType] != environment::kEnvTypeAudio) return false;
    if (AudioOrganizeServices().object_channel)
        return AudioOrganizeServices().object_channel(object, channel, family);
    const int32_t c = config::AudioObjectChannelIndex(object);
    if (c < 0) return false;
    *channel = c;
    *family = object[147];
    return true;
}

// The colour of the track's audio object, -1 without one.
int TakeTrackColour(int32_t folder, int track) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr r = song::FolderTrackRecordOf(folder, track);
    if (!s || !r || !s->contains(r + song::trk::kObject + 1)) return -1;
    const song::Addr o = song::EnvObjectByNumber(platform::le16(s->ptr(r + song::trk::kObject)));
    if (!o || o == song::NullObject(s) || !s->contains(o + environment::envobj::kColor)) return -1;
    return s->ptr(o)[environment::envobj::kColor];
}

// Mutes the launch of (file, region) on the track; the mute is bit 0 of its data byte.
void TakeLaunchMute(int32_t folder, int track, int32_t id, int32_t region) {
    song::SongArena* s = song::CurrentSong();
    for (song::Addr e = song::FirstEventOfSequence(folder); e && !song::IsEndWord(song::ReadU32(s, e));
         e = song::NextEvent(e)) {
        uint8_t* p = s->ptr(e);
        if ((platform::le32(p) & 0xff) != song::ev::kStatusRegionLaunch || !s->contains(e + 24)) continue;
        if (-int16_t(platform::le16(p + 14)) != track || int16_t(platform::le16(p + 12)) != id ||
            int16_t(platform::le16(p + 22)) != region)
            continue;
        song::SongChange lock;
        p[4] |= 1;
    }
}

void RecordingTakesChanged() {
    Recording().takes_changed |= 1;
}

} // namespace

int RecordTakesPlace(std::vector<RecordTake>& takes, int32_t position, bool cycle_pass) {
    song::SongArena* s = song::CurrentSong();
    if (!s || takes.empty()) return 0;
    const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    const int tracks_in = song::GetFolderTrackCount(folder);
    std::vector<TakeTrack> tracks(size_t(std::max(0, tracks_in)));
    for (int t = 1; t <= tracks_in; ++t) {
        TakeTrack& k = tracks[size_t(t - 1)];
        TakeTrackChannel(folder, t, &k.channel, &k.family);
        const song::Addr r = song::FolderTrackRecordOf(folder, t);
        k.hidden = r && (s->ptr(r)[song::trk::kFlags2] & kTrackHidden) != 0;
    }
    const int selected = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack)) - 1;
    // Each take's track first: nothing is placed, and no undo step made, when none has one.
    std::vector<int> target(takes.size(), -1);
    bool any = false;
    // The right file of a split pair joins the pool with its left: one launch plays both.
    auto left_of = [&](const RecordTake& right) -> RecordTake* {
        for (RecordTake& t : takes)
            if (t.family == right.family && t.channel == (right.channel ^ 1) && t.file.split == 1) return &t;
        return nullptr;
    };
    for (size_t i = 0; i < takes.size(); ++i) {
        if (takes[i].file.split == 2 && left_of(takes[i]) != nullptr) continue;
        // A further pass goes below the track of the pass before.
        const bool later =
            cycle_pass && takes[i].file_id >= 0 && takes[i].track >= 1 && takes[i].track <= tracks_in;
        target[i] = later ? takes[i].track - 1
                          : RecordTrackFind(tracks, selected, takes[i].channel, takes[i].family, false);
        any |= target[i] >= 0;
    }
    if (!any) return 0;
    const RecordingHooks& hooks = RecordingHooksOf();
    if (hooks.undo_step && !hooks.undo_step(folder)) return 0;
    // Event words count from the song start; song positions from bar 1.
    const int32_t start = int32_t(song::HeaderU32(s, song::hdr::kSongStart));
    const int32_t word = std::max(start, position - kBar1Position + start);
    int placed = 0;
    for (size_t i = 0; i < takes.size(); ++i) {
        RecordTake& t = takes[i];
        if (target[i] < 0 || t.length <= 0) continue;
        // A file placed already (an earlier pass, or an earlier punch of the same standby) gets a
        // further region; only a cycle pass gets a track of its own for it.
        const bool further = t.file_id >= 0 && files::AudioFileById(t.file_id) != nullptr;
        const RecordTake* right = nullptr;
        if (t.file.split == 1)
            for (const RecordTake& r : takes)
                if (r.family == t.family && r.channel == (t.channel ^ 1) && r.file.split == 2) right = &r;
        int32_t id = t.file_id;
        if (!further)
            id = right != nullptr ? files::AudioFileAddSplitPair(t.file.spec, right->file.spec)
                                  : files::AudioPoolAddFile(t.file.spec, files::kTypeWave, 0, true);
        uint8_t* e = id >= 0 ? files::AudioFileById(id) : nullptr;
        if (!e) continue;
        // A recording of this song: deleting its track or its events may offer it for deletion.
        e[files::afe::kFlags] |= files::afe::kFlagUnfolded | kFlagRecordedHere;
        int32_t region = files::AudioEntryRegionCount(e) - 1;
        if (further) region = files::AudioRegionDuplicate(id, t.region, right != nullptr);
        e = files::AudioFileById(id);
        if (region < 0 || !e) continue;
        {
            song::SongChange lock;
            for (uint8_t* x : {e, right != nullptr ? files::AudioFileOnlinePartner(e) : nullptr}) {
                if (x == nullptr || region >= files::AudioEntryRegionCount(x)) continue;
                uint8_t* r = files::RegionAt(x, region);
                platform::put_le32(r + files::arg::kStart, uint32_t(t.start));
                platform::put_le32(r + files::arg::kLength, uint32_t(t.length));
            }
            uint8_t* r = files::RegionAt(e, region);
            // The file remembers where it was recorded, until passes made further regions of it.
            if (files::AudioEntryRegionCount(e) < 2) {
                const uint8_t* first = files::RegionAt(e, 0);
                platform::put_le32(e + files::afe::kRecordPosition, uint32_t(position));
                platform::put_le32(e + files::afe::kRecorded1, platform::le32(first + files::arg::kStart));
                platform::put_le32(e + files::afe::kRecorded2, platform::le32(first + files::arg::kAnchor));
            }
            if (const int colour = TakeTrackColour(folder, target[i] + 1); colour >= 0)
                platform::put_le16(r + files::arg::kColour, uint16_t((colour & 0x7f) << 8));
        }
        int track = target[i] + 1;
        if (further && cycle_pass) {
            const int made = hooks.insert_track ? hooks.insert_track(folder, track + 1) : -1;
            if (made >= 1) {
                // The new track plays the same audio object as the last pass's.
                {
                    song::SongChange lock;
                    song::CopyTrackRecord(folder, track, folder, made);
                }
                // The selected track below the new one moves down with it.
                if (selected + 1 >= made)
                    song::SetHeaderU16(s, song::hdr::kCurrentTrack, uint16_t(selected + 2));
                if (hooks.post_message) hooks.post_message(kMessageTrackInserted);
                RecordingTakesChanged();
                // The last pass's launch is muted, so that only the newest pass sounds.
                TakeLaunchMute(folder, track, id, t.region);
                track = made;
            }
        }
        const song::Addr l = song::CreateLaunch(folder, word, kRegionTarget, track, false);
        if (!l || !s->contains(l + 24)) continue;
        {
            song::SongChange lock;
            platform::put_le16(s->ptr(l + 12), uint16_t(id));
            platform::put_le16(s->ptr(l + 22), uint16_t(region));
        }
        t.file_id = id;
        t.region = region;
        t.track = track;
        for (RecordTake& r : takes)
            if (right == &r) {
                r.file_id = id;
                r.region = region;
                r.track = track;
            }
        ++placed;
    }
    if (placed == 0) return 0;
    song::UpdateLaunchLengths(folder);
    // The play lists take the new launches at the idle's next organise pass, during a play too.
    AudioOrganizeRequest().fetch_or(1);
    if (hooks.events_changed) hooks.events_changed(folder);
    return placed;
}

} // namespace mizar::audio
