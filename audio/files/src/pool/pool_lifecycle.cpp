#include "audio/files/pool_lifecycle.h"

#include <algorithm>

#include "app/platform/alert.h"
#include "audio/engine/play_segments.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/background_jobs.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/playlists.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "audio/files/wave_player.h"
#include "audio/files/wave_slot.h"
#include "audio/mixer/config/config_block.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/file/song_file.h"
#include "song/layout.h"
#include "song/model_state.h"

namespace mizar::audio::files {

using platform::le16;

namespace {

template <class Fn> void each_entry(Fn fn) {
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4)
        if (uint8_t* e = AudioFileById(int32_t(id))) fn(e, int32_t(id));
}

// The files closed while the song's audio is off, by id.
std::vector<int32_t>& closed_files() {
    static std::vector<int32_t> ids;
    return ids;
}

} // namespace

void AudioPoolAfterLoad(bool from_file, const std::string& file_name) {
    AudioSongFieldsUpgrade();
    if (song::SongArena* s = song::CurrentSong()) {
        // Transient bits of the song's audio state never come from the file.
        AudioWindowSetSongByte(kSongAudioFlags381, uint8_t(AudioWindowSongByte(kSongAudioFlags381) & ~0x03));
        if (int16_t(song::HeaderU16(s, kSongHeader296)) < 1)
            song::SetHeaderU16(s, kSongHeader296, song::HeaderU16(s, kSongHeader292));
    }
    // The display order is made again with the song's mode: a song whose entries were added
    // without it (another program's, an import) would list none of them.
    AudioPoolResort();
    AudioPoolResetRunTime();
    // An external recorder's lists are read again for this song once its placements are built.
    RecorderPlaylistsAfterLoad();
    // Ids of the song that was read before name none of this one's files.
    closed_files().clear();
    // A split pair plays its regions side by side: any that came apart are made equal again.
    int32_t equalised = 0;
    each_entry([&](uint8_t* e, int32_t) {
        if (int32_t(platform::le32(e + afe::kPartner)) > 0 && e[afe::kSide] == 0)
            equalised += AudioStereoRegionsEqualise(e);
    });
    if (equalised > 0)
        app::ShowAlertFormatted(1, "[1][% unequal stereo|regions corrected!][Ok]", {equalised});
    // Every file is found, opened and read again, its overview loaded; one batch for the song.
    AudioPoolLocateAll(from_file ? song::file::FileState().reading_path : std::string());
    // Regions that reach beyond their file as found now are cut to it, and said so; the fade
    // files' regions follow silently (they are rendered again).
    int32_t clamped = 0;
    each_entry([&](uint8_t* e, int32_t) {
        const bool fade =
            AudioEntryRegionCount(e) > 0 && platform::le32(RegionAt(e, 0) + arg::kTag) == kFadeTag;
        if (fade) e[afe::kFadeFile] = 1;
        if (!e[afe::kOnline]) return;
        const int32_t frames = int32_t(platform::le32(e + afe::kFrames));
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i) {
            const int32_t c = AudioRegionClampToFile(RegionAt(e, i), frames);
            if (!fade) clamped += c;
        }
    });
    if (clamped > 0) app::ShowAlertFormatted(1, "[1][% invalid region(s)|changed!][Ok]", {clamped});
    config::AudioConfigCheckAfterLoad(from_file, file_name.c_str());
    AudioPoolRegionsEdited();
    // The song's key assignments go to a wave player that is running.
    if (WavePlayerOpen()) WavePlayerReloadAll();
}

void AudioSaveOverviews() {
    each_entry([](uint8_t* e, int32_t) { OverviewSaveIfChanged(e); });
}

void AudioPoolReleaseOverviews() {
    each_entry([](uint8_t* e, int32_t id) {
        // A pass still building the overview is finished or aborted first: a partial one is never saved.
        if (e[afe::kFlags] & afe::kFlagBackground) BackgroundJobsAskForEntry(e, id);
        if (!(e = AudioFileById(id))) return;
        OverviewSaveIfChanged(e);
        OverviewDisposeEntry(e);
    });
}

int32_t AudioPoolCloseFiles() {
    std::vector<int32_t>& closed = closed_files();
    each_entry([&](uint8_t* e, int32_t id) {
        if (int16_t(le16(e + afe::kFileRef)) <= 0) return;
        AudioFileClose(e);
        if (std::find(closed.begin(), closed.end(), id) == closed.end()) closed.push_back(id);
    });
    return int32_t(closed.size());
}

std::vector<std::string> AudioPoolReopenFiles() {
    std::vector<int32_t> ids;
    ids.swap(closed_files());
    std::vector<std::string> missing;
    int32_t changed = 0;
    for (int32_t id : ids) {
        uint8_t* e = AudioFileById(id);
        if (!e || int16_t(le16(e + afe::kFileRef)) > 0) continue;
        if (AudioFileOpen(e) != 0) {
            missing.push_back(AudioEntryName(e));
            continue;
        }
        app::FileSpec spec;
        AudioFileGetSpec(spec, e);
        AudioFileInfo info;
        if (AudioFileGetInfo(spec, &info) != 0 || info.file_size == platform::le32(e + afe::kFileSize))
            continue;
        // Written to by another program meanwhile: the header says how many frames it holds now
        // (a header that no longer reads as the same format keeps the frames the bytes hold).
        int32_t frames = int32_t(info.frames);
        if (info.type != platform::le32(e + afe::kType) || info.channels != le16(e + afe::kChannels)) {
            const int32_t fb = std::max(1, AudioEntryFrameBytes(1, e));
            const int64_t data = int64_t(info.file_size) - int64_t(platform::le32(e + afe::kDataOffset));
            frames = int32_t(std::clamp<int64_t>(data / fb, 0, INT32_MAX));
        } else {
            platform::put_le32(e + afe::kDataOffset, info.data_offset);
        }
        platform::put_le32(e + afe::kFileSize, info.file_size);
        platform::put_le32(e + afe::kFrames, uint32_t(frames));
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
            changed += AudioRegionClampToFile(RegionAt(e, i), frames);
        // The overview drew the old length.
        OverviewDisposeEntry(e);
        OverviewLoad(e, nullptr, true, false);
    }
    if (changed > 0) app::ShowAlertFormatted(1, "[1][% invalid region(s)|changed!][Ok]", {changed});
    if (!ids.empty()) AudioPoolMarkReopened();
    AudioPoolRegionsEdited();
    return missing;
}

int32_t AudioPoolReload() {
    // The reset forgets the file references and the overviews: neither may stay behind.
    AudioPoolReleaseOverviews();
    each_entry([](uint8_t* e, int32_t) {
        if (int16_t(le16(e + afe::kFileRef)) > 0) AudioFileClose(e);
    });
    AudioPoolResetRunTime();
    const int32_t found = AudioPoolLocateAll(std::string());
    // Every file goes to the drivers again at their next start.
    AudioPoolMarkReopened();
    AudioPoolRegionsEdited();
    return found;
}

void AudioPoolUndoRestored() {
    AudioPoolRegionsEdited();
}

void AudioPoolRegionsEdited() {
    AudioOrganizeRequest().fetch_or(1);
}

} // namespace mizar::audio::files
