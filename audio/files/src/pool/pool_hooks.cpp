// The pool's hooks around saving, older songs, the drivers' file handles, recorder files and
// the deletion of recorded tracks.
#include <algorithm>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/handles.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/play_segments.h"
#include "audio/files/audio_window_commands.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/fades.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_lifecycle.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "audio/files/region_events.h"
#include "audio/files/sample_editor_commands.h"
#include "audio/mixer/config/config_block.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"

namespace mizar::audio::files {

namespace {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

constexpr uint8_t kFlagRecordingFile = 0x08; // recorded into this song
constexpr uint8_t kFlagReopened = 0x40, kFlagDriverStale = 0x02;
constexpr uint32_t kTypeDrfj = FourCC("DRFJ");

template <class Fn> void hooks_each_entry(Fn fn) {
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4)
        if (uint8_t* e = AudioFileById(int32_t(id))) fn(e, int32_t(id));
}

int32_t hooks_partner_id(const uint8_t* e) {
    const int32_t p = int32_t(le32(e + afe::kPartner)) - 4;
    return p >= 0 && p != AudioFileIdOfEntry(e) && AudioFileById(p) ? p : -1;
}

uint8_t hooks_song_byte(uint32_t offset) {
    return AudioWindowSongByte(offset);
}
void hooks_set_song_byte(uint32_t offset, uint8_t v) {
    AudioWindowSetSongByte(offset, v);
}

} // namespace

AudioLifecycleState& AudioLifecycle() {
    static AudioLifecycleState s;
    return s;
}

void AudioSongFieldsUpgrade() {
    song::SongArena* s = song::CurrentSong();
    if (!s) return;
    const int16_t version = int16_t(song::HeaderU16(s, song::hdr::kAudioLevel));
    // The pre-listen's play switch is never kept from an earlier run.
    hooks_set_song_byte(awin::kPrelisten, uint8_t(hooks_song_byte(awin::kPrelisten) & ~awin::kPlay));
    if (version >= kAudioSongVersion) return;
    if (version <= 0) {
        hooks_set_song_byte(awin::kPrelisten, uint8_t(hooks_song_byte(awin::kPrelisten) & ~0x01));
        hooks_set_song_byte(kSongAudioFlags380, 0);
        hooks_set_song_byte(kSongAudioFlags381, uint8_t(hooks_song_byte(kSongAudioFlags381) & 0x01));
        // The old length line was a flag: it becomes a line of 10 pixels.
        const uint8_t line = hooks_song_byte(awin::kLengthLine);
        if (line & 0x7F) hooks_set_song_byte(awin::kLengthLine, uint8_t((line & ~0x05) | 0x0A));
    }
    if (version <= 2) {
        // Inputs no channel uses go back to their defaults.
        config::AudioConfigResetUnusedInputs();
    }
    song::SetHeaderU16(s, song::hdr::kAudioLevel, uint16_t(kAudioSongVersion));
}

void AudioSaveHook(bool save_as) {
    AudioLifecycle().save_as = save_as;
    // A song saved under another name starts without fade files: they are made again beside it.
    if (save_as)
        FadeFilesDelete(true);
    else
        FadeFilesOptimize();
}

void AudioPoolReleaseOverviewsOfSong(song::SongArena* s) {
    if (!s) return;
    song::SongArena* was = song::CurrentSong();
    song::SetCurrentSong(s);
    AudioPoolReleaseOverviews();
    song::SetCurrentSong(was);
}

void AudioEngineSongPrepare(song::SongArena* s) {
    AudioLifecycle().prepared = s;
}

void AudioEngineSongHook(song::SongArena* s) {
    AudioLifecycleState& st = AudioLifecycle();
    // Nothing of the previous song's editing state is kept for the next.
    AudioWindowUndoState() = AudioWindowUndoRecord{};
    EngineSongSwitch& sw = AudioEngineSongSwitch();
    if (sw.restart_reason < kRestartRateChanged) {
        // The song plays at the rate it names; the engine follows it when it starts again.
        const int32_t rate = s ? AudioRateFromCode(song::HeaderU16(s, kSongEngineRateCode), nullptr) : 0;
        if (AudioRateValid(rate) && rate != AudioEngineRate())
            sw.restart_reason = kRestartRateChanged;
        else if (st.prepared && st.prepared != s)
            sw.restart_reason = kRestartOtherSongPrepared;
        else
            sw.restart_reason = kRestartNewSong;
    }
    st.prepared = nullptr;
    ++sw.song_changes;
    std::fill(std::begin(sw.state), std::end(sw.state), uint8_t(0));
}

int32_t AudioPoolReopenFlagged() {
    AudioLifecycleState& st = AudioLifecycle();
    // The drivers' streams of a file are replaced only while none of them plays.
    if (!st.reopen_pending || AudioDriversPlayingMask() != 0) return 0;
    st.reopen_pending = false;
    int32_t handed = 0;
    hooks_each_entry([&](uint8_t* e, int32_t) {
        if (!(e[afe::kFlags] & kFlagReopened)) return;
        app::FileSpec spec;
        AudioFileGetSpec(spec, e);
        // A stream opened before the file changed reads the old layout: the next organise pass
        // opens it afresh from the entry.
        for (AudioDriverSlot* slot = AudioDriverChainHead(); slot; slot = slot->next)
            if (slot->driver && AudioSlotFindStreamFile(slot, spec)) {
                for (int list = 0; list < kChannelListCount; ++list)
                    for (AudioChannelState* c = slot->lists[list]; c; c = c->next)
                        ChannelPlaylistRelease(c);
                AudioSlotCloseStreamFile(slot, spec, 0);
            }
        e[afe::kFlags] &= uint8_t(~(kFlagReopened | kFlagDriverStale));
        ++handed;
    });
    AudioPoolRegionsEdited();
    return handed;
}

void AudioPoolMarkReopened() {
    hooks_each_entry([](uint8_t* e, int32_t) { e[afe::kFlags] |= kFlagReopened; });
    AudioLifecycle().reopen_pending = true;
}

int32_t AudioPoolReRegisterAll() {
    int32_t n = 0;
    hooks_each_entry([&](uint8_t* e, int32_t) {
        for (uint32_t at : {afe::kEngine518, afe::kDriverHandle31, afe::kEngine526, afe::kDriverHandle3,
                            afe::kDriverHandleNative})
            put_le32(e + at, 0);
        if (e[afe::kOnline]) {
            AudioFileEntryReRegister(e);
            ++n;
        }
    });
    return n;
}

void AudioCloseEditorsOfFiles() {
    hooks_each_entry([](uint8_t* e, int32_t) {
        if (int8_t(e[afe::kSelection]) >= 0) SampleEditorCloseForFile(e, AudioEntryName(e));
    });
}

int32_t AudioRecorderFilesRemove() {
    int32_t marked = 0;
    hooks_each_entry([&](uint8_t* e, int32_t) {
        if (le32(e + afe::kType) != kTypeDrfi || int8_t(e[afe::kSelection]) < 0) return;
        // The whole file goes, as an ordinary file would: every region marked deleted.
        put_le32(e + afe::kType, kTypeDrfj);
        e[afe::kSelection] = uint8_t(arg::kDeleted);
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
            RegionAt(e, i)[arg::kState] = uint8_t(arg::kDeleted);
        put_le32(e + afe::kType, kTypeDrfi);
        ++marked;
    });
    if (marked) AudioPoolPurgeMarked();
    return marked;
}

int32_t AudioRecorderFilesResize(int32_t frames, bool grow) {
    if (frames == 0) return 0;
    int32_t changed = 0;
    hooks_each_entry([&](uint8_t* e, int32_t) {
        if (le32(e + afe::kType) != kTypeDrfi) return;
        app::Handle h = OverviewOfEntry(e);
        if (!h) return;
        const int32_t want = OverviewByteSize(frames, int32_t(le16(e + afe::kChannels)));
        const int32_t have = int32_t(le32(e + afe::kOverviewSize));
        if (grow ? want <= have : want >= have) return;
        put_le32(e + afe::kFrames, uint32_t(frames));
        if (AudioEntryRegionCount(e) > 0 && le16(RegionAt(e, 0) + arg::kUseCount) == 0)
            put_le32(RegionAt(e, 0) + arg::kLength, uint32_t(frames));
        app::HandleSetSize(h, uint32_t(want));
        if (app::HandleGetSize(h) != uint32_t(want)) return;
        put_le32(e + afe::kOverviewSize, uint32_t(want));
        ++changed;
    });
    return changed;
}

namespace {

// The region launches of every sequence of the song that name each file (by id / 4), leaving out
// those in `besides` (in address order): a use the deletion does not take away keeps the file.
std::vector<int32_t> hooks_uses_outside(song::SongArena* s, const std::vector<song::Addr>& besides) {
    std::vector<int32_t> uses(AudioFileTableSize() / 4 + 1, 0);
    const uint32_t bytes = song::TableByteSize(song::kTableSequences);
    for (uint32_t n = 0; n + 4 <= bytes; n += 4) {
        if (!song::SequencePointerOrNull(int32_t(n))) continue;
        const song::Addr list = song::EventsOfObject(song::kTableSequences, int32_t(n));
        if (!list) continue;
        for (song::Addr ev = song::FirstEventAt(list); ev && !song::EventListEndsAt(ev);
             ev = song::NextEvent(ev)) {
            if (!s->contains(ev) || ev + rev::kSize > s->end()) break;
            if (song::UnitStatus(ev) != song::ev::kStatusRegionLaunch) continue;
            if (std::binary_search(besides.begin(), besides.end(), ev)) continue;
            const int32_t id = int16_t(le16(s->ptr(ev) + rev::kFileId));
            if (id >= 0 && size_t(id / 4) < uses.size()) ++uses[size_t(id / 4)];
        }
    }
    return uses;
}

// Deletes those of `events` (region launches of `sequence`) that play recorded files all of whose
// uses are among them, with the files, asking once per file. The events deleted.
int32_t hooks_delete_recorded(song::SongArena* s, int32_t sequence, const std::vector<song::Addr>& events) {
    if (events.empty()) return 0;
    hooks_each_entry([](uint8_t* e, int32_t) { put_le32(e + afe::kWorkCounter, 0); });
    // Counted on the whole song, not only by the regions' use counts, which the organise pass
    // keeps and which may lag behind the last edit: a file another event plays never goes.
    const std::vector<int32_t> outside = hooks_uses_outside(s, events);
    // Whether every use of the file's regions is among the events: 1, else -1.
    auto examine = [&](int32_t id) {
        uint8_t* e = AudioFileById(id);
        if (!e || outside[size_t(id / 4)] > 0) return -1;
        const int32_t n = AudioEntryRegionCount(e);
        std::vector<int32_t> uses(size_t(std::max(n, 0)), 0);
        for (song::Addr ev : events)
            if (int16_t(le16(s->ptr(ev) + rev::kFileId)) == id) {
                const int32_t r = int16_t(le16(s->ptr(ev) + rev::kRegion));
                if (r >= 0 && r < n) ++uses[size_t(r)];
            }
        for (int32_t i = 0; i < n; ++i)
            if (uses[size_t(i)] != int32_t(le16(RegionAt(e, i) + arg::kUseCount))) return -1;
        return 1;
    };
    auto set_counter = [](int32_t id, int32_t v) {
        if (uint8_t* e = AudioFileById(id)) put_le32(e + afe::kWorkCounter, uint32_t(v));
    };
    auto counter = [](int32_t id) {
        const uint8_t* e = AudioFileById(id);
        return e ? int32_t(le32(e + afe::kWorkCounter)) : -1;
    };
    bool ask = true, deselected = false;
    int32_t deleted = 0;
    for (song::Addr ev : events) {
        const int32_t id = int16_t(le16(s->ptr(ev) + rev::kFileId));
        uint8_t* e = AudioFileById(id);
        if (!e || !(e[afe::kFlags] & kFlagRecordingFile)) continue;
        const int32_t partner = hooks_partner_id(e);
        if (counter(id) == 0) {
            int32_t mine = examine(id);
            if (partner >= 0) {
                const int32_t theirs = examine(partner);
                if (theirs != mine) mine = -1;
                set_counter(partner, mine);
            }
            set_counter(id, mine);
            if (mine > 0 && ask) {
                const int32_t answer = AudioAskDeleteRecorded(AudioFileById(id), true, true);
                if (answer == 0) {
                    set_counter(id, -1);
                    if (partner >= 0) set_counter(partner, -1);
                } else if (answer < 0) {
                    ask = false;
                }
            }
        }
        if (counter(id) < 1) continue;
        if (!deselected) {
            hooks_each_entry([](uint8_t* f, int32_t) {
                if (int8_t(f[afe::kSelection]) > 0) f[afe::kSelection] = 0;
            });
            deselected = true;
        }
        AudioFileById(id)[afe::kSelection] = 1;
        if (partner >= 0) AudioFileById(partner)[afe::kSelection] = 1;
        song::MarkEventDeleted(ev);
        ++deleted;
    }
    if (deleted == 0) return 0;
    song::CompactEventList(song::kTableSequences, sequence, true);
    AudioDeleteFiles(false);
    AudioPoolPost(535, -1);
    return deleted;
}

// The region launches of a sequence that `take` accepts.
template <class Take>
std::vector<song::Addr> hooks_region_events(song::SongArena* s, song::Addr list, Take take) {
    std::vector<song::Addr> out;
    for (song::Addr ev = song::FirstEventAt(list); ev && !song::EventListEndsAt(ev);
         ev = song::NextEvent(ev)) {
        if (!s->contains(ev) || ev + rev::kSize > s->end()) break;
        if (song::UnitStatus(ev) == song::ev::kStatusRegionLaunch && take(ev)) out.push_back(ev);
    }
    return out;
}

} // namespace

int32_t AudioDeleteRecordedOfTrack(int32_t sequence) {
    song::SongArena* s = song::CurrentSong();
    if (!s || sequence < 0) return 0;
    const song::Addr list = song::EventsOfObject(song::kTableSequences, sequence);
    if (!list) return 0;
    return hooks_delete_recorded(
        s, sequence, hooks_region_events(s, list, [](song::Addr ev) { return song::UnitSelected(ev); }));
}

int32_t AudioDeleteRecordedOnTrack(int32_t folder, int track) {
    song::SongArena* s = song::CurrentSong();
    if (!s || folder < 0 || track < 1) return 0;
    const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
    if (!list) return 0;
    return hooks_delete_recorded(s, folder, hooks_region_events(s, list, [&](song::Addr ev) {
                                     return int16_t(le16(s->ptr(ev) + rev::kTrack)) == -track;
                                 }));
}

} // namespace mizar::audio::files
