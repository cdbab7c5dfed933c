// The song's side of playback: the current and engine songs' tempo maps, their cycle, and the
// pool's files and regions as the segment builder asks for them.
#include <algorithm>
#include <cstring>
#include <map>

#include <vector>

#include "app/platform/alert.h"
#include "app/platform/vs_hooks.h"
#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/engine_song_time.h"
#include "audio/engine/native_driver.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/organize.h"
#include "audio/engine/sync_check.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/fades.h"
#include "audio/files/playlists.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_lifecycle.h"
#include "audio/files/region_events.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/services.h"

namespace mizar::audio {

namespace {

using platform::le32;

// The song's tempo list when its first event is a tempo event, else its single tempo at bar 1.
TempoMap MapOfSong(song::SongArena* s, SingleTempoMap* scratch) {
    if (s != nullptr && song::ObjectSlotState(s, song::kTableTempo, 0) <= 1) {
        const song::Addr list = song::EventsOfObjectInSong(s, song::kTableTempo, 0);
        if (list && s->contains(list) && list + 18 <= s->end()) {
            const uint8_t* p = s->ptr(list);
            const uint8_t* end = s->data() + s->block_size();
            if ((le32(p) & 0xff) == 0x60 && int32_t(le32(p)) >= 0) return {p, end};
        }
    }
    const int32_t tempo = s != nullptr ? int32_t(song::HeaderU32(s, song::hdr::kTempo)) : kTempo120;
    SingleTempoMapSet(scratch, kBar1Position, tempo > 0 ? tempo : kTempo120);
    return scratch->map();
}

TempoMap CurrentMap(SingleTempoMap* scratch) {
    return MapOfSong(song::CurrentSong(), scratch);
}

TempoMap EngineMap(SingleTempoMap* scratch) {
    song::SongArena* e = song::SongModel().engine.load(std::memory_order_acquire);
    if (e == nullptr) {
        SingleTempoMapSet(scratch, kBar1Position, kTempo120);
        return scratch->map();
    }
    return MapOfSong(e, scratch);
}

StreamFile* FileReference(int family, int32_t id, int) {
    uint8_t* entry = files::AudioFileById(id);
    // Only files the organise pass opened: readers on other threads never open one.
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    if (entry == nullptr || slot == nullptr || slot->driver == nullptr) return nullptr;
    app::FileSpec spec;
    files::AudioFileGetSpec(spec, entry);
    return AudioSlotFindStreamFile(slot, spec);
}

bool Region(int32_t id, int32_t index, int32_t* start, int32_t* length, int32_t* anchor) {
    uint8_t* entry = files::AudioFileById(id);
    if (entry == nullptr || index < 0 || index >= files::AudioEntryRegionCount(entry)) return false;
    const uint8_t* r = files::RegionAt(entry, index);
    if (int8_t(r[files::arg::kState]) < 0) return false;
    *start = int32_t(le32(r + files::arg::kStart));
    *length = int32_t(le32(r + files::arg::kLength));
    *anchor = int32_t(le32(r + files::arg::kAnchor));
    return true;
}

// The length, in song position units at the launch's place, of the region a region launch plays.
int32_t RegionLaunchLength(song::SongArena* s, song::Addr launch) {
    if (s == nullptr || !s->contains(launch) || launch + 24 > s->end()) return -1;
    const uint8_t* p = s->ptr(launch);
    uint8_t* entry = files::AudioFileByIdInSong(s, platform::le16(p + 12));
    const int32_t index = int16_t(platform::le16(p + 22));
    if (entry == nullptr || index < 0 || index >= files::AudioEntryRegionCount(entry)) return -1;
    // A file of another rate plays converted: its region lasts its frames at the engine's rate.
    const int32_t frames =
        int32_t(EngineSamplesOfFileFrames(int32_t(le32(files::RegionAt(entry, index) + files::arg::kLength)),
                                          int32_t(le32(entry + files::afe::kRate)), AudioEngineRate()));
    // Event words stand the song start's distance from bar 1 off song positions.
    const int32_t position =
        int32_t(le32(p) & 0x7fffff00u) - int32_t(song::HeaderU32(s, song::hdr::kSongStart)) + kBar1Position;
    SingleTempoMap scratch;
    return TempoMapTicksForSamples(position, frames, MapOfSong(s, &scratch));
}

// The length drag of a region launch: the region ends where the launch's new length ends, inside
// its file. A region other launches play too keeps its length, as they would change with it.
int SetRegionLaunchLength(song::SongArena* s, song::Addr launch, int32_t length) {
    if (s == nullptr || s != song::CurrentSong() || !s->contains(launch) || launch + 24 > s->end()) return 0;
    const uint8_t* p = s->ptr(launch);
    const int32_t id = platform::le16(p + 12), index = int16_t(platform::le16(p + 22));
    uint8_t* entry = files::AudioFileByIdInSong(s, id);
    if (entry == nullptr || index < 0 || index >= files::AudioEntryRegionCount(entry)) return 0;
    if (files::AudioRegionEventCount(id, index) > 1) return 0;
    const int32_t position =
        int32_t(le32(p) & 0x7fffff00u) - int32_t(song::HeaderU32(s, song::hdr::kSongStart)) + kBar1Position;
    SingleTempoMap scratch;
    const int32_t samples = TempoMapSamplesBetween(position, position + length, MapOfSong(s, &scratch));
    int64_t frames =
        FileFramesOfEngineSamples(samples, int32_t(le32(entry + files::afe::kRate)), AudioEngineRate());
    uint8_t* r = files::RegionAt(entry, index);
    const int64_t room = int64_t(le32(entry + files::afe::kFrames)) - int64_t(le32(r + files::arg::kStart));
    frames = std::clamp<int64_t>(frames, 1, std::max<int64_t>(room, 1));
    if (frames == int64_t(le32(r + files::arg::kLength))) return 0;
    platform::put_le32(r + files::arg::kLength, uint32_t(frames));
    if (int64_t(le32(r + files::arg::kAnchor)) > frames)
        platform::put_le32(r + files::arg::kAnchor, uint32_t(frames));
    // The play lists take the new end before the next play.
    if (files::AudioPool().region_changed) files::AudioPool().region_changed(id, index);
    return 1;
}

// The song's play-state byte (bit 0 while it plays) sits in the high half of this header word.
constexpr uint32_t kPlayStateWord = 230;

bool SongPlaying() {
    song::SongArena* s = song::CurrentSong();
    return s != nullptr && ((song::HeaderU16(s, kPlayStateWord) >> 8) & 1) != 0;
}

std::vector<song::SongArena*>& SavedSongs() {
    static std::vector<song::SongArena*> saved;
    return saved;
}

// Header bytes of the engine song that its time queries read.
constexpr uint32_t kNumerator = 238, kDenominatorExponent = 239, kFrameRate = 241, kCycleOn = 242,
                   kSyncFlags = 308;

uint8_t Byte(const song::SongArena* s, uint32_t offset) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(s->data()[offset])).load(std::memory_order_relaxed);
}

bool EngineSongFieldsOf(EngineSongFields* f) {
    song::SongArena* e = song::SongModel().engine.load(std::memory_order_acquire);
    if (e == nullptr) return false;
    f->tempo = int32_t(song::HeaderU32(e, song::hdr::kTempo) & 0x7fffffffu);
    f->position = int32_t(song::HeaderU32(e, song::hdr::kSongPosition));
    f->numerator = Byte(e, kNumerator);
    f->denominator_exponent = Byte(e, kDenominatorExponent);
    f->frame_rate = Byte(e, kFrameRate);
    f->cycle = Byte(e, kCycleOn) != 0;
    f->cycle_suppress = Byte(e, kSyncFlags);
    f->left = int32_t(song::HeaderU32(e, song::hdr::kLeftLocator));
    f->right = int32_t(song::HeaderU32(e, song::hdr::kRightLocator));
    return true;
}

// The engine song's cycle as playback unrolls it: on, with the left locator before the right
// (reversed locators skip rather than repeat, which the MIDI side plays by itself).
bool EngineCycle(int32_t* left, int32_t* right) {
    EngineSongFields f;
    if (!EngineSongFieldsOf(&f) || !f.cycle || f.left >= f.right) return false;
    *left = f.left;
    *right = f.right;
    return true;
}

} // namespace

int32_t SongSampleRateSet(int32_t rate) {
    if (rate <= 0 || rate == AudioDrivers().sample_rate) return rate;
    AudioDrivers().sample_rate = rate;
    SampleTickScaleSetRate(rate);
    // Repetitions are counted in samples at the old rate, and so are the regions' lengths (a
    // file of another rate than the engine's counts converted).
    if (AudioOrganize().loops_present || AudioOrganize().regions_present) AudioOrganizeRequest().fetch_or(1);
    if (auto post = song::Services().post_message) post(515, 0, 0);
    return 0;
}

namespace {

constexpr const char* kAlertRateRefused = "[1][&:|Sample Rate %|not allowed.][Ok]";

// Whether the driver offers the rate (a native driver: the rates its device took at open).
bool Offers(AudioDriver* d, int32_t rate) {
    if (auto* n = dynamic_cast<NativeAudioDriver*>(d)) {
        for (int32_t i = 0; i < n->rate_count && i < kMaxSupportedRates; ++i)
            if (n->rates[i] == rate) return true;
        return false;
    }
    for (int16_t i = 0; i < 32; ++i) {
        const int32_t r = d->SampleRateAt(i);
        if (r == 0) break;
        if (r == rate) return true;
    }
    return false;
}

// Every driver to `rate` with the song's rate, the conversions and the calibration; a play
// goes on from where it was.
void TakeRate(int32_t rate) {
    const uint32_t streaming = AudioDriversPauseStreaming();
    AudioDriversStop();
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (s->driver != nullptr) {
            AudioDriverReportError(s->family, AudioSlotSetSampleRate(s, rate));
            s->sync_offset = 0;
        }
    SongSampleRateSet(rate);
    CalibrationSetUp(rate, false);
    if (streaming == 0) {
        AudioDriversStart();
    } else {
        AudioDriversStartKeepPosition();
        AudioDriversResumeStreaming();
    }
}

} // namespace

int32_t AudioEngineFollowSongRate() {
    const AudioRateHooks& h = AudioRateHooksOf();
    const SongRateRecord* song = h.current_song != nullptr ? h.current_song() : nullptr;
    // A song that names no rate plays at the rate the engine runs.
    if (song == nullptr || song->engine_code == 0) return 0;
    const int32_t rate = AudioRateFromCode(song->engine_code, song);
    if (!AudioRateValid(rate) || rate == AudioEngineRate()) return 0;
    bool any = false;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next) {
        if (s->driver == nullptr) continue;
        if (!Offers(s->driver, rate)) return 0; // every driver must play it, or none changes
        any = true;
    }
    if (!any) return 0;
    TakeRate(rate);
    return rate;
}

int32_t AudioEngineChooseRate(int32_t rate) {
    if (!AudioRateValid(rate)) return 0;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (s->driver != nullptr && !Offers(s->driver, rate)) {
            app::ShowAlertFormatted(1, kAlertRateRefused, {AudioDriverFamilyName(s->family), rate});
            return 0;
        }
    if (rate != AudioEngineRate()) TakeRate(rate);
    return rate;
}

void DriverHandTrackRegions() {
    std::map<int32_t, files::HandedTrackRegions>& handed = files::VsHandedRegions();
    handed.clear();
    for (AudioDriverSlot* slot = AudioDriverChainHead(); slot; slot = slot->next) {
        if (slot->family != kRecorderFamily || !slot->driver) continue;
        for (AudioChannelState* c = slot->lists[0]; c; c = c->next) {
            if (!c->track_channel) continue;
            // The placements of the channel's play list, with the driver's file each plays.
            std::vector<files::PlaybackNode> nodes;
            std::vector<StreamFile*> opened;
            if (const ChannelPlayList* list = ChannelPlaylistOf(c))
                for (const ChannelPlayEntry& e : list->entries) {
                    if (e.start >= kPlayListEnd) break;
                    if (e.file_id < 0 || e.region_length <= 0) continue;
                    files::PlaybackNode n;
                    n.start = e.start;
                    n.length = e.region_length;
                    n.offset = e.region_start;
                    n.anchor = e.anchor;
                    n.file_id = e.file_id;
                    n.region = e.region;
                    nodes.push_back(n);
                    opened.push_back(e.file);
                }
            std::vector<const files::PlaybackNode*> kept;
            const std::vector<PlaylistRecord> records = files::TrackPlaylistBuild(nodes, &kept);
            files::HandedTrackRegions& h = handed[c->index];
            for (size_t i = 0; i < records.size(); ++i) {
                const size_t at = size_t(kept[i] - nodes.data());
                h.regions.push_back({records[i].start, records[i].length, records[i].offset, opened[at]});
                h.nodes.push_back(*kept[i]);
            }
            h.before = h.regions;
            c->track_channel->TakeRegions(h.regions.data(), int32_t(h.regions.size()));
        }
    }
}

void AudioPlaybackSongLinkInstall() {
    song::Services().region_length = RegionLaunchLength;
    song::Services().set_region_length = SetRegionLaunchLength;
    AudioTransportHooks& t = AudioTransport();
    t.song_pointer_push = [] { SavedSongs().push_back(song::SongModel().current); };
    t.organize_pending = [] { AudioOrganizeIfRequested(); };
    // Files reopened or read again since the last start are streamed afresh.
    if (!t.audio_files_starting)
        t.audio_files_starting = [] {
            if (files::AudioPoolReopenFlagged() > 0) AudioOrganizePlayback();
        };
    OrganizeServices& o = AudioOrganizeServices();
    // The recorder's tracks take the song's placements once their lists changed: a recorder
    // with playlist operations gets its lists (after a song load the song first takes over what
    // the recorder changed meanwhile), the VS recorder its regions and a transmission.
    if (o.recorder_playlist_push == nullptr)
        o.recorder_playlist_push = [] {
            files::RecorderPlaylistsPush(song::CurrentSong());
            DriverHandTrackRegions();
            app::VsHooks().transmit_playlist();
        };
    if (o.recording == nullptr) o.recording = [] { return AudioTransportStateOf().recording_state > 0; };
    if (o.song_playing == nullptr) o.song_playing = SongPlaying;
    // Fades play from the fade files, brought up to date before a pass that misses some.
    if (o.update_fade_files == nullptr) o.update_fade_files = [] { files::FadeFilesUpdate(); };
    if (o.fade_pieces == nullptr)
        o.fade_pieces = [](song::Addr launch, PlaybackEntry* entry) {
            files::FadePieces pieces;
            if (!files::FadeEventPieces(launch, &pieces)) return false;
            entry->fade_file = pieces.in_length || pieces.out_length ? pieces.fade_file : -1;
            entry->fade_in_offset = pieces.in_offset;
            entry->fade_in_length = pieces.in_length;
            entry->fade_out_offset = pieces.out_offset;
            entry->fade_out_length = pieces.out_length;
            entry->cross_length = pieces.cross_in_length;
            entry->cross_out = pieces.cross_out;
            entry->tail_length = pieces.cross_extension;
            return true;
        };
    // Lists that changed are played from where the transport stands; the locate runs at the next
    // start or locate pass, whichever comes first.
    if (o.relocate == nullptr)
        o.relocate = [](bool) {
            song::SongArena* s = song::CurrentSong();
            if (s != nullptr)
                AudioTransportStateOf().pending_locate =
                    int32_t(song::HeaderU32(s, song::hdr::kSongPosition));
        };
    if (o.post_message == nullptr)
        o.post_message = [](int code) {
            if (auto post = song::Services().post_message) post(code, 0, 0);
        };
    t.song_pointer_pop = [] {
        if (SavedSongs().empty()) return;
        song::SongModel().current = SavedSongs().back();
        SavedSongs().pop_back();
    };
    TempoMapSourceInstall(CurrentMap);
    EngineSongHooksOf().fields = EngineSongFieldsOf;
    PlaySegmentHooks& h = PlaySegmentHooksOf();
    h.engine_tempo_map = EngineMap;
    h.cycle = EngineCycle;
    h.file_reference = FileReference;
    h.region = Region;
    h.region_leading_word = [](int32_t id, int32_t index) -> int32_t {
        uint8_t* entry = files::AudioFileById(id);
        if (entry == nullptr || index < 0 || index >= files::AudioEntryRegionCount(entry)) return 0;
        return int16_t(platform::le16(files::RegionAt(entry, index) + files::arg::kUseCount));
    };
    AudioSegmentRoutinesInstall();
}

} // namespace mizar::audio
